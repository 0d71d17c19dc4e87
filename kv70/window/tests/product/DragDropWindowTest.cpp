// The drag-and-drop test plug-in's editor in the scripted VST 2 host under a test X server: its painting
// through the device context, the clipboard with a second connection of the test on the other side, and
// drags by injected input, between two of its windows and from a second connection speaking XDND.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kv70/window/tests/product/DragProtocol.h"
#include "platform/vst2/testing/Vst2EditorFixture.h"
#include "platform/x11/Selection.h"
#include "platform/x11/Xdnd.h"

#include <X11/keysym.h>

namespace {

using dnd_test::DragRecord;

// These must equal kWidth and kHeight in the plug-in, since the band areas and pixel counts below
// are worked out from them.
constexpr int kEditorWidth = 320;
constexpr int kEditorHeight = 200;

// Encodes UTF-16 as UTF-8 independently of the code under test, so the expected clipboard bytes do
// not come from the converter being checked. For example, ü (U+00FC) gives 0xC0 | 3 = C3 and 0x80
// | 0x3C = BC.
std::string utf8Of(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = text[i];
        // Joins a surrogate pair into one code point and steps over its second half. D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which becomes F0 9F 98 80. A first half
        // at the very end has no partner and is encoded as it stands, in three bytes.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size())
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

/** A text of about size units, with letters of one, two and three UTF-8 bytes. */
std::u16string longText(std::size_t size) {
    std::u16string text;
    // The piece has 46 units and 50 UTF-8 bytes. Whole pieces are added until the size is reached,
    // so asking for 1048576 units gives 22796 pieces, which is 1048616 units.
    const std::u16string piece = u"Grüße ✓ 0123456789 abcdefghijklmnopqrstuvwxyz\n";
    while (text.size() < size)
        text += piece;
    return text;
}

// The tests act as the VST 2 host: they dispatch opcodes to the plug-in, turn its loop and read
// back what its window logged. The server is shared by the whole suite, while the host window and
// the plug-in are set up anew for each test.
class DragDropWindowTest : public vst2::testing::Vst2EditorFixture<::testing::Test> {
protected:
    static void SetUpTestSuite() { startServer({1024, 768}); }
    static void TearDownTestSuite() { stopServer(); }

    void SetUp() override {
        ASSERT_TRUE(server->isRunning());
        openHost(platform::x11::Rect::at(0, 0, 400, 300), "host");
        pointerSettle = std::chrono::milliseconds{30};
        loadPlugin(KV70_DRAG_TEST_PLUGIN);
        // VST 2 hands the parent window over in the pointer argument, so the X window id travels
        // as a pointer value and is not an address.
        ASSERT_NE(plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent->id())), 0);
        // Waits until the first band, 80 by 200 pixels, is on the screen. Later steps can then
        // rely on a mapped and painted editor.
        ASSERT_TRUE(shownOver(kEditorWidth / 4, kEditorHeight, dnd_test::kBands[0], std::chrono::seconds{3}));
    }
    // The second editor closes before the host window that contains it is destroyed, and both go
    // before the base fixture takes down what they rest on.
    void TearDown() override {
        if (second) {
            second->dispatch(effEditClose);
            second->close();
        }
        second.reset();
        secondHost.reset();
        Vst2EditorFixture::TearDown();
    }
    /** A second instance of the plug-in with its editor in a second host window at x = 500. */
    void openSecond() {
        secondHost = makeHostWindow(platform::x11::Rect::at(500, 0, 400, 300), "second host");
        second.emplace(KV70_DRAG_TEST_PLUGIN);
        ASSERT_NE(second->effect(), nullptr);
        second->dispatch(effOpen);
        ASSERT_NE(second->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(secondHost->id())), 0);
        // The condition never holds, so this simply turns the host's loop for 100 ms and gives the
        // new editor time to appear.
        turnHostUntil([] { return false; }, std::chrono::milliseconds{100});
    }
    // Taking the records also empties the plug-in's log. Tests call this and drop the answer to
    // start from a clean log.
    std::vector<DragRecord> records(vst2::testing::LoadedPlugin& which) {
        std::vector<DragRecord> taken;
        which.dispatch(effVendorSpecific, dnd_test::kTakeDragRecords, 0, &taken);
        return taken;
    }
    // The second instance is not the fixture's own plug-in, so it gets its effEditIdle here.
    void turnBoth() {
        turnHost();
        if (second) second->dispatch(effEditIdle);
    }
    /** Runs work on a thread of its own while the host's loop turns; answers once it finished. */
    bool whileHostTurns(const std::function<void()>& work, std::chrono::milliseconds limit) {
        // The thread is needed because work blocks on another X connection while waiting for an
        // answer that the plug-in gives only when this thread turns it. The limit bounds the
        // turning and not the work: join waits for the thread to finish, so work has to bound its
        // own waits, as the callers do with five-second limits.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done && std::chrono::steady_clock::now() < deadline)
            turnBoth();
        worker.join();
        return done;
    }
    /** Starts a drag of text in the plug-in and, once it holds its grabs, runs input on a thread; answers the
        drag's effect. */
    std::int32_t dragWith(const char16_t* text, const std::function<void()>& input) {
        // The dispatch below returns only when the modal drag is over, so the input has to come
        // from a second thread. That thread holds back until the plug-in sets started, because
        // input sent before the grabs would not reach the drag.
        std::atomic<bool> started{false};
        dnd_test::DragScript script;
        script.text = text;
        // Offers copy (1) and move (2) together, so the effect that comes back shows which one the
        // target chose.
        script.allowedEffects = 3;
        script.started = &started;
        std::thread injecting([&] {
            // If the drag never starts, the thread gives up after five seconds without injecting
            // anything, and the join below can still return.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{5};
            while (!started && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            if (started) input();
        });
        plugin->dispatch(effVendorSpecific, dnd_test::kStartDrag, 0, &script);
        // The thread refers to started and input by reference, so it must end before this function
        // returns.
        injecting.join();
        return script.effect;
    }
    void moveTo(int x, int y) {
        // The coordinates are those of the root window, and screen -1 means the screen the pointer
        // is on. XSync returns once the server has processed the event, which keeps injected steps
        // in order.
        XTestFakeMotionEvent(injector, -1, x, y, CurrentTime);
        XSync(injector, False);
    }
    void button(bool isDown) {
        XTestFakeButtonEvent(injector, 1, isDown ? True : False, CurrentTime);
        XSync(injector, False);
    }

    /** The pixels the plug-in put, once no paint has come for 200 ms. */
    VstIntPtr settledPixelsPut() {
        // The counter only accumulates, so callers compare two settled values. Each change
        // restarts the 200 ms of quiet. If painting goes on for three seconds, the last count seen
        // is returned.
        VstIntPtr count = plugin->dispatch(effVendorSpecific, dnd_test::kPixelsPut);
        auto quietSince = std::chrono::steady_clock::now();
        turnHostUntil(
            [&] {
                const VstIntPtr now = plugin->dispatch(effVendorSpecific, dnd_test::kPixelsPut);
                if (now != count) {
                    count = now;
                    quietSince = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds{200};
            },
            std::chrono::seconds{3});
        return count;
    }

    std::unique_ptr<platform::x11::Window> secondHost;
    std::optional<vst2::testing::LoadedPlugin> second;
};

TEST_F(DragDropWindowTest, showsItsBackBufferExactlyAndAPartialExposeOnly) {
    const std::optional<platform::x11::Image> shot = capture();
    ASSERT_TRUE(shot);
    platform::x11::testing::saveCapture(*shot, "kv70-window-device-context-bands");
    // Each band fills its quarter exactly: straight edges, nothing unpainted, nothing of the host's grey.
    for (int band = 0; band < 4; ++band) {
        SCOPED_TRACE(band);
        // The product is taken before the division, giving left edges 0, 80, 160 and 240. Each
        // band must hold 80 * 200 = 16000 pixels of its colour.
        const platform::x11::Rect area = platform::x11::Rect::at(band * kEditorWidth / 4, 0, kEditorWidth / 4, kEditorHeight);
        EXPECT_EQ(platform::x11::testing::countPixels(*shot, area, dnd_test::kBands[band], 0), area.width() * area.height());
    }

    // A window over part of the editor, gone again: the editor puts the area it uncovered, no more.
    const auto before = settledPixelsPut();
    platform::x11::WindowStyle style;
    style.parent = parent->id();
    // Lies wholly inside the 320 by 200 editor and spans the edge between the first two bands at x
    // = 80, so the repaint has to take its pixels from the right place in the back buffer.
    style.frame = platform::x11::Rect::at(50, 40, 60, 30);
    auto cover = std::make_unique<platform::x11::Window>(*hostConnection, style);
    hostConnection->sync();
    // Lets the cover stand for a moment before it goes, with the plug-in handling whatever events
    // that brings.
    turnHostUntil([] { return false; }, std::chrono::milliseconds{50});
    cover.reset();
    hostConnection->sync();
    // Waits for the first new pixels before asking for a settled count. Otherwise 200 quiet
    // milliseconds could pass before the expose event arrives and the count would look final too
    // early.
    ASSERT_TRUE(turnHostUntil(
        [&] { return plugin->dispatch(effVendorSpecific, dnd_test::kPixelsPut) > before; }, std::chrono::seconds{3}));
    // Exactly the 1800 pixels of the cover. A repaint of the whole editor would add 64000.
    EXPECT_EQ(settledPixelsPut() - before, 60 * 30);
}

TEST_F(DragDropWindowTest, copiesAndPastesTextsWithAnotherClientBothWays) {
    // One text is a few units long and the other has over a million, so both a small and a very
    // large transfer are covered.
    for (const std::u16string& text : {std::u16string(u"Grüße ✓"), longText(std::size_t{1} << 20)}) {
        SCOPED_TRACE(text.size());
        // The dispatch call takes a plain void pointer, hence the const_cast. The plug-in reads
        // the text as const and does not write to it.
        plugin->dispatch(effVendorSpecific, dnd_test::kCopyText, 0, const_cast<char16_t*>(text.c_str()));
        std::optional<std::vector<std::uint8_t>> read;
        // The plug-in owns the clipboard here and has to answer the request itself, so its loop
        // must turn while the other connection waits.
        ASSERT_TRUE(whileHostTurns(
            [&] {
                // Opened on the worker thread and used there alone, so no connection is shared
                // between threads.
                auto other = platform::x11::Connection::open(server->displayName());
                if (other) read = platform::x11::convertSelection(*other, "CLIPBOARD", "UTF8_STRING", 0,
                                                                  std::chrono::seconds{5});
            },
            std::chrono::seconds{10}));
        ASSERT_TRUE(read);
        EXPECT_EQ(std::string(read->begin(), read->end()), utf8Of(text)) << "as UTF8_STRING";
        std::u16string own;
        EXPECT_EQ(plugin->dispatch(effVendorSpecific, dnd_test::kPasteText, 0, &own), 1);
        EXPECT_EQ(own, text) << "its own data object, read directly";

        // The other way: the second connection owns the clipboard and serves while the plug-in pastes.
        const std::u16string theirs = text + u" back";
        std::atomic<bool> owning{false};
        std::atomic<bool> stop{false};
        std::thread owner([&] {
            auto other = platform::x11::Connection::open(server->displayName());
            if (!other) return;
            auto clipboard = platform::x11::ClipboardOwner::take(*other, utf8Of(theirs));
            owning = clipboard != nullptr;
            // The owner has to keep handling events, because the selection's data is sent only
            // when the plug-in asks for it.
            while (!stop)
                other->wait(std::chrono::milliseconds{5});
            clipboard.reset();
        });
        // The paste must not begin until the other connection owns the clipboard. Before that the
        // plug-in still owns it and would read its own text, without the suffix that tells the two
        // apart.
        while (!owning)
            std::this_thread::yield();
        std::u16string pasted;
        const auto answered = plugin->dispatch(effVendorSpecific, dnd_test::kPasteText, 0, &pasted);
        // The owner may stop only after the paste has returned. The join then comes before the
        // flags it refers to go out of scope.
        stop = true;
        owner.join();
        EXPECT_EQ(answered, 1);
        EXPECT_EQ(pasted, theirs);
    }
}

TEST_F(DragDropWindowTest, endsADragWithEscapeAsCancelledAndOverNothingAsNotTaken) {
    // The two cases differ in the effect they report: 64 for a drag given up with Escape and 128
    // for one released where nobody takes it. The first case needs no button, since the key alone
    // ends the drag.
    EXPECT_EQ(dragWith(u"cancelled",
                       [&] {
                           moveTo(150, 100);
                           XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, XK_Escape), True, CurrentTime);
                           XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, XK_Escape), False, CurrentTime);
                           XSync(injector, False);
                       }),
              64);
    // The root window, far from any window: nobody takes it.
    EXPECT_EQ(dragWith(u"nowhere",
                       [&] {
                           button(true);
                           // The host window covers 400 by 300 pixels from the origin of a 1024 by
                           // 768 screen, so both points lie on the bare root window.
                           moveTo(900, 700);
                           moveTo(950, 720);
                           button(false);
                       }),
              128);
}

