// The window layer in a real X11 window under a test server of its own: a host's parent window made on a
// second connection (the host's), input injected with XTest, the window read back with a capture.
#include "dravenlit/gui/linux/LinuxWindowControl.h"
#include "dravenlit/core/GraphicsSettings.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/TextEditor.h"
#include "dravenlit/gui/linux/LinuxCompatibleBitmap.h"
#include "dravenlit/gui/linux/LinuxInterface.h"
#include "dravenlit/gui/linux/LinuxPopupMenu.h"
#include "dravenlit/gui/linux/LinuxText.h"
#include "dravenlit/gui/linux/LinuxTextEditor.h"
#include "dravenlit/gui/linux/LinuxTimer.h"
#include "dravenlit/gui/linux/NativeLinuxWindowControl.h"

#include "platform/testing/ScopedEnvironment.h"
#include "platform/x11/Connection.h"
#include "platform/x11/MessageBox.h"
#include "platform/x11/Window.h"
#include "platform/x11/testing/SharedMappings.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace xt = platform::x11::testing;
using gui::BasicPoint;
using gui::BasicRect;
using gui::LinuxWindowControl;

// The same colour as the opaque fill in Recorder::draw, without its alpha. Captures and bitmap
// rows are counted against it, so the two have to change together.
constexpr platform::x11::Colour kFillColour = 0x3070C0;

/** A control over the whole root that paints one colour and records what reaches it. */
class Recorder : public gui::Control {
public:
    // button is in the control's own numbering, not X's: the right button is X button 3 and
    // arrives here as 1. flags hold the modifier, button and double-click bits the control passed
    // along.
    struct Press {
        int button;
        int flags;
    };
    struct Scroll {
        BasicPoint<float> pixels;
        int flags;
    };

    explicit Recorder(gui::UserInterface& ui) : Control(ui) {}

    // One flat colour over the whole bounds lets a test prove a complete paint by arithmetic: the
    // count of matching pixels has to equal width times height.
    void draw(gui::Canvas& canvas) override { canvas.fillRect(bounds(), gui::Color{0x30, 0x70, 0xC0, 255}); }
    void mouseDown(int button, BasicPoint<float>, int flags) override { presses.push_back({button, flags}); }
    // Releases are counted rather than stored. The tests need to know that one arrived, even when
    // it was made up by the control and no button was let go.
    void mouseUp(int, BasicPoint<float>, int) override { ++releases; }
    void mouseMove(BasicPoint<float>, int flags) override { moveFlags.push_back(flags); }
    void mouseEntered() override { ++entries; }
    void mouseExited() override { ++exits; }
    // Answering true claims the scroll for this control. Phases other than step are accepted but
    // not recorded, so the front entry of scrolls is a notch's own movement.
    bool scrolled(gui::ScrollPhase phase, BasicPoint<float>, int flags, BasicPoint<float>,
                  BasicPoint<float> pixels) override {
        if (phase == gui::ScrollPhase::step) scrolls.push_back({pixels, flags});
        return true;
    }

    std::vector<Press> presses;
    std::vector<Scroll> scrolls;
    std::vector<int> moveFlags;
    int releases = 0;
    int entries = 0;
    int exits = 0;
};

/** The host's top-level window, which records the keys that reach it. */
class HostWindow : public platform::x11::Window {
public:
    using Window::Window;
    void onKeyDown(unsigned keySym, unsigned) override { keysDown.push_back(keySym); }
    std::vector<unsigned> keysDown;
};

// Three clients meet on one server: the host connection with its top-level window, the interface
// under test, and injector, which plays the user and outside programs. SetUp makes the first and
// last, and a test calls open() for the interface, so it can first change what the interface will
// find.
class LinuxWindowControlTest : public ::testing::Test {
public:
    // One server serves the whole suite, so whatever a test leaves on it (held keys, root
    // properties, selections) is there for the next one. The full-screen test relies on the 640 x
    // 480 size.
    static void SetUpTestSuite() { server = std::make_unique<xt::XServer>(platform::x11::Size{640, 480}); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        // A skip in SetUp still runs TearDown, which therefore has to cope with members that were
        // not set.
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not be started";
        // The software kind: the OpenGL kind's tests are its own, and these read the window's own paint.
        setGraphicsAccelerationMode(GraphicsAccelerationMode{0});
        // The interface is given a window and a scale but no display name, so the environment has
        // to point at the test server before open() runs.
        displayVariable.emplace("DISPLAY", server->displayName());
        host = platform::x11::Connection::open(server->displayName());
        ASSERT_TRUE(host);
        platform::x11::WindowStyle style;
        style.frame = platform::x11::Rect::at(0, 0, 320, 200);
        style.title = "Host";
        hostWindow = std::make_unique<HostWindow>(*host, style);
        // Window identifiers are usable from other connections only after the server has handled
        // the creation. Without this round trip the interface could name a parent that does not
        // exist yet.
        host->sync();
        injector = XOpenDisplay(server->displayName().c_str());
        ASSERT_NE(injector, nullptr);
    }
    void TearDown() override {
        // Dependents go first: the interface's window is a child of the host's window, and that
        // window was made on the host connection.
        ui.reset();
        hostWindow.reset();
        host.reset();
        // The pointer is closed but not cleared here. A test that calls TearDown itself has to set
        // injector to null, or the framework's own call would close the display a second time.
        if (injector != nullptr) XCloseDisplay(injector);
        displayVariable.reset();
        setGraphicsAccelerationMode(kDefaultGraphicsAcceleration);
    }

