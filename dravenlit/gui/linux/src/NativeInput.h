#pragma once

// What the window layer needs of X11 beyond platform/x11's windows: override-redirect popups, input grabs,
// the keyboard focus, root positions, the modifier state, the text of a key and points turned into pixels.
#include "platform/x11/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform::x11 {
class Connection;
}

namespace gui::native {

/** Asks the window manager to leave the (unmapped) window alone: a popup placed by its owner. */
void setOverrideRedirect(platform::x11::Connection& connection, std::uintptr_t window);
/** The window's top-left corner on the screen; (0, 0) when it is gone. */
platform::x11::Point screenPosition(platform::x11::Connection& connection, std::uintptr_t window);
/** Every pointer and key event goes to window (pointer positions relative to it), wherever the pointer is.
    False when the server refused (another client holds a grab): the popup then works without them. */
bool grabInput(platform::x11::Connection& connection, std::uintptr_t window);
void releaseInput(platform::x11::Connection& connection);
void focus(platform::x11::Connection& connection, std::uintptr_t window);

/** A point value as the pixel floor(points x scale + 0.75); 0 for a value that is not a number or lies beyond
    any screen, so that no cast is undefined. */
int toPixels(float points, float scale);

/** The server's key and button mask (Xlib's state bits) now; nullopt when it cannot be read. */
std::optional<unsigned> pointerState(platform::x11::Connection& connection);

struct Modifiers {
    bool isShiftDown = false;
    bool isControlDown = false;
};
/** The keyboard's modifiers now, as the server knows them. */
Modifiers modifiers(platform::x11::Connection& connection);

/** The UTF-8 text a key types: the Unicode keysyms (0x1000000 + code point) and the Latin-1 ones (which
    are their own code points); empty for keys that type nothing (control characters among them). */
std::string textOfKey(unsigned keySym, unsigned character);

} // namespace gui::native
