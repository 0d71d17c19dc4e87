/*
 * Lets callers follow focus changes of a window, including one that the connection does not find
 * among its own. A watch is an entry under its own id in the connection's state, and destroying
 * the returned object removes it. On a foreign window the first watch adds focus events to this
 * client's selection and the last one takes them off. The connection must outlive its watches,
 * whose destructor reads that state.
 */
#include "platform/x11/FocusWatch.h"

#include "platform/x11/Connection.h"
#include "platform/x11/src/ConnectionState.h"

#include <X11/Xlib.h>

namespace platform::x11 {

namespace {

/** Runs requests about a window of another client whose errors (it went meanwhile) are expected: they are
    neither counted nor reported. Waits for the server. */
template <typename Requests> void quietly(Display* display, ErrorSink& sink, Requests&& requests) {
    // Taken before the requests run, as this is the serial the first of them will get.
    sink.quietFrom = NextRequest(display);
    sink.quietTo = 0;
    requests();
    // Errors arrive asynchronously: without this round trip they could come after the range is
    // reset below.
    XSync(display, False);
    sink.quietFrom = sink.quietTo = 0;
    sink.isQuietRefused = false;
}

} // namespace

std::unique_ptr<FocusWatch> watchFocus(Connection& connection, WindowId window, std::function<void(bool)> changed) {
    Connection::State& s = *connection.state;
    if (window == 0 || s.isLost() || !changed) return nullptr;
    bool isWatched = false;
    for (const auto& [id, watch] : s.focusWatches)
        isWatched = isWatched || watch.window == window;
    if (!isWatched && connection.find(window) == nullptr) {
        quietly(s.display, s.sink, [&] {
            // This client's own selection on the window, kept beside the focus events.
            XWindowAttributes attributes{};
            const long selected =
                XGetWindowAttributes(s.display, window, &attributes) != 0 ? attributes.your_event_mask : 0;
            // XSelectInput replaces this client's whole mask for the window, so the bits already
            // selected are passed again.
            XSelectInput(s.display, window, selected | FocusChangeMask);
        });
    }
    const std::uint64_t id = s.nextFocusWatch++;
    s.focusWatches[id] = {window, std::move(changed)};
    return std::unique_ptr<FocusWatch>(new FocusWatch(connection, id));
}

FocusWatch::~FocusWatch() {
    Connection::State& s = *owner.state;
    auto found = s.focusWatches.find(watchId);
    if (found == s.focusWatches.end()) return;
    const WindowId window = found->second.window;
    s.focusWatches.erase(found);
    // Another watch on the same window still needs the events.
    for (const auto& [id, watch] : s.focusWatches)
        if (watch.window == window) return;
    if (s.isLost() || owner.find(window) != nullptr) return;
    quietly(s.display, s.sink, [&] {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(s.display, window, &attributes) != 0)
            XSelectInput(s.display, window, attributes.your_event_mask & ~FocusChangeMask);
    });
}

} // namespace platform::x11
