#include "products/kel-n/nodes/DelayLine.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

constexpr float kMsToSeconds = 0.001f;
// The smoother counts as settled within this many samples of its integer target.
constexpr double kSettled = 0.001;
// The smoother's corner: 2^2.321928 = 5 Hz.
constexpr double kSmootherCornerLog2 = 2.321928;
constexpr float kSmootherMaximumK = 0.95f;

#if defined(__SSE2__)
/** Reads the smoothed delay of a ramp four samples a step from position on, as far as whole quads reach
    before to; position and rampValue are left where it stopped. step makes one sample of the smoother
    (low += k band, band += (target - q band - low) k) and answers low. */
template <bool isRamp, class Step>
void readSmoothedQuads(const wave::Delay& history, Step&& step, double& rampValue, double increment,
                       double scale, std::int32_t first, float* out, std::int32_t& position, std::int32_t to,
                       double& low, double& band) {
    // Locals throughout: the stores of the loop then cannot be taken for stores to the state.
    double along = rampValue;
    std::int32_t i = position;
    double l = low;
    double b = band;
    const float* ring = history.ringBlock().data();
    const __m128d scaleV = _mm_set1_pd(scale);
    const __m128d zeroD = _mm_setzero_pd();
    const __m128d intLimit = _mm_set1_pd(2147483648.0);
    const __m128 topV = _mm_set1_ps(static_cast<float>(history.maximumDelay()));
    const __m128 zeroF = _mm_setzero_ps();
    const __m128i maskV = _mm_set1_epi32(history.mask());
    const __m128i filledV = _mm_set1_epi32(history.filled());
    const __m128i oneV = _mm_set1_epi32(1);
    const __m128d fourV = _mm_set1_pd(4.0);
    __m128d p01 = _mm_set_pd(static_cast<double>(first + i + 1), static_cast<double>(first + i));
    __m128d p23 = _mm_set_pd(static_cast<double>(first + i + 3), static_cast<double>(first + i + 2));
    alignas(16) std::int32_t index[8];
    for (; i + 4 <= to; i += 4) {
        __m128 x = _mm_set1_ps(static_cast<float>(along));
        if constexpr (isRamp) {
            const double a1 = along + increment;
            const double a2 = a1 + increment;
            const double a3 = a2 + increment;
            x = _mm_movelh_ps(_mm_cvtpd_ps(_mm_set_pd(a1, along)), _mm_cvtpd_ps(_mm_set_pd(a3, a2)));
            along = a3 + increment;
        }
        const __m128d v01 = _mm_mul_pd(scaleV, _mm_cvtps_pd(x));
        const __m128d v23 = _mm_mul_pd(scaleV, _mm_cvtps_pd(_mm_movehl_ps(x, x)));
        // trunc through a 32-bit integer where that is exact (0 to 2^31); elsewhere (a driving node's values)
        // trunc itself.
        __m128d t01 = _mm_cvtepi32_pd(_mm_cvttpd_epi32(v01));
        __m128d t23 = _mm_cvtepi32_pd(_mm_cvttpd_epi32(v23));
        const __m128d in01 = _mm_and_pd(_mm_cmpge_pd(v01, zeroD), _mm_cmplt_pd(v01, intLimit));
        const __m128d in23 = _mm_and_pd(_mm_cmpge_pd(v23, zeroD), _mm_cmplt_pd(v23, intLimit));
        if (_mm_movemask_pd(_mm_and_pd(in01, in23)) != 3) {
            alignas(16) double v[4];
            _mm_store_pd(v, v01);
            _mm_store_pd(v + 2, v23);
            t01 = _mm_set_pd(std::trunc(v[1]), std::trunc(v[0]));
            t23 = _mm_set_pd(std::trunc(v[3]), std::trunc(v[2]));
        }
        const double l0 = step(l, b, _mm_cvtsd_f64(t01));
        const double l1 = step(l, b, _mm_cvtsd_f64(_mm_unpackhi_pd(t01, t01)));
        const double l2 = step(l, b, _mm_cvtsd_f64(t23));
        const double l3 = step(l, b, _mm_cvtsd_f64(_mm_unpackhi_pd(t23, t23)));
        // A delay input from another node may leave the ring's range: reads stay inside it. max(0, s) keeps a
        // NaN as clamp does, min(top, s) too.
        __m128 s = _mm_movelh_ps(_mm_cvtpd_ps(_mm_set_pd(l1, l0)), _mm_cvtpd_ps(_mm_set_pd(l3, l2)));
        s = _mm_min_ps(topV, _mm_max_ps(zeroF, s));
        const __m128d q01 = _mm_sub_pd(p01, _mm_cvtps_pd(s));
        const __m128d q23 = _mm_sub_pd(p23, _mm_cvtps_pd(_mm_movehl_ps(s, s)));
        p01 = _mm_add_pd(p01, fourV);
        p23 = _mm_add_pd(p23, fourV);
        const __m128i w01 = _mm_cvttpd_epi32(q01);
        const __m128i w23 = _mm_cvttpd_epi32(q23);
        const __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(q01, _mm_cvtepi32_pd(w01))),
                                       _mm_cvtpd_ps(_mm_sub_pd(q23, _mm_cvtepi32_pd(w23))));
        const __m128i i0 = _mm_and_si128(_mm_unpacklo_epi64(w01, w23), maskV);
        _mm_store_si128(reinterpret_cast<__m128i*>(index), i0);
        _mm_store_si128(reinterpret_cast<__m128i*>(index + 4), _mm_and_si128(_mm_add_epi32(i0, oneV), maskV));
        const __m128 a = _mm_setr_ps(ring[index[0]], ring[index[1]], ring[index[2]], ring[index[3]]);
        const __m128 c = _mm_setr_ps(ring[index[4]], ring[index[5]], ring[index[6]], ring[index[7]]);
        const __m128 y = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(c, a), f));
        // An entry not yet written reads as silence.
        _mm_storeu_ps(out + i, _mm_and_ps(_mm_castsi128_ps(_mm_cmplt_epi32(i0, filledV)), y));
    }
    rampValue = along;
    position = i;
    low = l;
    band = b;
}

