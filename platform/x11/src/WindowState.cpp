/*
 * Reads a window's state from the properties a window manager maintains and asks for changes by
 * messages instead of writing those properties. Property reads go through one helper that turns an
 * absent property into an empty list, so the callers fall back to default answers. Requests are
 * sent and flushed without waiting, so their effect can only be seen by a later read.
 */
#include "platform/x11/WindowState.h"

#include "platform/x11/Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace platform::x11 {

namespace {

constexpr long kStateRemove = 0;
constexpr long kStateAdd = 1;
constexpr long kFromApplication = 1;

/** A 32-bit property's items (Xlib hands them as longs); empty when absent or the window is gone. */
std::vector<long> longsOf(Display* display, WindowId window, const char* name, Atom type) {
    // The lookup does not create the atom: a name no client has interned cannot be a property on
    // any window.
    const Atom property = XInternAtom(display, name, True);
    if (property == None) return {};
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<long> items;
    // At most 64 items are read. When the property has another type than the one asked for, Xlib
    // reports a count of 0 and the list stays empty.
    if (XGetWindowProperty(display, window, property, 0, 64, False, type, &actualType, &format, &count,
                           &remaining, &data) == Success &&
        data != nullptr && format == 32) {
        const auto* values = reinterpret_cast<const long*>(data);
        items.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return items;
}

// The message names the client window but is sent to the root, where the window manager listens
// through the two substructure masks.
void sendToRoot(Display* display, WindowId window, Atom message, long first, long second, long third) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = message;
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    event.xclient.data.l[2] = third;
    event.xclient.data.l[3] = kFromApplication;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display);
}

} // namespace

WindowManagerState windowManagerState(Connection& connection, WindowId window) {
    WindowManagerState state;
    if (connection.isLost() || window == 0) return state;
    Display* display = connection.display();
    const Atom vertical = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom horizontal = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    const Atom hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
    const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    bool isVertical = false;
    bool isHorizontal = false;
    // The state atoms come in no fixed order, so each flag is accumulated over the whole list.
    for (long item : longsOf(display, window, "_NET_WM_STATE", XA_ATOM)) {
        const auto atom = static_cast<Atom>(item);
        isVertical = isVertical || atom == vertical;
        isHorizontal = isHorizontal || atom == horizontal;
        state.isMinimised = state.isMinimised || atom == hidden;
        state.isAbove = state.isAbove || atom == above;
    }
    // Maximised means both axes: a list holding only the vertical atom gives false.
    state.isMaximised = isVertical && isHorizontal;
    const Atom wmState = XInternAtom(display, "WM_STATE", True);
    if (wmState != None) {
        // WM_STATE is both the property's name and its type, and its first item is the state. An
        // iconic window counts as minimised even without the hidden atom.
        const std::vector<long> iconic = longsOf(display, window, "WM_STATE", wmState);
        if (!iconic.empty() && iconic[0] == IconicState) state.isMinimised = true;
    }
    return state;
}

void requestMaximised(Connection& connection, WindowId window, bool isMaximised) {
    if (connection.isLost() || window == 0) return;
    Display* display = connection.display();
    // One message carries both axes, so the window manager can change them in a single step.
    sendToRoot(display, window, XInternAtom(display, "_NET_WM_STATE", False), isMaximised ? kStateAdd : kStateRemove,
               static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
               static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)));
}

void requestIconified(Connection& connection, WindowId window) {
    if (connection.isLost() || window == 0) return;
    XIconifyWindow(connection.display(), window, DefaultScreen(connection.display()));
    XFlush(connection.display());
}

std::optional<FrameExtents> frameExtents(Connection& connection, WindowId window) {
    if (connection.isLost() || window == 0) return std::nullopt;
    const std::vector<long> items = longsOf(connection.display(), window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    // A list shorter than four is treated as no answer, which also keeps the indexing below in
    // range. The items keep the property's order: left, right, top, bottom.
    if (items.size() < 4) return std::nullopt;
    return FrameExtents{static_cast<int>(items[0]), static_cast<int>(items[1]), static_cast<int>(items[2]),
                        static_cast<int>(items[3])};
}

} // namespace platform::x11
