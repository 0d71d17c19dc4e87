#pragma once

#include <memory>

namespace platform::x11 {
class Connection;
class Window;
} // namespace platform::x11

namespace Zh::Rwo::DETAIL {

/** The layer's X connection, opened on the interface thread with the first window that needs it, so that a
    start without a display (a headless render) never needs one; null while no display can be opened. */
platform::x11::Connection* layerConnection();
/** The connection when it is open; never opens one. */
platform::x11::Connection* openedLayerConnection();
/** The thread that opened the connection: the interface thread, the only one that makes windows. */
bool isLayerThread();
/** The desktop's double-click time in milliseconds, read when the connection opened. */
int doubleClickTime();
/** Deletes an X window object whose window is gone once no handler of it can be running any more: at the
    pump's next posted calls, or when the connection closes. */
void retireWindow(std::unique_ptr<platform::x11::Window> window);
/** Closes it (Exit_Rwo); the server frees what was made on it, and the layer forgets its cursors. */
void closeLayerConnection();

} // namespace Zh::Rwo::DETAIL
