#pragma once

#include "dravenlit/gui/Curve.h"
#include "dravenlit/gui/Geometry.h"

#include <cstdint>

namespace gui {

/** The cubic polynomial c0 + c1 x + c2 x^2 + c3 x^3 in double precision: one segment of a smooth spectrum,
    as fitSegment makes it. Interface thread. */
class Cubic : public Curve {
public:
    float valueAt(float x) const override;

    double c0 = 0.0;
    double c1 = 0.0;
    double c2 = 0.0;
    double c3 = 0.0;
};

/** Fills cubic with the segment from p1 to p2 (x2 > x1, in points), shaped by the neighbours p0 and p3: it
    passes through p1 and p2, is flat at a local extreme and never overshoots between monotone neighbours. The
    segment spans at least one point: a narrower or degenerate one runs from p1 over one point towards p2. */
void fitSegment(Cubic& cubic, BasicPoint<float> p0, BasicPoint<float> p1, BasicPoint<float> p2,
                BasicPoint<float> p3);

/** cubics[j] = fitSegment of the points first[j] - 1 .. first[j] + 2 of the row (x, y): the segments of one
    row in one call, one a step. */
void fitSegments(const float* x, const float* y, const std::int32_t* first, std::int32_t count, Cubic* cubics);
/** The same coefficients, bit for bit, two segments a step. */
void fitSegmentsFourWide(const float* x, const float* y, const std::int32_t* first, std::int32_t count,
                         Cubic* cubics);

/** out[i] = cubic.valueAt(first + i) for i < count: a segment's run of points in one call, one point a step.
    count may be 0; first and first + count within 2^24 of 0, where every index is exact as a float. */
void fillCubic(const Cubic& cubic, std::int32_t first, std::int32_t count, float* out);
/** The same values, bit for bit, four points a step (two doubles a lane). */
void fillCubicFourWide(const Cubic& cubic, std::int32_t first, std::int32_t count, float* out);

} // namespace gui
