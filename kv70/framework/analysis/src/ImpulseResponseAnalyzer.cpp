/*
 * Hands out zeroed, FFT-aligned float buffers, turning a failed allocation into std::bad_alloc,
 * and frees them through the same library.
 */
#include "kv70/framework/analysis/ImpulseResponseAnalyzer.h"

#include "kv70/framework/analysis/src/AlignedFloats.h"

namespace Qaln::COMP::detail {

float* allocateAnalysisFloats(std::int32_t count) {
    float* buffer = allocateFloats(count);
    if (buffer == nullptr) throw std::bad_alloc();
    return buffer;
}

void releaseAnalysisFloats(float* buffer) {
    fftwf_free(buffer);
}

} // namespace Qaln::COMP::detail
