/*
 * Puts a control tree into an X11 window, either embedded in a parent window or shown over a whole
 * monitor. Events reach a Surface, which passes them to its control; the control turns pixels into
 * points, adds button and key flags and calls the tree's handlers under a Lock. Sizes travel both
 * ways between tree and window. A service timer polls for changed modifier keys, a pointer that
 * has left and a move to another monitor. Full screen swaps surface for a popup and keeps the
 * embedded window in savedSurface until it ends.
 */
#include "dravenlit/gui/linux/LinuxWindowControl.h"

#include "dravenlit/core/GraphicsSettings.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/gui/linux/LinuxInterface.h"
#include "platform/x11/XSettings.h"
#include "dravenlit/gui/linux/src/NativeInput.h"

#include "platform/x11/Canvas.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Window.h"
#include "platform/x11/WindowTree.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace gui {

namespace {

// Steady clock cut to 32 bits, which wraps after about 49.7 days. Use it for unsigned differences,
// not for comparing which stamp is later: a stamp of 4294967290 and a present time of 10 still
// give the right interval, 16 ms.
std::uint32_t nowMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

/** The toolkit's X connection of the calling thread, shared by its windows and closed with the last one. */
std::shared_ptr<platform::x11::Connection> threadConnection() {
    // A weak pointer, so that this cache does not hold the connection open: the controls own it,
    // and it goes with the last of them.
    thread_local std::weak_ptr<platform::x11::Connection> shared;
    // A lost connection is replaced for new windows only; controls that already hold it keep it
    // until they are destroyed.
    if (auto existing = shared.lock(); existing && !existing->isLost()) return existing;
    std::shared_ptr<platform::x11::Connection> opened = platform::x11::Connection::open();
    shared = opened;
    return opened;
}

} // namespace

/** The X window of a control: the platform window whose handlers forward to the control. */
class LinuxWindowControl::Surface : public platform::x11::Window {
public:
    Surface(platform::x11::Connection& connection, const platform::x11::WindowStyle& style,
            LinuxWindowControl& control)
        : Window(connection, style), owner(control) {}
    ~Surface() override = default;

    void onPaint(platform::x11::Canvas& canvas) override {
        platform::x11::Image& image = canvas.pixels();
        if (image.width <= 0 || image.height <= 0) {
            // An empty image is passed on as null with a size of 0 by 0, so paintWindow has to
            // accept a null pointer.
            owner.paintWindow(nullptr, 0, 0);
            return;
        }
        owner.paintWindow(image.pixels.data(), image.width, image.height);
    }
    void setCanvasShown(bool isShown) { showCanvas(isShown); }
    void onMouseDown(int button, platform::x11::Point at) override {
        owner.buttonPressed(button, at.x, at.y);
    }
    void onMouseUp(int button, platform::x11::Point at) override { owner.buttonReleased(button, at.x, at.y); }
    void onMouseMove(platform::x11::Point at) override { owner.moved(at.x, at.y); }
    void onMouseWheel(int steps, platform::x11::Point at) override { owner.wheel(true, steps, at.x, at.y); }
    void onMouseWheelSideways(int steps, platform::x11::Point at) override {
        owner.wheel(false, steps, at.x, at.y);
    }
    void onKeyDown(unsigned keySym, unsigned) override { owner.keyEvent(true, keySym); }
    void onKeyUp(unsigned keySym, unsigned) override { owner.keyEvent(false, keySym); }
    void onResize(platform::x11::Size size) override { owner.windowResized(size.width, size.height); }
    // The reported point is dropped: synchroniseFrame reads the window's place and size together
    // from the window itself.
    void onMove(platform::x11::Point) override { owner.synchroniseFrame(); }
    void onTimer(int timerId) override { owner.windowTimer(timerId); }
    void onPointerTaken() override { owner.pressCancelled(); }
    void onShow(bool isShown) override {
        // X ends a pointer grab when its window stops being viewable, so the release of a press
        // under way may never arrive here.
        if (!isShown) {
            owner.pressCancelled();
            return;
        }
        // An override-redirect popup gets no focus from a window manager: it takes the keys itself, so that
        // Escape reaches it.
        if (isPopup) native::focus(connection(), id());
    }
    void onClose() override { owner.windowClosed(); }
    void onDestroyed() override { owner.windowGone(*this); }

