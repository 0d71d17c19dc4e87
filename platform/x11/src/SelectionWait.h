#pragma once

// What the selection owner and reader and the XDND target and source share: waiting for one kind of event
// with the pump's other events left queued, and reading a property within a bound.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace platform::x11::selection {

/** Waits until an event for which isWanted answers true arrives (taken off the queue into event) or the
    deadline passes; other events stay queued in their order. */
bool waitForEvent(Display* display, const std::function<bool(const XEvent&)>& isWanted, XEvent& event,
                  std::chrono::steady_clock::time_point deadline);

/** A property's whole value (in 8-bit units for format 8, longs for 32 as Xlib gives them), deleted after
    reading when asked; nullopt when it is missing or larger than limit bytes. */
struct PropertyValue {
    Atom type = None;
    int format = 0;
    std::vector<std::uint8_t> bytes; // format 32: each item as a 32-bit value, little-endian
    /** The request that read (and deleted) it. */
    unsigned long serial = 0;
};
std::optional<PropertyValue> readProperty(Display* display, ::Window window, Atom property, bool remove,
                                          std::size_t limit);

/** An unmapped window of the root for protocol use, with property changes selected. */
::Window makeProtocolWindow(Display* display);

} // namespace platform::x11::selection
