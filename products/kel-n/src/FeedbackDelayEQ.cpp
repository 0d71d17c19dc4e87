/*
 * Gives a feedback delay network a decay time that depends on frequency, by placing a chain of
 * biquad filters in the path of each delay. There is one filter object per band, holding that
 * band's section for every delay, and a processor leads one delay through all the bands in series.
 * feedbackGain returns the broadband gain of a delay and, on the way, designs that delay's section
 * in every band. The sections depend on a peak factor shared by all delays, which is cached until
 * a property or the sample rate changes. attach must come first, since it creates the filters and
 * processors and builds the frequency grid.
 */
#include "products/kel-n/FeedbackDelayEQ.h"

#include "dravenlit/dsp/BiquadDesign.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/wave/Environment.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kLowestRate = 0.1f;
constexpr float kHighestRate = 10.0f;
constexpr float kLowestFrequency = 3.321928f;   // 10 Hz
constexpr float kHighestFrequency = 14.872675f; // 30 kHz
// Also in log2 Hz: 2^10 is 1024 Hz.
constexpr float kInitialFrequency = 10.0f;
constexpr float kLowestQ = 0.05f;
constexpr float kHighestQ = 20.0f;
// Just 0.01 below π, where tan(ω/2) would run off to infinity.
constexpr float kLargestPrewarp = 3.1315928f;
constexpr std::int32_t kDesignSlope = 1;
constexpr std::int32_t kBilinear = 1;
constexpr double kSilentMagnitude = 1e-10;
constexpr double kFloorDb = -180.0;
// The three values belong together: 0.05 dB times 20 per dB is a weight of 1, so the weight has no
// jump at the threshold.
constexpr float kFullWeightAboveDb = 0.05f;
constexpr float kSmallestGainDb = 0.01f;
constexpr float kWeightPerDb = 20.0f;
constexpr float kUnitWeightTolerance = 1.1920929e-7f;
constexpr double kGolden = 0.618034;
constexpr double kGoldenTolerance = 1e-4;
// Channels filtered at once, each with its own stretch of scratch for a constant input.
constexpr std::size_t kScratchChannels = 4;
constexpr int kGoldenSteps = 10;

// Grid points in log2 Hz.
constexpr float kGridLowPoints[3] = {0.0f, 1.321928f, 2.321928f};
// Two octaves above kHighestFrequency; the cap below is one octave above it.
constexpr float kHighestGridPoint = 16.872675f;
constexpr float kSecondHighestCap = 15.872675f;

// Written as a negated comparison so that NaN, like zero and negative input, ends at the floor.
// Small values are held there too: 1e-9 is exactly -180 dB.
double decibels(double x) {
    if (!(x > kSilentMagnitude)) return kFloorDb;
    return std::max(20.0 * std::log10(x), kFloorDb);
}

// Shapes for which a gain in dB is a setting of the design. The others are left out of the peak
// factor and are not faded towards the dry signal at small gains.
bool takesGain(AnalogFilterPrototype::Shape shape) {
    switch (shape) {
    case AnalogFilterPrototype::LowShelf:
    case AnalogFilterPrototype::LowShelfCentred:
    case AnalogFilterPrototype::HighShelf:
    case AnalogFilterPrototype::HighShelfCentred:
    case AnalogFilterPrototype::TiltShelf:
    case AnalogFilterPrototype::Bell:
    case AnalogFilterPrototype::FlatTilt:
        return true;
    default:
        return false;
    }
}

bool isShelf(AnalogFilterPrototype::Shape shape) {
    return shape == AnalogFilterPrototype::LowShelf || shape == AnalogFilterPrototype::LowShelfCentred ||
           shape == AnalogFilterPrototype::HighShelf || shape == AnalogFilterPrototype::HighShelfCentred;
}

/** Bell, band pass and notch take a Q corrected for the bilinear transform's squeeze of the band. */
bool takesWarpedQ(AnalogFilterPrototype::Shape shape) {
    return shape == AnalogFilterPrototype::Bell || shape == AnalogFilterPrototype::BandPass ||
           shape == AnalogFilterPrototype::Notch;
}

// The factor is close to 1 for low bands and falls towards Nyquist: at ω = π/2 it is 0.785 /
// tan(0.785), about 0.785. omega must be above zero, as zero would give 0 / 0.
float warpedQ(float q, float omega) {
    return q * (omega * 0.5f) / std::tan(std::min(omega, kLargestPrewarp) * 0.5f);
}