    /** Opens the interface in the host's window, at 200 x 100 pixels, with a recorder over all of it. */
    void open(float scale = 1.0f) {
        // The rectangle is in pixels, while the control's bounds are in points. At scale 1 both
        // are 200 x 100; at scale 2 the bounds become 100 x 50, and the recorder is sized from
        // those.
        ui = std::make_unique<gui::LinuxInterface>(hostWindow->id(), BasicRect<float>{0, 0, 200, 100}, scale);
        control = ui->windowControl();
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->exists());
        recorder = new Recorder(*ui);
        recorder->setFrame(0, 0, control->bounds().width(), control->bounds().height());
        recorder->parent.set(control);
        // Injected pointer events go to whatever window is visible at that place, so a test may
        // not start before the server reports this one as viewable.
        ASSERT_TRUE(turnUntil([&] { return viewable(); }));
    }

    bool viewable() const {
        // Asks the server through the injector instead of trusting the control's own state.
        // IsViewable means that the window and its ancestors are mapped. As nativeWindow() changes
        // with full screen, this looks at the popup while that is shown.
        XWindowAttributes attributes{};
        return XGetWindowAttributes(injector, control->nativeWindow(), &attributes) != 0 &&
               attributes.map_state == IsViewable;
    }

    /** Pumps both sides until done answers true, at most for the time given. */
    bool turnUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds{2}) {
        // Host and control share this one thread, so neither makes progress unless it is pumped
        // here. A condition that stays false turns the call into a timed wait with events running,
        // which the tests use to show that something does not happen.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            host->pump();
            control->waitAndPump(5);
            if (done()) return true;
        }
        // A last look after the deadline, for a condition that came true during the final turn or
        // when the limit left no time for one.
        return done();
    }

    void movePointer(int x, int y) {
        // Screen -1 means the one the pointer is on. Coordinates are the root's, and they equal
        // the control's pixels because the host's window and the control in it both start at (0,
        // 0).
        XTestFakeMotionEvent(injector, -1, x, y, CurrentTime);
        XSync(injector, False);
    }
    void button(unsigned number, bool isDown) {
        // number is X's: 1 is left, 3 is right, 4 to 7 are the wheel. The sync makes the server
        // handle the event before the next request from any connection.
        XTestFakeButtonEvent(injector, number, isDown ? True : False, CurrentTime);
        XSync(injector, False);
    }
    /** A left click at (x, y); answers the flags of the press the control received. */
    int click(int x, int y) {
        // The count taken beforehand ties the wait to this click, as presses from earlier clicks
        // stay in the list. If nothing arrives the expectation fails, and 0 is returned when there
        // is no press to read.
        const std::size_t before = recorder->presses.size();
        movePointer(x, y);
        button(1, true);
        button(1, false);
        EXPECT_TRUE(
            turnUntil([&] { return recorder->presses.size() == before + 1 && recorder->releases > 0; }));
        return recorder->presses.empty() ? 0 : recorder->presses.back().flags;
    }
    void key(KeySym symbol, bool isDown) {
        // XTest takes physical key codes, so the symbol is translated through the server's current
        // keyboard map.
        XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, symbol), isDown ? True : False, CurrentTime);
        XSync(injector, False);
    }

    static std::unique_ptr<xt::XServer> server;
    std::optional<platform::testing::ScopedEnvironment> displayVariable;
    std::unique_ptr<platform::x11::Connection> host;
    std::unique_ptr<HostWindow> hostWindow;
    Display* injector = nullptr;
    std::unique_ptr<gui::LinuxInterface> ui;
    // Not owned: it comes from ui and may be used only while ui lives. The same goes for recorder,
    // which is attached below it.
    LinuxWindowControl* control = nullptr;
    Recorder* recorder = nullptr;
};

std::unique_ptr<xt::XServer> LinuxWindowControlTest::server;

TEST_F(LinuxWindowControlTest, opensAsAChildOfTheHostWindowAndShowsTheRootsPixels) {
    open();
    // The list has to match exactly, so this also fails if the interface leaves a second window in
    // the host's.
    EXPECT_EQ(xt::children(server->displayName(), hostWindow->id()),
              std::vector<platform::x11::WindowId>{control->nativeWindow()});
    EXPECT_EQ(control->bounds().width(), 200.0f);
    EXPECT_EQ(control->bounds().height(), 100.0f);
    std::optional<platform::x11::Image> shot;
    // Painting and capturing happen on different connections, so a first capture may be too early.
    // A fresh one is taken each turn until 200 x 100 = 20000 pixels match.
    ASSERT_TRUE(turnUntil([&] {
        shot = xt::capture(server->displayName(), hostWindow->id());
        return shot &&
               xt::countPixels(*shot, platform::x11::Rect::at(0, 0, 200, 100), kFillColour) == 200 * 100;
    })) << "the root's drawing reaches the window";
    xt::saveCapture(*shot, "LinuxWindowControl-host");
    // The strip from x = 200 to the host window's right edge at 320, over its full height of 200.
    EXPECT_EQ(xt::countPixels(*shot, platform::x11::Rect::at(200, 0, 120, 200), kFillColour), 0)
        << "nothing is drawn outside the window's rectangle";
}

TEST_F(LinuxWindowControlTest, takesItsSizeInPointsAtTheDisplayScale) {
    open(2.0f);
    // 200 x 100 pixels at scale 2 are 100 x 50 points.
    EXPECT_EQ(control->bounds().width(), 100.0f);
    EXPECT_EQ(control->bounds().height(), 50.0f);
    // The size is in points, so 60 x 40 has to come out as 120 x 80 pixels on the server.
    control->setSize(60, 40);
    ASSERT_TRUE(turnUntil([&] {
        const auto frame = xt::rootFrame(server->displayName(), control->nativeWindow());
        return frame && frame->width() == 120 && frame->height() == 80;
    })) << "a size set on the root resizes the native window in pixels";
}

// button is X's wheel button and pixels the movement the recorder should get. catches names the
// case in a failure.
struct WheelCase {
    unsigned button;
    bool isShiftControlHeld;
    BasicPoint<float> pixels;
    const char* catches;
};

