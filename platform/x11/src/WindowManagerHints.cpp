/*
 * Sets and reads the properties by which a window manager classifies a window and limits its size.
 * A lost connection or window 0 ends each function before Xlib is called. Nothing is cached: a new
 * size limit starts from the hints already on the window.
 */
#include "platform/x11/WindowManagerHints.h"

#include "platform/x11/Connection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace platform::x11 {

void setWindowClass(Connection& connection, WindowId window, const std::string& instanceName,
                    const std::string& className) {
    if (connection.isLost() || window == 0) return;
    // XClassHint holds non-const char pointers, so both names are copied into writable, terminated
    // buffers that live until the call returns.
    std::vector<char> instance(instanceName.begin(), instanceName.end());
    instance.push_back('\0');
    std::vector<char> name(className.begin(), className.end());
    name.push_back('\0');
    XClassHint hint{instance.data(), name.data()};
    XSetClassHint(connection.display(), window, &hint);
}

std::string windowClassName(Connection& connection, WindowId window) {
    if (connection.isLost() || window == 0) return {};
    XClassHint hint{};
    if (XGetClassHint(connection.display(), window, &hint) == 0) return {};
    // The text is copied before XFree releases Xlib's strings.
    std::string name = hint.res_class != nullptr ? hint.res_class : "";
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return name;
}

void setSizeLimits(Connection& connection, WindowId window, std::optional<Size> minimum,
                   std::optional<Size> maximum) {
    if (connection.isLost() || window == 0) return;
    Display* display = connection.display();
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) return;
    long supplied = 0;
    if (XGetWMNormalHints(display, window, hints, &supplied) == 0) hints->flags = 0;
    // Both limit bits are cleared first: an absent minimum or maximum lifts the old limit, while
    // other hints already on the window are written back as they were.
    hints->flags &= ~(PMinSize | PMaxSize);
    if (minimum) {
        hints->flags |= PMinSize;
        hints->min_width = minimum->width;
        hints->min_height = minimum->height;
    }
    if (maximum) {
        hints->flags |= PMaxSize;
        hints->max_width = maximum->width;
        hints->max_height = maximum->height;
    }
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
}

} // namespace platform::x11
