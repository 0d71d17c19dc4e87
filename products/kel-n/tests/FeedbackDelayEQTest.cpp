/*
 * Tests the decay equaliser of a feedback delay network against values worked out independently.
 * Most tests build a Rig, change band parameters and read the resulting filter sections, blend
 * weights, loop gains or peak factor straight back, without rendering audio. Expected gains come
 * from the rule that a loop loses 60 dB per decay time. Two tests do render: one sends a ramp
 * through the idle filter chain, the other compares a multichannel filter with single-channel ones
 * fed by the same sources.
 */
#include "products/kel-n/FeedbackDelayEQ.h"

#include "dravenlit/dsp/BiquadDesign.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/FloatParameterSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

/** A slow ramp, so that a filter that passes it unchanged is told from one that does not. */
class Ramp : public wave::Producer {
public:
    explicit Ramp(wave::Environment& env) : Producer(env, 0) {}

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        // The counter runs on across calls, so the ramp continues from block to block. The test
        // repeats the same float product, which is why it can ask for exact equality.
        for (std::int32_t n = 0; n < count; ++n)
            block->data()[n] = 0.01f * static_cast<float>(next++);
    }

private:
    int next = 1;
};

/** |H(e^jw)| in dB of a section b0, b1, b2, a1, a2. */
double sectionDb(const double* c, double w) {
    // The coefficients are taken as normalised, with a leading 1 in the denominator. A w close to
    // 0 therefore gives the gain at DC, which the shelf case relies on.
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return 20.0 * std::log10(std::abs((c[0] + c[1] * z1 + c[2] * z2) / (1.0 + c[3] * z1 + c[4] * z2)));
}

// Radians per sample, the unit sectionDb takes: 1000 Hz at 48 kHz is about 0.131.
double omegaOf(float log2Hz, float rate) {
    return 2.0 * std::numbers::pi * std::exp2(static_cast<double>(log2Hz)) / static_cast<double>(rate);
}

/** A sixteen-delay network with its EQ, at 48 kHz. */
struct Rig {
    // Delay i is 20 + 5 * i ms long, so sixteen delays run from 20 to 95 ms, well within the 500
    // ms maximum.
    explicit Rig(std::int32_t n = 16) : maxima(static_cast<std::size_t>(n), 500.0f) {
        env.setSampleRate(48000.0f);
        network = std::make_unique<FeedbackDelayNetwork>(env, n, maxima, 3);
        for (std::int32_t i = 0; i < n; ++i)
            network->delay(i).length.set(20.0f + 5.0f * static_cast<float>(i));
        network->decayTime.set(1500.0f);
        eq.attach(*network);
    }
    // The gain per pass that loses 60 dB in one decay time. Delay 0 has 10^(-3 * 20 / 1500), about
    // 0.912. The power is taken in double and rounded once, since the tests compare it exactly.
    float loopGain(std::int32_t i) {
        const double l = network->delay(i).length.get();
        return static_cast<float>(std::pow(10.0, -3.0 * l / static_cast<double>(network->decayTime.get())));
    }

    // Members are destroyed in reverse order, so the EQ goes before the network it is attached to,
    // and the environment that the network was built with goes last.
    wave::Environment env;
    std::vector<float> maxima;
    std::unique_ptr<FeedbackDelayNetwork> network;
    FeedbackDelayEQ eq;
};

