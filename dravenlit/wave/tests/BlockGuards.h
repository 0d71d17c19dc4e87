#pragma once

#include "dravenlit/wave/BasicBlock.h"

#include "GuardedHeap.h"

#include <cstdint>
#include <cstring>

/** Guard values written past the padded end of a block: a node that reads or writes past its padding
    shows up as a changed guard, or as NaN in its output. */
namespace guarded {

inline constexpr std::int32_t kGuards = kGuardRoom / sizeof(float);

inline float guardValue(std::int32_t i) {
    // Quiet NaNs with a payload: any node that reads one into its output turns the output into NaN.
    const std::uint32_t bits = 0x7FC0BEE0u + static_cast<std::uint32_t>(i);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline float* paddedEnd(const wave::BasicBlock<float>& block) {
    return const_cast<float*>(block.data()) + block.capacity();
}

inline void placeGuards(const wave::BasicBlock<float>& block) {
    float* end = paddedEnd(block);
    for (std::int32_t i = 0; i < kGuards; ++i)
        end[i] = guardValue(i);
}

inline bool guardsIntact(const wave::BasicBlock<float>& block) {
    const float* end = paddedEnd(block);
    for (std::int32_t i = 0; i < kGuards; ++i) {
        const float expected = guardValue(i);
        if (std::memcmp(&end[i], &expected, sizeof(float)) != 0) return false;
    }
    return true;
}

} // namespace guarded
