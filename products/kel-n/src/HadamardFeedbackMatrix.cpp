/*
 * Mixes a power-of-two number of producers through a Hadamard transform, so that each output is a
 * sum of all inputs with differing signs. The transform itself is not normalised; gainFor supplies
 * the factor, and connectTo hands it to the network as a column gain. Rendering pulls all inputs
 * and then works in stages of sums and differences. Sizes up to 16 hold every row at once and go
 * through the templates, larger ones run pass by pass over the output blocks. The orientation
 * flags choose the sign of the difference and which half receives the sum, and both paths must
 * treat them alike.
 */
#include "products/kel-n/HadamardFeedbackMatrix.h"

#include "products/kel-n/FeedbackDelayNetwork.h"

#include "dravenlit/wave/Environment.h"

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace {

constexpr float kHalfPower = 0.70710677f;
// Matrices up to this size are transformed four samples at a time with every row in registers, instead of
// pass by pass over the blocks: the pass loops stay scalar at the build's optimisation level.
constexpr std::int32_t kLargestInRegisters = 16;

bool isPowerOfTwo(std::int32_t n) {
    // Subtracting 1 flips the lowest set bit and those below it, so only a power of two gives
    // zero: 8 & 7 is 0, while 12 & 11 is 8.
    return n >= 2 && (n & (n - 1)) == 0;
}

// Both results are formed before either input is overwritten. Inputs 3 and 1 give the sum 4 and
// the difference 2, or -2 with kUpperFirst. V is float or __m128, and the latter needs a compiler
// that offers + and - on it, as GCC and Clang do.
template <bool kUpperFirst, bool kSumUp, class V> inline void butterflyOf(V& lower, V& upper) {
    const V sum = lower + upper;
    const V difference = kUpperFirst ? upper - lower : lower - upper;
    lower = kSumUp ? difference : sum;
    upper = kSumUp ? sum : difference;
}

/** The stages in the order of the pass loops (widths m/2 down to 1), so that every sample sees the same
    operations in the same order. */
template <std::int32_t kSize, bool kUpperFirst, bool kSumUp, class V> inline void transformOf(V* v) {
    // For size 8 the widths are 4, 2 and 1: row 0 is paired first with row 4, then with row 2,
    // then with row 1.
    for (std::int32_t width = kSize / 2; width >= 1; width /= 2)
        for (std::int32_t group = 0; group < kSize; group += 2 * width)
            for (std::int32_t i = 0; i < width; ++i)
                butterflyOf<kUpperFirst, kSumUp>(v[group + i], v[group + i + width]);
}

/** rows[k] is read before outs[k] is written, strip by strip, so a row may read its own block. */
template <std::int32_t kSize, bool kUpperFirst, bool kSumUp>
void transformRows(const float* const* rows, float* const* outs, std::int32_t count) {
    // Rounds down to a multiple of four. A count of 30 gives 28 samples in strips, and the scalar
    // loop below does the last two.
    const std::int32_t whole = count & ~3;
    for (std::int32_t n = 0; n < whole; n += 4) {
        __m128 v[kSize];
        for (std::int32_t k = 0; k < kSize; ++k)
            v[k] = _mm_loadu_ps(rows[k] + n);
        transformOf<kSize, kUpperFirst, kSumUp>(v);
        for (std::int32_t k = 0; k < kSize; ++k)
            _mm_storeu_ps(outs[k] + n, v[k]);
    }
    for (std::int32_t n = whole; n < count; ++n) {
        float v[kSize];
        for (std::int32_t k = 0; k < kSize; ++k)
            v[k] = rows[k][n];
        transformOf<kSize, kUpperFirst, kSumUp>(v);
        for (std::int32_t k = 0; k < kSize; ++k)
            outs[k][n] = v[k];
    }
}

// Turns the run-time flags into template arguments once per block, which keeps the branches out of
// the sample loops.
template <std::int32_t kSize>
void transformRows(std::int32_t orientation, const float* const* rows, float* const* outs,
                   std::int32_t count) {
    const bool upperFirst = (orientation & HadamardFeedbackMatrix::kUpperMinusLower) != 0;
    const bool sumUp = (orientation & HadamardFeedbackMatrix::kSumToUpper) != 0;
    if (upperFirst)
        sumUp ? transformRows<kSize, true, true>(rows, outs, count)
              : transformRows<kSize, true, false>(rows, outs, count);
    else
        sumUp ? transformRows<kSize, false, true>(rows, outs, count)
              : transformRows<kSize, false, false>(rows, outs, count);
}

} // namespace

HadamardFeedbackMatrix::HadamardFeedbackMatrix(wave::Environment& env, std::int32_t size, std::int32_t flags)
    : MultiProducer(env), orientation(flags) {
    if (!isPowerOfTwo(size)) throw std::invalid_argument("a Hadamard matrix has a power-of-two size from 2");
    createOutputs(size);
    inputs.assign(static_cast<std::size_t>(size), nullptr);
}

