#pragma once

#include <optional>
#include <string>

namespace platform {

struct MonitorSize {
    int width = 0;
    int height = 0;
};

/** The largest width and the largest height over every monitor of the display (each maximum taken on its
    own), from XRandR, else from the screens' sizes. displayName empty means $DISPLAY. nullopt when no
    display can be opened. Any thread; opens its own connection. */
std::optional<MonitorSize> largestMonitorSize(const std::string& displayName = {});

} // namespace platform