    // Set by enterFullScreen before the window is shown, because onShow reads it to decide about
    // the focus.
    bool isPopup = false;

    platform::x11::Connection& x() const { return connection(); }

private:
    // The control owns its surfaces and destroys them in its destructor, so this reference holds
    // for as long as handlers can run.
    LinuxWindowControl& owner;
};

LinuxWindowControl::LinuxWindowControl(UserInterface& owningInterface, std::uintptr_t parentWindow,
                                       const BasicRect<float>& pixels)
    : LinuxWindowControl(owningInterface, parentWindow, pixels, VisualChooser{}) {}

LinuxWindowControl::LinuxWindowControl(UserInterface& owningInterface, std::uintptr_t parentWindow,
                                       const BasicRect<float>& pixels, const VisualChooser& chooseVisual)
    : RootControl(owningInterface) {
    connection = threadConnection();
    if (connection) {
        platform::x11::WindowStyle style;
        // The chooser needs an open connection, so it is called here rather than by the creator of
        // the control. An empty one leaves the style's own visual.
        if (chooseVisual) style.visualInfo = chooseVisual(*connection);
        style.parent = static_cast<platform::x11::WindowId>(parentWindow);
        // Each edge is truncated on its own.
        style.frame = {static_cast<int>(pixels.left), static_cast<int>(pixels.top),
                       static_cast<int>(pixels.right), static_cast<int>(pixels.bottom)};
        style.isVisible = true;
        surface = std::make_unique<Surface>(*connection, style, *this);
        // A window that could not be created is dropped at once. The control then lives on without
        // one, which is why the methods below test surface or exists() first.
        if (!surface->exists()) surface.reset();
    }
    if (surface) {
        // The frame is read back from the real window instead of trusting the requested pixels.
        // This must follow the assignment of surface, since synchroniseFrame returns early without
        // it.
        synchroniseFrame();
        surface->setTimer(kServiceTimerId, std::chrono::milliseconds{kServiceIntervalMs});
        surface->x().flush();
    }
}

LinuxWindowControl::~LinuxWindowControl() {
    // The last started first; the timers outlive their link to this window.
    while (!timers.empty()) {
        // stopTimer removes the timer from the list, which is what ends this loop. It also uses
        // surface, so the timers go before the windows. detachHost then clears the timer's
        // pointer, so that stopping or destroying the timer later does not call a control that is
        // gone.
        LinuxTimer* last = timers.back();
        stopTimer(*last);
        last->detachHost();
    }
    // Up to three windows can be alive, for instance the popup and the embedded window when the
    // control goes during full screen. They are released here, while the connection member still
    // keeps their connection open.
    for (std::unique_ptr<Surface>* window : {&surface, &savedSurface, &retiredSurface}) {
        if (!*window) continue;
        (*window)->destroy();
        (*window)->x().flush();
        window->reset();
    }
}

bool LinuxWindowControl::exists() const {
    return surface != nullptr && surface->exists();
}

std::uintptr_t LinuxWindowControl::nativeWindow() const {
    return exists() ? static_cast<std::uintptr_t>(surface->id()) : 0;
}

void LinuxWindowControl::pump() {
    if (!surface) return;
    // A handler may close the window and delete this control: the connection is kept for the call.
    const std::shared_ptr<platform::x11::Connection> keep = connection;
    keep->pump();
}

void LinuxWindowControl::waitAndPump(int timeoutMs) {
    if (!surface) return;
    // A negative timeout counts as 0.
    surface->x().wait(std::chrono::milliseconds{std::max(timeoutMs, 0)});
}

