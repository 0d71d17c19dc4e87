#pragma once

#include "platform/x11/Geometry.h"

namespace platform::x11 {

/** What an X input event carries besides its place: the key and button mask before the event (Xlib's state
    bits, see Pointer.h), the server time in milliseconds, the hardware key code (key events), the crossing
    mode (enter and leave) and the place on the root window. */
struct InputDetails {
    unsigned state = 0;
    unsigned long time = 0;
    unsigned keyCode = 0;
    int crossingMode = 0;
    Point onRoot;
};

/** Crossing modes of enter and leave: a plain move, a grab that took the pointer, a grab that ended. */
inline constexpr int kCrossingNormal = 0;
inline constexpr int kCrossingGrab = 1;
inline constexpr int kCrossingUngrab = 2;

} // namespace platform::x11
