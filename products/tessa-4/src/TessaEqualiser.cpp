#include "products/tessa-4/TessaEqualiser.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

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

const double* butterworth(int order) {
    return order == 8 ? kButterworth8 : order == 4 ? kButterworth4 : kButterworth2;
}

int sectionCount(int order) { return order == 8 ? 4 : order == 4 ? 2 : order >= 1 ? 1 : 0; }

} // namespace

Equaliser::Equaliser(ParameterState& parameters, std::uint64_t seed) : state(parameters), random(seed | 1u) {}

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

bool Equaliser::isSteady() const {
    for (const Channel& c : channels) {
        if (c.lowCut.glide > 0 || c.highCut.glide > 0 || c.output.glide > 0) return false;
        for (const Band& b : c.bands)
            if (b.glide > 0) return false;
    }
    return channels[0].lowCut.order == channels[1].lowCut.order &&
           channels[0].highCut.order == channels[1].highCut.order;
}

// xorshift64*: the dither keeps the recursive sections clear of denormal values on silence.
double Equaliser::nextDither() {
    random ^= random >> 12;
    random ^= random << 25;
    random ^= random >> 27;
    const double r = static_cast<double>((random * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
    return (r - 0.5) * kDitherScale;
}

// While nothing glides the coefficients stay fixed: both channels run side by side in one register, section
// by section, with the same arithmetic in the same order as processFrame.
void Equaliser::processSteady(const float* inL, const float* inR, float* outL, float* outR, int frames,
                              bool isAdding) {
    struct Stage {
        __m128d b0, b1, b2, a1, a2, w1, w2, gainLessOne;
        bool isBand;
        Section* sections[2];
    };
    std::array<Stage, 13> stages{};
    int count = 0;
    const auto add = [&](Section& left, Section& right, bool isBand, double gainLeft, double gainRight) {
        Stage& s = stages[static_cast<std::size_t>(count++)];
        s.b0 = _mm_set_pd(right.b0, left.b0);
        s.b1 = _mm_set_pd(right.b1, left.b1);
        s.b2 = _mm_set_pd(right.b2, left.b2);
        s.a1 = _mm_set_pd(right.a1, left.a1);
        s.a2 = _mm_set_pd(right.a2, left.a2);
        s.w1 = _mm_set_pd(right.w1, left.w1);
        s.w2 = _mm_set_pd(right.w2, left.w2);
        s.gainLessOne = _mm_set_pd(gainRight - 1.0, gainLeft - 1.0);
        s.isBand = isBand;
        s.sections[0] = &left;
        s.sections[1] = &right;
    };
    for (int i = 0; i < sectionCount(channels[0].lowCut.order); ++i)
        add(channels[0].lowCut.sections[static_cast<std::size_t>(i)], channels[1].lowCut.sections[static_cast<std::size_t>(i)],
            false, 1.0, 1.0);
    for (std::size_t b = 0; b < 5; ++b)
        if (isBandOn[b])
            add(channels[0].bands[b].section, channels[1].bands[b].section, true, channels[0].bands[b].gain.y,
                channels[1].bands[b].gain.y);
    for (int i = 0; i < sectionCount(channels[0].highCut.order); ++i)
        add(channels[0].highCut.sections[static_cast<std::size_t>(i)],
            channels[1].highCut.sections[static_cast<std::size_t>(i)], false, 1.0, 1.0);
    const __m128d gain = _mm_set_pd(channels[1].output.gain.y, channels[0].output.gain.y);
    const auto write = [&](int frame, __m128d x) {
        alignas(16) float out[4];
        _mm_store_ps(out, _mm_cvtpd_ps(_mm_mul_pd(x, gain)));
        for (int ch = 0; ch < 2; ++ch) {
            const float m = std::fabs(out[ch]);
            float& level = levels[static_cast<std::size_t>(ch)];
            level = level >= m ? static_cast<float>(level + (m - level) * meterRelease) : m;
        }
        if (isAdding) {
            outL[frame] += out[0];
            outR[frame] += out[1];
        } else {
            outL[frame] = out[0];
            outR[frame] = out[1];
        }
    };
    // A wavefront: in step i, section k works on frame i - k, so that the sections of one step depend only on
    // the step before and run side by side.
    alignas(16) __m128d pipe[13];
    const int last = count - 1;
    for (int i = 0; i < frames + last; ++i) {
        for (int k = last; k >= 0; --k) {
            const int frame = i - k;
            if (frame < 0 || frame >= frames) continue;
            Stage& s = stages[static_cast<std::size_t>(k)];
            __m128d x;
            if (k == 0) {
                const double d = nextDither();
                x = _mm_set_pd(inR[frame] + d, inL[frame] + d);
            } else {
                x = pipe[k - 1];
            }
            const __m128d w = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(s.a1, s.w1)), _mm_mul_pd(s.a2, s.w2));
            const __m128d y =
                _mm_add_pd(_mm_add_pd(_mm_mul_pd(s.b0, w), _mm_mul_pd(s.b1, s.w1)), _mm_mul_pd(s.b2, s.w2));
            s.w2 = s.w1;
            s.w1 = w;
            pipe[k] = s.isBand ? _mm_add_pd(x, _mm_mul_pd(s.gainLessOne, y)) : y;
        }
        if (count > 0 && i - last >= 0) write(i - last, pipe[last]);
    }
    if (count == 0)
        for (int i = 0; i < frames; ++i) {
            const double d = nextDither();
            write(i, _mm_set_pd(inR[i] + d, inL[i] + d));
        }
    for (int k = 0; k < count; ++k) {
        const Stage& s = stages[static_cast<std::size_t>(k)];
        alignas(16) double w1[2], w2[2];
        _mm_store_pd(w1, s.w1);
        _mm_store_pd(w2, s.w2);
        for (int ch = 0; ch < 2; ++ch) {
            s.sections[ch]->w1 = w1[ch];
            s.sections[ch]->w2 = w2[ch];
        }
    }
}

void Equaliser::processBlock(const float* inL, const float* inR, float* outL, float* outR, int frames,
                             bool isAdding) {
    updateTargets();
    if (isSteady()) {
        processSteady(inL, inR, outL, outR, frames, isAdding);
        for (int ch = 0; ch < 2; ++ch)
            meters[static_cast<std::size_t>(ch)].store(levels[static_cast<std::size_t>(ch)], std::memory_order_relaxed);
        return;
    }
    for (int i = 0; i < frames; ++i) {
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
    for (int ch = 0; ch < 2; ++ch)
        meters[static_cast<std::size_t>(ch)].store(levels[static_cast<std::size_t>(ch)], std::memory_order_relaxed);
}

} // namespace tessa4