void LinuxWindowControl::showCanvas(bool isShown) {
    if (surface) surface->setCanvasShown(isShown);
}

float LinuxWindowControl::toPoints(int pixels) const {
    const float scale = userInterface().backing().scaleFactor;
    // A scale of zero or less counts as 1, which avoids a division by zero. At a scale of 1.5, 150
    // pixels are 100 points.
    return static_cast<float>(pixels) / (scale > 0.0f ? scale : 1.0f);
}

// Timers.

void LinuxWindowControl::startTimer(LinuxTimer& timer) {
    // A timer keeps its id over restarts, since it accepts only the first one. lastTimerId is read
    // back from the timer, so the count advances only by an id that was really taken.
    if (timer.systemTimerId() == 0) {
        timer.setSystemTimerId(lastTimerId + 1);
        lastTimerId = timer.systemTimerId();
    }
    timers.push_back(&timer);
    // Without a window the timer is still listed, but nothing makes it tick.
    if (surface) surface->setTimer(timer.systemTimerId(), timer.systemInterval());
}

void LinuxWindowControl::stopTimer(LinuxTimer& timer) {
    // A timer that is not listed is left alone, so stopping twice does no harm.
    if (std::find(timers.begin(), timers.end(), &timer) == timers.end()) return;
    if (surface) surface->killTimer(timer.systemTimerId());
    std::erase(timers, &timer);
}

void LinuxWindowControl::timerTicked(LinuxTimer& timer) {
    timer.fire();
}

void LinuxWindowControl::windowTimer(int timerId) {
    // The service timer shares the window's id space with the controls' timers and is sorted out
    // first.
    if (timerId == kServiceTimerId) {
        serviceTick();
        return;
    }
    for (LinuxTimer* running : timers)
        if (running->systemTimerId() == timerId) {
            // The search ends with this tick: the timer's handler may start or stop timers, which
            // changes the list being walked.
            Lock held(*this);
            timerTicked(*running);
            return;
        }
}

// Geometry.

void LinuxWindowControl::synchroniseFrame() {
    if (!exists()) return;
    // The frame's change resizes the tree, which a render thread may be painting.
    Lock held(*this);
    const platform::x11::Rect window = surface->frame();
    const float scale = userInterface().backing().scaleFactor;
    // The origin stays in pixels, and only width and height are divided by the scale. A window of
    // 300 by 200 pixels at (10, 20) with a scale of 2 gives the frame 10, 20, 160, 120.
    const auto left = static_cast<float>(window.left);
    const auto top = static_cast<float>(window.top);
    // The popup is one pixel taller than its monitor: the tree covers the monitor alone.
    const int height = isShownFullScreen() ? window.height() - 1 : window.height();
    frame.set({left, top, left + static_cast<float>(window.width()) / scale,
               top + static_cast<float>(height) / scale});
}

void LinuxWindowControl::windowResized(int, int) {
    synchroniseFrame();
}

void LinuxWindowControl::onInterfaceThread(std::function<void()> call) {
    if (userInterface().isInterfaceThread()) {
        call();
        return;
    }
    // Without a connection there is no queue to post to, and the call is dropped.
    if (!connection) return;
    // The control may be gone by the time the interface thread runs it.
    connection->post([alive = liveness(), call = std::move(call)] {
        if (!alive.expired()) call();
    });
}

void LinuxWindowControl::resized() {
    RootControl::resized();
    // The tree may be resized on another thread, while the X window is changed on the interface
    // thread only; there, applyNativeSize runs before this returns.
    onInterfaceThread([this] { applyNativeSize(); });
}

