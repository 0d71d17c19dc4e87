#pragma once

/** The reverb display's vector kernel: decibels to linear gains in single precision.

    `decibelsToGain`(source, destination, count): destination[i] = e^(0.115129255 x) for x = source[i], the
    exponent clamped to +-88.37626, by the Cephes single-precision exponential with the power of two built
    from its exponent field (so every input below about -761.6 dB gives exactly 0). Nothing happens for a
    count of 0 or less. Any alignment; source and destination may be the same array. Four elements a step,
    the last count mod 4 one by one: nothing past destination + count is written, so an array of exactly
    count elements is enough.

    The unqualified name is the SSE kernel (the inline namespace `sse`); `reverb::scalar` holds the plain
    reference loop with the same contract and the same float operations in the same order. */
namespace reverb {

inline namespace sse {
void decibelsToGain(const float* source, float* destination, int count);
} // namespace sse

namespace scalar {
void decibelsToGain(const float* source, float* destination, int count);
} // namespace scalar

} // namespace reverb
