/*
 * Turns levels into a bar position that rises at once and falls at a limited speed. setLevel
 * stores the clamped level and the held peak; draw maps that level through meterFraction and moves
 * the bar by the ticks since the last draw.
 */
#include "products/pelm-eq/PelmMeterBallistics.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pelm {

namespace {

constexpr double kFallPerPixelOfLength = 0.00625; // pixels per tick for each pixel of the meter's length
// draw cuts the fall to whole pixels, so a slower rate would never move a bar drawn every tick.
constexpr double kSlowestFall = 1.0;
constexpr double kSilenceDb = -145.0;

struct Segment {
    double fromDb, base, perDb;
};
// From -60 dB up, each segment starts where the one below ends.
constexpr Segment kSegments[] = {{-60.0, 0.025, 0.005},
                                 {-50.0, 0.075, 0.0075},
                                 {-40.0, 0.15, 0.015},
                                 {-30.0, 0.3, 0.02},
                                 {-20.0, 0.5, 0.025}};

} // namespace

// Sixty ticks a second. Multiplying first keeps short times: 50 ms gives 3 ticks, where dividing
// first would give 0.
std::int64_t pelmTicksNow() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count() * 60 / 1000;
}

// Share of the bar to light, 0 to 1. At -25 dB the -30 dB segment applies: 0.3 + 0.02 * 5 = 0.4.
// Zero, negative and NaN input count as silence.
double meterFraction(double v) {
    const double db = v > 0.0 ? std::max(20.0 * std::log10(v), kSilenceDb) : kSilenceDb;
    if (db < kSegments[0].fromDb) return 0.0;
    const Segment* segment = &kSegments[0];
    for (const Segment& s : kSegments)
        if (db >= s.fromDb) segment = &s;
    return std::min(segment->base + segment->perDb * (db - segment->fromDb), 1.0);
}

PelmMeterBallistics::PelmMeterBallistics(int controlWidth, int controlHeight)
    : width(controlWidth), height(controlHeight), horizontal(controlHeight < controlWidth),
      pixelsPerTick(std::max(kSlowestFall, length() * kFallPerPixelOfLength)),
      shown(horizontal ? 0 : height) {}

bool PelmMeterBallistics::setLevel(double v, std::int64_t tick) {
    value = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
    // An equal level renews the hold; a lower one replaces the peak only once it has expired.
    if (tick >= peakExpires || value >= peak) {
        peak = value;
        peakExpires = tick + kHoldTicks;
    }
    const bool isNewTick = tick != lastUpdate;
    lastUpdate = tick;
    return isNewTick;
}

int PelmMeterBallistics::draw(std::int64_t tick) {
    // A tick that runs backwards gives no fall, and a long pause gives a bounded one.
    const std::int64_t elapsed = std::clamp<std::int64_t>(tick - lastDraw, 0, kLongestFallTicks);
    lastDraw = tick;
    const auto fall = static_cast<int>(static_cast<double>(elapsed) * pixelsPerTick);
    const double fraction = meterFraction(value);
    shown = std::clamp(shown, 0, length());
    if (horizontal) {
        const auto target = static_cast<int>(fraction * width);
        shown = shown - target > fall ? std::clamp(shown - fall, 0, width) : target;
    } else {
        const auto target = static_cast<int>((1.0 - fraction) * height);
        // Vertical positions grow downwards, so falling adds: at height 100 and fraction 0.4 the
        // target is 60, and a bar at 20 with fall 5 moves to 25.
        shown = target - shown > fall ? std::clamp(shown + fall, 0, height) : target;
    }
    return shown;
}

} // namespace pelm
