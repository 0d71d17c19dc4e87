/*
 * Reports monitor sizes and positions and turns pixel densities into the few scales the interface
 * draws at. Densities pass through displayScaleForDensity into snapContentScale, so monitor scales
 * are 1, 1.5, 2 or 3.
 */
#include "dravenlit/core/DisplayServices.h"

#include "dravenlit/core/GraphicsSettings.h"

#include "platform/x11/Monitors.h"

#include <algorithm>

ScreenSize largestMonitorSize() {
    const auto largest = platform::largestMonitorSize();
    // No monitor found gives a default-constructed size.
    if (!largest) return {};
    return {largest->width, largest->height};
}

namespace {

// The scales the interface draws at, each taken above its threshold.
constexpr float kTripleAbove = 2.6f;
constexpr float kDoubleAbove = 1.6f;
constexpr float kOneAndAHalfAbove = 1.4f;

} // namespace

float snapContentScale(float scale) {
    // Tested from the largest down with strict comparisons: exactly 2.6 gives 2, and NaN falls
    // through to 1.
    if (scale > kTripleAbove) return 3.0f;
    if (scale > kDoubleAbove) return 2.0f;
    if (scale > kOneAndAHalfAbove) return 1.5f;
    return 1.0f;
}

float systemDisplayScale() {
    // An override of zero means that none is set.
    const float fixed = displayScaleOverride();
    return fixed != 0.0f ? fixed : 1.0f;
}

float displayScaleForDensity(float dotsPerInch) {
    constexpr float kBaseDensity = 96.0f;
    // 144 dpi gives 1.5 and stays 1.5; 120 dpi gives 1.25 and drops to 1.
    return snapContentScale(dotsPerInch * (1.0f / kBaseDensity));
}

std::vector<MonitorArea> monitorAreas() {
    std::vector<MonitorArea> areas;
    for (const platform::MonitorInfo& monitor : platform::listMonitors())
        areas.push_back({monitor.left, monitor.top, monitor.width, monitor.height,
                         displayScaleForDensity(monitor.dotsPerInch)});
    return areas;
}

float smallestMonitorScale() {
    const std::vector<MonitorArea> areas = monitorAreas();
    if (areas.empty()) return 1.0f;
    // The largest scale snapContentScale returns, so any monitor can lower it.
    float smallest = 3.0f;
    for (const MonitorArea& area : areas)
        smallest = std::min(smallest, area.scale);
    return smallest;
}