/** ring[j] and ring[j + 1] in the two low lanes (j below the ring's last entry). */
[[gnu::target("avx"), gnu::always_inline]] inline __m128 pairAt(const float* ring, std::uint32_t j) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ring + j)));
}

/** The targets of the quad whose first ramp value is along (trunc is rounding towards zero, for every value);
    along moves on past the quad. */
template <bool isRamp>
[[gnu::target("avx"), gnu::always_inline]] inline __m256d quadTargets(double& along, double increment,
                                                                      __m256d scale) {
    __m128 x = _mm_set1_ps(static_cast<float>(along));
    if constexpr (isRamp) {
        const double a1 = along + increment;
        const double a2 = a1 + increment;
        const double a3 = a2 + increment;
        x = _mm256_cvtpd_ps(_mm256_set_pd(a3, a2, a1, along));
        along = a3 + increment;
    }
    return _mm256_round_pd(_mm256_mul_pd(scale, _mm256_cvtps_pd(x)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

/** Four steps of the smoother (low l, band b) on the targets head and lanes 1 to 3 of targets; answers the
    four values of low. */
[[gnu::target("avx"), gnu::always_inline]] inline __m256d quadChain(double kd, double& l, double& b, double head,
                                                                   __m256d targets) {
    const auto step = [kd, &l, &b](double target) {
        // 2 x band is exact, as band + band is: the sum is the shorter step of the chain.
        l += kd * b;
        b += (target - (b + b) - l) * kd;
        return l;
    };
    const __m128d t01 = _mm256_castpd256_pd128(targets);
    const __m128d t23 = _mm256_extractf128_pd(targets, 1);
    const double l0 = step(head);
    const double l1 = step(_mm_cvtsd_f64(_mm_unpackhi_pd(t01, t01)));
    const double l2 = step(_mm_cvtsd_f64(t23));
    const double l3 = step(_mm_cvtsd_f64(_mm_unpackhi_pd(t23, t23)));
    return _mm256_set_pd(l3, l2, l1, l0);
}

/** The read of one quad whose smoothed delays are l (low lane first) and whose ring positions are p (offset
    by one ring): the delays clamped as clamp does, then interpolated between their two entries. */
[[gnu::target("avx"), gnu::always_inline]] inline void readQuad(const wave::Delay& history, const float* ring,
                                                                __m256d l, __m256d p, __m128 top,
                                                                __m128i mask, __m128i filled, float* out) {
    // As clamp: max(0, s) and min(top, s) keep a NaN.
    const __m128 s = _mm_min_ps(top, _mm_max_ps(_mm_setzero_ps(), _mm256_cvtpd_ps(l)));
    const __m256d q = _mm256_sub_pd(p, _mm256_cvtps_pd(s));
    const __m128i whole = _mm256_cvttpd_epi32(q);
    // The read positions lie between 0 and 2^31, where the integer part and trunc agree: trunc is the
    // shorter way to the fraction.
    const __m128 f =
        _mm256_cvtpd_ps(_mm256_sub_pd(q, _mm256_round_pd(q, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)));
    const __m128i i0 = _mm_and_si128(whole, mask);
    // Masked, the indices are not negative: taken unsigned, they index without a sign extension.
    const std::uint32_t j0 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(i0));
    const std::uint32_t j1 = static_cast<std::uint32_t>(_mm_extract_epi32(i0, 1));
    const std::uint32_t j2 = static_cast<std::uint32_t>(_mm_extract_epi32(i0, 2));
    const std::uint32_t j3 = static_cast<std::uint32_t>(_mm_extract_epi32(i0, 3));
    __m128 a;
    __m128 c;
    if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(i0, mask))) == 0) {
        // No pair of entries wraps around the ring's end: each pair is one eight-byte load.
        const __m128 lo = _mm_unpacklo_ps(pairAt(ring, j0), pairAt(ring, j1)); // a0 a1 c0 c1
        const __m128 hi = _mm_unpacklo_ps(pairAt(ring, j2), pairAt(ring, j3)); // a2 a3 c2 c3
        a = _mm_movelh_ps(lo, hi);
        c = _mm_movehl_ps(hi, lo);
    } else {
        const std::uint32_t m = static_cast<std::uint32_t>(history.mask());
        a = _mm_setr_ps(ring[j0], ring[j1], ring[j2], ring[j3]);
        c = _mm_setr_ps(ring[(j0 + 1) & m], ring[(j1 + 1) & m], ring[(j2 + 1) & m], ring[(j3 + 1) & m]);
    }
    const __m128 y = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(c, a), f));
    // An entry not yet written reads as silence.
    _mm_storeu_ps(out, _mm_and_ps(_mm_castsi128_ps(_mm_cmplt_epi32(i0, filled)), y));
}

