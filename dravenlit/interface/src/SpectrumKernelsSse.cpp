#include "dravenlit/interface/SpectrumKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace spectrum::sse {

namespace {

float horizontalMax(__m128 v) {
    v = _mm_max_ps(v, _mm_movehl_ps(v, v));
    v = _mm_max_ss(v, _mm_shuffle_ps(v, v, 1));
    return _mm_cvtss_f32(v);
}

/** 20 log10 of four positive normal values: exponent bits plus 2 atanh((m - 1) / (m + 1)) for a mantissa m
    in [sqrt 0.5, sqrt 2), whose series converges to float precision in four terms. */
__m128 decibels(__m128 value) {
    const __m128i bits = _mm_castps_si128(value);
    __m128i exponent = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
    __m128 mantissa = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000)));
    // Halve the mantissas above sqrt 2 so that the series argument stays below 0.172.
    const __m128 high = _mm_cmpgt_ps(mantissa, _mm_set1_ps(1.41421356f));
    mantissa = _mm_or_ps(_mm_andnot_ps(high, mantissa), _mm_and_ps(high, _mm_mul_ps(mantissa, _mm_set1_ps(0.5f))));
    exponent = _mm_sub_epi32(exponent, _mm_castps_si128(high)); // high lanes are -1
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 t = _mm_div_ps(_mm_sub_ps(mantissa, one), _mm_add_ps(mantissa, one));
    const __m128 t2 = _mm_mul_ps(t, t);
    __m128 series = _mm_set1_ps(1.0f / 7.0f);
    series = _mm_add_ps(_mm_mul_ps(series, t2), _mm_set1_ps(1.0f / 5.0f));
    series = _mm_add_ps(_mm_mul_ps(series, t2), _mm_set1_ps(1.0f / 3.0f));
    series = _mm_add_ps(_mm_mul_ps(series, t2), one);
    const __m128 lnMantissa = _mm_mul_ps(_mm_mul_ps(series, t), _mm_set1_ps(2.0f));
    const __m128 ln = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(exponent), _mm_set1_ps(0.693147181f)), lnMantissa);
    return _mm_mul_ps(ln, _mm_set1_ps(8.68588964f)); // 20 / ln 10
}

} // namespace

void binMaxima(const float* magnitudes, const std::int32_t* lastBins, std::int32_t count, float* out) {
    std::int32_t first = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t end = lastBins[k] + 1;
        float m = magnitudes[first];
        if (end - first >= 4) {
            // The last four bins overlap the steps before them, which a maximum does not mind: no scalar tail.
            __m128 v = _mm_loadu_ps(magnitudes + end - 4);
            for (std::int32_t b = first; b + 4 < end; b += 4) v = _mm_max_ps(v, _mm_loadu_ps(magnitudes + b));
            m = horizontalMax(v);
        } else {
            for (std::int32_t b = first + 1; b < end; ++b) m = std::max(m, magnitudes[b]);
        }
        out[k] = m;
        first = end;
    }
}

void levels(const float* magnitudes, const float* x, float x1k, float tilt, float floorLevel, std::int32_t count,
            float* out) {
    const __m128 tiny = _mm_set1_ps(1e-10f);
    const __m128 lowest = _mm_set1_ps(-180.0f);
    const __m128 floorV = _mm_set1_ps(floorLevel);
    const __m128 x1kV = _mm_set1_ps(x1k);
    const __m128 tiltV = _mm_set1_ps(tilt);
    std::int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128 m = _mm_loadu_ps(magnitudes + k);
        const __m128 silent = _mm_cmple_ps(m, tiny);
        __m128 level = _mm_max_ps(decibels(_mm_max_ps(m, tiny)), lowest);
        level = _mm_or_ps(_mm_andnot_ps(silent, level), _mm_and_ps(silent, lowest));
        level = _mm_add_ps(level, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(x + k), x1kV), tiltV));
        _mm_storeu_ps(out + k, _mm_max_ps(level, floorV));
    }
    if (k < count) scalar::levels(magnitudes + k, x + k, x1k, tilt, floorLevel, count - k, out + k);
}

