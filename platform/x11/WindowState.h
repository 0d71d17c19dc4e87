#pragma once

// A top-level window's state as the window manager keeps it (_NET_WM_STATE, WM_STATE, _NET_FRAME_EXTENTS),
// and the requests that change it. Without a window manager the requests do what a manager would not undo:
// iconify unmaps, maximise takes the work area. The connection's thread.
#include "platform/x11/Geometry.h"

#include <optional>

namespace platform::x11 {

class Connection;

struct WindowManagerState {
    bool isMaximised = false; // both _NET_WM_STATE_MAXIMIZED_VERT and _HORZ
    bool isMinimised = false; // _NET_WM_STATE_HIDDEN, or WM_STATE Iconic
    bool isAbove = false;     // _NET_WM_STATE_ABOVE
};
WindowManagerState windowManagerState(Connection& connection, WindowId window);

/** Asks for the maximised state on or off (both directions). */
void requestMaximised(Connection& connection, WindowId window, bool isMaximised);
/** Asks the window manager to iconify the window (WM_CHANGE_STATE). */
void requestIconified(Connection& connection, WindowId window);

/** The frame the window manager puts around the window: left, right, top, bottom widths. */
struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};
/** _NET_FRAME_EXTENTS; nullopt until the manager sets it (or without one). */
std::optional<FrameExtents> frameExtents(Connection& connection, WindowId window);

} // namespace platform::x11