/** ((x0 + x1 + x2) / 2)², -4 x0 x2 - (x0 + x2) x1, 4 x0 x2: |x0 + x1 z^-1 + x2 z^-2|² / 4 in s = sin²(ω/2).
 */
void magnitudePolynomial(double x0, double x1, double x2, double& p0, double& p1, double& p2) {
    // For 1 + z^-1 this gives 1, -1 and 0, that is 1 - s = cos²(ω/2), a quarter of the squared
    // magnitude. The quarter cancels when a numerator is divided by a denominator built the same
    // way.
    const double half = (x0 + x1 + x2) * 0.5;
    p0 = half * half;
    p1 = -4.0 * x0 * x2 - (x0 + x2) * x1;
    p2 = 4.0 * x0 * x2;
}

} // namespace

// ---- Bands and filters ---------------------------------------------------------------------------------

FeedbackDelayEQ::DecayBand::DecayBand(PropertyOwner* owner)
    : rate(owner, kLowestRate, kHighestRate, 1.0f), enabled(owner, false),
      frequency(owner, kLowestFrequency, kHighestFrequency, kInitialFrequency),
      q(owner, kLowestQ, kHighestQ, 1.0f), shape(owner, AnalogFilterPrototype::Bell) {}

// Each channel has five coefficients (b0, b1, b2, a1, a2, with a0 taken as 1) and four history
// values (x1, x2, y1, y2). b0 starts at 1 and the rest at 0, so a channel passes its input on
// until a section is set. The scratch is sized here for the largest block, which spares the render
// any allocation.
FeedbackDelayEQ::MultiEQFilter::MultiEQFilter(wave::Environment& env, std::int32_t channels)
    : MultiProducer(env), inputs(static_cast<std::size_t>(channels), nullptr),
      coefficients(5 * static_cast<std::size_t>(channels), 0.0),
      weights(static_cast<std::size_t>(channels), 1.0f), states(4 * static_cast<std::size_t>(channels), 0.0),
      constantScratch(static_cast<std::size_t>(env.maxBlockSize()) * kScratchChannels, 0.0f) {
    createOutputs(channels);
    for (std::int32_t c = 0; c < channels; ++c)
        coefficients[5 * static_cast<std::size_t>(c)] = 1.0;
}

// A null producer is allowed and reads as silence. The pointer is stored as it is, so the producer
// must stay alive while connected.
void FeedbackDelayEQ::MultiEQFilter::setInput(std::int32_t channel, wave::Producer* producer) {
    if (channel < 0 || channel >= outputCount()) return;
    inputs[static_cast<std::size_t>(channel)] = producer;
}

// Takes five coefficients in the order b0, b1, b2, a1, a2. The history stays, so a new design
// carries on from the running signal instead of starting from silence.
void FeedbackDelayEQ::MultiEQFilter::setSection(std::int32_t channel, const double* section, float weight) {
    if (channel < 0 || channel >= outputCount()) return;
    std::copy_n(section, 5, &coefficients[5 * static_cast<std::size_t>(channel)]);
    weights[static_cast<std::size_t>(channel)] = weight;
}

void FeedbackDelayEQ::MultiEQFilter::reset() {
    std::fill(states.begin(), states.end(), 0.0);
}

// The result may be the source's own block, the shared zero block or scratch, so callers may only
// read it. scratch must have room for count samples, and inputs in use together need separate
// stretches of it.
const float* FeedbackDelayEQ::MultiEQFilter::inputSamples(std::int32_t channel, std::int32_t count,
                                                          float* scratch) {
    wave::Producer* source = inputs[static_cast<std::size_t>(channel)];
    if (source == nullptr) return environment.zeroBlock().data();
    const float* samples = source->pull(count).data();
    if (!source->isConstant()) return samples;
    // A constant block need only hold its first sample.
    std::fill_n(scratch, count, samples[0]);
    return scratch;
}

