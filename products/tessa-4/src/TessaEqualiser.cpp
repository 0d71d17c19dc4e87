#include "products/tessa-4/TessaEqualiser.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

namespace tessa4 {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSmootherCutoff = 31.5;  // rad/s over two: the smoothers' 63 rad/s through the bilinear map
constexpr double kGlidesPerSecond = 63.0; // n = fs / 63 x 10 samples: ten time constants
constexpr double kGlideTimeConstants = 10.0;
constexpr double kNyquistGuard = 2.205; // no frequency above fs / 2.205 enters a cotangent
constexpr double kMeterRelease = 0.2;   // s
constexpr double kDitherScale = 6e-8;
constexpr double kSqrtHalf = 0.707;

// Butterworth stage quality factors by order.
constexpr double kButterworth2[1] = {0.70711};
constexpr double kButterworth4[2] = {0.5412, 1.30654};
constexpr double kButterworth8[4] = {0.50979, 0.60134, 0.89998, 2.56292};

double cot(double x) { return std::cos(x) / std::sin(x); }

// Redesigned on every sample of a glide: one division serves, as 1 / a0 = q / (K^2 q + K + q).
void secondOrder(Equaliser::Section& s, double k, double q, int shape) {
    const double kk = k * k;
    const double d = 1.0 / (kk * q + k + q);
    const double inverse = q * d;    // 1 / a0
    const double bandwidth = k * d;  // (K / q) / a0
    switch (shape) {
    case 0:
        s.b0 = kk * inverse;
        s.b1 = -2.0 * s.b0;
        s.b2 = s.b0;
        break;
    case 1:
        s.b0 = inverse;
        s.b1 = 2.0 * inverse;
        s.b2 = inverse;
        break;
    default:
        s.b0 = bandwidth;
        s.b1 = 0.0;
        s.b2 = -bandwidth;
        break;
    }
    s.a1 = (2.0 - 2.0 * kk) * inverse;
    s.a2 = (kk + 1.0) * inverse - bandwidth;
}

void firstOrder(Equaliser::Section& s, double k, bool isHighPass) {
    const double inverse = 1.0 / (k + 1.0);
    if (isHighPass) {
        s.b0 = k * inverse;
        s.b1 = -s.b0;
    } else {
        s.b0 = s.b1 = inverse;
    }
    s.a1 = (1.0 - k) * inverse;
    s.b2 = s.a2 = 0.0;
}

constexpr const double* butterworth(int order) {
    return order == 8 ? kButterworth8 : order == 4 ? kButterworth4 : kButterworth2;
}

constexpr int sectionCount(int order) { return order == 8 ? 4 : order == 4 ? 2 : order >= 1 ? 1 : 0; }

// xorshift64*: the dither keeps the recursive sections clear of denormal values on silence.
inline double dither(std::uint64_t& state) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const auto bits = static_cast<std::int64_t>((state * 0x2545F4914F6CDD1DULL) >> 11); // below 2^53
    return (static_cast<double>(bits) * 0x1.0p-53 - 0.5) * kDitherScale;
}

} // namespace

Equaliser::Equaliser(ParameterState& parameters, std::uint64_t seed) : state(parameters), random(seed | 1u) {
    // TESSA4_KERNELS=sse2 keeps a processor with AVX to the 128-bit form, as one without it runs.
    const char* form = std::getenv("TESSA4_KERNELS");
    __builtin_cpu_init();
    isWide = __builtin_cpu_supports("avx") && (form == nullptr || std::strcmp(form, "sse2") != 0);
}

void Equaliser::setSampleRate(double hz) {
    fs.store(hz, std::memory_order_relaxed);
    isRateChanged.store(true, std::memory_order_release);
}

double Equaliser::limitedFrequency(double hz) const { return std::min(hz, sampleRate() / kNyquistGuard); }

double Equaliser::cutoffFactor(double hz) const { return cot(kPi * limitedFrequency(hz) / sampleRate()); }

void Equaliser::clearSmoothers() {
    for (Channel& c : channels) {
        for (Cut* cut : {&c.lowCut, &c.highCut})
            cut->k = cut->stage = Smoother{};
        for (Band& b : c.bands)
            b.k = b.q = b.gain = Smoother{};
        c.output.gain = Smoother{};
    }
}

void Equaliser::resume() {
    if (isWarmUpPending && n != 0) {
        isWarmUpPending = false;
        clearSmoothers();
        updateTargets();
        float left = 0.0f, right = 0.0f;
        for (int i = 0; i <= n; ++i)
            processFrame(0.0f, 0.0f, left, right);
    }
    if (isRateChanged.exchange(false, std::memory_order_acq_rel)) {
        rate = sampleRate();
        n = static_cast<int>(std::nearbyint(rate / kGlidesPerSecond * kGlideTimeConstants));
        const double ks = cot(kSmootherCutoff / rate);
        c0 = c1 = 1.0 / (1.0 + ks);
        a1 = (1.0 - ks) / (1.0 + ks);
        meterRelease = 1.0 - std::exp(-1.0 / (kMeterRelease * rate));
    }
}

void Equaliser::suspend() {
    for (Channel& c : channels) {
        for (Cut* cut : {&c.lowCut, &c.highCut})
            for (Section& s : cut->sections)
                s.clear();
        for (Band& b : c.bands)
            b.section.clear();
    }
    levels = {};
    for (auto& m : meters)
        m.store(0.0f, std::memory_order_relaxed);
}

void Equaliser::designCut(Cut& cut, double k, double stage, bool isHighPass) const {
    if (cut.order == 1) {
        firstOrder(cut.sections[0], k, isHighPass);
        return;
    }
    const double* factors = butterworth(cut.order);
    for (int i = 0; i < sectionCount(cut.order); ++i)
        secondOrder(cut.sections[static_cast<std::size_t>(i)], k, stage * factors[i], isHighPass ? 0 : 1);
}

void Equaliser::targetCut(Cut& cut, int offset, bool isLow) {
    const int k = isLow ? kFreqLowCut : kFreqHighCut;
    const double hz = frequency(k, value(offset + k));
    const double q = cutQ(value(offset + (isLow ? kQLowCut : kQHighCut)));
    switch (slopePosition(value(isLow ? kLowSlope : kHighSlope))) {
    case 0:
        cut.order = 8;
        cut.targetStage = std::pow(q / kSqrtHalf, 0.25);
        break;
    case 1:
        cut.order = 4;
        cut.targetStage = std::sqrt(q / kSqrtHalf);
        break;
    case 2:
        cut.order = 2;
        cut.targetStage = q / kSqrtHalf;
        break;
    case 3:
        cut.order = 1;
        cut.targetStage = 1.0;
        break;
    default:
        cut.order = 0;
        break;
    }
    if (cut.order > 0) cut.targetK = cutoffFactor(hz);
    cut.glide = n;
}

void Equaliser::targetBand(int ch, int b) {
    const int offset = ch * kChannelParameters;
    Band& band = channels[static_cast<std::size_t>(ch)].bands[static_cast<std::size_t>(b)];
    const double fs0 = sampleRate();
    const double hz = limitedFrequency(frequency(kFreq1 + b, value(offset + kFreq1 + b)));
    const double gain = linearGain(value(offset + kGain1 + b));
    const double qValue = value(offset + kQ1 + b);
    if (b == 0 && isLowShelf) {
        const double slope = shelfSlope(qValue);
        band.targetK = cutoffFactor(std::pow(10.0 / gain, 0.25) * hz * kSqrtHalf / slope);
        band.targetQ = gain < 1.0 ? slope / std::sqrt(gain) : slope;
    } else if (b == 4 && isHighShelf) {
        const double slope = shelfSlope(qValue);
        band.targetK = cot(kPi * hz * (slope / kSqrtHalf) / 3.0 / fs0) / 3.0 / std::pow(gain / 10.0, 0.25);
        band.targetQ = gain < 1.0 ? slope / std::sqrt(gain) : slope;
    } else {
        double q = bandQ(qValue);
        switch (eqType(value(kEqType))) {
        case 0:
            if (gain < 1.0) q *= gain;
            break;
        case 1:
            break;
        case 2:
            q *= std::sqrt(gain / 10.0);
            break;
        default:
            q = gain > 1.0 ? q * gain / 10.0 : q / 10.0;
            break;
        }
        // The bandwidth is prewarped: its edges, geometric about the centre, go through the bilinear map.
        const double bw = hz / q;
        const double upper = (std::sqrt(bw * bw + 4.0 * hz * hz) + bw) / 2.0;
        const double lower = upper - bw;
        const double w0 = 2.0 * fs0 * std::tan(kPi * hz / fs0);
        const double wl = 2.0 * fs0 * std::tan(kPi * lower / fs0);
        band.targetQ = 1.0 / (w0 / wl - wl / w0);
        band.targetK = cot(kPi * hz / fs0);
    }
    band.targetGain = gain;
    if (isBandOn[static_cast<std::size_t>(b)]) band.glide = n;
}