TEST(FeedbackDelayEQ, withEveryBandOffTheLoopGainIsBroadbandAndTheFiltersPass) {
    Rig rig;
    for (std::int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(rig.network->delay(i).gain(), rig.loopGain(i)) << i;
    EXPECT_EQ(rig.eq.peakFactor(), 1.0f);

    // The ramp enters the first filter on channel 3 and is read from the sixth on the same
    // channel, so equality shows that the whole chain passes it bit for bit.
    Ramp ramp(rig.env);
    rig.eq.filter(0).setInput(3, &ramp);
    rig.env.advanceTick();
    const wave::BasicBlock<float>& out = rig.eq.filter(5).output(3).pull(32);
    for (std::int32_t n = 0; n < 32; ++n)
        EXPECT_EQ(out[n], 0.01f * static_cast<float>(n + 1));
    EXPECT_EQ(rig.network->delay(3).line().input(), &rig.eq.filter(5).output(3))
        << "the chain feeds the line";
}

// A band's decay rate r calls for an extra -60 * L/T * (1/r - 1) dB per pass. At rate 0.5 that is
// -60 * L/T: -0.8 dB for the 20 ms delay and -3.8 dB for the 95 ms one.
TEST(FeedbackDelayEQ, designsEachBandFromTheDelaysLengthAndTheDecayTime) {
    struct Case {
        float rate;
        AnalogFilterPrototype::Shape shape;
        float weight; // -1: 1
        const char* catches;
    };
    for (const Case& c : {Case{0.5f, AnalogFilterPrototype::Bell, 1.0f, "a cut: -60 L/T dB"},
                          Case{1.0f, AnalogFilterPrototype::Bell, 0.0f, "rate 1: +0.01 dB, weight 0"},
                          Case{0.5f, AnalogFilterPrototype::LowShelfCentred, 1.0f, "a shelf cut"}}) {
        SCOPED_TRACE(c.catches);
        Rig rig;
        FeedbackDelayEQ::DecayBand& band = rig.eq.band(2);
        band.frequency.set(std::log2(1000.0f));
        band.shape.set(c.shape);
        band.rate.set(c.rate);
        band.enabled.set(true);
        for (std::int32_t i : {0, 15}) {
            const float lengthOverDecay = rig.network->delay(i).length.get() / rig.network->decayTime.get();
            // Rate 1 needs no correction. The section is still designed, for 0.01 dB, but its
            // weight of 0 blends it out.
            const double expectedDb = c.rate == 1.0f ? 0.01 : -60.0 * lengthOverDecay;
            const double* section = rig.eq.filter(2).section(i);
            const double w = omegaOf(band.frequency.get(), 48000.0f);
            // A bell shows its full gain at the centre frequency, a low shelf far below it, so the
            // shelf is measured almost at DC.
            const double measured =
                c.shape == AnalogFilterPrototype::Bell ? sectionDb(section, w) : sectionDb(section, 1e-4);
            EXPECT_NEAR(measured, expectedDb, std::fabs(expectedDb) * 2e-3 + 1e-4) << "delay " << i;
            EXPECT_EQ(rig.eq.filter(2).blendWeight(i), c.weight);
            EXPECT_EQ(rig.network->delay(i).gain(), rig.loopGain(i)) << "the broadband gain stays";
        }
        // Band and filter share an index: enabling band 2 switches on filter 2 and leaves its
        // neighbour off.
        EXPECT_TRUE(rig.eq.filter(2).enabled.get());
        EXPECT_FALSE(rig.eq.filter(1).enabled.get());
    }
}

// Two boosts close together add up, so the highest combined gain lies above the larger rate. The
// test finds that peak by its own search and then checks how the correction is shared between the
// bands.
TEST(FeedbackDelayEQ, overlappingBoostsShareTheRefinedPeak) {
    Rig rig;
    const float rates[2] = {2.0f, 3.0f};
    for (std::int32_t b = 0; b < 2; ++b) {
        FeedbackDelayEQ::DecayBand& band = rig.eq.band(b);
        band.frequency.set(std::log2(b == 0 ? 900.0f : 1300.0f));
        band.q.set(0.7f);
        band.rate.set(rates[b]);
        band.enabled.set(true);
    }
    const double f = rig.eq.peakFactor();
    // The combined response of both sections, searched densely on a log grid around the bands.
    double densest = 0.0;
    AnalogFilterPrototype scratch;
    // 4001 points evenly spaced in octaves from 300 to 4000 Hz, which leaves room on both sides of
    // the bands at 900 and 1300 Hz.
    for (int k = 0; k <= 4000; ++k) {
        const float log2Hz =
            std::log2(300.0f) + static_cast<float>(k) * (std::log2(4000.0f) - std::log2(300.0f)) / 4000.0f;
        const double w = omegaOf(log2Hz, 48000.0f);
        double db = 0.0;
        for (std::int32_t b = 0; b < 2; ++b) {
            const FeedbackDelayEQ::DecayBand& band = rig.eq.band(b);
            const auto wb = static_cast<float>(omegaOf(band.frequency.get(), 48000.0f));
            // Compensates the Q for the frequency warping of the digital design. The factor is
            // close to 1 this far below Nyquist, about 0.9988 at 900 Hz and 0.9976 at 1300 Hz, and
            // drops for higher bands.
            const float q = band.q.get() * (wb * 0.5f) / std::tan(wb * 0.5f);
            EQFilter::configurePrototype(band.shape.get(), 1, 20.0f * std::log10(band.rate.get()), q, wb,
                                         scratch, wb);
            wave::BiquadCoefficients records[AnalogFilterPrototype::kMaxSections];
            wave::computeDigitalCoefficients(scratch, records, 1, false);
            // The filters run in series, so their gains multiply and their dB values add.
            db += sectionDb(records[0].c, w);
        }
        densest = std::max(densest, std::pow(10.0, db / 20.0));
    }
    EXPECT_GT(f, 3.0) << "the overlap boosts beyond the larger rate";
    EXPECT_NEAR(f, densest, densest * 2e-3);

    // Each band gets ln t / ln f of the gain that rate f would need.
    for (std::int32_t i : {0, 9}) {
        const double lengthOverDecay = rig.network->delay(i).length.get() / rig.network->decayTime.get();
        // Positive, because f is above 1: a longer decay means less loss per pass than the
        // broadband gain applies.
        const double needed = -60.0 * lengthOverDecay * (1.0 / f - 1.0);
        for (std::int32_t b = 0; b < 2; ++b) {
            // The two shares would add up to 1 if f were 6, the product of the rates. The bands
            // peak at different frequencies, so f stays below that and the shares add up to more
            // than 1.
            const double expected = std::log(rates[b]) / std::log(f) * needed;
            const double w = omegaOf(rig.eq.band(b).frequency.get(), 48000.0f);
            EXPECT_NEAR(sectionDb(rig.eq.filter(b).section(i), w), expected, 1e-3)
                << "band " << b << " delay " << i;
        }
    }
}

TEST(FeedbackDelayEQ, computesThePeakOncePerChangeNotOncePerDelay) {
    Rig rig;
    FeedbackDelayEQ::DecayBand& band = rig.eq.band(4);
    band.enabled.set(true);
    // Read after the band is enabled, so that whatever enabling it costs is not counted.
    const std::int64_t before = rig.eq.peakComputations();
    band.rate.set(2.5f);
    EXPECT_EQ(rig.eq.peakComputations(), before + 1) << "sixteen delays, one computation";
    rig.eq.peakFactor();
    EXPECT_EQ(rig.eq.peakComputations(), before + 1) << "cached";
    rig.env.setSampleRate(96000.0f);
    // Nothing asks for the peak after the rate change, so the count shows that the change itself
    // triggers the computation.
    EXPECT_EQ(rig.eq.peakComputations(), before + 2) << "a new rate recomputes, once";
}

TEST(FeedbackDelayEQ, buildsTheAnalysisGridForTheSampleRate) {
    struct Case {
        float rate;
        int point;
        float log2Hz;
    };
    // The last point sits at Nyquist for the given rate. The 48 kHz cases show steps of 0.01
    // octave just below it, while at 96 kHz the top points are about 0.34 octave apart, so the
    // spacing depends on the rate.
    for (const Case& c :
         {Case{48000.0f, 127, 14.550747f}, Case{48000.0f, 126, 14.540747f}, Case{48000.0f, 3, 3.321928f},
          Case{48000.0f, 124, 14.450747f}, Case{96000.0f, 127, 15.550747f}, Case{96000.0f, 126, 15.211711f},
          Case{96000.0f, 125, 14.872675f}, Case{192000.0f, 127, 16.550747f}, Case{192000.0f, 126, 15.872675f},
          Case{44100.0f, 1, 1.321928f}}) {
        const std::array<float, 128> points = FeedbackDelayEQ::gridPoints(c.rate);
        EXPECT_NEAR(points[static_cast<std::size_t>(c.point)], c.log2Hz, 2e-5f)
            << c.rate << " point " << c.point;
    }
    Rig rig;
    // gridPoints gives log2 of the frequency in Hz, while the stored grid is in radians per
    // sample, where Nyquist is pi.
    EXPECT_NEAR(rig.eq.grid()[127], std::numbers::pi_v<float>, 1e-5f) << "Nyquist at 48 kHz";
}

} // namespace

