/*
 * Wraps the X calls for grabs, focus, pointer state and pointer movement. Each function first
 * checks for a missing display or a lost connection, and for a zero window where it takes one, and
 * then does nothing or returns an empty result. The pointer queries share queryPointer, and
 * modifiers builds on pointerState.
 */
#include "platform/x11/Pointer.h"

#include "platform/x11/Connection.h"

#include <X11/Xlib.h>

namespace platform::x11 {

// Compared at compile time, so that state bits from the server can be tested with the platform's
// own masks.
static_assert(kShiftMask == ShiftMask && kControlMask == ControlMask && kMod1Mask == Mod1Mask &&
              kMod2Mask == Mod2Mask && kMod4Mask == Mod4Mask);
static_assert(kButton1Mask == Button1Mask && kButton2Mask == Button2Mask && kButton3Mask == Button3Mask);

// The server consults override-redirect when a window is mapped, so this must run before the
// window is shown. The window manager then neither frames nor places it.
void setOverrideRedirect(Connection& connection, std::uintptr_t window) {
    Display* display = connection.display();
    if (display == nullptr || window == 0 || connection.isLost()) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.save_under = True;
    XChangeWindowAttributes(display, window, CWOverrideRedirect | CWSaveUnder, &attributes);
}

Point screenPosition(Connection& connection, std::uintptr_t window) {
    Display* display = connection.display();
    if (display == nullptr || window == 0 || connection.isLost()) return {};
    int x = 0;
    int y = 0;
    ::Window child = 0;
    // Translates the window's own corner (0, 0) into root coordinates, which also works when a
    // window manager has put it inside a frame.
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) return {};
    return {x, y};
}

// The window must be viewable, or the server refuses the grabs. A false result can leave one of
// the two in force; releaseInput drops both and does no harm for one not held.
bool grabInput(Connection& connection, std::uintptr_t window) {
    Display* display = connection.display();
    if (display == nullptr || window == 0 || connection.isLost()) return false;
    const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    // Not owner events: a press on the window below (ours too) must reach the popup, which it dismisses.
    const bool pointer = XGrabPointer(display, window, False, mask, GrabModeAsync, GrabModeAsync, None, None,
                                      CurrentTime) == GrabSuccess;
    const bool keyboard =
        XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    return pointer && keyboard;
}

void releaseInput(Connection& connection) {
    Display* display = connection.display();
    if (display == nullptr || connection.isLost()) return;
    XUngrabPointer(display, CurrentTime);
    XUngrabKeyboard(display, CurrentTime);
    // Without the flush the ungrab requests could sit in Xlib's buffer while other clients still
    // get no input.
    XFlush(display);
}

// Takes the pointer alone; keyboard input stays with the focused window. Pair it with
// releasePointer.
bool grabPointer(Connection& connection, std::uintptr_t window) {
    Display* display = connection.display();
    if (display == nullptr || window == 0 || connection.isLost()) return false;
    const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    return XGrabPointer(display, window, False, mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) ==
           GrabSuccess;
}

void releasePointer(Connection& connection) {
    Display* display = connection.display();
    if (display == nullptr || connection.isLost()) return;
    XUngrabPointer(display, CurrentTime);
    XFlush(display);
}

// The window must be viewable, otherwise the server answers with a BadMatch error. Should it later
// be hidden, the focus reverts to its closest viewable ancestor.
void focus(Connection& connection, std::uintptr_t window) {
    Display* display = connection.display();
    if (display == nullptr || window == 0 || connection.isLost()) return;
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XFlush(display);
}

std::uintptr_t focusedWindow(Connection& connection) {
    Display* display = connection.display();
    if (display == nullptr || connection.isLost()) return 0;
    ::Window window = 0;
    int revertTo = 0;
    XGetInputFocus(display, &window, &revertTo);
    // PointerRoot is a focus mode, not a window, so it is reported as 0, just as no focus is.
    return window == PointerRoot ? 0 : window;
}

namespace {

// False also when the pointer is on another screen than the default one, since the position is
// asked relative to that root.
bool queryPointer(Connection& connection, Point& onRoot, unsigned& state) {
    Display* display = connection.display();
    if (display == nullptr || connection.isLost()) return false;
    ::Window root = 0;
    ::Window child = 0;
    int x = 0;
    int y = 0;
    return XQueryPointer(display, DefaultRootWindow(display), &root, &child, &onRoot.x, &onRoot.y, &x, &y,
                         &state) != 0;
}

} // namespace

std::optional<unsigned> pointerState(Connection& connection) {
    Point onRoot;
    unsigned state = 0;
    if (!queryPointer(connection, onRoot, state)) return std::nullopt;
    return state;
}

// An unreadable state counts as no modifier held; callers that must tell the two apart use
// pointerState.
Modifiers modifiers(Connection& connection) {
    const std::optional<unsigned> state = pointerState(connection);
    if (!state) return {};
    return {(*state & ShiftMask) != 0, (*state & ControlMask) != 0};
}

void warpPointer(Connection& connection, Point onRoot) {
    Display* display = connection.display();
    if (display == nullptr || connection.isLost()) return;
    // With no source window the move is unconditional, and the coordinates are absolute on the
    // default root.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, onRoot.x, onRoot.y);
    // A round trip: other clients (the window under the pointer) see it moved once this returns.
    XSync(display, False);
}

std::optional<Point> pointerPosition(Connection& connection) {
    Point onRoot;
    unsigned state = 0;
    if (!queryPointer(connection, onRoot, state)) return std::nullopt;
    return onRoot;
}

} // namespace platform::x11