void LinuxWindowControl::applyNativeSize() {
    // The popup keeps the monitor's size, whatever the tree asks for.
    if (!exists() || isShownFullScreen()) return;
    const float scale = userInterface().backing().scaleFactor;
    const platform::x11::Size wanted{native::toPixels(bounds().width(), scale),
                                     native::toPixels(bounds().height(), scale)};
    // The comparison ends the round trip: resizing the window leads through onResize and
    // synchroniseFrame back to the frame, and by then the sizes agree. Empty sizes are skipped
    // because X11 refuses windows of zero width or height.
    if (wanted.width > 0 && wanted.height > 0 && wanted != surface->clientSize()) {
        surface->resize(wanted);
        surface->x().flush();
    }
    invalidateWindow(bounds());
}

void LinuxWindowControl::invalidateWindow(const BasicRect<float>& rect) {
    if (!exists()) return;
    const float scale = userInterface().backing().scaleFactor;
    const int left = native::toPixels(rect.left, scale);
    const int top = native::toPixels(rect.top, scale);
    // The area is at least one pixel each way, so a very thin control is still repainted: a left
    // and right edge that both land on 10 give 10 to 11.
    const platform::x11::Rect area{left, top, std::max(native::toPixels(rect.right, scale), left + 1),
                                   std::max(native::toPixels(rect.bottom, scale), top + 1)};
    surface->invalidate(area);
}

// Focus and capture.

void LinuxWindowControl::requestFocus(Control* control) {
    RootControl::requestFocus(control);
    onInterfaceThread([this] {
        // Tested inside the call, as a posted call may run after the window has gone.
        if (!exists()) return;
        Display* display = surface->x().display();
        XWindowAttributes attributes{};
        // Focus on a window that is not viewable is an error: such a window takes it once it is shown.
        if (XGetWindowAttributes(display, surface->id(), &attributes) != 0 &&
            attributes.map_state == IsViewable)
            XSetInputFocus(display, surface->id(), RevertToParent, CurrentTime);
    });
}

Control* LinuxWindowControl::setMouseCapture(Control* control) {
    // X11 grabs the pointer for the window of a press by itself until the release: nothing to ask for here.
    return RootControl::setMouseCapture(control);
}

// Mouse and keys.

int LinuxWindowControl::polledKeyFlags() const {
    if (!exists()) return 0;
    // Mouse handlers receive only a button and a place, so the keys are asked from the server. The
    // answer is the state now, not at the time of the event; when there is none, no key counts as
    // held.
    const std::optional<unsigned> pointer = native::pointerState(surface->x());
    if (!pointer) return 0;
    const unsigned mask = *pointer;
    int flags = 0;
    if ((mask & ShiftMask) != 0) flags |= kShift;
    if ((mask & ControlMask) != 0) flags |= kControl;
    if ((mask & Mod1Mask) != 0) flags |= kAlt;
    if ((mask & Mod4Mask) != 0) flags |= kSuperKey;
    return flags;
}

int LinuxWindowControl::doubleClickTime() const {
    return platform::x11::xsettings::doubleClickTime(connection.get());
}

// Replaces all the flags, so a caller has to carry over the buttons still held by itself.
void LinuxWindowControl::updateMouseState(int x, int y, int flags) {
    mousePosition = {toPoints(x), toPoints(y)};
    modifiers = flags;
}

namespace {

// Other buttons give 0, so adding or removing their flag changes nothing.
int buttonFlag(int button) {
    switch (button) {
    case Button1:
        return LinuxWindowControl::kLeftButton;
    case Button2:
        return LinuxWindowControl::kMiddleButton;
    case Button3:
        return LinuxWindowControl::kRightButton;
    default:
        return 0;
    }
}

} // namespace

