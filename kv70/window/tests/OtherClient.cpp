/*
 * Acts on windows over an X connection of its own, so that the layer learns of the changes only
 * through the server. Each change ends in XSync, which returns once the server has processed it,
 * so a caller can then go on to collect the layer's events. Without a connection the changes do
 * nothing and sizeHints gives nullopt.
 */
#include "OtherClient.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace window_test {

OtherClient::OtherClient(const std::string& displayName) : display(XOpenDisplay(displayName.c_str())) {}

OtherClient::~OtherClient() {
    if (display != nullptr) XCloseDisplay(display);
}

void OtherClient::raise(unsigned long window) {
    if (display == nullptr) return;
    XRaiseWindow(display, window);
    XSync(display, False);
}

void OtherClient::lower(unsigned long window) {
    if (display == nullptr) return;
    XLowerWindow(display, window);
    XSync(display, False);
}

void OtherClient::move(unsigned long window, int x, int y) {
    if (display == nullptr) return;
    XMoveWindow(display, window, x, y);
    XSync(display, False);
}

std::optional<OtherClient::SizeHints> OtherClient::sizeHints(unsigned long window) {
    if (display == nullptr) return std::nullopt;
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(display, window, &hints, &supplied) == 0) return std::nullopt;
    SizeHints limits;
    // The flags decide whether a limit counts; the numbers are copied either way and mean nothing
    // without their flag.
    limits.hasMinimum = (hints.flags & PMinSize) != 0;
    limits.hasMaximum = (hints.flags & PMaxSize) != 0;
    limits.minWidth = hints.min_width;
    limits.minHeight = hints.min_height;
    limits.maxWidth = hints.max_width;
    limits.maxHeight = hints.max_height;
    return limits;
}

} // namespace window_test