TEST_F(LinuxWindowControlTest, scrollsTwentyFivePointsPerWheelNotch) {
    const WheelCase cases[] = {
        {4, false, {0, 25}, "wheel up scrolls vertically by one notch"},
        {5, false, {0, -25}, "wheel down scrolls the other way"},
        {6, false, {-25, 0}, "button 6 is the sideways wheel, leftwards"},
        {7, false, {25, 0}, "button 7 scrolls rightwards"},
        {4, true, {25, 0}, "Shift and Ctrl turn the vertical wheel sideways"},
    };
    open();
    // Wheel buttons go to the window under the pointer, and the keyboard focus plays no part.
    movePointer(50, 50);
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.catches);
        recorder->scrolls.clear();
        // The modifiers go down before the notch so that they are held when it arrives. They turn
        // the upward (0, 25) into (25, 0).
        if (c.isShiftControlHeld) {
            key(XK_Shift_L, true);
            key(XK_Control_L, true);
        }
        button(c.button, true);
        button(c.button, false);
        ASSERT_TRUE(turnUntil([&] { return !recorder->scrolls.empty(); }));
        // They are let go only after the scroll was recorded, so the notch cannot be handled with
        // one of them already up.
        if (c.isShiftControlHeld) {
            key(XK_Control_L, false);
            key(XK_Shift_L, false);
        }
        EXPECT_EQ(recorder->scrolls.front().pixels, c.pixels);
        EXPECT_EQ(
            recorder->scrolls.front().flags & (LinuxWindowControl::kShift | LinuxWindowControl::kControl), 0)
            << "the handler sees neither modifier";
        // Ends the gesture by hand, so the next case starts one of its own and is not a
        // continuation in another direction.
        control->endScrollGesture();
    }
}

TEST_F(LinuxWindowControlTest, holdingCtrlStillReachesTheControlsWithoutAMove) {
    open();
    movePointer(40, 40);
    // The first move proves that the pointer is over the control. Its report is then dropped, so
    // what follows comes from the key alone.
    ASSERT_TRUE(turnUntil([&] { return !recorder->moveFlags.empty(); }));
    recorder->moveFlags.clear();
    key(XK_Control_L, true);
    // The pointer stays still from here on, so a move report with the Ctrl bit has to come from
    // the control's own polling.
    const bool seen = turnUntil([&] {
        return !recorder->moveFlags.empty() &&
               (recorder->moveFlags.back() & LinuxWindowControl::kControl) != 0;
    });
    // Released before the result is checked: a failed expectation must not leave Ctrl held on the
    // server the suite shares.
    key(XK_Control_L, false);
    EXPECT_TRUE(seen) << "the service tick polls the modifiers";
    EXPECT_TRUE(turnUntil([&] { return (recorder->moveFlags.back() & LinuxWindowControl::kControl) == 0; }))
        << "and sees them let go";
}

TEST_F(LinuxWindowControlTest, tellsTheHoveredControlWhenThePointerLeavesTheWindow) {
    open();
    movePointer(60, 40);
    // The entry has to be seen first, since an exit is told to a control that was hovered.
    ASSERT_TRUE(turnUntil([&] { return recorder->entries == 1; }));
    movePointer(260, 150); // over the host's window, outside ours: no motion reaches us
    EXPECT_TRUE(turnUntil([&] { return recorder->exits == 1; })) << "the service tick sees the pointer gone";
}

TEST_F(LinuxWindowControlTest, makesLeftDoubleClicksWithinTimeAndDistance) {
    open();
    EXPECT_EQ(click(30, 30) & LinuxWindowControl::kDoubleClick, 0);
    // From (30, 30) to (33, 32) is 3 px across and 2 down, inside the distance of 4 that
    // doubleClickDistance() answers.
    const int second = click(33, 32);
    EXPECT_NE(second & LinuxWindowControl::kDoubleClick, 0) << "a second press 3 px away is a double click";
    EXPECT_NE(second & LinuxWindowControl::kLeftButton, 0);
    // The second press used up the pair, so this one counts as a first press although it is at the
    // same place and just as fast. The next click is measured from here: 40 - 33 = 7 px, beyond 4.
    EXPECT_EQ(click(33, 32) & LinuxWindowControl::kDoubleClick, 0) << "a third press starts over";
    EXPECT_EQ(click(40, 32) & LinuxWindowControl::kDoubleClick, 0) << "7 px away is too far";

    // The right button: a press without the double-click flag, however fast.
    recorder->presses.clear();
    for (int i = 0; i < 2; ++i) {
        button(3, true);
        button(3, false);
    }
    // Both presses have to be in before the second is read. A pair of left presses at one place
    // would have carried the flag.
    ASSERT_TRUE(turnUntil([&] { return recorder->presses.size() == 2; }));
    EXPECT_EQ(recorder->presses[1].button, 1);
    EXPECT_EQ(recorder->presses[1].flags & LinuxWindowControl::kDoubleClick, 0);
}

TEST_F(LinuxWindowControlTest, takesTheDoubleClickTimeTheDesktopPublishes) {
    open();
    // A settings manager's XSETTINGS with one integer, Net/DoubleClickTime = 3000 ms, little-endian.
    std::vector<unsigned char> property{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 19, 0};
    const std::string name = "Net/DoubleClickTime";
    property.insert(property.end(), name.begin(), name.end());
    property.insert(property.end(), {0, 0, 0, 0, 0, 0xB8, 0x0B, 0, 0});
    // This window is not mapped. It exists to hold the settings property and to own the selection
    // by which clients find the manager.
    const ::Window manager = XCreateSimpleWindow(injector, DefaultRootWindow(injector), 0, 0, 1, 1, 0, 0, 0);
    const Atom settings = XInternAtom(injector, "_XSETTINGS_SETTINGS", False);
    XChangeProperty(injector, manager, settings, settings, 8, PropModeReplace, property.data(),
                    static_cast<int>(property.size()));
    // The property is written before the selection is taken, so whoever finds the owner also finds
    // its settings. The S0 suffix stands for screen 0.
    XSetSelectionOwner(injector, XInternAtom(injector, "_XSETTINGS_S0", False), manager, CurrentTime);
    XSync(injector, False);
    // Read straight after the sync with no turn of the pump between, so the new value may not
    // depend on the control handling an event first.
    EXPECT_EQ(ui->doubleClickTime(), 3000);

    EXPECT_EQ(click(30, 30) & LinuxWindowControl::kDoubleClick, 0);
    // Longer than the 400 ms that apply without a manager, and shorter than the published 3000.
    // The second click can pair up only if the published time is used.
    std::this_thread::sleep_for(std::chrono::milliseconds{600});
    EXPECT_NE(click(31, 30) & LinuxWindowControl::kDoubleClick, 0) << "600 ms apart, within the desktop's time";

    // The manager going away takes its setting with it.
    XDestroyWindow(injector, manager);
    XSync(injector, False);
    EXPECT_EQ(ui->doubleClickTime(), 400);
}