void LinuxWindowControl::buttonPressed(int button, int x, int y) {
    // Held buttons are remembered in modifiers from event to event, while keys are polled afresh.
    // Pressing the right button with the left one down therefore leaves both flags set.
    const int buttons = (modifiers & kButtonFlags) | buttonFlag(button);
    int flags = buttons | polledKeyFlags();
    if (button == Button1) {
        const std::uint32_t now = nowMs();
        // The second press must come soon enough and close enough on both axes. With a limit of
        // 400 ms, presses at 1000 and 1200 at the same place make a double click; a press at 1500
        // instead becomes a new first press.
        if (isLeftPressPending && now - lastLeftPressTime <= static_cast<std::uint32_t>(doubleClickTime()) &&
            std::abs(x - lastLeftPressX) <= kDoubleClickDistance &&
            std::abs(y - lastLeftPressY) <= kDoubleClickDistance) {
            flags |= kDoubleClick;
            // A third press starts over, as the system's double click does.
            isLeftPressPending = false;
        } else {
            isLeftPressPending = true;
            lastLeftPressTime = now;
            lastLeftPressX = x;
            lastLeftPressY = y;
        }
    }
    updateMouseState(x, y, flags);
    // The middle button is seen only through its flag.
    if (button != Button1 && button != Button3) return;
    Lock held(*this);
    // The tree numbers the buttons itself: 0 is the left one, 1 the right one.
    handleButtonDown(button == Button1 ? 0 : 1, mousePosition, modifiers);
}

void LinuxWindowControl::buttonReleased(int button, int x, int y) {
    // The flag is cleared before the handler runs, so handleButtonUp sees only the buttons that
    // are still down.
    const int buttons = (modifiers & kButtonFlags) & ~buttonFlag(button);
    updateMouseState(x, y, buttons | polledKeyFlags());
    if (button != Button1 && button != Button3) return;
    Lock held(*this);
    handleButtonUp(button == Button1 ? 0 : 1, mousePosition, modifiers);
}

void LinuxWindowControl::pressCancelled() {
    // The release goes to the window that took the pointer: the left button's flag would stay set otherwise.
    modifiers &= ~kLeftButton;
    // The next press must not pair up with the cancelled one as a double click.
    isLeftPressPending = false;
    Lock held(*this);
    cancelLeftPress();
}

void LinuxWindowControl::moved(int x, int y) {
    updateMouseState(x, y, (modifiers & kButtonFlags) | polledKeyFlags());
    Lock held(*this);
    handleMouseMove(mousePosition, modifiers);
}

void LinuxWindowControl::wheel(bool isVertical, int steps, int x, int y) {
    const std::uint32_t now = nowMs();
    // Each axis has its own stamp, so a sideways step does not shorten the interval of a vertical
    // one.
    std::uint32_t& last = isVertical ? lastVerticalWheelTime : lastHorizontalWheelTime;
    // A stamp of 0 means that this axis has not turned yet; the first step then counts as coming
    // after the longest interval, which gives it the lowest speed.
    const std::uint32_t elapsed = last == 0 ? static_cast<std::uint32_t>(kLongestWheelInterval) : now - last;
    // Two steps within the same millisecond have an elapsed time of 0. The lower bound stands in
    // for it in the division below, and the upper bound keeps a step after a long pause from
    // having hardly any speed.
    const auto interval = static_cast<float>(
        std::clamp<std::uint32_t>(elapsed, static_cast<std::uint32_t>(kShortestWheelInterval),
                                  static_cast<std::uint32_t>(kLongestWheelInterval)));
    last = now;
    const auto notches = static_cast<float>(steps);
    const float distance = notches * kPointsPerNotch;
    // Signed notches per millisecond: -2 notches over an interval of 50 ms give -0.04.
    const float speed = notches / interval;
    int flags = (modifiers & kButtonFlags) | polledKeyFlags();
    bool isHorizontal = !isVertical;
    // Shift and Control together turn a vertical wheel sideways. Both flags are then removed, so
    // that the handler sees a plain horizontal scroll and does not act on the keys as well.
    if (isVertical && (flags & (kShift | kControl)) == (kShift | kControl)) {
        isHorizontal = true;
        flags &= ~(kShift | kControl);
    }
    // The place and flags go straight to the handler; mousePosition and modifiers are not updated
    // by the wheel.
    const BasicPoint<float> point{toPoints(x), toPoints(y)};
    const BasicPoint<float> speedVector =
        isHorizontal ? BasicPoint<float>{speed, 0.0f} : BasicPoint<float>{0.0f, speed};
    const BasicPoint<float> distanceVector =
        isHorizontal ? BasicPoint<float>{distance, 0.0f} : BasicPoint<float>{0.0f, distance};
    Lock held(*this);
    handleScroll(point, flags, speedVector, distanceVector);
}

