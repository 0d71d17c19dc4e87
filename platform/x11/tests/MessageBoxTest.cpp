#include "platform/x11/MessageBox.h"

#include "platform/system/MessageBox.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would clash with its names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace platform::x11 {
namespace {

using namespace std::chrono_literals;

constexpr Size kScreen{1280, 1024};
constexpr auto kBoxTimeout = 10s;
constexpr const char* kNoDisplay = ":4093";

/** Polls what the server shows until found answers a value; nothing after a bounded wait. */
template <typename T>
T pollFor(const std::function<T()>& found, std::chrono::milliseconds limit = kBoxTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        T value = found();
        if (value || std::chrono::steady_clock::now() > deadline) return value;
        std::this_thread::sleep_for(10ms);
    }
}

/** A key typed in a window (of any process), as testing::sendClick clicks. */
void sendKey(const std::string& displayName, WindowId window, unsigned keySym) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr) return;
    XEvent event{};
    XKeyEvent& key = event.xkey;
    key.type = KeyPress;
    key.display = display;
    key.window = window;
    key.root = DefaultRootWindow(display);
    key.same_screen = True;
    key.keycode = XKeysymToKeycode(display, keySym);
    XSendEvent(display, window, False, KeyPressMask, &event);
    key.type = KeyRelease;
    XSendEvent(display, window, False, KeyReleaseMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
}

class MessageBoxTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { server = std::make_unique<testing::XServer>(kScreen); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not be started";
        displayVariable.emplace("DISPLAY", server->displayName());
    }
    void TearDown() override {
        platform::setMessagePresenter(nullptr);
        displayVariable.reset();
    }

    const std::string& display() const { return server->displayName(); }

    /** The box with this caption, once it shows its OK button; 0 when none came. */
    WindowId waitForBox(const std::string& caption) {
        const WindowId box =
            pollFor<WindowId>([&] { return testing::findWindowByTitle(display(), caption); });
        if (box == 0) return 0;
        const WindowId button = okButtonOf(box);
        return button == 0 ? 0 : box;
    }
    WindowId okButtonOf(WindowId box) {
        return pollFor<WindowId>([&]() -> WindowId {
            const std::vector<WindowId> children = testing::children(display(), box);
            return children.empty() ? 0 : children.front();
        });
    }
    /** The box as it shows once its text is drawn. */
    std::optional<Image> paintedBox(WindowId box) {
        return pollFor<std::optional<Image>>([&]() -> std::optional<Image> {
            std::optional<Image> image = testing::capture(display(), box);
            if (!image) return std::nullopt;
            const Rect all{0, 0, image->width, image->height};
            if (testing::countPixels(*image, all, 0x000000, 64) == 0) return std::nullopt;
            return image;
        });
    }
    void clickOk(WindowId box) { testing::sendClick(display(), okButtonOf(box), {10, 10}); }

    static inline std::unique_ptr<testing::XServer> server;
    std::optional<platform::testing::ScopedEnvironment> displayVariable;
};

struct ClosingCase {
    std::function<void(MessageBoxTest&, WindowId box)> close;
    const char* catches;
};

TEST_F(MessageBoxTest, staysUntilTheUserClosesItOnAnyOfItsWays) {
    const std::string& name = display();
    const ClosingCase cases[] = {
        {[](MessageBoxTest& test, WindowId box) { test.clickOk(box); }, "the OK button"},
        {[&](MessageBoxTest&, WindowId box) { sendKey(name, box, XK_Return); }, "Return"},
        {[&](MessageBoxTest&, WindowId box) { sendKey(name, box, XK_Escape); }, "Escape"},
        {[&](MessageBoxTest& test, WindowId box) { sendKey(name, test.okButtonOf(box), XK_Return); },
         "Return over the button"},
        {[&](MessageBoxTest&, WindowId box) { testing::sendClose(name, box); }, "the close box"},
    };
    for (const ClosingCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const std::string caption = std::string("Kestrun: ") + c.catches;
        auto shown = std::async(std::launch::async, [&] {
            return showMessageBox("Unable to locate the proxy.", caption, kBoxOk);
        });
        const WindowId box = waitForBox(caption);
        ASSERT_NE(box, 0u) << "no box with the caption";
        EXPECT_EQ(shown.wait_for(100ms), std::future_status::timeout) << "the box did not wait for the user";
        c.close(*this, box);
        ASSERT_EQ(shown.wait_for(kBoxTimeout), std::future_status::ready) << "the box did not close";
        EXPECT_TRUE(shown.get());
        EXPECT_TRUE(pollFor<bool>([&] { return testing::findWindowByTitle(display(), caption) == 0; }, 2s))
            << "the box stays on the screen";
    }
}

