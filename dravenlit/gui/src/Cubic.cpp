#include "dravenlit/gui/Cubic.h"

#include <algorithm>
#include <emmintrin.h>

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

void fitSegments(const float* x, const float* y, const std::int32_t* first, std::int32_t count, Cubic* cubics) {
    for (std::int32_t j = 0; j < count; ++j) {
        const std::int32_t k = first[j];
        fitSegment(cubics[j], {x[k - 1], y[k - 1]}, {x[k], y[k]}, {x[k + 1], y[k + 1]}, {x[k + 2], y[k + 2]});
    }
}

namespace {

/** Of two lanes: mask ? a : b. */
__m128d select(__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

/** Two lanes of the point at offset of first[j] and first[j + 1]. */
__m128d pair(const float* row, const std::int32_t* first, std::int32_t offset) {
    return _mm_setr_pd(row[first[0] + offset], row[first[1] + offset]);
}

} // namespace

void fitSegmentsFourWide(const float* x, const float* y, const std::int32_t* first, std::int32_t count,
                         Cubic* cubics) {
    // fitSegment's operations in its order, comparisons and max in its operand order, so that the lanes round
    // and decide as it does, not-a-number included.
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d twoThirds = _mm_set1_pd(2.0 / 3.0);
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d three = _mm_set1_pd(3.0);
    const __m128d six = _mm_set1_pd(6.0);
    const __m128d sign = _mm_set1_pd(-0.0);
    std::int32_t j = 0;
    for (; j + 2 <= count; j += 2) {
        const __m128d x0 = pair(x, first + j, -1), y0 = pair(y, first + j, -1);
        const __m128d x1 = pair(x, first + j, 0), y1 = pair(y, first + j, 0);
        const __m128d x2 = pair(x, first + j, 1), y2 = pair(y, first + j, 1);
        const __m128d x3 = pair(x, first + j, 2), y3 = pair(y, first + j, 2);
        const __m128d width = _mm_sub_pd(x2, x1);
        const __m128d proper = _mm_cmpgt_pd(x2, x1);
        const __m128d d = _mm_sub_pd(y2, y1);
        const __m128d startMonotone =
            _mm_or_pd(_mm_and_pd(_mm_cmplt_pd(y0, y1), _mm_cmplt_pd(y1, y2)),
                      _mm_and_pd(_mm_cmpge_pd(y0, y1), _mm_cmpgt_pd(y1, y2)));
        const __m128d endMonotone =
            _mm_or_pd(_mm_and_pd(_mm_cmplt_pd(y1, y2), _mm_cmplt_pd(y2, y3)),
                      _mm_and_pd(_mm_cmpge_pd(y1, y2), _mm_cmpgt_pd(y2, y3)));
        // std::max (1, v) is v only when 1 < v: max_pd (v, 1) answers the same, 1 for not-a-number.
        const __m128d r1 =
            _mm_mul_pd(_mm_div_pd(width, _mm_max_pd(_mm_sub_pd(x1, x0), one)), _mm_sub_pd(y1, y0));
        const __m128d r2 =
            _mm_mul_pd(_mm_div_pd(width, _mm_max_pd(_mm_sub_pd(x3, x2), one)), _mm_sub_pd(y3, y2));
        const __m128d offset1 = _mm_div_pd(_mm_mul_pd(_mm_mul_pd(twoThirds, d), r1), _mm_add_pd(d, r1));
        const __m128d offset2 = _mm_div_pd(_mm_mul_pd(_mm_mul_pd(twoThirds, d), r2), _mm_add_pd(d, r2));
        const __m128d k1 = select(_mm_and_pd(proper, startMonotone), _mm_add_pd(y1, offset1), y1);
        const __m128d k2 = select(_mm_and_pd(proper, endMonotone), _mm_sub_pd(y2, offset2), y2);

        const __m128d w = _mm_max_pd(width, one);
        const __m128d k1x3 = _mm_mul_pd(three, k1);
        const __m128d k2x3 = _mm_mul_pd(three, k2);
        const __m128d a3 = _mm_add_pd(_mm_sub_pd(_mm_add_pd(_mm_xor_pd(y1, sign), k1x3), k2x3), y2);
        const __m128d a2 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(three, y1), _mm_mul_pd(six, k1)), k2x3);
        const __m128d a1 = _mm_sub_pd(k1x3, _mm_mul_pd(three, y1));
        const __m128d s = _mm_div_pd(one, w);
        const __m128d m = _mm_div_pd(_mm_xor_pd(x1, sign), w);
        const __m128d a3s = _mm_mul_pd(a3, s);
        const __m128d a3x3s = _mm_mul_pd(_mm_mul_pd(three, a3), s);
        const __m128d c3 = _mm_mul_pd(_mm_mul_pd(a3s, s), s);
        const __m128d c2 =
            _mm_add_pd(_mm_mul_pd(_mm_mul_pd(a3x3s, s), m), _mm_mul_pd(_mm_mul_pd(a2, s), s));
        const __m128d c1 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_mul_pd(a3x3s, m), m),
                                                 _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(two, a2), s), m)),
                                      _mm_mul_pd(a1, s));
        const __m128d c0 =
            _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_mul_pd(_mm_mul_pd(a3, m), m), m),
                                             _mm_mul_pd(_mm_mul_pd(a2, m), m)),
                                  _mm_mul_pd(a1, m)),
                       y1);
        double lanes[4][2];
        _mm_storeu_pd(lanes[0], c0);
        _mm_storeu_pd(lanes[1], c1);
        _mm_storeu_pd(lanes[2], c2);
        _mm_storeu_pd(lanes[3], c3);
        for (int lane = 0; lane < 2; ++lane) {
            Cubic& cubic = cubics[j + lane];
            cubic.c0 = lanes[0][lane];
            cubic.c1 = lanes[1][lane];
            cubic.c2 = lanes[2][lane];
            cubic.c3 = lanes[3][lane];
        }
    }
    fitSegments(x, y, first + j, count - j, cubics + j);
}

