/*
 * Checks how bytes from other clients become text and atom lists, then runs close messages and
 * clipboard transfers through an Xvfb server. The conversions are plain functions fed from byte
 * tables. The clipboard test needs two clients at once: the owner serves requests on a thread and
 * connection of its own while the test's thread waits for the converted data.
 */
#include "platform/x11/Selection.h"
#include "platform/x11/Xdnd.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Window.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::x11::TextEncoding;

// The input is a std::string so that it can hold a NUL inside; the expected text has none and can
// stay a C string.
struct TextCase {
    const char* catches;
    TextEncoding encoding;
    std::string bytes;
    const char* expected;
};

} // namespace

TEST(SelectionText, readsTheBytesUpToTheirFirstNulAsUtf8) {
    // Each byte that fits no valid sequence becomes one U+FFFD, the bytes EF BF BD: the cut E2 9C
    // gives two of them, the surrogate ED A0 80 three. Literals are split before "e" because a hex
    // escape takes in every hex digit that follows it.
    const TextCase cases[] = {
        {"UTF-8 as it is", TextEncoding::utf8, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93"},
        {"a NUL ends the text", TextEncoding::utf8, std::string("ab\0cd", 5), "ab"},
        {"Latin-1 becomes UTF-8", TextEncoding::latin1, "\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
        {"a cut sequence at the end", TextEncoding::utf8, "ok\xE2\x9C", "ok\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"an overlong form", TextEncoding::utf8, "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a surrogate", TextEncoding::utf8, "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"beyond U+10FFFF", TextEncoding::utf8, "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"nothing", TextEncoding::utf8, "", ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        EXPECT_EQ(platform::x11::textOfProperty(c.encoding, 8, bytes, c.bytes.size()), std::string(c.expected));
    }
}

TEST(SelectionText, refusesOtherFormatsAndMoreThanTheBound) {
    const std::uint8_t word[4] = {'a', 'b', 'c', 'd'};
    // The same four bytes are refused when the format says that items are 32 or 16 bits wide: text
    // has to come as 8-bit items.
    EXPECT_FALSE(platform::x11::textOfProperty(TextEncoding::utf8, 32, word, 4));
    EXPECT_FALSE(platform::x11::textOfProperty(TextEncoding::utf8, 16, word, 4));
    std::vector<std::uint8_t> large(platform::x11::kLargestForeignData + 1, 'x');
    EXPECT_FALSE(platform::x11::textOfProperty(TextEncoding::utf8, 8, large.data(), large.size()));
    // The bound is inclusive. One byte less turns the refused buffer into one that is read whole.
    large.pop_back();
    EXPECT_EQ(platform::x11::textOfProperty(TextEncoding::utf8, 8, large.data(), large.size())->size(), large.size());
}

TEST(XdndProperties, readWholeAtomsAndTheBestTextType) {
    // Two 32-bit items in little-endian order: 34 12 00 00 is 0x1234. The last argument of the
    // calls caps the number of atoms, so a cap of 1 yields the first alone, while a length of 7
    // bytes refuses the whole list instead of returning its first item.
    const std::uint8_t list[8] = {1, 0, 0, 0, 0x34, 0x12, 0, 0};
    EXPECT_EQ(platform::x11::atomListOfProperty(32, list, 8, 10), (std::vector<std::uint32_t>{1, 0x1234}));
    EXPECT_EQ(platform::x11::atomListOfProperty(32, list, 8, 1), (std::vector<std::uint32_t>{1}));
    EXPECT_FALSE(platform::x11::atomListOfProperty(32, list, 7, 10)) << "no whole item";
    EXPECT_FALSE(platform::x11::atomListOfProperty(8, list, 8, 10));
    // The result is an index into the offered list, or -1 without a text type. The UTF-8 type at
    // index 2 wins over STRING at index 1, so the order of the offer does not decide.
    EXPECT_EQ(platform::x11::bestTextType({"image/png", "STRING", "text/plain;charset=utf-8"}), 2);
    EXPECT_EQ(platform::x11::bestTextType({"STRING", "image/png"}), 0);
    EXPECT_EQ(platform::x11::bestTextType({"image/png"}), -1);
}

namespace {

/** A window that counts its close requests. */
class ClosingWindow : public platform::x11::Window {
public:
    using Window::Window;
    void onClose() override { ++closeRequests; }
    int closeRequests = 0;
};

} // namespace

TEST(XdndTarget, leavesTheWindowManagersMessagesToTheWindow) {
    platform::x11::testing::XServer server{{640, 480}};
    if (!server.isRunning()) GTEST_SKIP() << "Xvfb could not start";
    auto connection = platform::x11::Connection::open(server.displayName());
    ASSERT_NE(connection, nullptr);
    platform::x11::WindowStyle style;
    style.frame = platform::x11::Rect::at(0, 0, 100, 100);
    ClosingWindow window(*connection, style);
    int overs = 0;
    platform::x11::XdndTarget::Handlers handlers;
    // The comma expression counts the call and then answers 0; the count has to stay 0, as no drag
    // takes place here.
    handlers.over = [&](const platform::x11::XdndOffer&, bool) { return ++overs, 0; };
    auto target = platform::x11::XdndTarget::make(*connection, window.id(), handlers);
    ASSERT_NE(target, nullptr);
    // The point is inside the 100 by 100 window, and finding it shows that making the target
    // announced the window as a drop target.
    EXPECT_EQ(platform::x11::xdndAwareWindowAt(*connection, {50, 50}), window.id());
    platform::x11::testing::sendClose(server.displayName(), window.id());
    // A close request is a client message, the same kind of event that drags use, so the attached
    // target sees it too and has to let it through to the window.
    EXPECT_TRUE(platform::x11::testing::pumpUntil(*connection, [&] { return window.closeRequests == 1; }));
    EXPECT_EQ(overs, 0);
    target.reset();
}

namespace {

/** Another client that owns the CLIPBOARD with a text, on a thread of its own, while it lives. */
class OtherOwner {
public:
    OtherOwner(const std::string& display, std::string text)
        : thread([this, display, text] {
              auto connection = platform::x11::Connection::open(display);
              std::unique_ptr<platform::x11::ClipboardOwner> owner;
              if (connection) owner = platform::x11::ClipboardOwner::take(*connection, text);
              // Stored before isReady, because the constructor returns as soon as isReady is set
              // and the test then reads this result. A failed connection or a refused clipboard
              // leaves it false.
              isOwning = owner != nullptr;
              isReady = true;
              // Short waits keep requests served and let the thread notice isStopping soon.
              // Without a connection the loop is skipped and the thread ends.
              while (!isStopping && connection)
                  connection->wait(std::chrono::milliseconds{5});
              // Gives up the selection while the connection it was taken on is still open.
              owner.reset();
          }) {
        while (!isReady)
            std::this_thread::yield();
    }
    ~OtherOwner() {
        // Has to be set before the join, which would otherwise wait for a loop that does not end.
        isStopping = true;
        thread.join();
    }
    std::atomic<bool> isReady{false};
    std::atomic<bool> isOwning{false};
    std::atomic<bool> isStopping{false};

private:
    // Last of the members, so the atomics are initialised before the thread starts and uses them.
    std::thread thread;
};

} // namespace

TEST(ClipboardSelection, servesItsTargetsAndReadsLargeTextsInPiecesWithinTheBound) {
    platform::x11::testing::XServer server{{640, 480}};
    if (!server.isRunning()) GTEST_SKIP() << "Xvfb could not start";
    auto connection = platform::x11::Connection::open(server.displayName());
    ASSERT_NE(connection, nullptr);
    {
        // What the owner offers, and its text in Latin-1 with '?' for what Latin-1 cannot hold.
        OtherOwner owner(server.displayName(), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93");
        ASSERT_TRUE(owner.isOwning);
        // Receives the item width of the reply, which atomListOfProperty needs to accept the bytes
        // as atoms.
        int format = 0;
        const auto targets = platform::x11::convertSelection(*connection, "CLIPBOARD", "TARGETS", 0,
                                                             std::chrono::seconds{5}, nullptr, &format);
        ASSERT_TRUE(targets);
        const auto atoms = platform::x11::atomListOfProperty(format, targets->data(), targets->size(), 16);
        ASSERT_TRUE(atoms);
        std::vector<std::string> names;
        for (const std::uint32_t atom : *atoms) {
            char* name = XGetAtomName(connection->display(), atom);
            names.push_back(name != nullptr ? name : "");
            if (name != nullptr) XFree(name);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"TARGETS", "UTF8_STRING", "text/plain;charset=utf-8", "STRING"}));
        const auto latin1 = platform::x11::convertSelection(*connection, "CLIPBOARD", "STRING", 0, std::chrono::seconds{5});
        ASSERT_TRUE(latin1);
        EXPECT_EQ(std::string(latin1->begin(), latin1->end()), "Gr\xFC\xDF" "e ?");
        EXPECT_FALSE(platform::x11::convertSelection(*connection, "CLIPBOARD", "image/png", 0, std::chrono::seconds{5}))
            << "a target it does not offer";
    }
    const std::string within(std::size_t{3} << 20, 'w');
    {
        // A three-byte check mark follows 3,145,728 bytes of 'w'. A piece that is lost, repeated
        // or joined in the wrong place changes the text, and a cut tail would spoil the mark.
        OtherOwner owner(server.displayName(), within + "\xE2\x9C\x93");
        ASSERT_TRUE(owner.isOwning);
        EXPECT_EQ(platform::x11::readClipboardText(*connection, std::chrono::seconds{10}), within + "\xE2\x9C\x93");
    }
    {
        // Each owner lives in a block of its own, so its thread has ended before the next owner
        // takes the clipboard.
        OtherOwner owner(server.displayName(), std::string(platform::x11::kLargestForeignData, 'b'));
        ASSERT_TRUE(owner.isOwning);
        const auto read = platform::x11::convertSelection(*connection, "CLIPBOARD", "UTF8_STRING", 0,
                                                          std::chrono::seconds{20});
        ASSERT_TRUE(read) << "the bound itself is read";
        EXPECT_EQ(read->size(), platform::x11::kLargestForeignData);
    }
    {
        OtherOwner owner(server.displayName(), std::string(platform::x11::kLargestForeignData + 1, 'x'));
        ASSERT_TRUE(owner.isOwning);
        EXPECT_FALSE(platform::x11::convertSelection(*connection, "CLIPBOARD", "UTF8_STRING", 0,
                                                     std::chrono::seconds{20}))
            << "more than the bound is refused";
    }
}
