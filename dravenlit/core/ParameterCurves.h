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

/** The level curve of the products' input and output levels: -1..1 onto a linear gain, silence at -1, 1 at 0
    and +36 dB at 1; linear in dB above -0.6 (-21.6 dB), quadratic towards silence below. */
float levelCurveGain(float position);
/** The inverse of levelCurveGain; a gain that is not above 0 gives -1. */
float levelCurvePosition(float gain);