TEST_F(LinuxWindowControlTest, passesKeysToTheHostsTopLevelWindow) {
    open();
    // Keys go to the focused window. With the focus on the embedded one, the host's window can
    // hear the key only if the control passes it on.
    XSetInputFocus(injector, control->nativeWindow(), RevertToParent, CurrentTime);
    XSync(injector, False);
    key(XK_a, true);
    key(XK_a, false);
    EXPECT_TRUE(turnUntil([&] { return !hostWindow->keysDown.empty(); }));
    // The expectation above does not end the test when it fails, and front() on an empty vector is
    // undefined.
    if (!hostWindow->keysDown.empty()) {
        EXPECT_EQ(hostWindow->keysDown.front(), static_cast<unsigned>(XK_a));
    }
}

TEST_F(LinuxWindowControlTest, numbersTimersFromTwoAndFiresThemFromThePump) {
    open();
    // createTimer() answers the platform-neutral type, and the cast gives access to
    // systemTimerId().
    auto* first = dynamic_cast<gui::LinuxTimer*>(ui->createTimer());
    auto* second = dynamic_cast<gui::LinuxTimer*>(ui->createTimer());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    struct Counter {
        void count() { ++ticks; }
        int ticks = 0;
    } counter;
    int& ticks = counter.ticks;
    first->tick.add(NotifyEvent::bind(counter, &Counter::count));
    first->interval.set(15);
    first->start();
    // The second timer is there for its number. No handler is attached to it, so ticks counts the
    // first one alone.
    second->interval.set(1000);
    second->start();
    // Identifiers are handed out when the timers are first started, so the order of the two
    // start() calls decides which gets 2 and which 3.
    EXPECT_EQ(first->systemTimerId(), 2) << "identifier 1 is the window's own service tick";
    EXPECT_EQ(second->systemTimerId(), 3);
    EXPECT_TRUE(turnUntil([&] { return ticks >= 2; }));
    first->stop();
    const int stoppedAt = ticks;
    // 60 ms is four periods of the 15 ms timer, enough for a timer that was still running to show
    // itself.
    turnUntil([] { return false; }, std::chrono::milliseconds{60});
    EXPECT_EQ(ticks, stoppedAt) << "a stopped timer does not fire";
    first->start();
    EXPECT_EQ(first->systemTimerId(), 2) << "a restarted timer keeps its identifier";
}

TEST_F(LinuxWindowControlTest, goesFullScreenOverTheMonitorAndComesBackWithEscape) {
    open();
    auto* timer = dynamic_cast<gui::LinuxTimer*>(ui->createTimer());
    ASSERT_NE(timer, nullptr);
    struct Counter {
        void count() { ++ticks; }
        int ticks = 0;
    } counter;
    timer->tick.add(NotifyEvent::bind(counter, &Counter::count));
    timer->interval.set(15);
    timer->start();
    // Kept because nativeWindow() answers the popup during full screen. The same identifier has to
    // come back afterwards, which shows that the embedded window was kept and not made again.
    const platform::x11::WindowId embedded = control->nativeWindow();

    control->fullScreen.set(true);
    ASSERT_TRUE(control->isShownFullScreen());
    const platform::x11::WindowId popup = control->nativeWindow();
    EXPECT_NE(popup, embedded);
    EXPECT_EQ(control->bounds(), (BasicRect<float>{0, 0, 640, 480})) << "the tree covers the monitor";
    ASSERT_TRUE(turnUntil([&] { return xt::rootFrame(server->displayName(), popup).has_value(); }));
    EXPECT_EQ(*xt::rootFrame(server->displayName(), popup), platform::x11::Rect::at(0, 0, 640, 481))
        << "one pixel taller than the monitor";
    // The recorder does not follow the root's size by itself. Left at 200 x 100 it could not fill
    // the 640 x 480 pixels counted below.
    recorder->setFrame(0, 0, 640, 480);
    // The popup reaches past the screen's bottom edge, where nothing can be read back: the screen is.
    std::optional<platform::x11::Image> shot;
    ASSERT_TRUE(turnUntil([&] {
        shot = xt::capture(server->displayName(), DefaultRootWindow(injector));
        return shot &&
               xt::countPixels(*shot, platform::x11::Rect::at(0, 0, 640, 480), kFillColour) == 640 * 480;
    })) << "the root's drawing fills the screen";
    xt::saveCapture(*shot, "LinuxWindowControl-fullscreen");
    // The count is taken while the popup is up, and two more ticks are asked for, so one that was
    // already due cannot pass for a running timer.
    const int ticksBefore = counter.ticks;
    EXPECT_TRUE(turnUntil([&] { return counter.ticks >= ticksBefore + 2; })) << "timers go on in the popup";

    key(XK_a, true);
    key(XK_a, false);
    EXPECT_TRUE(turnUntil([&] { return !hostWindow->keysDown.empty(); }))
        << "other keys still reach the host's window";
    key(XK_Escape, true);
    key(XK_Escape, false);
    EXPECT_TRUE(turnUntil([&] { return !control->isShownFullScreen(); })) << "Escape leaves full screen";
    EXPECT_FALSE(control->fullScreen.get());
    EXPECT_EQ(control->nativeWindow(), embedded);
    EXPECT_EQ(control->bounds(), (BasicRect<float>{0, 0, 200, 100}));
    // The control has gone back to the embedded window by now. The popup's removal is awaited
    // separately, because the server may report it later.
    EXPECT_TRUE(turnUntil([&] { return !xt::rootFrame(server->displayName(), popup).has_value(); }))
        << "the popup is gone";
    for (unsigned keySym : hostWindow->keysDown)
        EXPECT_NE(keySym, static_cast<unsigned>(XK_Escape)) << "Escape is not passed to the host";
    const int ticksAfter = counter.ticks;
    EXPECT_TRUE(turnUntil([&] { return counter.ticks >= ticksAfter + 2; })) << "and go on in the window";
    timer->stop();
    // Deleted while counter is still in scope, because the timer's tick is bound to that local
    // object.
    delete timer;
}

