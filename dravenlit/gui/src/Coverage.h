#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace gui::coverage {

/** The fraction of pixel [j, j + 1] that lies beyond (at larger coordinates than) an edge which moves evenly
    from s to e across one pixel of the other axis: the exact area under a linear ramp. */
inline float beyondEdge(int j, float s, float e) {
    const float low = static_cast<float>(j);
    if (!(e - s > 1e-6f)) {
        const float v = low + 1.0f - (s + e) * 0.5f;
        return !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v);   // a NaN edge covers nothing
    }
    // Integral of clamp(j + 1 - u, 0, 1) du, from its antiderivative.
    auto integral = [low](float u) {
        if (u <= low) return u;
        if (u >= low + 1.0f) return low + 0.5f;
        const float t = u - low;
        return low + t - t * t * 0.5f;
    };
    const float v = (integral(e) - integral(s)) / (e - s);
    return !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v);   // an infinite edge gives NaN: nothing covered
}

/** Coverage of a band between a leading and a trailing ramp: c = a (1 - b), raised for thin coverage; below
    is the trailing coverage adjusted so that line and below together stay within the pixel. */
struct Band {
    float line;
    float below;
};

inline Band band(float leading, float trailing) {
    const float c = leading * (1.0f - trailing);
    if (!(c < 1.0f)) return {c, trailing};
    const float g = 0.7f * c + 0.3f * (1.0f - (1.0f - c) * (1.0f - c));
    return {g, (1.0f - g) / (1.0f - c) * trailing};
}

/** v clamped to lo..hi and truncated toward zero; NaN gives lo. For every float-to-int conversion whose value
    comes from coordinates. */
inline int clampedInt(float v, int lo, int hi) {
    if (!(v > static_cast<float>(lo))) return lo;
    if (!(v < static_cast<float>(hi))) return hi;
    return static_cast<int>(v);
}

/** The span fill's integer step per pixel of a gradient from c1 to c2. */
inline std::int64_t spanStep(int c1, int c2) {
    return (std::int64_t{255} * 65536) / std::max<std::int64_t>(std::int64_t{c2} - c1, 1);
}

/** The weight (0-256) of the second colour at position pos of a span gradient from c1 with that step;
    positions beyond the span take the nearer end. */
inline std::uint32_t spanWeight(int pos, int c1, std::int64_t step) {
    const std::int64_t u = (std::int64_t{pos} - c1) * step;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>((u >> 16) + (u >> 23), 0, 256));
}

inline std::uint32_t spanWeight(int pos, int c1, int c2) {
    return spanWeight(pos, c1, spanStep(c1, c2));
}

} // namespace gui::coverage
