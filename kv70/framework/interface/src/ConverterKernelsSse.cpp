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

void shiftIn(float* history, std::uint32_t length, float value) {
    const std::uint32_t last = length - 4;
    // Each group takes the next four floats, read before the group after it is written.
    for (std::uint32_t i = 0; i < last; i += 4)
        _mm_storeu_ps(history + i, _mm_loadu_ps(history + i + 1));
    // The last group: lanes 1 to 3 move down, the value enters lane 3.
    const __m128 v = _mm_move_ss(_mm_loadu_ps(history + last), _mm_set_ss(value));
    _mm_storeu_ps(history + last, _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 3, 2, 1)));
}

void evaluateWeights(const float* table, std::uint32_t groups, std::uint32_t order, const float* phases,
                     std::uint32_t phaseCount, float* weights) {
    const std::uint32_t polynomialFloats = 4 * (order + 1);
    const std::uint32_t row = 4 * groups; // floats of one phase's weights
    for (std::uint32_t g = 0; g < groups; ++g) {
        const float* first = table + g * weightGroupFloats(order);
        const float* second = first + polynomialFloats;
        const __m128 splits = _mm_loadu_ps(first + 2 * polynomialFloats);
        float* out = weights + 4 * g;
        std::uint32_t p = 0;
        // Four phases side by side, so that their Horner chains overlap; each lane takes its coefficients
        // from the first polynomial below its split phase and from the second from it on.
        for (; p + 4 <= phaseCount; p += 4) {
            // Written out lane by lane: the chains stay in registers.
            const __m128 x0 = _mm_set1_ps(phases[p]);
            const __m128 x1 = _mm_set1_ps(phases[p + 1]);
            const __m128 x2 = _mm_set1_ps(phases[p + 2]);
            const __m128 x3 = _mm_set1_ps(phases[p + 3]);
            const __m128 m0 = _mm_cmplt_ps(x0, splits);
            const __m128 m1 = _mm_cmplt_ps(x1, splits);
            const __m128 m2 = _mm_cmplt_ps(x2, splits);
            const __m128 m3 = _mm_cmplt_ps(x3, splits);
            const int all = _mm_movemask_ps(_mm_and_ps(_mm_and_ps(m0, m1), _mm_and_ps(m2, m3)));
            const int any = _mm_movemask_ps(_mm_or_ps(_mm_or_ps(m0, m1), _mm_or_ps(m2, m3)));
            __m128 v0, v1, v2, v3;
            if (all == 0xF || any == 0) { // every lane of the four on one polynomial
                const float* polynomial = all == 0xF ? first : second;
                v0 = v1 = v2 = v3 = _mm_loadu_ps(polynomial);
                for (std::uint32_t k = 1; k <= order; ++k) {
                    const __m128 c = _mm_loadu_ps(polynomial + 4 * k);
                    v0 = _mm_add_ps(_mm_mul_ps(v0, x0), c);
                    v1 = _mm_add_ps(_mm_mul_ps(v1, x1), c);
                    v2 = _mm_add_ps(_mm_mul_ps(v2, x2), c);
                    v3 = _mm_add_ps(_mm_mul_ps(v3, x3), c);
                }
            } else {
                auto pick = [](__m128 mask, __m128 a, __m128 b) {
                    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
                };
                __m128 a = _mm_loadu_ps(first);
                __m128 b = _mm_loadu_ps(second);
                v0 = pick(m0, a, b);
                v1 = pick(m1, a, b);
                v2 = pick(m2, a, b);
                v3 = pick(m3, a, b);
                for (std::uint32_t k = 1; k <= order; ++k) {
                    a = _mm_loadu_ps(first + 4 * k);
                    b = _mm_loadu_ps(second + 4 * k);
                    v0 = _mm_add_ps(_mm_mul_ps(v0, x0), pick(m0, a, b));
                    v1 = _mm_add_ps(_mm_mul_ps(v1, x1), pick(m1, a, b));
                    v2 = _mm_add_ps(_mm_mul_ps(v2, x2), pick(m2, a, b));
                    v3 = _mm_add_ps(_mm_mul_ps(v3, x3), pick(m3, a, b));
                }
            }
            _mm_storeu_ps(out + row * p, v0);
            _mm_storeu_ps(out + row * (p + 1), v1);
            _mm_storeu_ps(out + row * (p + 2), v2);
            _mm_storeu_ps(out + row * (p + 3), v3);
        }
        for (; p < phaseCount; ++p) { // the last phases, one chain each
            const __m128 x = _mm_set1_ps(phases[p]);
            const __m128 useFirst = _mm_cmplt_ps(x, splits);
            __m128 value = _mm_setzero_ps();
            for (std::uint32_t k = 0; k <= order; ++k) {
                const __m128 c = _mm_or_ps(_mm_and_ps(useFirst, _mm_loadu_ps(first + 4 * k)),
                                           _mm_andnot_ps(useFirst, _mm_loadu_ps(second + 4 * k)));
                value = k == 0 ? c : _mm_add_ps(_mm_mul_ps(value, x), c);
            }
            _mm_storeu_ps(out + row * p, value);
        }
    }
}

} // namespace Zh::Trel::sse
