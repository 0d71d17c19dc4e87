/*
 * Sends X requests for windows known only by id; true means the requests were issued, not that the
 * window still exists.
 */
#include "bridge/library/src/ForeignWindow.h"

#include "platform/x11/Connection.h"

#include <X11/Xlib.h>

namespace bridge::foreign {

bool reparent(platform::x11::Connection& connection, platform::x11::WindowId window, platform::x11::WindowId parent,
              platform::x11::Point topLeft) {
    if (connection.isLost() || window == 0 || parent == 0) return false;
    XReparentWindow(connection.display(), window, parent, topLeft.x, topLeft.y);
    connection.flush();
    return true;
}

bool detach(platform::x11::Connection& connection, platform::x11::WindowId window) {
    if (connection.isLost() || window == 0) return false;
    Display* display = connection.display();
    // Unmapping comes first: XReparentWindow maps a mapped window again, which would show it on
    // the root window.
    XUnmapWindow(display, window);
    XReparentWindow(display, window, DefaultRootWindow(display), 0, 0);
    connection.sync();
    return true;
}

} // namespace bridge::foreign