// A box shown on a thread with a loop of its own keeps that loop turning until the box is closed; a box of
// another thread does not touch it.
TEST_F(MessageBoxTest, turnsTheLoopOfItsThreadWhileItWaits) {
    std::atomic<int> entered{0}, turns{0}, left{0};
    auto shown = std::async(std::launch::async, [&] {
        setMessageBoxLoop({[&] { ++entered; }, [&] { ++turns; }, [&] { ++left; }});
        const bool isShown = showMessageBox("Still served.", "Turning box", kBoxOk);
        setMessageBoxLoop({});
        return isShown;
    });
    const WindowId box = waitForBox("Turning box");
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(pollFor<bool>([&] { return turns.load() >= 3; }, 5s)) << "the thread's loop did not turn";
    EXPECT_EQ(entered.load(), 1);
    EXPECT_EQ(left.load(), 0) << "left before the box closed";
    clickOk(box);
    ASSERT_EQ(shown.wait_for(kBoxTimeout), std::future_status::ready);
    EXPECT_TRUE(shown.get());
    EXPECT_EQ(left.load(), 1);

    // Installed by this thread, a box of another thread leaves it alone.
    std::atomic<int> foreignTurns{0};
    setMessageBoxLoop({nullptr, [&] { ++foreignTurns; }, nullptr});
    auto other = std::async(std::launch::async, [&] { return showMessageBox("Other thread.", "Other box", kBoxOk); });
    const WindowId otherBox = waitForBox("Other box");
    ASSERT_NE(otherBox, 0u);
    clickOk(otherBox);
    ASSERT_EQ(other.wait_for(kBoxTimeout), std::future_status::ready);
    setMessageBoxLoop({});
    EXPECT_EQ(foreignTurns.load(), 0);
}

struct IconCase {
    unsigned style;
    Colour mark; // a colour only the icon has
    const char* catches;
};

TEST_F(MessageBoxTest, drawsTheIconItsStyleAsksFor) {
    constexpr Rect kIconArea = Rect{12, 12, 44, 44};
    const IconCase cases[] = {
        {kBoxIconError, 0xD02020, "error"},
        {kBoxIconWarning | kBoxTopmost, 0xF0C000, "warning"},
        {kBoxIconInformation, 0x2060D0, "information"},
    };
    for (const IconCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const std::string caption = std::string("Icon ") + c.catches;
        auto shown = std::async(std::launch::async, [&] { return showMessageBox("Text", caption, c.style); });
        const WindowId box = waitForBox(caption);
        ASSERT_NE(box, 0u);
        const std::optional<Image> image = paintedBox(box);
        ASSERT_TRUE(image.has_value()) << "the box shows no text";
        for (const IconCase& other : cases) {
            const int marks = testing::countPixels(*image, kIconArea, other.mark, 16);
            if (&other == &c) {
                EXPECT_GT(marks, 100) << "its icon is missing";
            } else {
                EXPECT_EQ(marks, 0) << "another icon is drawn: " << other.catches;
            }
        }
        clickOk(box);
        ASSERT_EQ(shown.wait_for(kBoxTimeout), std::future_status::ready);
    }
}

TEST_F(MessageBoxTest, wrapsALongTextAtItsWidthAndGrowsDownwards) {
    const auto boxFrame = [&](const std::string& text, const std::string& caption) -> std::optional<Rect> {
        auto shown = std::async(std::launch::async, [&] { return showMessageBox(text, caption, kBoxOk); });
        const WindowId box = waitForBox(caption);
        std::optional<Rect> frame = box != 0 ? testing::rootFrame(display(), box) : std::nullopt;
        if (box != 0) clickOk(box);
        EXPECT_EQ(shown.wait_for(kBoxTimeout), std::future_status::ready);
        return frame;
    };
    std::string longText;
    for (int i = 0; i < 60; ++i)
        longText += "plug-in ";
    const auto shortBox = boxFrame("Done.", "Short");
    const auto longBox = boxFrame(longText, "Long");
    ASSERT_TRUE(shortBox && longBox);
    EXPECT_LE(longBox->width(), 480 + 2 * 12) << "the text is not wrapped at 480 pixels";
    EXPECT_GT(longBox->width(), 400) << "a long text does not use the width";
    EXPECT_GT(longBox->height(), shortBox->height() + 40) << "the wrapped lines are not below each other";
    EXPECT_LT(shortBox->width(), 300);
    EXPECT_EQ(longBox->left, (kScreen.width - longBox->width()) / 2) << "not centred";
}

