#include "products/kel-n/nodes/AllpassCombFilter.h"

#include "products/kel-n/nodes/DelayLineBase.h"
#include "products/kel-n/nodes/ParameterCopy.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

constexpr double kSecondsPerMs = 0.001;

// w = x + g v; y = v - g w over one piece; y overwrites v. Four samples a step, then the rest one by one.
void combPiece(const float* x, float* v, float* w, const float* g, bool isGainConstant, std::int32_t n) {
    std::int32_t i = 0;
#if defined(__SSE2__)
    if (isGainConstant) {
        const __m128 gv = _mm_set1_ps(g[0]);
        for (; i + 4 <= n; i += 4) {
            const __m128 d = _mm_loadu_ps(v + i);
            const __m128 s = _mm_add_ps(_mm_loadu_ps(x + i), _mm_mul_ps(gv, d));
            _mm_storeu_ps(w + i, s);
            _mm_storeu_ps(v + i, _mm_sub_ps(d, _mm_mul_ps(gv, s)));
        }
    } else {
        for (; i + 4 <= n; i += 4) {
            const __m128 gv = _mm_loadu_ps(g + i);
            const __m128 d = _mm_loadu_ps(v + i);
            const __m128 s = _mm_add_ps(_mm_loadu_ps(x + i), _mm_mul_ps(gv, d));
            _mm_storeu_ps(w + i, s);
            _mm_storeu_ps(v + i, _mm_sub_ps(d, _mm_mul_ps(gv, s)));
        }
    }
#endif
    for (; i < n; ++i) {
        const float gi = isGainConstant ? g[0] : g[i];
        const float s = x[i] + gi * v[i];
        w[i] = s;
        v[i] = v[i] - gi * s;
    }
}

// The same step reading v from the ring (null: not yet written, silence) into y.
void combRun(const float* x, const float* v, float* y, float* w, const float* g, bool isGainConstant,
             std::int32_t n) {
    if (v == nullptr) {
        std::fill(y, y + n, 0.0f);
        combPiece(x, y, w, g, isGainConstant, n);
        return;
    }
    std::int32_t i = 0;
#if defined(__SSE2__)
    if (isGainConstant) {
        const __m128 gv = _mm_set1_ps(g[0]);
        for (; i + 4 <= n; i += 4) {
            const __m128 d = _mm_loadu_ps(v + i);
            const __m128 s = _mm_add_ps(_mm_loadu_ps(x + i), _mm_mul_ps(gv, d));
            _mm_storeu_ps(w + i, s);
            _mm_storeu_ps(y + i, _mm_sub_ps(d, _mm_mul_ps(gv, s)));
        }
    } else {
        for (; i + 4 <= n; i += 4) {
            const __m128 gv = _mm_loadu_ps(g + i);
            const __m128 d = _mm_loadu_ps(v + i);
            const __m128 s = _mm_add_ps(_mm_loadu_ps(x + i), _mm_mul_ps(gv, d));
            _mm_storeu_ps(w + i, s);
            _mm_storeu_ps(y + i, _mm_sub_ps(d, _mm_mul_ps(gv, s)));
        }
    }
#endif
    for (; i < n; ++i) {
        const float gi = isGainConstant ? g[0] : g[i];
        const float s = x[i] + gi * v[i];
        w[i] = s;
        y[i] = v[i] - gi * s;
    }
}

// combRun at a constant gain from a written run, inline for the chunk at rest: the same steps in the same
// order, so the same results.
inline void combRunConstant(const float* x, const float* v, float* y, float* w, float g, std::int32_t n) {
    std::int32_t i = 0;
#if defined(__SSE2__)
    const __m128 gv = _mm_set1_ps(g);
    for (; i + 4 <= n; i += 4) {
        const __m128 d = _mm_loadu_ps(v + i);
        const __m128 s = _mm_add_ps(_mm_loadu_ps(x + i), _mm_mul_ps(gv, d));
        _mm_storeu_ps(w + i, s);
        _mm_storeu_ps(y + i, _mm_sub_ps(d, _mm_mul_ps(gv, s)));
    }
#endif
    for (; i < n; ++i) {
        const float s = x[i] + g * v[i];
        w[i] = s;
        y[i] = v[i] - g * s;
    }
}

} // namespace

AllpassCombFilter::AllpassCombFilter(wave::Environment& env)
    : Filter(env), delayTime(env, 10.0f), gain(env, 0.5f),
      line(env, DelayLineBase::samplesFor(kMaximumDelayMs, env.sampleRate())), scratch(&env), state(&env) {
    setUpParameters();
}

AllpassCombFilter::AllpassCombFilter(const AllpassCombFilter& other)
    : Filter(other.environment), delayTime(other.environment, 10.0f), gain(other.environment, 0.5f),
      line(other.environment, other.line.maximumDelay()), scratch(&other.environment), state(&other.environment) {
    setUpParameters();
    copyParameterSettings(const_cast<AllpassCombFilter&>(other).delayTime.parameter(), delayTime.parameter());
    copyParameterSettings(const_cast<AllpassCombFilter&>(other).gain.parameter(), gain.parameter());
    setInput(other.input());
}

void AllpassCombFilter::setUpParameters() {
    FloatParameter& time = delayTime.parameter();
    time.setRange(0.0f, kMaximumDelayMs);
    time.slowRamp.set(0.0f);
    time.fastRamp.set(0.0f);
    gain.parameter().setRange(-1.0f, 1.0f);
    joinResetList();
}

void AllpassCombFilter::reset() {
    const std::int32_t r =
        DelayLineBase::samplesFor(delayTime.parameter().maximum(), environment.sampleRate());
    if (r != line.maximumDelay()) line.setMaximumDelay(r);
    line.clearHistory();
    fade.restart();
}