void Equaliser::updateTargets() {
    std::array<bool, 2> lowCut{}, highCut{}, output{};
    std::array<std::array<bool, 5>, 2> bands{};
    bool clearsLowCut = false, clearsHighCut = false;
    for (int i = 0; i < kEqType + 1; ++i) {
        if (!state.changed[static_cast<std::size_t>(i)].load(std::memory_order_relaxed)) continue;
        state.changed[static_cast<std::size_t>(i)].store(false, std::memory_order_relaxed);
        if (i < 2 * kChannelParameters) {
            const int ch = i / kChannelParameters;
            const int k = i % kChannelParameters;
            if (k <= kGain1 + 4) bands[ch][static_cast<std::size_t>(k)] = true;
            else if (k == kGainOut) output[ch] = true;
            else if (k == kFreqLowCut || k == kQLowCut) lowCut[ch] = true;
            else if (k == kFreqHighCut || k == kQHighCut) highCut[ch] = true;
            else if (k <= kFreq1 + 4) bands[ch][static_cast<std::size_t>(k - kFreq1)] = true;
            else bands[ch][static_cast<std::size_t>(k - kQ1)] = true;
            continue;
        }
        switch (i) {
        case kLowShelf:
            isLowShelf = value(i) > 0.5f;
            bands[0][0] = bands[1][0] = true;
            break;
        case kHighShelf:
            isHighShelf = value(i) > 0.5f;
            bands[0][4] = bands[1][4] = true;
            break;
        case kLowSlope:
            lowCut = {true, true};
            clearsLowCut = true;
            break;
        case kHighSlope:
            highCut = {true, true};
            clearsHighCut = true;
            break;
        case kEqType:
            for (auto& row : bands)
                row.fill(true);
            break;
        default: { // On1..On5: the gain glides to its new target
            const int b = i - kOn1;
            isBandOn[static_cast<std::size_t>(b)] = value(i) > 0.5f;
            for (Channel& c : channels)
                c.bands[static_cast<std::size_t>(b)].glide = n;
            break;
        }
        }
    }
    for (int ch = 0; ch < 2; ++ch) {
        Channel& c = channels[static_cast<std::size_t>(ch)];
        const int offset = ch * kChannelParameters;
        if (clearsLowCut)
            for (Section& s : c.lowCut.sections)
                s.clear();
        if (clearsHighCut)
            for (Section& s : c.highCut.sections)
                s.clear();
        if (lowCut[ch]) targetCut(c.lowCut, offset, true);
        if (highCut[ch]) targetCut(c.highCut, offset, false);
        for (int b = 0; b < 5; ++b)
            if (bands[ch][static_cast<std::size_t>(b)]) targetBand(ch, b);
        if (output[ch]) {
            c.output.target = linearGain(value(offset + kGainOut));
            c.output.glide = n;
        }
    }
}

double Equaliser::runCut(Cut& cut, double x, bool isHighPass) {
    if (cut.glide > 0) {
        const double k = smooth(cut.k, cut.targetK);
        const double stage = smooth(cut.stage, cut.targetStage);
        if (cut.order > 0) designCut(cut, k, stage, isHighPass);
        --cut.glide;
    }
    for (int i = 0; i < sectionCount(cut.order); ++i)
        x = cut.sections[static_cast<std::size_t>(i)].run(x);
    return x;
}

void Equaliser::designBand(Band& band, int bandIndex, double k, double q) const {
    const int shape = bandIndex == 0 && isLowShelf ? 1 : bandIndex == 4 && isHighShelf ? 0 : 2;
    secondOrder(band.section, k, q, shape);
}

void Equaliser::processFrame(float inL, float inR, float& outL, float& outR) {
    const double d = nextDither();
    std::array<double, 2> x = {inL + d, inR + d};

    for (int ch = 0; ch < 2; ++ch)
        x[ch] = runCut(channels[static_cast<std::size_t>(ch)].lowCut, x[ch], true);

    for (int b = 0; b < 5; ++b) {
        const auto bi = static_cast<std::size_t>(b);
        bool isGliding = false;
        for (Channel& c : channels) {
            Band& band = c.bands[bi];
            if (band.glide <= 0) continue;
            isGliding = true;
            designBand(band, b, smooth(band.k, band.targetK), smooth(band.q, band.targetQ));
            smooth(band.gain, isBandOn[bi] ? band.targetGain : 1.0);
            --band.glide;
        }
        if (!isBandOn[bi] && !isGliding) continue;
        for (int ch = 0; ch < 2; ++ch) {
            Band& band = channels[static_cast<std::size_t>(ch)].bands[bi];
            x[ch] += (band.gain.y - 1.0) * band.section.run(x[ch]);
        }
    }

    for (int ch = 0; ch < 2; ++ch)
        x[ch] = runCut(channels[static_cast<std::size_t>(ch)].highCut, x[ch], false);

    std::array<float, 2> out{};
    for (int ch = 0; ch < 2; ++ch) {
        Output& o = channels[static_cast<std::size_t>(ch)].output;
        if (o.glide > 0) {
            smooth(o.gain, o.target);
            --o.glide;
        }
        out[ch] = static_cast<float>(x[ch] * o.gain.y);
        const float m = std::fabs(out[ch]);
        float& level = levels[static_cast<std::size_t>(ch)];
        level = level >= m ? static_cast<float>(level + (m - level) * meterRelease) : m;
    }
    outL = out[0];
    outR = out[1];
}

double Equaliser::nextDither() { return dither(random); }

namespace {

using Pair = __m128d; // the left channel in the low lane, the right in the high

Pair pairOf(double left, double right) { return _mm_set_pd(right, left); }
Pair load(const double* pair) { return _mm_load_pd(pair); }
Pair splat(double value) { return _mm_set1_pd(value); }
Pair laneMask(bool left, bool right) {
    return _mm_castsi128_pd(_mm_set_epi64x(right ? -1 : 0, left ? -1 : 0));
}
Pair select(Pair mask, Pair chosen, Pair other) {
    return _mm_or_pd(_mm_and_pd(mask, chosen), _mm_andnot_pd(mask, other));
}

/** A smoother of both channels: only the lanes that glide move. */
struct PairSmoother {
    Pair w1, y, target, mask;
    bool isBoth; // both lanes move
    Equaliser::Smoother* smoothers[2];

