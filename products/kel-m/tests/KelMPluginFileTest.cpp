#include "products/kel-m/KelMParameters.h"

#include "platform/vst2/AEffect.h"
#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using vst2::testing::LoadedPlugin;
using vst2::testing::ScriptedHost;

constexpr const char* kPluginPath = KELM_PLUGIN_PATH;
constexpr float kRate = 44100.0f;
constexpr VstInt32 kBlock = 256;
constexpr double kToneHz = 1000.0;
// The host's unit range of the parameters, from their value ranges.
constexpr float kLowestFrequencyLog2 = 3.321928f;
constexpr float kHighestFrequencyLog2 = 14.872675f;
constexpr float kGainRangeDb = 30.0f;

float frequencyUnit(double hz) {
    return (static_cast<float>(std::log2(hz)) - kLowestFrequencyLog2) /
           (kHighestFrequencyLog2 - kLowestFrequencyLog2);
}

float gainUnit(float db) {
    return (db + kGainRangeDb) / (2.0f * kGainRangeDb);
}

/** The level of the last half of channel 0's output over that of the input, in dB, for a stereo tone. */
double toneGainDb(LoadedPlugin& plugin, std::size_t frames) {
    std::vector<float> in(frames);
    for (std::size_t i = 0; i < frames; ++i)
        in[i] = 0.1f * static_cast<float>(
                           std::sin(2.0 * std::numbers::pi * kToneHz * static_cast<double>(i) / kRate));
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    for (std::size_t at = 0; at + kBlock <= frames; at += kBlock) {
        float* inputs[2] = {in.data() + at, in.data() + at};
        float* outputs[2] = {left.data() + at, right.data() + at};
        plugin.processReplacing(inputs, outputs, kBlock);
    }
    double inSum = 0.0;
    double outSum = 0.0;
    for (std::size_t i = frames / 2; i < frames; ++i) {
        inSum += static_cast<double>(in[i]) * in[i];
        outSum += static_cast<double>(left[i]) * left[i];
    }
    return 10.0 * std::log10(outSum / inSum);
}

TEST(KelMPluginFile, loadsInAHostAndBoostsAToneByABellSetThroughTheHostsParameters) {
    ScriptedHost host;
    LoadedPlugin plugin(kPluginPath);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    EXPECT_EQ(plugin.effect()->uniqueID, fourCharId('D', 'K', '3', 'p'));
    EXPECT_EQ(plugin.effect()->numParams, KelMParameters::kParameterCount);
    EXPECT_EQ(plugin.effect()->numOutputs, 2);
    EXPECT_EQ(plugin.dispatch(effGetVendorVersion), 3100) << "version 3.1.0";

    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, kRate);
    plugin.dispatch(effSetBlockSize, 0, kBlock);
    plugin.dispatch(effMainsChanged, 0, 1);
    constexpr std::size_t kFrames = 44032;
    EXPECT_NEAR(toneGainDb(plugin, kFrames), 0.0, 0.05) << "no band in use: the tone passes";

    plugin.setParameter(KelMParameters::bandParameterIndex(0, KelMParameters::kBandUsed), 1.0f);
    plugin.setParameter(KelMParameters::bandParameterIndex(0, KelMParameters::kBandFrequency),
                        frequencyUnit(kToneHz));
    plugin.setParameter(KelMParameters::bandParameterIndex(0, KelMParameters::kBandGain), gainUnit(9.0f));
    EXPECT_NEAR(toneGainDb(plugin, kFrames), 9.0, 0.1);
    plugin.dispatch(effMainsChanged, 0, 0);
}

} // namespace
