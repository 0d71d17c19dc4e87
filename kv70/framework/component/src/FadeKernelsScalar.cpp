/*
 * Blends wet and dry in place, where gain 1 keeps wet and 0 gives dry. The four lane gains step
 * once per group, and buffers must hold frames rounded up to four: 6 frames touch 8.
 */
#include "kv70/framework/component/FadeKernels.h"

namespace Zh::DSP::scalar {

void crossFade(float* left, float* right, const float* dryLeft, const float* dryRight, std::int32_t frames,
               float* gains, const float* increments) {
    for (std::int32_t group = 0; group < frames; group += 4) {
        for (std::int32_t lane = 0; lane < 4; ++lane) {
            const std::int32_t frame = group + lane;
            left[frame] = dryLeft[frame] + gains[lane] * (left[frame] - dryLeft[frame]);
            right[frame] = dryRight[frame] + gains[lane] * (right[frame] - dryRight[frame]);
        }
        for (std::int32_t lane = 0; lane < 4; ++lane)
            gains[lane] += increments[lane];
    }
}

} // namespace Zh::DSP::scalar