    void take(Equaliser::Smoother& left, Equaliser::Smoother& right, double targetLeft, double targetRight,
              bool glidesLeft, bool glidesRight) {
        smoothers[0] = &left;
        smoothers[1] = &right;
        w1 = pairOf(left.w1, right.w1);
        y = pairOf(left.y, right.y);
        target = pairOf(targetLeft, targetRight);
        mask = laneMask(glidesLeft, glidesRight);
        isBoth = glidesLeft && glidesRight;
    }
    Pair next(Pair a1, Pair c0, Pair c1) {
        const Pair w = _mm_sub_pd(target, _mm_mul_pd(a1, w1));
        const Pair out = _mm_add_pd(_mm_mul_pd(c0, w), _mm_mul_pd(c1, w1));
        w1 = isBoth ? w : select(mask, w, w1);
        y = isBoth ? out : select(mask, out, y);
        return y;
    }
    /** Whether the gliding lanes have settled, their next step leaving their state as it is: every step from
        then on gives the same value, so the glide's designs stay too. Takes that step when they have. */
    bool settle(Pair a1, Pair c0, Pair c1) {
        const Pair w = _mm_sub_pd(target, _mm_mul_pd(a1, w1));
        // Bit for bit: a difference in a zero's sign or the last place is a change.
        const int same = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castpd_si128(w), _mm_castpd_si128(w1)));
        const int moves = _mm_movemask_epi8(_mm_castpd_si128(mask));
        if ((same | (~moves & 0xFFFF)) != 0xFFFF) return false;
        next(a1, c0, c1);
        return true;
    }
    void give() const {
        alignas(16) double w[2], out[2];
        _mm_store_pd(w, w1);
        _mm_store_pd(out, y);
        for (int ch = 0; ch < 2; ++ch) {
            smoothers[ch]->w1 = w[ch];
            smoothers[ch]->y = out[ch];
        }
    }
};

struct PairCoefficients {
    Pair b0, b1, b2, a1, a2;
};

PairCoefficients held(const PairCoefficients& c, const PairCoefficients& own, Pair mask) {
    return PairCoefficients{select(mask, c.b0, own.b0), select(mask, c.b1, own.b1), select(mask, c.b2, own.b2),
                            select(mask, c.a1, own.a1), select(mask, c.a2, own.a2)};
}

/** A cut's glide in a stretch: its smoothers, its sections' places and, for a lane that stays, their
    coefficients. */
struct CutGlide {
    PairSmoother k, stage;
    int first, count, order;
    bool isHighPass, isMixed, isSettled;
    PairCoefficients own[4];
};

/** A band's glide in a stretch. */
struct BandGlide {
    PairSmoother k, q, gain;
    int stage, shape;
    bool isMixed, isShapeSettled, isSettled;
    PairCoefficients own;
};

/** The smoothers' coefficients, both lanes. */
struct SmootherCoefficients {
    Pair a1, c0, c1;
};

/** PairSmoother::next on a smoother held in locals: a mixed glide moves only its gliding lane. */
template <bool isMixed>
[[gnu::always_inline]] inline Pair step(Pair& w1, Pair& y, Pair target, Pair mask, const SmootherCoefficients& s) {
    const Pair w = _mm_sub_pd(target, _mm_mul_pd(s.a1, w1));
    const Pair out = _mm_add_pd(_mm_mul_pd(s.c0, w), _mm_mul_pd(s.c1, w1));
    w1 = isMixed ? select(mask, w, w1) : w;
    y = isMixed ? select(mask, out, y) : out;
    return y;
}

// Designs of one frame (Duo) or two (Quad: the earlier frame's pair in the low half) at once, lane for lane
// the operations of secondOrderPair and firstOrderPair. Every function of them is inlined: no vector crosses
// a call, whatever the calling convention would make of it (templates instantiate at the file's end, which
// the warning's silence reaches).
#pragma GCC diagnostic ignored "-Wpsabi"
using Duo = double __attribute__((vector_size(16)));
using Quad = double __attribute__((vector_size(32)));
using QuadBits = long long __attribute__((vector_size(32)));
using PairBits = long long __attribute__((vector_size(16)));

/** How a register of V holds frames: their number, its bits' type, the register of as many pairs, its store
    into a ring's slot of one coefficient (and the next slots). */
template <class V> struct Frames;
using QuadStore = double __attribute__((vector_size(32), __may_alias__));

template <> struct Frames<Duo> {
    static constexpr int count = 1;
    using Bits = PairBits;
    [[gnu::always_inline]] static Duo of(const Pair* pairs) { return pairs[0]; }
    [[gnu::always_inline]] static void store(double* slot, const Duo& v) { _mm_store_pd(slot, v); }
};
template <> struct Frames<Quad> {
    static constexpr int count = 2;
    using Bits = QuadBits;
    [[gnu::always_inline]] static Quad of(const Pair* pairs) {
        return __builtin_shufflevector(pairs[0], pairs[1], 0, 1, 2, 3);
    }
    // An even slot and the next, side by side in a ring's coefficient.
    [[gnu::always_inline]] static void store(double* slot, const Quad& v) { *reinterpret_cast<QuadStore*>(slot) = v; }
};

/** A section's coefficients for V's frames. */
template <class V> struct Coefficients {
    V b0, b1, b2, a1, a2;
};

template <class V> [[gnu::always_inline]] inline V chosen(const V& mask, const V& a, const V& b) {
    using Bits = typename Frames<V>::Bits;
    return reinterpret_cast<V>((reinterpret_cast<Bits>(mask) & reinterpret_cast<Bits>(a)) |
                               (~reinterpret_cast<Bits>(mask) & reinterpret_cast<Bits>(b)));
}

/** Two pairs side by side, the first in the low half, and back. */
[[gnu::always_inline]] inline Quad joined(const Pair& low, const Pair& high) {
    return __builtin_shufflevector(low, high, 0, 1, 2, 3);
}
[[gnu::always_inline]] inline Pair lowHalf(const Quad& q) { return __builtin_shufflevector(q, q, 0, 1); }
[[gnu::always_inline]] inline Pair highHalf(const Quad& q) { return __builtin_shufflevector(q, q, 2, 3); }

/** Two smoothers of a glide stepped at once, each lane with step's operations. */
struct QuadSmoothers {
    Quad w1, y, target, mask, a1, c0, c1;

    QuadSmoothers(const Pair (&w1s)[2], const Pair (&ys)[2], const Pair (&targets)[2], const Pair& lanes,
                  const SmootherCoefficients& s)
        : w1(joined(w1s[0], w1s[1])), y(joined(ys[0], ys[1])), target(joined(targets[0], targets[1])),
          mask(joined(lanes, lanes)), a1(joined(s.a1, s.a1)), c0(joined(s.c0, s.c0)), c1(joined(s.c1, s.c1)) {}
    template <bool isMixed> [[gnu::always_inline]] Quad step() {
        const Quad w = target - a1 * w1;
        const Quad out = c0 * w + c1 * w1;
        w1 = isMixed ? chosen(mask, w, w1) : w;
        y = isMixed ? chosen(mask, out, y) : out;
        return y;
    }
};

template <class V, int shape> [[gnu::always_inline]] inline void secondOrderOf(const V& k, const V& q, Coefficients<V>& c) {
    const V kk = k * k;
    const V d = 1.0 / (kk * q + k + q);
    const V inverse = q * d;
    const V bandwidth = k * d;
    if constexpr (shape == 0) {
        c.b0 = kk * inverse;
        c.b1 = -2.0 * c.b0;
        c.b2 = c.b0;
    } else if constexpr (shape == 1) {
        c.b0 = inverse;
        c.b1 = 2.0 * inverse;
        c.b2 = inverse;
    } else {
        c.b0 = bandwidth;
        c.b1 = V{};
        c.b2 = -bandwidth;
    }
    c.a1 = (2.0 - 2.0 * kk) * inverse;
    c.a2 = (kk + 1.0) * inverse - bandwidth;
}

template <class V, bool isHighPass> [[gnu::always_inline]] inline void firstOrderOf(const V& k, Coefficients<V>& c) {
    const V inverse = 1.0 / (k + 1.0);
    if constexpr (isHighPass) {
        c.b0 = k * inverse;
        c.b1 = -c.b0;
    } else {
        c.b0 = c.b1 = inverse;
    }
    c.a1 = (1.0 - k) * inverse;
    c.b2 = c.a2 = V{};
}

// secondOrder and firstOrder for both channels, operation for operation.
PairCoefficients secondOrderPair(Pair k, Pair q, int shape) {
    Coefficients<Duo> c;
    switch (shape) {
    case 0: secondOrderOf<Duo, 0>(k, q, c); break;
    case 1: secondOrderOf<Duo, 1>(k, q, c); break;
    default: secondOrderOf<Duo, 2>(k, q, c); break;
    }
    return {c.b0, c.b1, c.b2, c.a1, c.a2};
}

