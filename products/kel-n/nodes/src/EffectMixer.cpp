#include "products/kel-n/nodes/EffectMixer.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {
constexpr float kNoChange = 1.1920929e-7f;
constexpr float kQuarterPi = std::numbers::pi_v<float> * 0.25f;
} // namespace

EffectMixer::EffectMixer(wave::Environment& env) : Source(env, 0), mix(env, 0.0f) {
    mix.parameter().setRange(-1.0f, 1.0f);
}

void EffectMixer::connect(wave::Producer* producer) {
    if (!isFirstConnected) {
        first = producer;
        isFirstConnected = true;
    } else {
        second = producer;
    }
}

namespace {

template <EffectMixer::PanningLaw law> inline void gainsBy(float m, float& firstGain, float& secondGain) {
    if constexpr (law == EffectMixer::PanningLaw::Linear) {
        secondGain = (m + 1.0f) * 0.5f;
        firstGain = 1.0f - secondGain;
    } else if constexpr (law == EffectMixer::PanningLaw::EqualPower) {
        secondGain = std::sin((m + 1.0f) * kQuarterPi);
        firstGain = std::sqrt(std::max(1.0f - secondGain * secondGain, 0.0f));
    } else {
        secondGain = std::min(m, 0.0f) + 1.0f;
        firstGain = 1.0f - std::max(m, 0.0f);
    }
}

template <EffectMixer::PanningLaw law>
void mixRamping(const float* a, const float* b, const float* m, float* out, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        float ga = 0.0f, gb = 0.0f;
        gainsBy<law>(m[i], ga, gb);
        out[i] = a[i] * ga + b[i] * gb;
    }
}

#if defined(__SSE2__)
// One Horner step: p y2 + k.
[[gnu::target("avx")]] inline __m256d term(__m256d p, __m256d y2, double k) {
    return _mm256_add_pd(_mm256_mul_pd(p, y2), _mm256_set1_pd(k));
}

// By masks rather than a blend, which this compiler turns into a branch per lane.
[[gnu::target("avx")]] inline __m256d select(__m256d mask, __m256d ifSet, __m256d ifClear) {
    return _mm256_or_pd(_mm256_and_pd(mask, ifSet), _mm256_andnot_pd(mask, ifClear));
}

// sin x for x in [0, pi/2] in double, four at a time: below pi/4 the sine's series, above it the cosine's
// of pi/2 - x, each to beyond double precision there, so that rounded to float it is std::sin's value
// within an ulp (mostly bit for bit).
[[gnu::target("avx")]] inline __m256d quarterSine(__m256d x) {
    constexpr double kHalfPi = std::numbers::pi / 2.0;
    const __m256d isUpper = _mm256_cmp_pd(x, _mm256_set1_pd(kHalfPi / 2.0), _CMP_GT_OQ);
    const __m256d y = select(isUpper, _mm256_sub_pd(_mm256_set1_pd(kHalfPi), x), x);
    const __m256d y2 = _mm256_mul_pd(y, y);
    // 1/(2n+1)! and 1/(2n)!, highest first.
    constexpr double kSine[] = {-1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0, 1.0 / 362880.0,
                                -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0};
    constexpr double kCosine[] = {1.0 / 20922789888000.0, -1.0 / 87178291200.0, 1.0 / 479001600.0,
                                  -1.0 / 3628800.0, 1.0 / 40320.0, -1.0 / 720.0, 1.0 / 24.0, -1.0 / 2.0};
    // Unrolled: both series and the two halves of a step are independent chains the processor overlaps.
    __m256d s = _mm256_set1_pd(kSine[0]);
    s = term(s, y2, kSine[1]);
    s = term(s, y2, kSine[2]);
    s = term(s, y2, kSine[3]);
    s = term(s, y2, kSine[4]);
    s = term(s, y2, kSine[5]);
    s = term(s, y2, kSine[6]);
    s = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(s, y2), y), y);
    __m256d c = _mm256_set1_pd(kCosine[0]);
    c = term(c, y2, kCosine[1]);
    c = term(c, y2, kCosine[2]);
    c = term(c, y2, kCosine[3]);
    c = term(c, y2, kCosine[4]);
    c = term(c, y2, kCosine[5]);
    c = term(c, y2, kCosine[6]);
    c = term(c, y2, kCosine[7]);
    c = term(c, y2, 1.0);
    return select(isUpper, c, s);
}

