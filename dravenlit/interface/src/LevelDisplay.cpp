/*
 * Converts between levels and positions along a display, either from an origin and a scale or from
 * a minimum and a maximum. levelToPosition applies levelToScale first and positionToLevel applies
 * scaleToLevel last, so the two optional functions have to be inverses of each other.
 * useMeterScale installs such a pair, which gives the upper levels more room. The display stays
 * registered with its animator until it is destroyed, so the animator has to outlive it.
 */
#include "dravenlit/interface/LevelDisplay.h"

#include <algorithm>
#include <array>

namespace {

constexpr float kMeterFloor = -90.0f;
constexpr float kMeterRange = 90.0f;
constexpr float kThresholdMeterPoints = 106.0f;

struct Knot {
    float x;
    float y;
};
// Both columns rise strictly. That lets piecewise swap them for the inverse direction and never
// divide by zero.
constexpr std::array<Knot, 4> kLevelToScaleKnots{{{0.0f, 0.0f}, {0.2f, 0.1f}, {0.46666667f, 0.2f}, {1.0f, 1.0f}}};

float piecewise(float x, bool inverse) {
    if (x <= 0.0f) return 0.0f;
    if (x >= 1.0f) return 1.0f;
    for (std::size_t i = 1; i < kLevelToScaleKnots.size(); ++i) {
        const Knot a = kLevelToScaleKnots[i - 1];
        const Knot b = kLevelToScaleKnots[i];
        const float ax = inverse ? a.y : a.x, ay = inverse ? a.x : a.y;
        const float bx = inverse ? b.y : b.x, by = inverse ? b.x : b.y;
        if (x <= bx) return ay + (x - ax) * (by - ay) / (bx - ax);
    }
    return 1.0f;
}

} // namespace

// Levels at or below the floor pass unchanged, and levels above 0 give 0. A level of -24 lies at
// 0.733 of the range, which the last section maps to 0.6, so the result is -36; meterLevelWarp
// turns -36 back into -24.
float meterLevelUnwarp(float level) {
    if (level <= kMeterFloor) return level;
    return kMeterRange * piecewise((level - kMeterFloor) / kMeterRange, false) + kMeterFloor;
}

float meterLevelWarp(float scaleValue) {
    if (scaleValue <= kMeterFloor) return scaleValue;
    return kMeterRange * piecewise((scaleValue - kMeterFloor) / kMeterRange, true) + kMeterFloor;
}

float meterPointsPerUnit() {
    // The floor maps to itself, so 106 points are spread over 90 units, about 1.18 points each.
    return kThresholdMeterPoints / -meterLevelUnwarp(kMeterFloor);
}

LevelDisplay::LevelDisplay(gui::UserInterface& userInterface, gui::Animator* owningAnimator)
    : gui::Control(userInterface), animator(owningAnimator) {
    if (animator != nullptr) animator->startAnimation(this, this, this);
}

LevelDisplay::~LevelDisplay() {
    if (animator != nullptr) animator->removeAnimation(this);
}

void LevelDisplay::propertyChanged(AbstractProperty& property) {
    if (&property == &levelDomain || &property == &maximumValue || &property == &minimumValue ||
        &property == &scale || &property == &origin || &property == &enabled)
        repaint();
    // The display's own properties stop here, while enabled both repaints and goes on to
    // gui::Control.
    if (&property != &levelDomain && &property != &maximumValue && &property != &minimumValue &&
        &property != &scale && &property != &origin && &property != &orientation)
        gui::Control::propertyChanged(property);
}

float LevelDisplay::positionToLevel(float position) const {
    float v;
    if (levelDomain.get() == LevelDomain::originAndScale) {
        // A zero scale has no positions to tell apart: everything reads as the origin's level.
        const float s = scale.get() != 0.0f ? scale.get() : 1.0f;
        v = isVertical() ? (origin.get() - position) / s : (position - origin.get()) / s;
    } else {
        const float extent = std::max(extentAlong() - 1.0f, 1.0f);
        // Upright displays have the maximum at position 0. With 101 points and a range of -90 to
        // 0, position 50 gives 0 - 90 * 50 / 100 = -45.
        v = isVertical() ? maximumValue.get() + (minimumValue.get() - maximumValue.get()) * position / extent
                         : minimumValue.get() + (maximumValue.get() - minimumValue.get()) * position / extent;
    }
    return scaleToLevel != nullptr ? scaleToLevel(v) : v;
}

float LevelDisplay::levelToPosition(float level) const {
    const float v = levelToScale != nullptr ? levelToScale(level) : level;
    if (levelDomain.get() == LevelDomain::originAndScale)
        return isVertical() ? origin.get() - v * scale.get() : origin.get() + v * scale.get();
    const float range = maximumValue.get() - minimumValue.get();
    const float extent = extentAlong() - 1.0f;
    // An empty range puts every level at the low end.
    if (!(range != 0.0f)) return isVertical() ? extent : 0.0f;
    return isVertical() ? extent - (v - minimumValue.get()) * extent / range
                        : extent * (v - minimumValue.get()) / range;
}

void LevelDisplay::useMeterScale() {
    levelToScale = meterLevelUnwarp;
    scaleToLevel = meterLevelWarp;
    // The cached limits were worked out with the previous functions and have to be renewed.
    updateLevelRange();
}