PairCoefficients firstOrderPair(Pair k, bool isHighPass) {
    Coefficients<Duo> c;
    if (isHighPass) firstOrderOf<Duo, true>(k, c);
    else firstOrderOf<Duo, false>(k, c);
    return {c.b0, c.b1, c.b2, c.a1, c.a2};
}

template <class V, class Ring>
[[gnu::always_inline]] inline void storeFrames(Ring& d, int frame, const Coefficients<V>& c, const PairCoefficients* own,
                                               const Pair* mask) {
    const std::size_t slot = static_cast<std::size_t>(frame) & (std::extent_v<decltype(Ring::b0)> - 1);
    Coefficients<V> out = c;
    if (own != nullptr) {
        Pair masks[2] = {*mask, *mask}, b0[2] = {own->b0, own->b0}, b1[2] = {own->b1, own->b1},
             b2[2] = {own->b2, own->b2}, a1[2] = {own->a1, own->a1}, a2[2] = {own->a2, own->a2};
        const V m = Frames<V>::of(masks);
        out = {chosen(m, c.b0, Frames<V>::of(b0)), chosen(m, c.b1, Frames<V>::of(b1)),
               chosen(m, c.b2, Frames<V>::of(b2)), chosen(m, c.a1, Frames<V>::of(a1)),
               chosen(m, c.a2, Frames<V>::of(a2))};
    }
    Frames<V>::store(d.b0[slot], out.b0);
    Frames<V>::store(d.b1[slot], out.b1);
    Frames<V>::store(d.b2[slot], out.b2);
    Frames<V>::store(d.a1[slot], out.a1);
    Frames<V>::store(d.a2[slot], out.a2);
}

// A glide's designs for frames from..to - 1, its smoothers in locals: the arithmetic of designCut and
// designBand, frame after frame, V's frames at a time (the last alone when they do not divide the chunk).
template <class V, int order, bool isHighPass, bool isMixed, class Ring>
[[gnu::always_inline]] inline void designCutFrames(CutGlide& g, Ring* rings, int from, int to,
                                                   const SmootherCoefficients& s) {
    constexpr int count = sectionCount(order);
    constexpr int n = Frames<V>::count;
    // In locals, which no design's store can reach.
    const SmootherCoefficients smoothing = s;
    const Pair kTarget = g.k.target, stageTarget = g.stage.target, mask = g.k.mask;
    Pair kw = g.k.w1, ky = g.k.y, sw = g.stage.w1, sy = g.stage.y;
    const auto designFor = [&](int f, const V& kv, const V& stagev) {
#pragma GCC unroll 4
        for (int i = 0; i < count; ++i) {
            Coefficients<V> c;
            if constexpr (order == 1) firstOrderOf<V, isHighPass>(kv, c);
            else secondOrderOf<V, isHighPass ? 0 : 1>(kv, stagev * butterworth(order)[i], c);
            storeFrames(rings[g.first + i], f, c, isMixed ? &g.own[i] : nullptr, &mask);
        }
    };
    int f = from;
    if constexpr (n == 2) {
        // A frame's K and stage factor in one register: two frames give two registers to design from.
        QuadSmoothers both({kw, sw}, {ky, sy}, {kTarget, stageTarget}, mask, smoothing);
        for (; f + n <= to; f += n) {
            const Quad first = both.step<isMixed>();
            const Quad second = both.step<isMixed>();
            designFor(f, __builtin_shufflevector(first, second, 0, 1, 4, 5),
                      __builtin_shufflevector(first, second, 2, 3, 6, 7));
        }
        kw = lowHalf(both.w1), sw = highHalf(both.w1), ky = lowHalf(both.y), sy = highHalf(both.y);
    } else {
        for (; f < to; ++f) {
            const Pair k = step<isMixed>(kw, ky, kTarget, mask, smoothing);
            designFor(f, k, step<isMixed>(sw, sy, stageTarget, mask, smoothing));
        }
    }
    g.k.w1 = kw;
    g.k.y = ky;
    g.stage.w1 = sw;
    g.stage.y = sy;
    if constexpr (n > 1)
        if (f < to) designCutFrames<Duo, order, isHighPass, isMixed>(g, rings, f, to, s);
}

template <class V, int shape, bool isMixed, bool isShapeSettled, class Ring>
[[gnu::always_inline]] inline void designBandFrames(BandGlide& g, Ring* rings, int from, int to,
                                                    const SmootherCoefficients& s) {
    constexpr int n = Frames<V>::count;
    const SmootherCoefficients smoothing = s;
    const Pair kTarget = g.k.target, qTarget = g.q.target, gainTarget = g.gain.target, mask = g.k.mask;
    const PairCoefficients own = g.own;
    Pair kw = g.k.w1, ky = g.k.y, qw = g.q.w1, qy = g.q.y, gw = g.gain.w1, gy = g.gain.y;
    Ring& ring = rings[g.stage];
    const auto slot = [](int f) {
        return static_cast<std::size_t>(f) & (std::extent_v<decltype(Ring::gainLessOne)> - 1);
    };
    int f = from;
    if constexpr (n == 2) {
        // A frame's K and Q in one register: two frames give two registers to design from.
        QuadSmoothers both({kw, qw}, {ky, qy}, {kTarget, qTarget}, mask, smoothing);
        for (; f + n <= to; f += n) {
            if constexpr (!isShapeSettled) {
                const Quad first = both.step<isMixed>();
                const Quad second = both.step<isMixed>();
                Coefficients<V> c;
                secondOrderOf<V, shape>(__builtin_shufflevector(first, second, 0, 1, 4, 5),
                                        __builtin_shufflevector(first, second, 2, 3, 6, 7), c);
                storeFrames(ring, f, c, isMixed ? &own : nullptr, &mask);
            }
            const Pair gain = step<isMixed>(gw, gy, gainTarget, mask, smoothing);
            const Pair next = step<isMixed>(gw, gy, gainTarget, mask, smoothing);
            Frames<Quad>::store(ring.gainLessOne[slot(f)], joined(gain, next) - 1.0);
        }
        kw = lowHalf(both.w1), qw = highHalf(both.w1), ky = lowHalf(both.y), qy = highHalf(both.y);
    } else {
        for (; f < to; ++f) {
            if constexpr (!isShapeSettled) {
                const Pair k = step<isMixed>(kw, ky, kTarget, mask, smoothing);
                Coefficients<V> c;
                secondOrderOf<V, shape>(k, step<isMixed>(qw, qy, qTarget, mask, smoothing), c);
                storeFrames(ring, f, c, isMixed ? &own : nullptr, &mask);
            }
            const Pair gain = step<isMixed>(gw, gy, gainTarget, mask, smoothing);
            _mm_store_pd(ring.gainLessOne[slot(f)], _mm_sub_pd(gain, splat(1.0)));
        }
    }
    g.k.w1 = kw;
    g.k.y = ky;
    g.q.w1 = qw;
    g.q.y = qy;
    g.gain.w1 = gw;
    g.gain.y = gy;
    if constexpr (n > 1)
        if (f < to) designBandFrames<Duo, shape, isMixed, isShapeSettled>(g, rings, f, to, s);
}

template <class V, bool isMixed, class Ring>
[[gnu::always_inline]] inline void designCutFrames(CutGlide& g, Ring* rings, int from, int to,
                                                   const SmootherCoefficients& s) {
    switch (g.order * 2 + (g.isHighPass ? 1 : 0)) {
    case 2: designCutFrames<V, 1, false, isMixed>(g, rings, from, to, s); break;
    case 3: designCutFrames<V, 1, true, isMixed>(g, rings, from, to, s); break;
    case 4: designCutFrames<V, 2, false, isMixed>(g, rings, from, to, s); break;
    case 5: designCutFrames<V, 2, true, isMixed>(g, rings, from, to, s); break;
    case 8: designCutFrames<V, 4, false, isMixed>(g, rings, from, to, s); break;
    case 9: designCutFrames<V, 4, true, isMixed>(g, rings, from, to, s); break;
    case 16: designCutFrames<V, 8, false, isMixed>(g, rings, from, to, s); break;
    case 17: designCutFrames<V, 8, true, isMixed>(g, rings, from, to, s); break;
    default: break; // off: no section
    }
}

