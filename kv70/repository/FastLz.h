#pragma once

#include <cstdint>

namespace Zh::MELO::fastlz {

/** The level that compress chooses: 1 below this many input bytes, 2 from it on. */
inline constexpr std::int32_t kLevelTwoFrom = 65536;
/** The smallest output buffer that compress may be given. */
inline constexpr std::int32_t kSmallestOutput = 66;

/** The output room that any input of length bytes needs: its length, one control byte per 32, and room for
    the smallest inputs. */
constexpr std::int64_t outputBound(std::int64_t length) {
    const std::int64_t bound = length + length / 32 + 2;
    return bound < kSmallestOutput ? kSmallestOutput : bound;
}

/** Compresses in FastLZ's stream format at the given level (1 or 2); the level sits in the first byte's top
    three bits. The output must hold outputBound(length) bytes. Answers the compressed length (0 for an
    empty input). */
std::int32_t compress(std::int32_t level, const void* input, std::int32_t length, void* output);
/** Level 1 below 64 KiB of input, level 2 from there on. */
std::int32_t compress(const void* input, std::int32_t length, void* output);

/** Expands a FastLZ stream of either level into at most maxOutput bytes. Every read of the input and every
    write and back reference of the output is checked: a damaged stream, an unknown level or an output that
    would not fit gives 0. Answers the expanded length. */
std::int32_t decompress(const void* input, std::int32_t length, void* output, std::int32_t maxOutput);

} // namespace Zh::MELO::fastlz
