#pragma once

#include <cstdint>

#include "kv70/platform/Geometry.h"
#include "kv70/window/Window.h"

namespace platform::x11 {
class Connection;
}

namespace Zh::Rwo {

/** Entries of the system cursor table. */
enum SystemCursorIndex : std::int32_t {
    kArrowCursor = 0,
    kCrossCursor,
    kHandCursor,
    kIBeamCursor,
    kNotAllowedCursor,
    kSizeAllCursor,
    kSizeNeSwCursor,
    kSizeNsCursor,
    kSizeNwSeCursor,
    kSizeWeCursor,
    kUpArrowCursor,
    kWaitCursor,
    kNoCursor, // null: hides the pointer
    kSystemCursorCount
};

namespace DETAIL {
struct SystemCursor {
    std::int32_t index;
};
/** The server cursor of a handle on a connection, made there when first used (null: the blank one). */
unsigned long serverCursor(platform::x11::Connection& connection, CursorHandle cursor);
/** The connection is going: its cursors are freed and forgotten. */
void forgetServerCursors(platform::x11::Connection& connection);
} // namespace DETAIL

/** Start step: entries 0 to 11 hold the shapes, 12 is null; true. */
bool loadSystemCursors();
void forgetSystemCursors();
/** The table's entry; null for 12, out of range, or before loadSystemCursors. */
CursorHandle systemCursor(std::int32_t index);
/** Moves the pointer to a point of the screen. */
void setCursorPosition(const Zbl::Point& point);

} // namespace Zh::Rwo