void ballistics(const float* current, float* displayed, std::int32_t count, float rise, float fall) {
    const __m128 riseV = _mm_set1_ps(rise);
    const __m128 fallV = _mm_set1_ps(fall);
    const __m128 zero = _mm_setzero_ps();
    std::int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128 d = _mm_loadu_ps(displayed + k);
        const __m128 diff = _mm_sub_ps(_mm_loadu_ps(current + k), d);
        const __m128 rising = _mm_cmpgt_ps(diff, zero);
        const __m128 step = _mm_or_ps(_mm_and_ps(rising, riseV), _mm_andnot_ps(rising, fallV));
        _mm_storeu_ps(displayed + k, _mm_add_ps(d, _mm_mul_ps(step, diff)));
    }
    if (k < count) scalar::ballistics(current + k, displayed + k, count - k, rise, fall);
}

void peakHold(float* row, std::int32_t count, std::int32_t width) {
    // Going up, row[i] is replaced only after the last window that needs it; the -FLT_MAX tail stands in for
    // the values past the end.
    for (std::int32_t i = 0; i < count; i += 4) {
        __m128 m = _mm_loadu_ps(row + i);
        for (std::int32_t k = 1; k < width; ++k) m = _mm_max_ps(m, _mm_loadu_ps(row + i + k));
        if (i + 4 <= count) {
            _mm_storeu_ps(row + i, m);
        } else {
            float lanes[4];
            _mm_storeu_ps(lanes, m);
            std::memcpy(row + i, lanes, sizeof(float) * static_cast<std::size_t>(count - i));
        }
    }
}

void convolve(const float* row, float* out, std::int32_t count, const float* window, std::int32_t width) {
    std::int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128 sum = _mm_setzero_ps();
        for (std::int32_t k = 0; k < width; ++k)
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(window[k]), _mm_loadu_ps(row + i - k)));
        _mm_storeu_ps(out + i, sum);
    }
    if (i < count) scalar::convolve(row + i, out + i, count - i, window, width);
}

bool curve(const float* levels, std::int32_t count, float top, float maximum, float axis, float range, float bottom,
           float* graph) {
    const __m128 topV = _mm_set1_ps(top);
    const __m128 maximumV = _mm_set1_ps(maximum);
    const __m128 axisV = _mm_set1_ps(axis);
    const __m128 rangeV = _mm_set1_ps(range);
    const __m128 bottomV = _mm_set1_ps(bottom);
    __m128 above = _mm_setzero_ps();
    std::int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 y = _mm_add_ps(
            topV, _mm_div_ps(_mm_mul_ps(_mm_sub_ps(maximumV, _mm_loadu_ps(levels + i)), axisV), rangeV));
        _mm_storeu_ps(graph + i, y);
        above = _mm_or_ps(above, _mm_cmplt_ps(y, bottomV));
    }
    const bool any = _mm_movemask_ps(above) != 0;
    if (i < count) return scalar::curve(levels + i, count - i, top, maximum, axis, range, bottom, graph + i) || any;
    return any;
}

void boxAverage(const float* row, float* out, std::int32_t count, std::int32_t box) {
    constexpr std::int32_t kLanes = 4;
    const std::int32_t length = (count - box) / kLanes;
    if (length < box) {
        scalar::boxAverage(row, out, count, box);
        return;
    }
    // Lane j runs from start[j]; the last lane also takes the remainder. Four independent sums keep the adds
    // from waiting on each other.
    std::int32_t start[kLanes];
    double sum[kLanes];
    for (std::int32_t j = 0; j < kLanes; ++j) {
        start[j] = box + j * length;
        double s = 0.0;
        for (std::int32_t g = start[j] - box; g < start[j]; ++g) s += row[g];
        sum[j] = s;
    }
    const auto head = static_cast<float>(sum[0] / box);
    for (std::int32_t g = 0; g < box; ++g) out[g] = head;
    const double scale = 1.0 / box;
    for (std::int32_t t = 0; t < length; ++t) {
        for (std::int32_t j = 0; j < kLanes; ++j) {
            const std::int32_t g = start[j] + t;
            sum[j] += static_cast<double>(row[g]) - static_cast<double>(row[g - box]);
            out[g] = static_cast<float>(sum[j] * scale);
        }
    }
    for (std::int32_t g = start[kLanes - 1] + length; g < count; ++g) {
        sum[kLanes - 1] += static_cast<double>(row[g]) - static_cast<double>(row[g - box]);
        out[g] = static_cast<float>(sum[kLanes - 1] * scale);
    }
}

} // namespace spectrum::sse

namespace spectrum {

const Kernels& defaultKernels() {
    static constexpr Kernels kernels{sse::binMaxima, sse::levels, sse::ballistics, sse::peakHold, sse::convolve,
                                     sse::curve, sse::boxAverage};
    return kernels;
}

} // namespace spectrum
