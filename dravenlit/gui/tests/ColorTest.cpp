/*
 * Checks colour conversion to and from HSL, colour lookup along a gradient, and the snapping and
 * change notices of the device scale. Tables pair inputs with results worked out by hand, and
 * loops run through them. Two of the classes keep state between calls, a gradient its last segment
 * and a backing its current factor, so several tests depend on the order in which one object is
 * asked.
 */
#include "dravenlit/gui/DeviceBacking.h"
#include "dravenlit/gui/Gradient.h"
#include "dravenlit/gui/HSLColor.h"
#include "dravenlit/gui/tests/BitmapFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace gui {
namespace {

struct HslCase {
    Color color;
    float hue, saturation, lightness;
    const char* catches;
};
// Hue is in degrees; saturation and lightness run from 0 to 255. For {200, 220, 240} lightness is
// (240 + 200) / 2 = 220, saturation 255 x 40 / (510 - 440) = 145.71, and hue 240 - 60 x 20 / 40 =
// 210, since blue is the maximum and red lies below green.
constexpr HslCase kHsl[] = {
    {{255, 0, 0, 255}, 0.0f, 255.0f, 127.5f, "pure red: hue 0, full saturation"},
    {{0, 255, 0, 255}, 120.0f, 255.0f, 127.5f, "green sector"},
    {{0, 0, 255, 255}, 240.0f, 255.0f, 127.5f, "blue sector"},
    {{255, 0, 128, 255}, 329.88235f, 255.0f, 127.5f, "red maximum with green minimum: the 300 branch"},
    {{128, 128, 128, 77}, 0.0f, 0.0f, 128.0f, "grey: no hue, no saturation"},
    {{0, 0, 0, 255}, 0.0f, 0.0f, 0.0f, "black stops before the hue"},
    {{200, 220, 240, 255}, 210.0f, 145.71428f, 220.0f, "light colour: saturation over 510 - max - min"},
};

TEST(HSLColor, fromColorGivesHueSaturationAndLightness) {
    for (const HslCase& c : kHsl) {
        SCOPED_TRACE(c.catches);
        const HSLColor hsl = HSLColor::fromColor(c.color);
        EXPECT_NEAR(hsl.hue, c.hue, 1e-3);
        EXPECT_NEAR(hsl.saturation, c.saturation, 1e-3);
        EXPECT_NEAR(hsl.lightness, c.lightness, 1e-3);
        EXPECT_EQ(hsl.alpha, c.color.alpha);
    }
}

TEST(HSLColor, roundTripsWithinOneStep) {
    // Extremes have to survive unchanged, including black, whose alpha of 10 must come through
    // although it has no hue or saturation.
    const Color exact[] = {{255, 0, 0, 255}, {0, 0, 0, 10}, {255, 255, 255, 255}, {0, 255, 255, 255}};
    for (const Color& c : exact)
        EXPECT_EQ(HSLColor::fromColor(c).toColor(), c);
    // The fixed seed and the left-to-right evaluation inside braces give the same 2000 colours on
    // every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        const Color c{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                      static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
        const Color back = HSLColor::fromColor(c).toColor();
        SCOPED_TRACE(::testing::PrintToString(c));
        // The ramps within a sector are truncated, the levels rounded: one step either way at most.
        EXPECT_LE(std::abs(back.red - c.red), 2);
        EXPECT_LE(std::abs(back.green - c.green), 2);
        EXPECT_LE(std::abs(back.blue - c.blue), 2);
        EXPECT_EQ(back.alpha, c.alpha);
    }
}

TEST(HSLColor, toColorOfNoLightnessIsBlack) {
    // Hue and full saturation would make this green at medium lightness. Zero lightness must
    // override both, yet keep the alpha.
    EXPECT_EQ((HSLColor{120.0f, 255.0f, 0.0f, 200.0f}.toColor()), (Color{0, 0, 0, 200}));
}

Gradient threeStops() {
    Gradient g;
    g.addStop({0, 0, 0, 255}, 0.0f);
    g.addStop({200, 100, 0, 255}, 0.5f);
    g.addStop({255, 255, 255, 0}, 1.0f);
    return g;
}

// The result counts the stops at or below x: 0 before the first, 3 from the last one on. Values 1
// and 2 lie between two stops.
struct SegmentCase {
    float x;
    int segment;
    const char* catches;
};
constexpr SegmentCase kSegments[] = {
    {-0.1f, 0, "below the first stop"},
    {0.0f, 1, "at a stop: the segment that starts there"},
    {0.25f, 1, "inside the first segment"},
    {0.5f, 2, "at the middle stop: the segment after it"},
    {0.99f, 2, "inside the last segment"},
    {1.0f, 3, "at the last stop: the stop count"},
    {7.0f, 3, "far above"},
};

TEST(Gradient, findsTheSegmentWhicheverWayItIsSwept) {
    const Gradient g = threeStops();
    for (const SegmentCase& c : kSegments) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(g.findSegment(c.x), c.segment);
    }
    // The remembered segment must not answer for a position outside it, in either direction.
    for (auto it = std::rbegin(kSegments); it != std::rend(kSegments); ++it) {
        SCOPED_TRACE(it->catches);
        EXPECT_EQ(g.findSegment(it->x), it->segment);
    }
    // Without stops the answer is -1, distinct from 0, which means below the first stop.
    EXPECT_EQ(Gradient().findSegment(0.5f), -1);
}

