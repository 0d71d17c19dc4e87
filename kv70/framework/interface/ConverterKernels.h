#pragma once

#include <cstdint>

/** The sample-rate converter's per-sample work: free functions without state that never allocate, called on
    the thread that runs the converter.

    Contracts shared by the kernels below:
    - "any alignment": the arrays need no particular alignment (the converter's own are 16-byte aligned);
      exactly count floats are read or written, nothing past them.
    - A count of 0 touches nothing.
    - The SSE kernels sum four lanes at a time, so their sums differ from the references' in the last bits.

    `Zh::Trel::dotProduct` and the other unqualified names are the SSE kernels (the inline namespace `sse`);
    `Zh::Trel::scalar` holds the plain reference loops with the same names and contracts. */
namespace Zh::Trel {

/** Floats per weight group of the arbitrary-ratio kernel's tap table: for each of 4 taps, the coefficients
    of two polynomials of the phase (highest power first, order + 1 each, four taps side by side) and the
    phase at which the second takes over. */
constexpr std::uint32_t weightGroupFloats(std::uint32_t order) {
    return 2 * 4 * (order + 1) + 4;
}

namespace scalar {
/** Sum of a[i] x b[i]. */
float dotProduct(const float* a, const float* b, std::uint32_t count);
/** accumulators[i] += coefficients[i] x value. */
void addScaled(float* accumulators, const float* coefficients, float value, std::uint32_t count);
/** Moves history[1 .. length) one place down and puts value at history[length - 1]; length a multiple of 4,
    at least 4. */
void shiftIn(float* history, std::uint32_t length, float value);
/** The weights of groups x 4 taps at each of phaseCount phases (0 to 1), those of phase i from
    weights + 4 x groups x i on: per tap the first polynomial below its split phase, the second from it on, by
    Horner's rule. */
void evaluateWeights(const float* table, std::uint32_t groups, std::uint32_t order, const float* phases,
                     std::uint32_t phaseCount, float* weights);
} // namespace scalar

inline namespace sse {
float dotProduct(const float* a, const float* b, std::uint32_t count);
void addScaled(float* accumulators, const float* coefficients, float value, std::uint32_t count);
void shiftIn(float* history, std::uint32_t length, float value);
void evaluateWeights(const float* table, std::uint32_t groups, std::uint32_t order, const float* phases,
                     std::uint32_t phaseCount, float* weights);
} // namespace sse

} // namespace Zh::Trel
