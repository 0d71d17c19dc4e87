#include "dravenlit/core/DisplayServices.h"

#include "platform/x11/Monitors.h"

namespace {

constexpr ScreenSize kHeadlessMonitor{1920, 1080};

} // namespace

ScreenSize largestMonitorSize() {
    const auto largest = platform::largestMonitorSize();
    if (!largest || largest->width <= 0 || largest->height <= 0) return kHeadlessMonitor;
    return {largest->width, largest->height};
}
