#include "dravenlit/gui/DeviceBacking.h"

#include <algorithm>
#include <cmath>

namespace gui {
namespace {

constexpr float kNoChange = 1.1920929e-7f;

} // namespace

void DeviceBacking::setScaleFactor(float x) {
    const float snapped = x > 2.6f ? 3.0f : x > 1.6f ? 2.0f : x > 1.4f ? 1.5f : 1.0f;
    if (!(std::fabs(snapped - scaleFactor) > kNoChange)) return;
    scaleFactor = snapped;
    // By index from the end: a listener may remove itself while it is told.
    for (std::size_t i = listeners.size(); i > 0; --i) {
        if (i > listeners.size()) continue;
        listeners[i - 1]->backingScaleChanged();
    }
}

void DeviceBacking::addListener(BackingScaleListener& listener) {
    listeners.push_back(&listener);
}

void DeviceBacking::removeListener(BackingScaleListener& listener) {
    std::erase(listeners, &listener);
}

} // namespace gui
