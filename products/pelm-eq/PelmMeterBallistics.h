#pragma once

#include <cstdint>

namespace pelm {

/** Ticks of a sixtieth of a second since the system started (CLOCK_MONOTONIC): the level meter's clock. */
std::int64_t pelmTicksNow();

/** The share of a level meter's length that the level v (linear, 1.0 full scale) lights: 0 below -60 dB,
    piecewise linear in dB above, half at -20 dB and all of it at 0 dB. */
double meterFraction(double v);

/** What a level meter shows from the levels it is fed, apart from its drawing: the clamped level, the bar
    that rises at once and falls at its fall speed, and the peak held for a second. The meter control owns one
    and works it on the interface thread; ticks come from pelmTicksNow, or a test's own clock. */
class PelmMeterBallistics {
public:
    static constexpr std::int64_t kHoldTicks = 60;
    static constexpr std::int64_t kLongestFallTicks = 200;

    /** The control's size in pixels; wider than high is a horizontal meter. */
    PelmMeterBallistics(int width, int height);

    /** v clamped to 0...1 (not a number is 0); answers whether the meter wants a redraw (a new tick). */
    bool setLevel(double v, std::int64_t tick);
    /** One draw at tick: the lit bar's new extent, remembered. Horizontal: its length from the left edge;
        vertical: how far below the top edge it starts. */
    int draw(std::int64_t tick);

    bool isHorizontal() const { return horizontal; }
    double fallSpeed() const { return pixelsPerTick; } // pixels per tick
    double level() const { return value; }
    double heldPeak() const { return peak; }

private:
    int length() const { return horizontal ? width : height; }

    int width, height;
    bool horizontal;
    double pixelsPerTick;
    int shown; // horizontal: length; vertical: position of the bar's top
    double value = 0.0;
    double peak = 0.0;
    std::int64_t peakExpires = 0;
    std::int64_t lastDraw = 0;
    std::int64_t lastUpdate = -1;
};

} // namespace pelm