/** readSmoothedQuads for the doubling step (q = 2) over the whole quads of out[0, count), the first at ring
    position first, with a quad's four doubles in one register and three-operand instructions: the same
    operations on every lane, so the same results, in about half the instructions. Answers the ramp value
    after the last quad. The fewer instructions wait on the chain, the sooner the next chunk's set-up runs
    beside it; the arguments all pass in registers, so a caller can hand on to it without a frame. Each step
    runs a quad's chain before the read of the quad before it: the chain then comes first in the queues. */
template <bool isRamp>
[[gnu::target("avx")]] double
readSmoothedQuadsAvx(const wave::Delay& history, double kd, double start, double increment, double scale,
                     std::int32_t first, float* out, std::int32_t count, double& low, double& band) {
    if (count < 4) return start;
    const std::int32_t quads = count >> 2;
    double along = start;
    double l = low;
    double b = band;
    const float* ring = history.ringBlock().data();
    const __m256d scaleV = _mm256_set1_pd(scale);
    const __m128 topV = _mm_set1_ps(static_cast<float>(history.maximumDelay()));
    const __m128i maskV = _mm_set1_epi32(history.mask());
    const __m128i filledV = _mm_set1_epi32(history.filled());
    __m256d p = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3)));
    // The chunk's chain starts on its first target made alone, while the rest of the first quad is made.
    double t0 = std::trunc(scale * static_cast<double>(static_cast<float>(along)));
    __m256d t = quadTargets<isRamp>(along, increment, scaleV);
    __m256d delays = quadChain(kd, l, b, t0, t);
    for (std::int32_t k = 1; k < quads; ++k) {
        t = quadTargets<isRamp>(along, increment, scaleV);
        const __m256d next = quadChain(kd, l, b, _mm256_cvtsd_f64(t), t);
        readQuad(history, ring, delays, p, topV, maskV, filledV, out + 4 * (k - 1));
        p = _mm256_add_pd(p, _mm256_set1_pd(4.0));
        delays = next;
    }
    readQuad(history, ring, delays, p, topV, maskV, filledV, out + 4 * (quads - 1));
    _mm256_zeroupper();
    low = l;
    band = b;
    return along;
}

