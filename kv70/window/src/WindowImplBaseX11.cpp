/*
 * Gives a window known by its X id the basic operations: visibility, cursor, rectangle, size,
 * coordinates and focus. Calls take the layer's connection and do nothing, or give an empty
 * result, when that or the handle is missing. The handle is held without owning the window behind
 * it.
 */
#include "kv70/window/src/WindowImplBaseX11.h"

#include "kv70/window/Cursors.h"
#include "kv70/window/src/LayerConnection.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Cursor.h"
#include "platform/x11/Pointer.h"
#include "platform/x11/WindowTree.h"

namespace Zh::Rwo::DETAIL {

bool WindowImplBaseX11::isVisible() {
    platform::x11::Connection* connection = layerConnection();
    // Viewable in X means that the window and all its ancestors are mapped.
    return connection != nullptr && handle != 0 && platform::x11::isViewable(*connection, handle);
}

void WindowImplBaseX11::setCursor(CursorHandle cursor) {
    platform::x11::Connection* connection = layerConnection();
    if (connection == nullptr || handle == 0) return;
    platform::x11::defineCursor(*connection, handle, serverCursor(*connection, cursor));
}

void WindowImplBaseX11::resetCursor() {
    setCursor(systemCursor(kArrowCursor));
}

void WindowImplBaseX11::getRect(Zbl::Rect& rect, bool client) {
    rect = {};
    platform::x11::Connection* connection = layerConnection();
    if (connection == nullptr || handle == 0) return;
    const std::optional<platform::x11::Size> size = platform::x11::outerSize(*connection, handle);
    // With no size to be had, the rectangle stays empty as set above.
    if (!size) return;
    // Client coordinates start at the origin: a window of 800 by 600 at 100,50 gives 0,0 to
    // 800,600, and with client false 100,50 to 900,650.
    const platform::x11::Point at =
        client ? platform::x11::Point{} : platform::x11::screenPosition(*connection, handle);
    rect = {at.x, at.y, at.x + size->width, at.y + size->height};
}

void WindowImplBaseX11::setRect(const Zbl::Rect& rect, bool) {
    platform::x11::Connection* connection = layerConnection();
    if (connection == nullptr || handle == 0 || rect.isEmpty()) return;
    // The size alone is applied; the rectangle's position is ignored.
    platform::x11::resizeOuter(*connection, handle, {rect.width(), rect.height()});
}

void WindowImplBaseX11::clientToScreenRect(Zbl::Rect& rect) {
    // Mapping the client origin gives the shift for both corners. Without a connection the shift
    // is 0 and the rectangle stays as it was.
    Zbl::Point corner{0, 0};
    clientToScreen(corner);
    rect = {rect.left + corner.x, rect.top + corner.y, rect.right + corner.x, rect.bottom + corner.y};
}

void WindowImplBaseX11::clientToScreen(Zbl::Point& point) {
    platform::x11::Connection* connection = layerConnection();
    if (connection == nullptr || handle == 0) return;
    const platform::x11::Point at = platform::x11::screenPosition(*connection, handle);
    point = {point.x + at.x, point.y + at.y};
}

void WindowImplBaseX11::setFocus() {
    if (platform::x11::Connection* connection = layerConnection(); connection != nullptr && handle != 0)
        platform::x11::focus(*connection, handle);
}

} // namespace Zh::Rwo::DETAIL