void LinuxWindowControl::keyEvent(bool isPress, unsigned keySym) {
    if (!exists()) return;
    if (isShownFullScreen() && keySym == XK_Escape) {
        // Escape ends full screen and goes no further.
        Lock held(*this);
        fullScreen.set(false);
        return;
    }
    Display* display = surface->x().display();
    // The host's window gets the keys: its top-level ancestor, as the window manager sees it; while full
    // screen, the embedded window's.
    const Surface& embedded = savedSurface ? *savedSurface : *surface;
    const auto topLevel = static_cast<::Window>(platform::x11::topLevelAncestor(surface->x(), embedded.id()));
    // With no ancestor above the embedded window there is no host to receive the key. Sending it
    // to the embedded window itself would bring it back to this handler.
    if (topLevel == 0 || topLevel == embedded.id()) return;
    XEvent event{};
    event.xkey.type = isPress ? KeyPress : KeyRelease;
    event.xkey.display = display;
    event.xkey.window = topLevel;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    // X key events carry a keycode, but only the symbol arrives here, so it is mapped back through
    // the display's keyboard mapping.
    event.xkey.keycode = XKeysymToKeycode(display, static_cast<KeySym>(keySym));
    unsigned keyState = 0;
    const int flags = polledKeyFlags();
    if ((flags & kShift) != 0) keyState |= ShiftMask;
    if ((flags & kControl) != 0) keyState |= ControlMask;
    if ((flags & kAlt) != 0) keyState |= Mod1Mask;
    event.xkey.state = keyState;
    XSendEvent(display, topLevel, True, isPress ? KeyPressMask : KeyReleaseMask, &event);
    surface->x().flush();
}

// The 10 ms service tick.

void LinuxWindowControl::serviceTick() {
    if (!exists()) return;
    // The popup of an ended full screen is freed here, from the timer of the window that replaced
    // it, when the popup's own handler has returned.
    retiredSurface.reset();
    Display* display = surface->x().display();
    ::Window rootWindow = 0;
    ::Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned mask = 0;
    const bool isPointerKnown =
        XQueryPointer(display, surface->id(), &rootWindow, &child, &rootX, &rootY, &x, &y, &mask) != 0;
    {
        Lock held(*this);
        if (isPointerKnown) {
            int keys = 0;
            if ((mask & ShiftMask) != 0) keys |= kShift;
            if ((mask & ControlMask) != 0) keys |= kControl;
            if ((mask & Mod1Mask) != 0) keys |= kAlt;
            if ((mask & Mod4Mask) != 0) keys |= kSuperKey;
            // A key pressed while the pointer rests brings no motion event. The keys are compared
            // with the last known flags and a difference is sent as a mouse move at the old
            // position; the button flags are kept as the events left them.
            const int polled = (modifiers & ~kKeyFlags) | keys;
            if (polled != modifiers) {
                modifiers = polled;
                handleMouseMove(mousePosition, modifiers);
            }
            const platform::x11::Size client = surface->clientSize();
            // The pointer's place on the root less its place in the window is the window's place on the root.
            checkMonitorChange(platform::x11::Rect::at(rootX - x, rootY - y, client.width, client.height));
            // The far edges are exclusive: in a window 400 pixels wide, 399 is inside and 400 is
            // outside. A captured control keeps its hover, since a drag may leave the window.
            const bool isOutside = x < 0 || y < 0 || x >= client.width || y >= client.height;
            if (hoverChild() != nullptr && captured() == nullptr && isOutside) setHoverTarget(nullptr);
        }
    }
    // The queues run once the lock above has been released, frames before timers.
    UserInterface& ui = userInterface();
    ui.processQueue(UserInterface::QueueKind::frame);
    ui.processQueue(UserInterface::QueueKind::timer);
}

