#pragma once

// What a top-level window tells the window manager about itself beyond its title: its class (WM_CLASS) and
// the sizes it may take (WM_NORMAL_HINTS). The connection's thread.
#include "platform/x11/Geometry.h"

#include <optional>
#include <string>

namespace platform::x11 {

class Connection;

/** WM_CLASS: instance name and class name (both given: the layer's class names serve as both). */
void setWindowClass(Connection& connection, WindowId window, const std::string& instanceName,
                    const std::string& className);
/** The class name of a window's WM_CLASS; empty without one or when the window is gone. */
std::string windowClassName(Connection& connection, WindowId window);

/** The smallest and largest window sizes (nullopt: no limit); replaces the size hints but keeps the
    position and size hints already set. */
void setSizeLimits(Connection& connection, WindowId window, std::optional<Size> minimum,
                   std::optional<Size> maximum);

} // namespace platform::x11
