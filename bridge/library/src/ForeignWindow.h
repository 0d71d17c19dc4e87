#pragma once

#include "platform/x11/Geometry.h"

namespace platform::x11 {
class Connection;
}

// Windows of another process (the auxiliary host's editor panel) moved through one of the proxy's own
// connections. The layer's windows are those a connection made; these are only named by their id. Errors
// (a panel that is gone by then) are taken by the connection's own error handler.
namespace bridge::foreign {

/** Moves window under parent at topLeft; a mapped window stays mapped. False when the connection is lost. */
bool reparent(platform::x11::Connection& connection, platform::x11::WindowId window,
              platform::x11::WindowId parent, platform::x11::Point topLeft);

/** Hides window and moves it under the root window, out of every window of ours. */
bool detach(platform::x11::Connection& connection, platform::x11::WindowId window);

} // namespace bridge::foreign