template <class V, bool isMixed, class Ring>
[[gnu::always_inline]] inline void designBandFrames(BandGlide& g, Ring* rings, int from, int to,
                                                    const SmootherCoefficients& s) {
    if (g.isShapeSettled) designBandFrames<V, 2, isMixed, true>(g, rings, from, to, s);
    else if (g.shape == 0) designBandFrames<V, 0, isMixed, false>(g, rings, from, to, s);
    else if (g.shape == 1) designBandFrames<V, 1, isMixed, false>(g, rings, from, to, s);
    else designBandFrames<V, 2, isMixed, false>(g, rings, from, to, s);
}

/** The designs of every glide that has not settled for frames from..to - 1. */
template <class V, class Ring>
[[gnu::always_inline]] inline void designFramesOf(CutGlide* cuts, int cutCount, BandGlide* bands, int bandCount,
                                                  Ring* rings, int from, int to, const SmootherCoefficients& s) {
    for (int c = 0; c < cutCount; ++c) {
        CutGlide& g = cuts[c];
        if (g.isSettled) continue;
        if (g.isMixed) designCutFrames<V, true>(g, rings, from, to, s);
        else designCutFrames<V, false>(g, rings, from, to, s);
    }
    for (int b = 0; b < bandCount; ++b) {
        BandGlide& g = bands[b];
        if (g.isSettled) continue;
        if (g.isMixed) designBandFrames<V, true>(g, rings, from, to, s);
        else designBandFrames<V, false>(g, rings, from, to, s);
    }
}

// The designs compiled twice: where the processor has AVX two frames at a time in 256-bit registers.
template <class Ring>
void designFrames(CutGlide* cuts, int cutCount, BandGlide* bands, int bandCount, Ring* rings, int from, int to,
                  const SmootherCoefficients& s) {
    designFramesOf<Duo>(cuts, cutCount, bands, bandCount, rings, from, to, s);
}
template <class Ring>
[[gnu::target("avx")]] void designFramesAvx(CutGlide* cuts, int cutCount, BandGlide* bands, int bandCount,
                                            Ring* rings, int from, int to, const SmootherCoefficients& s) {
    designFramesOf<Quad>(cuts, cutCount, bands, bandCount, rings, from, to, s);
}

/** What a stretch's frames take in and give out around the sections: the dithered inputs, the output gains,
    the meters (as processFrame keeps them, both at once) and the outputs. A run works on its own copy, which
    the outputs' stores cannot reach. */
struct FrameIo {
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
    bool isAdding, isOutputGliding;
    std::uint64_t generator;
    PairSmoother output;
    Pair gain; // while the output stays
    Pair a1, c0, c1, release;
    __m128 level; // the meters in the first two lanes

    Pair enter(int frame) {
        const double d = dither(generator);
        return pairOf(inL[frame] + d, inR[frame] + d);
    }
    // The frames leave in their order: the output's glide is worked out here.
    void leave(int frame, Pair x) {
        const Pair g = isOutputGliding ? output.next(a1, c0, c1) : gain;
        const __m128 y = _mm_cvtpd_ps(_mm_mul_pd(x, g));
        const __m128 m = _mm_andnot_ps(_mm_set1_ps(-0.0f), y);
        const Pair drop = _mm_mul_pd(_mm_cvtps_pd(_mm_sub_ps(m, level)), release);
        const __m128 fallen = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(level), drop));
        const __m128 holds = _mm_cmpge_ps(level, m);
        level = _mm_or_ps(_mm_and_ps(holds, fallen), _mm_andnot_ps(holds, m));
        alignas(16) float out[4];
        _mm_store_ps(out, y);
        if (isAdding) {
            outL[frame] += out[0];
            outR[frame] += out[1];
        } else {
            outL[frame] = out[0];
            outR[frame] = out[1];
        }
    }
};

/** Two sections of both channels as the wide form runs them: the left and right lanes of section j, then of
    section j + h, where h is the number of registers the stretch's sections take. */
struct alignas(32) WideStage {
    double b0[4], b1[4], b2[4], a1[4], a2[4];
    double yScale[4]; // the section's output times this: g - 1 for a band, 1 for a cut, 0 for an unused lane
    double xMask[4];  // every bit set in a band's lanes, which add their input
    double w1[4], w2[4];
};

/** The last section's output pair: the first lane pair of register 0 when it is alone, else the second of the
    register that holds it. */
template <int count>
[[gnu::target("avx"), gnu::always_inline]] inline __m128d lastOutput(const __m256d* out) {
    if constexpr (count == 1) return _mm256_castpd256_pd128(out[0]);
    else return _mm256_extractf128_pd(out[count - 1 - (count + 1) / 2], 1);
}

/** A register's coefficients while they stay, in the run's locals (which no output's store can reach). */
struct WideCoefficients {
    __m256d b0, b1, b2, a1, a2, yScale, xMask;
};

// Section k works on frame i - k in step i, as in the narrow form, but register j holds sections j and j + h:
// its input is register j - 1's output of the step before, register 0's the new frame and register h - 1's
// first section's. Each lane does the narrow form's operations in its order (a cut's output y as +0 + 1 y).
template <int count, bool isEdge>
[[gnu::target("avx"), gnu::always_inline]] inline void wideStep(const WideCoefficients* c, int i, int frames,
                                                                __m128d in, __m256d* out, __m256d* w1,
                                                                __m256d* w2) {
    constexpr int h = (count + 1) / 2;
    __m256d x[h];
    x[0] = _mm256_insertf128_pd(_mm256_castpd128_pd256(in), _mm256_castpd256_pd128(out[h - 1]), 1);
#pragma GCC unroll 8
    for (int j = 1; j < h; ++j)
        x[j] = out[j - 1];
#pragma GCC unroll 8
    for (int j = 0; j < h; ++j) {
        const WideCoefficients& s = c[j];
        const __m256d w =
            _mm256_sub_pd(_mm256_sub_pd(x[j], _mm256_mul_pd(s.a1, w1[j])), _mm256_mul_pd(s.a2, w2[j]));
        const __m256d y = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(s.b0, w), _mm256_mul_pd(s.b1, w1[j])),
                                        _mm256_mul_pd(s.b2, w2[j]));
        out[j] = _mm256_add_pd(_mm256_and_pd(x[j], s.xMask), _mm256_mul_pd(s.yScale, y));
        if constexpr (isEdge) {
            // Before a section's first frame and after its last its state stays.
            const bool low = i - j >= 0 && i - j < frames, high = i - j - h >= 0 && i - j - h < frames;
            const __m256d runs = _mm256_castsi256_pd(_mm256_set_epi64x(-high, -high, -low, -low));
            w2[j] = _mm256_or_pd(_mm256_and_pd(runs, w1[j]), _mm256_andnot_pd(runs, w2[j]));
            w1[j] = _mm256_or_pd(_mm256_and_pd(runs, w), _mm256_andnot_pd(runs, w1[j]));
        } else {
            w2[j] = w1[j];
            w1[j] = w;
        }
    }
}

/** Runs a steady stretch of frames through count sections, between their input and output. The states come
    from and go back to the stages. */
