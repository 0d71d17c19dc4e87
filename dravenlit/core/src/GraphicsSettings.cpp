/*
 * Holds the graphics mode and display scale override in atomics, readable from several threads
 * without a lock, and converts a stored setting to a scale.
 */
#include "dravenlit/core/GraphicsSettings.h"

#include <atomic>

namespace {

constexpr std::int32_t kHundredths = 100;
constexpr std::int32_t kAutomaticScale = 1;

std::atomic<GraphicsAccelerationMode> graphicsMode{kDefaultGraphicsAcceleration};
std::atomic<float> scaleOverride{0.0f};

} // namespace

GraphicsAccelerationMode graphicsAccelerationMode() {
    return graphicsMode.load();
}

void setGraphicsAccelerationMode(GraphicsAccelerationMode mode) {
    graphicsMode.store(mode);
}

float displayScaleOverride() {
    return scaleOverride.load();
}

void setDisplayScaleOverride(float scale) {
    scaleOverride.store(scale);
}

float displayScaleForSetting(std::int32_t retinaEnabled) {
    // From 100 up the setting counts hundredths, so 150 gives 1.5.
    if (retinaEnabled >= kHundredths) return static_cast<float>(retinaEnabled * 0.01);
    // As an override 0.0 means none is set; 0, negatives and 2 to 99 give 1.0.
    return retinaEnabled == kAutomaticScale ? 0.0f : 1.0f;
}
