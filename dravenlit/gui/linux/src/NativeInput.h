#pragma once

// What the popup menu and the text field need of X11 beyond the window layer's windows: override-redirect
// popups, input grabs, the keyboard focus, root positions, the modifier state and the text of a key.
#include "platform/x11/Geometry.h"

#include <cstdint>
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