template <int count> [[gnu::target("avx")]] void runWide(WideStage* stages, int frames, FrameIo& frameIo) {
    constexpr int h = (count + 1) / 2;
    constexpr int depth = count - 1;
    FrameIo io = frameIo;
    __m256d out[h], w1[h], w2[h];
    WideCoefficients fixed[h];
#pragma GCC unroll 8
    for (int j = 0; j < h; ++j) {
        const WideStage& s = stages[j];
        fixed[j] = {_mm256_load_pd(s.b0), _mm256_load_pd(s.b1), _mm256_load_pd(s.b2), _mm256_load_pd(s.a1),
                    _mm256_load_pd(s.a2), _mm256_load_pd(s.yScale), _mm256_load_pd(s.xMask)};
        out[j] = _mm256_setzero_pd();
        w1[j] = _mm256_load_pd(stages[j].w1);
        w2[j] = _mm256_load_pd(stages[j].w2);
    }
    for (int i = 0; i < frames + depth; ++i) {
        const __m128d in = i < frames ? io.enter(i) : _mm_setzero_pd();
        // The first and last steps, where sections wait for frames, on their own.
        if (i < depth || i >= frames) wideStep<count, true>(fixed, i, frames, in, out, w1, w2);
        else wideStep<count, false>(fixed, i, frames, in, out, w1, w2);
        if (i >= depth) io.leave(i - depth, lastOutput<count>(out));
    }
#pragma GCC unroll 8
    for (int j = 0; j < h; ++j) {
        _mm256_store_pd(stages[j].w1, w1[j]);
        _mm256_store_pd(stages[j].w2, w2[j]);
    }
    frameIo = io;
}

/** Two sections' pairs of one coefficient, offset doubles from their slots, in one register. */
[[gnu::target("avx"), gnu::always_inline]] inline __m256d ringPairs(const double* first, const double* second,
                                                                   std::size_t offset) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(first + offset)), _mm_load_pd(second + offset), 1);
}

// wideStep for a gliding stretch: each lane pair takes its section's coefficients for its frame from the
// section's ring (rings[k]: the first slot of its first coefficient), the output scale among them.
template <int count, std::size_t slots, bool isEdge>
[[gnu::target("avx"), gnu::always_inline]] inline void wideGlideStep(const double* const* rings, const __m256d* xMask,
                                                                     int i, int frames, __m128d in, __m256d* out,
                                                                     __m256d* w1, __m256d* w2) {
    constexpr int h = (count + 1) / 2;
    constexpr std::size_t coefficient = 2 * slots;
    __m256d x[h];
    x[0] = _mm256_insertf128_pd(_mm256_castpd128_pd256(in), _mm256_castpd256_pd128(out[h - 1]), 1);
#pragma GCC unroll 8
    for (int j = 1; j < h; ++j)
        x[j] = out[j - 1];
#pragma GCC unroll 8
    for (int j = 0; j < h; ++j) {
        const double* first = rings[j] + 2 * (static_cast<std::size_t>(i - j) & (slots - 1));
        const double* second = rings[j + h] + 2 * (static_cast<std::size_t>(i - j - h) & (slots - 1));
        const __m256d b0 = ringPairs(first, second, 0), b1 = ringPairs(first, second, coefficient),
                      b2 = ringPairs(first, second, 2 * coefficient), a1 = ringPairs(first, second, 3 * coefficient),
                      a2 = ringPairs(first, second, 4 * coefficient),
                      yScale = ringPairs(first, second, 5 * coefficient);
        const __m256d w = _mm256_sub_pd(_mm256_sub_pd(x[j], _mm256_mul_pd(a1, w1[j])), _mm256_mul_pd(a2, w2[j]));
        const __m256d y =
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(b0, w), _mm256_mul_pd(b1, w1[j])), _mm256_mul_pd(b2, w2[j]));
        out[j] = _mm256_add_pd(_mm256_and_pd(x[j], xMask[j]), _mm256_mul_pd(yScale, y));
        if constexpr (isEdge) {
            const bool low = i - j >= 0 && i - j < frames, high = i - j - h >= 0 && i - j - h < frames;
            const __m256d runs = _mm256_castsi256_pd(_mm256_set_epi64x(-high, -high, -low, -low));
            w2[j] = _mm256_or_pd(_mm256_and_pd(runs, w1[j]), _mm256_andnot_pd(runs, w2[j]));
            w1[j] = _mm256_or_pd(_mm256_and_pd(runs, w), _mm256_andnot_pd(runs, w1[j]));
        } else {
            w2[j] = w1[j];
            w1[j] = w;
        }
    }
}

/** runWide for a gliding stretch: design(i) designs a chunk of frames from frame i, called before the chunk's
    first step. */
template <int count, std::size_t slots, class Design>
[[gnu::target("avx")]] void runWideGliding(WideStage* stages, const double* const* rings, int frames,
                                           FrameIo& frameIo, const Design& design, int chunk) {
    constexpr int h = (count + 1) / 2;
    constexpr int depth = count - 1;
    FrameIo io = frameIo;
    __m256d out[h], w1[h], w2[h], xMask[h];
#pragma GCC unroll 8
    for (int j = 0; j < h; ++j) {
        xMask[j] = _mm256_load_pd(stages[j].xMask);
        out[j] = _mm256_setzero_pd();
        w1[j] = _mm256_load_pd(stages[j].w1);
        w2[j] = _mm256_load_pd(stages[j].w2);
    }
    for (int i = 0; i < frames + depth; ++i) {
        __m128d in = _mm_setzero_pd();
        if (i < frames) {
            if (i % chunk == 0) design(i);
            in = io.enter(i);
        }
        if (i < depth || i >= frames) wideGlideStep<count, slots, true>(rings, xMask, i, frames, in, out, w1, w2);
        else wideGlideStep<count, slots, false>(rings, xMask, i, frames, in, out, w1, w2);
        if (i >= depth) io.leave(i - depth, lastOutput<count>(out));
    }
#pragma GCC unroll 8
    for (int j = 0; j < h; ++j) {
        _mm256_store_pd(stages[j].w1, w1[j]);
        _mm256_store_pd(stages[j].w2, w2[j]);
    }
    frameIo = io;
}

} // namespace

int Equaliser::steadyStretch(int frames) const {
    int length = frames;
    const auto limit = [&length](int glide) {
        if (glide > 0) length = std::min(length, glide);
    };
    for (const Channel& c : channels) {
        limit(c.lowCut.glide);
        limit(c.highCut.glide);
        limit(c.output.glide);
        for (const Band& b : c.bands)
            limit(b.glide);
    }
    return length;
}