TEST_F(DragDropWindowTest, dropsATextFromOneOfItsWindowsOnAnother) {
    openSecond();
    // Discards what the second editor may already have logged, so the first record checked below
    // belongs to this drag.
    records(*second);
    const std::int32_t effect = dragWith(u"dragged text", [&] {
        moveTo(100, 100);
        button(true);
        // Ten steps of 60 pixels, from 100 to 640, lead out of the first host window, over the gap
        // between 400 and 500 and into the second. The drag thus sees its target change on the
        // way.
        for (int x = 100; x <= 640; x += 60)
            moveTo(x, 100);
        moveTo(650, 110);
        button(false);
    });
    EXPECT_EQ(effect, 2) << "the move its window chose among copy and move without a modifier";
    const std::vector<DragRecord> got = records(*second);
    ASSERT_FALSE(got.empty());
    std::vector<std::int32_t> ids;
    for (const DragRecord& record : got)
        ids.push_back(record.id);
    // The window must hear of the drag being over it (1300) before it gets the drop (1301).
    EXPECT_EQ(ids.front(), 1300);
    const auto drop = std::find_if(got.begin(), got.end(), [](const DragRecord& r) { return r.id == 1301; });
    ASSERT_NE(drop, got.end());
    EXPECT_EQ(drop->text, u"dragged text");
    // The second host window starts at x = 500 with the editor at its origin, so the drop at 650
    // on the screen is 650 - 500 = 150 in the editor.
    EXPECT_EQ(drop->x, 150) << "client coordinates of the second editor";
    EXPECT_EQ(drop->y, 110);
}

