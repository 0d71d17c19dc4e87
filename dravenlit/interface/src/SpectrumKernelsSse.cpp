/*
 * Does the spectrum steps four floats at a time with SSE2, following the formulas of the scalar
 * loops. Most functions run whole groups of four and hand what is left to the scalar version with
 * every pointer moved on; binMaxima, peakHold and boxAverage deal with their ends themselves.
 * Branches become bit masks that pick a result per lane. Loads and stores are unaligned, so the
 * arrays need no special alignment, but some functions read beyond the ends of the row.
 */
#include "dravenlit/interface/SpectrumKernels.h"

#include "FourWideDecibels.h"

#include "dravenlit/gui/Cubic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace spectrum::sse {

namespace {

// Folds the upper pair onto the lower, then lane 1 onto lane 0. For {1, 5, 3, 2} the first step
// leaves 3 and 5 in the low lanes, the second leaves 5.
float horizontalMax(__m128 v) {
    v = _mm_max_ps(v, _mm_movehl_ps(v, v));
    v = _mm_max_ss(v, _mm_shuffle_ps(v, v, 1));
    return _mm_cvtss_f32(v);
}


} // namespace

void binMaxima(const float* magnitudes, const std::int32_t* lastBins, std::int32_t count, float* out) {
    std::int32_t first = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t end = lastBins[k] + 1;
        float m = magnitudes[first];
        // Below four bins the overlapping load would reach back before first, into the previous
        // range. For bins 0 to 9 it takes 6 to 9, and the loop adds 0 to 3 and 4 to 7.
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
        // Raising the input to 1e-10 first keeps zero out of the logarithm. The mask on the next
        // line then gives silent lanes exactly -180, as the scalar loop does.
        __m128 level = _mm_max_ps(fourwide::decibels(_mm_max_ps(m, tiny)), lowest);
        level = _mm_or_ps(_mm_andnot_ps(silent, level), _mm_and_ps(silent, lowest));
        level = _mm_add_ps(level, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(x + k), x1kV), tiltV));
        _mm_storeu_ps(out + k, _mm_max_ps(level, floorV));
    }
    // With a count of 10, two groups cover 0 to 7 and the scalar loop gets the last two values.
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
        // Picks rise or fall per lane: the mask is all ones where the value goes up. Equal values
        // take fall, which changes nothing as their difference is 0.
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
            // Stores just the lanes below count, so that the tail behind the row keeps its values.
            std::memcpy(row + i, lanes, sizeof(float) * static_cast<std::size_t>(count - i));
        }
    }
}

void convolve(const float* row, float* out, std::int32_t count, const float* window, std::int32_t width) {
    std::int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128 sum = _mm_setzero_ps();
        // One window weight is spread over four outputs at a time, rather than one output
        // gathering all its weights. The row needs width - 1 readable values before its start.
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
    // The scalar call stands left of the ||, so it runs even when any is already true. The other
    // way round the last graph points would stay unwritten.
    if (i < count) return scalar::curve(levels + i, count - i, top, maximum, axis, range, bottom, graph + i) || any;
    return any;
}

void boxAverage(const float* row, float* out, std::int32_t count, std::int32_t box) {
    // The first window's sum, two pairs of lanes so that the adds do not wait on each other.
    __m128d even = _mm_setzero_pd();
    __m128d odd = _mm_setzero_pd();
    std::int32_t g = 0;
    for (; g + 4 <= box; g += 4) {
        const __m128 v = _mm_loadu_ps(row + g);
        // The conversion to double takes the two low floats; movehl brings the upper pair down for
        // the other sum.
        even = _mm_add_pd(even, _mm_cvtps_pd(v));
        odd = _mm_add_pd(odd, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
    }
    even = _mm_add_pd(even, odd);
    // Adds the two lanes left over, then the loop below takes the values that did not fill a group
    // of four.
    double sum = _mm_cvtsd_f64(_mm_add_sd(even, _mm_unpackhi_pd(even, even)));
    for (; g < box; ++g) sum += row[g];
    const auto head = static_cast<float>(sum / box);
    for (g = 0; g < box; ++g) out[g] = head;

    // Each later window adds row[g] - row[g - box], exact in double. Four of those differences are summed
    // up in the vector first, so that the running sum takes one add per four values.
    const __m128d scale = _mm_set1_pd(1.0 / box);
    const __m128d zero = _mm_setzero_pd();
    __m128d carry = _mm_set1_pd(sum);
    for (g = box; g + 4 <= count; g += 4) {
        const __m128 in = _mm_loadu_ps(row + g);
        // The values leaving the window are read from row again, so out must not overlap it.
        const __m128 outgoing = _mm_loadu_ps(row + g - box);
        __m128d low = _mm_sub_pd(_mm_cvtps_pd(in), _mm_cvtps_pd(outgoing));
        __m128d high = _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(in, in)), _mm_cvtps_pd(_mm_movehl_ps(outgoing, outgoing)));
        // Builds running totals inside the group. Differences 1, 2, 3, 4 become {1, 3} and {3, 7};
        // adding the 3 to both upper lanes gives {6, 10}. With a carry of 20 the four window sums
        // are 21, 23, 26 and 30.
        low = _mm_add_pd(low, _mm_unpacklo_pd(zero, low));
        high = _mm_add_pd(high, _mm_unpacklo_pd(zero, high));
        high = _mm_add_pd(high, _mm_unpackhi_pd(low, low));
        low = _mm_add_pd(carry, low);
        high = _mm_add_pd(carry, high);
        // The last sum of the group goes into both lanes as the start of the next group; here that
        // would be 30.
        carry = _mm_unpackhi_pd(high, high);
        _mm_storeu_ps(out + g, _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(low, scale)),
                                             _mm_cvtpd_ps(_mm_mul_pd(high, scale))));
    }
    // Fewer than four values remain, and they go on from the sum of the last full group.
    sum = _mm_cvtsd_f64(carry);
    for (; g < count; ++g) {
        sum += static_cast<double>(row[g]) - static_cast<double>(row[g - box]);
        out[g] = static_cast<float>(sum / box);
    }
}

