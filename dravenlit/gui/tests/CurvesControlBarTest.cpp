/*
 * Checks the curves of a graph and the bar that lays controls out in a row. The curve tests read
 * interpolated values, fit cubic segments through four points, and hold the batched and four-wide
 * forms to exactly the results of the single ones. The bar tests describe children as BarChildSpec
 * values, which add() turns into controls and hands to the fixture's bar; the bar shares out the
 * width, places the row and fires laidOut, and the tests read the frames and count the firings.
 * Changes made under a Hold on the bar lead to one layout when it closes.
 */
#include "dravenlit/gui/ControlBar.h"
#include "dravenlit/gui/Cubic.h"
#include "dravenlit/gui/Graph.h"
#include "dravenlit/gui/tests/FakeInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace gui {
namespace {

constexpr float kCurveNaN = std::numeric_limits<float>::quiet_NaN();

// ---------------------------------------------------------------------------------------------------------------
// Graph

TEST(Graph, interpolatesBetweenSamplesAndRepeatsTheEndsStillWeightedByT) {
    const std::vector<float> samples{0.0f, 10.0f, 20.0f};
    struct Case {
        int offset;
        float x;
        float expected;
        const char* catches;
    };
    // The sample position is offset + x. For offset 1 and x -1.5 it is -0.5: the index is held at
    // 0, the weight stays 0.5, and the result is halfway from 0 to 10. For offset -2 and x 2.25 it
    // is 0.25, which gives 2.5. Positions such as 1e30 have to be limited before they become an
    // index, since converting a float outside the range of int is undefined.
    const Case cases[] = {
        {0, 0.5f, 5.0f, "linear between the first two samples"},
        {0, 1.0f, 10.0f, "a whole x reads its sample"},
        {0, 2.7f, 20.0f, "both indices are limited to the last sample"},
        {0, -0.5f, 5.0f, "the index clamps to 0 while t stays 0.5 between the first two samples"},
        {0, -3.0f, 0.0f, "far left repeats the first sample"},
        {0, 1e30f, 20.0f, "a huge x repeats the last sample"},
        {0, -1e30f, 0.0f, "a huge negative x repeats the first sample"},
        {1, 0.0f, 10.0f, "offset is the index of the sample at x = 0"},
        {1, -1.5f, 5.0f, "offset and clamping together"},
        {-2, 2.25f, 2.5f, "a negative offset"},
    };
    Graph graph;
    // The graph is given a pointer, so the vector has to live as long as the graph reads it.
    graph.samples = &samples;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        graph.offset = c.offset;
        EXPECT_FLOAT_EQ(graph.valueAt(c.x), c.expected);
    }
}

TEST(Graph, isZeroWithoutSamplesAndConstantWithOne) {
    Graph graph;
    EXPECT_EQ(graph.valueAt(0.5f), 0.0f);
    const std::vector<float> none;
    graph.samples = &none;
    EXPECT_EQ(graph.valueAt(0.5f), 0.0f);
    // Without samples even a far offset and a NaN give 0, so an empty list has to be dealt with
    // before x can enter the result.
    graph.offset = 1000;
    EXPECT_EQ(graph.valueAt(kCurveNaN), 0.0f);

    const std::vector<float> one{7.0f};
    graph.samples = &one;
    // With one sample both ends of the interpolation are the same 7, so the weight makes no
    // difference, however far x lies outside.
    for (const float x : {-2.0f, 0.0f, 0.25f, 3.5f})
        EXPECT_FLOAT_EQ(graph.valueAt(x), 7.0f) << x;
    // Not a number in, not a number out: the canvas draws nothing there.
    EXPECT_TRUE(std::isnan(graph.valueAt(kCurveNaN)));
}

// ---------------------------------------------------------------------------------------------------------------
// Cubic and fitSegment

using CurvePoint = BasicPoint<float>;

/** Slope of the fitted polynomial at x. */
double cubicSlope(const Cubic& cubic, double x) {
    // The derivative of c0 + c1 x + c2 x^2 + c3 x^3. The coefficients belong to powers of x
    // itself, not of the distance from p1, so x goes in unshifted.
    return cubic.c1 + 2.0 * cubic.c2 * x + 3.0 * cubic.c3 * x * x;
}

