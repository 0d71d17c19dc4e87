#include "products/kel-m/KelMProcessor.h"

#include "dravenlit/wave/Environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

constexpr std::int32_t kMono = 0;
constexpr std::int32_t kStereo = 1;
constexpr float kRate = 44100.0f;
constexpr std::int32_t kChunk = 256;
using K = KelMParameters;

std::vector<float> sine(float hz, float amplitude, std::size_t frames) {
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = amplitude *
               static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
    return x;
}

double rms(const std::vector<float>& x, std::size_t from) {
    double sum = 0.0;
    for (std::size_t i = from; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(x.size() - from));
}

double decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

/** One processor at 44.1 kHz, fed the same signal on every channel. */
struct Rig {
    explicit Rig(std::int32_t layout = kStereo) : processor(layout) {}

    void set(int index, float value) { processor.parameter(index)->setValue(value, 0); }
    void setBand(int band, int offset, float value) { set(K::bandParameterIndex(band, offset), value); }
    /** A used band of that shape (index of the Shape parameter) at hz. */
    void useBand(int band, float shape, float hz, float gainDb) {
        setBand(band, K::kBandUsed, 1.0f);
        setBand(band, K::kBandShape, shape);
        setBand(band, K::kBandFrequency, std::log2(hz));
        setBand(band, K::kBandGain, gainDb);
    }

    /** Channel `which` of the output for x on every input. */
    std::vector<float> run(const std::vector<float>& x, std::int32_t which = 0) {
        const std::int32_t channels = processor.channelCount();
        std::vector<std::vector<float>> out(static_cast<std::size_t>(channels), std::vector<float>(x.size()));
        std::vector<const float*> inputs(static_cast<std::size_t>(channels));
        std::vector<float*> outputs(static_cast<std::size_t>(channels));
        for (std::size_t at = 0; at < x.size(); at += kChunk) {
            const auto frames = static_cast<std::int32_t>(std::min<std::size_t>(kChunk, x.size() - at));
            for (std::size_t c = 0; c < inputs.size(); ++c) {
                inputs[c] = x.data() + at;
                outputs[c] = out[c].data() + at;
            }
            processor.process(inputs.data(), channels, outputs.data(), channels, frames, nullptr);
        }
        return out[static_cast<std::size_t>(which)];
    }
    /** Silence long enough for every kernel to be built. */
    void settle() { run(std::vector<float>(static_cast<std::size_t>(kRate))); }
    /** Output over input level of a steady sine, in dB. */
    double gainAt(float hz) {
        const std::vector<float> x = sine(hz, 0.1f, static_cast<std::size_t>(kRate));
        const std::vector<float> y = run(x);
        return decibels(rms(y, y.size() / 2) / rms(x, x.size() / 2));
    }

    KelMProcessor processor;
};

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
        Rig rig;
        rig.set(K::kProcessingMode, static_cast<float>(c.mode));
        rig.settle();
        EXPECT_EQ(rig.processor.GenericPluginProcessor::latency(), c.latency);
        EXPECT_EQ(rig.processor.tailSamples(), 8192);
        std::vector<float> x(16384);
        x[0] = 1.0f;
        const std::vector<float> y = rig.run(x);
        const auto peak = std::max_element(y.begin(), y.end(),
                                           [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_EQ(peak - y.begin(), c.latency);
        EXPECT_NEAR(*peak, 1.0f, 1e-3f);
    }
}

TEST(KelMProcessor, reportsTwiceTheLatencyWithLeftRightAndMidSideBands) {
    Rig rig;
    rig.set(K::kProcessingMode, static_cast<float>(ProcessingMode::naturalPhase));
    rig.useBand(0, 0.0f, 1000.0f, 3.0f);
    rig.setBand(0, K::kBandStereoPlacement, static_cast<float>(StereoPlacement::left));
    rig.useBand(1, 0.0f, 3000.0f, 3.0f);
    rig.setBand(1, K::kBandStereoPlacement, static_cast<float>(StereoPlacement::mid));
    EXPECT_EQ(rig.processor.GenericPluginProcessor::latency(), 640);
    rig.settle();
    EXPECT_FALSE(rig.processor.kelmChannel(0).chain(1).isEmpty());
}

TEST(KelMProcessor, boostsABellBy12DecibelsInEveryModeAndLeavesTwoOctavesAwayAlone) {
    const float qOf4 = EQFilter::qToNormalized(4.0f);
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(c.catches);
        Rig rig;
        rig.set(K::kProcessingMode, static_cast<float>(c.mode));
        rig.useBand(0, 0.0f, 1000.0f, 12.0f);
        rig.setBand(0, K::kBandQ, qOf4);
        rig.settle();
        EXPECT_NEAR(rig.gainAt(1000.0f), 12.0, 0.1);
        EXPECT_NEAR(rig.gainAt(4000.0f), 0.0, 0.2);
        EXPECT_NEAR(rig.gainAt(250.0f), 0.0, 0.2);
    }
}

TEST(KelMProcessor, aBrickwallLowCutRemovesWhatLiesWellBelowIt) {
    for (const ProcessingMode mode : {ProcessingMode::zeroLatency, ProcessingMode::linearPhase}) {
        Rig rig;
        rig.set(K::kProcessingMode, static_cast<float>(mode));
        rig.useBand(0, 2.0f, 1000.0f, 0.0f);
        rig.setBand(0, K::kBandSlope, static_cast<float>(EQFilter::Brickwall));
        rig.settle();
        EXPECT_LT(rig.gainAt(250.0f), -60.0) << static_cast<int>(mode);
        EXPECT_NEAR(rig.gainAt(4000.0f), 0.0, 0.5) << static_cast<int>(mode);
    }
}

TEST(KelMProcessor, handsOutTheSharedSilenceForOutputsPastTheLayout) {
    Rig rig(kStereo);
    rig.settle();
    const float* outputs[4] = {};
    rig.processor.environment().advanceTick();
    rig.processor.renderOutputs(outputs, 4, kChunk);
    const float* zero = rig.processor.environment().zeroBlock().data();
    EXPECT_NE(outputs[0], zero);
    EXPECT_NE(outputs[1], zero);
    EXPECT_EQ(outputs[2], zero);
    EXPECT_EQ(outputs[3], zero);
}

TEST(KelMProcessor, buildsOneChannelPerLayoutChannel) {
    for (const std::int32_t layout : {kMono, kStereo, 14}) {
        Rig rig(layout);
        EXPECT_EQ(rig.processor.kelmChannel(rig.processor.channelCount() - 1).index,
                  GenericPluginProcessor::layoutChannelCount(layout) - 1);
        std::vector<float> x(1024, 0.25f);
        const std::vector<float> y = rig.run(x, rig.processor.channelCount() - 1);
        EXPECT_NEAR(y.back(), 0.25f, 1e-6f) << "layout " << layout << " passes its input without bands";
    }
}

} // namespace