void collisionSums(const float* first, const float* second, float firstFloor, float secondFloor, std::int32_t count,
                   float* out) {
    const __m128 firstFloorV = _mm_set1_ps(firstFloor);
    const __m128 secondFloorV = _mm_set1_ps(secondFloor);
    const __m128 silent = _mm_set1_ps(-180.0f);
    std::int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 a = _mm_loadu_ps(first + i);
        const __m128 b = _mm_loadu_ps(second + i);
        const __m128 quiet = _mm_or_ps(_mm_cmple_ps(a, firstFloorV), _mm_cmple_ps(b, secondFloorV));
        // The sum is worked out for all four lanes, then replaced by -180 where either input is at
        // or below its floor. That is under the -90 limit in collisionStep, so such places fade
        // towards 0.
        _mm_storeu_ps(out + i, _mm_or_ps(_mm_and_ps(quiet, silent), _mm_andnot_ps(quiet, _mm_add_ps(a, b))));
    }
    if (i < count) scalar::collisionSums(first + i, second + i, firstFloor, secondFloor, count - i, out + i);
}

bool collisionStep(const float* sums, const float* averages, std::int32_t count, float k, float* values) {
    const __m128 loud = _mm_set1_ps(-90.0f);
    const __m128 prominence = _mm_set1_ps(3.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 full = _mm_set1_ps(20.0f);
    const __m128 unit = _mm_set1_ps(0.05f);
    const __m128 kV = _mm_set1_ps(k);
    const __m128 visible = _mm_set1_ps(0.001f);
    __m128 any = _mm_setzero_ps();
    std::int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 s = _mm_loadu_ps(sums + i);
        const __m128 excess = _mm_sub_ps(_mm_sub_ps(s, _mm_loadu_ps(averages + i)), prominence);
        // min and max in std::clamp's operand order, so that -0 and not-a-number come out as there.
        const __m128 clamped = _mm_min_ps(full, _mm_max_ps(zero, excess));
        // Clearing all bits of a lane gives 0.0, so lanes with a sum below -90 get a target of 0
        // without a branch.
        const __m128 target = _mm_and_ps(_mm_cmpge_ps(s, loud), _mm_mul_ps(clamped, unit));
        const __m128 v = _mm_loadu_ps(values + i);
        const __m128 next = _mm_add_ps(v, _mm_mul_ps(_mm_sub_ps(target, v), kV));
        _mm_storeu_ps(values + i, next);
        any = _mm_or_ps(any, _mm_cmpgt_ps(next, visible));
    }
    const bool anyWide = _mm_movemask_ps(any) != 0;
    // The scalar call comes first here too: it has to move the remaining values even when a
    // visible one was already found.
    if (i < count) return scalar::collisionStep(sums + i, averages + i, count - i, k, values + i) || anyWide;
    return anyWide;
}

} // namespace spectrum::sse

namespace spectrum {

const Kernels& defaultKernels() {
    // Filled by position, so the order must match the fields of Kernels and the table in
    // scalarKernels. The two gui entries are the four-wide counterparts of those used there.
    static constexpr Kernels kernels{sse::binMaxima, sse::levels, sse::ballistics, sse::peakHold, sse::convolve,
                                     sse::curve, sse::boxAverage, gui::fitSegmentsFourWide, gui::fillCubicFourWide, sse::collisionSums,
                                     sse::collisionStep};
    return kernels;
}

} // namespace spectrum
