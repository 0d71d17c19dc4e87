#include "platform/x11/Monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace platform {

std::optional<MonitorSize> largestMonitorSize(const std::string& displayName) {
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (display == nullptr) return std::nullopt;

    int eventBase = 0;
    int errorBase = 0;
    const bool hasRandr = XRRQueryExtension(display, &eventBase, &errorBase) != 0;
    MonitorSize largest;
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        int monitorCount = 0;
        XRRMonitorInfo* monitors =
            hasRandr ? XRRGetMonitors(display, RootWindow(display, screen), True, &monitorCount) : nullptr;
        if (monitors != nullptr && monitorCount > 0) {
            for (int i = 0; i < monitorCount; ++i) {
                largest.width = std::max(largest.width, monitors[i].width);
                largest.height = std::max(largest.height, monitors[i].height);
            }
        } else {
            // A screen without monitor records is one monitor of the screen's size.
            largest.width = std::max(largest.width, DisplayWidth(display, screen));
            largest.height = std::max(largest.height, DisplayHeight(display, screen));
        }
        if (monitors != nullptr) XRRFreeMonitors(monitors);
    }
    XCloseDisplay(display);
    return largest;
}

} // namespace platform
