/*
 * Plays tones, impulses and silence through a complete equaliser processor and checks its output
 * level, latency and internal state against figures worked out by hand. ProcessorRig owns one
 * processor and feeds it in blocks; its state carries over from one run to the next, so most tests
 * set parameters, settle on silence and only then measure. Levels are compared as RMS over the
 * late part of a signal, which leaves out delay, glides and attack. Case tables repeat a check
 * across processing modes or band shapes, and their text names the failing row. Two tests go below
 * the processor: one renders outputs directly, the other pulls a gain sum and a mixer side by
 * side.
 */
#include "products/kel-m/KelMProcessor.h"

#include "dravenlit/wave/Environment.h"
#include "products/kel-m/tests/KelMLayouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace {

using kelm_test::kMono;
using kelm_test::kStereo;
// The rig never passes a rate to the processor, so this must equal the rate the processor runs at
// by itself; otherwise the tones would miss the bands' frequencies. It also serves as a frame
// count for one second of signal.
constexpr float kRate = 44100.0f;
// Frames per process call. One second does not divide evenly: 44100 frames make 172 full blocks
// and a last one of 68, so the rig also exercises a short block.
constexpr std::int32_t kChunk = 256;
using K = KelMParameters;

// The phase is computed from the frame index in double precision instead of being accumulated, so
// a long tone does not drift. It starts at zero on the first frame.
std::vector<float> sine(float hz, float amplitude, std::size_t frames) {
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = amplitude *
               static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
    return x;
}

// Level from frame `from` to the end. `from` must be below the size: at the size the division is
// 0/0, and beyond it the unsigned difference wraps.
double rms(const std::vector<float>& x, std::size_t from) {
    double sum = 0.0;
    for (std::size_t i = from; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(x.size() - from));
}

// For amplitude ratios, not power: a ratio of 2 gives about 6.02 dB and 0.001 gives -60 dB. A
// ratio of zero gives minus infinity, which still passes an upper-bound check.
double decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

/** One processor at 44.1 kHz, fed the same signal on every channel. */
struct ProcessorRig {
    explicit ProcessorRig(std::int32_t layout = kStereo) : processor(layout) {}

    void set(int index, float value) { processor.parameter(index)->setValue(value, 0); }
    // Translates a band number and an offset within that band into the flat parameter index; the
    // values are in the parameter's own units, so callers convert first.
    void setBand(int band, int offset, float value) { set(K::bandParameterIndex(band, offset), value); }
    /** A used band of that shape (index of the Shape parameter) at hz. */
    void useBand(int band, float shape, float hz, float gainDb) {
        setBand(band, K::kBandUsed, 1.0f);
        setBand(band, K::kBandShape, shape);
        // Frequency is held as the base-2 logarithm of hertz: 1000 Hz is set as about 9.966. hz
        // must therefore be above zero.
        setBand(band, K::kBandFrequency, std::log2(hz));
        setBand(band, K::kBandGain, gainDb);
    }

    /** Channel `which` of the output for x on every input. */
    std::vector<float> run(const std::vector<float>& x, std::int32_t which = 0) {
        const std::int32_t channels = processor.channelCount();
        // Outputs get their own buffers, so x stays untouched and can serve as the reference level
        // afterwards.
        std::vector<std::vector<float>> out(static_cast<std::size_t>(channels), std::vector<float>(x.size()));
        std::vector<const float*> inputs(static_cast<std::size_t>(channels));
        std::vector<float*> outputs(static_cast<std::size_t>(channels));
        for (std::size_t at = 0; at < x.size(); at += kChunk) {
            // The last block is cut to the frames that remain, so the output has exactly the
            // length of x and nothing is read past its end.
            const auto frames = static_cast<std::int32_t>(std::min<std::size_t>(kChunk, x.size() - at));
            for (std::size_t c = 0; c < inputs.size(); ++c) {
                inputs[c] = x.data() + at;
                outputs[c] = out[c].data() + at;
            }
            processor.process(inputs.data(), channels, outputs.data(), channels, frames, nullptr);
        }
        return out[static_cast<std::size_t>(which)];
    }
    /** Both outputs of a stereo processor for left and right. */
    std::array<std::vector<float>, 2> runStereo(const std::vector<float>& left,
                                                const std::vector<float>& right) {
        // Lengths come from left alone, so right must hold at least as many frames.
        std::array<std::vector<float>, 2> out{std::vector<float>(left.size()),
                                              std::vector<float>(left.size())};
        for (std::size_t at = 0; at < left.size(); at += kChunk) {
            const auto frames = static_cast<std::int32_t>(std::min<std::size_t>(kChunk, left.size() - at));
            const float* inputs[2] = {left.data() + at, right.data() + at};
            float* outputs[2] = {out[0].data() + at, out[1].data() + at};
            processor.process(inputs, 2, outputs, 2, frames, nullptr);
        }
        return out;
    }
    /** Silence long enough for every kernel to be built. */
    void settle() { run(std::vector<float>(static_cast<std::size_t>(kRate))); }
    /** Output over input level of a steady sine, in dB. */
    double gainAt(float hz) {
        // One second is played and the second half measured: the first 22050 frames absorb the
        // latency, at most 5120 in the modes tested, and the onset. The 0.5 s window holds whole
        // cycles of any even whole frequency, so the delay between x and y does not disturb the
        // RMS.
        const std::vector<float> x = sine(hz, 0.1f, static_cast<std::size_t>(kRate));
        const std::vector<float> y = run(x);
        return decibels(rms(y, y.size() / 2) / rms(x, x.size() / 2));
    }

