#pragma once

#include "platform/x11/Geometry.h"

namespace platform::x11 {

class Connection;

/** The pointer shapes the window layers choose from: X font cursors, and a blank one that hides the pointer.
 */
enum class PointerShape {
    arrow,
    cross,
    hand,
    iBeam,
    notAllowed,
    move,
    resizeNorthEastSouthWest,
    resizeNorthSouth,
    resizeNorthWestSouthEast,
    resizeWestEast,
    upArrow,
    watch,
    blank,
};

/** A server cursor (an XID) of that shape, made on the connection; the server frees it with the connection,
    or freeCursor earlier. 0 when the connection is lost. */
WindowId createCursor(Connection& connection, PointerShape shape);
void freeCursor(Connection& connection, WindowId cursor);
/** Shows cursor (0: the parent's) while the pointer is in window. Flushed. */
void defineCursor(Connection& connection, WindowId window, WindowId cursor);

} // namespace platform::x11