namespace {

long long overlap(const MonitorArea& monitor, const platform::x11::Rect& window) {
    const long long width =
        std::min(monitor.left + monitor.width, window.right) - std::max(monitor.left, window.left);
    const long long height =
        std::min(monitor.top + monitor.height, window.bottom) - std::max(monitor.top, window.top);
    // Both sides are tested before multiplying, as two negative ones would give a positive area. A
    // monitor spanning 0 to 1920 and a window spanning 1800 to 2200 share 120 columns.
    return width > 0 && height > 0 ? width * height : 0;
}

long long distanceSquared(const MonitorArea& monitor, const platform::x11::Rect& window) {
    // Left plus right is twice the centre, so the centres are compared without halves. A monitor
    // from 0 to 1920 and a window from 2000 to 2100 give 1920 - 4100 = -2180. The result is four
    // times the true square, which leaves the order unchanged.
    const long long dx =
        (2LL * monitor.left + monitor.width) - (static_cast<long long>(window.left) + window.right);
    const long long dy =
        (2LL * monitor.top + monitor.height) - (static_cast<long long>(window.top) + window.bottom);
    return dx * dx + dy * dy;
}

/** The monitor that shows most of the window; the nearest one when none shows any of it. */
std::optional<MonitorArea> monitorOf(const platform::x11::Rect& window) {
    const std::vector<MonitorArea> monitors = monitorAreas();
    if (monitors.empty()) return std::nullopt;
    const auto best =
        std::max_element(monitors.begin(), monitors.end(), [&window](const auto& a, const auto& b) {
            const long long overlapA = overlap(a, window);
            const long long overlapB = overlap(b, window);
            if (overlapA != overlapB) return overlapA < overlapB;
            // Reversed on purpose: max_element looks for the greatest, and with equal overlaps the
            // nearer monitor must count as greater.
            return distanceSquared(a, window) > distanceSquared(b, window);
        });
    return *best;
}

bool isSameMonitor(const MonitorArea& a, const MonitorArea& b) {
    // The scale is left out, so only another place or size counts as another monitor.
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

} // namespace

void LinuxWindowControl::checkMonitorChange(platform::x11::Rect onRoot) {
    // A fixed scale override switches the check off. scaleChangeInProgress stops a nested call
    // while the new scale is being applied.
    if (displayScaleOverride() != 0.0f || scaleChangeInProgress || isShownFullScreen()) return;
    // X11 does not say when a move ends: the window's place must hold still for a while first, so that a
    // window dragged across a monitor's edge changes its scale once, where it is dropped.
    const std::uint32_t now = nowMs();
    // Any difference restarts the wait. An empty windowRect differs from every place, so the first
    // call only records where the window is.
    if (windowRect != onRoot) {
        windowRect = onRoot;
        windowRectSeenAt = now;
        isWindowRectChecked = false;
        return;
    }
    // Once settled, a place is looked up a single time, so a resting window does not query the
    // monitors at each tick.
    if (isWindowRectChecked || now - windowRectSeenAt < static_cast<std::uint32_t>(kMoveSettledMs)) return;
    isWindowRectChecked = true;
    const std::optional<MonitorArea> monitor = monitorOf(onRoot);
    if (!monitor || (currentMonitor && isSameMonitor(*currentMonitor, *monitor))) return;
    const bool isFirst = !currentMonitor;
    // Recorded before the returns below, so a monitor whose scale was not applied still counts as
    // the current one and the next move is judged against it.
    currentMonitor = monitor;
    // A scale the host asked for stands until the window moves to another monitor: on X11 the host knows its
    // window's scale better than a monitor's reported millimetres do.
    const auto* linuxInterface = dynamic_cast<const LinuxInterface*>(&userInterface());
    if (isFirst && linuxInterface != nullptr && linuxInterface->hasHostScale()) return;
    if (monitor->scale == userInterface().backing().scaleFactor) return;
    scaleChangeInProgress = true;
    userInterface().backing().setScaleFactor(monitor->scale);
    scaleChangeInProgress = false;
    // The new scale may have resized the window: its place is read again at the next tick.
    windowRect.reset();
}

// The ids stay the same in both windows, so windowTimer finds the timers whichever window ticks.
// Each is killed in the old window to keep it from ticking twice, and its interval starts anew.
void LinuxWindowControl::moveTimers(Surface& from, Surface& to) {
    from.killTimer(kServiceTimerId);
    to.setTimer(kServiceTimerId, std::chrono::milliseconds{kServiceIntervalMs});
    for (LinuxTimer* running : timers) {
        from.killTimer(running->systemTimerId());
        to.setTimer(running->systemTimerId(), running->systemInterval());
    }
}

void LinuxWindowControl::enterFullScreen() {
    if (!exists() || isShownFullScreen()) return;
    retiredSurface.reset();
    platform::x11::Connection& x = surface->x();
    const platform::x11::Point origin = native::screenPosition(x, surface->id());
    const platform::x11::Size embeddedSize = surface->clientSize();
    std::optional<MonitorArea> monitor =
        monitorOf(platform::x11::Rect::at(origin.x, origin.y, embeddedSize.width, embeddedSize.height));
    if (!monitor) {
        Display* display = x.display();
        // With no monitor list, the default screen at a scale of 1 takes its place.
        monitor = MonitorArea{0, 0, DisplayWidth(display, DefaultScreen(display)),
                              DisplayHeight(display, DefaultScreen(display)), 1.0f};
    }
    platform::x11::WindowStyle style;
    // synchroniseFrame takes the extra row off again: a monitor of 1080 rows gets a popup of 1081
    // and, at a scale of 1, a tree of 1080.
    style.frame = platform::x11::Rect::at(monitor->left, monitor->top, monitor->width, monitor->height + 1);
    // Created hidden, because a window manager looks at override-redirect when a window is mapped:
    // the attribute has to be set before show.
    style.isVisible = false;
    style.owner = platform::x11::topLevelAncestor(x, surface->id());
    style.visualInfo = windowVisual();
    auto popup = std::make_unique<Surface>(x, style, *this);
    // On failure the embedded window and its timers are still untouched.
    if (!popup->exists()) return;
    popup->isPopup = true;
    native::setOverrideRedirect(x, popup->id());
    moveTimers(*surface, *popup);
    // The swap comes before show and synchroniseFrame, so that handlers and the frame already work
    // with the popup.
    savedSurface = std::move(surface);
    surface = std::move(popup);
    surface->show(true);
    x.flush();
    synchroniseFrame();
    windowChanged();
    invalidateWindow(bounds());
}

void LinuxWindowControl::leaveFullScreen() {
    if (!isShownFullScreen()) return;
    std::unique_ptr<Surface> popup = std::move(surface);
    surface = std::move(savedSurface);
    // The timers move while the popup still exists, ahead of its destruction below.
    moveTimers(*popup, *surface);
    // The popup may be the window whose handler ended full screen (Escape): it goes once that has returned.
    popup->destroy();
    // Only the X window is destroyed by now; the object stays until the next service tick, the
    // next full screen or the control's end.
    retiredSurface = std::move(popup);
    surface->x().flush();
    synchroniseFrame();
    windowChanged();
    invalidateWindow(bounds());
}

void LinuxWindowControl::windowClosed() {
    // Only the popup is closed by anyone but us: closing it ends full screen.
    if (!isShownFullScreen()) return;
    Lock held(*this);
    fullScreen.set(false);
}

} // namespace gui
