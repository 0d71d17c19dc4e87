#pragma once

// The pointer and the keyboard beyond platform/x11's windows: where the pointer is and what is held, moving
// it, override-redirect popups, input grabs and the keyboard focus. Both window layers use them.
#include "platform/x11/Geometry.h"

#include <cstdint>
#include <optional>

namespace platform::x11 {

class Connection;

/** Xlib's key and button state bits, as pointerState and every X input event carry them. */
inline constexpr unsigned kShiftMask = 1u << 0;
inline constexpr unsigned kControlMask = 1u << 2;
inline constexpr unsigned kMod1Mask = 1u << 3; // Alt
inline constexpr unsigned kMod2Mask = 1u << 4; // Num Lock
inline constexpr unsigned kMod4Mask = 1u << 6; // either Windows key
inline constexpr unsigned kButton1Mask = 1u << 8;
inline constexpr unsigned kButton2Mask = 1u << 9;  // middle
inline constexpr unsigned kButton3Mask = 1u << 10; // right

/** Asks the window manager to leave the (unmapped) window alone: a popup placed by its owner. */
void setOverrideRedirect(Connection& connection, std::uintptr_t window);
/** The window's top-left corner on the screen; (0, 0) when it is gone. */
Point screenPosition(Connection& connection, std::uintptr_t window);
/** Every pointer and key event goes to window (pointer positions relative to it), wherever the pointer is.
    False when the server refused (another client holds a grab): the popup then works without them. */
bool grabInput(Connection& connection, std::uintptr_t window);
void releaseInput(Connection& connection);
/** Only the pointer (a window's mouse capture): its events go to window, relative to it, until released.
    False when the server refused. */
bool grabPointer(Connection& connection, std::uintptr_t window);
void releasePointer(Connection& connection);
void focus(Connection& connection, std::uintptr_t window);
/** The window that has the keyboard focus now; 0 for none, PointerRoot or a connection that cannot ask. */
std::uintptr_t focusedWindow(Connection& connection);

/** The server's key and button mask (Xlib's state bits) now; nullopt when it cannot be read. */
std::optional<unsigned> pointerState(Connection& connection);

struct Modifiers {
    bool isShiftDown = false;
    bool isControlDown = false;
};
/** The keyboard's modifiers now, as the server knows them. */
Modifiers modifiers(Connection& connection);

/** Moves the pointer to a point of the root window; waits for the server. */
void warpPointer(Connection& connection, Point onRoot);
/** Where the pointer is on the root window; nullopt when it cannot be read. */
std::optional<Point> pointerPosition(Connection& connection);

} // namespace platform::x11
