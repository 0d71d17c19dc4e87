#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct MonitorSize {
    int width = 0;
    int height = 0;
};

/** The largest width and the largest height over every monitor of the display (each maximum taken on its
    own), from XRandR, else from the screens' sizes. displayName empty means $DISPLAY. nullopt when no
    display can be opened. Any thread; opens its own connection. */
std::optional<MonitorSize> largestMonitorSize(const std::string& displayName = {});

/** One monitor of the display: where it lies on its screen's root window, in pixels, and its density. */
struct MonitorInfo {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    /** Dots per inch: Xft.dpi for every monitor when the X resources set it (the desktop's own choice),
        else the monitor's pixels over its millimetres, the larger of the two directions; 0 when unknown. */
    float dotsPerInch = 0.0f;
};

/** The monitors of every screen (XRandR's monitors, else one per screen of the screen's size); empty when no
    display can be opened. Any thread; opens its own connection. */
std::vector<MonitorInfo> listMonitors(const std::string& displayName = {});

/** The desktop's work area, what the panels and docks leave free (the root's _NET_WORKAREA of the current
    desktop, else of the first), in root coordinates. nullopt when no display can be opened or the window
    manager sets none. Any thread; opens its own connection. */
struct WorkArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};
std::optional<WorkArea> desktopWorkArea(const std::string& displayName = {});

} // namespace platform
