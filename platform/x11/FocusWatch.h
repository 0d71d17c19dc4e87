#pragma once

// The keyboard focus of a window of any process, followed on a connection: the host's top-level window that a
// plug-in's editor sits in. The connection's thread.
#include "platform/x11/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform::x11 {

class Connection;

/** While it lives, changed(true) runs when the focus comes to the window or into it from outside, and
    changed(false) when it goes out of it; moves inside the window and the notes of keyboard grabs change
    nothing. Destroy it before its connection. */
class FocusWatch {
public:
    ~FocusWatch();
    FocusWatch(const FocusWatch&) = delete;
    FocusWatch& operator=(const FocusWatch&) = delete;

private:
    friend std::unique_ptr<FocusWatch> watchFocus(Connection& connection, WindowId window,
                                                  std::function<void(bool)> changed);
    FocusWatch(Connection& connection, std::uint64_t id) : owner(connection), watchId(id) {}
    Connection& owner;
    std::uint64_t watchId;
};

/** Selecting another client's window's focus events leaves that client's own selection alone (each client
    has its own); a window of this connection keeps its events as they are. null for window 0 or a lost
    connection; a window that is gone simply never reports. */
std::unique_ptr<FocusWatch> watchFocus(Connection& connection, WindowId window, std::function<void(bool)> changed);

} // namespace platform::x11