TEST_F(MessageBoxTest, answersFalseAtOnceWithoutADisplay) {
    const platform::testing::ScopedEnvironment noDisplay("DISPLAY", kNoDisplay);
    EXPECT_FALSE(showMessageBox("text", "caption"));
}

// The presenter that installMessageBoxes puts into platform::showMessage

/** showMessage on a thread of its own; a box that comes is closed so that the test never hangs. Answers
    whether a box with the caption came, and what stderr got. */
struct Presented {
    bool hadBox = false;
    std::string stderrText;
};

class MessagePresenterTest : public MessageBoxTest {
protected:
    Presented present(const std::string& text, const std::string& caption,
                      std::chrono::milliseconds boxWait) {
        Presented result;
        ::testing::internal::CaptureStderr();
        auto shown = std::async(std::launch::async, [&] { platform::showMessage(text, caption); });
        const auto deadline = std::chrono::steady_clock::now() + boxWait;
        while (shown.wait_for(10ms) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline) {
            if (const WindowId box = testing::findWindowByTitle(display(), caption)) {
                result.hadBox = true;
                clickOk(box);
                break;
            }
        }
        EXPECT_EQ(shown.wait_for(kBoxTimeout), std::future_status::ready) << "showMessage did not return";
        result.stderrText = ::testing::internal::GetCapturedStderr();
        return result;
    }
};

TEST_F(MessagePresenterTest, showsMessagesInBoxesWhenADisplayOpens) {
    installMessageBoxes();
    const Presented presented = present("Unable to locate proxy DLL", "Corvala", kBoxTimeout);
    EXPECT_TRUE(presented.hadBox);
    EXPECT_EQ(presented.stderrText, "");
}

TEST_F(MessagePresenterTest, writesTheLineWhenTheProcessWantsLinesOrNoDisplayOpens) {
    installMessageBoxes();
    {
        const platform::testing::ScopedEnvironment lines("WINPLATFORM_MESSAGES", "stderr");
        const Presented presented = present("headless", "Lines", 1s);
        EXPECT_FALSE(presented.hadBox);
        EXPECT_EQ(presented.stderrText, "Lines: headless\n");
    }
    {
        const platform::testing::ScopedEnvironment noDisplay("DISPLAY", kNoDisplay);
        const Presented presented = present("no display", "Nowhere", 1s);
        EXPECT_FALSE(presented.hadBox);
        EXPECT_EQ(presented.stderrText, "Nowhere: no display\n");
    }
}

TEST_F(MessagePresenterTest, aCaptureHookStillTakesMessagesFirst) {
    installMessageBoxes();
    const platform::CapturedMessages captured;
    const Presented presented = present("captured", "Hooked", 1s);
    EXPECT_FALSE(presented.hadBox);
    EXPECT_EQ(presented.stderrText, "");
    ASSERT_EQ(captured.messages().size(), 1u);
    EXPECT_EQ(captured.messages()[0].text, "captured");
}

std::atomic<int> presenterCalls{0};
std::atomic<bool> presenterAnswer{false};
bool countingPresenter(const std::string&, const std::string&) {
    ++presenterCalls;
    return presenterAnswer.load();
}

TEST(MessagePresenter, theLineIsWrittenOnlyWhenThePresenterCannotShowTheMessage) {
    platform::setMessagePresenter(&countingPresenter);
    for (const bool canShow : {true, false}) {
        SCOPED_TRACE(canShow);
        presenterCalls = 0;
        presenterAnswer = canShow;
        ::testing::internal::CaptureStderr();
        platform::showMessage("text", "caption");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), canShow ? "" : "caption: text\n");
        EXPECT_EQ(presenterCalls.load(), 1);
    }
    platform::setMessagePresenter(nullptr);
    presenterCalls = 0;
    ::testing::internal::CaptureStderr();
    platform::showMessage("text", "caption");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "caption: text\n");
    EXPECT_EQ(presenterCalls.load(), 0) << "a removed presenter is still called";
}

} // namespace
} // namespace platform::x11
