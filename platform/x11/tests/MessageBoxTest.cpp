/*
 * Shows message boxes on a virtual X server and answers them from outside, as a user would.
 * Showing a box blocks its caller, so a test that expects one starts the call with std::async,
 * polls the server for a window with the caption, and then clicks, types or closes it before
 * reading the future. The fixture shares one server across a suite and names it through DISPLAY,
 * which is how the boxes find it. Later tests go through platform::showMessage and
 * platform::askQuestion and check when a line on stderr takes the place of a box.
 */
#include "platform/x11/MessageBox.h"

#include "platform/system/MessageBox.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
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

// The check for a centred box computes with this width, so the server must be started with this
// very size.
constexpr Size kMessageBoxScreen{1280, 1024};
// An upper bound, not a delay: the polls and futures that use it return as soon as their result is
// there.
constexpr auto kBoxTimeout = 10s;
// The tests that use this name rely on no X server listening there, so that opening the display
// fails.
constexpr const char* kNoDisplay = ":4093";

/** Polls what the server shows until found answers a value; nothing after a bounded wait. */
template <typename T>
T pollFor(const std::function<T()>& found, std::chrono::milliseconds limit = kBoxTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        T value = found();
        // T must convert to bool, and a false value means "not yet". The value is tested before
        // the clock, so found runs at least once, and after the deadline its last, empty value is
        // returned.
        if (value || std::chrono::steady_clock::now() > deadline) return value;
        std::this_thread::sleep_for(10ms);
    }
}

/** Whether the window has the keyboard focus, waiting a little for it to come. */
bool hasFocus(Display* display, WindowId window) {
    return pollFor<bool>(
        [&] {
            ::Window focus = 0;
            int revert = 0;
            XGetInputFocus(display, &focus, &revert);
            // Only the box window itself counts; focus on one of its children would not.
            return focus == window;
        },
        2s);
}

/** A key typed as a user types it: the pointer first moved to the middle of pointerOver, or away to the
    screen's corner (0: no box there); the key then goes to the window with the focus, and to nothing when
    the box never took it. */
void typeKey(const std::string& displayName, WindowId box, unsigned keySym, WindowId pointerOver = 0) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr) return;
    const ::Window root = DefaultRootWindow(display);
    Point pointer{0, 0};
    if (pointerOver != 0) {
        const std::optional<Rect> frame = testing::rootFrame(displayName, pointerOver);
        // Halfway across and down in root coordinates: a frame from 100 to 180 across and 200 to
        // 224 down gives 140, 212. Without a frame the pointer stays at the corner.
        if (frame) pointer = {frame->left + frame->width() / 2, frame->top + frame->height() / 2};
    }
    // With the root as destination, the coordinates are absolute on the screen, wherever the
    // pointer was before.
    XWarpPointer(display, 0, root, 0, 0, 0, 0, pointer.x, pointer.y);
    // Waits until the server has moved the pointer, so that the key cannot overtake the move.
    XSync(display, False);
    hasFocus(display, box); // a box takes the focus once mapped: the key would come too early otherwise
    const KeyCode code = XKeysymToKeycode(display, keySym);
    // The test extension's presses go where the keyboard's own go: to the window with the focus.
    XTestFakeKeyEvent(display, code, True, 0);
    // Without the release the key would stay down on the server, which the following cases share.
    XTestFakeKeyEvent(display, code, False, 0);
    XSync(display, False);
    XCloseDisplay(display);
}

class MessageBoxTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { server = std::make_unique<testing::XServer>(kMessageBoxScreen); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not be started";
        // The calls under test take no display name, so the variable must be set before a test
        // shows its first box.
        displayVariable.emplace("DISPLAY", server->displayName());
    }
    void TearDown() override {
        // Takes out what installMessageBoxes may have put in, so that one test's presenters do not
        // serve the next.
        platform::setMessagePresenter(nullptr);
        platform::setQuestionPresenter(nullptr);
        displayVariable.reset();
    }

    const std::string& display() const { return server->displayName(); }

    /** The box with this caption, once it shows its OK button; 0 when none came. */
    WindowId waitForBox(const std::string& caption) {
        const WindowId box =
            pollFor<WindowId>([&] { return testing::findWindowByTitle(display(), caption); });
        if (box == 0) return 0;
        // The caption can be found before the buttons exist, so a box counts as there only once it
        // has a child window. As the two polls run one after the other, a failing wait can take up
        // to twice kBoxTimeout.
        const WindowId button = okButtonOf(box);
        return button == 0 ? 0 : box;
    }
    WindowId okButtonOf(WindowId box) {
        // Takes the first child, whichever button that is: in a box with Yes and No it is Yes.
        // Callers use this to end a box of any set.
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
            // One black pixel is enough to count as text. Until then the capture is dropped and
            // taken again, so callers do not compare pixels of a box that is still blank.
            if (testing::countPixels(*image, all, 0x000000, 64) == 0) return std::nullopt;
            return image;
        });
    }
    void clickOk(WindowId box) { testing::sendClick(display(), okButtonOf(box), {10, 10}); }
    /** Whether the box answered in time; when not, its first button ends it, so that a failing case does not
        leave the test waiting for good. */
    template <typename T> bool answeredInTime(std::future<T>& answer, WindowId box) {
        // Waiting does not consume the result, so the caller can still call get after true. After
        // false the future is ready as well, but it holds the answer of the first button and not
        // of the action under test.
        if (answer.wait_for(kBoxTimeout) == std::future_status::ready) return true;
        clickOk(box);
        answer.wait();
        return false;
    }

    static inline std::unique_ptr<testing::XServer> server;
    // Stays empty when SetUp skips; the reset in TearDown then does nothing.
    std::optional<platform::testing::ScopedEnvironment> displayVariable;
};

// One way to close a box. The text in catches names the case in failures and is also part of the
// caption, so the search by title cannot find a box left over from an earlier case.
struct ClosingCase {
    std::function<void(MessageBoxTest&, WindowId box)> close;
    const char* catches;
};

TEST_F(MessageBoxTest, staysUntilTheUserClosesItOnAnyOfItsWays) {
    const std::string& name = display();
    // Return comes twice, once with the pointer in the screen's corner and once over the button,
    // because the key must work by focus wherever the pointer is.
    const ClosingCase cases[] = {
        {[](MessageBoxTest& test, WindowId box) { test.clickOk(box); }, "the OK button"},
        {[&](MessageBoxTest&, WindowId box) { typeKey(name, box, XK_Return); }, "Return"},
        {[&](MessageBoxTest&, WindowId box) { typeKey(name, box, XK_Escape); }, "Escape"},
        {[&](MessageBoxTest& test, WindowId box) { typeKey(name, box, XK_Return, test.okButtonOf(box)); },
         "Return over the button"},
        {[&](MessageBoxTest&, WindowId box) { testing::sendClose(name, box); }, "the close box"},
    };
    for (const ClosingCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const std::string caption = std::string("Kestrun: ") + c.catches;
        // The future is declared after the caption that its thread uses by reference. Its
        // destructor waits for the thread, so the caption outlives the call even when the case
        // ends early.
        auto shown = std::async(std::launch::async, [&] {
            return showMessageBox("Unable to locate the proxy.", caption, kBoxOk);
        });
        const WindowId box = waitForBox(caption);
        ASSERT_NE(box, 0u) << "no box with the caption";
        // The call must still be blocked before anything is pressed; otherwise a box that closes
        // by itself would pass the checks below.
        EXPECT_EQ(shown.wait_for(100ms), std::future_status::timeout) << "the box did not wait for the user";
        c.close(*this, box);
        if (!answeredInTime(shown, box)) {
            ADD_FAILURE() << "the box did not close";
            continue;
        }
        EXPECT_TRUE(shown.get());
        EXPECT_TRUE(pollFor<bool>([&] { return testing::findWindowByTitle(display(), caption) == 0; }, 2s))
            << "the box stays on the screen";
    }
}

