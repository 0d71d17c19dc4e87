#include "dravenlit/dsp/EQFilter.h"

#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/dsp/BiquadDesign.h"
#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/FloatParameterSource.h"
#include "dravenlit/wave/Source.h"

#include "SignalSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

using Shape = AnalogFilterPrototype::Shape;

/** One band fed from a signal, processed block by block. */
struct BandRig {
    explicit BandRig(float rate = 44100.0f) {
        env.setSampleRate(rate);
        band.setInput(&source);
    }
    /** Runs the whole signal through the band in blocks of `block` samples. */
    std::vector<float> run(const std::vector<float>& signal, std::int32_t block = 256) {
        source.signal = signal;
        source.position = 0;
        return resume(signal.size(), block);
    }
    void load(const std::vector<float>& signal) {
        source.signal = signal;
        source.position = 0;
    }
    /** Processes the next n samples of the signal that run() started. */
    std::vector<float> resume(std::size_t n, std::int32_t block = 256) {
        std::vector<float> out;
        out.reserve(n);
        for (std::size_t done = 0; done < n;) {
            const auto chunk = static_cast<std::int32_t>(std::min<std::size_t>(block, n - done));
            env.advanceTick();
            const wave::BasicBlock<float>& result = band.pull(chunk);
            out.insert(out.end(), result.data(), result.data() + chunk);
            env.advance(chunk, 0);
            done += static_cast<std::size_t>(chunk);
        }
        return out;
    }
    void setAll(float log2Hz, float gainDb, float q) {
        band.frequency.parameter().setTarget(log2Hz, 0.0f);
        band.gain.parameter().setTarget(gainDb, 0.0f);
        band.q.parameter().setTarget(q, 0.0f);
    }

    wave::Environment env;
    SignalSource source{env};
    EQFilter band{env, 8, 1};
};

std::vector<float> sine(double w, std::size_t n, double amplitude = 0.5) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<float>(amplitude * std::sin(w * static_cast<double>(i)));
    return s;
}

