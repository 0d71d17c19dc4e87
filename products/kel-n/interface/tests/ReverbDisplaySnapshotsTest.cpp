/*
 * Steps the reverb display's decay snapshots through time by hand and checks when they are taken,
 * how they age, and what shape they get. Time enters only as the milliseconds passed to
 * updateSnapshots, so no test waits on a real clock. One call ages the snapshots already held and
 * takes at most one new one, which goes to position 0 and moves the others one position on. The
 * levels come from a fake spectrum through a plotter, and an empty position has the age -1.
 */
#include "products/kel-n/interface/ReverbDisplay.h"

#include "ReverbFixture.h"

#include "dravenlit/interface/SpectrumPlotter.h"
#include "dravenlit/interface/tests/DisplayFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using kelntest::ReverbFixture;
using kelntest::Shape;

/** The display with the reverb's input spectrum as its first plotter (hidden, as in the Reverb+Post mode). */
struct SnapshotFixture : ReverbFixture {
    SnapshotFixture() : source(2048), plotter(display, &source) {
        for (std::size_t k = 0; k < source.bins.size(); ++k)
            source.bins[k] = 0.2f / std::sqrt(static_cast<float>(k + 1)) * (k == 46 ? 8.0f : 1.0f);
        ++source.serial;
        display.addPlotter(plotter);
        // These two updates bring the plotter's levels up before a test starts. They can also take
        // snapshots and advance the clock, so clearSnapshots follows, and each test begins with no
        // snapshot and a clock at 0.
        display.updateSpectra(0.0f);
        display.updateSpectra(2000.0f);
        display.clearSnapshots();
    }
    // The display belongs to the base class and outlives the plotter and source declared here, so
    // the plotter has to be detached before those members go.
    ~SnapshotFixture() { display.removePlotter(plotter); }
    int taken() const {
        int n = 0;
        for (int i = 0; i < ReverbDisplay::kSnapshotCount; ++i)
            n += display.snapshot(i).age >= 0 ? 1 : 0;
        return n;
    }
    displays::testing::FakeSpectrum source;
    SpectrumPlotter plotter;
};

TEST(ReverbDisplaySnapshots, takesOneEveryTwelfthOfTheDecayTimeAndAtMostOnePerFrame) {
    SnapshotFixture f;
    ASSERT_EQ(f.plotter.spectrumPresenter().outputCount(), 600) << "one level per column";
    f.display.decayTime.set(2000.0f);
    // 2000 / 12 = 166.67 ms of clock time between snapshots.
    f.display.updateSnapshots(166.0f);
    EXPECT_EQ(f.taken(), 0);
    // 166 + 1 = 167 ms passes 166.67, so this frame takes the first snapshot. The 0.33 ms beyond
    // the interval is dropped, not carried into the next cycle.
    f.display.updateSnapshots(1.0f);
    EXPECT_EQ(f.taken(), 1);
    EXPECT_EQ(f.display.snapshot(0).age, 0);
    EXPECT_EQ(f.display.snapshotClockMs(), 0.0f) << "the clock restarts at the youngest snapshot";
    for (int frame = 0; frame < 4; ++frame)
        f.display.updateSnapshots(40.0f);
    EXPECT_EQ(f.taken(), 1) << "160 ms later there is still one";
    f.display.updateSnapshots(40.0f);
    EXPECT_EQ(f.taken(), 2);
    EXPECT_EQ(f.display.snapshot(1).age, 200) << "the older one moved one position on";
    f.display.updateSnapshots(10000.0f);
    EXPECT_EQ(f.taken(), 3) << "a long frame takes one snapshot, not sixty";
    EXPECT_EQ(f.display.snapshot(0).levels.size(), 600u);
}

TEST(ReverbDisplaySnapshots, withoutAPlotterNoneIsTakenAndTheClockKeepsGrowing) {
    ReverbFixture f;
    f.display.updateSnapshots(5000.0f);
    f.display.updateSnapshots(5000.0f);
    EXPECT_EQ(f.display.snapshotClockMs(), 10000.0f);
    for (int i = 0; i < ReverbDisplay::kSnapshotCount; ++i)
        EXPECT_EQ(f.display.snapshot(i).age, -1);
}