// Each stage doubles the power, so each needs a factor of 1/√2: size 8 has three stages and gets
// about 0.354. Size 4 is returned as an exact 0.5, since squaring the rounded constant falls
// slightly short of it.
float HadamardFeedbackMatrix::gainFor(std::int32_t size) {
    std::int32_t power = 1;
    std::int32_t exponent = 0;
    while (power < size) {
        power *= 2;
        ++exponent;
    }
    if (power == 4) return 0.5f;
    return static_cast<float>(std::pow(static_cast<double>(kHalfPower), exponent));
}

bool HadamardFeedbackMatrix::setInput(std::int32_t index, wave::Producer* producer) {
    if (index < 0 || index >= size()) return false;
    inputs[static_cast<std::size_t>(index)] = producer;
    return true;
}

// Closes the loop from the delay outputs through the matrix into a new mixer column. If the matrix
// is smaller than the network, addInputColumn repeats its outputs over the remaining rows. The
// gain is set last because a new column starts at unity.
void HadamardFeedbackMatrix::connectTo(FeedbackDelayNetwork& network) {
    const std::int32_t shared = std::min(size(), network.delayCount());
    for (std::int32_t i = 0; i < shared; ++i)
        setInput(i, &network.delay(i).line());
    const std::int32_t column = network.addInputColumn(this, false);
    network.setColumnGain(column, gain());
}

// Run-time counterpart of butterflyOf, working in place on two whole blocks.
void HadamardFeedbackMatrix::butterfly(float* lower, float* upper, std::int32_t count) const {
    const bool sumUp = (orientation & kSumToUpper) != 0;
    const bool upperFirst = (orientation & kUpperMinusLower) != 0;
    for (std::int32_t n = 0; n < count; ++n) {
        const float l = lower[n];
        const float u = upper[n];
        const float sum = l + u;
        const float difference = upperFirst ? u - l : l - u;
        lower[n] = sumUp ? difference : sum;
        upper[n] = sumUp ? sum : difference;
    }
}

void HadamardFeedbackMatrix::copyInput(wave::Producer* input, float* out, std::int32_t count) {
    if (input == nullptr) {
        std::fill_n(out, count, 0.0f);
        return;
    }
    const float* samples = input->pull(count).data();
    // A constant block need only hold its first sample.
    if (input->isConstant())
        std::fill_n(out, count, samples[0]);
    else
        std::copy_n(samples, count, out);
}

void HadamardFeedbackMatrix::renderAll(std::span<wave::BasicBlock<float>* const> blocks, std::int32_t count,
                                       std::int32_t) {
    const std::int32_t m = size();
    if (m <= kLargestInRegisters) {
        // A missing or constant input is spread into its own output block first, which its row then reads.
        std::array<const float*, kLargestInRegisters> rows{};
        std::array<float*, kLargestInRegisters> outs{};
        for (std::int32_t k = 0; k < m; ++k) {
            const auto row = static_cast<std::size_t>(k);
            wave::Producer* input = inputs[row];
            outs[row] = blocks[row]->data();
            const float* samples = input != nullptr ? input->pull(count).data() : nullptr;
            // Asked after the pull, because rendering a producer is what sets its constant state
            // for the block.
            if (samples != nullptr && !input->isConstant()) {
                rows[row] = samples;
            } else {
                std::fill_n(outs[row], count, samples != nullptr ? samples[0] : 0.0f);
                rows[row] = outs[row];
            }
        }
        switch (m) {
        case 2:
            transformRows<2>(orientation, rows.data(), outs.data(), count);
            return;
        case 4:
            transformRows<4>(orientation, rows.data(), outs.data(), count);
            return;
        case 8:
            transformRows<8>(orientation, rows.data(), outs.data(), count);
            return;
        // Only 16 is left here, since the constructor admits nothing but powers of two from 2.
        default:
            transformRows<16>(orientation, rows.data(), outs.data(), count);
            return;
        }
    }
    // The first stage, of width m / 2, is joined with the copying of the inputs, so the loops
    // below start at m / 4. Size 32 runs width 16 here and then 8, 4, 2 and 1.
    const std::int32_t half = m / 2;
    for (std::int32_t k = 0; k < half; ++k) {
        float* lower = blocks[static_cast<std::size_t>(k)]->data();
        float* upper = blocks[static_cast<std::size_t>(k + half)]->data();
        copyInput(inputs[static_cast<std::size_t>(k)], lower, count);
        copyInput(inputs[static_cast<std::size_t>(k + half)], upper, count);
        butterfly(lower, upper, count);
    }
    for (std::int32_t width = m / 4; width >= 1; width /= 2)
        for (std::int32_t group = 0; group < m; group += 2 * width)
            for (std::int32_t i = 0; i < width; ++i)
                butterfly(blocks[static_cast<std::size_t>(group + i)]->data(),
                          blocks[static_cast<std::size_t>(group + i + width)]->data(), count);
}