TEST_F(DragDropWindowTest, takesATextDroppedByAnotherClientOverXdnd) {
    records(*plugin);
    // Stays -1 if the worker returns before the drop, which sets that case apart from any action
    // the target could answer.
    int action = -1;
    ASSERT_TRUE(whileHostTurns(
        [&] {
            auto other = platform::x11::Connection::open(server->displayName());
            if (!other) return;
            auto source = platform::x11::XdndTextSource::make(*other, "from another program", platform::x11::kXdndCopy);
            if (!source) return;
            int version = 0;
            // Looks the target up as a foreign program would, by the screen position, and gets the
            // XDND version that the messages to it must use.
            const platform::x11::WindowId target = platform::x11::xdndAwareWindowAt(*other, {120, 80}, &version);
            if (target == 0) return;
            source->moveTo(target, version, {120, 80}, platform::x11::kXdndCopy, CurrentTime);
            // The drop carries no position of its own, so the plug-in has to use the last one it
            // was told. That is why 130 and 90 are expected below and not 120 and 80.
            source->moveTo(target, version, {130, 90}, platform::x11::kXdndCopy, CurrentTime);
            action = source->drop(CurrentTime, std::chrono::seconds{5});
        },
        std::chrono::seconds{10}));
    EXPECT_EQ(action, platform::x11::kXdndCopy);
    const std::vector<DragRecord> got = records(*plugin);
    const auto drop = std::find_if(got.begin(), got.end(), [](const DragRecord& r) { return r.id == 1301; });
    ASSERT_NE(drop, got.end());
    EXPECT_EQ(drop->text, u"from another program");
    EXPECT_EQ(drop->x, 130);
    EXPECT_EQ(drop->y, 90);
}

