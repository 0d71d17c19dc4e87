#pragma once

#include "dravenlit/gui/Curve.h"
#include "dravenlit/gui/Geometry.h"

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

} // namespace gui