// Direct form I. With b0 = 1, a1 = -0.5 and the rest 0, an impulse gives 1, 0.5, 0.25. The
// recursion keeps y in double and only the output is rounded to float, so rounding to float never
// feeds back.
void FeedbackDelayEQ::MultiEQFilter::filter(std::int32_t channel, const float* in, float* out,
                                            std::int32_t count) {
    const double* c = section(channel);
    double* s = &states[4 * static_cast<std::size_t>(channel)];
    double x1 = s[0], x2 = s[1], y1 = s[2], y2 = s[3];
    for (std::int32_t n = 0; n < count; ++n) {
        const double x = in[n];
        const double y = c[0] * x + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
        // The older values must be shifted before the newer ones are overwritten.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        out[n] = static_cast<float>(y);
    }
    s[0] = x1, s[1] = x2, s[2] = y1, s[3] = y2;
}

// Gives the same result as filter on channels first and first + 1, but interleaves the two
// independent recursions. The histories lie next to each other, four values apart.
void FeedbackDelayEQ::MultiEQFilter::filterPair(std::int32_t first, const float* inA, const float* inB,
                                                float* outA, float* outB, std::int32_t count) {
    const double* a = section(first);
    const double* b = section(first + 1);
    double* sa = &states[4 * static_cast<std::size_t>(first)];
    double* sb = sa + 4;
    double ax1 = sa[0], ax2 = sa[1], ay1 = sa[2], ay2 = sa[3];
    double bx1 = sb[0], bx2 = sb[1], by1 = sb[2], by2 = sb[3];
    for (std::int32_t n = 0; n < count; ++n) {
        const double xa = inA[n];
        const double xb = inB[n];
        const double ya = a[0] * xa + a[1] * ax1 + a[2] * ax2 - a[3] * ay1 - a[4] * ay2;
        const double yb = b[0] * xb + b[1] * bx1 + b[2] * bx2 - b[3] * by1 - b[4] * by2;
        ax2 = ax1, ax1 = xa, ay2 = ay1, ay1 = ya;
        bx2 = bx1, bx1 = xb, by2 = by1, by1 = yb;
        outA[n] = static_cast<float>(ya);
        outB[n] = static_cast<float>(yb);
    }
    sa[0] = ax1, sa[1] = ax2, sa[2] = ay1, sa[3] = ay2;
    sb[0] = bx1, sb[1] = bx2, sb[2] = by1, sb[3] = by2;
}

namespace {

/** One biquad section on two channels at once, lane 0 and lane 1, with the arithmetic of the scalar filter.
 */
struct SectionPair {
    // _mm_set_pd takes the high lane first, which is why hi comes before lo: lane 0 is the lo
    // channel.
    SectionPair(const double* lo, const double* hi, const double* loState, const double* hiState)
        : b0(_mm_set_pd(hi[0], lo[0])), b1(_mm_set_pd(hi[1], lo[1])), b2(_mm_set_pd(hi[2], lo[2])),
          a1(_mm_set_pd(hi[3], lo[3])), a2(_mm_set_pd(hi[4], lo[4])), x1(_mm_set_pd(hiState[0], loState[0])),
          x2(_mm_set_pd(hiState[1], loState[1])), y1(_mm_set_pd(hiState[2], loState[2])),
          y2(_mm_set_pd(hiState[3], loState[3])) {}

    // The terms are added in the same order as in filter; another order would round differently.
    __m128d step(__m128d x) {
        __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), _mm_mul_pd(b1, x1));
        y = _mm_add_pd(y, _mm_mul_pd(b2, x2));
        y = _mm_sub_pd(y, _mm_mul_pd(a1, y1));
        y = _mm_sub_pd(y, _mm_mul_pd(a2, y2));
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }

    // Writes back the layout that filter and filterPair use, so any of the three can continue a
    // channel's history.
    void store(double* loState, double* hiState) const {
        _mm_storel_pd(&loState[0], x1), _mm_storeh_pd(&hiState[0], x1);
        _mm_storel_pd(&loState[1], x2), _mm_storeh_pd(&hiState[1], x2);
        _mm_storel_pd(&loState[2], y1), _mm_storeh_pd(&hiState[2], y1);
        _mm_storel_pd(&loState[3], y2), _mm_storeh_pd(&hiState[3], y2);
    }

    __m128d b0, b1, b2, a1, a2, x1, x2, y1, y2;
};

} // namespace