const bool kHasAvx = __builtin_cpu_supports("avx");
#endif

} // namespace

DelayLine::DelayLine(wave::Environment& env, float maximumTimeMs)
    : DelayLineBase(env, maximumTimeMs, false), delay(env, 0.0f) {
    reset();
}

std::int32_t DelayLine::integerDelay(float value, DelayInterpretation kind, float sampleRate) {
    if (!std::isfinite(value)) return 0;
    float samples = value;
    if (kind == DelayInterpretation::Samples)
        samples = value >= 0.0f ? value + 0.5f : value - 0.5f;
    else
        samples = value * sampleRate * kMsToSeconds;
    samples = std::clamp(samples, -2.0e9f, 2.0e9f);
    return static_cast<std::int32_t>(samples);
}

float DelayLine::hoppingWeight(std::int32_t position, std::int32_t length) {
    const double l = 1.0 - static_cast<double>(position) / static_cast<double>(length);
    if (l > kHoppingLinearBelow) return static_cast<float>(std::exp((l - 1.0) * kHoppingFadeDecibels * kNepersPerDecibel));
    return static_cast<float>(l * kHoppingLinearSlope);
}

void DelayLine::reset() {
    DelayLineBase::reset();
    const float rate = environment.sampleRate();
    const float top = interpretation.get() == DelayInterpretation::Samples
                          ? static_cast<float>(delayLine().maximumDelay())
                          : maximumTime();
    delay.parameter().setRange(0.0f, top);

    active = -1;
    heads[0] = heads[1] = 0;
    counter = 0;
    delayLine().clearHistory();

    hopLength = std::max(static_cast<std::int32_t>(rate * kHoppingFadeSeconds), 1);
    // Resized only when the rate changes; a reset at the same rate allocates nothing.
    weights.resize(hopLength);
    for (std::int32_t i = 0; i < hopLength; ++i)
        weights[i] = hoppingWeight(i, hopLength);

    const double f = std::exp2(kSmootherCornerLog2 - std::log2(static_cast<double>(rate)));
    k = std::min(static_cast<float>(2.0 * std::sin(std::numbers::pi * std::min(f, 1.0))), kSmootherMaximumK);
    q = 2.0f;
    isSmootherRestarting = true;
}

void DelayLine::propertyChanged(AbstractProperty& property) {
    if (&property == &interpretation) reset();
}

void DelayLine::process(float* out, std::int32_t count) {
    FloatParameterSource& embedded = delay.embeddedSource();
    // The interpolated read makes the smoothed delay's values in its own loop: its block is not rendered.
    FloatParameterSource::Ramp ramp;
    const bool isTaken = readType.get() == ReadType::Interpolated && &delay.producer() == &embedded &&
                         embedded.takeRamp(count, ramp);
#if defined(__SSE2__)
    // A moving delay, smoothed, over a chunk of whole quads (what a modulated reverb line does in every
    // chunk): straight to the reader, as the general path would come to it. A short chunk cannot hide much
    // work before its smoother's chain, so nothing else runs before it, and no call but this one.
    if (isTaken && ramp.length > 0 && ramp.length == count && (count & 3) == 0 && kHasAvx && q == 2.0f &&
        !isSmootherRestarting && smoothing.get()) {
        const double scale = interpretation.get() == DelayInterpretation::Samples
                                 ? 1.0
                                 : static_cast<double>(environment.sampleRate() * kMsToSeconds);
        active = -1;
        readSmoothedQuadsAvx<true>(delayLine(), static_cast<double>(k), ramp.start, ramp.step, scale,
                                   chunkPosition(count) + delayLine().ringSize(), out, count, low, band);
        return;
    }
#endif
    processChunk(isTaken, ramp.start, ramp.step, ramp.length, ramp.target, out, count);
}

