/*
 * Simulates early reflections with one shared input ring read by a set of randomly placed taps for
 * each output. generateTaps draws tap times and base gains from a seed; updateGains turns the base
 * gains into the heard ones at the next render after something marked them stale. renderAll writes
 * the chunk into the ring once and then sums each output's taps from it.
 */
#include "products/kel-n/nodes/EarlyReflectionSimulator.h"

#include "products/kel-n/nodes/DelayLineBase.h"
#include "products/kel-n/nodes/ReverbRandom.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

constexpr float kNoChange = 1.1920929e-7f;
constexpr std::int64_t kSeedMultiplier = 97648371;
constexpr std::int64_t kSeedModulus = 16777215;
constexpr std::int64_t kSignBit = 0x1000;
constexpr double kGainSpread = 1.0 / 33554432.0; // 2^-25
constexpr float kGainCentre = 0.75f;

// out = g x (or out += g x) over n samples, four a step.
template <bool isAdding> void scaledRun(const float* x, float g, float* out, std::int32_t n) {
    std::int32_t i = 0;
#if defined(__SSE2__)
    const __m128 gv = _mm_set1_ps(g);
    // Loads and stores are unaligned because a tap may start at any ring index and a wrapped run
    // may start anywhere in the output.
    for (; i + 4 <= n; i += 4) {
        __m128 v = _mm_mul_ps(_mm_loadu_ps(x + i), gv);
        if constexpr (isAdding) v = _mm_add_ps(v, _mm_loadu_ps(out + i));
        _mm_storeu_ps(out + i, v);
    }
#endif
    for (; i < n; ++i)
        out[i] = isAdding ? out[i] + x[i] * g : x[i] * g;
}

template <bool isAdding> void zeroRun(float* out, std::int32_t n) {
    if constexpr (!isAdding) std::fill(out, out + n, 0.0f);
}

} // namespace

EarlyReflectionSimulator::EarlyReflectionSimulator(wave::Environment& env)
    : MultiProducer(env), ring(env, DelayLineBase::samplesFor(200.0f, env.sampleRate())) {
    createOutputs(kOutputs);
    // The answer is kept because the destructor takes output 0 off the list only if it was put
    // there.
    isInResetList = env.addToResetList(output(0));
}

EarlyReflectionSimulator::~EarlyReflectionSimulator() {
    // The output's own record does not know it was listed: it leaves the list here.
    if (isInResetList && !environment.isTearingDown()) environment.removeFromResetList(output(0));
}

std::int32_t EarlyReflectionSimulator::tapDelay(float ms) const {
    return std::min(ring.maximumDelay(), DelayLineBase::samplesFor(ms, environment.sampleRate()));
}

void EarlyReflectionSimulator::generateTaps(std::int32_t seed) {
    // Widened before the absolute value, so that the lowest 32-bit seed does not overflow. A seed
    // and its negative give the same taps.
    const std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(seed));
    // Starts the sequence in 1 .. 16777215, never at 0. Seed 0 gives 97648371 % 16777215 + 1 =
    // 13762297. The state then runs on through all outputs, so each output continues the sequence
    // instead of repeating the one before.
    std::int64_t c = ((magnitude + 1) * kSeedMultiplier) % kSeedModulus + 1;
    // Tap times are running sums of random steps. Draws averaging one half would put an output's
    // last tap near time.highest() on average, so some taps can fall beyond it.
    const float step = time.highest() * 2.0f / static_cast<float>(kTapsPerOutput);
    for (std::int32_t k = 0; k < kOutputs; ++k) {
        float sum = 0.0f;
        for (std::int32_t j = 0; j < kTapsPerOutput; ++j) {
            Tap& t = taps[static_cast<std::size_t>(k * kTapsPerOutput + j)];
            c = reverb_random::step(c);
            sum += static_cast<float>(reverb_random::uniform(c)) * step;
            t.time = sum;
            c = reverb_random::step(c);
            const auto v = static_cast<float>(static_cast<double>(c - 0x800000) * kGainSpread);
            // For a c within 24 bits, v lies within -0.25 .. 0.25, so the gain's size is 0.25 to
            // 0.5. One bit of the same draw picks the sign: v = 0.1 gives 0.425 or -0.425.
            t.baseGain = (c & kSignBit) == 0 ? 0.5f * (kGainCentre + v) : 0.5f * (-kGainCentre - v);
            t.delay = tapDelay(t.time);
        }
    }
    isStale = true;
}