// The recursions of four channels are independent: two vectors of two keep the multipliers busy where one
// channel's recursion waits on its previous output. Every lane computes exactly what filter computes.
void FeedbackDelayEQ::MultiEQFilter::filterQuad(std::int32_t first, const float* const* in, float* const* out,
                                                std::int32_t count) {
    double* s = &states[4 * static_cast<std::size_t>(first)];
    SectionPair low(section(first), section(first + 1), s, s + 4);
    SectionPair high(section(first + 2), section(first + 3), s + 8, s + 12);
    // The outputs must not overlap any input. Inputs may share a block, as unconnected channels
    // share the zero block, because they are only read.
    const float* __restrict in0 = in[0];
    const float* __restrict in1 = in[1];
    const float* __restrict in2 = in[2];
    const float* __restrict in3 = in[3];
    float* __restrict out0 = out[0];
    float* __restrict out1 = out[1];
    float* __restrict out2 = out[2];
    float* __restrict out3 = out[3];
    for (std::int32_t n = 0; n < count; ++n) {
        const __m128d yLow = low.step(_mm_set_pd(in1[n], in0[n]));
        const __m128d yHigh = high.step(_mm_set_pd(in3[n], in2[n]));
        out0[n] = static_cast<float>(_mm_cvtsd_f64(yLow));
        // Moves lane 1 into lane 0, the only lane _mm_cvtsd_f64 reads.
        out1[n] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(yLow, yLow)));
        out2[n] = static_cast<float>(_mm_cvtsd_f64(yHigh));
        out3[n] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(yHigh, yHigh)));
    }
    low.store(s, s + 4);
    high.store(s + 8, s + 12);
}

// Mixes the filtered signal with the dry one: a weight of 0 gives the input and 0.5 the midpoint.
// in must still hold the unfiltered samples, and a weight of 1 needs no pass at all.
void FeedbackDelayEQ::MultiEQFilter::blend(std::int32_t channel, const float* in, float* out,
                                           std::int32_t count) const {
    const float w = blendWeight(channel);
    if (std::fabs(w - 1.0f) <= kUnitWeightTolerance) return;
    for (std::int32_t n = 0; n < count; ++n)
        out[n] = in[n] + w * (out[n] - in[n]);
}

void FeedbackDelayEQ::MultiEQFilter::renderAll(std::span<wave::BasicBlock<float>* const> blocks,
                                               std::int32_t count, std::int32_t) {
    const std::int32_t channels = outputCount();
    // A disabled band hands on its sources' blocks without copying. The constant flag goes with
    // them, because such a block may hold only its first sample and the next band has to know.
    if (!enabled.get()) {
        for (std::int32_t c = 0; c < channels; ++c) {
            wave::Producer* source = inputs[static_cast<std::size_t>(c)];
            if (source == nullptr) {
                setCurrentBlock(c, environment.zeroBlock());
                setOutputConstant(c, true);
            } else {
                setCurrentBlock(c, source->pull(count));
                setOutputConstant(c, source->isConstant());
            }
        }
        return;
    }
    // One stretch is the largest block size. The pair loop puts its second input two stretches in,
    // so neither input can overwrite the other.
    const std::size_t stretch = constantScratch.size() / kScratchChannels;
    const std::size_t half = 2 * stretch;
    std::int32_t c = 0;
    // Fours first, then a pair, then a single one: 11 channels run as 0-3, 4-7, 8-9 and 10.
    for (; c + 3 < channels; c += 4) {
        const float* in[4];
        float* out[4];
        for (std::int32_t k = 0; k < 4; ++k) {
            in[k] =
                inputSamples(c + k, count, constantScratch.data() + stretch * static_cast<std::size_t>(k));
            out[k] = blocks[static_cast<std::size_t>(c + k)]->data();
        }
        filterQuad(c, in, out, count);
        // Has to happen before the next group, which reuses the scratch that in may point to.
        for (std::int32_t k = 0; k < 4; ++k)
            blend(c + k, in[k], out[k], count);
    }
    for (; c + 1 < channels; c += 2) {
        const float* a = inputSamples(c, count, constantScratch.data());
        const float* b = inputSamples(c + 1, count, constantScratch.data() + half);
        float* outA = blocks[static_cast<std::size_t>(c)]->data();
        float* outB = blocks[static_cast<std::size_t>(c + 1)]->data();
        filterPair(c, a, b, outA, outB, count);
        blend(c, a, outA, count);
        blend(c + 1, b, outB, count);
    }
    if (c < channels) {
        const float* a = inputSamples(c, count, constantScratch.data());
        float* out = blocks[static_cast<std::size_t>(c)]->data();
        filter(c, a, out, count);
        blend(c, a, out, count);
    }
}

