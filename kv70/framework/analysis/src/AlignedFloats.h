#pragma once

#include <fftw3.h>

#include <cstdint>
#include <cstring>

namespace Qaln::COMP::detail {

// The FFT library's allocator: aligned for its vector code, and for our four-wide loops.
inline float* allocateFloats(std::int32_t count) {
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(count > 0 ? count : 1);
    auto* buffer = static_cast<float*>(fftwf_malloc(bytes));
    if (buffer != nullptr) std::memset(buffer, 0, bytes);
    return buffer;
}

} // namespace Qaln::COMP::detail