/** Amplitude of the sinusoid of frequency w in y[first ..] by a least-squares fit of sin and cos. */
double amplitudeAt(const std::vector<float>& y, std::size_t first, double w) {
    double ss = 0.0, cc = 0.0, sc = 0.0, ys = 0.0, yc = 0.0;
    for (std::size_t i = first; i < y.size(); ++i) {
        const double s = std::sin(w * static_cast<double>(i)), c = std::cos(w * static_cast<double>(i));
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[i] * s;
        yc += y[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return std::hypot(a, b);
}

/** The product of the direct-form sections' transfer functions at w, evaluated here from the records. */
std::complex<double> cascadeResponse(const wave::BiquadCoefficients* records, std::int32_t count, double w) {
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
    std::complex<double> h = 1.0;
    for (std::int32_t i = 0; i < count; ++i) {
        const double* c = records[i].c;
        h *= (c[0] + c[1] * z1 + c[2] * z2) / (1.0 + c[3] * z1 + c[4] * z2);
    }
    return h;
}

/** The response in dB of the band's own design (its prototype and computeDigitalCoefficients in direct form),
    built here from the band's settings. */
double designedGainDb(Shape shape, std::int32_t slope, float hz, float gainDb, float q, float rate,
                      std::int32_t calculation, double w) {
    const auto w0 = static_cast<float>(2.0 * std::numbers::pi * hz / rate);
    float designQ = q;
    if (calculation == EQFilter::BilinearWarpedQ)
        designQ = q * (0.5f * w0) / std::tan(0.5f * std::min(w0, 3.1315928f));
    AnalogFilterPrototype prototype;
    EQFilter::configurePrototype(shape, slope, gainDb, designQ, w0, prototype,
                                 static_cast<float>(2.0 * std::numbers::pi * 640.0 / rate));
    wave::BiquadCoefficients records[AnalogFilterPrototype::kMaxSections];
    wave::computeDigitalCoefficients(prototype, records, calculation, false);
    return 20.0 * std::log10(std::abs(cascadeResponse(records, prototype.sectionCount, w)));
}

// ---------------------------------------------------------------------------------------------------------

struct BellCase {
    float hz;
    float gainDb;
    float q;
    double probeRatio; // probe frequency / band frequency
};

constexpr BellCase kBells[] = {
    {1000.0f, 6.0f, 1.0f, 1.0},   {1000.0f, 6.0f, 1.0f, 1.7},   {250.0f, -12.0f, 4.0f, 1.0},
    {250.0f, -12.0f, 4.0f, 0.9},  {6000.0f, 9.0f, 0.5f, 1.0},   {6000.0f, 9.0f, 0.5f, 2.5},
    {15000.0f, -6.0f, 2.0f, 1.0}, {15000.0f, -6.0f, 2.0f, 1.2}, {2000.0f, 24.0f, 8.0f, 1.03},
};

TEST(EQFilter, bellMatchesItsDesignedResponseInSteadyState) {
    constexpr float kRate = 44100.0f;
    for (const std::int32_t calculation :
         {EQFilter::AnalogMatched, EQFilter::Bilinear, EQFilter::BilinearWarpedQ})
        for (const bool stateVariable : {false, true})
            for (const BellCase& c : kBells) {
                SCOPED_TRACE(testing::Message()
                             << c.hz << " Hz " << c.gainDb << " dB Q " << c.q << " probe x" << c.probeRatio
                             << " calculation " << calculation << (stateVariable ? " SVF" : " DF1"));
                BandRig rig(kRate);
                rig.band.coefficientCalculation.set(
                    static_cast<EQFilter::CoefficientCalculation>(calculation));
                rig.band.sampleAccurateGain.set(stateVariable);
                rig.setAll(std::log2(c.hz), c.gainDb, c.q);
                const double w = 2.0 * std::numbers::pi * c.hz * c.probeRatio / kRate;
                const std::vector<float> out = rig.run(sine(w, 44100));
                const double measured = 20.0 * std::log10(amplitudeAt(out, 22050, w) / 0.5);
                const double expected =
                    designedGainDb(Shape::Bell, 1, c.hz, c.gainDb, c.q, kRate, calculation, w);
                EXPECT_NEAR(measured, expected, 0.05);
                EXPECT_EQ(rig.band.processor().isStateVariable(), stateVariable);
            }
}

/** The largest sample-to-sample step of y[first .. last). */
float largestStep(const std::vector<float>& y, std::size_t first, std::size_t last) {
    float step = 0.0f;
    for (std::size_t i = first + 1; i < last; ++i)
        step = std::max(step, std::fabs(y[i] - y[i - 1]));
    return step;
}

// A switch of structure converts the state so that the output goes on as the old structure's would: the
// switched run must follow the run that never switched, and its largest step stay that of the steady signal.
TEST(EQFilter, structureSwitchInSteadyStateContinuesTheOutput) {
    constexpr float kRate = 48000.0f;
    for (const bool toStateVariable : {true, false}) {
        SCOPED_TRACE(toStateVariable ? "DF1 -> SVF" : "SVF -> DF1");
        const double w = 2.0 * std::numbers::pi * 900.0 / kRate;
        const std::vector<float> signal = sine(w, 24000);
        BandRig reference(kRate), switched(kRate);
        for (BandRig* rig : {&reference, &switched}) {
            rig->setAll(std::log2(1000.0f), 12.0f, 2.0f);
            rig->band.sampleAccurateGain.set(!toStateVariable);
            rig->load(signal);
        }
        const std::vector<float> head = reference.resume(12000);
        switched.resume(12000);
        switched.band.sampleAccurateGain.set(toStateVariable);
        ASSERT_EQ(switched.band.processor().isStateVariable(), toStateVariable);
        const std::vector<float> tail = switched.resume(12000);
        const std::vector<float> expected = reference.resume(12000);
        float worst = 0.0f;
        for (std::size_t i = 0; i < tail.size(); ++i)
            worst = std::max(worst, std::fabs(tail[i] - expected[i]));
        EXPECT_LT(worst, 1e-4f);
        std::vector<float> joined(head.end() - 2000, head.end());
        joined.insert(joined.end(), tail.begin(), tail.begin() + 2000);
        // Bound: the steady wet signal's own largest step, plus float rounding.
        EXPECT_LE(largestStep(joined, 0, joined.size()), largestStep(head, 6000, 12000) * 1.001f + 1e-5f);
    }
}

// Switching a band off and on fades over 20 ms: per sample the output moves by at most the larger of the
// wet and dry signals' steps plus |wet - dry| / fade length.
TEST(EQFilter, disableAndEnableInSteadyStateShowNoDiscontinuity) {
    constexpr float kRate = 44100.0f;
    constexpr std::int32_t kFade = 882; // 20 ms at 44.1 kHz
    const double w = 2.0 * std::numbers::pi * 1200.0 / kRate;
    constexpr float kGainDb = 12.0f;
    BandRig rig(kRate), reference(kRate);
    for (BandRig* r : {&rig, &reference}) {
        r->setAll(std::log2(1200.0f), kGainDb, 1.0f);
        r->load(sine(w, 30000));
    }
    const std::vector<float> always = reference.resume(30000);
    const std::vector<float> steady = rig.resume(10000);
    rig.band.enabled.set(false);
    const std::vector<float> off = rig.resume(10000);
    rig.band.enabled.set(true);
    const std::vector<float> on = rig.resume(10000);
    const float wetStep = largestStep(steady, 5000, 10000);
    const float dryStep = static_cast<float>(0.5 * w); // the sine's largest step, 0.5 sin(w) < 0.5 w
    const float linear = std::pow(10.0f, kGainDb / 20.0f);
    const float fadeStep = 0.5f * (linear + 1.0f) / kFade;
    const float bound = std::max(wetStep, dryStep) + fadeStep + 1e-5f;
    std::vector<float> joined(steady.end() - 1000, steady.end());
    joined.insert(joined.end(), off.begin(), off.end());
    joined.insert(joined.end(), on.begin(), on.end());
    EXPECT_LE(largestStep(joined, 0, joined.size()), bound);
    // After the fade the band passes its input unchanged, and after the fade back it is the band again.
    for (std::size_t i = kFade; i < off.size(); ++i)
        ASSERT_EQ(off[i], rig.source.signal[10000 + i]) << i;
    for (std::size_t i = 5000; i < on.size(); ++i)
        ASSERT_NEAR(on[i], always[20000 + i], 1e-4f) << i;
}

/** Drives one bus of a band with a signal of its own, block by block. */
struct DrivenRig : BandRig {
    explicit DrivenRig(float rate = 48000.0f) : BandRig(rate) {}
    SignalSource driver{env};
};

// Designs are the costly step: one per block while the inputs are steady, one per 32 samples while they
// glide, one per 4 samples while the frequency jumps by more than a tenth of an octave.
TEST(EQFilter, designsOncePerBlockPer32SamplesOrPer4SamplesByHowTheInputsMove) {
    struct Case {
        const char* what;
        double octavesPerSample; // 0: constant blocks with a new value each block
        std::int64_t designsPerBlock;
    };
    constexpr Case kCases[] = {
        {"steady blocks, one new value each", 0.0, 1},
        {"a glide of 0.001 octave a sample", 0.001, 256 / 32},
        {"a sweep of 0.05 octave a sample", 0.05, 256 / 4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        DrivenRig rig;
        rig.setAll(2.0f, 6.0f, 1.0f);
        rig.load(sine(0.1, 256 * 4));
        if (c.octavesPerSample > 0.0) {
            rig.band.frequency.setProducer(&rig.driver);
            for (std::int32_t i = 0; i < 256 * 4; ++i)
                rig.driver.signal.push_back(static_cast<float>(1.0 + c.octavesPerSample * (i % 256)));
        }
        rig.resume(256);
        for (std::int32_t block = 1; block < 4; ++block) {
            if (c.octavesPerSample == 0.0)
                rig.band.frequency.parameter().setTarget(2.0f + 0.5f * static_cast<float>(block), 0.0f);
            const std::int64_t before = rig.band.designCount();
            rig.resume(256);
            EXPECT_EQ(rig.band.designCount() - before, c.designsPerBlock) << "block " << block;
        }
        if (c.octavesPerSample == 0.0) {
            const std::int64_t before = rig.band.designCount();
            rig.resume(256);
            EXPECT_EQ(rig.band.designCount(), before) << "an unchanged block designs nothing";
        }
    }
}

// With per-sample gain every sample may get its own coefficients, but they come from two sets designed 1 dB
// apart: a sweep through 0 dB designs a handful of sets, never one at 0 dB, and the output stays smooth.
TEST(EQFilter, perSampleGainInterpolatesBetweenSetsOneDecibelApart) {
    constexpr float kRate = 48000.0f;
    DrivenRig rig(kRate);
    rig.band.sampleAccurateGain.set(true);
    rig.setAll(std::log2(2000.0f), -3.0f, 1.0f);
    rig.band.gain.setProducer(&rig.driver);
    constexpr std::int32_t kSamples = 256 * 12;
    const double w = 2.0 * std::numbers::pi * 2000.0 / kRate;
    rig.load(sine(w, kSamples));
    for (std::int32_t i = 0; i < kSamples; ++i) // -3 dB to +3 dB over 12 blocks
        rig.driver.signal.push_back(-3.0f + 6.0f * static_cast<float>(i) / kSamples);
    const std::vector<float> out = rig.resume(256);
    const std::int64_t first = rig.band.designCount();
    EXPECT_EQ(rig.band.processor().lastRunCount(), 256) << "a new set every sample";
    const std::vector<float> rest = rig.resume(kSamples - 256);
    // Brackets [-3,-2] .. [-1.01,-0.01], [0.01,1.01] .. [2.01,3.01]: about two designs a bracket at most.
    EXPECT_LE(rig.band.designCount() - first, 16);
    EXPECT_TRUE(rig.band.isInterpolating());
    const float linear = std::pow(10.0f, 3.0f / 20.0f);
    EXPECT_LE(largestStep(rest, 0, rest.size()), static_cast<float>(0.5 * w) * linear * 1.02f);
    for (const float y : rest)
        ASSERT_TRUE(std::isfinite(y));
}

// A band of granularity 4 has room for a run every 4 samples: its per-sample gain moves every 4 samples,
// so that no change falls into a run list that is already full.
TEST(EQFilter, coarseBandTakesItsGainEveryFourSamples) {
    wave::Environment env;
    SignalSource input(env), gainSignal(env);
    EQFilter band(env, 8, 4);
    band.setInput(&input);
    band.sampleAccurateGain.set(true);
    band.frequency.parameter().setTarget(std::log2(2000.0f), 0.0f);
    band.gain.setProducer(&gainSignal);
    input.signal = sine(0.2, 512);
    for (std::int32_t i = 0; i < 512; ++i)
        gainSignal.signal.push_back(6.0f + 0.001f * static_cast<float>(i));
    for (std::int32_t block = 0; block < 2; ++block) {
        env.advanceTick();
        band.pull(256);
        env.advance(256, 0);
    }
    EXPECT_EQ(band.processor().lastRunCount(), 256 / 4);
    // The block ends on the set of its last gain, not on one that a full run list stopped at.
    for (std::int32_t k = 0; k < 5; ++k)
        EXPECT_EQ(band.processor().lastCoefficients()[k], band.currentCoefficients()[0].c[k]) << k;
}

TEST(EQFilter, bandsNearZeroDecibelsFadeTowardsTheDrySignal) {
    constexpr float kRate = 44100.0f;
    const double w = 2.0 * std::numbers::pi * 1000.0 / kRate;
    {
        SCOPED_TRACE("0 dB: designed at +0.01 dB with no wet share, the input passes unchanged");
        BandRig rig(kRate);
        rig.setAll(std::log2(1000.0f), 0.0f, 1.0f);
        const std::vector<float> signal = sine(w, 4096);
        const std::vector<float> out = rig.run(signal);
        EXPECT_EQ(rig.band.wetShare(), 0.0f);
        EXPECT_EQ(out, signal);
        EXPECT_NE(rig.band.processor().resetPending(), BiquadProcessor::kNoReset);
    }
    {
        SCOPED_TRACE("0.03 dB: designed at 0.03 dB with wet share 0.6");
        BandRig rig(kRate);
        rig.setAll(std::log2(1000.0f), 0.03f, 1.0f);
        const std::vector<float> out = rig.run(sine(w, 44100));
        EXPECT_NEAR(rig.band.wetShare(), 0.6f, 1e-6f);
        const double wet = designedGainDb(Shape::Bell, 1, 1000.0f, 0.03f, 1.0f, kRate, 0, w);
        const double expected = 20.0 * std::log10(1.0 + 0.6 * (std::pow(10.0, wet / 20.0) - 1.0));
        EXPECT_NEAR(20.0 * std::log10(amplitudeAt(out, 22050, w) / 0.5), expected, 0.002);
    }
}

// The faults this guards against: a design at a frequency above Nyquist, at Q limits or through 0 dB that
// yields NaN, and updates that put a NaN or an unstable section into the cascade. An instant jump of many
// octaves leaves the direct form a large but decaying transient (its state belongs to the old section): once
// the inputs settle, the output must come back to its steady level.
TEST(EQFilter, staysFiniteAndStableForEveryShapeAtTheLimitsOfItsInputs) {
    constexpr std::int32_t kAbused = 16;
    std::mt19937 random(7);
    for (const float rate : {8000.0f, 44100.0f, 768000.0f})
        for (std::int32_t shape = 0; shape < AnalogFilterPrototype::kShapeCount; ++shape)
            for (const bool perSample : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << rate << " Hz, shape " << shape << (perSample ? " per-sample" : ""));
                // A quarter of a second to settle: the longest automatic ramp (150 ms) and the decay after
                // it.
                const auto kSettling = static_cast<std::int32_t>(0.25f * rate / 256.0f) + 8;
                const std::int32_t kSamples = 256 * (kAbused + kSettling);
                double largest = 0.0;
                for (std::int32_t i = 1; i < 1024; ++i)
                    largest =
                        std::max(largest, std::pow(10.0, designedGainDb(static_cast<Shape>(shape), shape % 10,
                                                                        1024.0f, 30.0f, 1.0f, rate, shape % 3,
                                                                        std::numbers::pi * i / 1024.0) /
                                                             20.0));
                DrivenRig rig(rate);
                rig.band.shape.set(static_cast<Shape>(shape));
                rig.band.slope.set(static_cast<EQFilter::Slope>(shape % 10));
                rig.band.sampleAccurateGain.set(perSample);
                rig.band.coefficientCalculation.set(static_cast<EQFilter::CoefficientCalculation>(shape % 3));
                rig.band.gain.setProducer(&rig.driver);
                std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
                std::vector<float> signal(kSamples);
                for (float& x : signal)
                    x = noise(random);
                rig.load(signal);
                for (std::int32_t i = 0; i < kSamples; ++i) // through 0 dB, both ways, and to the limits
                    rig.driver.signal.push_back(30.0f * std::sin(0.003f * static_cast<float>(i)));
                for (std::int32_t block = 0; block < kAbused + kSettling; ++block) {
                    if (block < kAbused) {
                        // Jumps of many octaves, 0 and 15 (above Nyquist at 8 kHz), Q at both limits.
                        rig.band.frequency.parameter().setTarget(
                            block % 3 == 0 ? 0.0f : (block % 3 == 1 ? 15.0f : 9.0f),
                            block % 2 == 0 ? 0.0f : 5.0f);
                        rig.band.q.parameter().setTarget(block % 4 < 2 ? 0.025f : 40.0f, -1.0f);
                    } else if (block == kAbused) {
                        rig.band.frequency.parameter().setTarget(10.0f, -1.0f);
                        rig.band.q.parameter().setTarget(1.0f, -1.0f);
                        rig.band.gain.setProducer(nullptr);
                        rig.band.gain.parameter().setTarget(30.0f, -1.0f);
                    }
                    const std::vector<float> out = rig.resume(256);
                    for (std::int32_t k = 0; k < 5 * rig.band.processor().sectionCount(); ++k)
                        ASSERT_TRUE(std::isfinite(rig.band.currentCoefficients()[k / 5].c[k % 5])) << block;
                    for (const float y : out)
                        ASSERT_TRUE(std::isfinite(y)) << block;
                    // Once settled at 1 kHz and +30 dB the cascade is back to its steady level: no more than
                    // the noise (RMS 1/sqrt(12)) through the largest gain of the band's own design.
                    if (block >= kAbused + kSettling - 8) {
                        double sum = 0.0;
                        for (const float y : out)
                            sum += static_cast<double>(y) * y;
                        EXPECT_LT(std::sqrt(sum / 256.0), 0.5 / std::sqrt(3.0) * largest * 1.3) << block;
                    }
                }
            }
}

// ---------------------------------------------------------------------------------------------------------

TEST(EQFilter, ordersFollowTheSlopeTable) {
    struct Case {
        Shape shape;
        std::int32_t slope;
        std::int32_t order;
        bool applicable;
        const char* catches;
    };
    constexpr Case kCases[] = {
        {Shape::LowShelf, 0, 1, true, "6 dB/oct is first order"},
        {Shape::HighShelf, 6, 8, true, "48 dB/oct is eighth order"},
        {Shape::LowPass, 9, 12, true, "brickwall low-pass: twelfth-order elliptic"},
        {Shape::HighPass, 9, 12, true, "brickwall high-pass likewise"},
        {Shape::LowShelf, 9, 16, true, "brickwall elsewhere: order 16"},
        {Shape::Bell, 0, 2, false, "a bell is never of odd order"},
        {Shape::Bell, 2, 4, false, "18 dB/oct bell runs at order 4"},
        {Shape::Bell, 4, 6, false, "30 dB/oct bell runs at order 6"},
        {Shape::Bell, 3, 4, true, "24 dB/oct bell is as nominal"},
        {Shape::Notch, 9, 16, false, "brickwall is no band slope"},
        {Shape::BandPass, 1, 2, true, "12 dB/oct band pass"},
        {Shape::FlatTilt, 3, 6, false, "the flat tilt is always order 6 and takes no slope"},
        {Shape::AllPass, 1, 2, false, "the all-pass takes no slope"},
        {Shape::LowPass, 12, 2, true, "a slope index out of range gives order 2"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(EQFilter::filterOrder(c.shape, c.slope), c.order);
        EXPECT_EQ(EQFilter::isSlopeApplicable(c.shape, c.slope), c.applicable);
    }
    AnalogFilterPrototype prototype;
    EQFilter::configurePrototype(Shape::LowPass, 9, 0.0f, 1.0f, 0.5f, prototype, 0.1f);
    EXPECT_EQ(prototype.family, AnalogFilterPrototype::Elliptic);
    EXPECT_EQ(prototype.sectionCount, 6);
}

TEST(EQFilter, qWarpCoversTheRangeGeometrically) {
    EXPECT_NEAR(EQFilter::qFromNormalized(0.0f), 0.025f, 1e-6f);
    EXPECT_NEAR(EQFilter::qFromNormalized(0.5f), 1.0f, 1e-6f);
    EXPECT_NEAR(EQFilter::qFromNormalized(1.0f), 40.0f, 1e-4f);
    for (const float x : {0.1f, 0.37f, 0.8f})
        EXPECT_NEAR(EQFilter::qToNormalized(EQFilter::qFromNormalized(x)), x, 1e-6f);
}

TEST(EQFilter, bandEdgesLieGeometricallyAroundTheFrequency) {
    for (const Shape shape : {Shape::Bell, Shape::LowShelf, Shape::BandPass}) {
        float lower = 0.0f, upper = 0.0f, wideLower = 0.0f, wideUpper = 0.0f;
        EQFilter::bandEdges(2.0f, 1000.0f, shape, lower, upper, 1);
        EQFilter::bandEdges(0.5f, 1000.0f, shape, wideLower, wideUpper, 1);
        EXPECT_NEAR(lower * upper, 1000.0f * 1000.0f, 1.0f);
        EXPECT_LT(lower, 1000.0f);
        EXPECT_GT(upper, 1000.0f);
        EXPECT_LT(wideLower, lower) << "a lower Q spans wider";
        float flatLower = 0.0f, flatUpper = 0.0f, oneLower = 0.0f, oneUpper = 0.0f;
        EQFilter::bandEdges(7.0f, 1000.0f, shape, flatLower, flatUpper, 0);
        EQFilter::bandEdges(1.0f, 1000.0f, shape, oneLower, oneUpper, 0);
        EXPECT_EQ(flatLower, oneLower) << "6 dB/oct ignores Q";
    }
}

// Edges of a band at 1 kHz: f = 0.5 / design Q, times 2/order for the shelves and 2/order + 1 for the bell,
// then sqrt(f^2 + 1) -+ f. The bell of 12 dB/oct at Q 1 spans sqrt(3) -+ sqrt(2) kHz.
struct EdgeCase {
    Shape shape;
    std::int32_t slope;
    float q;
    float lowerHz, upperHz;
    const char* catches;
};
constexpr EdgeCase kEdges[] = {
    {Shape::Bell, EQFilter::Slope12, 1.0f, 317.837f, 3146.264f, "a bell of order 2 doubles its half-width"},
    {Shape::Bell, EQFilter::Slope24, 1.0f, 397.078f, 2518.398f, "order 4: 2/4 + 1"},
    {Shape::Bell, EQFilter::Slope36, 1.0f, 431.559f, 2317.178f, "order 6: 2/6 + 1"},
    {Shape::Bell, EQFilter::Slope48, 2.0f, 651.362f, 1535.245f, "order 8 at Q 2"},
    {Shape::Bell, EQFilter::Slope72, 0.5f, 279.390f, 3579.222f, "order 12 at Q 0.5"},
    {Shape::Bell, EQFilter::Slope96, 4.0f, 820.710f, 1218.457f, "order 16 at Q 4"},
    {Shape::Bell, EQFilter::Slope18, 1.0f, 397.078f, 2518.398f,
     "an odd order is raised: 18 dB/oct spans as 24"},
    {Shape::Bell, EQFilter::Slope6, 7.0f, 317.837f, 3146.264f, "6 dB/oct: order 2 at Q 1 whatever the Q"},
    {Shape::LowShelfCentred, EQFilter::Slope12, 1.0f, 517.638f, 1931.852f, "a shelf takes 2/order alone"},
    {Shape::LowShelfCentred, EQFilter::Slope24, 1.0f, 707.107f, 1414.214f, "a shelf of order 4"},
    {Shape::HighShelfCentred, EQFilter::Slope72, 2.0f, 918.516f, 1088.713f, "a shelf's Q is warped"},
    {Shape::BandPass, EQFilter::Slope12, 1.0f, 517.638f, 1931.852f, "a band pass takes no order factor"},
    {Shape::BandPass, EQFilter::Slope24, 3.0f, 791.700f, 1263.105f, "nor at order 4"},
};

TEST(EQFilter, bandEdgesFollowTheShapeOrderAndQ) {
    for (const EdgeCase& c : kEdges) {
        SCOPED_TRACE(c.catches);
        float lower = 0.0f, upper = 0.0f;
        EQFilter::bandEdges(c.q, 1000.0f, c.shape, lower, upper, c.slope);
        EXPECT_NEAR(lower, c.lowerHz, 0.01f);
        EXPECT_NEAR(upper, c.upperHz, 0.01f);
    }
}

double tiltDb(float gainDb, float w0, float rate, double hz) {
    const auto pivot = static_cast<float>(2.0 * std::numbers::pi * 640.0 / rate);
    AnalogFilterPrototype prototype;
    EQFilter::configurePrototype(Shape::FlatTilt, 1, gainDb, 1.0f, w0, prototype, pivot);
    return 20.0 * std::log10(std::abs(prototype.response(2.0 * std::numbers::pi * hz / rate)));
}

TEST(EQFilter, flatTiltCrossesZeroAtItsFrequencyAndKeepsBothEndsWithin30Decibels) {
    constexpr float kRate = 48000.0f;
    const auto pivot = static_cast<float>(2.0 * std::numbers::pi * 640.0 / kRate);
    // 0.2 x 12 dB per octave over the log2(640/20) = 5 octaves each side of the pivot.
    EXPECT_NEAR(tiltDb(12.0f, pivot, kRate, 20.0), -12.0, 0.3);
    EXPECT_NEAR(tiltDb(12.0f, pivot, kRate, 20000.0), 12.0 * std::log2(20000.0 / 640.0) / 5.0, 0.3);
    EXPECT_NEAR(tiltDb(12.0f, pivot, kRate, 640.0), 0.0, 0.1);
    // One octave up lowers the whole curve by 0.2 x 12 dB.
    for (const double hz : {40.0, 640.0, 10000.0})
        EXPECT_NEAR(tiltDb(12.0f, 2.0f * pivot, kRate, hz), tiltDb(12.0f, pivot, kRate, hz) - 2.4, 0.05)
            << hz;
    // 30 dB of tilt placed at 20 kHz would reach far beyond 30 dB at 20 Hz: it is scaled down.
    const auto high = static_cast<float>(2.0 * std::numbers::pi * 16000.0 / kRate);
    const auto low = static_cast<float>(2.0 * std::numbers::pi * 40.0 / kRate);
    EXPECT_NEAR(tiltDb(30.0f, high, kRate, 20.0), -30.0, 0.5);
    EXPECT_NEAR(tiltDb(30.0f, low, kRate, 20000.0), 30.0, 0.5);
    EXPECT_NEAR(tiltDb(-30.0f, high, kRate, 20.0), 30.0, 0.5);
    EXPECT_NEAR(tiltDb(-30.0f, low, kRate, 20000.0), -30.0, 0.5);
}

// A stereo pair of one band runs in one two-channel pass; its output is that of two separate bands.
TEST(EQFilter, linkedStereoPairEqualsTwoSingleBands) {
    for (const bool stateVariable : {false, true}) {
        SCOPED_TRACE(stateVariable ? "SVF" : "DF1");
        wave::Environment env;
        SignalSource left(env), right(env);
        EQFilter pairLeft(env, 8, 1), pairRight(env, 8, 1), singleLeft(env, 8, 1), singleRight(env, 8, 1);
        pairLeft.setPartner(&pairRight);
        pairRight.setPartner(&pairLeft);
        pairLeft.setInput(&left);
        singleLeft.setInput(&left);
        pairRight.setInput(&right);
        singleRight.setInput(&right);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (std::int32_t i = 0; i < 256 * 24; ++i) {
            left.signal.push_back(noise(random));
            right.signal.push_back(noise(random));
        }
        for (EQFilter* band : {&pairLeft, &pairRight, &singleLeft, &singleRight}) {
            band->sampleAccurateGain.set(stateVariable);
            band->frequency.parameter().setTarget(std::log2(700.0f), 0.0f);
            band->gain.parameter().setTarget(-9.0f, 0.0f);
            band->slope.set(EQFilter::Slope48);
        }
        for (std::int32_t block = 0; block < 24; ++block) {
            if (block == 8)
                for (EQFilter* band : {&pairLeft, &pairRight, &singleLeft, &singleRight}) {
                    band->frequency.parameter().setTarget(std::log2(3000.0f), 40.0f);
                    band->gain.parameter().setTarget(6.0f, 40.0f);
                }
            env.advanceTick();
            // The single bands each pull their own source position: rewind the sources between them.
            const std::size_t at = left.position;
            const wave::BasicBlock<float>& a = pairLeft.pull(256);
            const wave::BasicBlock<float>& b = pairRight.pull(256);
            std::vector<float> pairOut(a.data(), a.data() + 256);
            pairOut.insert(pairOut.end(), b.data(), b.data() + 256);
            // The sources render once a tick: the single bands read the same samples in a tick of their own.
            left.position = right.position = at;
            env.advanceTick();
            const wave::BasicBlock<float>& c = singleLeft.pull(256);
            const wave::BasicBlock<float>& d = singleRight.pull(256);
            for (std::int32_t i = 0; i < 256; ++i) {
                ASSERT_NEAR(pairOut[static_cast<std::size_t>(i)], c[i], 1e-6f) << block << " " << i;
                ASSERT_NEAR(pairOut[static_cast<std::size_t>(256 + i)], d[i], 1e-6f) << block << " " << i;
            }
            env.advance(256, 0);
            EXPECT_EQ(pairLeft.processor().linkMode(), BiquadFilter::kSharedCoefficients) << block;
        }
    }
}

// A declared chain of bands, which repeats its cascade while the bands are steady, follows each input that
// moves (stepped or gliding, its own or one driven from outside, or set as a host sets it), a shape, a slope
// and a reset asked of a band's processor as the same bands undeclared do, single and stereo; a kept chain,
// which repeats without asking its bands while they rest, plays the declared chain's samples exactly.
TEST(EQFilter, aSettledChainFollowsEveryChangeOfItsBands) {
    constexpr std::int32_t kBands = 4, kBlock = 256, kBlocks = 40;
    // Environments: the declared chain, the bands undeclared, the declared chain kept.
    constexpr int kDeclared = 0, kReference = 1, kKept = 2, kRigs = 3;
    for (const bool isStereo : {false, true}) {
        SCOPED_TRACE(isStereo ? "stereo" : "single");
        wave::Environment env[kRigs];
        std::vector<std::unique_ptr<SignalSource>> sources;
        std::vector<std::unique_ptr<EQFilter>> bands[kRigs][2];
        std::vector<std::unique_ptr<FloatParameterSource>> gainDrivers[kRigs];
        std::mt19937 random(8);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        std::vector<float> signal[2];
        for (auto& channel : signal)
            for (std::int32_t i = 0; i < kBlock * kBlocks; ++i)
                channel.push_back(noise(random));
        for (int e = 0; e < kRigs; ++e)
            for (int c = 0; c < 2; ++c) {
                sources.push_back(std::make_unique<SignalSource>(env[e]));
                sources.back()->signal = signal[c];
                wave::Producer* previous = sources.back().get();
                for (std::int32_t b = 0; b < kBands; ++b) {
                    auto band = std::make_unique<EQFilter>(env[e], 8, 1);
                    band->frequency.parameter().setTarget(std::log2(200.0f * static_cast<float>(b + 1)),
                                                          0.0f);
                    band->gain.parameter().setTarget(b % 2 == 0 ? 6.0f : -4.0f, 0.0f);
                    band->setInput(previous);
                    if (e != kReference && b > 0) bands[e][c].back()->setChainNext(band.get());
                    if (e == kKept) band->keepSteadyChain();
                    previous = band.get();
                    bands[e][c].push_back(std::move(band));
                }
                // The first band's gain comes from another producer, which rests as its only source does.
                gainDrivers[e].push_back(std::make_unique<FloatParameterSource>(env[e], 6.0f));
                EQFilter& first = *bands[e][c].front();
                first.gain.setProducer(gainDrivers[e].back().get());
                if (e == kKept) first.setGainRestSources(gainDrivers[e].back().get());
            }
        if (isStereo)
            for (int e = 0; e < kRigs; ++e)
                for (std::int32_t b = 0; b < kBands; ++b) {
                    bands[e][0][static_cast<std::size_t>(b)]->setPartner(
                        bands[e][1][static_cast<std::size_t>(b)].get());
                    bands[e][1][static_cast<std::size_t>(b)]->setPartner(
                        bands[e][0][static_cast<std::size_t>(b)].get());
                }
        for (std::int32_t block = 0; block < kBlocks; ++block) {
            SCOPED_TRACE(block);
            for (int e = 0; e < kRigs; ++e)
                for (int c = 0; c < 2; ++c) {
                    const auto band = [&](std::size_t b) -> EQFilter& { return *bands[e][c][b]; };
                    FloatParameterSource& driver = *gainDrivers[e][static_cast<std::size_t>(c)];
                    if (block == 4) band(1).gain.parameter().setTarget(-9.0f, 0.0f);
                    if (block == 7) band(2).frequency.parameter().setTarget(std::log2(2500.0f), 30.0f);
                    if (block == 9) driver.parameter().setTarget(2.0f, 20.0f);
                    if (block == 11) band(0).q.parameter().setTarget(3.0f, 0.0f);
                    if (block == 13) band(3).shape.set(AnalogFilterPrototype::LowShelf);
                    if (block == 16) band(2).slope.set(EQFilter::Slope24);
                    if (block == 20) band(1).processor().requestSoftReset();
                    // Glides from a source rendered until now and jumps from one that was not: the kept
                    // chain's repeats count as rendering its sources.
                    if (block == 33) band(2).gain.setValue(-18.0f, nullptr);
                }
            std::vector<float> out[kRigs][2];
            for (int e = 0; e < kRigs; ++e) {
                env[e].advanceTick();
                for (int c = 0; c < 2; ++c) {
                    const wave::BasicBlock<float>& y = bands[e][c].back()->pull(kBlock);
                    out[e][c].assign(y.data(), y.data() + kBlock);
                }
                env[e].advance(kBlock, 0);
            }
            for (int c = 0; c < 2; ++c)
                for (std::size_t i = 0; i < static_cast<std::size_t>(kBlock); ++i) {
                    ASSERT_NEAR(out[kDeclared][c][i], out[kReference][c][i], 2e-5f)
                        << "channel " << c << " sample " << i;
                    ASSERT_EQ(out[kKept][c][i], out[kDeclared][c][i]) << "channel " << c << " sample " << i;
                }
        }
        EXPECT_EQ(bands[kDeclared][0].back()->lastCascadeStages(), kBands + 1)
            << "the chain goes as one cascade";
        EXPECT_EQ(bands[kDeclared][0].back()->steadyRepeats(), 0);
        EXPECT_GT(bands[kKept][0].back()->steadyRepeats(), 0) << "the kept chain repeats unasked";
    }
}

// A kept chain repeats without asking its sources while nothing on its environment moved a value; a value
// moved elsewhere on it leaves the chain repeating once they are found at rest again, and a rest source on
// another environment, whose moves that environment counts, is still followed.
TEST(EQFilter, aKeptChainSeesEveryMoveOfItsSourcesWhereverTheyLive) {
    constexpr std::int32_t kBands = 3, kBlock = 64, kBlocks = 40;
    constexpr int kDeclared = 0, kKept = 1;
    constexpr std::int32_t kForeignMove = 10, kDriverMove = 20;
    wave::Environment env[2], driverEnv[2];
    std::vector<std::unique_ptr<SignalSource>> inputs;
    std::vector<std::unique_ptr<EQFilter>> bands[2];
    std::vector<std::unique_ptr<FloatParameterSource>> drivers, foreign;
    const std::vector<float> signal = sine(0.07, static_cast<std::size_t>(kBlock * kBlocks));
    for (int e = 0; e < 2; ++e) {
        inputs.push_back(std::make_unique<SignalSource>(env[e]));
        inputs.back()->signal = signal;
        wave::Producer* previous = inputs.back().get();
        for (std::int32_t b = 0; b < kBands; ++b) {
            auto band = std::make_unique<EQFilter>(env[e], 8, 1);
            band->frequency.parameter().setTarget(std::log2(300.0f * static_cast<float>(b + 1)), 0.0f);
            band->gain.parameter().setTarget(5.0f, 0.0f);
            band->setInput(previous);
            if (b > 0) bands[e].back()->setChainNext(band.get());
            if (e == kKept) band->keepSteadyChain();
            previous = band.get();
            bands[e].push_back(std::move(band));
        }
        drivers.push_back(std::make_unique<FloatParameterSource>(driverEnv[e], 6.0f));
        foreign.push_back(std::make_unique<FloatParameterSource>(env[e], 0.0f));
        EQFilter& first = *bands[e].front();
        first.gain.setProducer(drivers.back().get());
        if (e == kKept) first.setGainRestSources(drivers.back().get());
    }
    std::int64_t repeatsBeforeMove = 0, repeatsBeforeDriverMove = 0;
    for (std::int32_t block = 0; block < kBlocks; ++block) {
        SCOPED_TRACE(block);
        std::vector<float> out[2];
        for (int e = 0; e < 2; ++e) {
            if (block == kForeignMove) foreign[static_cast<std::size_t>(e)]->parameter().setTarget(0.5f, 0.0f);
            if (block == kDriverMove) drivers[static_cast<std::size_t>(e)]->parameter().setTarget(2.0f, 0.0f);
            env[e].advanceTick();
            driverEnv[e].advanceTick();
            const wave::BasicBlock<float>& y = bands[e].back()->pull(kBlock);
            out[e].assign(y.data(), y.data() + kBlock);
            env[e].advance(kBlock, 0);
            driverEnv[e].advance(kBlock, 0);
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(kBlock); ++i)
            ASSERT_EQ(out[kKept][i], out[kDeclared][i]) << "sample " << i;
        if (block == kForeignMove - 1) repeatsBeforeMove = bands[kKept].back()->steadyRepeats();
        if (block == kDriverMove - 1) {
            repeatsBeforeDriverMove = bands[kKept].back()->steadyRepeats();
            EXPECT_GT(repeatsBeforeDriverMove, repeatsBeforeMove + kDriverMove - kForeignMove - 3)
                << "a value moved off the chain leaves it repeating";
        }
    }
    EXPECT_GT(bands[kKept].back()->steadyRepeats(), repeatsBeforeDriverMove)
        << "the chain settles again after its source moved";
}

// A copy shares the run buffers of its source but nothing else: processed in turn, both behave as two
// independent bands.
TEST(EQFilter, copySharesRunBuffersButNoSettings) {
    BandRig rig;
    EQFilter copy(rig.band);
    EXPECT_EQ(copy.shape.get(), Shape::Bell);
    EXPECT_EQ(copy.slope.get(), EQFilter::Slope12);
    BandRig reference;
    for (BandRig* r : {&rig, &reference})
        r->setAll(std::log2(300.0f), 8.0f, 3.0f);
    SignalSource other(rig.env);
    copy.setInput(&other);
    copy.frequency.parameter().setTarget(std::log2(5000.0f), 0.0f);
    copy.gain.parameter().setTarget(-5.0f, 0.0f);
    const std::vector<float> signal = sine(0.05, 256 * 8);
    rig.load(signal);
    reference.load(signal);
    other.signal = signal;
    for (std::int32_t block = 0; block < 8; ++block) {
        rig.env.advanceTick();
        const wave::BasicBlock<float>& a = rig.band.pull(256);
        std::vector<float> first(a.data(), a.data() + 256);
        copy.pull(256);
        rig.env.advance(256, 0);
        const std::vector<float> expected = reference.resume(256);
        for (std::int32_t i = 0; i < 256; ++i)
            ASSERT_EQ(first[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)]) << block;
    }
}

} // namespace

TEST(EQFilter, aConfiguredCopyIsTheSourcesBandWhereTheSharingCopyIsAFreshOne) {
    wave::Environment env;
    EQFilter band(env, 4);
    band.coefficientCalculation.set(EQFilter::Bilinear);
    band.shape.set(AnalogFilterPrototype::LowShelf);
    band.slope.set(EQFilter::Slope24);
    band.frequency.setValue(11.0f, nullptr);
    band.gain.setValue(6.0f, nullptr);
    band.q.setValue(2.0f, nullptr);

    EQFilter clone(band, EQFilter::KeepConfiguration{});
    EQFilter fresh(band);
    struct Case {
        const EQFilter* filter;
        EQFilter::CoefficientCalculation calculation;
        AnalogFilterPrototype::Shape shape;
        EQFilter::Slope slope;
        float frequency, gainDb, q;
        const char* name;
    };
    const Case cases[] = {
        {&clone, EQFilter::Bilinear, AnalogFilterPrototype::LowShelf, EQFilter::Slope24, 11.0f, 6.0f, 2.0f,
         "the configured copy"},
        {&fresh, EQFilter::AnalogMatched, AnalogFilterPrototype::Bell, EQFilter::Slope12, 10.0f, 0.0f, 1.0f,
         "the sharing copy, back at the defaults"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.filter->coefficientCalculation.get(), c.calculation);
        EXPECT_EQ(c.filter->shape.get(), c.shape);
        EXPECT_EQ(c.filter->slope.get(), c.slope);
        EXPECT_EQ(c.filter->frequency.parameter().target(), c.frequency);
        EXPECT_EQ(c.filter->gain.parameter().target(), c.gainDb);
        EXPECT_EQ(c.filter->q.parameter().target(), c.q);
    }

    // The same band sounds the same: both filter a signal alike.
    SignalSource first(env), second(env);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    for (int i = 0; i < 1024; ++i)
        first.signal.push_back(value(random));
    second.signal = first.signal;
    band.setInput(&first);
    clone.setInput(&second);
    for (int chunk = 0; chunk < 4; ++chunk) {
        env.advanceTick();
        const wave::BasicBlock<float>& a = band.pull(256);
        const wave::BasicBlock<float>& b = clone.pull(256);
        for (std::int32_t i = 0; i < 256; ++i)
            ASSERT_NEAR(a[i], b[i], 1e-6f) << "chunk " << chunk << " sample " << i;
        env.advance(256, 0);
    }
}
