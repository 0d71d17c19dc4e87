/*
 * Converts decibels to linear gain four values at a time, with the same steps as the scalar
 * kernel. Whole blocks go first, then up to three leftover values pass through a padded local
 * block; source and destination need no alignment.
 */
#include "products/kel-n/interface/DecibelKernels.h"

#include "DecibelKernelConstants.h"

#include <emmintrin.h>

namespace reverb::sse {

using namespace decibel_kernel;

namespace {

__m128 decibelsToGain4(__m128 x) {
    // With the constant as second operand of max, a NaN lane becomes the lower limit and ends as
    // gain 0.
    const __m128 y =
        _mm_min_ps(_mm_max_ps(_mm_mul_ps(x, _mm_set1_ps(kNepersPerDecibel)), _mm_set1_ps(-kExponentLimit)),
                   _mm_set1_ps(kExponentLimit));
    // floor: truncation, one less for the lanes where truncation went up (negative fractions).
    const __m128 f = _mm_add_ps(_mm_mul_ps(y, _mm_set1_ps(kLog2E)), _mm_set1_ps(0.5f));
    __m128 n = _mm_cvtepi32_ps(_mm_cvttps_epi32(f));
    // For f = -0.3 truncation gives 0, which is above f, so one is taken off to reach -1.
    n = _mm_sub_ps(n, _mm_and_ps(_mm_cmpgt_ps(n, f), _mm_set1_ps(1.0f)));
    n = _mm_max_ps(n, _mm_set1_ps(kLowestExponent));
    __m128 r = _mm_sub_ps(y, _mm_mul_ps(n, _mm_set1_ps(kLn2High)));
    r = _mm_add_ps(r, _mm_mul_ps(n, _mm_set1_ps(kLn2Low)));
    const __m128 z = _mm_mul_ps(r, r);
    __m128 p = _mm_set1_ps(kP0);
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(kP1));
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(kP2));
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(kP3));
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(kP4));
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(kP5));
    const __m128 e = _mm_add_ps(_mm_add_ps(_mm_mul_ps(p, z), r), _mm_set1_ps(1.0f));
    // n is at least -127 here, so the exponent field cannot turn negative.
    const __m128i field = _mm_slli_epi32(_mm_add_epi32(_mm_cvttps_epi32(n), _mm_set1_epi32(127)), 23);
    return _mm_mul_ps(e, _mm_castsi128_ps(field));
}

} // namespace

void decibelsToGain(const float* source, float* destination, int count) {
    int i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(destination + i, decibelsToGain4(_mm_loadu_ps(source + i)));
    if (i >= count) return;
    // The tail goes through a block of four, so that nothing past the destination's count is written.
    alignas(16) float block[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // With a count of 6, two values pass here and the other two lanes stay at 0 dB.
    for (int k = 0; i + k < count; ++k)
        block[k] = source[i + k];
    _mm_store_ps(block, decibelsToGain4(_mm_load_ps(block)));
    for (int k = 0; i + k < count; ++k)
        destination[i + k] = block[k];
}

} // namespace reverb::sse