TEST_F(DragDropWindowTest, dragsItsTextOverXdndOntoAnotherClientsWindow) {
    // Another program's window at (0, 400), an XDND target that takes copies of texts, on a thread of its own.
    std::atomic<bool> ready{false};
    // The target lives on its own thread because the main thread is held inside the modal drag and
    // could not answer the XDND messages. The text and the counter are read only after the join,
    // so they need no lock.
    std::atomic<bool> stop{false};
    std::string dropped;
    int entered = 0;
    std::thread other([&] {
        auto connection = platform::x11::Connection::open(server->displayName());
        if (!connection) {
            // Set on failure too, or the main thread would wait for it without end. The checks on
            // entered and dropped then fail the test.
            ready = true;
            return;
        }
        platform::x11::WindowStyle style;
        style.frame = platform::x11::Rect::at(0, 400, 200, 200);
        platform::x11::Window window(*connection, style);
        platform::x11::XdndTarget::Handlers handlers;
        handlers.over = [&](const platform::x11::XdndOffer& offer, bool isEnter) {
            // Counts entries and not moves. Several moves over the window must still come to a
            // single entry.
            entered += isEnter ? 1 : 0;
            return offer.hasText && (offer.actions & platform::x11::kXdndCopy) != 0 ? platform::x11::kXdndCopy : 0;
        };
        handlers.drop = [&](const platform::x11::XdndOffer& offer) {
            if (const std::optional<std::string> text = offer.fetchText()) dropped = *text;
            return platform::x11::kXdndCopy;
        };
        auto target = platform::x11::XdndTarget::make(*connection, window.id(), handlers);
        // The window and its XDND announcement must have reached the server before the drag looks
        // for a target, so ready is set after this.
        connection->sync();
        ready = true;
        while (!stop)
            connection->wait(std::chrono::milliseconds{5});
        target.reset();
    });
    while (!ready)
        std::this_thread::yield();
    const std::int32_t effect = dragWith(u"Grüße over XDND", [&] {
        moveTo(100, 100);
        button(true);
        // Nine steps of 50 pixels lead down out of the host window, which ends at y = 300, and
        // into the target, which begins at 400. The release at (110, 510) is well inside it.
        for (int y = 100; y <= 500; y += 50)
            moveTo(100, y);
        moveTo(110, 510);
        button(false);
    });
    stop = true;
    other.join();
    EXPECT_EQ(entered, 1);
    // The literal is split after \x9F because e is a hexadecimal digit and would otherwise be read
    // as part of the escape.
    EXPECT_EQ(dropped, "Gr\xC3\xBC\xC3\x9F" "e over XDND");
    EXPECT_EQ(effect, 1) << "the copy the other window performed";
}

} // namespace
