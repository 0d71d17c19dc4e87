#pragma once

#include <cstdint>

namespace Zh::DSP {

/** The bypass cross-fade of two channels in place: for each group of four frames below frames, every output
    becomes dry + gain × (output − dry) with the four gains of the group, then the gains grow by their
    increments. The buffers are 16-byte aligned and hold a whole number of groups past frames; gains and
    increments are four 16-byte aligned floats. */
namespace scalar {
void crossFade(float* left, float* right, const float* dryLeft, const float* dryRight, std::int32_t frames,
               float* gains, const float* increments);
}
namespace sse {
void crossFade(float* left, float* right, const float* dryLeft, const float* dryRight, std::int32_t frames,
               float* gains, const float* increments);
}

inline void crossFade(float* left, float* right, const float* dryLeft, const float* dryRight, std::int32_t frames,
                      float* gains, const float* increments) {
    sse::crossFade(left, right, dryLeft, dryRight, frames, gains, increments);
}

} // namespace Zh::DSP
