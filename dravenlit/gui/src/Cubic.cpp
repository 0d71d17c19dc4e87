#include "dravenlit/gui/Cubic.h"

#include <algorithm>

namespace gui {

namespace {

/** The previous (or next) segment's rise, scaled to this segment's width. */
double scaledRise(double width, double neighbourWidth, double neighbourRise) {
    // 1 first: a width that is not a number counts as one point.
    return width / std::max(1.0, neighbourWidth) * neighbourRise;
}

/** A third of the harmonic mean of the segment's rise d and a neighbour's rise r, both of one sign. */
double tangentOffset(double d, double r) {
    return 2.0 / 3.0 * d * r / (d + r);
}

} // namespace

float Cubic::valueAt(float x) const {
    const double xd = x;
    const double x2 = xd * xd;
    return static_cast<float>((x2 * c3 + c1) * xd + x2 * c2 + c0);
}

void fitSegment(Cubic& cubic, BasicPoint<float> p0, BasicPoint<float> p1, BasicPoint<float> p2,
                BasicPoint<float> p3) {
    const double x0 = p0.x, y0 = p0.y;
    const double x1 = p1.x, y1 = p1.y;
    const double x2 = p2.x, y2 = p2.y;
    const double x3 = p3.x, y3 = p3.y;

    // Flat tangents unless the neighbour continues the segment's direction.
    double k1 = y1;
    double k2 = y2;
    const double d = y2 - y1;
    if (x2 > x1 && ((y0 < y1 && y1 < y2) || (y0 >= y1 && y1 > y2)))
        k1 = y1 + tangentOffset(d, scaledRise(x2 - x1, x1 - x0, y1 - y0));
    if (x2 > x1 && ((y1 < y2 && y2 < y3) || (y1 >= y2 && y2 > y3)))
        k2 = y2 - tangentOffset(d, scaledRise(x2 - x1, x3 - x2, y3 - y2));

    // At least one point wide, which keeps the coefficients of a degenerate segment finite.
    const double w = std::max(1.0, x2 - x1);
    const double a3 = -y1 + 3.0 * k1 - 3.0 * k2 + y2;
    const double a2 = 3.0 * y1 - 6.0 * k1 + 3.0 * k2;
    const double a1 = 3.0 * k1 - 3.0 * y1;
    const double a0 = y1;
    const double s = 1.0 / w;
    const double m = -x1 / w;
    cubic.c3 = a3 * s * s * s;
    cubic.c2 = 3.0 * a3 * s * s * m + a2 * s * s;
    cubic.c1 = 3.0 * a3 * s * m * m + 2.0 * a2 * s * m + a1 * s;
    cubic.c0 = a3 * m * m * m + a2 * m * m + a1 * m + a0;
}

} // namespace gui
