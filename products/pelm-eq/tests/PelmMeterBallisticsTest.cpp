/*
 * Checks the arithmetic of a level meter without a window: levels become fractions of the bar, and
 * fractions become whole pixels. Time comes in as a tick number with each call, so the tests can
 * jump over seconds without waiting. A level is set first and then drawn at the same tick; the bar
 * rises at once but falls only as far as the ticks since the last draw allow. The held peak is
 * kept apart from the bar and follows the levels set.
 */
#include "products/pelm-eq/PelmMeterBallistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using pelm::meterFraction;
using pelm::PelmMeterBallistics;

// The product's input meters: 228 x 5 pixels.
constexpr int kLength = 228;
// The longer side decides the direction: 228 by 5 lies flat, and the same numbers swapped stand
// upright.
constexpr int kThickness = 5;

TEST(PelmMeterBallistics, mapsLevelsOntoTheMeterPiecewiseInDecibels) {
    struct LevelCase {
        double level;
        double fraction;
        const char* catches;
    };
    // The scale bends at -50, -40, -30 and -20 dB, where the fractions are 0.075, 0.15, 0.3 and
    // 0.5. Halfway between two bends the fraction is halfway too: -45 dB gives (0.075 + 0.15) / 2
    // = 0.1125. Below -60 dB it drops straight from 0.025 to 0.
    const LevelCase cases[] = {
        {1.0, 1.0, "full scale fills the meter"},
        {2.0, 1.0, "above full scale stays full"},
        {0.1, 0.5, "-20 dB is half"},
        {0.001, 0.025, "-60 dB is 2.5 %"},
        {0.000999, 0.0, "below -60 dB is nothing"},
        {0.0, 0.0, "silence is nothing"},
        {std::pow(10.0, -50.0 / 20.0), 0.075, "-50 dB joins the first two segments"},
        {std::pow(10.0, -40.0 / 20.0), 0.15, "-40 dB"},
        {std::pow(10.0, -30.0 / 20.0), 0.3, "-30 dB"},
        {std::pow(10.0, -45.0 / 20.0), 0.1125, "within a segment it is linear in dB"},
        {std::pow(10.0, -10.0 / 20.0), 0.75, "-10 dB in the top segment"},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_NEAR(meterFraction(c.level), c.fraction, 1e-9);
    }
}

TEST(PelmMeterBallistics, drawsTheBarOfTheLevelAtOnceOnARise) {
    struct BarCase {
        double level;
        int length;
    };
    // Lengths are cut to whole pixels: 0.001 gives 0.025 * 228 = 5.7, drawn as 5. NaN counts as
    // silence.
    for (const BarCase& c : {BarCase{1.0, 228}, BarCase{0.1, 114}, BarCase{0.001, 5}, BarCase{0.0005, 0},
                             BarCase{std::numeric_limits<double>::quiet_NaN(), 0}}) {
        SCOPED_TRACE(c.level);
        PelmMeterBallistics meter(kLength, kThickness);
        meter.setLevel(c.level, 100);
        EXPECT_EQ(meter.draw(100), c.length);
    }
    // Vertical: the bar starts that far below the top.
    PelmMeterBallistics vertical(kThickness, kLength);
    ASSERT_FALSE(vertical.isHorizontal());
    EXPECT_EQ(vertical.draw(1), kLength) << "an empty vertical meter";
    // Half the scale leaves 228 - 114 = 114 pixels above the bar, the same number as its length.
    vertical.setLevel(0.1, 2);
    EXPECT_EQ(vertical.draw(2), 114);
}

TEST(PelmMeterBallistics, fallsFromFullScaleAtItsFallSpeed) {
    PelmMeterBallistics meter(kLength, kThickness);
    // The full length takes 160 ticks, so 228 / 160 = 1.425. For 40 pixels that would be 0.25,
    // which is raised to 1.
    EXPECT_DOUBLE_EQ(meter.fallSpeed(), 1.425);
    EXPECT_DOUBLE_EQ(PelmMeterBallistics(40, 5).fallSpeed(), 1.0) << "never slower than a pixel a tick";
    struct FallCase {
        int ticks;
        int length;
        const char* catches;
    };
    const FallCase cases[] = {
        {1, 227, "one tick allows one whole pixel"},
        {40, 228 - 57, "1.425 pixels a tick"},
        {100, 228 - 142, "the allowed fall is cut to whole pixels"},
        {160, 0, "the whole length in 160 ticks, about 2.7 s"},
        {5000, 0, "a long pause falls at most to the level"},
    };
    for (const FallCase& c : cases) {
        SCOPED_TRACE(c.catches);
        PelmMeterBallistics falling(kLength, kThickness);
        // The draw at tick 1000 sets the point from which the fall is counted. After 100 ticks it
        // allows 142.5 pixels, cut to 142.
        falling.setLevel(1.0, 1000);
        ASSERT_EQ(falling.draw(1000), kLength);
        falling.setLevel(0.0, 1000 + c.ticks);
        EXPECT_EQ(falling.draw(1000 + c.ticks), c.length);
    }
    // A pause of more than 200 ticks counts as 200: the bar still falls to its target.
    PelmMeterBallistics paused(kLength, kThickness);
    // Even 200 ticks allow 200 * 1.425 = 285 pixels, more than the 114 the bar has to fall, so the
    // limit does not hold it up.
    paused.setLevel(1.0, 0);
    paused.draw(0);
    paused.setLevel(0.1, 10000);
    EXPECT_EQ(paused.draw(10000), 114);
}

TEST(PelmMeterBallistics, holdsAPeakForOneSecondAndAsksForOneRedrawATick) {
    PelmMeterBallistics meter(kLength, kThickness);
    EXPECT_TRUE(meter.setLevel(0.8, 10));
    EXPECT_FALSE(meter.setLevel(0.3, 10)) << "the same tick asks no second redraw";
    EXPECT_DOUBLE_EQ(meter.level(), 0.3);
    EXPECT_DOUBLE_EQ(meter.heldPeak(), 0.8);
    EXPECT_TRUE(meter.setLevel(0.3, 69));
    EXPECT_DOUBLE_EQ(meter.heldPeak(), 0.8) << "held for 60 ticks";
    // The peak was taken at tick 10. Tick 69 is 59 ticks later and still holds it; tick 70 is the
    // sixtieth and lets it go.
    meter.setLevel(0.3, 70);
    EXPECT_DOUBLE_EQ(meter.heldPeak(), 0.3) << "then it takes the level";
    meter.setLevel(0.9, 71);
    EXPECT_DOUBLE_EQ(meter.heldPeak(), 0.9) << "a higher level takes it at once";
    meter.setLevel(5.0, 72);
    EXPECT_DOUBLE_EQ(meter.level(), 1.0) << "levels are clamped";
}

TEST(PelmMeterBallistics, countsTicksOfASixtiethOfASecond) {
    const std::int64_t first = pelm::pelmTicksNow();
    const std::int64_t second = pelm::pelmTicksNow();
    EXPECT_GT(first, 0);
    // Both calls can fall within one tick, so equal values are allowed.
    EXPECT_GE(second, first);
}

} // namespace