    KelMProcessor processor;
};

// One processing mode with its expected latency in samples: 64 + 512 / 2 = 320 and 1024 + 8192 / 2
// = 5120. The text goes into the failure trace.
struct ModeCase {
    ProcessingMode mode;
    std::int32_t latency;
    const char* catches;
};
constexpr ModeCase kModes[] = {
    {ProcessingMode::zeroLatency, 0, "no convolution, no delay"},
    {ProcessingMode::naturalPhase, 320, "a 64-sample partition plus half the 512-sample kernel"},
    {ProcessingMode::linearPhase, 5120, "Medium: a 1024-sample partition plus half the 8192-sample kernel"},
};

TEST(KelMProcessor, delaysAnImpulseByEachModesLatencyAtUnitAmplitude) {
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(c.catches);
        ProcessorRig rig;
        rig.set(K::kProcessingMode, static_cast<float>(c.mode));
        rig.settle();
        EXPECT_EQ(rig.processor.GenericPluginProcessor::latency(), c.latency);
        // The tail is expected to be the same in all three modes, including the one without
        // latency.
        EXPECT_EQ(rig.processor.tailSamples(), 8192);
        // Long enough for the latest expected peak, at frame 5120, to lie well inside the buffer.
        std::vector<float> x(16384);
        x[0] = 1.0f;
        const std::vector<float> y = rig.run(x);
        // Searches by magnitude, so an inverted impulse is found as well; the signed comparison
        // with 1 below then rejects it.
        const auto peak = std::max_element(y.begin(), y.end(),
                                           [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_EQ(peak - y.begin(), c.latency);
        EXPECT_NEAR(*peak, 1.0f, 1e-3f);
    }
}

TEST(KelMProcessor, reportsTwiceTheLatencyWithLeftRightAndMidSideBands) {
    ProcessorRig rig;
    rig.set(K::kProcessingMode, static_cast<float>(ProcessingMode::naturalPhase));
    rig.useBand(0, 0.0f, 1000.0f, 3.0f);
    rig.setBand(0, K::kBandStereoPlacement, static_cast<float>(StereoPlacement::left));
    rig.useBand(1, 0.0f, 3000.0f, 3.0f);
    rig.setBand(1, K::kBandStereoPlacement, static_cast<float>(StereoPlacement::mid));
    // Read before any block has been processed: the mode and placements alone must already give 2
    // x 320 = 640 samples, one natural-phase latency for each of two chains.
    EXPECT_EQ(rig.processor.GenericPluginProcessor::latency(), 640);
    rig.settle();
    // Confirms that the second chain of channel 0 really holds a band, so the doubled latency
    // corresponds to filtering that takes place.
    EXPECT_FALSE(rig.processor.kelmChannel(0).chain(1).isEmpty());
}

TEST(KelMProcessor, boostsABellBy12DecibelsInEveryModeAndLeavesTwoOctavesAwayAlone) {
    // The Q parameter takes a normalized value, not Q itself. A Q of 4 keeps the bell narrow
    // enough for 250 Hz and 4000 Hz to stay within 0.2 dB of unity.
    const float qOf4 = EQFilter::qToNormalized(4.0f);
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(c.catches);
        ProcessorRig rig;
        rig.set(K::kProcessingMode, static_cast<float>(c.mode));
        rig.useBand(0, 0.0f, 1000.0f, 12.0f);
        rig.setBand(0, K::kBandQ, qOf4);
        rig.settle();
        EXPECT_NEAR(rig.gainAt(1000.0f), 12.0, 0.1);
        EXPECT_NEAR(rig.gainAt(4000.0f), 0.0, 0.2);
        EXPECT_NEAR(rig.gainAt(250.0f), 0.0, 0.2);
    }
}