// ---- Processors ----------------------------------------------------------------------------------------

wave::Producer& FeedbackDelayEQ::Processor::output() {
    // A delay's signal enters the first band's filter and leaves the last one's, always on the
    // channel with the delay's index.
    return eq.filter(kBandCount - 1).output(index);
}

void FeedbackDelayEQ::Processor::setInput(wave::Producer* source) {
    eq.filter(0).setInput(index, source);
}

float FeedbackDelayEQ::Processor::feedbackGain(float lengthMs, float decayMs) {
    return eq.feedbackGain(index, lengthMs, decayMs);
}

// ---- EQ ------------------------------------------------------------------------------------------------

FeedbackDelayEQ::FeedbackDelayEQ() {
    for (std::int32_t b = 0; b < kBandCount; ++b)
        bands.push_back(std::make_unique<DecayBand>(this));
    // At most all the bands contribute, so collecting them later never has to grow the vector.
    contributing.reserve(kBandCount);
}

FeedbackDelayEQ::~FeedbackDelayEQ() {
    // Takes back the handler that attach registered, which would otherwise be called on a
    // destroyed object. The network must still exist at this point.
    if (network != nullptr)
        network->processingEnvironment().sampleRateChanged.remove(
            *NotifyEvent::bind(*this, &FeedbackDelayEQ::sampleRateChanged));
}

float FeedbackDelayEQ::sampleRate() const {
    return network != nullptr ? network->processingEnvironment().sampleRate() : 44100.0f;
}

// Works once; later calls are ignored. The network pointer is set first because rebuildGrid takes
// the sample rate from it, and the filters are chained before any delay is given a processor that
// reaches into them.
void FeedbackDelayEQ::attach(FeedbackDelayNetwork& target) {
    if (network != nullptr) return;
    network = &target;
    wave::Environment& env = target.processingEnvironment();
    const std::int32_t delays = target.delayCount();
    for (std::int32_t b = 0; b < kBandCount; ++b) {
        filters.push_back(std::make_unique<MultiEQFilter>(env, delays));
        filters.back()->enabled.set(bands[static_cast<std::size_t>(b)]->enabled.get());
        if (b > 0)
            for (std::int32_t i = 0; i < delays; ++i)
                filters[static_cast<std::size_t>(b)]->setInput(
                    i, &filters[static_cast<std::size_t>(b) - 1]->output(i));
    }
    rebuildGrid();
    peakValid = false;
    for (std::int32_t i = 0; i < delays; ++i) {
        processors.push_back(std::make_unique<Processor>(*this, i));
        target.delay(i).setProcessor(processors.back().get());
    }
    env.sampleRateChanged.add(NotifyEvent::bind(*this, &FeedbackDelayEQ::sampleRateChanged));
}

// Before attach there are no filters and no network, so only the cache is dropped. The peak must
// be invalid before the gains are updated, or they would be worked out from the old one.
void FeedbackDelayEQ::propertyChanged(AbstractProperty&) {
    for (std::size_t b = 0; b < filters.size(); ++b)
        filters[b]->enabled.set(bands[b]->enabled.get());
    peakValid = false;
    if (network != nullptr) network->updateAllGains();
}

void FeedbackDelayEQ::sampleRateChanged(void*) {
    // The grid holds angular frequencies, which depend on the rate, so it is rebuilt before
    // anything evaluates it.
    rebuildGrid();
    peakValid = false;
    if (network != nullptr) network->updateAllGains();
}