// A box shown on a thread with a loop of its own keeps that loop turning until the box is closed; a box of
// another thread does not touch it.
TEST_F(MessageBoxTest, turnsTheLoopOfItsThreadWhileItWaits) {
    // Atomic because the box's thread counts while the test thread reads.
    std::atomic<int> entered{0}, turns{0}, left{0};
    auto shown = std::async(std::launch::async, [&] {
        setMessageBoxLoop({[&] { ++entered; }, [&] { ++turns; }, [&] { ++left; }});
        const bool isShown = showMessageBox("Still served.", "Turning box", kBoxOk);
        // A loop belongs to the thread that set it, so it has to be cleared here and not by the
        // test thread.
        setMessageBoxLoop({});
        return isShown;
    });
    const WindowId box = waitForBox("Turning box");
    ASSERT_NE(box, 0u);
    // Three turns show that the loop keeps going while the box is open; a single call on opening
    // would not be enough.
    EXPECT_TRUE(pollFor<bool>([&] { return turns.load() >= 3; }, 5s)) << "the thread's loop did not turn";
    EXPECT_EQ(entered.load(), 1);
    EXPECT_EQ(left.load(), 0) << "left before the box closed";
    clickOk(box);
    ASSERT_EQ(shown.wait_for(kBoxTimeout), std::future_status::ready);
    EXPECT_TRUE(shown.get());
    // Read after the future is finished, so the leaving callback has had its chance to run, and
    // exactly once.
    EXPECT_EQ(left.load(), 1);

    // Installed by this thread, a box of another thread leaves it alone.
    std::atomic<int> foreignTurns{0};
    // Enter and leave may be left null; only the turn matters here.
    setMessageBoxLoop({nullptr, [&] { ++foreignTurns; }, nullptr});
    auto other =
        std::async(std::launch::async, [&] { return showMessageBox("Other thread.", "Other box", kBoxOk); });
    const WindowId otherBox = waitForBox("Other box");
    ASSERT_NE(otherBox, 0u);
    clickOk(otherBox);
    ASSERT_EQ(other.wait_for(kBoxTimeout), std::future_status::ready);
    // Taken out before foreignTurns goes out of scope, since the installed callback refers to it.
    setMessageBoxLoop({});
    EXPECT_EQ(foreignTurns.load(), 0);
}

// A loop installed by another thread leaves this thread's loop in place.
TEST_F(MessageBoxTest, eachThreadKeepsItsOwnLoop) {
    std::atomic<int> firstTurns{0}, ownTurns{0};
    // The two promises force the order: the first thread installs its loop, this thread installs
    // its own, and only then does the first thread show its box. If the loop were shared between
    // threads, the later one would have replaced the first, and firstTurns would stay at 0.
    std::promise<void> firstInstalled, ownInstalled;
    std::future<void> ownInstalledFuture = ownInstalled.get_future();
    auto first = std::async(std::launch::async, [&] {
        setMessageBoxLoop({nullptr, [&] { ++firstTurns; }, nullptr});
        firstInstalled.set_value();
        ownInstalledFuture.wait();
        const bool isShown = showMessageBox("First thread.", "First loop", kBoxOk);
        setMessageBoxLoop({});
        return isShown;
    });
    firstInstalled.get_future().wait();
    setMessageBoxLoop({nullptr, [&] { ++ownTurns; }, nullptr});
    ownInstalled.set_value();
    const WindowId box = waitForBox("First loop");
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(pollFor<bool>([&] { return firstTurns.load() >= 3; }, 5s))
        << "the first thread's loop is gone";
    clickOk(box);
    ASSERT_EQ(first.wait_for(kBoxTimeout), std::future_status::ready);
    setMessageBoxLoop({});
    EXPECT_EQ(ownTurns.load(), 0) << "a box turned another thread's loop";
}

// One icon style and the colour that proves it was drawn.
struct IconCase {
    unsigned style;
    Colour mark; // a colour only the icon has
    const char* catches;
};