// On a straight line the neighbours' slopes equal the segment's own, so c2 and c3 must vanish. For
// (2, 9) and (4, 13) the slope is 4 / 2 = 2 and the intercept 9 - 2 * 2 = 5. The row with unequal
// spacing fails if a rise is not divided by its own width.
TEST(Cubic, throughCollinearPointsIsTheirStraightLine) {
    struct Case {
        CurvePoint p0, p1, p2, p3;
        double slope, intercept;
        const char* catches;
    };
    const Case cases[] = {
        {{0, 0}, {1, 1}, {2, 2}, {3, 3}, 1.0, 0.0, "y = x at unit spacing"},
        {{0, 5}, {2, 9}, {4, 13}, {6, 17}, 2.0, 5.0, "the neighbours' rises are scaled to the segment's width"},
        {{10, 4}, {11, 3}, {12, 2}, {13, 1}, -1.0, 14.0, "falling points"},
        {{0, 0}, {2, 1}, {6, 3}, {7, 3.5f}, 0.5, 0.0, "unequal spacing on either side"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Cubic cubic;
        fitSegment(cubic, c.p0, c.p1, c.p2, c.p3);
        EXPECT_NEAR(cubic.c3, 0.0, 1e-9);
        EXPECT_NEAR(cubic.c2, 0.0, 1e-9);
        EXPECT_NEAR(cubic.c1, c.slope, 1e-9);
        EXPECT_NEAR(cubic.c0, c.intercept, 1e-7);
        // Steps through the segment in eighths, with both ends included.
        for (int k = 0; k <= 8; ++k) {
            const float x = c.p1.x + (c.p2.x - c.p1.x) * static_cast<float>(k) / 8.0f;
            EXPECT_NEAR(cubic.valueAt(x), c.slope * x + c.intercept, 1e-5) << x;
        }
    }
}

// The tangent at an inner point depends on the segments on both sides of it: it is 0 where they
// run in opposite directions or one is level. In the first row a rise of 2 before p1 turns into a
// fall of 1, so the start is flat; at p2 the curve falls by 1 on either side, so the end is not.
TEST(Cubic, startsOrEndsFlatAtALocalExtreme) {
    struct Case {
        CurvePoint p0, p1, p2, p3;
        bool flatAtStart, flatAtEnd;
        const char* catches;
    };
    const Case cases[] = {
        {{0, 0}, {1, 2}, {2, 1}, {3, 0}, true, false, "a peak at p1"},
        {{0, 2}, {1, 0}, {2, 1}, {3, 2}, true, false, "a valley at p1"},
        {{0, 0}, {1, 1}, {2, 2}, {3, 1}, false, true, "a peak at p2"},
        {{0, 3}, {1, 2}, {2, 1}, {3, 4}, false, true, "a valley at p2"},
        {{0, 1}, {1, 1}, {2, 2}, {3, 3}, true, false, "a plateau before p1 is no slope to continue"},
        {{0, 0}, {1, 1}, {2, 1}, {3, 2}, true, true, "a flat segment stays flat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Cubic cubic;
        fitSegment(cubic, c.p0, c.p1, c.p2, c.p3);
        EXPECT_NEAR(cubic.valueAt(c.p1.x), c.p1.y, 1e-5);
        EXPECT_NEAR(cubic.valueAt(c.p2.x), c.p2.y, 1e-5);
        const double start = cubicSlope(cubic, c.p1.x);
        const double end = cubicSlope(cubic, c.p2.x);
        // Compares two truth values, so the check also fails when a tangent that should carry a
        // slope comes out flat.
        EXPECT_EQ(std::fabs(start) < 1e-9, c.flatAtStart) << start;
        EXPECT_EQ(std::fabs(end) < 1e-9, c.flatAtEnd) << end;
    }
}

TEST(Cubic, neverOvershootsBetweenMonotoneNeighbours) {
    // With a fixed seed the same library gives the same points on each run, so the trial number in
    // the trace is enough to find a failure again.
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> spacing(1.0f, 20.0f);
    std::uniform_real_distribution<float> rise(0.0f, 10.0f);
    for (int trial = 0; trial < 500; ++trial) {
        // Even trials rise and odd ones fall.
        const float direction = trial % 2 == 0 ? 1.0f : -1.0f;
        CurvePoint p[4];
        p[0] = {spacing(random) - 10.0f, rise(random) - 5.0f};
        for (int k = 1; k < 4; ++k) {
            // Every fourth step is flat, so that equal neighbours are covered too.
            const float step = random() % 4 == 0 ? 0.0f : rise(random);
            // Each x lies at least 1 beyond the last, so no segment is degenerate. Each y moves in
            // the trial's direction or stays, which makes the four points monotone.
            p[k] = {p[k - 1].x + spacing(random), p[k - 1].y + direction * step};
        }
        Cubic cubic;
        fitSegment(cubic, p[0], p[1], p[2], p[3]);
        const float low = std::min(p[1].y, p[2].y), high = std::max(p[1].y, p[2].y);
        // Leaves room for rounding in the float results, so a curve that is level does not fail
        // for a last bit.
        constexpr float kTolerance = 1e-4f;
        SCOPED_TRACE(trial);
        EXPECT_NEAR(cubic.valueAt(p[1].x), p[1].y, kTolerance);
        EXPECT_NEAR(cubic.valueAt(p[2].x), p[2].y, kTolerance);
        float previous = p[1].y;
        for (int k = 0; k <= 64; ++k) {
            const float x = p[1].x + (p[2].x - p[1].x) * static_cast<float>(k) / 64.0f;
            const float y = cubic.valueAt(x);
            // ASSERT ends the whole test at the first bad value, where EXPECT could give messages
            // for 65 positions in each of 500 trials.
            ASSERT_GE(y, low - kTolerance) << x;
            ASSERT_LE(y, high + kTolerance) << x;
            // Multiplying by direction turns a fall into a rise, so one comparison covers both
            // kinds of trial.
            ASSERT_GE(direction * (y - previous), -kTolerance) << x;
            previous = y;
        }
    }
}

TEST(Cubic, aDegenerateSegmentSpansOnePointAndBadInputStaysHarmless) {
    // x2 <= x1: the tangents stay flat and the curve runs from p1 over one point to y2.
    Cubic cubic;
    // Both inner points have x = 5. The width counts as one point, so the curve leaves (5, 1) and
    // meets 3 at x = 6, where dividing by the true width would mean dividing by zero.
    fitSegment(cubic, {0, 0}, {5, 1}, {5, 3}, {6, 4});
    EXPECT_NEAR(cubic.valueAt(5.0f), 1.0f, 1e-5);
    EXPECT_NEAR(cubic.valueAt(6.0f), 3.0f, 1e-5);
    EXPECT_NEAR(cubicSlope(cubic, 5.0), 0.0, 1e-9);
    EXPECT_NEAR(cubicSlope(cubic, 6.0), 0.0, 1e-9);

    // Here p2 lies to the left of p1. The check asks for finite coefficients, because a single NaN
    // or infinity among them would spoil the values read from the segment.
    fitSegment(cubic, {0, 0}, {5, 1}, {2, 3}, {6, 4});
    EXPECT_TRUE(std::isfinite(cubic.c0) && std::isfinite(cubic.c1) && std::isfinite(cubic.c2) &&
                std::isfinite(cubic.c3));
    // Neighbours that are not numbers shape nothing: p1 and p2 are still met.
    const CurvePoint neighbours[][2] = {{{0, kCurveNaN}, {kCurveNaN, 3}}, {{kCurveNaN, 0}, {3, kCurveNaN}}};
    for (const auto& n : neighbours) {
        fitSegment(cubic, n[0], {1, 1}, {2, 2}, n[1]);
        EXPECT_NEAR(cubic.valueAt(1.0f), 1.0f, 1e-5);
        EXPECT_NEAR(cubic.valueAt(2.0f), 2.0f, 1e-5);
    }
}

TEST(Cubic, batchedFitsMatchFitSegmentBitForBit) {
    // One row holding every branch: rises, falls, extremes, plateaus, uneven and sub-point spacing, a
    // degenerate step and a neighbour that is not a number.
    const std::vector<float> x{-1, 0, 1, 3, 4, 9, 10, 10, 14, 20, 21, 40, 41, 60, 61.5f, 70, 71};
    const std::vector<float> y{-12, -12, -3, -8, -8, 2, 5, 1, -30, -30, kCurveNaN, -20, -10, 4, 4.5f, -1, -2};
    std::vector<std::int32_t> first;
    // Segment k uses the points k - 1 to k + 2, so k runs from 1 to 14 for these 17 points. The
    // counts tried below are therefore 0, 1, 13 and 14, and the last two leave one or two segments
    // over after groups of four.
    for (std::int32_t k = 1; k + 2 < static_cast<std::int32_t>(x.size()); ++k) first.push_back(k);
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, first.size() - 1, first.size()}) {
        SCOPED_TRACE(count);
        std::vector<Cubic> plain(count), wide(count);
        fitSegments(x.data(), y.data(), first.data(), static_cast<std::int32_t>(count), plain.data());
        fitSegmentsFourWide(x.data(), y.data(), first.data(), static_cast<std::int32_t>(count), wide.data());
        for (std::size_t j = 0; j < count; ++j) {
            // first[j] is the index of the segment's left point. The expected fit gathers the four
            // points around it by hand and passes them to fitSegment, which sets the standard for
            // both batched forms.
            const auto k = static_cast<std::size_t>(first[j]);
            Cubic expected;
            fitSegment(expected, {x[k - 1], y[k - 1]}, {x[k], y[k]}, {x[k + 1], y[k + 1]}, {x[k + 2], y[k + 2]});
            for (const Cubic* fitted : {&plain[j], &wide[j]}) {
                SCOPED_TRACE(::testing::Message() << "segment " << j << (fitted == &wide[j] ? " four-wide" : " plain"));
                // Equal, or both not a number (whose sign bit the operand order may flip).
                const double got[] = {fitted->c0, fitted->c1, fitted->c2, fitted->c3};
                const double want[] = {expected.c0, expected.c1, expected.c2, expected.c3};
                for (int c = 0; c < 4; ++c)
                    EXPECT_TRUE(got[c] == want[c] || (std::isnan(got[c]) && std::isnan(want[c])))
                        << "c" << c << ": " << got[c] << " against " << want[c];
            }
        }
    }
}

