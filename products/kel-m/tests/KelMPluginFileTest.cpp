/*
 * Loads the built plug-in file through the VST 2 interface, as a host would, and checks it from
 * outside. One test switches processing on, sends a sine through in blocks and compares output
 * with input level, first with no band in use and then with a bell set through the host's 0 to 1
 * parameters. The other reads names and display texts through the dispatcher. Both depend on the
 * plug-in having loaded, so they stop at once if no effect was returned.
 */
#include "products/kel-m/KelMParameters.h"

#include "platform/vst2/AEffect.h"
#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

using vst2::testing::LoadedPlugin;
using vst2::testing::ScriptedHost;

// Comes from the build as a macro that holds the path as a string literal; without it the test
// does not compile.
constexpr const char* kPluginPath = KELM_PLUGIN_PATH;
constexpr float kHostSampleRate = 44100.0f;
// Frame counts given to toneGainDb should be multiples of this, as the 44032 = 172 * 256 used
// below.
constexpr VstInt32 kBlock = 256;
constexpr double kToneHz = 1000.0;
// The stereo inputs that carry the signal; a side chain's follow them.
constexpr std::size_t kMainInputs = 2;
// What hosts in use pass for a parameter's name or display text.
constexpr std::size_t kHostTextBytes = 64;
// The host's unit range of the parameters, from their value ranges.
constexpr float kLowestFrequencyLog2 = 3.321928f;
// With the lower end, the same limits as in the parameter table: log2 of 10 Hz and of 30000 Hz.
constexpr float kHighestFrequencyLog2 = 14.872675f;
constexpr float kGainRangeDb = 30.0f;

// Frequency is linear in log2 of Hz, so the host's value is the share of that span: for 1000 Hz
// (9.965784 - 3.321928) / 11.550747 = 0.5752.
float frequencyUnit(double hz) {
    return (static_cast<float>(std::log2(hz)) - kLowestFrequencyLog2) /
           (kHighestFrequencyLog2 - kLowestFrequencyLog2);
}

// Maps -30 dB to 0, 0 dB to 0.5 and +30 dB to 1; 9 dB gives 39 / 60 = 0.65.
float gainUnit(float db) {
    return (db + kGainRangeDb) / (2.0f * kGainRangeDb);
}

/** The level of the last half of channel 0's output over that of the input, in dB, for a tone on the two
    main inputs. Every buffer the plug-in declares is passed, the side chain's silent, as a host passes them.
 */
double toneGainDb(LoadedPlugin& plugin, std::size_t frames) {
    const auto inputCount = static_cast<std::size_t>(plugin.effect()->numInputs);
    const auto outputCount = static_cast<std::size_t>(plugin.effect()->numOutputs);
    std::vector<float> tone(frames);
    for (std::size_t i = 0; i < frames; ++i)
        tone[i] = 0.1f * static_cast<float>(std::sin(2.0 * std::numbers::pi * kToneHz *
                                                     static_cast<double>(i) / kHostSampleRate));
    const std::vector<float> silence(kBlock, 0.0f);
    std::vector<std::vector<float>> inputs(inputCount, silence);
    // As long as the whole tone, unlike the silent inputs, which are one block long and passed
    // again for each block.
    std::vector<std::vector<float>> outputs(outputCount, std::vector<float>(frames));
    std::vector<float*> inputPointers(inputCount);
    std::vector<float*> outputPointers(outputCount);
    // Goes through whole blocks only; a shorter remainder would stay unprocessed and leave zeros
    // at the end of the output.
    for (std::size_t at = 0; at + kBlock <= frames; at += kBlock) {
        for (std::size_t channel = 0; channel < inputCount; ++channel)
            inputPointers[channel] = channel < kMainInputs ? tone.data() + at : inputs[channel].data();
        for (std::size_t channel = 0; channel < outputCount; ++channel)
            outputPointers[channel] = outputs[channel].data() + at;
        plugin.processReplacing(inputPointers.data(), outputPointers.data(), kBlock);
    }
    double inSum = 0.0;
    double outSum = 0.0;
    // Skips the first half, where the filter is still settling. For 44032 frames 22016 remain,
    // about 499 periods of the tone, so a partial period hardly matters.
    for (std::size_t i = frames / 2; i < frames; ++i) {
        inSum += static_cast<double>(tone[i]) * tone[i];
        outSum += static_cast<double>(outputs[0][i]) * outputs[0][i];
    }
    // The sums are powers, hence the factor 10 and not 20: a gain of 9 dB makes their ratio about
    // 7.94.
    return 10.0 * std::log10(outSum / inSum);
}