/** How many of the bitmap's pixels are the recorder's colour. */
int filledPixels(const gui::Bitmap& bitmap) {
    // Pixels are read row by row through row(y), and the top byte is masked off because
    // kFillColour has no alpha.
    int count = 0;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            count += (bitmap.row(y)[x] & 0x00FFFFFFu) == kFillColour ? 1 : 0;
    return count;
}

// Checks that the bitmap outlives the window whose shared memory held its pixels. Each case runs
// on a fixture of its own: open, paint, check that bitmap and window share one buffer, make the
// window go, then read the pixels again.
TEST_F(LinuxWindowControlTest, paintsIntoTheWindowsSharedPictureAndKeepsThePixelsWhenThatWindowGoes) {
    struct Case {
        const char* name;
        /** Makes the window that holds the pixels go; false when it cannot. */
        std::function<bool(LinuxWindowControlTest&)> leave;
    };
    const Case cases[] = {
        {"the host destroys its parent window",
         [](LinuxWindowControlTest& t) {
             // Destroying the parent takes the embedded window with it on the server. The control
             // learns of that from its own connection, hence the turns until exists() is false.
             t.hostWindow->destroy();
             t.host->sync();
             return t.turnUntil([&] { return !t.control->exists(); });
         }},
        {"full screen ends and its popup goes",
         [](LinuxWindowControlTest& t) {
             t.control->fullScreen.set(true);
             if (!t.control->isShownFullScreen()) return false;
             // Follows the root to the monitor's size, as otherwise the wait below could not see
             // the whole bitmap filled.
             t.recorder->setFrame(0, 0, t.control->bounds().width(), t.control->bounds().height());
             auto* native = dynamic_cast<gui::NativeLinuxWindowControl*>(t.control);
             // The popup's first paints move the pixels into its own picture.
             const bool painted = t.turnUntil([&] {
                 return filledPixels(native->backingBitmap()) ==
                        native->backingBitmap().width() * native->backingBitmap().height();
             });
             // Full screen is left even when painting failed, and the result reports both: without
             // a finished paint in the popup, the case would not have tested its picture.
             t.control->fullScreen.set(false);
             return painted && !t.control->isShownFullScreen();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp for the first case. Later ones need their own, since
        // the end of each turn tears everything down.
        if (&c != cases) SetUp();
        open();
        auto* native = dynamic_cast<gui::NativeLinuxWindowControl*>(control);
        ASSERT_NE(native, nullptr);
        // A reference held across the change of window: the same Bitmap object has to stay valid,
        // with its size and pixels following the window.
        const gui::Bitmap& bitmap = native->backingBitmap();
        ASSERT_TRUE(turnUntil([&] { return filledPixels(bitmap) == 200 * 100; }));
        platform::x11::Window* window = control->x11Connection()->find(control->nativeWindow());
        ASSERT_NE(window, nullptr);
        // Comparing addresses, not contents, shows that there is one buffer and no copy between
        // the bitmap and the window's picture.
        EXPECT_EQ(window->sharedPicture(0, {bitmap.width(), bitmap.height()}, 1), bitmap.pixels())
            << "the window shows the bitmap's own pixels";
        // 200 x 100 pixels at 4 bytes are 80000 bytes, which mappedBytesOf turns into the size
        // expected of the mapping.
        EXPECT_EQ(xt::sharedMappingBytes(bitmap.pixels()),
                  xt::mappedBytesOf(static_cast<std::size_t>(bitmap.width()) * bitmap.height() * 4))
            << "its segment maps that one picture only";
        ASSERT_TRUE(c.leave(*this));
        // Reading what the gone window's segment held would fault.
        EXPECT_EQ(filledPixels(bitmap), bitmap.width() * bitmap.height());
        // Only the full-screen case still has a window. In the other the host's window is gone
        // too, so there is nothing to capture.
        if (control->exists()) {
            recorder->setFrame(0, 0, control->bounds().width(), control->bounds().height());
            std::optional<platform::x11::Image> shot;
            EXPECT_TRUE(turnUntil([&] {
                shot = xt::capture(server->displayName(), hostWindow->id());
                return shot &&
                       xt::countPixels(*shot, platform::x11::Rect::at(0, 0, 200, 100), kFillColour) == 200 * 100;
            })) << "the window shows the pixels again";
        }
        TearDown();
        // TearDown closed this display, and the framework calls TearDown once more after the last
        // case.
        injector = nullptr;
    }
}

TEST_F(LinuxWindowControlTest, closingTheFullScreenPopupLeavesFullScreen) {
    open();
    control->fullScreen.set(true);
    const platform::x11::WindowId popup = control->nativeWindow();
    // viewable() looks at the popup here, which has to be on screen before it is asked to close.
    // After full screen ends, the same call below looks at the embedded window.
    ASSERT_TRUE(turnUntil([&] { return viewable(); }));
    xt::sendClose(server->displayName(), popup);
    EXPECT_TRUE(turnUntil([&] { return !control->isShownFullScreen(); }));
    EXPECT_FALSE(control->fullScreen.get());
    EXPECT_TRUE(viewable()) << "the embedded window shows again";
}

TEST_F(LinuxWindowControlTest, aMessageBoxBelongsToTheHostsWindowWhichGoesOnTickingButTakesNoInput) {
    open();
    auto* timer = dynamic_cast<gui::LinuxTimer*>(ui->createTimer());
    ASSERT_NE(timer, nullptr);
    struct Counter {
        void count() { ++ticks; }
        int ticks = 0;
    } counter;
    timer->tick.add(NotifyEvent::bind(counter, &Counter::count));
    timer->interval.set(10);
    timer->start();
    // -1 means that the box has not been seen yet. The first turn that finds it on screen stores
    // the tick count to measure from.
    int ticksWhenShown = -1;
    int ticksUnderTheBox = 0;
    ::Window boxOwner = 0;
    bool isClicked = false;
    // A limit on the wait for ticks: if the timers stand still under the box, it is answered after
    // five seconds anyway and the expectations report the failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{5};
    // messageBox() does not return until the box is answered, so the test has to act from inside
    // the box's loop. The middle function is the one that runs on each turn, and it is installed
    // before the box opens.
    platform::x11::setMessageBoxLoop(
        {[] {},
         [&] {
             // turnUntil() cannot run while the box is open, so the host's connection is pumped
             // here.
             host->pump();
             const platform::x11::WindowId box = xt::findWindowByTitle(server->displayName(), "Information");
             XWindowAttributes attributes{};
             if (box == 0 || XGetWindowAttributes(injector, box, &attributes) == 0 ||
                 attributes.map_state != IsViewable)
                 return;
             if (ticksWhenShown < 0) {
                 ticksWhenShown = counter.ticks;
                 XGetTransientForHint(injector, box, &boxOwner);
             }
             // The loop comes by many times, but one click is enough to show whether input gets
             // through.
             if (!isClicked) {
                 // A click on the plug-in window under the box.
                 movePointer(50, 50);
                 button(1, true);
                 button(1, false);
                 isClicked = true;
             }
             // The box stays open until three ticks were counted since it appeared. With a 10 ms
             // timer that takes a few turns.
             ticksUnderTheBox = counter.ticks - ticksWhenShown;
             if (ticksUnderTheBox < 3 && std::chrono::steady_clock::now() < deadline) return;
             // Return has to reach the box, so the box is given the focus before the key is sent.
             XSetInputFocus(injector, box, RevertToParent, CurrentTime);
             key(XK_Return, true);
             key(XK_Return, false);
         },
         [] {}});
    ui->messageBox("Under the box?", 1);
    platform::x11::setMessageBoxLoop({});
    EXPECT_GE(ticksUnderTheBox, 3) << "the window's timers went on under the box";
    EXPECT_EQ(boxOwner, hostWindow->id()) << "the box belongs to the host's top-level window";
    // A click that was merely held back would be delivered once the box has closed, so events run
    // for another 100 ms before the presses are checked.
    turnUntil([] { return false; }, std::chrono::milliseconds{100});
    EXPECT_TRUE(recorder->presses.empty()) << "the click under the box reached nothing, then or later";
    timer->stop();
    delete timer;
}

TEST_F(LinuxWindowControlTest, makesThePlatformsObjectsForItsWindow) {
    open();
    EXPECT_NE(dynamic_cast<gui::LinuxCompatibleBitmap*>(ui->createBitmap().get()), nullptr);
    EXPECT_NE(dynamic_cast<gui::LinuxText*>(ui->createText().get()), nullptr);
    EXPECT_NE(dynamic_cast<gui::LinuxPopupMenu*>(ui->createPopupMenu().get()), nullptr);
    // The editor comes as a plain pointer, unlike the bitmap, text and menu above, so the test
    // deletes it.
    gui::TextEditor* editor = ui->createTextEditor();
    EXPECT_NE(dynamic_cast<gui::LinuxTextEditor*>(editor), nullptr);
    delete editor;
    auto* timer = dynamic_cast<gui::LinuxTimer*>(ui->createTimer());
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->host(), control) << "the window control runs the timer";
    EXPECT_EQ(ui->doubleClickTime(), 400) << "the test server has no settings manager";
    // The left double-click test depends on this value: 3 px counts as near and 7 px as too far.
    EXPECT_EQ(ui->doubleClickDistance(), 4);
}

TEST_F(LinuxWindowControlTest, failsWhenTheParentIsGoneBeforeTheWindow) {
    // The identifier is copied before destroy(), and the sync after it makes sure that the server
    // has dropped the window when the interface asks for it as a parent.
    const platform::x11::WindowId gone = hostWindow->id();
    hostWindow->destroy();
    host->sync();
    gui::LinuxInterface orphan(gone, BasicRect<float>{0, 0, 100, 100}, 1.0f);
    // A missing parent does not stop the construction. The control object is there, but it reports
    // no window and answers 0 as its identifier.
    ASSERT_NE(orphan.windowControl(), nullptr);
    EXPECT_FALSE(orphan.windowControl()->exists());
    EXPECT_EQ(orphan.windowControl()->nativeWindow(), 0u);
    orphan.windowControl()->pump(); // does nothing, and does not crash
}

// answer is the key that closes the box, and isCancelled what messageBox() should then return:
// true for Cancel, false for OK.
struct BoxCase {
    int flags;
    const char* caption;
    KeySym answer;
    bool isCancelled;
    const char* catches;
};

TEST_F(LinuxWindowControlTest, asksWithTheLayersMessageBoxes) {
    const BoxCase cases[] = {
        {1, "Information", XK_Return, false, "a message: OK under Information"},
        {3, "Confirmation", XK_Escape, true, "a question cancelled: Cancel under Confirmation"},
        {3, "Confirmation", XK_Return, false, "a question confirmed"},
        {2, "Information", XK_Escape, true, "OK and Cancel without bit 0 stay under Information"},
        {1, "Information", XK_Escape, false, "Escape on an OK-only box presses OK"},
    };
    open();
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // Counts the turns of the installed loop, to prove that the box ran through it.
        int turns = 0;
        // The box's own loop turns here: once the box with the caption shows, the key answers it.
        platform::x11::setMessageBoxLoop(
            {[] {},
             [&] {
                 ++turns;
                 // Looking the box up by its caption is also the check of the caption, as a box
                 // with another title would not get the key. A box that is not yet viewable is
                 // left for a later turn.
                 const platform::x11::WindowId box = xt::findWindowByTitle(server->displayName(), c.caption);
                 XWindowAttributes attributes{};
                 if (box == 0 || XGetWindowAttributes(injector, box, &attributes) == 0 ||
                     attributes.map_state != IsViewable)
                     return;
                 XSetInputFocus(injector, box, RevertToParent, CurrentTime);
                 key(c.answer, true);
                 key(c.answer, false);
             },
             [] {}});
        // The box is opened with the window's lock held once, so the depth has to read 1 again
        // when messageBox() returns.
        gui::RootControl::Lock held(*control);
        EXPECT_EQ(ui->messageBox("Sure?", c.flags), c.isCancelled);
        EXPECT_EQ(control->lockDepth(), 1) << "the window's lock comes back at its depth";
        EXPECT_GT(turns, 0);
    }
    platform::x11::setMessageBoxLoop({});
}

