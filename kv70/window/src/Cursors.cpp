/*
 * Hands out handles for the standard pointer shapes and turns them into X11 cursors when they are
 * needed. A handle points at a constant entry that carries only an index, so it is independent of
 * any display connection. serverCursor() makes the real cursor on first use and keeps it per
 * connection until forgetServerCursors() frees it. loadSystemCursors() has to run before
 * systemCursor() gives non-null handles.
 */
#include "kv70/window/Cursors.h"

#include <array>
#include <map>

#include "kv70/window/src/LayerConnection.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Cursor.h"
#include "platform/x11/Pointer.h"

namespace Zh::Rwo {

namespace {

// Entry order must follow the constants' numbering: systemCursor() picks by position, while
// serverCursor() uses the index stored in the entry.
constexpr std::array<DETAIL::SystemCursor, kNoCursor> kShapes = {{
    {kArrowCursor},
    {kCrossCursor},
    {kHandCursor},
    {kIBeamCursor},
    {kNotAllowedCursor},
    {kSizeAllCursor},
    {kSizeNeSwCursor},
    {kSizeNsCursor},
    {kSizeNwSeCursor},
    {kSizeWeCursor},
    {kUpArrowCursor},
    {kWaitCursor},
}};

// Indexed by the same constants as kShapes, with one more entry at the end: the blank shape, for
// kNoCursor.
constexpr platform::x11::PointerShape kServerShapes[kSystemCursorCount] = {
    platform::x11::PointerShape::arrow,
    platform::x11::PointerShape::cross,
    platform::x11::PointerShape::hand,
    platform::x11::PointerShape::iBeam,
    platform::x11::PointerShape::notAllowed,
    platform::x11::PointerShape::move,
    platform::x11::PointerShape::resizeNorthEastSouthWest,
    platform::x11::PointerShape::resizeNorthSouth,
    platform::x11::PointerShape::resizeNorthWestSouthEast,
    platform::x11::PointerShape::resizeWestEast,
    platform::x11::PointerShape::upArrow,
    platform::x11::PointerShape::watch,
    platform::x11::PointerShape::blank,
};

std::array<CursorHandle, kSystemCursorCount> table{};
bool isLoaded = false;

using ServerCursors = std::array<unsigned long, kSystemCursorCount>;
// Cursor ids belong to one connection, hence a set for each. A new set starts as zeros, and zero
// means not made yet.
std::map<platform::x11::Connection*, ServerCursors>& serverCursors() {
    static std::map<platform::x11::Connection*, ServerCursors> cursors;
    return cursors;
}

} // namespace

namespace DETAIL {

unsigned long serverCursor(platform::x11::Connection& connection, CursorHandle cursor) {
    // A null handle asks for the hidden pointer, not for a default one.
    const std::int32_t index = cursor != nullptr ? cursor->index : kNoCursor;
    if (index < 0 || index >= kSystemCursorCount) return 0;
    // A reference into the map, so the assignment below stores the new cursor for later calls. If
    // creation gives 0, the next call tries again.
    unsigned long& made = serverCursors()[&connection][static_cast<std::size_t>(index)];
    if (made == 0) made = platform::x11::createCursor(connection, kServerShapes[index]);
    return made;
}

// Must run while the connection is still open, since freeing goes through it. Dropping the entry
// also keeps a later connection at the same address from finding old ids.
void forgetServerCursors(platform::x11::Connection& connection) {
    const auto found = serverCursors().find(&connection);
    if (found == serverCursors().end()) return;
    for (const unsigned long cursor : found->second)
        platform::x11::freeCursor(connection, cursor);
    serverCursors().erase(found);
}

} // namespace DETAIL

bool loadSystemCursors() {
    if (isLoaded) return true;
    for (std::size_t i = 0; i < kShapes.size(); ++i)
        table[i] = &kShapes[i];
    table[kNoCursor] = nullptr;
    isLoaded = true;
    return true;
}

// Handles already given out still point at constant entries; only new lookups return null.
void forgetSystemCursors() {
    table.fill(nullptr);
    isLoaded = false;
}

CursorHandle systemCursor(std::int32_t index) {
    if (index < 0 || index >= kSystemCursorCount) return nullptr;
    return table[static_cast<std::size_t>(index)];
}

void setCursorPosition(const Zbl::Point& point) {
    if (platform::x11::Connection* connection = DETAIL::layerConnection(); connection != nullptr)
        platform::x11::warpPointer(*connection, {point.x, point.y});
}

} // namespace Zh::Rwo