TEST(KelMProcessor, aMidBandActsOnTheMidSignalOnlyInEveryMode) {
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(c.catches);
        ProcessorRig rig;
        rig.set(K::kProcessingMode, static_cast<float>(c.mode));
        rig.useBand(0, 0.0f, 1000.0f, 6.0f);
        rig.setBand(0, K::kBandQ, EQFilter::qToNormalized(4.0f));
        rig.setBand(0, K::kBandStereoPlacement, static_cast<float>(StereoPlacement::mid));
        rig.settle();
        const std::vector<float> x = sine(1000.0f, 0.1f, static_cast<std::size_t>(kRate));
        std::vector<float> inverted(x.size());
        std::transform(x.begin(), x.end(), inverted.begin(), [](float v) { return -v; });
        // Identical channels contain no side signal and opposite ones no mid signal, so the first
        // run must rise by 6 dB on both outputs and the second must pass unchanged. Both runs
        // share one processor; measuring from the halfway point keeps the end of the first out of
        // the second's result.
        const auto mid = rig.runStereo(x, x);
        const auto side = rig.runStereo(x, inverted);
        const std::size_t from = x.size() / 2;
        for (std::size_t ch = 0; ch < 2; ++ch) {
            EXPECT_NEAR(decibels(rms(mid[ch], from) / rms(x, from)), 6.0, 0.1) << "channel " << ch;
            EXPECT_NEAR(decibels(rms(side[ch], from) / rms(x, from)), 0.0, 0.1) << "channel " << ch;
        }
    }
}

TEST(KelMProcessor, aBrickwallLowCutRemovesWhatLiesWellBelowIt) {
    for (const ProcessingMode mode : {ProcessingMode::zeroLatency, ProcessingMode::linearPhase}) {
        ProcessorRig rig;
        rig.set(K::kProcessingMode, static_cast<float>(mode));
        rig.useBand(0, 2.0f, 1000.0f, 0.0f);
        rig.setBand(0, K::kBandSlope, static_cast<float>(EQFilter::Brickwall));
        rig.settle();
        // Two octaves below the cut less than a thousandth of the amplitude may remain, while two
        // octaves above it the level must hold within 0.5 dB.
        EXPECT_LT(rig.gainAt(250.0f), -60.0) << static_cast<int>(mode);
        EXPECT_NEAR(rig.gainAt(4000.0f), 0.0, 0.5) << static_cast<int>(mode);
    }
}

