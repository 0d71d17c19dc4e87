/*
 * Checks a piecewise linear curve from 0..1 onto 0..1 and its inverse, first at known points, then
 * outside the range, then for its shape. One table serves both directions: the curve is tried from
 * x to y, the inverse from y to x.
 */
#include "dravenlit/core/ParameterCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct CurveCase {
    float x;
    float y;
    const char* catches;
};

// The first segment runs from (0, 0) to (0.2, 0.3), so halfway along it 0.1 gives 0.15.
constexpr CurveCase kCentreDetail[] = {
    {0.0f, 0.0f, "the curve starts at the origin"},
    {0.1f, 0.15f, "the first segment is interpolated, not stepped"},
    {0.2f, 0.3f, "a corner is met exactly"},
    {0.35f, 0.433335f, "a segment is taken from its own two corners"},
    {0.5f, 0.5f, "the centre maps onto itself"},
    {0.6f, 0.53333f, "the flat part above the centre"},
    {0.75f, 0.65f, "between the last inner corners"},
    {0.9f, 0.85f, "the steep last segment"},
    {1.0f, 1.0f, "the curve ends at (1, 1)"},
};

TEST(CentreDetailCurve, passesThroughItsCornersAndInterpolatesBetweenThem) {
    for (const CurveCase& c : kCentreDetail) {
        SCOPED_TRACE(c.catches);
        EXPECT_NEAR(centreDetailCurve(c.x), c.y, 1e-5f);
        EXPECT_NEAR(centreDetailCurveInverse(c.y), c.x, 1e-5f);
    }
}

TEST(CentreDetailCurve, clampsOutsideItsRangeAndReadsNanAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float (*curve)(float) : {&centreDetailCurve, &centreDetailCurveInverse}) {
        EXPECT_EQ(curve(-0.5f), 0.0f);
        // NaN compares false with every number, so the out-of-range inputs alone would not cover
        // it.
        EXPECT_EQ(curve(nan), 0.0f);
        EXPECT_EQ(curve(1.5f), 1.0f);
        EXPECT_EQ(curve(std::numeric_limits<float>::infinity()), 1.0f);
    }
}

TEST(CentreDetailCurve, givesMoreTravelAroundTheCentreThanAtTheEnds) {
    // Knob positions near the middle move the value less than the same distance near either end.
    const float nearCentre = centreDetailCurve(0.55f) - centreDetailCurve(0.45f);
    // By the table, both end steps of 0.1 move the value by 0.15, while 0.5 to 0.6 moves it by
    // about 0.033.
    const float nearTop = centreDetailCurve(1.0f) - centreDetailCurve(0.9f);
    const float nearBottom = centreDetailCurve(0.1f) - centreDetailCurve(0.0f);
    EXPECT_LT(nearCentre, nearTop);
    EXPECT_LT(nearCentre, nearBottom);
    for (float x = 0.0f; x <= 1.0f; x += 0.01f) EXPECT_NEAR(centreDetailCurveInverse(centreDetailCurve(x)), x, 1e-5f);
}

} // namespace
