#pragma once

#include <emmintrin.h>

// Four-wide helpers shared by the displays' SSE code.
namespace fourwide {

/** 20 log10 of four positive normal values: exponent bits plus 2 atanh((m - 1) / (m + 1)) for a mantissa m
    in [sqrt 0.5, sqrt 2), whose series converges to float precision in four terms. */
inline __m128 decibels(__m128 value) {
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

} // namespace fourwide