float AllpassCombFilter::currentDelayTime(std::int32_t count) {
    float t = 0.0f;
    // The embedded value at rest is read without rendering its block; driven from another node or ramping,
    // it is pulled.
    FloatParameterSource& embedded = delayTime.embeddedSource();
    if (&delayTime.producer() == &embedded && embedded.restingValue(count, t)) return t;
    return delayTime.producer().pull(count)[0];
}

void AllpassCombFilter::render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) {
    wave::Producer* from = input();
    const wave::BasicBlock<float>& in = from != nullptr ? from->pull(count) : environment.zeroBlock();
    if (block == nullptr) return;
    if (!processResting(in.data(), block->data(), count)) processPieces(in.data(), block->data(), count);
}

void AllpassCombFilter::process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out,
                                std::int32_t count, std::int32_t) {
    if (!processResting(in.data(), out.data(), count)) processPieces(in.data(), out.data(), count);
}

bool AllpassCombFilter::processResting(const float* in, float* out, std::int32_t count) {
    // Every check here is repeated by processPieces unchanged when one fails: asking a value at rest or
    // taking a delay up twice in a chunk answers the same.
    float t0 = 0.0f;
    float g = 0.0f;
    FloatParameterSource& embeddedTime = delayTime.embeddedSource();
    FloatParameterSource& embeddedGain = gain.embeddedSource();
    if (&delayTime.producer() != &embeddedTime || &gain.producer() != &embeddedGain) return false;
    if (!embeddedTime.restingValue(count, t0) || !embeddedGain.restingValue(count, g)) return false;
    const float rate = environment.sampleRate();
    if (t0 != lastTime || rate != lastRate) return false;
    const std::int32_t d = std::clamp(lastSamples, 1, std::max(line.maximumDelay(), 1));
    const std::int32_t r = fade.select(d, rate);
    if (fade.isFading() || pieceLength(d) < count) return false;
    const std::int32_t size = line.ringSize();
    const std::int32_t to = line.writeIndex();
    const std::int32_t from = (to - r) & line.mask();
    if (from + count > size || to + count > size) return false;
    float* ring = line.writableRing();
    if (from < line.filled())
        combRunConstant(in, ring + from, out, ring + to, g, count);
    else
        combRun(in, nullptr, out, ring + to, &g, true, count);
    line.commitWrite(count);
    setConstant(false);
    return true;
}

void AllpassCombFilter::processPieces(const float* in, float* out, std::int32_t count) {
    const float t0 = currentDelayTime(count);
    float held = 0.0f;
    const float* g = &held;
    FloatParameterSource& embeddedGain = gain.embeddedSource();
    bool isGainConstant = &gain.producer() == &embeddedGain && embeddedGain.restingValue(count, held);
    if (!isGainConstant) {
        wave::Producer& gainSource = gain.producer();
        g = gainSource.pull(count).data();
        isGainConstant = gainSource.isConstant();
    }

    const float rate = environment.sampleRate();
    // The delay time rarely moves: its conversion to samples is kept until it or the rate does.
    if (t0 != lastTime || rate != lastRate) {
        const double x = static_cast<double>(rate) * static_cast<double>(t0) * kSecondsPerMs;
        lastSamples = std::isfinite(x) ? static_cast<std::int32_t>(std::clamp(x, 0.0, 1.0e9)) : 1;
        lastTime = t0;
        lastRate = rate;
    }
    // A comb without delay has no past to feed back: one sample is the shortest loop.
    const std::int32_t d = std::clamp(lastSamples, 1, std::max(line.maximumDelay(), 1));
    const std::int32_t m = pieceLength(d);

    const float* src = in;
    float* y = out;
    float* w = state.data();
    // Taking the delay up once is what every piece's read would do first; without a fade the pieces read
    // the ring in place instead of copying it out.
    const std::int32_t r = fade.select(d, rate);
    if (!fade.isFading()) {
        // Without a fade the pieces read the ring in place and make their w in place: no copy either way.
        // A piece never overlaps its own read: the delay is at least the piece and the ring holds a chunk more.
        float* ring = line.writableRing();
        const std::int32_t size = line.ringSize();
        const std::int32_t mask = line.mask();
        for (std::int32_t pos = 0; pos < count; pos += m) {
            const std::int32_t n = std::min(m, count - pos);
            // The ring up to the sample before the piece, as a read of n at delay r sees it: its first run
            // holds silence until written, the part wrapped round to the ring's start is always written.
            const std::int32_t filled = line.filled();
            std::int32_t from = (line.writeIndex() - r) & mask;
            std::int32_t to = line.writeIndex();
            for (std::int32_t done = 0; done < n;) {
                const std::int32_t run = std::min({n - done, size - from, size - to});
                combRun(src + pos + done, from < filled ? ring + from : nullptr, y + pos + done, ring + to,
                        isGainConstant ? g : g + pos + done, isGainConstant, run);
                done += run;
                from = (from + run) & mask;
                to = (to + run) & mask;
            }
            line.commitWrite(n);
        }
        setConstant(false);
        return;
    }
    for (std::int32_t pos = 0; pos < count; pos += m) {
        const std::int32_t n = std::min(m, count - pos);
        // The piece's own w is written after the read: the read sees the ring up to the sample before.
        line.setReadOffset(n + line.ringSize());
        fade.read(line, d, rate, y + pos, scratch.data(), n);
        combPiece(src + pos, y + pos, w, isGainConstant ? g : g + pos, isGainConstant, n);
        line.write(w, n);
    }
    line.setReadOffset(line.ringSize());
    setConstant(false);
}
