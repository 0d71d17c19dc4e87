#pragma once

#include <array>
#include <cstddef>

/** A point of a piecewise-linear parameter curve. */
struct CurvePoint {
    float x;
    float y;
};

/** The piecewise-linear curve through points (rising in x and in y from (0, 0) to (1, 1)), or with inverse its
    inverse: at or below 0 (and for NaN) 0, past the last point 1. */
template <std::size_t N>
float piecewiseLinear(const std::array<CurvePoint, N>& points, float x, bool inverse) {
    if (!(x > 0.0f)) return 0.0f;
    for (std::size_t i = 1; i < N; ++i) {
        const CurvePoint lower = points[i - 1];
        const CurvePoint upper = points[i];
        const float x0 = inverse ? lower.y : lower.x;
        const float x1 = inverse ? upper.y : upper.x;
        const float y0 = inverse ? lower.x : lower.y;
        const float y1 = inverse ? upper.x : upper.y;
        if (x <= x1) return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
    }
    return 1.0f;
}

/** The knobs' position curve with more travel around the centre: 0..1 onto 0..1 through (0, 0), (0.2, 0.3),
    (0.3, 0.4), (0.4, 0.46667), (0.5, 0.5), (0.6, 0.53333), (0.7, 0.6), (0.8, 0.7), (1, 1); at or below 0 (and
    NaN) 0, above 1 gives 1. */
float centreDetailCurve(float x);
/** The inverse of centreDetailCurve, with the same clamping. */
float centreDetailCurveInverse(float y);

/** The level curve of the products' input and output levels: -1..1 onto a linear gain, silence at -1, 1 at 0
    and +36 dB at 1; linear in dB above -0.6 (-21.6 dB), quadratic towards silence below. */
float levelCurveGain(float position);
/** The inverse of levelCurveGain; a gain that is not above 0 gives -1. */
float levelCurvePosition(float gain);