// The equal-power law on a ramping mix, eight samples a step; a step with a mix outside -1 .. 1 (a mix driven
// by another node) and the last count % 8 samples take the scalar law. Answers the samples done.
[[gnu::target("avx")]] std::int32_t mixEqualPowerAvx(const float* a, const float* b, const float* m, float* out,
                                                      std::int32_t count) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 quarterPi = _mm_set1_ps(kQuarterPi);
    const __m128 zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps(static_cast<float>(std::numbers::pi / 2.0));
    std::int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128 x0 = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(m + i), one), quarterPi);
        const __m128 x1 = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(m + i + 4), one), quarterPi);
        // Also false for a NaN.
        const __m128 isInside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(x0, zero), _mm_cmple_ps(x0, top)),
                                           _mm_and_ps(_mm_cmpge_ps(x1, zero), _mm_cmple_ps(x1, top)));
        if (_mm_movemask_ps(isInside) != 0xf) break;
        const __m256 gb = _mm256_set_m128(_mm256_cvtpd_ps(quarterSine(_mm256_cvtps_pd(x1))),
                                          _mm256_cvtpd_ps(quarterSine(_mm256_cvtps_pd(x0))));
        // max(0, v) as std::max(v, 0.0f) orders it.
        const __m256 ga = _mm256_sqrt_ps(
            _mm256_max_ps(_mm256_setzero_ps(), _mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(gb, gb))));
        _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(a + i), ga),
                                                _mm256_mul_ps(_mm256_loadu_ps(b + i), gb)));
    }
    _mm256_zeroupper();
    return i;
}

const bool kHasAvx = __builtin_cpu_supports("avx");
#endif

} // namespace

void EffectMixer::gains(PanningLaw law, float m, float& firstGain, float& secondGain) {
    switch (law) {
    case PanningLaw::Linear: gainsBy<PanningLaw::Linear>(m, firstGain, secondGain); return;
    case PanningLaw::EqualPower: gainsBy<PanningLaw::EqualPower>(m, firstGain, secondGain); return;
    case PanningLaw::Balance:
    default: gainsBy<PanningLaw::Balance>(m, firstGain, secondGain); return;
    }
}

const wave::BasicBlock<float>& EffectMixer::pullOrSilence(wave::Producer* producer, std::int32_t count) {
    return producer != nullptr ? producer->pull(count) : environment.zeroBlock();
}

void EffectMixer::render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) {
    wave::Producer& mixSource = mix.producer();
    const float* m = mixSource.pull(count).data();
    const bool isMixConstant = mixSource.isConstant();
    if (isMixConstant && (std::fabs(m[0] + 1.0f) <= kNoChange || std::fabs(m[0] - 1.0f) <= kNoChange)) {
        // A full mix forwards the one input heard, without a copy.
        wave::Producer* heard = m[0] < 0.0f ? first : second;
        setOutput(pullOrSilence(heard, count));
        setConstant(heard == nullptr || heard->isConstant());
        return;
    }
    const float* a = pullOrSilence(first, count).data();
    const float* b = pullOrSilence(second, count).data();
    float* out = block->data();
    const PanningLaw law = panningLaw.get();
    setConstant(isMixConstant && (first == nullptr || first->isConstant()) &&
                (second == nullptr || second->isConstant()));
    if (isMixConstant) {
        float ga = 0.0f, gb = 0.0f;
        gains(law, m[0], ga, gb);
        const std::int32_t n = (count + 3) & ~3;
#if defined(__SSE2__)
        const __m128 va = _mm_set1_ps(ga), vb = _mm_set1_ps(gb);
        for (std::int32_t i = 0; i < n; i += 4)
            _mm_store_ps(out + i, _mm_add_ps(_mm_mul_ps(_mm_load_ps(a + i), va), _mm_mul_ps(_mm_load_ps(b + i), vb)));
#else
        for (std::int32_t i = 0; i < n; ++i)
            out[i] = a[i] * ga + b[i] * gb;
#endif
        return;
    }
    // The law is chosen once per block, not per sample.
    switch (law) {
    case PanningLaw::Linear: mixRamping<PanningLaw::Linear>(a, b, m, out, count); return;
    case PanningLaw::EqualPower: {
        std::int32_t done = 0;
#if defined(__SSE2__)
        if (kHasAvx) done = mixEqualPowerAvx(a, b, m, out, count);
#endif
        mixRamping<PanningLaw::EqualPower>(a + done, b + done, m + done, out + done, count - done);
        return;
    }
    case PanningLaw::Balance:
    default: mixRamping<PanningLaw::Balance>(a, b, m, out, count); return;
    }
}
