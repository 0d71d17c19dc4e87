/*
 * Reads monitor sizes, positions and densities and the desktop's work area from an X server. Each
 * public function opens its own connection to the named display, or to the default one for an
 * empty name, and closes it before returning. Monitor records come from RandR for each screen,
 * with the screen's own size as the fallback. The work area comes from root window properties that
 * a window manager sets.
 */
#include "platform/x11/Monitors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace platform {

// Width and height are maximised separately: monitors of 1920x1200 and 2560x1080 give 2560x1200,
// which is the size of neither. The result is empty only when the display cannot be opened.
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
        // Freed outside the branches because the fallback is also taken for a non-null array with
        // a count of zero.
        if (monitors != nullptr) XRRFreeMonitors(monitors);
    }
    XCloseDisplay(display);
    return largest;
}

namespace {

constexpr float kMillimetresPerInch = 25.4f;

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// Returns 0 when the server's resource string is missing or holds no usable Xft.dpi, which sends
// listMonitors to the physical sizes instead.
float resourceDpi(Display* display) {
    const char* resources = XResourceManagerString(display);
    if (resources == nullptr) return 0.0f;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (database == nullptr) return 0.0f;
    char* type = nullptr;
    XrmValue value{};
    float dpi = 0.0f;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) == True && value.addr != nullptr)
        dpi = std::strtof(value.addr, nullptr);
    // The value points into the database, so it has to be parsed before this line.
    XrmDestroyDatabase(database);
    return std::isfinite(dpi) && dpi > 0.0f ? dpi : 0.0f;
}

// 1920 pixels across 508 mm give 1920 x 25.4 / 508 = 96. A size of zero or less gives 0, meaning
// unknown.
float millimetreDpi(int pixels, int millimetres) {
    if (pixels <= 0 || millimetres <= 0) return 0.0f;
    return static_cast<float>(pixels) * kMillimetresPerInch / static_cast<float>(millimetres);
}

} // namespace

std::vector<MonitorInfo> listMonitors(const std::string& displayName) {
    std::vector<MonitorInfo> list;
    const std::unique_ptr<Display, DisplayCloser> display(
        XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str()));
    if (!display) return list;
    const float common = resourceDpi(display.get());
    // A configured density applies to every monitor alike. Without one, the larger of the
    // horizontal and vertical densities counts, so one unknown side does no harm and two give 0.
    const auto density = [common](int width, int height, int widthMm, int heightMm) {
        if (common > 0.0f) return common;
        return std::max(millimetreDpi(width, widthMm), millimetreDpi(height, heightMm));
    };
    int eventBase = 0;
    int errorBase = 0;
    const bool hasRandr = XRRQueryExtension(display.get(), &eventBase, &errorBase) != 0;
    for (int screen = 0; screen < ScreenCount(display.get()); ++screen) {
        int count = 0;
        XRRMonitorInfo* monitors =
            hasRandr ? XRRGetMonitors(display.get(), RootWindow(display.get(), screen), True, &count)
                     : nullptr;
        if (monitors != nullptr && count > 0) {
            for (int i = 0; i < count; ++i) {
                const XRRMonitorInfo& monitor = monitors[i];
                list.push_back({monitor.x, monitor.y, monitor.width, monitor.height,
                                density(monitor.width, monitor.height, monitor.mwidth, monitor.mheight)});
            }
        } else {
            const int width = DisplayWidth(display.get(), screen);
            const int height = DisplayHeight(display.get(), screen);
            list.push_back({0, 0, width, height,
                            density(width, height, DisplayWidthMM(display.get(), screen),
                                    DisplayHeightMM(display.get(), screen))});
        }
        if (monitors != nullptr) XRRFreeMonitors(monitors);
    }
    return list;
}

namespace {

/** The root's CARDINAL property as numbers; empty when it is missing. */
std::vector<long> rootCardinals(Display* display, const char* name) {
    std::vector<long> values;
    // True looks the atom up without creating it; a name the server has never seen cannot be a
    // property of the root.
    const Atom property = XInternAtom(display, name, True);
    if (property == None) return values;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units, so at most 1024 numbers are read, enough for 256 work areas
    // of four.
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        // Format 32 comes back as longs, whatever the word size.
        if (type == XA_CARDINAL && format == 32) {
            const long* numbers = reinterpret_cast<const long*>(data);
            values.assign(numbers, numbers + count);
        }
        XFree(data);
    }
    return values;
}

} // namespace

std::optional<WorkArea> desktopWorkArea(const std::string& displayName) {
    const std::unique_ptr<Display, DisplayCloser> display(
        XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str()));
    if (!display) return std::nullopt;
    const std::vector<long> areas = rootCardinals(display.get(), "_NET_WORKAREA");
    if (areas.size() < 4) return std::nullopt;
    const std::vector<long> current = rootCardinals(display.get(), "_NET_CURRENT_DESKTOP");
    std::size_t desktop = current.empty() || current[0] < 0 ? 0 : static_cast<std::size_t>(current[0]);
    // Each desktop has four numbers: x, y, width, height. With eight numbers desktop 1 needs 4 x 1
    // + 4 = 8 and fits; desktop 2 would need 12, so the first desktop's area is used.
    if (4 * desktop + 4 > areas.size()) desktop = 0;
    const long* area = areas.data() + 4 * desktop;
    if (area[2] <= 0 || area[3] <= 0) return std::nullopt;
    return WorkArea{static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                    static_cast<int>(area[3])};
}

} // namespace platform
