#pragma once

#include "dravenlit/core/DisplayServices.h"
#include "dravenlit/gui/Geometry.h"
#include "dravenlit/gui/RootControl.h"

#include "dravenlit/gui/linux/LinuxTimer.h"

#include "platform/x11/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::x11 {
class Connection;
class Window;
}

namespace gui {

class Bitmap;
class Timer;

/** The root control of a plug-in window on Linux: one X11 window, a child of the window the host gives the
    editor, on the toolkit's own X connection of the interface thread. It turns that window's events into the
    toolkit's calls (mouse, wheel, keys, timers, size) and runs the 10 ms service tick. X11 has no WM_TIMER:
    timers keep their deadlines on the monotonic clock and fire from pump(), which the host's interface
    thread turns (idle calls). Owned by its user interface; interface thread only. */
class LinuxWindowControl : public RootControl, public LinuxTimerHost {
public:
    /** Modifier and button flags of the toolkit's mouse and key state word. */
    static constexpr int kShift = 0x001;
    static constexpr int kAlt = 0x002;
    static constexpr int kControl = 0x004;
    static constexpr int kLeftButton = 0x008;
    static constexpr int kRightButton = 0x010;
    static constexpr int kMiddleButton = 0x020;
    static constexpr int kDoubleClick = 0x040;
    static constexpr int kSuperKey = 0x100;
    static constexpr int kKeyFlags = kShift | kAlt | kControl | kSuperKey;
    static constexpr int kButtonFlags = kLeftButton | kRightButton | kMiddleButton;

    /** One wheel notch scrolls this many points. */
    static constexpr float kPointsPerNotch = 25.0f;
    /** The wheel's speed interval is kept within these bounds (milliseconds). */
    static constexpr int kShortestWheelInterval = 10;
    static constexpr int kLongestWheelInterval = 500;
    /** The control's own timer, which ticks every kServiceIntervalMs; other timers are numbered above it. */
    static constexpr int kServiceTimerId = 1;
    static constexpr int kServiceIntervalMs = 10;
    static constexpr int kDoubleClickDistance = 4;
    /** A window that has kept its place this long has ended its move: its monitor is checked then. */
    static constexpr int kMoveSettledMs = 100;

    /** parent: the host's X11 window (0 for a top-level window of our own, for tests and tools); pixels:
        the window's rectangle in its parent. */
    LinuxWindowControl(UserInterface& owningInterface, std::uintptr_t parentWindow,
                       const BasicRect<float>& pixels);
    ~LinuxWindowControl() override;

    /** False when the window could not be made (no display, or the parent was gone). */
    bool exists() const;
    /** The X11 window id, 0 while there is none. */
    std::uintptr_t nativeWindow() const;
    /** The toolkit's X connection the window is on, for the menus and fields it opens; null without one. */
    platform::x11::Connection* x11Connection() const { return connection.get(); }
    /** The same, shared: for what may outlive the window (the connection closes with the thread's last one). */
    std::shared_ptr<platform::x11::Connection> sharedConnection() const { return connection; }
    /** Handles what has arrived (X events, due timers, the service tick), never blocks. Interface thread:
        the host's idle calls or a test's loop. */
    void pump();
    /** Waits up to timeoutMs for X input or a due timer, then pumps. For tests and modal loops. */
    void waitAndPump(int timeoutMs);

    /** Gives the timer an id from 2 upwards when it has none and runs it from the pump. */
    void startTimer(LinuxTimer& timer) override;
    void stopTimer(LinuxTimer& timer) override;

    /** The X window follows the tree's size; called on the render thread (a handler of its frame), the X
        part goes to the interface thread, which owns the connection. */
    void resized() override;
    void requestFocus(Control* control) override;
    /** The press in progress ends without its release (a modal dialog or box takes the input): the left
        button is released outside every control. */
    void pressCancelled();
    Control* setMouseCapture(Control* control) override;

    /** The desktop's double-click time (its XSETTINGS "Net/DoubleClickTime", else 400 ms), asked of the
        server each time (two round trips), so that a change on the desktop applies to the next click.
        Interface thread. */
    int doubleClickTime() const;

    /** The last mouse position in points and the current flags. */
    BasicPoint<float> lastMousePosition() const { return mousePosition; }
    int currentFlags() const { return modifiers; }