// The fade-in is 0.15 × the decay time, rounded to whole milliseconds and capped at 500: 210 gives
// 31.5 and so 32, 3333 gives 499.95 and so 500, and 10000 would give 1500 but stops at 500.
TEST(ReverbDisplaySnapshots, fadeInOverFifteenPercentOfTheDecayTimeAtMostHalfASecond) {
    struct Case {
        float decayTime;
        int fadeIn;
    };
    const Case cases[] = {{2000.0f, 300}, {1000.0f, 150}, {3333.0f, 500}, {10000.0f, 500}, {210.0f, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decayTime);
        SnapshotFixture f;
        f.display.decayTime.set(c.decayTime);
        f.display.updateSnapshots(c.decayTime);
        ASSERT_EQ(f.taken(), 1);
        EXPECT_EQ(f.display.snapshot(0).fadeIn, c.fadeIn);
    }
}

TEST(ReverbDisplaySnapshots, sinkStartsAtZeroAndNeverPassesFifty) {
    SnapshotFixture f;
    f.display.decayTime.set(2000.0f);
    f.display.updateSnapshots(200.0f);
    ASSERT_EQ(f.taken(), 1);
    EXPECT_EQ(f.display.snapshot(0).sink, 0.0f);
    f.display.updateSnapshots(100.0f);
    // 100² × (0.004 / 2000 + 0.000008)
    EXPECT_NEAR(f.display.snapshot(0).sink, 0.1f, 1e-5f);
    // This frame is also long enough to take a new snapshot, so the one being followed is now at
    // position 1.
    f.display.updateSnapshots(1.0e6f);
    EXPECT_EQ(f.display.snapshot(1).sink, 50.0f);
}

TEST(ReverbDisplaySnapshots, levelsFallByTheColumnsDecayFactorButNoFasterThanAtOneTenth) {
    struct Case {
        float factor;
        float effective;
        const char* catches;
    };
    const Case cases[] = {{2.0f, 2.0f, "a longer decay falls slower"},
                          {1.0f, 1.0f, "the plain decay"},
                          {0.1f, 0.1f, "at the limit"},
                          {0.01f, 0.1f, "below 0.1 a column decays as at 0.1"},
                          {0.0f, 0.1f, "a factor of 0 divides by 0.1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        SnapshotFixture f;
        f.display.decayTime.set(1000.0f);
        f.display.updateSnapshots(100.0f);
        ASSERT_EQ(f.taken(), 1);
        // A copy is needed, because the next update lowers the levels of this same snapshot. Its
        // 20 ms stay under the interval of 1000 / 12 = 83.3 ms, so position 0 still holds that
        // snapshot afterwards.
        const std::vector<float> before = f.display.snapshot(0).levels;
        f.display.decayFactors.assign(604, c.factor);
        f.display.updateSnapshots(20.0f);
        // With the factor 1 the drop is 600 / 3000 = 0.2; with 2 it is 0.1, and with 0.1 or less
        // it is 2.
        const float drop = 30.0f * 20.0f / (c.effective * (1000.0f + 2000.0f));
        EXPECT_NEAR(before[100] - f.display.snapshot(0).levels[100], drop, drop * 1e-4f);
    }
}

TEST(ReverbDisplaySnapshots, shrinkTowardsSixtyPercentOfTheWidthAndCloseToTheBottom) {
    SnapshotFixture f;
    f.display.decayTime.set(2000.0f);
    f.display.updateSnapshots(200.0f);
    f.display.updateSnapshots(1000.0f);
    const ReverbDisplay::DecaySnapshot& s = f.display.snapshot(0);
    ASSERT_EQ(s.points.size(), 604u);
    EXPECT_EQ(s.points[0], s.points[2]);
    EXPECT_EQ(s.points[603], f.display.height());
    // Each column reads its level from nearer the centre at 60 % of the width (360), by 1 / (1 + age x
    // (0.025 / 2000 + 0.000025)) = 0.964 at one second: the peak at 1 kHz, left of the centre, is read
    // from further out on the screen.
    const float peakX = f.display.frequencyToX(1000.0f);
    // y grows downwards, so the smallest value is the highest point. The two extra points at each
    // end are left out, and taking off 2 turns the position into a screen column.
    const auto highest = std::min_element(s.points.begin() + 2, s.points.end() - 2) - s.points.begin() - 2;
    EXPECT_NEAR(static_cast<float>(highest), 360.0f - (360.0f - peakX) / 0.964f, 1.0f);
}

TEST(ReverbDisplaySnapshots, turningThemOnAgainStartsANewCycle) {
    SnapshotFixture f;
    f.display.updateSnapshots(200.0f);
    ASSERT_EQ(f.taken(), 1);
    f.display.showDecaySnapshots.set(false);
    f.display.showDecaySnapshots.set(true);
    EXPECT_EQ(f.taken(), 0);
}

} // namespace