void EarlyReflectionSimulator::reset() {
    const std::int32_t r = DelayLineBase::samplesFor(time.highest(), environment.sampleRate());
    if (r != ring.maximumDelay()) {
        ring.setMaximumDelay(r);
        // Delays were capped by the old ring length and counted at the old rate, so they are
        // derived again from the times in milliseconds, which stay as drawn.
        for (Tap& t : taps)
            t.delay = tapDelay(t.time);
    }
    ring.clearHistory();
}

void EarlyReflectionSimulator::propertyChanged(AbstractProperty&) {
    // The gains wait for the next render, so several changes in a row cost one update. The taps
    // are not drawn again: a new time only moves the cut-off in updateGains.
    isStale = true;
}

void EarlyReflectionSimulator::updateGains() {
    const float limit = time.get();
    const float portion = fadePortion.get();
    const float level = fadeLevel.get();
    const bool isFading = std::fabs(portion) > kNoChange && std::fabs(level - 1.0f) > kNoChange;
    const float fadeStart = (1.0f - portion) * limit;
    highest = 0;
    for (std::size_t i = 0; i < taps.size(); ++i) {
        Tap& t = taps[i];
        if (t.time >= limit) {
            t.gain = 0.0f;
            continue;
        }
        // The fade begins at fadeStart and its exponent grows towards portion. With limit 100,
        // portion 0.5 and level 0.25, fadeStart is 50, and a tap at 75 gets 0.25 to the power 25 /
        // 100, about 0.71 of its base gain.
        t.gain = isFading ? t.baseGain * std::pow(level, std::max(t.time - fadeStart, 0.0f) / limit) : t.baseGain;
        // Kept as the position within an output and shared by all outputs, so renderAll can stop
        // after the last tap that any of them needs.
        highest = std::max(highest, static_cast<std::int32_t>(i % kTapsPerOutput));
    }
    isStale = false;
}

void EarlyReflectionSimulator::renderAll(std::span<wave::BasicBlock<float>* const> blocks, std::int32_t count,
                                         std::int32_t) {
    const wave::BasicBlock<float>& in = source != nullptr ? source->pull(count) : environment.zeroBlock();
    ring.write(in.data(), count);
    if (isStale) updateGains();

    const float* data = ring.ringBlock().data();
    const std::int32_t size = ring.ringSize();
    const std::int32_t mask = ring.mask();
    const std::int32_t filled = ring.filled();
    // The ring index of the chunk's first sample. The chunk is already written, so a delay shorter
    // than count can read samples from this same chunk.
    const std::int32_t now = (ring.writeIndex() - count) & mask;
    for (std::int32_t k = 0; k < kOutputs; ++k) {
        float* out = blocks[static_cast<std::size_t>(k)]->data();
        for (std::int32_t j = 0; j <= highest; ++j) {
            const Tap& t = taps[static_cast<std::size_t>(k * kTapsPerOutput + j)];
            const bool isFirst = j == 0;
            // The first tap is rendered even at gain 0, because it overwrites the block that the
            // later taps add to.
            if (!isFirst && t.gain == 0.0f) continue;
            // The tap's samples lie in at most two runs of the ring: up to its end, then from its start.
            const std::int32_t begin = (now - t.delay) & mask;
            // With a ring of 1024, now = 1000, a delay of 100 and 256 samples, begin is 900: the
            // head takes 124 samples and the other 132 come from index 0.
            const std::int32_t head = std::min(count, size - begin);
            // A head that begins at or past the filled part counts as silence: the first tap
            // writes zeros there and the others add nothing.
            const bool isHeadWritten = begin < filled;
            if (isFirst) {
                if (isHeadWritten) scaledRun<false>(data + begin, t.gain, out, head);
                else zeroRun<false>(out, head);
                if (head < count) scaledRun<false>(data, t.gain, out + head, count - head);
            } else {
                if (isHeadWritten) scaledRun<true>(data + begin, t.gain, out, head);
                if (head < count) scaledRun<true>(data, t.gain, out + head, count - head);
            }
        }
        setOutputConstant(k, false);
    }
}