// Out of line, its arguments in registers: the path above then needs no frame of its own.
[[gnu::noinline]] void DelayLine::processChunk(bool isTaken, double start, double increment, std::int32_t length,
                                               float target, float* out, std::int32_t count) {
    const FloatParameterSource::Ramp ramp{start, increment, length, target};
    wave::Producer& delaySource = delay.producer();
    const ReadType type = readType.get();
    const float* v = isTaken ? nullptr : delaySource.pull(count).data();
    const float firstValue = isTaken ? (ramp.length > 0 ? static_cast<float>(ramp.start) : ramp.target) : v[0];
    const bool isInputConstant = isTaken ? ramp.length == 0 : delaySource.isConstant();
    const DelayInterpretation kind = interpretation.get();
    const float rate = environment.sampleRate();
    // The integer delay serves a restart, the cross-fade and a constant input only: a moving delay skips it.
    const bool isIntegerNeeded = isSmootherRestarting || type == ReadType::Crossfaded || isInputConstant;
    const std::int32_t e =
        isIntegerNeeded ? std::clamp(integerDelay(firstValue, kind, rate), 0, delayLine().maximumDelay()) : 0;

    if (isSmootherRestarting) {
        low = e;
        band = 0.0;
        isSmootherRestarting = false;
    }
    if (type == ReadType::Crossfaded) {
        readCrossfaded(e, out, count);
        return;
    }
    const bool isSmoothing = smoothing.get();
    if (isInputConstant && (!isSmoothing || std::fabs(low - e) < kSettled)) {
        delayLine().setDelay(e);
        delayLine().read(out, count);
        return;
    }

    const double scale = kind == DelayInterpretation::Samples ? 1.0 : static_cast<double>(rate * kMsToSeconds);
    if (type == ReadType::Hopping) {
        float* s = scratch.data();
        if (isSmoothing)
            smoothedDelays(v, scale, s, count);
        else
            scaledDelays(v, scale, s, count);
        readHopping(s, out, count);
        return;
    }
    active = -1;
    // Offset by one ring so that the position stays positive at the largest delay.
    const std::int32_t first = chunkPosition(count) + delayLine().ringSize();
    // The interpolated read makes each sample's delay as it reads: one pass, no delay block.
    if (!isTaken) {
        const auto block = [v](std::int32_t i) { return v[i]; };
        if (isSmoothing)
            readInterpolated<true>(block, scale, first, out, 0, count);
        else
            readInterpolated<false>(block, scale, first, out, 0, count);
        return;
    }
    // The ramp's run, then the target held for the rest of the chunk.
    double along = ramp.start;
    const double step = ramp.step;
    const auto onRamp = [&along, step](std::int32_t) {
        const auto x = static_cast<float>(along);
        along += step;
        return x;
    };
    const float held = ramp.target;
    const auto rest = [held](std::int32_t) { return held; };
    if (isSmoothing) {
        readSmoothedRamp<true>(ramp.start, ramp.step, scale, first, out, 0, ramp.length);
        if (ramp.length < count)
            readSmoothedRamp<false>(static_cast<double>(held), 0.0, scale, first, out, ramp.length, count);
    } else {
        readInterpolated<false>(onRamp, scale, first, out, 0, ramp.length);
        readInterpolated<false>(rest, scale, first, out, ramp.length, count);
    }
}

void DelayLine::scaledDelays(const float* v, double scale, float* s, std::int32_t count) const {
    const auto top = static_cast<float>(delayLine().maximumDelay());
    for (std::int32_t i = 0; i < count; ++i)
        s[i] = std::clamp(static_cast<float>(static_cast<double>(v[i]) * scale), 0.0f, top);
}

void DelayLine::smoothedDelays(const float* v, double scale, float* s, std::int32_t count) {
    const auto kd = static_cast<double>(k);
    const auto qd = static_cast<double>(q);
    // A delay input from another node may leave the ring's range: reads stay inside it.
    const auto top = static_cast<float>(delayLine().maximumDelay());
    double l = low;
    double b = band;
    for (std::int32_t i = 0; i < count; ++i) {
        const double target = std::trunc(scale * static_cast<double>(v[i]));
        l += kd * b;
        s[i] = std::clamp(static_cast<float>(l), 0.0f, top);
        b += (target - qd * b - l) * kd;
    }
    low = l;
    band = b;
}

