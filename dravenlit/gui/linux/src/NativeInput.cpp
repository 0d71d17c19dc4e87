#include "dravenlit/gui/linux/src/NativeInput.h"

#include "platform/x11/Connection.h"

#include <X11/Xlib.h>

#include <cmath>

namespace gui::native {

namespace {

constexpr unsigned kUnicodeKeySyms = 0x1000000;
constexpr char32_t kLastCodePoint = 0x10FFFF;

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isTyped(char32_t c) {
    const bool isControl = c < 0x20 || (c >= 0x7F && c < 0xA0);
    const bool isSurrogate = c >= 0xD800 && c <= 0xDFFF;
    return !isControl && !isSurrogate && c <= kLastCodePoint;
}

} // namespace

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
    char32_t c = 0;
    if (keySym > kUnicodeKeySyms && keySym - kUnicodeKeySyms <= kLastCodePoint)
        c = keySym - kUnicodeKeySyms;
    else if (keySym >= 0x20 && keySym <= 0xFF)
        c = keySym;
    else
        c = character;
    std::string text;
    if (isTyped(c)) appendUtf8(text, c);
    return text;
}

} // namespace gui::native