    /** Converts a pixel coordinate of the window into points. */
    float toPoints(int pixels) const;

    /** Whether the window in use is the full-screen popup (the embedded window waits behind it). */
    bool isShownFullScreen() const { return savedSurface != nullptr; }

protected:
    /** Answers the XVisualInfo* the window is made with (null: the screen's), asked once with the connection
        before the window exists; what it points to lives until the constructor returns. */
    using VisualChooser = std::function<const void*(platform::x11::Connection&)>;
    LinuxWindowControl(UserInterface& owningInterface, std::uintptr_t parentWindow,
                       const BasicRect<float>& pixels, const VisualChooser& chooseVisual);

    /** Puts the root control's drawing on the screen; the whole window each time (the kinds decide how).
        pixels is null (width and height 0) when the window does not show its canvas: it was exposed. */
    virtual void paintWindow(std::uint32_t* pixels, int width, int height) = 0;
    /** A window of a visual of its own whose format is the screen's may show its canvas (a first paint in
        software); false leaves the window to its own drawing. */
    void showCanvas(bool isShown);
    /** Invalidates a rectangle in points on the window. */
    void invalidateWindow(const BasicRect<float>& rect);
    /** A timer's tick came from the pump: the kinds see it first. */
    virtual void timerTicked(LinuxTimer& timer);

    /** The full-screen popup: an override-redirect window over the monitor the window is on, one pixel taller
        than it, belonging to the host's top-level window; Escape or closing it leaves. The embedded window
        stays, hidden behind it, and takes over again when full screen ends. */
    void enterFullScreen() override;
    void leaveFullScreen() override;
    /** The X window in use changed (full screen began or ended); the kinds adopt the new one. */
    virtual void windowChanged() {}
    /** An X window of the control is gone, or going with the server: the shared memory it was offered goes
        with it as soon as this returns. */
    virtual void windowGone(const platform::x11::Window&) {}
    /** The visual the kind's windows are made with (an XVisualInfo*; null: the screen's). */
    virtual const void* windowVisual() const { return nullptr; }

private:
    class Surface;
    friend class Surface;

    // Handlers of the window's events (pixels, window relative).
    void buttonPressed(int button, int x, int y);
    void buttonReleased(int button, int x, int y);
    void moved(int x, int y);
    void wheel(bool isVertical, int steps, int x, int y);
    void keyEvent(bool isPress, unsigned keySym);
    /** Runs what touches the X connection on the interface thread: at once there, else posted to it. */
    void onInterfaceThread(std::function<void()> call);
    void applyNativeSize();
    void windowResized(int width, int height);
    void windowTimer(int timerId);
    void serviceTick();
    void checkMonitorChange(platform::x11::Rect onRoot);
    /** Moves the service tick and every running timer from one window to the other. */
    void moveTimers(Surface& from, Surface& to);
    void windowClosed();
    int polledKeyFlags() const;
    void updateMouseState(int x, int y, int flags);
    void synchroniseFrame();

    // The connection goes after the window made on it.
    std::shared_ptr<platform::x11::Connection> connection;
    std::unique_ptr<Surface> surface;
    /** The embedded window while the full-screen popup is in use. */
    std::unique_ptr<Surface> savedSurface;
    /** A popup that ended full screen from its own handler, deleted once that handler has returned. */
    std::unique_ptr<Surface> retiredSurface;
    int lastTimerId = 1;
    BasicPoint<float> mousePosition;
    int modifiers = 0;
    std::uint32_t lastHorizontalWheelTime = 0;
    std::uint32_t lastVerticalWheelTime = 0;
    /** The running timers in start order, not owned. */
    std::vector<LinuxTimer*> timers;
    // Left double clicks are made here: X11 reports single presses only.
    std::uint32_t lastLeftPressTime = 0;
    int lastLeftPressX = 0;
    int lastLeftPressY = 0;
    bool isLeftPressPending = false;
    // The monitor the window is on, and where the window was last seen on the root (pixels).
    std::optional<MonitorArea> currentMonitor;
    std::optional<platform::x11::Rect> windowRect;
    std::uint32_t windowRectSeenAt = 0;
    bool isWindowRectChecked = false;
    bool scaleChangeInProgress = false;
};

} // namespace gui
