#pragma once

#include "platform/x11/Geometry.h"

#include <optional>

namespace platform::x11 {

class Connection;

// Questions about any window of the display, ours or another program's (a host's window a plug-in sits in),
// asked on a connection. A window that is gone meanwhile answers as none: the connection's error handler
// takes the BadWindow, so a question never ends the process. The connection's thread.

/** The window's parent; 0 for a window of the root, the root itself, or a window that is gone. */
WindowId parentOf(Connection& connection, WindowId window);
/** The ancestor that is a window of the root (the window itself when it is one); 0 when it is gone. */
WindowId topLevelAncestor(Connection& connection, WindowId window);
/** Whether the window manager manages the window as a client of its own (it carries WM_STATE): a top-level
    window with the manager's caption, even when a frame window of the manager holds it. */
bool isManagedByWindowManager(Connection& connection, WindowId window);
/** What the window covers in its parent, its border included; nullopt when it is gone. */
std::optional<Size> outerSize(Connection& connection, WindowId window);
/** Whether the window is mapped with every ancestor; false when it is gone. */
bool isViewable(Connection& connection, WindowId window);
/** Gives the window this outer size without moving, raising or activating it; a size its border leaves no
    inside for is refused. Flushed. */
void resizeOuter(Connection& connection, WindowId window, Size outer);

} // namespace platform::x11