// Reads a text the way a host does, from a buffer the plug-in fills. The bounded length keeps the
// read inside the buffer even if no terminator was written.
std::string hostText(LoadedPlugin& plugin, VstInt32 opcode, int index) {
    std::vector<char> buffer(kHostTextBytes, '\0');
    plugin.dispatch(opcode, index, 0, buffer.data());
    return {buffer.data(), ::strnlen(buffer.data(), buffer.size())};
}

TEST(KelMPluginFile, loadsInAHostAndBoostsAToneByABellSetThroughTheHostsParameters) {
    ScriptedHost host;
    LoadedPlugin plugin(kPluginPath);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    EXPECT_EQ(plugin.effect()->uniqueID, fourCharId('D', 'K', '3', 'p'));
    EXPECT_EQ(plugin.effect()->numParams, KelMParameters::kParameterCount);
    EXPECT_EQ(plugin.effect()->numInputs, 4) << "stereo and its side chain";
    EXPECT_EQ(plugin.effect()->numOutputs, 2);
    EXPECT_EQ(plugin.dispatch(effGetVendorVersion), 3100) << "version 3.1.0";

    // Rate and block size are given while processing is still off, and mains on comes last, the
    // order VST 2 hosts follow.
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, kHostSampleRate);
    plugin.dispatch(effSetBlockSize, 0, kBlock);
    plugin.dispatch(effMainsChanged, 0, 1);
    constexpr std::size_t kFrames = 44032;
    EXPECT_NEAR(toneGainDb(plugin, kFrames), 0.0, 0.05) << "no band in use: the tone passes";

    // Three settings are enough, because by their defaults the band is already enabled and shaped
    // as a bell.
    plugin.setParameter(KelMParameters::bandParameterIndex(0, KelMParameters::kBandUsed), 1.0f);
    plugin.setParameter(KelMParameters::bandParameterIndex(0, KelMParameters::kBandFrequency),
                        frequencyUnit(kToneHz));
    plugin.setParameter(KelMParameters::bandParameterIndex(0, KelMParameters::kBandGain), gainUnit(9.0f));
    EXPECT_NEAR(toneGainDb(plugin, kFrames), 9.0, 0.1);
    plugin.dispatch(effMainsChanged, 0, 0);
}

struct BandName {
    int offset;
    const char* name;
};

// The longest name here has 23 characters; cut to 8 it would read "Band 2 D", so whole names show
// that the texts are not held to the interface's short limits.
TEST(KelMPluginFile, showsAHostEachParameterNameAndDisplayWhole) {
    ScriptedHost host;
    LoadedPlugin plugin(kPluginPath);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    // Band 2, so that the band's number is no accident of the first entries.
    constexpr int kBand = 1;
    const BandName names[] = {
        {KelMParameters::kBandUsed, "Band 2 Used"},
        {KelMParameters::kBandFrequency, "Band 2 Frequency"},
        {KelMParameters::kBandDynamicsEnabled, "Band 2 Dynamics Enabled"},
        {KelMParameters::kBandStereoPlacement, "Band 2 Stereo Placement"},
        {KelMParameters::kBandSolo, "Band 2 Solo"},
    };
    for (const BandName& t : names) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(hostText(plugin, effGetParamName, KelMParameters::bandParameterIndex(kBand, t.offset)),
                  t.name);
    }
    // A display text keeps its unit: the interface's 8 bytes would leave "-30.00 ".
    const int gain = KelMParameters::bandParameterIndex(kBand, KelMParameters::kBandGain);
    // The host's 0 is the bottom of the gain range, -30 dB.
    plugin.setParameter(gain, 0.0f);
    EXPECT_EQ(hostText(plugin, effGetParamDisplay, gain), "-30.00 dB");
}

} // namespace