// Returns the points in rising order, which the peak search needs for its brackets: 1, 2.5 and 5
// Hz, then even steps in log2 from 10 Hz up to top, then a few points close to Nyquist.
std::array<float, FeedbackDelayEQ::kGridPoints> FeedbackDelayEQ::gridPoints(float rate) {
    std::array<float, kGridPoints> points{};
    std::copy(std::begin(kGridLowPoints), std::end(kGridLowPoints), points.begin());
    const float d = std::log2(rate * 0.5f);
    std::int32_t lastLinear = 0;
    float top = 0.0f;
    // At 48 kHz d is 14.551, so the even steps end at 14.451 and 14.516, 14.541 and 14.551 follow,
    // closer together towards Nyquist. At 96 kHz d is 15.551: the even steps end at 14.873, then
    // come 15.212 and 15.551.
    if (d <= kHighestFrequency) {
        points[127] = d;
        points[126] = d - 0.01f;
        points[125] = d - 0.035f;
        lastLinear = 124;
        top = d - 0.1f;
    } else {
        points[127] = std::min(d, kHighestGridPoint);
        points[126] = d <= kSecondHighestCap ? (kHighestFrequency + d) * 0.5f : kSecondHighestCap;
        lastLinear = 125;
        top = kHighestFrequency;
    }
    const std::int32_t steps = lastLinear - 3;
    for (std::int32_t i = 3; i <= lastLinear; ++i)
        points[static_cast<std::size_t>(i)] = kLowestFrequency + (top - kLowestFrequency) *
                                                                     static_cast<float>(i - 3) /
                                                                     static_cast<float>(steps);
    return points;
}

void FeedbackDelayEQ::rebuildGrid() {
    const float rate = sampleRate();
    const std::array<float, kGridPoints> points = gridPoints(rate);
    for (std::size_t i = 0; i < points.size(); ++i)
        omegas[i] = 2.0f * std::numbers::pi_v<float> * std::exp2(points[i]) / rate;
}

// The band supplies only its shape. Gain, Q and frequency come from the caller, since the peak
// search and feedbackGain design the same band with different gains. Only the first record is
// used, so a design must fit into one section.
void FeedbackDelayEQ::designBand(const DecayBand& b, AnalogFilterPrototype& prototype, float gainDb, float q,
                                 float omega, double* section) const {
    EQFilter::configurePrototype(b.shape.get(), kDesignSlope, gainDb, q, omega, prototype, omega);
    wave::BiquadCoefficients records[AnalogFilterPrototype::kMaxSections];
    wave::computeDigitalCoefficients(prototype, records, kBilinear, false);
    std::copy_n(records[0].c, 5, section);
}

// Squared magnitude of the contributing bands in series. It reads the polynomials that
// computePeakFactor stores in each band, so it is valid only after they have been filled.
double FeedbackDelayEQ::combinedResponse(double omega) const {
    const double s = std::sin(omega * 0.5);
    const double s2 = s * s;
    double r = 1.0;
    for (const DecayBand* b : contributing)
        r *= (b->n0 + b->n1 * s2 + b->n2 * s2 * s2) / (b->d0 + b->d1 * s2 + b->d2 * s2 * s2);
    return r;
}

// Narrows [a, b] around a maximum with one new evaluation per step. From [0, 1] the probes are
// 0.382 and 0.618; if the left one is higher, b becomes 0.618, 0.382 turns into the right probe
// and only 0.236 is new. It stops after ten steps or once both values agree within the tolerance.
double FeedbackDelayEQ::goldenSectionMaximum(double a, double b) const {
    double x1 = b - kGolden * (b - a);
    double x2 = a + kGolden * (b - a);
    double f1 = combinedResponse(x1);
    double f2 = combinedResponse(x2);
    for (int step = 0; step < kGoldenSteps && std::fabs(f1 - f2) > kGoldenTolerance; ++step) {
        if (f1 > f2) {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - kGolden * (b - a);
            f1 = combinedResponse(x1);
        } else {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + kGolden * (b - a);
            f2 = combinedResponse(x2);
        }
    }
    return std::max(f1, f2);
}

