/*
 * Answers where a window sits in the X window tree, whether it is managed or viewable, and how
 * large it is with its border. Upward walks use one query that yields root and parent together,
 * and comparing the two shows when the top level is reached. Answers are asked from the server on
 * every call. A null display or window 0 gives an empty answer or no action.
 */
#include "platform/x11/WindowTree.h"

#include "platform/x11/Connection.h"

#include <X11/Xlib.h>

namespace platform::x11 {

namespace {

struct Place {
    ::Window root = 0;
    ::Window parent = 0;
};

std::optional<Place> placeOf(Display* display, WindowId window) {
    if (display == nullptr || window == 0) return std::nullopt;
    Place place;
    ::Window* children = nullptr;
    unsigned int childCount = 0;
    if (XQueryTree(display, static_cast<::Window>(window), &place.root, &place.parent, &children,
                   &childCount) == 0)
        return std::nullopt;
    // XQueryTree allocates the child list even though only root and parent are wanted here.
    if (children != nullptr) XFree(children);
    return place;
}

} // namespace

WindowId parentOf(Connection& connection, WindowId window) {
    const std::optional<Place> place = placeOf(connection.display(), window);
    // The root is where a walk ends: a desktop window has no parent a plug-in could act on.
    if (!place || place->parent == place->root) return 0;
    return static_cast<WindowId>(place->parent);
}

// With C inside B inside A inside the root, a walk from C goes to B, then to A, whose parent is
// the root, so A is returned. A query that fails on the way gives 0, not the last window reached.
WindowId topLevelAncestor(Connection& connection, WindowId window) {
    WindowId current = window;
    // Deeper trees than this are not made by hosts; a cycle cannot happen, but a walk is bounded anyway.
    constexpr int kDeepest = 256;
    for (int level = 0; level < kDeepest; ++level) {
        const std::optional<Place> place = placeOf(connection.display(), current);
        if (!place) return 0;
        // A parent of 0 belongs to the root window itself, which is then its own answer.
        if (place->parent == 0 || place->parent == place->root) return current;
        current = static_cast<WindowId>(place->parent);
    }
    return current;
}

bool isManagedByWindowManager(Connection& connection, WindowId window) {
    Display* display = connection.display();
    if (display == nullptr || window == 0) return false;
    // Without the atom no window of the display can carry it.
    const Atom wmState = XInternAtom(display, "WM_STATE", True);
    if (wmState == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // A length of 0 fetches no content: the returned type alone tells whether the property exists,
    // since it is None when absent.
    const int status = XGetWindowProperty(display, static_cast<::Window>(window), wmState, 0, 0, False,
                                          AnyPropertyType, &type, &format, &count, &remaining, &data);
    if (data != nullptr) XFree(data);
    return status == Success && type != None;
}

std::optional<Size> outerSize(Connection& connection, WindowId window) {
    Display* display = connection.display();
    XWindowAttributes attributes{};
    if (display == nullptr || window == 0 ||
        XGetWindowAttributes(display, static_cast<::Window>(window), &attributes) == 0)
        return std::nullopt;
    // X reports the size without the border, which lies on both sides: 100 by 50 with a border of
    // 2 gives 104 by 54.
    return Size{attributes.width + 2 * attributes.border_width,
                attributes.height + 2 * attributes.border_width};
}

// Viewable asks more than mapped: a mapped window inside an unmapped ancestor gives false.
bool isViewable(Connection& connection, WindowId window) {
    Display* display = connection.display();
    XWindowAttributes attributes{};
    return display != nullptr && window != 0 &&
           XGetWindowAttributes(display, static_cast<::Window>(window), &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

void resizeOuter(Connection& connection, WindowId window, Size outer) {
    Display* display = connection.display();
    if (display == nullptr || window == 0 || outer.width <= 0 || outer.height <= 0) return;
    XWindowAttributes attributes{};
    // If the attributes cannot be read, the border counts as 0 and the resize is still sent.
    const int border = XGetWindowAttributes(display, static_cast<::Window>(window), &attributes) != 0
                           ? attributes.border_width
                           : 0;
    // Reverses outerSize: an outer width of 104 with a border of 2 asks for 100. The server
    // rejects a size of 0, and a negative one would turn huge as unsigned, hence the check below.
    const int innerWidth = outer.width - 2 * border;
    const int innerHeight = outer.height - 2 * border;
    if (innerWidth <= 0 || innerHeight <= 0) return;
    XResizeWindow(display, static_cast<::Window>(window), static_cast<unsigned int>(innerWidth),
                  static_cast<unsigned int>(innerHeight));
    XFlush(display);
}

} // namespace platform::x11