// Scale.

struct CancelCase {
    const char* catches;
    std::function<void(LinuxWindowControl&, Display*)> takePointer;
};

TEST_F(LinuxWindowControlTest, aPressWhoseReleaseWillNotComeIsReleasedOutsideEveryControl) {
    const CancelCase cases[] = {
        {"another window of ours grabs the pointer (a menu opened by the press)",
         [](LinuxWindowControl& window, Display*) {
             // Uses the control's own connection, so that the grab comes from the same client, as
             // it would with a menu.
             Display* ours = window.x11Connection()->display();
             const ::Window grabber =
                 XCreateSimpleWindow(ours, DefaultRootWindow(ours), 400, 300, 50, 50, 0, 0, 0);
             // A pointer grab fails on a window that is not viewable, so the window is mapped and
             // synced before the grab.
             XMapWindow(ours, grabber);
             XSync(ours, False);
             XGrabPointer(ours, grabber, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                          GrabModeAsync, None, None, CurrentTime);
             XSync(ours, False);
         }},
        {"the host hides the window",
         [](LinuxWindowControl& window, Display* outside) {
             XUnmapWindow(outside, window.nativeWindow());
             XSync(outside, False);
         }},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.catches);
        open();
        movePointer(50, 50);
        button(1, true);
        ASSERT_TRUE(turnUntil([&] { return recorder->presses.size() == 1; }));
        // These make sure that the press was really taken and captured. Otherwise the checks after
        // takePointer could pass without anything having been undone.
        ASSERT_TRUE(control->isLeftButtonDown());
        ASSERT_EQ(control->captured(), recorder);
        c.takePointer(*control, injector);
        // The button is still physically down at this point, so the one release counted here was
        // produced by the control itself.
        EXPECT_TRUE(turnUntil([&] { return recorder->releases == 1; })) << "the control hears the release";
        EXPECT_FALSE(control->isLeftButtonDown());
        EXPECT_EQ(control->captured(), nullptr) << "nothing stays captured";
        EXPECT_EQ(control->currentFlags() & LinuxWindowControl::kLeftButton, 0);
        // Ends the grab of the first case, and only then is the button really let go, so the next
        // case and later tests start with it up.
        XUngrabPointer(control->x11Connection()->display(), CurrentTime);
        button(1, false);
        // The next case opens a new interface in the same host window. recorder belonged to the
        // old tree, so its pointer is cleared.
        ui.reset();
        recorder = nullptr;
    }
}

