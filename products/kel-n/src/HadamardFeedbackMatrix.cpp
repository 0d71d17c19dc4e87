#include "products/kel-n/HadamardFeedbackMatrix.h"

#include "products/kel-n/FeedbackDelayNetwork.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr float kHalfPower = 0.70710677f;

bool isPowerOfTwo(std::int32_t n) {
    return n >= 2 && (n & (n - 1)) == 0;
}

} // namespace

HadamardFeedbackMatrix::HadamardFeedbackMatrix(wave::Environment& env, std::int32_t size, std::int32_t flags)
    : MultiProducer(env), orientation(flags) {
    if (!isPowerOfTwo(size)) throw std::invalid_argument("a Hadamard matrix has a power-of-two size from 2");
    createOutputs(size);
    inputs.assign(static_cast<std::size_t>(size), nullptr);
}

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

void HadamardFeedbackMatrix::connectTo(FeedbackDelayNetwork& network) {
    const std::int32_t shared = std::min(size(), network.delayCount());
    for (std::int32_t i = 0; i < shared; ++i)
        setInput(i, &network.delay(i).line());
    const std::int32_t column = network.addInputColumn(this, false);
    network.setColumnGain(column, gain());
}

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
