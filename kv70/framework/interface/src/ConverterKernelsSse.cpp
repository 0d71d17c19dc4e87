#include "kv70/framework/interface/ConverterKernels.h"

#include <xmmintrin.h>

namespace Zh::Trel::sse {

float dotProduct(const float* a, const float* b, std::uint32_t count) {
    __m128 sum = _mm_setzero_ps();
    std::uint32_t i = 0;
    for (; i + 4 <= count; i += 4)
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    // Lanes folded: (0+2, 1+3), then the two halves.
    __m128 folded = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    folded = _mm_add_ss(folded, _mm_shuffle_ps(folded, folded, 1));
    float total = _mm_cvtss_f32(folded);
    for (; i < count; ++i) // the tail, one float at a time
        total += a[i] * b[i];
    return total;
}

void addScaled(float* accumulators, const float* coefficients, float value, std::uint32_t count) {
    const __m128 v = _mm_set1_ps(value);
    std::uint32_t i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(accumulators + i,
                      _mm_add_ps(_mm_loadu_ps(accumulators + i), _mm_mul_ps(_mm_loadu_ps(coefficients + i), v)));
    for (; i < count; ++i)
        accumulators[i] += coefficients[i] * value;
}

void evaluateWeights(const float* table, std::uint32_t groups, std::uint32_t order, float phase, float* weights) {
    const __m128 x = _mm_set1_ps(phase);
    const std::uint32_t polynomialFloats = 4 * (order + 1);
    for (std::uint32_t g = 0; g < groups; ++g) {
        const float* group = table + g * weightGroupFloats(order);
        // Both polynomials side by side, one tap per lane; the split phase picks a lane's result.
        __m128 first = _mm_loadu_ps(group);
        __m128 second = _mm_loadu_ps(group + polynomialFloats);
        for (std::uint32_t k = 1; k <= order; ++k) {
            first = _mm_add_ps(_mm_mul_ps(first, x), _mm_loadu_ps(group + 4 * k));
            second = _mm_add_ps(_mm_mul_ps(second, x), _mm_loadu_ps(group + polynomialFloats + 4 * k));
        }
        const __m128 useFirst = _mm_cmplt_ps(x, _mm_loadu_ps(group + 2 * polynomialFloats));
        _mm_storeu_ps(weights + 4 * g, _mm_or_ps(_mm_and_ps(useFirst, first), _mm_andnot_ps(useFirst, second)));
    }
}

} // namespace Zh::Trel::sse