/** A screen of two monitors side by side, one at 96 dpi (scale 1) and one at 192 (scale 2), and a host's
    top-level window that the test moves between them. */
class MonitorChangeTest : public ::testing::Test {
public:
    void SetUp() override {
        if (!server.isRunning()) GTEST_SKIP() << "Xvfb could not be started";
        displayVariable.emplace("DISPLAY", server.displayName());
        outside = XOpenDisplay(server.displayName().c_str());
        ASSERT_NE(outside, nullptr);
        // Density is pixels over width in inches: 1280 x 25.4 / 339 is about 96 dpi, and 1280 x
        // 25.4 / 169 about 192. The second monitor starts where the first one ends.
        addMonitor("LEFT", 0, 339);
        addMonitor("RIGHT", 1280, 169);
        host = platform::x11::Connection::open(server.displayName());
        ASSERT_TRUE(host);
        platform::x11::WindowStyle style;
        style.frame = platform::x11::Rect::at(100, 100, 320, 200);
        style.title = "Host";
        hostWindow = std::make_unique<HostWindow>(*host, style);
        host->sync();
    }
    void TearDown() override {
        ui.reset();
        hostWindow.reset();
        host.reset();
        if (outside != nullptr) XCloseDisplay(outside);
    }

    void addMonitor(const char* name, int left, int widthMm) {
        // Zero outputs: the monitor is a plain rectangle on the screen, which is how one virtual
        // screen can pose as two.
        XRRMonitorInfo* monitor = XRRAllocateMonitor(outside, 0);
        monitor->name = XInternAtom(outside, name, False);
        monitor->x = left;
        monitor->width = 1280;
        monitor->height = 1024;
        monitor->mwidth = widthMm;
        // The height keeps the density equal in both directions. For 339 mm it is 339 x 1024 /
        // 1280 = 271 after integer division.
        monitor->mheight = widthMm * 1024 / 1280;
        XRRSetMonitor(outside, DefaultRootWindow(outside), monitor);
        XRRFreeMonitors(monitor);
        XSync(outside, False);
    }

    // 0 stands for a host that gave no scale, so the monitors decide.
    void open(float requestedScale) {
        ui = std::make_unique<gui::LinuxInterface>(hostWindow->id(), BasicRect<float>{0, 0, 200, 100},
                                                   requestedScale);
        ASSERT_NE(ui->windowControl(), nullptr);
    }
    void moveHostTo(int left) {
        // The host's window is moved from outside, so the interface gets no call about it and has
        // to notice by itself. At 1500 the window, 320 wide, lies fully on the right monitor,
        // which begins at 1280; at 200 it lies fully on the left one.
        XMoveWindow(outside, hostWindow->id(), left, 100);
        XSync(outside, False);
    }
    /** Turns the window's pump for a while: its service tick sees where the window has settled. */
    float scaleAfterSettling() {
        // Runs for the full 400 ms with no early way out, because several tests expect the scale
        // to stay as it is, and that shows only after waiting.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds{400};
        while (std::chrono::steady_clock::now() < until) {
            host->pump();
            ui->windowControl()->waitAndPump(5);
        }
        return ui->backing().scaleFactor;
    }