void fillCubic(const Cubic& cubic, std::int32_t first, std::int32_t count, float* out) {
    for (std::int32_t i = 0; i < count; ++i) {
        // Through float as valueAt takes it, so that both forms round alike.
        const double x = static_cast<float>(first + i);
        const double x2 = x * x;
        out[i] = static_cast<float>((x2 * cubic.c3 + cubic.c1) * x + x2 * cubic.c2 + cubic.c0);
    }
}

void fillCubicFourWide(const Cubic& cubic, std::int32_t first, std::int32_t count, float* out) {
    // Double precision as valueAt: the coefficients are for absolute x and cancel, which floats would not hold.
    // The same operations in the same order, so the same roundings.
    const __m128d c0 = _mm_set1_pd(cubic.c0);
    const __m128d c1 = _mm_set1_pd(cubic.c1);
    const __m128d c2 = _mm_set1_pd(cubic.c2);
    const __m128d c3 = _mm_set1_pd(cubic.c3);
    const __m128d four = _mm_set1_pd(4.0);
    __m128d low = _mm_cvtps_pd(_mm_cvtepi32_ps(_mm_setr_epi32(first, first + 1, 0, 0)));
    __m128d high = _mm_cvtps_pd(_mm_cvtepi32_ps(_mm_setr_epi32(first + 2, first + 3, 0, 0)));
    std::int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128d lowSquare = _mm_mul_pd(low, low);
        const __m128d highSquare = _mm_mul_pd(high, high);
        const __m128d lowValue = _mm_add_pd(
            _mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(lowSquare, c3), c1), low), _mm_mul_pd(lowSquare, c2)), c0);
        const __m128d highValue = _mm_add_pd(
            _mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(highSquare, c3), c1), high), _mm_mul_pd(highSquare, c2)),
            c0);
        _mm_storeu_ps(out + i, _mm_movelh_ps(_mm_cvtpd_ps(lowValue), _mm_cvtpd_ps(highValue)));
        // Whole numbers far below 2^24: adding in double stays exact, as the float conversion would be.
        low = _mm_add_pd(low, four);
        high = _mm_add_pd(high, four);
    }
    fillCubic(cubic, first + i, count - i, out + i);
}

} // namespace gui
