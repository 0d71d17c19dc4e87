/*
 * Stores the callbacks for screen and keyboard changes and asks RandR for screen events while a
 * screen callback is set. Calling it again replaces both callbacks, and an empty screen callback
 * ends the subscription.
 */
#include "platform/x11/DisplayChanges.h"

#include "platform/x11/src/ConnectionState.h"

#include <X11/extensions/Xrandr.h>

namespace platform::x11 {

void watchDisplayChanges(Connection& connection, std::function<void()> screensChanged,
                         std::function<void()> keyboardChanged) {
    Connection::State& s = *connection.state;
    s.screensChanged = std::move(screensChanged);
    s.keyboardChanged = std::move(keyboardChanged);
    if (s.isLost()) return;
    int eventBase = 0;
    int errorBase = 0;
    if (s.screensChanged && XRRQueryExtension(s.display, &eventBase, &errorBase)) {
        XRRSelectInput(s.display, s.root, RRScreenChangeNotifyMask);
        // The server assigns the extension's first event number, so the sum is known only at run
        // time.
        s.screenChangeEvent = eventBase + RRScreenChangeNotify;
    } else if (s.screenChangeEvent >= 0) {
        XRRSelectInput(s.display, s.root, 0);
        s.screenChangeEvent = -1;
    }
    XFlush(s.display);
}

} // namespace platform::x11
