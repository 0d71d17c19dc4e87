#pragma once

// Changes of the display that the window layers follow: the screens (XRandR's screen change) and the keyboard
// mapping. The connection's thread.
#include <functional>

namespace platform::x11 {

class Connection;

/** Calls screensChanged after XRandR reports a changed screen configuration of the root, and keyboardChanged
    after a keyboard mapping change (the connection's own mapping already refreshed); an empty function stops
    that watch. */
void watchDisplayChanges(Connection& connection, std::function<void()> screensChanged,
                         std::function<void()> keyboardChanged);

} // namespace platform::x11