TEST(Cubic, filledRunsMatchValueAtBitForBit) {
    // Fitted the way the spectrum presenter fits its segments: large x, so the coefficients cancel heavily.
    const CurvePoint shapes[][4] = {
        {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
        {{880, -40.5f}, {900, -31.25f}, {941, -60.0f}, {950, -75.0f}},
        {{-1, -12}, {0, -12}, {37, -3.5f}, {80, 7}},
        {{1150, 5}, {1170, 9.75f}, {1199, 2}, {1200, -1}},
    };
    // A run of whole x positions: first, first + 1 and so on, count of them.
    struct Run {
        std::int32_t first, count;
    };
    // The lengths 0, 1, 3, 4, 5, 29 and 81 lie below, on and just above multiples of four, so full
    // groups and remainders are both covered. Each run is used with each shape, even outside the
    // segment it was fitted to, since the polynomial can be evaluated there too.
    const Run runs[] = {{0, 0}, {0, 1}, {5, 3}, {-3, 4}, {900, 5}, {1170, 29}, {-1, 81}};
    for (const auto& shape : shapes) {
        Cubic cubic;
        fitSegment(cubic, shape[0], shape[1], shape[2], shape[3]);
        for (const Run& run : runs) {
            SCOPED_TRACE(::testing::Message() << "segment from " << shape[1].x << ", run " << run.first << " + "
                                            << run.count);
            // One guard value past the run on either side: neither form writes beyond count.
            std::vector<float> plain(static_cast<std::size_t>(run.count) + 2, 99.0f), wide = plain;
            // Writing starts at data() + 1, so index 0 and index count + 1 hold the guards. A
            // count of 0 still leaves these two to check.
            fillCubic(cubic, run.first, run.count, plain.data() + 1);
            fillCubicFourWide(cubic, run.first, run.count, wide.data() + 1);
            EXPECT_EQ(plain.front(), 99.0f);
            EXPECT_EQ(plain.back(), 99.0f);
            EXPECT_EQ(wide.front(), 99.0f);
            EXPECT_EQ(wide.back(), 99.0f);
            for (std::int32_t i = 0; i < run.count; ++i) {
                // Element i belongs to x = first + i. The equality is exact, so the three forms
                // have to round alike: another order of operations or a fused multiply-add could
                // change the last bit.
                const float expected = cubic.valueAt(static_cast<float>(run.first + i));
                ASSERT_EQ(plain[static_cast<std::size_t>(i) + 1], expected) << "plain at " << run.first + i;
                ASSERT_EQ(wide[static_cast<std::size_t>(i) + 1], expected) << "four-wide at " << run.first + i;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// ControlBar

/** One child of a bar as a table describes it; a flexible child's width is its base width. */
struct BarChildSpec {
    bool isFlexible = false;
    float width = 0.0f;
    // Weight and limits reach a control only when isFlexible is set; add() ignores them for a
    // fixed child.
    float weight = 1.0f;
    float minimum = 0.0f;
    // 0 means no upper limit: a child with this default grows to 200 points in the first row of
    // the sharing test.
    float maximum = 0.0f;
    bool isHidden = false;
    float height = 10.0f;
};

// Fills the fields by position, as flexibleChild does, so a field that is added or moved in
// BarChildSpec has to be matched in both.
BarChildSpec fixedChild(float width, float height = 10.0f) {
    return {false, width, 1.0f, 0.0f, 0.0f, false, height};
}
BarChildSpec flexibleChild(float base, float weight = 1.0f, float minimum = 0.0f, float maximum = 0.0f) {
    return {true, base, weight, minimum, maximum, false, 10.0f};
}
// Changes its own copy, so it can be wrapped around either of the other helpers inside a table.
BarChildSpec hiddenChild(BarChildSpec spec) {
    spec.isHidden = true;
    return spec;
}

/** Counts an event's firings. */
struct BarFiringCount {
    // Binds the event to this object's address, so the counter has to stay where it is while the
    // event can fire. Firings from before its construction are not counted.
    explicit BarFiringCount(NotifyEvent& event) { event.add(NotifyEvent::bind(*this, &BarFiringCount::onFired)); }
    void onFired() { ++count; }
    int count = 0;
};

/** A bar 300 x 40 points at the origin, left-aligned unless a test says otherwise. */
class ControlBarFixture : public ::testing::Test {
protected:
    ControlBarFixture() { makeBar(); }

    // Overwrites the pointer without deleting the former bar, so a test that calls this again
    // deletes that bar first.
    void makeBar() {
        bar = new ControlBar(ui);
        bar->setFrame(0, 0, 300, 40);
        bar->alignment.set(Alignment::left);
    }

    Control* add(const BarChildSpec& spec) {
        Control* child = nullptr;
        if (spec.isFlexible) {
            auto* flexible = new FlexibleControl(ui);
            flexible->weight.set(spec.weight);
            flexible->minimumWidth.set(spec.minimum);
            flexible->maximumWidth.set(spec.maximum);
            child = flexible;
        } else {
            child = new Control(ui);
        }
        // The child is sized while it has no bar, because a flexible child's base width then
        // follows its width and ends up as spec.width.
        child->setSize(spec.width, spec.height);
        child->visible.set(!spec.isHidden);
        // Comes last, so the bar receives a finished child and lays out once for it instead of
        // once for each property.
        child->parent.set(bar);
        return child;
    }

    // The hold ends as the function returns, so the caller already finds the children at their
    // final widths and places.
    std::vector<Control*> addAll(const std::vector<BarChildSpec>& specs) {
        // One hold: the row is laid out once, with every child in it.
        UpdatedObject::Hold hold(*bar);
        std::vector<Control*> made;
        for (const BarChildSpec& spec : specs)
            made.push_back(add(spec));
        return made;
    }

    testing::FakeInterface ui;
    ControlBar* bar = nullptr;
};

// Free space is the bar's width less margins, spacing and the visible children's base widths. For
// bases of 20 and 20 in 140 that is 100; weights 1 and 3 add 25 and 75, giving 45 and 95. The row
// ending in 10, 44, 46 takes two passes: 33, 33 and 34 are offered, the first child stops at 10,
// and the 23 it leaves are split into 11 and 12.
TEST_F(ControlBarFixture, sharesTheFreeSpaceByWeightWithinEachChildsLimits) {
    struct Case {
        const char* catches;
        float barWidth;
        float margin;
        float spacing;
        std::vector<BarChildSpec> children;
        std::vector<float> widths;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"the flexible child takes what the fixed ones leave", 300, 0, 0,
         {fixedChild(50), fixedChild(50), flexibleChild(20)}, {50, 50, 200}},
        {"weights 1 and 3 share 100 points as 25 and 75", 100, 0, 0, {flexibleChild(0, 1), flexibleChild(0, 3)},
         {25, 75}},
        {"a child at its maximum stops and the rest goes to the other", 100, 0, 0,
         {flexibleChild(0, 1, 0, 30), flexibleChild(0, 1)}, {30, 70}},
        {"what a limited child cannot take is shared again in later passes", 100, 0, 0,
         {flexibleChild(0, 1, 0, 10), flexibleChild(0), flexibleChild(0)}, {10, 44, 46}},
        {"shares are cut to whole points at scale 1 and the last takes the rest", 100, 0, 0,
         {flexibleChild(0), flexibleChild(0), flexibleChild(0)}, {33, 33, 34}},
        {"a growth counts from the base width", 140, 0, 0, {flexibleChild(20, 1), flexibleChild(20, 3)}, {45, 95}},
        {"too little room shrinks a flexible child", 100, 0, 0, {fixedChild(50), flexibleChild(100)}, {50, 50}},
        {"but not below its minimum", 100, 0, 0, {fixedChild(50), flexibleChild(100, 1, 70)}, {50, 70}},
        {"a weight of 0 keeps the base width", 100, 0, 0, {flexibleChild(10, 0), flexibleChild(10)}, {10, 90}},
        {"a negative or NaN weight takes nothing and spoils nothing", 100, 0, 0,
         {flexibleChild(10, -1), flexibleChild(10, nan), flexibleChild(10)}, {10, 10, 80}},
        {"margins and spacing are not free space", 300, 10, 5, {fixedChild(50), flexibleChild(20)}, {50, 225}},
        {"a hidden child takes no room", 100, 0, 0, {hiddenChild(flexibleChild(30)), flexibleChild(0)}, {30, 100}},
        {"without a flexible child nothing grows", 300, 0, 0, {fixedChild(50), fixedChild(60)}, {50, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        bar->setSize(c.barWidth, 40);
        bar->margin.set(c.margin);
        bar->spacing.set(c.spacing);
        const std::vector<Control*> made = addAll(c.children);
        ASSERT_EQ(made.size(), c.widths.size());
        // Walks along the row as the expected left edge of the next visible child, starting at the
        // margin. Hidden children do not move it.
        float right = c.margin;
        for (std::size_t i = 0; i < made.size(); ++i) {
            EXPECT_FLOAT_EQ(made[i]->bounds().width(), c.widths[i]) << "child " << i;
            if (!made[i]->visible.get()) continue;
            // The spacing depends on the index in the list, not on whether a visible child came
            // before.
            if (i > 0) right += c.spacing;
            EXPECT_FLOAT_EQ(made[i]->frame.get().left, right) << "child " << i;
            right = made[i]->frame.get().right;
        }
        // The bar itself is reused, so its children must go before the next row adds its own.
        Control::deleteChildren(*bar);
    }
}

TEST_F(ControlBarFixture, cutsSharesToWholeDevicePixelsOfTheBackingScale) {
    struct Case {
        float scale;
        float single;
        const char* catches;
    };
    const Case cases[] = {
        {1.0f, 99.0f, "whole points"},
        {1.5f, 149.0f / 1.5f, "thirds of a point at 1.5"},
        {2.0f, 99.5f, "half points at 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ui.backing().setScaleFactor(c.scale);
        bar->setSize(100, 40);
        // 99.6 free points: the share is cut down, never rounded up.
        std::vector<Control*> made = addAll({fixedChild(0.4f), flexibleChild(0)});
        EXPECT_NEAR(made[1]->bounds().width(), c.single, 1e-4);
        Control::deleteChildren(*bar);

        made = addAll({flexibleChild(0), flexibleChild(0), flexibleChild(0)});
        float sum = 0.0f;
        for (Control* child : made) {
            // A width in points may be a fraction, so it is scaled back to pixels before it is
            // compared with a whole number. The tolerance is there because 1 / 1.5 has no exact
            // float.
            const float pixels = child->bounds().width() * c.scale;
            EXPECT_NEAR(pixels, std::round(pixels), 1e-3) << child->bounds().width();
            sum += child->bounds().width();
        }
        // 100 points are 100, 150 and 200 whole pixels at the three scales, so cutting the shares
        // must not lose any of the width.
        EXPECT_NEAR(sum, 100.0f, 1e-3);
        Control::deleteChildren(*bar);
    }
}

// The start is worked out from the total of 120, both margins included. Centred it is (300 - 120)
// / 2 = 90, and right-aligned 300 - 120 = 180, so the row ends at 280. The margin plays no part
// vertically: the short child's top is 0, (40 - 10) / 2 = 15 or 40 - 10 = 30.
TEST_F(ControlBarFixture, placesTheRowByAlignmentWithBothMarginsInTheTotal) {
    struct Case {
        Alignment alignment;
        Layout verticalAlignment;
        float left, right;
        float topOfShort, topOfTall;
        const char* catches;
    };
    // margin 10, children 60 x 10 and 40 x 20 in a bar of 300 x 40: the row is 100 wide, its total 120.
    const Case cases[] = {
        {Alignment::left, Layout::top, 10, 110, 0, 0, "alignment 0 starts at the margin"},
        {Alignment::centre, Layout::centre, 90, 190, 15, 10, "alignment 1 lies one margin left of the centre"},
        {Alignment::right, Layout::bottom, 180, 280, 30, 20, "alignment 2 ends two margins before the edge"},
    };
    bar->margin.set(10);
    // The same two children serve all the rows, so each step also shows that changing an alignment
    // moves a row already in place.
    const std::vector<Control*> made = addAll({fixedChild(60, 10), fixedChild(40, 20)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        bar->alignment.set(c.alignment);
        bar->verticalAlignment.set(c.verticalAlignment);
        EXPECT_FLOAT_EQ(made[0]->frame.get().left, c.left);
        EXPECT_FLOAT_EQ(made[1]->frame.get().right, c.right);
        EXPECT_FLOAT_EQ(made[0]->frame.get().top, c.topOfShort);
        EXPECT_FLOAT_EQ(made[1]->frame.get().top, c.topOfTall);
    }
}

// With the first child hidden, the second starts at 0 + 10 and the third at 10 + 20 + 10 = 40.
// With the middle one hidden, the third starts at 20 + 10 = 30, so just one spacing lies between
// the two that show.
TEST_F(ControlBarFixture, addsTheSpacingBeforeEveryVisibleChildButTheFirstOfTheList) {
    struct Case {
        int hidden;
        float lefts[3];
        const char* catches;
    };
    // Three children 20 wide, spacing 10; a hidden child keeps its place untouched.
    const Case cases[] = {
        {-1, {0, 30, 60}, "all shown"},
        {0, {0, 10, 40}, "a hidden first child still adds the spacing before the second"},
        {1, {0, 0, 30}, "a hidden middle child adds no spacing of its own"},
    };
    bar->spacing.set(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        std::vector<BarChildSpec> specs(3, fixedChild(20));
        if (c.hidden >= 0) specs[static_cast<std::size_t>(c.hidden)].isHidden = true;
        const std::vector<Control*> made = addAll(specs);
        for (int i = 0; i < 3; ++i) {
            // A hidden child is not placed, so its entry in lefts is a filler that is not
            // compared.
            if (i == c.hidden) continue;
            EXPECT_FLOAT_EQ(made[static_cast<std::size_t>(i)]->frame.get().left, c.lefts[i]) << i;
        }
        Control::deleteChildren(*bar);
    }
}

// The width is 4 + 30 + 6 + 40 + 4 = 84, with both margins, and the height is 25, that of the
// tallest child, without any margin. The short child is then aligned within 25, so its top is (25
// - 10) / 2 = 7.5 when centred. The bar's own position 5, 7 must not change.
TEST_F(ControlBarFixture, fitToContentTakesTheSizeOfTheRow) {
    struct Case {
        Layout verticalAlignment;
        float topOfShort;
        const char* catches;
    };
    const Case cases[] = {
        {Layout::top, 0.0f, "top"},
        {Layout::centre, 7.5f, "the shorter child centred on the tallest"},
        {Layout::bottom, 15.0f, "the shorter child at the tallest one's bottom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Restores the size as well as the place, because the row before has shrunk the bar to its
        // content.
        bar->setFrame(5, 7, 300, 40);
        {
            UpdatedObject::Hold hold(*bar);
            bar->alignment.set(Alignment::right);   // the row starts at the margin whatever the alignment
            bar->verticalAlignment.set(c.verticalAlignment);
            bar->margin.set(4);
            bar->spacing.set(6);
            bar->fitToContent.set(true);
        }
        const std::vector<Control*> made = addAll({fixedChild(30, 10), fixedChild(40, 25)});
        EXPECT_EQ(bar->frame.get(), (BasicRect<float>{5, 7, 5 + 84, 7 + 25}));
        EXPECT_FLOAT_EQ(made[0]->frame.get().left, 4);
        EXPECT_FLOAT_EQ(made[1]->frame.get().left, 40);
        EXPECT_FLOAT_EQ(made[0]->frame.get().top, c.topOfShort);
        EXPECT_FLOAT_EQ(made[1]->frame.get().top, 0);
        Control::deleteChildren(*bar);
        bar->fitToContent.set(false);
    }
}

TEST_F(ControlBarFixture, firesLaidOutOnceAfterEachLayoutWithTheChildrenInPlace) {
    struct Probe {
        void onLaidOut() {
            ++count;
            // Read while the event is firing, so the width shows whether the children were already
            // laid out by then.
            if (!bar->children().empty()) lastWidth = bar->children().back()->bounds().width();
        }
        ControlBar* bar = nullptr;
        int count = 0;
        float lastWidth = 0.0f;
    } probe{bar};
    bar->laidOut.add(NotifyEvent::bind(probe, &Probe::onLaidOut));
    addAll({fixedChild(50), fixedChild(50)});
    EXPECT_EQ(probe.count, 1);
    add(flexibleChild(20));
    EXPECT_EQ(probe.count, 2);
    EXPECT_FLOAT_EQ(probe.lastWidth, 200);

    // Changes inside a hold give one layout when it closes.
    {
        UpdatedObject::Hold hold(*bar);
        bar->margin.set(5);
        bar->spacing.set(5);
        bar->setSize(400, 40);
        EXPECT_EQ(probe.count, 2);
    }
    EXPECT_EQ(probe.count, 3);
    // Two margins of 5, two spacings of 5 and the two fixed children of 50 leave 280 of the 400
    // points.
    EXPECT_FLOAT_EQ(probe.lastWidth, 400 - 10 - 10 - 100);
}

// Each row makes one change to a bar of its own that holds a fixed and a flexible child. The bar
// must answer what moves the row with one layout, but it moves its children itself while laying
// out, and those moves must not ask for another.
TEST_F(ControlBarFixture, laysOutOnceForEachChangeThatMovesTheRowAndNeverForItsOwnMoves) {
    struct Case {
        std::function<void(ControlBar&, Control& fixed, FlexibleControl& flexible)> change;
        int layouts;
        const char* catches;
    };
    const Case cases[] = {
        {[](ControlBar& b, Control&, FlexibleControl&) { b.alignment.set(Alignment::right); }, 1, "alignment"},
        {[](ControlBar& b, Control&, FlexibleControl&) { b.fitToContent.set(true); }, 1, "fitToContent"},
        {[](ControlBar& b, Control&, FlexibleControl&) { b.verticalAlignment.set(Layout::bottom); }, 1,
         "verticalAlignment moves the children as well"},
        {[](ControlBar& b, Control&, FlexibleControl&) { b.margin.set(3); }, 1, "margin"},
        {[](ControlBar& b, Control&, FlexibleControl&) { b.spacing.set(3); }, 1, "spacing"},
        {[](ControlBar& b, Control&, FlexibleControl&) { b.setSize(200, 40); }, 1, "a resize of the bar"},
        {[](ControlBar& b, Control&, FlexibleControl&) { b.setX(20); }, 0, "a move of the bar"},
        {[](ControlBar& b, Control&, FlexibleControl&) { b.reserved.set(7); }, 0, "the unread property"},
        {[](ControlBar&, Control& f, FlexibleControl&) { f.visible.set(false); }, 1, "a child hidden"},
        {[](ControlBar&, Control& f, FlexibleControl&) { f.setSize(30, 10); }, 1, "a child resized"},
        {[](ControlBar&, Control& f, FlexibleControl&) { f.setX(77); }, 1, "a child moved"},
        {[](ControlBar&, Control& f, FlexibleControl&) { f.opacity.set(100); }, 0, "a child's opacity"},
        {[](ControlBar&, Control& f, FlexibleControl&) { f.parent.set(nullptr); }, 1, "a child removed"},
        {[](ControlBar&, Control&, FlexibleControl& x) { x.weight.set(5); }, 0, "a weight tells nobody"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Control* fixed = add(fixedChild(50));
        // The cast holds because add() makes a FlexibleControl for a flexible spec.
        auto* flexible = static_cast<FlexibleControl*>(add(flexibleChild(20)));
        const float flexibleLeft = flexible->frame.get().left;
        // Attached after both children are in, so the layouts from adding them are not counted.
        BarFiringCount layouts(bar->laidOut);
        c.change(*bar, *fixed, *flexible);
        EXPECT_EQ(layouts.count, c.layouts);
        // The bar's own moves of its children left no request behind: a later update lays nothing out.
        bar->invalidateRect(bar->bounds());
        // The invalidation gives the bar another update, so a layout request still pending would
        // have raised the count.
        EXPECT_EQ(layouts.count, c.layouts);
        EXPECT_FALSE(bar->isLocked());
        // Restricted to the rows where the fixed child is still placed at the left end. It is what
        // catches the child sent to x = 77, which must be back at the margin.
        if (fixed->parent.get() == bar && fixed->visible.get() && bar->alignment.get() == Alignment::left) {
            EXPECT_FLOAT_EQ(fixed->frame.get().left, bar->margin.get()) << "a child moved outside is put back";
        }
        if (c.layouts == 0) {
            EXPECT_FLOAT_EQ(flexible->frame.get().left, flexibleLeft);
        }
        // A removed child is no longer the bar's to delete.
        Control* orphan = fixed->parent.get() == nullptr ? fixed : nullptr;
        // The orphan was picked out while fixed could still be read, since deleting the bar
        // deletes the children it still has. In the other rows the orphan is null, and deleting
        // null does nothing.
        delete bar;
        delete orphan;
        makeBar();
    }
}

// The content gives 50 + 60 = 110 by 20. A size set from outside stays until something else asks
// for a layout; if the bar answered its own resize, fitting would set off the next layout.
TEST_F(ControlBarFixture, aFitToContentBarIgnoresItsOwnResize) {
    bar->fitToContent.set(true);
    addAll({fixedChild(50), fixedChild(60, 20)});
    EXPECT_EQ(bar->bounds(), (BasicRect<float>{0, 0, 110, 20}));
    BarFiringCount layouts(bar->laidOut);
    bar->setSize(500, 40);
    EXPECT_EQ(layouts.count, 0);
    EXPECT_EQ(bar->bounds(), (BasicRect<float>{0, 0, 500, 40}));
}

// The bar widens the child to 300 but must leave baseWidth at 20. If the base followed that
// growth, the next layout would start from 300 and the child could not give the room back.
TEST_F(ControlBarFixture, aFlexibleChildsBaseFollowsOutsideResizesButNotTheBarsGrowth) {
    auto* flexible = static_cast<FlexibleControl*>(add(flexibleChild(20)));
    EXPECT_FLOAT_EQ(flexible->bounds().width(), 300);
    EXPECT_FLOAT_EQ(flexible->baseWidth.get(), 20);

    // Without a bar the base simply follows the width.
    auto* loose = new FlexibleControl(ui);
    loose->setSize(35, 10);
    EXPECT_FLOAT_EQ(loose->baseWidth.get(), 35);

    // A flexible child that takes no share keeps what it is given from outside, and the others make room.
    flexible->weight.set(0);
    // Setting the weight lays nothing out by itself. Adding this child does, and flexible then
    // falls back to its base width of 20.
    Control* other = add(flexibleChild(0));
    EXPECT_FLOAT_EQ(flexible->bounds().width(), 20);
    flexible->setSize(60, 10);
    EXPECT_FLOAT_EQ(flexible->baseWidth.get(), 60);
    EXPECT_FLOAT_EQ(flexible->bounds().width(), 60);
    // The base has gone from 20 to 60, so the other child starts at 60 and takes 300 - 60 = 240.
    EXPECT_FLOAT_EQ(other->frame.get().left, 60);
    EXPECT_FLOAT_EQ(other->bounds().width(), 240);
}

// The weak pointers are gathered before the bar is deleted, because the children's own pointers
// may not be followed afterwards.
TEST_F(ControlBarFixture, ownsItsChildren) {
    const std::vector<Control*> made = addAll({fixedChild(50), flexibleChild(20)});
    std::vector<std::weak_ptr<const void>> alive;
    for (Control* child : made)
        alive.push_back(child->liveness());
    delete bar;
    bar = nullptr;
    for (const auto& a : alive)
        EXPECT_TRUE(a.expired());
}

TEST_F(ControlBarFixture, goesOnWithoutAChildThatAHandlerDeletesDuringTheLayout) {
    struct ChildKiller {
        void onFired() {
            // Clearing the pointer after the deletion matters, because the event fires again at
            // the second resize and would otherwise delete the same child twice.
            delete victim;
            victim = nullptr;
        }
        Control* victim = nullptr;
    };
    const std::vector<Control*> made = addAll({flexibleChild(20), fixedChild(50), fixedChild(30)});
    ChildKiller killer{made[1]};
    // Bound after the children are in, so the growth to 220 during the first layout does not set
    // it off.
    made[0]->resizedEvent.add(NotifyEvent::bind(killer, &ChildKiller::onFired));
    // The flexible child's growth deletes its neighbour in the middle of the placing.
    bar->setSize(200, 40);
    EXPECT_EQ(killer.victim, nullptr);
    // The layout has to go on from the child list as it is after the handler, not from pointers it
    // took before. The share 200 - 50 - 30 = 120 was fixed while the dead child still counted, so
    // the last child follows directly at 120.
    ASSERT_EQ(bar->children().size(), 2u);
    EXPECT_FLOAT_EQ(made[2]->frame.get().left, 120);
    // The shares were made with the dead child still in the row; the next layout sees the row as it is.
    bar->setSize(300, 40);
    EXPECT_FLOAT_EQ(made[0]->bounds().width(), 270);
    EXPECT_FLOAT_EQ(made[2]->frame.get().left, 270);
}

} // namespace
} // namespace gui