TEST(Gradient, samplesIncreasingAndDecreasingPositionsAlike) {
    const Gradient g = threeStops();
    std::vector<ColorF> forward;
    // Covers -0.1 to 1.1 in steps of 0.05, so both ends beyond the stops are included. The offset
    // of 2 in the second loop maps i = -2 to index 0.
    for (int i = -2; i <= 22; ++i)
        forward.push_back(g.colorAt(static_cast<float>(i) / 20.0f));
    // Compared exactly rather than within a tolerance: the direction of travel must not change
    // even the last bit.
    for (int i = 22; i >= -2; --i)
        EXPECT_EQ(g.colorAt(static_cast<float>(i) / 20.0f), forward[static_cast<std::size_t>(i + 2)]) << i;
    // Halfway from 0 to 0.5, hence half of {200, 100, 0}. Positions outside the stops take the
    // nearest end colour, alpha included.
    EXPECT_EQ(g.colorAt(0.25f), (ColorF{100.0f, 50.0f, 0.0f, 255.0f}));
    EXPECT_EQ(g.colorAt(0.5f), (ColorF{200.0f, 100.0f, 0.0f, 255.0f}));
    EXPECT_EQ(g.colorAt(-1.0f), (ColorF{0.0f, 0.0f, 0.0f, 255.0f}));
    EXPECT_EQ(g.colorAt(2.0f), (ColorF{255.0f, 255.0f, 255.0f, 0.0f}));
}

TEST(Gradient, oneStopColoursEverythingAndNoStopIsTransparent) {
    Gradient one;
    one.addStop({10, 20, 30, 40}, 0.3f);
    for (float x : {-5.0f, 0.3f, 9.0f})
        EXPECT_EQ(one.colorAt(x), (ColorF{10.0f, 20.0f, 30.0f, 40.0f}));
    EXPECT_EQ(Gradient().colorAt(0.5f), ColorF{});
}

TEST(Gradient, equalityComparesStopsAndLetsNaNPositionsMatch) {
    // NaN differs from itself under ==, so comparing positions that way would make a gradient
    // unequal to its own copy.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Gradient a, b;
    a.addStop({1, 2, 3, 4}, nan);
    b.addStop({1, 2, 3, 4}, nan);
    EXPECT_TRUE(a == b);
    b.addStop({1, 2, 3, 4}, 1.0f);
    EXPECT_FALSE(a == b);
    // Differs from threeStops() solely in the last alpha, 1 instead of 0. The constructor places
    // its first and last colours at 0 and 1.
    EXPECT_FALSE(threeStops() == Gradient({0, 0, 0, 255}, {200, 100, 0, 255}, 0.5f, {255, 255, 255, 1}));
    EXPECT_TRUE(threeStops() == Gradient({0, 0, 0, 255}, {200, 100, 0, 255}, 0.5f, {255, 255, 255, 0}));
}

struct ScaleCase {
    float requested;
    float snapped;
};
// Limits are 1.4, 1.6 and 2.6, each still belonging to the lower factor. This is not rounding to
// the nearest: 1.4 gives 1 although 1.5 is closer. NaN falls back to 1.
constexpr ScaleCase kScales[] = {{0.5f, 1.0f}, {1.4f, 1.0f}, {1.41f, 1.5f}, {1.6f, 1.5f}, {1.61f, 2.0f},
                                 {2.6f, 2.0f}, {2.61f, 3.0f}, {8.0f, 3.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f}};

TEST(DeviceBacking, snapsTheScaleToOneOfFourFactors) {
    for (const ScaleCase& c : kScales) {
        DeviceBacking backing;
        // Starting from 3 proves that a result of 1 comes from the request and is not just the
        // initial value.
        backing.setScaleFactor(3.0f);
        backing.setScaleFactor(c.requested);
        EXPECT_EQ(backing.scaleFactor, c.snapped) << c.requested;
    }
}

TEST(DeviceBacking, tellsListenersLastAddedFirstAndOnlyOnARealChange) {
    struct Listener : DeviceBacking::BackingScaleListener {
        Listener(std::vector<int>& log, int id) : calls(log), number(id) {}
        void backingScaleChanged() override { calls.push_back(number); }
        std::vector<int>& calls;
        int number;
    };
    std::vector<int> calls;
    // Declared before the backing and so destroyed after it, which matters because the first
    // listener is still registered when the test ends.
    Listener first(calls, 1), second(calls, 2);
    DeviceBacking backing;
    backing.addListener(first);
    backing.addListener(second);
    backing.setScaleFactor(2.0f);
    EXPECT_EQ(calls, (std::vector<int>{2, 1}));
    backing.setScaleFactor(1.9f);   // snaps to the same factor
    EXPECT_EQ(calls.size(), 2u);
    backing.removeListener(second);
    // A real change from 2 to 1, which must reach the remaining listener and add a single 1 to the
    // log.
    backing.setScaleFactor(1.0f);
    EXPECT_EQ(calls, (std::vector<int>{2, 1, 1}));
}

} // namespace
} // namespace gui