template <bool isSmoothing, class Values>
void DelayLine::readInterpolated(Values&& v, double scale, std::int32_t first, float* out, std::int32_t from,
                                 std::int32_t to) {
    if (from >= to) return;
    const wave::Delay& history = delayLine();
    const float* ring = history.ringBlock().data();
    const std::int32_t mask = history.mask();
    const std::int32_t filled = history.filled();
    const auto top = static_cast<float>(history.maximumDelay());
    const auto kd = static_cast<double>(k);
    const auto qd = static_cast<double>(q);
    double l = low;
    double b = band;
    for (std::int32_t i = from; i < to; ++i) {
        float s = 0.0f;
        const float x = v(i);
        if constexpr (isSmoothing) {
            const double target = std::trunc(scale * static_cast<double>(x));
            l += kd * b;
            s = static_cast<float>(l);
            b += (target - qd * b - l) * kd;
        } else {
            s = static_cast<float>(static_cast<double>(x) * scale);
        }
        // A delay input from another node may leave the ring's range: reads stay inside it.
        s = std::clamp(s, 0.0f, top);
        const double p = static_cast<double>(first + i) - static_cast<double>(s);
        const auto whole = static_cast<std::int32_t>(p);
        const auto f = static_cast<float>(p - static_cast<double>(whole));
        const std::int32_t i0 = whole & mask;
        const float a = ring[i0];
        out[i] = i0 < filled ? a + (ring[(i0 + 1) & mask] - a) * f : 0.0f;
    }
    if constexpr (isSmoothing) {
        low = l;
        band = b;
    }
}


template <bool isRamp>
void DelayLine::readSmoothedRamp(double start, double step, double scale, std::int32_t first, float* out,
                                 std::int32_t from, std::int32_t to) {
    if (from >= to) return;
    double along = start;
    std::int32_t i = from;
#if defined(__SSE2__)
    // The smoother's steps are one dependent chain per sample; everything around them (the targets, the read
    // positions and the interpolation) is made four samples at a time beside it, with the same roundings.
    const auto kd = static_cast<double>(k);
    const auto qd = static_cast<double>(q);
    double l = low;
    double b = band;
    if (q == 2.0f) {
        // 2 x band is exact, as band + band is: the sum is the shorter step of the chain.
        const auto doubling = [kd](double& x, double& y, double target) {
            x += kd * y;
            y += (target - (y + y) - x) * kd;
            return x;
        };
        if (kHasAvx) {
            along = readSmoothedQuadsAvx<isRamp>(delayLine(), kd, along, step, scale, first + i, out + i,
                                                 to - i, l, b);
            i += (to - i) & ~3;
        } else {
            readSmoothedQuads<isRamp>(delayLine(), doubling, along, step, scale, first, out, i, to, l, b);
        }
    } else {
        const auto scaling = [kd, qd](double& x, double& y, double target) {
            x += kd * y;
            y += (target - qd * y - x) * kd;
            return x;
        };
        readSmoothedQuads<isRamp>(delayLine(), scaling, along, step, scale, first, out, i, to, l, b);
    }
    low = l;
    band = b;
#endif
    // The rest one by one, as the plain loop makes them.
    const auto onRamp = [&along, step](std::int32_t) {
        const auto x = static_cast<float>(along);
        if constexpr (isRamp) along += step;
        return x;
    };
    readInterpolated<true>(onRamp, scale, first, out, i, to);
}

void DelayLine::readHopping(const float* s, float* out, std::int32_t count) {
    const wave::Delay& history = delayLine();
    const float* ring = history.ringBlock().data();
    const std::int32_t mask = history.mask();
    const std::int32_t filled = history.filled();
    const std::int32_t first = chunkPosition(count) + history.ringSize();
    const float* w = weights.data();
    if (active < 0) {
        heads[0] = (first - static_cast<std::int32_t>(s[0])) & mask;
        active = 0;
        counter = 0;
    }
    std::int32_t i = 0;
    while (i < count) {
        if (counter == 0) heads[1 - active] = (first + i - static_cast<std::int32_t>(s[i])) & mask;
        // Within one fade both heads move in step: a run up to the fade's end needs no further checks.
        const std::int32_t run = std::min(count - i, hopLength - counter);
        std::int32_t a = heads[active];
        std::int32_t n = heads[1 - active];
        for (std::int32_t j = 0; j < run; ++j) {
            const float g = w[counter + j];
            out[i + j] = a < filled && n < filled ? (1.0f - g) * ring[n] + g * ring[a] : 0.0f;
            a = (a + 1) & mask;
            n = (n + 1) & mask;
        }
        heads[active] = a;
        heads[1 - active] = n;
        counter += run;
        i += run;
        if (counter == hopLength) {
            active = 1 - active;
            counter = 0;
        }
    }
}
