// The lookup forms of the reverb model's control update, shared by the model and by the generator that
// places the mapping tables' points: both must compute every position the same way, float for float.
#pragma once

#include <cmath>

namespace Zh::VARN96::DSP::lookup {

inline constexpr float kInputLimit = 0.9999999f;
inline constexpr int kLogOctaves = 23;

/** Every table input is clamped first; NaN reads as 0. */
inline float clampInput(float x) {
    if (!(x > -kInputLimit)) return x != x ? 0.0f : -kInputLimit;
    return x < kInputLimit ? x : kInputLimit;
}

/** Where x falls in an n-point table: the point below and the fraction towards the next one. */
struct Position {
    int index;
    float fraction;
};
inline Position position(int points, float x) {
    float clamped = clampInput(x);
    if (clamped < 0.0f) clamped = 0.0f;
    const float scaled = static_cast<float>(points - 1) * clamped;
    const int index = static_cast<int>(std::floor(scaled));
    return {index, scaled - static_cast<float>(index)};
}

/** The n-point table read with linear interpolation (x from 0 to 1). */
inline float table(const float* points, int n, float x) {
    const Position p = position(n, x);
    return points[p.index] + p.fraction * (points[p.index + 1] - points[p.index]);
}

/** Where a filter lookup falls among its 101 designs. */
inline Position filterPosition(const float* curve, float x) {
    float p = 100.0f * table(curve, 24, x);
    if (!(p > 0.0f)) p = 0.0f;
    if (p > 99.99999f) p = 99.99999f;
    const int k = static_cast<int>(std::floor(p));
    return {k, p - static_cast<float>(k)};
}

/** A first-order section's three coefficients from a filter lookup: a 24-point curve, 101 pairs (b0, b1) and
    101 points (a1). */
inline void filter(const float* lookupTable, float x, float* coefficients) {
    const Position p = filterPosition(lookupTable, x);
    const float* pairs = lookupTable + 24;
    const float* poles = pairs + 2 * 101;
    const float* low = pairs + 2 * p.index;
    coefficients[0] = low[0] + p.fraction * (low[2] - low[0]);
    coefficients[1] = low[1] + p.fraction * (low[3] - low[1]);
    coefficients[2] = poles[p.index] + p.fraction * (poles[p.index + 1] - poles[p.index]);
}

/** Where |x| falls on a log table: s from 0 (2^-23) to 46 (just below 1), two points an octave; -1 below the
    lowest octave (the centre point). */
inline float logPosition(float magnitude) {
    if (!(magnitude >= std::ldexp(1.0f, -kLogOctaves))) return -1.0f;
    int exponent = 0;
    const float mantissa = std::frexp(magnitude, &exponent); // magnitude = mantissa * 2^exponent, 0.5 <= m < 1
    const int octave = 1 - exponent;                           // 1 for the top octave
    const float within = 2.0f * mantissa - 1.0f;
    return 2.0f * static_cast<float>(kLogOctaves - octave) + 2.0f * within;
}

/** The log table around its centre word: point 1 + i on each side holds grid position i. */
inline float logTable(const float* centre, float x) {
    const float clamped = clampInput(x);
    const float s = logPosition(std::fabs(clamped));
    if (s < 0.0f) return centre[0];
    const int i = static_cast<int>(std::floor(s));
    const float fraction = s - static_cast<float>(i);
    const int side = clamped < 0.0f ? -1 : 1;
    const float low = centre[side * (1 + i)];
    const float high = centre[side * (2 + i)];
    return low + fraction * (high - low);
}

/** A glide word moves toward its input by at most step per update, and jumps on a reset update. */
inline float glide(float& word, float input, float step, bool isReset) {
    if (isReset || std::fabs(input - word) <= step) word = input;
    else word += input > word ? step : -step;
    return word;
}

} // namespace Zh::VARN96::DSP::lookup
