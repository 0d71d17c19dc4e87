#include "dravenlit/gui/linux/src/NativeInput.h"

#include "platform/x11/Connection.h"
#include "platform/x11/KeyText.h"

#include <X11/Xlib.h>

#include <cmath>

namespace gui::native {

void setOverrideRedirect(platform::x11::Connection& connection, std::uintptr_t window) {
    Display* display = connection.display();
    if (display == nullptr || window == 0 || connection.isLost()) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.save_under = True;
    XChangeWindowAttributes(display, window, CWOverrideRedirect | CWSaveUnder, &attributes);
}

platform::x11::Point screenPosition(platform::x11::Connection& connection, std::uintptr_t window) {
    Display* display = connection.display();
    if (display == nullptr || window == 0 || connection.isLost()) return {};
    int x = 0;
    int y = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) return {};
    return {x, y};
}

bool grabInput(platform::x11::Connection& connection, std::uintptr_t window) {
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

void releaseInput(platform::x11::Connection& connection) {
    Display* display = connection.display();
    if (display == nullptr || connection.isLost()) return;
    XUngrabPointer(display, CurrentTime);
    XUngrabKeyboard(display, CurrentTime);
    XFlush(display);
}

void focus(platform::x11::Connection& connection, std::uintptr_t window) {
    Display* display = connection.display();
    if (display == nullptr || window == 0 || connection.isLost()) return;
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XFlush(display);
}

int toPixels(float points, float scale) {
    const float pixels = std::floor(points * scale + 0.75f);
    if (!(pixels > -1e6f && pixels < 1e6f)) return 0;
    return static_cast<int>(pixels);
}

std::optional<unsigned> pointerState(platform::x11::Connection& connection) {
    Display* display = connection.display();
    if (display == nullptr || connection.isLost()) return std::nullopt;
    ::Window root = 0;
    ::Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned state = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &state))
        return std::nullopt;
    return state;
}

Modifiers modifiers(platform::x11::Connection& connection) {
    const std::optional<unsigned> state = pointerState(connection);
    if (!state) return {};
    return {(*state & ShiftMask) != 0, (*state & ControlMask) != 0};
}

std::string textOfKey(unsigned keySym, unsigned character) {
    return platform::x11::textOfKey(keySym, character);
}

} // namespace gui::native
