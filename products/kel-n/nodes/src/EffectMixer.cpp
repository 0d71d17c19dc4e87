#include "products/kel-n/nodes/EffectMixer.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cmath>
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
    case PanningLaw::EqualPower: mixRamping<PanningLaw::EqualPower>(a, b, m, out, count); return;
    case PanningLaw::Balance:
    default: mixRamping<PanningLaw::Balance>(a, b, m, out, count); return;
    }
}
