/*
 * Does the scalar kernel's blend four frames at a time, keeping the gains in a register and
 * storing them back at the end for the next call. Every pointer must be 16-byte aligned, since
 * _mm_load_ps and _mm_store_ps fault on other addresses.
 */
#include <xmmintrin.h>

#include "kv70/framework/component/FadeKernels.h"

namespace Zh::DSP::sse {

void crossFade(float* left, float* right, const float* dryLeft, const float* dryRight, std::int32_t frames,
               float* gains, const float* increments) {
    __m128 gain = _mm_load_ps(gains);
    const __m128 increment = _mm_load_ps(increments);
    for (std::int32_t group = 0; group < frames; group += 4) {
        const __m128 dl = _mm_load_ps(dryLeft + group);
        const __m128 dr = _mm_load_ps(dryRight + group);
        const __m128 wl = _mm_load_ps(left + group);
        const __m128 wr = _mm_load_ps(right + group);
        _mm_store_ps(left + group, _mm_add_ps(dl, _mm_mul_ps(gain, _mm_sub_ps(wl, dl))));
        _mm_store_ps(right + group, _mm_add_ps(dr, _mm_mul_ps(gain, _mm_sub_ps(wr, dr))));
        gain = _mm_add_ps(gain, increment);
    }
    _mm_store_ps(gains, gain);
}

} // namespace Zh::DSP::sse
