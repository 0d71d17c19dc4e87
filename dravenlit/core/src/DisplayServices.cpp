#include "dravenlit/core/DisplayServices.h"

#include "platform/x11/Monitors.h"

ScreenSize largestMonitorSize() {
    const auto largest = platform::largestMonitorSize();
    if (!largest) return {};
    return {largest->width, largest->height};
}
