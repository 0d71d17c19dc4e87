/*
 * Plain-loop arithmetic for sample-rate conversion: a dot product, a scaled accumulate, a history
 * shift and the evaluation of piecewise-polynomial tap weights, all on arrays the caller owns and
 * with no state kept between calls.
 */
#include "kv70/framework/interface/ConverterKernels.h"

namespace Zh::Trel::scalar {

float dotProduct(const float* a, const float* b, std::uint32_t count) {
    float sum = 0.0f;
    for (std::uint32_t i = 0; i < count; ++i)
        sum += a[i] * b[i];
    return sum;
}

void addScaled(float* accumulators, const float* coefficients, float value, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i)
        accumulators[i] += coefficients[i] * value;
}

void shiftIn(float* history, std::uint32_t length, float value) {
    // The oldest sample sits first and drops out. length must be at least 1, since the last slot
    // is written in any case.
    for (std::uint32_t i = 0; i + 1 < length; ++i)
        history[i] = history[i + 1];
    history[length - 1] = value;
}

void evaluateWeights(const float* table, std::uint32_t groups, std::uint32_t order, const float* phases,
                     std::uint32_t phaseCount, float* weights) {
    for (std::uint32_t p = 0; p < phaseCount; ++p) {
        const float phase = phases[p];
        for (std::uint32_t g = 0; g < groups; ++g) {
            const float* group = table + g * weightGroupFloats(order);
            // A group is two polynomials of 4 x (order + 1) floats, highest power first, then four
            // split phases; with order 3 the splits start at float 32.
            const float* splits = group + 2 * 4 * (order + 1);
            for (std::uint32_t lane = 0; lane < 4; ++lane) {
                const float* polynomial = group + (phase < splits[lane] ? 0 : 4 * (order + 1));
                float w = polynomial[lane];
                for (std::uint32_t k = 1; k <= order; ++k)
                    w = w * phase + polynomial[4 * k + lane];
                weights[4 * (groups * p + g) + lane] = w;
            }
        }
    }
}

} // namespace Zh::Trel::scalar