TEST(KelMProcessor, aDynamicBellSettlesToItsRangeOnASteadyToneAboveTheThreshold) {
    struct Case {
        ProcessingMode mode;
        float rangeDb;
        const char* catches;
    };
    const Case cases[] = {
        {ProcessingMode::zeroLatency, -6.0f, "the filters pull the compander: a cut"},
        {ProcessingMode::zeroLatency, 6.0f, "a positive range boosts"},
        {ProcessingMode::linearPhase, -6.0f, "the kernel reads the compander's block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ProcessorRig rig;
        rig.set(K::kProcessingMode, static_cast<float>(c.mode));
        // The static gain is 0 dB, so whatever level change is measured comes from the dynamic
        // range.
        rig.useBand(0, 0.0f, 1000.0f, 0.0f);
        rig.setBand(0, K::kBandDynamicsEnabled, 1.0f);
        rig.setBand(0, K::kBandDynamicRange, c.rangeDb);
        // -30 dB, far below the tone's level.
        rig.setBand(0, K::kBandThreshold, piecewiseUnwarp(60.0f / 90.0f));
        rig.settle();
        EXPECT_TRUE(rig.processor.band(0).isDynamic());
        // Setting an explicit threshold must have taken the band out of relative detection;
        // otherwise the -30 dB set above would not be what the tone is compared with.
        EXPECT_FALSE(rig.processor.band(0).relativeDetection.get());
        // An amplitude of 0.5 peaks at about -6 dB, some 24 dB over the threshold, enough to drive
        // the band to its full range. Of the two seconds only the last quarter is measured, which
        // gives the compander 1.5 s to settle.
        const std::vector<float> x = sine(1000.0f, 0.5f, 2 * static_cast<std::size_t>(kRate));
        const std::vector<float> y = rig.run(x);
        EXPECT_NEAR(decibels(rms(y, y.size() * 3 / 4) / rms(x, x.size() * 3 / 4)), c.rangeDb, 0.2);
    }
}

// The compander's trigger band and knee (Dynamic Range -6 dB) from the band's shape, frequency and Q: a bell
// spans sqrt(d^2 + 1) -+ d with d = 2 x 0.5 / (0.70710677 Q), a tilt takes the shelves' warped Q undoubled,
// the shelves listen below or above their frequency; every edge is held within 10 Hz .. 30 kHz.
struct TriggerBandCase {
    float shape; // index of the Shape parameter
    float hz, q;
    double lowerHz, upperHz, kneeDb;
    const char* catches;
};
// First row traced: d = 1 / 0.70710677 = 1.41421 and sqrt(d^2 + 1) = 1.73205, so the edges are
// 0.317837 and 3.146264 times 1000 Hz. Rows spanning less than three octaves share the knee 4.680,
// for instance 707 to 1414 Hz with one octave and 5000 to 30000 Hz with about 2.6.
constexpr TriggerBandCase kTriggerBands[] = {
    {0.0f, 1000.0f, 1.0f, 317.837, 3146.264, 5.602, "a bell at Q 1 doubles its half-width"},
    {0.0f, 1000.0f, 4.0f, 707.107, 1414.214, 4.680, "a narrow bell: the knee's octaves at least 3"},
    {0.0f, 100.0f, 0.5f, 17.157, 582.843, 10.939, "a wide bell low down"},
    {0.0f, 10000.0f, 0.1f, 353.113, 30000.0, 14.906, "the upper edge held at 30 kHz"},
    {0.0f, 20.0f, 0.5f, 10.0, 116.569, 6.309, "the lower edge held at 10 Hz"},
    {7.0f, 1000.0f, 1.0f, 517.638, 1931.852, 4.680, "a tilt shelf's Q is warped, not doubled"},
    {7.0f, 1000.0f, 4.0f, 697.109, 1434.495, 4.680, "a tilt shelf at Q 4"},
    {8.0f, 1000.0f, 1.0f, 517.638, 1931.852, 4.680, "a flat tilt listens as a tilt shelf"},
    {1.0f, 500.0f, 1.0f, 20.0, 500.0, 9.612, "a low shelf listens from 20 Hz to its frequency"},
    {3.0f, 5000.0f, 1.0f, 5000.0, 30000.0, 4.680, "a high shelf from its frequency to 30 kHz"},
    {3.0f, 15000.0f, 1.0f, 10000.0, 30000.0, 4.680, "a high shelf above 10 kHz listens from 10 kHz"},
};

TEST(KelMProcessor, givesADynamicBandsCompanderTheTriggerBandOfItsShape) {
    for (const TriggerBandCase& c : kTriggerBands) {
        SCOPED_TRACE(c.catches);
        ProcessorRig rig;
        rig.useBand(0, c.shape, c.hz, 0.0f);
        rig.setBand(0, K::kBandQ, EQFilter::qToNormalized(c.q));
        rig.setBand(0, K::kBandDynamicsEnabled, 1.0f);
        rig.setBand(0, K::kBandDynamicRange, -6.0f);
        // A single block of silence is enough, because the trigger band follows from the band's
        // settings and not from the signal.
        rig.run(std::vector<float>(kChunk));
        BandCompander& compander = rig.processor.band(0).compander;
        // The edges are stored as base-2 logarithms, so they are turned back into hertz; the
        // tolerance is relative, 0.01 percent of the expected edge.
        EXPECT_NEAR(std::exp2(compander.lowerFrequency.get()), c.lowerHz, 1e-4 * c.lowerHz);
        EXPECT_NEAR(std::exp2(compander.upperFrequency.get()), c.upperHz, 1e-4 * c.upperHz);
        // Reads the knee's target rather than its momentary value, so a glide still under way
        // cannot affect the result.
        EXPECT_NEAR(compander.knee.parameter().target(), c.kneeDb, 1e-3);
    }
}

TEST(KelMProcessor, keepsABandStaticInLinearPhaseAboveHighResolution) {
    ProcessorRig rig;
    rig.useBand(0, 0.0f, 1000.0f, 0.0f);
    rig.setBand(0, K::kBandDynamicsEnabled, 1.0f);
    rig.setBand(0, K::kBandDynamicRange, -6.0f);
    rig.set(K::kProcessingMode, static_cast<float>(ProcessingMode::linearPhase));
    // The band's dynamics settings stay as they are throughout; only the resolution changes. One
    // block after each change lets the processor take it up, and lowering the resolution must make
    // the band dynamic again without touching the band.
    rig.set(K::kProcessingResolution, static_cast<float>(ProcessingResolution::veryHigh));
    rig.run(std::vector<float>(kChunk));
    EXPECT_FALSE(rig.processor.band(0).isDynamic());
    rig.set(K::kProcessingResolution, static_cast<float>(ProcessingResolution::high));
    rig.run(std::vector<float>(kChunk));
    EXPECT_TRUE(rig.processor.band(0).isDynamic());
}

TEST(KelMProcessor, estimatesTheAutoGainFromTheWeightedCurve) {
    struct Case {
        float shape;
        float hz;
        float gainDb;
        int bands;
        double factor;
        double tolerance;
        const char* catches;
    };
    // The factor undoes the curve's gain: +6 dB gives 10^(-6/20) = 0.501. Two shelves of -30 dB
    // add up to -60 dB and would call for +60, but the limit holds the factor at 10^(30/20) =
    // 31.622776.
    const Case cases[] = {
        {3.0f, 10.0f, 6.0f, 1, 0.501, 0.01,
         "a shelf that lifts the whole audible range by 6 dB halves the gain"},
        {3.0f, 10.0f, -30.0f, 2, 31.622776, 1e-4, "a cut of 60 dB meets the +30 dB limit"},
        {0.0f, 1000.0f, 0.0f, 1, 1.0, 1e-4, "a flat band changes nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ProcessorRig rig;
        rig.set(K::kAutoGain, 1.0f);
        for (int b = 0; b < c.bands; ++b)
            rig.useBand(b, c.shape, c.hz, c.gainDb);
        // The input is silent, so the estimate can come only from the band settings, not from a
        // measured level.
        rig.run(std::vector<float>(kChunk));
        EXPECT_NEAR(rig.processor.autoGainFactor(), c.factor, c.tolerance);
        rig.set(K::kAutoGain, 0.0f);
        rig.run(std::vector<float>(kChunk));
        EXPECT_EQ(rig.processor.autoGainFactor(), 1.0f) << "switched off, the estimate is 1 at once";
    }
}

TEST(KelMProcessor, appliesTheAutoGainInTheStageOrInTheLinearPhaseKernel) {
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(c.catches);
        ProcessorRig rig;
        rig.set(K::kProcessingMode, static_cast<float>(c.mode));
        rig.set(K::kAutoGain, 1.0f);
        // The bell sits at 5000 Hz with a Q of 4, so its own effect at the 200 Hz test tone is
        // negligible and the level there shows the automatic gain by itself.
        rig.useBand(0, 0.0f, 5000.0f, 12.0f);
        rig.setBand(0, K::kBandQ, EQFilter::qToNormalized(4.0f));
        rig.settle();
        const float factor = rig.processor.autoGainFactor();
        EXPECT_LT(factor, 0.98f) << "a boost lowers the output";
        const bool inKernel = c.mode == ProcessingMode::linearPhase;
        // In Linear Phase the kernel already contains the factor, so the gain stage must rest at
        // 1; in the other modes the stage carries it. If both applied it, the 200 Hz check below
        // would show twice the decibels.
        EXPECT_EQ(rig.processor.kelmChannel(0).autoGain().gain().parameter().target(),
                  inKernel ? 1.0f : factor);
        EXPECT_NEAR(rig.gainAt(200.0f), decibels(factor), 0.1) << "far from the bell only the estimate acts";
    }
}

TEST(KelMProcessor, soloPlaysTheBandsRegionRaisedByABoostingBell) {
    struct Case {
        float bellGainDb;
        float soloGainDb;
        double expectedDb;
        const char* catches;
    };
    // The expected level is the bell's gain, counted as 0 when negative, plus the solo gain: 9 + 0
    // = 9, 0 + 0 = 0 and 0 - 6 = -6 dB.
    const Case cases[] = {
        {9.0f, 0.0f, 9.0, "a boosting bell raises its solo by its gain"},
        {-9.0f, 0.0f, 0.0, "a cutting bell is heard at unity"},
        {0.0f, -6.0f, -6.0, "the solo gain applies"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ProcessorRig rig;
        rig.useBand(0, 0.0f, 1000.0f, c.bellGainDb);
        rig.set(K::kSoloGain, c.soloGainDb);
        rig.setBand(0, K::kBandSolo, 1.0f);
        rig.settle();
        EXPECT_EQ(rig.processor.soloBand(), 0);
        // Quiet enough for the limiter to stay out.
        const std::vector<float> x = sine(1000.0f, 0.01f, static_cast<std::size_t>(kRate));
        const std::vector<float> y = rig.run(x);
        EXPECT_NEAR(decibels(rms(y, y.size() / 2) / rms(x, x.size() / 2)), c.expectedDb, 0.3);
        EXPECT_LT(rig.gainAt(8000.0f), -20.0) << "outside the band little is left";
    }
}

TEST(KelMProcessor, soloLimiterHoldsTheLoudestChannelNearMinus6Decibels) {
    ProcessorRig rig;
    rig.useBand(0, 0.0f, 1000.0f, 12.0f);
    rig.setBand(0, K::kBandSolo, 1.0f);
    rig.settle();
    // A full-scale tone through a solo raised by 12 dB would reach about four times full scale, so
    // the limiter has to take off roughly 18 dB.
    const std::vector<float> y = rig.run(sine(1000.0f, 1.0f, static_cast<std::size_t>(kRate)));
    float peak = 0.0f;
    // Skips the first half second so that the limiter's onset does not count. The peak is taken
    // instead of the RMS, which for a sine would read about 3 dB lower.
    for (std::size_t i = y.size() / 2; i < y.size(); ++i)
        peak = std::max(peak, std::fabs(y[i]));
    EXPECT_NEAR(decibels(peak), -6.0, 0.5);
}

TEST(KelMProcessor, soloOfALeftBandSilencesTheRightChannel) {
    ProcessorRig rig;
    rig.useBand(0, 0.0f, 1000.0f, 0.0f);
    rig.setBand(0, K::kBandStereoPlacement, static_cast<float>(StereoPlacement::left));
    rig.setBand(0, K::kBandSolo, 1.0f);
    rig.settle();
    const std::vector<float> x = sine(1000.0f, 0.01f, static_cast<std::size_t>(kRate));
    // The tone's RMS is 0.01 / sqrt(2) = 0.00707, so the left output may lose at most about 3 dB,
    // while the right one must lie some 57 dB below the input.
    EXPECT_GT(rms(rig.run(x, 0), x.size() / 2), 0.005);
    EXPECT_LT(rms(rig.run(x, 1), x.size() / 2), 1e-5);
}

// Solo off and Zero Latency in one batch: the solo path ramps out while the delays it read are gone. Under
// AddressSanitizer or valgrind a read of a freed delay shows; here the output must stay the plain signal.
TEST(KelMProcessor, switchingSoloOffAndToZeroLatencyTogetherLeavesTheSoloPathOnLiveInput) {
    ProcessorRig rig;
    rig.set(K::kProcessingMode, static_cast<float>(ProcessingMode::naturalPhase));
    rig.useBand(0, 0.0f, 1000.0f, 6.0f);
    rig.setBand(0, K::kBandSolo, 1.0f);
    rig.settle();
    // Both changes go between beginChange and endChange so that they arrive as one batch; applied
    // one after the other they would not produce the overlap this test is about.
    rig.processor.beginChange();
    rig.setBand(0, K::kBandSolo, 0.0f);
    rig.set(K::kProcessingMode, static_cast<float>(ProcessingMode::zeroLatency));
    rig.processor.endChange();
    const std::vector<float> x = sine(100.0f, 0.1f, static_cast<std::size_t>(kRate) / 2);
    const std::vector<float> y = rig.run(x);
    for (const float v : y)
        ASSERT_TRUE(std::isfinite(v));
    // What the same band does on a processor that never soloed.
    ProcessorRig fresh;
    // This processor is never given a mode, so it runs in its default one. Only steady levels are
    // compared, which makes any difference in delay irrelevant.
    fresh.useBand(0, 0.0f, 1000.0f, 6.0f);
    EXPECT_NEAR(decibels(rms(y, y.size() / 2) / rms(x, x.size() / 2)), fresh.gainAt(100.0f), 0.01);
}

// In Linear Phase the band filters are not pulled, so a band switched off cannot wait for a fade-out there:
// it leaves the chains at once, and the kernels stop being rebuilt.
TEST(KelMProcessor, aBandSwitchedOffInLinearPhaseLeavesTheChainsAtOnce) {
    ProcessorRig rig;
    rig.set(K::kProcessingMode, static_cast<float>(ProcessingMode::linearPhase));
    rig.useBand(0, 0.0f, 1000.0f, 12.0f);
    rig.settle();
    rig.setBand(0, K::kBandUsed, 0.0f);
    // Four blocks, 1024 frames, are far less than a settling run, so a band still held for a fade
    // would show in the check below.
    rig.run(std::vector<float>(kChunk * 4));
    for (std::int32_t c = 0; c < rig.processor.channelCount(); ++c)
        EXPECT_FALSE(rig.processor.kelmChannel(c).fadingBand) << "channel " << c;
    // Gives the kernel time to be rebuilt without the band and the old output time to run out. The
    // band's gain is still set to 12 dB, so a flat response shows that its used switch took
    // effect.
    rig.settle();
    EXPECT_NEAR(rig.gainAt(1000.0f), 0.0, 0.1);
}

TEST(KelMProcessor, handsOutTheSharedSilenceForOutputsPastTheLayout) {
    ProcessorRig rig(kStereo);
    rig.settle();
    const float* outputs[4] = {};
    // The test bypasses process(), so it has to start a new tick itself before rendering, as the
    // gain sum test does before it pulls.
    rig.processor.environment().advanceTick();
    rig.processor.renderOutputs(outputs, 4, kChunk);
    // Addresses are compared, not samples: the two outputs beyond the stereo layout must point at
    // the environment's own zero block, and the first two must not, even though the input has been
    // silent.
    const float* zero = rig.processor.environment().zeroBlock().data();
    EXPECT_NE(outputs[0], zero);
    EXPECT_NE(outputs[1], zero);
    EXPECT_EQ(outputs[2], zero);
    EXPECT_EQ(outputs[3], zero);
}

TEST(KelMProcessor, buildsOneChannelPerLayoutChannel) {
    // The layout is a code, not a channel count; layoutChannelCount translates it. Checking the
    // last channel's index shows that the channels reach up to the expected number.
    for (const std::int32_t layout : {kMono, kStereo, 14}) {
        ProcessorRig rig(layout);
        EXPECT_EQ(rig.processor.kelmChannel(rig.processor.channelCount() - 1).index,
                  GenericPluginProcessor::layoutChannelCount(layout) - 1);
        std::vector<float> x(1024, 0.25f);
        const std::vector<float> y = rig.run(x, rig.processor.channelCount() - 1);
        EXPECT_NEAR(y.back(), 0.25f, 1e-6f) << "layout " << layout << " passes its input without bands";
    }
}

// A band's gain sum gives what the mixer it stands for gives, block by block: the smoothed gain at rest,
// stepped and gliding, the gain scale moving off 1 and back, and the compander's weight coming in.
TEST(KelMProcessor, aBandsGainSumGivesWhatItsMixerGives) {
    constexpr std::int32_t kGainChunk = 64;
    wave::Environment env;
    env.setSampleRate(48000.0f);
    FloatParameterSource gainDb(env, 0.0f);
    gainDb.parameter().setRange(-30.0f, 30.0f);
    FloatParameterSource compander(env, -3.0f);
    compander.parameter().setRange(-30.0f, 30.0f);
    KelMProcessor::Band::GainSum sum(env, 0);
    Mixer mixer(env, 0);
    // The gain sum is driven through the Mixer interface, so both objects receive identical calls.
    // They also share the two sources and the environment, which leaves their own arithmetic as
    // the only possible difference.
    Mixer* const both[] = {&sum, &mixer};
    for (Mixer* m : both) {
        // The range has to include 1.5, the scale assigned at block 10.
        m->setGainRange(0.0f, 2.0f);
        m->addInput(&gainDb, 1.0f);
        m->addInput(&compander, 0.0f);
    }
    for (std::int32_t block = 0; block < 90; ++block) {
        SCOPED_TRACE(block);
        // Block 3 steps the gain to 6 dB, while block 6 starts a glide to -4 dB, so the two kinds
        // of change are compared separately.
        if (block == 3) gainDb.parameter().setTarget(6.0f, 0.0f);
        if (block == 6) gainDb.setValue(-4.0f, nullptr);
        for (Mixer* m : both) {
            // Each weight's glide is over well before the next change: the scale rests at 1.5 too.
            if (block == 10) m->gain(0)->assign(1.5f);
            // At 64 frames per block and 48 kHz, the 30 blocks since the scale moved to 1.5 last
            // 40 ms. The compander's weight follows 24 blocks, or 32 ms, later.
            if (block == 40) m->gain(0)->assign(1.0f);
            if (block == 64) m->gain(1)->assign(1.0f);
        }
        // Starts a new tick once for both pulls, so the shared sources supply the same block to
        // the sum and to the mixer.
        env.advanceTick();
        const wave::BasicBlock<float>& a = sum.pull(kGainChunk);
        // Copied before the mixer is pulled, so the comparison does not depend on what that pull
        // does to the block behind the reference.
        const std::vector<float> fast(a.data(), a.data() + kGainChunk);
        const wave::BasicBlock<float>& b = mixer.pull(kGainChunk);
        // Equal samples are not enough: both must also agree on whether the block counts as
        // constant.
        EXPECT_EQ(sum.isConstant(), mixer.isConstant());
        for (std::int32_t i = 0; i < kGainChunk; ++i)
            ASSERT_FLOAT_EQ(fast[static_cast<std::size_t>(i)], b[i]) << i;
        // Moves time on by the frames just pulled; without it the glides would have no elapsed
        // time to follow.
        env.advance(kGainChunk, 0);
    }
}

// A settled Zero Latency chain repeats its cascade without asking its bands, and its bands' sources still
// count every chunk as rendered: a gain, frequency or Q moved after a long settled stretch glides from where
// it stood instead of jumping, and the chain settles and repeats again after the glide.
TEST(KelMProcessor, aSettledChainRepeatsUnaskedAndStillGlidesToEachNewValue) {
    struct Case {
        int offset;
        float value;
        const char* name;
    };
    const Case cases[] = {
        {K::kBandGain, -6.0f, "gain"},
        {K::kBandFrequency, std::log2(3000.0f), "frequency"},
        {K::kBandQ, EQFilter::qToNormalized(4.0f), "Q"},
    };
    // Adds up the repeat counters of all band filters on all channels. The counters keep growing
    // over the processor's life, so the test looks at their increase, not at a single reading.
    const auto steadyRepeats = [](KelMProcessor& processor) {
        std::int64_t sum = 0;
        for (std::int32_t c = 0; c < processor.channelCount(); ++c)
            for (std::int32_t b = 0; b < K::kBandCount; ++b)
                sum += processor.kelmChannel(c).bandFilter(b).steadyRepeats();
        return sum;
    };
    // Gain is smoothed once in the band, whereas frequency and Q are smoothed in a channel's own
    // filter; for those, channel 0 stands for the rest.
    const auto isGliding = [](KelMProcessor& processor, int offset) {
        if (offset == K::kBandGain) return processor.band(1).smoothedGain.parameter().isRamping();
        EQFilter& filter = processor.kelmChannel(0).bandFilter(1);
        return (offset == K::kBandFrequency ? filter.frequency : filter.q)
            .embeddedSource()
            .parameter()
            .isRamping();
    };
    for (const std::int32_t layout : {kMono, kStereo}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (layout == kMono ? " mono" : " stereo"));
            ProcessorRig rig(layout);
            for (int b = 0; b < 3; ++b) {
                // The shift places the bands at 250, 1000 and 4000 Hz. Band 1, the one moved
                // later, sits on the 1000 Hz tone with 9 dB; its neighbours cut by 4 dB.
                rig.useBand(b, 0.0f, 250.0f * static_cast<float>(1 << (2 * b)), b == 1 ? 9.0f : -4.0f);
                rig.setBand(b, K::kBandDynamicsEnabled, 0.0f);
            }
            const std::vector<float> tone = sine(1000.0f, 0.1f, static_cast<std::size_t>(kRate) / 2);
            rig.run(tone);
            const std::int64_t settled = steadyRepeats(rig.processor);
            EXPECT_GT(settled, 0) << "a settled chain repeats unasked";
            rig.setBand(1, c.offset, c.value);
            // Exactly one block, about 5.8 ms, so that the glide is still running when it is
            // checked; a longer run could let it finish unseen.
            rig.run(std::vector<float>(tone.begin(), tone.begin() + kChunk));
            EXPECT_TRUE(isGliding(rig.processor, c.offset)) << "a moved value glides from where it stood";
            rig.run(tone);
            // The half-second tone spans 87 blocks, leaving room for the glide to end and for more
            // than ten further repeats to be counted.
            EXPECT_GT(steadyRepeats(rig.processor), settled + 10)
                << "the chain settles again after the glide";
        }
    }
}

} // namespace