// Finds the highest magnitude the lengthening bands reach together when each is designed with its
// rate as gain, so a rate of 2 counts as 6.02 dB. Where bands overlap the result can exceed every
// single rate.
void FeedbackDelayEQ::computePeakFactor() {
    ++computations;
    const float rate = sampleRate();
    contributing.clear();
    for (const std::unique_ptr<DecayBand>& b : bands) {
        // Bands that shorten the decay or leave it alone are skipped, and so are shapes without a
        // gain.
        if (!b->enabled.get() || !(b->rate.get() > 1.0f) || !takesGain(b->shape.get())) continue;
        const float omega = 2.0f * std::numbers::pi_v<float> * std::exp2(b->frequency.get()) / rate;
        float q = b->q.get();
        if (takesWarpedQ(b->shape.get())) q = warpedQ(q, omega);
        double section[5];
        designBand(*b, b->prototype, static_cast<float>(decibels(b->rate.get())), q, omega, section);
        magnitudePolynomial(section[0], section[1], section[2], b->n0, b->n1, b->n2);
        magnitudePolynomial(1.0, section[3], section[4], b->d0, b->d1, b->d2);
        contributing.push_back(b.get());
    }
    if (contributing.empty()) {
        peak = 1.0f;
        peakValid = true;
        return;
    }
    for (std::size_t i = 0; i < omegas.size(); ++i)
        response[i] = static_cast<float>(combinedResponse(omegas[i]));
    double l = response[0];
    // A rise followed by a fall means a maximum between the two neighbours, which is then refined,
    // as a narrow peak can lie between grid points.
    for (std::size_t k = 1; k + 1 < response.size(); ++k)
        if (response[k] - response[k - 1] > 0.0f && response[k + 1] - response[k] < 0.0f)
            l = std::max(l, goldenSectionMaximum(omegas[k - 1], omegas[k + 1]));
    // A response still rising at the last point has no neighbour above it, so the final interval
    // is searched by itself.
    if (response[127] - response[126] > 0.0f) l = std::max(l, goldenSectionMaximum(omegas[126], omegas[127]));
    // The response is a squared magnitude, hence the root.
    peak = static_cast<float>(std::sqrt(l));
    peakValid = true;
}

// The first delay to ask pays for the search; the others reuse its result until the cache is
// dropped.
float FeedbackDelayEQ::peakFactor() {
    if (!peakValid) computePeakFactor();
    return peak;
}

// g is the gain per pass that loses 60 dB in decayMs: 50 ms and 1000 ms give 10^-0.15 = 0.708, or
// -3 dB. decayMs must be above zero. Before attach no section is set and only g is returned.
float FeedbackDelayEQ::feedbackGain(std::int32_t delay, float lengthMs, float decayMs) {
    const double length = lengthMs;
    const double decay = decayMs;
    const double g = std::pow(10.0, -3.0 * length / decay);
    const double f = peakFactor();
    // Gain in dB per unit of log rate, chosen so that a rate equal to the peak factor gets exactly
    // the gain it needs. With the -3 dB above and f = 2 that is 1.5 dB / ln 2 = 2.16. Overlapping
    // bands add up in dB, so one shared scale ties their joint peak to f.
    const double perLogRate =
        f > 1.0 ? decibels(std::pow(10.0, -3.0 * length / (f * decay)) / g) / std::log(f) : 0.0;
    const float rate = sampleRate();
    for (std::int32_t k = 0; k < kBandCount && k < static_cast<std::int32_t>(filters.size()); ++k) {
        DecayBand& b = *bands[static_cast<std::size_t>(k)];
        const AnalogFilterPrototype::Shape shape = b.shape.get();
        const bool gainShape = takesGain(shape);
        const double t = b.rate.get();
        float q = b.q.get();
        if (isShelf(shape)) q = std::min(q, 1.0f);
        // Lengthening bands use the shared scale, so with f = 4 a band of rate 2 gets half the
        // peak's dB. The others get their own exact gain: a rate of 0.5 turns -3 dB into -6 dB, so
        // u is -3.
        auto u = static_cast<float>(t > 1.0 && gainShape
                                        ? std::log(t) * perLogRate
                                        : decibels(std::pow(10.0, -3.0 * length / (t * decay)) / g));
        float weight = 1.0f;
        // Fades a nearly flat band out. 0.02 dB gives a weight of 0.4; 0.004 dB gives 0.08, with
        // the section designed at 0.01 dB. The weight is taken before u is raised, so a gain of
        // exactly 0 ends with weight 0, the plain input.
        if (gainShape && std::fabs(u) < kFullWeightAboveDb) {
            weight = kWeightPerDb * std::fabs(u);
            if (std::fabs(u) < kSmallestGainDb) u = u < 0.0f ? -kSmallestGainDb : kSmallestGainDb;
        }
        // The floor of 1 Hz keeps omega above zero, as warpedQ requires.
        const float omega =
            2.0f * std::numbers::pi_v<float> * std::max(std::exp2(b.frequency.get()), 1.0f) / rate;
        if (takesWarpedQ(shape)) q = warpedQ(q, omega);
        AnalogFilterPrototype prototype;
        double section[5];
        designBand(b, prototype, u, q, omega, section);
        filters[static_cast<std::size_t>(k)]->setSection(delay, section, weight);
    }
    return static_cast<float>(g);
}