    // Not shared, unlike the other fixture's server: each test changes the monitors, so it gets a
    // server of its own.
    xt::XServer server{platform::x11::Size{2560, 1024}};
    std::optional<platform::testing::ScopedEnvironment> displayVariable;
    Display* outside = nullptr;
    std::unique_ptr<platform::x11::Connection> host;
    std::unique_ptr<HostWindow> hostWindow;
    std::unique_ptr<gui::LinuxInterface> ui;
};

TEST_F(MonitorChangeTest, aWindowMovedOntoAnotherMonitorTakesItsScaleOnceItHasSettled) {
    open(0.0f);
    EXPECT_EQ(ui->backing().scaleFactor, 1.0f) << "no host scale: the smallest monitor's";
    EXPECT_EQ(scaleAfterSettling(), 1.0f);
    moveHostTo(1500);
    EXPECT_EQ(scaleAfterSettling(), 2.0f) << "the right monitor draws at 2";
    moveHostTo(200);
    EXPECT_EQ(scaleAfterSettling(), 1.0f);
    // The override is global to the process and does not by itself change an open window here, so
    // the backing's scale is set by hand below.
    setDisplayScaleOverride(1.5f);
    {
        // Under the window's lock, as the editors change it: the render thread reads the dirty region under it.
        gui::RootControl::Lock held(*ui->windowControl());
        ui->backing().setScaleFactor(1.5f);
    }
    moveHostTo(1500);
    EXPECT_EQ(scaleAfterSettling(), 1.5f) << "a fixed scale ignores the monitors";
    // 0 switches the override off again. Left at 1.5 it would decide the scale in the tests that
    // follow.
    setDisplayScaleOverride(0.0f);
}

TEST_F(MonitorChangeTest, aScaleTheHostAskedForStandsUntilTheWindowChangesMonitor) {
    open(2.0f);
    // The window is on the left monitor, whose scale is 1, and still keeps the 2 it was opened
    // with.
    EXPECT_EQ(scaleAfterSettling(), 2.0f) << "the host's scale beats the first monitor's";
    moveHostTo(1500);
    EXPECT_EQ(scaleAfterSettling(), 2.0f);
    moveHostTo(200);
    // The first move went to a monitor of scale 2 and could not show a difference. The move back
    // does: from the first change of monitor on, the host's wish no longer counts.
    EXPECT_EQ(scaleAfterSettling(), 1.0f) << "a move to a monitor of scale 1 draws at 1";
}

TEST(LinuxInterfaceScale, snapsAMonitorsDotsPerInchToTheDrawnScales) {
    // The ratio to 96 dpi decides, and the pairs sit on both sides of a step: 134 / 96 = 1.396
    // stays at 1 while 135 / 96 = 1.406 goes to 1.5, and 249 / 96 = 2.594 stays at 2 while 250 /
    // 96 = 2.604 goes to 3.
    const struct {
        float dpi;
        float scale;
        const char* catches;
    } cases[] = {
        {96, 1.0f, "the base density"},     {120, 1.0f, "1.25 stays 1"},
        {134, 1.0f, "just below 1.4"},      {135, 1.5f, "just above 1.4"},
        {144, 1.5f, "1.5 exactly"},         {154, 2.0f, "just above 1.6"},
        {168, 2.0f, "1.75 goes up to 2"},   {249, 2.0f, "just below 2.6"},
        {250, 3.0f, "2.604 goes up to 3"},  {252, 3.0f, "well above 2.6"},
        {0, 1.0f, "no density reads as 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(gui::LinuxInterface::monitorScaleFactor(c.dpi), c.scale);
    }
}

TEST_F(LinuxWindowControlTest, choosesTheOverrideThenTheHostsScaleThenTheSmallestMonitor) {
    // The monitors say 154 dpi (scale 2) through the X resources.
    const char resources[] = "Xft.dpi:\t154\n";
    // X resources are kept as text in this property of the root window. The length leaves out the
    // terminating zero of the C string.
    XChangeProperty(injector, DefaultRootWindow(injector), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources),
                    static_cast<int>(sizeof resources - 1));
    XSync(injector, False);
    // 154 / 96 is 1.604, just over the step at 1.6, so it reads as 2.
    EXPECT_EQ(gui::LinuxInterface::minimumDisplayScale(), 2.0f);
    {
        gui::LinuxInterface automatic(hostWindow->id(), BasicRect<float>{0, 0, 100, 100}, 0.0f);
        EXPECT_EQ(automatic.backing().scaleFactor, 2.0f) << "no host scale: the smallest monitor's";
    }
    {
        gui::LinuxInterface requested(hostWindow->id(), BasicRect<float>{0, 0, 100, 100}, 1.5f);
        EXPECT_EQ(requested.backing().scaleFactor, 1.5f) << "the host's scale beats the monitors";
    }
    setDisplayScaleOverride(3.0f);
    {
        gui::LinuxInterface fixed(hostWindow->id(), BasicRect<float>{0, 0, 300, 300}, 1.5f);
        EXPECT_EQ(fixed.backing().scaleFactor, 3.0f) << "the override beats everything";
        EXPECT_EQ(gui::LinuxInterface::minimumDisplayScale(), 3.0f);
        // 300 pixels at scale 3 are 100 points, so the override also reaches the layout and not
        // just the stored factor.
        EXPECT_EQ(fixed.windowControl()->bounds().width(), 100.0f);
    }
    // Both settings outlive the test, the override in the process and the property on the shared
    // server, so they are taken back here.
    setDisplayScaleOverride(0.0f);
    XDeleteProperty(injector, DefaultRootWindow(injector), XA_RESOURCE_MANAGER);
    XSync(injector, False);
}

} // namespace