// Both channels run side by side in one register, section by section. A gliding section's coefficients are
// designed a chunk of frames ahead, kept in its ring until the frame leaves it.
void Equaliser::processStretch(const float* inL, const float* inR, float* outL, float* outR, int frames,
                               bool isAdding) {
    struct Stage {
        Pair b0, b1, b2, a1, a2, gainLessOne, w1, w2;
        DesignRing* ring; // null while the coefficients stay, else designed frame by frame
        bool isDesigned;  // the glides write the ring (else, while anything glides, it holds the stage's own)
        bool isBand;
        Section* sections[2];
    };
    std::array<Stage, kSectionsAtMost> stages{};
    std::array<CutGlide, 2> cutGlides{};
    std::array<BandGlide, 5> bandGlides{};
    int count = 0, cutGlideCount = 0, bandGlideCount = 0;
    bool isAnyGliding = false;
    Channel& left = channels[0];
    Channel& right = channels[1];
    const Pair pa1 = splat(a1), pc0 = splat(c0), pc1 = splat(c1);

    const auto store = [](DesignRing& d, std::size_t slot, const PairCoefficients& c) {
        _mm_store_pd(d.b0[slot], c.b0);
        _mm_store_pd(d.b1[slot], c.b1);
        _mm_store_pd(d.b2[slot], c.b2);
        _mm_store_pd(d.a1[slot], c.a1);
        _mm_store_pd(d.a2[slot], c.a2);
    };
    const auto own = [&](int stage) {
        const Stage& s = stages[static_cast<std::size_t>(stage)];
        return PairCoefficients{s.b0, s.b1, s.b2, s.a1, s.a2};
    };
    const auto designCutStage = [&](const CutGlide& g, int i, Pair k, Pair stage) {
        PairCoefficients next =
            g.order == 1 ? firstOrderPair(k, g.isHighPass)
                         : secondOrderPair(k, _mm_mul_pd(stage, splat(butterworth(g.order)[i])), g.isHighPass ? 0 : 1);
        return g.isMixed ? held(next, g.own[i], g.k.mask) : next;
    };
    const auto designBandStage = [&](const BandGlide& g, Pair k, Pair q) {
        const PairCoefficients next = secondOrderPair(k, q, g.shape);
        return g.isMixed ? held(next, g.own, g.k.mask) : next;
    };
    // A settled glide's one design becomes the stage's own coefficients.
    const auto keep = [](Stage& s, const PairCoefficients& c) {
        s.b0 = c.b0;
        s.b1 = c.b1;
        s.b2 = c.b2;
        s.a1 = c.a1;
        s.a2 = c.a2;
    };

    const auto add = [&](Section& l, Section& r, bool isBand, double gainLeft, double gainRight) {
        Stage& s = stages[static_cast<std::size_t>(count++)];
        s.b0 = pairOf(l.b0, r.b0);
        s.b1 = pairOf(l.b1, r.b1);
        s.b2 = pairOf(l.b2, r.b2);
        s.a1 = pairOf(l.a1, r.a1);
        s.a2 = pairOf(l.a2, r.a2);
        s.w1 = pairOf(l.w1, r.w1);
        s.w2 = pairOf(l.w2, r.w2);
        s.gainLessOne = pairOf(gainLeft - 1.0, gainRight - 1.0);
        s.ring = nullptr;
        s.isDesigned = false;
        s.isBand = isBand;
        s.sections[0] = &l;
        s.sections[1] = &r;
    };
    const auto addCut = [&](Cut& l, Cut& r, bool isHighPass) {
        const int first = count;
        for (int i = 0; i < sectionCount(l.order); ++i)
            add(l.sections[static_cast<std::size_t>(i)], r.sections[static_cast<std::size_t>(i)], false, 1.0, 1.0);
        if (l.glide <= 0 && r.glide <= 0) return;
        CutGlide& g = cutGlides[static_cast<std::size_t>(cutGlideCount++)];
        g.k.take(l.k, r.k, l.targetK, r.targetK, l.glide > 0, r.glide > 0);
        g.stage.take(l.stage, r.stage, l.targetStage, r.targetStage, l.glide > 0, r.glide > 0);
        g.first = first;
        g.count = count - first;
        g.order = l.order;
        g.isHighPass = isHighPass;
        g.isMixed = l.glide <= 0 || r.glide <= 0;
        for (int i = 0; i < g.count; ++i)
            g.own[i] = own(first + i);
        // Both smoothers step: a settled one stays settled whatever the other does.
        const bool isKSettled = g.k.settle(pa1, pc0, pc1);
        g.isSettled = g.stage.settle(pa1, pc0, pc1) && isKSettled;
        if (g.isSettled) {
            for (int i = 0; i < g.count; ++i)
                keep(stages[static_cast<std::size_t>(first + i)], designCutStage(g, i, g.k.y, g.stage.y));
            return;
        }
        isAnyGliding = true;
        for (int i = first; i < count; ++i) {
            stages[static_cast<std::size_t>(i)].ring = &designs[static_cast<std::size_t>(i)];
            stages[static_cast<std::size_t>(i)].isDesigned = true;
        }
    };

    addCut(left.lowCut, right.lowCut, true);
    for (std::size_t b = 0; b < 5; ++b) {
        Band& l = left.bands[b];
        Band& r = right.bands[b];
        if (!isBandOn[b] && l.glide <= 0 && r.glide <= 0) continue;
        add(l.section, r.section, true, l.gain.y, r.gain.y);
        if (l.glide <= 0 && r.glide <= 0) continue;
        BandGlide& g = bandGlides[static_cast<std::size_t>(bandGlideCount++)];
        g.k.take(l.k, r.k, l.targetK, r.targetK, l.glide > 0, r.glide > 0);
        g.q.take(l.q, r.q, l.targetQ, r.targetQ, l.glide > 0, r.glide > 0);
        g.gain.take(l.gain, r.gain, isBandOn[b] ? l.targetGain : 1.0, isBandOn[b] ? r.targetGain : 1.0,
                    l.glide > 0, r.glide > 0);
        g.stage = count - 1;
        g.shape = b == 0 && isLowShelf ? 1 : b == 4 && isHighShelf ? 0 : 2;
        g.isMixed = l.glide <= 0 || r.glide <= 0;
        g.own = own(g.stage);
        const bool isKSettled = g.k.settle(pa1, pc0, pc1);
        g.isShapeSettled = g.q.settle(pa1, pc0, pc1) && isKSettled;
        const bool isGainSettled = g.gain.settle(pa1, pc0, pc1);
        g.isSettled = g.isShapeSettled && isGainSettled;
        Stage& s = stages[static_cast<std::size_t>(g.stage)];
        if (g.isShapeSettled) keep(s, designBandStage(g, g.k.y, g.q.y));
        if (isGainSettled) s.gainLessOne = _mm_sub_pd(g.gain.y, splat(1.0));
        if (g.isSettled) continue;
        isAnyGliding = true;
        s.ring = &designs[static_cast<std::size_t>(g.stage)];
        s.isDesigned = true;
        // Only the gain moves: every slot holds the one design.
        if (g.isShapeSettled)
            for (std::size_t slot = 0; slot < kDesignsAhead; ++slot)
                store(*s.ring, slot, PairCoefficients{s.b0, s.b1, s.b2, s.a1, s.a2});
    }
    addCut(left.highCut, right.highCut, false);

    PairSmoother output{};
    output.take(left.output.gain, right.output.gain, left.output.target, right.output.target,
                left.output.glide > 0, right.output.glide > 0);
    const bool isOutputGliding =
        (left.output.glide > 0 || right.output.glide > 0) && !output.settle(pa1, pc0, pc1);

    // What runCut and the bands' glide work out for a chunk of frames, before the chunk's first step.
    static_assert(kDesignChunk + kSectionsAtMost - 1 <= kDesignsAhead, "a chunk leaves the frames in sections");
    const SmootherCoefficients smoothing{pa1, pc0, pc1};
    const auto design = isWide ? designFramesAvx<DesignRing> : designFrames<DesignRing>;
    FrameIo io{inL, inR, outL, outR, isAdding, isOutputGliding, random, output, output.y, pa1, pc0, pc1,
               splat(meterRelease), _mm_setr_ps(levels[0], levels[1], 0.0f, 0.0f)};

    // While anything glides every stage takes its coefficients from a ring, frame by frame: a stage whose
    // coefficients stay has them in the slots of the stretch's frames, and a cut's output scale (for the wide
    // form) is 1. The steps before a section's first frame and after its last read other slots, but keep its
    // state.
    const auto slotsUsed = static_cast<std::size_t>(std::min(frames, kDesignsAhead));
    if (isAnyGliding)
        for (int k = 0; k < count; ++k) {
            Stage& s = stages[static_cast<std::size_t>(k)];
            if (!s.isDesigned) {
                s.ring = &designs[static_cast<std::size_t>(k)];
                for (std::size_t slot = 0; slot < slotsUsed; ++slot) {
                    store(*s.ring, slot, PairCoefficients{s.b0, s.b1, s.b2, s.a1, s.a2});
                    _mm_store_pd(s.ring->gainLessOne[slot], s.gainLessOne);
                }
            }
            if (!s.isBand)
                for (std::size_t slot = 0; slot < slotsUsed; ++slot)
                    _mm_store_pd(s.ring->gainLessOne[slot], splat(1.0));
        }
    const auto designChunk = [&](int i) {
        design(cutGlides.data(), cutGlideCount, bandGlides.data(), bandGlideCount, designs.data(), i,
               std::min(i + kDesignChunk, frames), smoothing);
    };

    // Where the processor has AVX, two sections a register.
    if (isWide && count > 0) {
        const int h = (count + 1) / 2;
        std::array<WideStage, (kSectionsAtMost + 1) / 2> wide{};
        std::array<const double*, kSectionsAtMost + 1> rings{};
        const Pair allBits = _mm_castsi128_pd(_mm_set1_epi64x(-1));
        rings[static_cast<std::size_t>(count)] = designs[kSectionsAtMost].b0[0]; // an odd count's unused lanes
        for (int k = 0; k < count; ++k) {
            const Stage& s = stages[static_cast<std::size_t>(k)];
            WideStage& w = wide[static_cast<std::size_t>(k % h)];
            const int lane = k < h ? 0 : 2;
            _mm_store_pd(w.b0 + lane, s.b0);
            _mm_store_pd(w.b1 + lane, s.b1);
            _mm_store_pd(w.b2 + lane, s.b2);
            _mm_store_pd(w.a1 + lane, s.a1);
            _mm_store_pd(w.a2 + lane, s.a2);
            _mm_store_pd(w.yScale + lane, s.isBand ? s.gainLessOne : splat(1.0));
            _mm_store_pd(w.xMask + lane, s.isBand ? allBits : _mm_setzero_pd());
            _mm_store_pd(w.w1 + lane, s.w1);
            _mm_store_pd(w.w2 + lane, s.w2);
            if (isAnyGliding) rings[static_cast<std::size_t>(k)] = s.ring->b0[0];
        }
        [&]<int... c>(std::integer_sequence<int, c...>) {
            if (isAnyGliding)
                static_cast<void>(
                    ((count == c + 1 &&
                      (runWideGliding<c + 1, kDesignsAhead>(wide.data(), rings.data(), frames, io, designChunk,
                                                            kDesignChunk),
                       true)) ||
                     ...));
            else
                static_cast<void>(((count == c + 1 && (runWide<c + 1>(wide.data(), frames, io), true)) || ...));
        }(std::make_integer_sequence<int, kSectionsAtMost>{});
        for (int k = 0; k < count; ++k) {
            Stage& s = stages[static_cast<std::size_t>(k)];
            const WideStage& w = wide[static_cast<std::size_t>(k % h)];
            const int lane = k < h ? 0 : 2;
            s.w1 = load(w.w1 + lane);
            s.w2 = load(w.w2 + lane);
        }
    } else {
        // A wavefront: in step i, section k works on frame i - k, so that the sections of one step depend
        // only on the step before and run side by side.
        Pair pipe[kSectionsAtMost] = {};
        const int last = count - 1;
        const int depth = std::max(last, 0);
        constexpr std::size_t coefficient = 2 * kDesignsAhead; // from one coefficient's slot to the next's
        const auto run = [&](auto isGliding, int i, int kHigh, int kLow, Pair x0) {
            for (int k = kHigh; k >= kLow; --k) {
                Stage& s = stages[static_cast<std::size_t>(k)];
                const Pair x = k == 0 ? x0 : pipe[static_cast<std::size_t>(k - 1)];
                Pair b0, b1, b2, ca1, ca2, gainLessOne;
                if constexpr (isGliding) {
                    const double* c = s.ring->b0[static_cast<std::size_t>(i - k) & (kDesignsAhead - 1)];
                    b0 = load(c);
                    b1 = load(c + coefficient);
                    b2 = load(c + 2 * coefficient);
                    ca1 = load(c + 3 * coefficient);
                    ca2 = load(c + 4 * coefficient);
                    gainLessOne = load(c + 5 * coefficient);
                } else {
                    b0 = s.b0;
                    b1 = s.b1;
                    b2 = s.b2;
                    ca1 = s.a1;
                    ca2 = s.a2;
                    gainLessOne = s.gainLessOne;
                }
                const Pair w = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(ca1, s.w1)), _mm_mul_pd(ca2, s.w2));
                const Pair y =
                    _mm_add_pd(_mm_add_pd(_mm_mul_pd(b0, w), _mm_mul_pd(b1, s.w1)), _mm_mul_pd(b2, s.w2));
                s.w2 = s.w1;
                s.w1 = w;
                pipe[static_cast<std::size_t>(k)] = s.isBand ? _mm_add_pd(x, _mm_mul_pd(gainLessOne, y)) : y;
            }
        };
        for (int i = 0; i < frames + depth; ++i) {
            Pair x0 = _mm_setzero_pd();
            if (i < frames) {
                if (isAnyGliding && i % kDesignChunk == 0) designChunk(i);
                x0 = io.enter(i);
            }
            const int kHigh = std::min(last, i), kLow = std::max(0, i - frames + 1);
            if (isAnyGliding) run(std::true_type{}, i, kHigh, kLow, x0);
            else run(std::false_type{}, i, kHigh, kLow, x0);
            if (i >= depth) io.leave(i - depth, count > 0 ? pipe[static_cast<std::size_t>(last)] : x0);
        }
    }

    random = io.generator;
    alignas(16) float levelOut[4];
    _mm_store_ps(levelOut, io.level);
    levels = {levelOut[0], levelOut[1]};

    // The states, the smoothers and the last frame's designs go back to the channels.
    const auto lastSlot = static_cast<std::size_t>((frames - 1) & (kDesignsAhead - 1));
    for (int k = 0; k < count; ++k) {
        const Stage& s = stages[static_cast<std::size_t>(k)];
        alignas(16) double w1[2], w2[2];
        _mm_store_pd(w1, s.w1);
        _mm_store_pd(w2, s.w2);
        // A steady stage's own coefficients are the section's, or a settled glide's one design.
        alignas(16) double b0[2], b1[2], b2[2], ca1[2], ca2[2];
        const bool isDesigned = s.isDesigned && frames > 0;
        _mm_store_pd(b0, isDesigned ? load(s.ring->b0[lastSlot]) : s.b0);
        _mm_store_pd(b1, isDesigned ? load(s.ring->b1[lastSlot]) : s.b1);
        _mm_store_pd(b2, isDesigned ? load(s.ring->b2[lastSlot]) : s.b2);
        _mm_store_pd(ca1, isDesigned ? load(s.ring->a1[lastSlot]) : s.a1);
        _mm_store_pd(ca2, isDesigned ? load(s.ring->a2[lastSlot]) : s.a2);
        for (int ch = 0; ch < 2; ++ch) {
            Section& section = *s.sections[ch];
            section.w1 = w1[ch];
            section.w2 = w2[ch];
            section.b0 = b0[ch];
            section.b1 = b1[ch];
            section.b2 = b2[ch];
            section.a1 = ca1[ch];
            section.a2 = ca2[ch];
        }
    }
    for (int c = 0; c < cutGlideCount; ++c) {
        cutGlides[static_cast<std::size_t>(c)].k.give();
        cutGlides[static_cast<std::size_t>(c)].stage.give();
    }
    for (int b = 0; b < bandGlideCount; ++b) {
        bandGlides[static_cast<std::size_t>(b)].k.give();
        bandGlides[static_cast<std::size_t>(b)].q.give();
        bandGlides[static_cast<std::size_t>(b)].gain.give();
    }
    io.output.give();
    const auto advance = [frames](int& glide) {
        if (glide > 0) glide -= frames;
    };
    for (Channel& c : channels) {
        advance(c.lowCut.glide);
        advance(c.highCut.glide);
        advance(c.output.glide);
        for (Band& b : c.bands)
            advance(b.glide);
    }
}

void Equaliser::processBlock(const float* inL, const float* inR, float* outL, float* outR, int frames,
                             bool isAdding) {
    updateTargets();
    // Each stretch ends where a glide does, so that within it every section either glides or stays.
    for (int done = 0; done < frames;) {
        const int length = steadyStretch(frames - done);
        if (channels[0].lowCut.order == channels[1].lowCut.order &&
            channels[0].highCut.order == channels[1].highCut.order) {
            processStretch(inL + done, inR + done, outL + done, outR + done, length, isAdding);
        } else {
            for (int i = done; i < done + length; ++i) {
                float left = 0.0f, right = 0.0f;
                processFrame(inL[i], inR[i], left, right);
                if (isAdding) {
                    outL[i] += left;
                    outR[i] += right;
                } else {
                    outL[i] = left;
                    outR[i] = right;
                }
            }
        }
        done += length;
    }
    for (int ch = 0; ch < 2; ++ch)
        meters[static_cast<std::size_t>(ch)].store(levels[static_cast<std::size_t>(ch)], std::memory_order_relaxed);
}

} // namespace tessa4
