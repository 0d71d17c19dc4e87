/*
 * Asks the server through XKB to report a held key as repeated presses without releases between;
 * true if supported.
 */
#include "platform/x11/KeyRepeat.h"

#include "platform/x11/src/ConnectionState.h"

#include <X11/XKBlib.h>

namespace platform::x11 {

bool setDetectableAutoRepeat(Connection& connection) {
    if (connection.isLost()) return false;
    Bool isSupported = False;
    return XkbSetDetectableAutoRepeat(connection.display(), True, &isSupported) && isSupported;
}

} // namespace platform::x11