TEST_F(MessageBoxTest, drawsTheIconItsStyleAsksFor) {
    // Rect takes left, top, right and bottom, so this is a square of 32 by 32 pixels. Of its 1024
    // pixels, more than 100 must show the mark of the icon asked for.
    constexpr Rect kIconArea = Rect{12, 12, 44, 44};
    // Two rows add a button set or the topmost flag to the icon, so the icon must be picked out of
    // a combined style.
    const IconCase cases[] = {
        {kBoxIconError, 0xD02020, "error"},
        {kBoxIconQuestion | kBoxYesNo, 0x10A090, "question"},
        {kBoxIconWarning | kBoxTopmost, 0xF0C000, "warning"},
        {kBoxIconInformation, 0x2060D0, "information"},
    };
    for (const IconCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const std::string caption = std::string("Icon ") + c.catches;
        auto shown = std::async(std::launch::async, [&] { return showMessageBox("Text", caption, c.style); });
        const WindowId box = waitForBox(caption);
        ASSERT_NE(box, 0u);
        // Waits for the text, so that a missing mark means a wrong icon and not a box captured too
        // early.
        const std::optional<Image> image = paintedBox(box);
        ASSERT_TRUE(image.has_value()) << "the box shows no text";
        // Looks for the marks of all four icons in the same image. The case's own row is
        // recognised by its address; the other three must not appear at all.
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

// Boxes with several buttons

/** The buttons of a box once it shows count of them, left to right; empty when they did not come. */
std::vector<WindowId> buttonsShown(MessageBoxTest& test, WindowId box, std::size_t count) {
    std::vector<WindowId> buttons;
    // The poll's own result is dropped because the vector, refilled on each try, is what counts.
    // The number must match exactly: a box with too many buttons ends in an empty list just as one
    // with too few.
    pollFor<bool>([&] {
        buttons = testing::children(test.display(), box);
        return buttons.size() == count;
    });
    if (buttons.size() != count) return {};
    // Stacking order is creation order; the row is laid out left to right in that order too.
    return buttons;
}

struct ButtonSetCase {
    unsigned style;
    std::vector<MessageBoxAnswer> answers; // left to right
};

TEST_F(MessageBoxTest, showsTheButtonsOfItsSetAndAnswersTheOnePressed) {
    const ButtonSetCase cases[] = {
        {kBoxOk, {kIdOk}},
        {kBoxOkCancel, {kIdOk, kIdCancel}},
        {kBoxAbortRetryIgnore, {kIdAbort, kIdRetry, kIdIgnore}},
        {kBoxYesNoCancel, {kIdYes, kIdNo, kIdCancel}},
        {kBoxYesNo, {kIdYes, kIdNo}},
        {kBoxRetryCancel, {kIdRetry, kIdCancel}},
    };
    // A press ends the box, so each button of each set gets a box of its own: 1 + 2 + 3 + 3 + 2 +
    // 2 makes 13 in all.
    for (const ButtonSetCase& c : cases) {
        for (std::size_t pressed = 0; pressed < c.answers.size(); ++pressed) {
            SCOPED_TRACE(::testing::Message() << "style " << c.style << ", button " << pressed);
            // The style and the button's index keep the 13 captions apart, so each search finds
            // the box of its own round.
            const std::string caption = "Set " + std::to_string(c.style) + "/" + std::to_string(pressed);
            auto asked =
                std::async(std::launch::async, [&] { return askMessageBox("Go on?", caption, c.style); });
            const WindowId box = waitForBox(caption);
            ASSERT_NE(box, 0u);
            const std::vector<WindowId> buttons = buttonsShown(*this, box, c.answers.size());
            ASSERT_EQ(buttons.size(), c.answers.size()) << "not the buttons of the set";
            const std::optional<Rect> first = testing::rootFrame(display(), buttons.front());
            const std::optional<Rect> last = testing::rootFrame(display(), buttons.back());
            ASSERT_TRUE(first && last);
            // With a single button, first and last are the same window, and its left edge cannot
            // lie beyond its own right edge.
            if (buttons.size() > 1) {
                EXPECT_GT(last->left, first->right) << "the buttons are not in a row";
                EXPECT_EQ(last->top, first->top);
            }
            testing::sendClick(display(), buttons[pressed], {10, 10});
            ASSERT_EQ(asked.wait_for(kBoxTimeout), std::future_status::ready);
            EXPECT_EQ(asked.get(), c.answers[pressed]);
        }
    }
}

// One key or close request and what it must lead to.
struct KeyCase {
    unsigned style;
    unsigned keySym;                        // or 0 for the close box
    std::optional<MessageBoxAnswer> answer; // nullopt: the box stays
    const char* catches;
};

TEST_F(MessageBoxTest, returnPressesTheDefaultButtonAndEscapeCancelWhenTheSetHasIt) {
    // In these rows Escape and the close box answer Cancel where the set has it, and OK where OK
    // stands alone. In a set with neither they do nothing, since no button stands for giving up.
    const KeyCase cases[] = {
        {kBoxYesNo, XK_Return, kIdYes, "the first button is the default"},
        {kBoxYesNo | kBoxDefaultButton2, XK_Return, kIdNo, "the second button as default"},
        {kBoxYesNoCancel | kBoxDefaultButton3, XK_Return, kIdCancel, "the third button as default"},
        {kBoxRetryCancel | kBoxDefaultButton3, XK_Return, kIdRetry, "a default past the set is the first"},
        {kBoxOkCancel, XK_Escape, kIdCancel, "Escape presses Cancel"},
        {kBoxYesNoCancel, 0, kIdCancel, "the close box presses Cancel"},
        {kBoxOk, XK_Escape, kIdOk, "Escape closes a box with OK alone"},
        {kBoxYesNo, XK_Escape, std::nullopt, "Escape without Cancel"},
        {kBoxAbortRetryIgnore, 0, std::nullopt, "the close box without Cancel"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const std::string caption = std::string("Keys: ") + c.catches;
        auto asked =
            std::async(std::launch::async, [&] { return askMessageBox("Go on?", caption, c.style); });
        const WindowId box = waitForBox(caption);
        ASSERT_NE(box, 0u);
        if (c.keySym == 0) {
            testing::sendClose(display(), box);
        } else {
            typeKey(display(), box, c.keySym);
        }
        if (c.answer) {
            // An answer that came late is not compared, because by then the first button has ended
            // the box and the future holds that button's answer.
            if (answeredInTime(asked, box)) {
                EXPECT_EQ(asked.get(), *c.answer);
            } else {
                ADD_FAILURE() << "the box did not answer";
            }
            continue;
        }
        // The box has to stay unanswered for a while after the key or close request. This wait
        // adds 300 ms to each such case, as it must run out to pass.
        EXPECT_EQ(asked.wait_for(300ms), std::future_status::timeout) << "the box went away";
        clickOk(box); // the first button ends it
        ASSERT_EQ(asked.wait_for(kBoxTimeout), std::future_status::ready);
        // The click must count as a button's answer, which differs from the value for a box that
        // went away unanswered.
        EXPECT_NE(asked.get(), kBoxClosed);
    }
}

TEST_F(MessageBoxTest, framesTheDefaultButtonOnly) {
    auto asked = std::async(std::launch::async, [&] {
        return askMessageBox("Go on?", "Framed", kBoxYesNoCancel | kBoxDefaultButton2);
    });
    const WindowId box = waitForBox("Framed");
    ASSERT_NE(box, 0u);
    const std::vector<WindowId> buttons = buttonsShown(*this, box, 3);
    ASSERT_EQ(buttons.size(), 3u);
    // Captured before any key is sent, as the answer takes the box off the screen.
    const std::optional<Image> image = paintedBox(box);
    const std::optional<Rect> boxFrame = testing::rootFrame(display(), box);
    ASSERT_TRUE(image && boxFrame);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const std::optional<Rect> frame = testing::rootFrame(display(), buttons[i]);
        ASSERT_TRUE(frame);
        // The face row just above the button, in the box's own coordinates.
        const int left = frame->left - boxFrame->left;
        // Frames are in root coordinates, while the image starts at the box's corner. With the box
        // at 400, 300 and a button at 450, 380, left is 50 and top is 380 - 300 - 1 = 79, so the
        // strip is the single row 79 just above the button.
        const int top = frame->top - boxFrame->top - 1;
        const Rect above{left, top, left + frame->width(), top + 1};
        const int dark = testing::countPixels(*image, above, 0x000000, 16);
        if (i == 1) {
            // The frame must span the button without a gap: every pixel of the row above it is
            // dark.
            EXPECT_EQ(dark, frame->width()) << "the default button has no frame";
        } else {
            EXPECT_EQ(dark, 0) << "button " << i << " is framed as the default";
        }
    }
    // Ties the picture to the behaviour: the button drawn with the frame is also the one Return
    // presses.
    typeKey(display(), box, XK_Return);
    ASSERT_TRUE(answeredInTime(asked, box)) << "Return did not reach the box";
    EXPECT_EQ(asked.get(), kIdNo);
}

TEST_F(MessageBoxTest, wrapsALongTextAtItsWidthAndGrowsDownwards) {
    // Shows a box, measures it and closes it again in one call. The frame is read before the
    // click, because the window is gone afterwards.
    const auto boxFrame = [&](const std::string& text, const std::string& caption) -> std::optional<Rect> {
        auto shown = std::async(std::launch::async, [&] { return showMessageBox(text, caption, kBoxOk); });
        const WindowId box = waitForBox(caption);
        std::optional<Rect> frame = box != 0 ? testing::rootFrame(display(), box) : std::nullopt;
        if (box != 0) clickOk(box);
        // An expectation and not an assertion, since googletest's fatal assertions need a function
        // that returns void and this one returns the frame.
        EXPECT_EQ(shown.wait_for(kBoxTimeout), std::future_status::ready);
        return frame;
    };
    std::string longText;
    // Sixty times 8 characters make a line of 480 characters, which needs far more than 480
    // pixels.
    for (int i = 0; i < 60; ++i)
        longText += "plug-in ";
    const auto shortBox = boxFrame("Done.", "Short");
    const auto longBox = boxFrame(longText, "Long");
    ASSERT_TRUE(shortBox && longBox);
    // The text may take 480 pixels and has a margin of 12 on either side, so the box may be at
    // most 504 wide.
    EXPECT_LE(longBox->width(), 480 + 2 * 12) << "the text is not wrapped at 480 pixels";
    EXPECT_GT(longBox->width(), 400) << "a long text does not use the width";
    EXPECT_GT(longBox->height(), shortBox->height() + 40) << "the wrapped lines are not below each other";
    EXPECT_LT(shortBox->width(), 300);
    // Uses whole-number division: a box 500 pixels wide on the 1280 pixel screen starts at (1280 -
    // 500) / 2 = 390.
    EXPECT_EQ(longBox->left, (kMessageBoxScreen.width - longBox->width()) / 2) << "not centred";
}

TEST_F(MessageBoxTest, answersFalseAtOnceWithoutADisplay) {
    const platform::testing::ScopedEnvironment noDisplay("DISPLAY", kNoDisplay);
    // Called on the test's own thread, since no box can come up that would have to be closed.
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
        // Started after the capture of stderr has begun, so that a line written at once is not
        // missed.
        auto shown = std::async(std::launch::async, [&] { platform::showMessage(text, caption); });
        const auto deadline = std::chrono::steady_clock::now() + boxWait;
        // Ends when showMessage returns, when a box was found, or when boxWait is over. A message
        // that goes to stderr therefore does not use up the whole wait.
        while (shown.wait_for(10ms) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline) {
            if (const WindowId box = testing::findWindowByTitle(display(), caption)) {
                result.hadBox = true;
                // The box may be found before its button exists; clickOk waits for the button
                // itself.
                clickOk(box);
                break;
            }
        }
        EXPECT_EQ(shown.wait_for(kBoxTimeout), std::future_status::ready) << "showMessage did not return";
        // Read only after the wait for the thread, so that a line written late in showMessage is
        // included. It also ends the capture, which must happen before the next one starts.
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
        // DISPLAY still names the running server here, so it is this variable alone that keeps the
        // box away. The block ends its effect before the next case.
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

TEST_F(MessagePresenterTest, asksQuestionsInBoxesAndAnswersTheButtonPressed) {
    installMessageBoxes();
    platform::Question question;
    question.text = "Replace the preset?";
    question.caption = "Asked in a box";
    question.buttons = platform::MessageButtons::yesNoCancel;
    // The second button, so that an answer of No cannot come from simply taking the first.
    question.defaultButton = platform::MessageButton::no;
    question.icon = platform::MessageIcon::question;
    auto asked = std::async(std::launch::async, [&] { return platform::askQuestion(question); });
    const WindowId box = waitForBox(question.caption);
    ASSERT_NE(box, 0u);
    const std::vector<WindowId> buttons = buttonsShown(*this, box, 3);
    ASSERT_EQ(buttons.size(), 3u);
    const std::optional<Image> image = paintedBox(box);
    ASSERT_TRUE(image);
    EXPECT_GT(testing::countPixels(*image, Rect{12, 12, 44, 44}, 0x10A090, 16), 100) << "no question mark";
    typeKey(display(), box, XK_Return);
    ASSERT_TRUE(answeredInTime(asked, box)) << "Return did not reach the box";
    EXPECT_EQ(asked.get(), platform::MessageButton::no) << "Return did not press the default button";

    // Headless runs keep the line and take the default button.
    const platform::testing::ScopedEnvironment lines("WINPLATFORM_MESSAGES", "stderr");
    ::testing::internal::CaptureStderr();
    // Called directly and not through std::async: with the variable set no box may come, and the
    // answer must be there without a user.
    EXPECT_EQ(platform::askQuestion(question), platform::MessageButton::no);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Asked in a box: Replace the preset?\n");
}

TEST_F(MessagePresenterTest, aCaptureHookStillTakesMessagesFirst) {
    installMessageBoxes();
    // Set up after the presenter was installed and still first in line: the text ends up here,
    // with neither a box nor a line on stderr.
    const platform::CapturedMessages captured;
    const Presented presented = present("captured", "Hooked", 1s);
    EXPECT_FALSE(presented.hadBox);
    EXPECT_EQ(presented.stderrText, "");
    ASSERT_EQ(captured.messages().size(), 1u);
    EXPECT_EQ(captured.messages()[0].text, "captured");
}

/** Destroys a window of any process, as a user's kill tool does. */
void destroyFromOutside(const std::string& displayName, WindowId window) {
    // Opens a second connection, because X lets one client destroy a window that another created.
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr) return;
    XDestroyWindow(display, window);
    // The server has destroyed the window by the time this returns, so the caller can start
    // waiting for the box's reaction.
    XSync(display, False);
    XCloseDisplay(display);
}

// A box that went away unanswered may never have been read: the message is written as the line.
TEST_F(MessagePresenterTest, aMessageWhoseBoxIsDestroyedFromOutsideIsWrittenAsTheLine) {
    installMessageBoxes();
    ::testing::internal::CaptureStderr();
    auto shown = std::async(std::launch::async, [] { platform::showMessage("Lost block", "Destroyed"); });
    const WindowId box = waitForBox("Destroyed");
    if (box != 0) {
        // Lets the box finish drawing first, so that it is destroyed while it waits for the user
        // and not while it is being set up.
        paintedBox(box);
        destroyFromOutside(display(), box);
    }
    // Both results are collected before the first assertion. A fatal assertion leaves the test at
    // once, and the capture of stderr would then still be running in the next one.
    const bool isDone = shown.wait_for(kBoxTimeout) == std::future_status::ready;
    const std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(box, 0u);
    ASSERT_TRUE(isDone);
    // The window layer may also report drawing that met the destroyed window.
    EXPECT_NE(errors.find("Destroyed: Lost block\n"), std::string::npos) << errors;

    // A question so closed answers that it was closed, without a line.
    auto asked = std::async(std::launch::async,
                            [] { return askMessageBox("Go on?", "Destroyed question", kBoxYesNo); });
    const WindowId questionBox = waitForBox("Destroyed question");
    ASSERT_NE(questionBox, 0u);
    destroyFromOutside(display(), questionBox);
    ASSERT_EQ(asked.wait_for(kBoxTimeout), std::future_status::ready);
    // The caller can tell this from a pressed button, so a question that vanished is not taken for
    // a Yes or a No.
    EXPECT_EQ(asked.get(), kBoxClosed);
}

// Whether the open box is a question or a plain message; the line on stderr must be the same for
// both.
struct LostDisplayCase {
    bool isQuestion;
    const char* catches;
};

// The display goes away under an open box: nothing counts as shown, and the line says what the box said.
TEST(MessageBoxDisplay, aBoxWhoseDisplayGoesAwayLeavesTheLine) {
    const LostDisplayCase cases[] = {{false, "a message"}, {true, "a question"}};
    for (const LostDisplayCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // Each case starts a server of its own, because the test stops it and a shared one would
        // be gone for the other tests.
        testing::XServer server(kMessageBoxScreen);
        if (!server.isRunning()) GTEST_SKIP() << "Xvfb could not be started";
        const platform::testing::ScopedEnvironment displayVariable("DISPLAY", server.displayName());
        installMessageBoxes();
        platform::Question question;
        question.text = "Engine stopped";
        question.caption = "Lost display";
        question.buttons = platform::MessageButtons::retryCancel;
        // The second button of its set, so that falling back to the default can be told from
        // falling back to the first.
        question.defaultButton = platform::MessageButton::cancel;
        ::testing::internal::CaptureStderr();
        // Gives both kinds one future type: a question yields its button, a message yields nullopt
        // once showMessage has returned.
        auto asked = std::async(std::launch::async, [&]() -> std::optional<platform::MessageButton> {
            if (c.isQuestion) return platform::askQuestion(question);
            platform::showMessage(question.text, question.caption);
            return std::nullopt;
        });
        const WindowId box = pollFor<WindowId>(
            [&] { return testing::findWindowByTitle(server.displayName(), question.caption); });
        // Stopped even when no box was found, so that the call on the other thread does not keep
        // waiting for a user.
        server.stop();
        const bool isDone = asked.wait_for(kBoxTimeout) == std::future_status::ready;
        const std::string errors = ::testing::internal::GetCapturedStderr();
        // No fixture cleans up after this test, so the presenters are removed here, before an
        // assertion can leave the function.
        platform::setMessagePresenter(nullptr);
        platform::setQuestionPresenter(nullptr);
        ASSERT_NE(box, 0u) << "no box came";
        ASSERT_TRUE(isDone) << "the box outlived its display";
        EXPECT_NE(errors.find("Lost display: Engine stopped\n"), std::string::npos) << errors;
        if (c.isQuestion) {
            EXPECT_EQ(asked.get(), platform::MessageButton::cancel) << "not the default button";
        }
    }
}

// The presenter is handed over as a plain function, which cannot carry state, so its call count
// and its answer live outside it.
std::atomic<int> presenterCalls{0};
std::atomic<bool> presenterAnswer{false};
// Returning true tells showMessage that the message was shown; false makes it write the line
// itself.
bool countingPresenter(const std::string&, const std::string&) {
    ++presenterCalls;
    return presenterAnswer.load();
}

TEST(MessagePresenter, theLineIsWrittenOnlyWhenThePresenterCannotShowTheMessage) {
    platform::setMessagePresenter(&countingPresenter);
    for (const bool canShow : {true, false}) {
        SCOPED_TRACE(canShow);
        // Reset for each round, so that the check for exactly one call holds for both answers.
        presenterCalls = 0;
        presenterAnswer = canShow;
        ::testing::internal::CaptureStderr();
        platform::showMessage("text", "caption");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), canShow ? "" : "caption: text\n");
        EXPECT_EQ(presenterCalls.load(), 1);
    }
    platform::setMessagePresenter(nullptr);
    // Starts again from 0, so that a single call to the removed presenter would show.
    presenterCalls = 0;
    ::testing::internal::CaptureStderr();
    platform::showMessage("text", "caption");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "caption: text\n");
    EXPECT_EQ(presenterCalls.load(), 0) << "a removed presenter is still called";
}

} // namespace
} // namespace platform::x11