namespace {

/** Noise of its own seed, or one value held as a constant block. */
class Source : public wave::Producer {
public:
    Source(wave::Environment& env, unsigned seed, bool isHeld)
        : Producer(env, 0), random(seed), held(isHeld) {}

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        // The flag is set on each render. A held source fills in a single sample, yet draws a new
        // one per render, so the constant differs from chunk to chunk.
        setConstant(held);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        for (std::int32_t n = 0; n < (held ? 1 : count); ++n)
            block->data()[n] = value(random);
    }

private:
    std::mt19937 random;
    bool held;
};

} // namespace

// The filters of many delays run several channels at once: each channel must still get exactly what a
// filter of that channel alone gives, chunk after chunk, a constant input and a partial blend included.
TEST(FeedbackDelayEQ, manyChannelsFilterExactlyAsEachChannelAlone) {
    constexpr std::int32_t kChannels = 7; // four at once, a pair, then one
    // An odd count leaves a remainder for any loop that takes samples in even groups, so the
    // leftovers are compared as well.
    constexpr std::int32_t kCount = 37;
    wave::Environment env;
    env.setSampleRate(48000.0f);
    FeedbackDelayEQ::MultiEQFilter together(env, kChannels);
    together.enabled.set(true);
    std::vector<std::unique_ptr<Source>> sources;
    std::vector<std::unique_ptr<FeedbackDelayEQ::MultiEQFilter>> alone;
    for (std::int32_t c = 0; c < kChannels; ++c) {
        // Coefficients differ per channel, so a mix-up between channels shows. They keep the
        // filter stable for all seven: a2 stays below 1 and the size of a1 below 1 + a2.
        const double k = 0.01 * c;
        const double section[5] = {0.3 + k, 0.2 - k, 0.1, -0.6 + k, 0.25 - k};
        // Channel 5 has the partial blend and shares its pair with channel 4 at full weight. The
        // constant input is on channel 2, among the four run together.
        const float weight = c == 5 ? 0.5f : 1.0f;
        sources.push_back(std::make_unique<Source>(env, 10u + static_cast<unsigned>(c), c == 2));
        together.setInput(c, sources.back().get());
        together.setSection(c, section, weight);
        alone.push_back(std::make_unique<FeedbackDelayEQ::MultiEQFilter>(env, 1));
        alone.back()->enabled.set(true);
        // Both filters read the same source object. The comparison holds only if a chunk is
        // rendered once for both, because a second render would draw new random values.
        alone.back()->setInput(0, sources.back().get());
        alone.back()->setSection(0, section, weight);
    }
    // Several chunks are needed to show that the filter memory is carried over correctly, since
    // the first one starts from rest.
    for (int chunk = 0; chunk < 3; ++chunk) {
        env.advanceTick();
        for (std::int32_t c = 0; c < kChannels; ++c) {
            const float* y = together.output(c).pull(kCount).data();
            const float* expected = alone[static_cast<std::size_t>(c)]->output(0).pull(kCount).data();
            for (std::int32_t n = 0; n < kCount; ++n)
                ASSERT_EQ(y[n], expected[n]) << "chunk " << chunk << ", channel " << c << ", sample " << n;
        }
        env.advance(kCount, 0);
    }
}
