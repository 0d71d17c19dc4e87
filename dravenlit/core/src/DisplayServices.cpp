#include "dravenlit/core/DisplayServices.h"

#include "dravenlit/core/GraphicsSettings.h"

#include "platform/x11/Monitors.h"

ScreenSize largestMonitorSize() {
    const auto largest = platform::largestMonitorSize();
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
    if (scale > kTripleAbove) return 3.0f;
    if (scale > kDoubleAbove) return 2.0f;
    if (scale > kOneAndAHalfAbove) return 1.5f;
    return 1.0f;
}

float systemDisplayScale() {
    const float fixed = displayScaleOverride();
    return fixed != 0.0f ? fixed : 1.0f;
}

float smallestMonitorScale() {
    // Every monitor draws at scale 1 here: the display scale comes from the product's own setting, never from
    // the display server, so the smallest over any set of monitors (or none) is 1.
    return 1.0f;
}
