/*
 * Loads the built plug-in as a host would and holds its identity, parameter texts, saved state and
 * audio to fixed values. Each test makes its ScriptedHost before the plug-in, so the host outlives
 * it and can be asked afterwards which calls the plug-in made. Tests that process audio or cycle
 * through instances first go through start, which opens the plug-in and gives it rate and block
 * size before switching it on; the others ask a plug-in that has only been loaded.
 */
#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using vst2::testing::LoadedPlugin;
using vst2::testing::ScriptedHost;

// Hosts hand at least 64 bytes for names and texts, more than the old ABI's 8.
constexpr int kTextCapacity = 64;

// The buffer starts with a text of its own, so an opcode that writes nothing returns "untouched"
// and cannot pass for one that answers with an empty string.
std::string text(LoadedPlugin& plugin, VstInt32 opcode, VstInt32 index = 0) {
    char buffer[kTextCapacity] = "untouched";
    plugin.dispatch(opcode, index, 0, buffer);
    return buffer;
}

std::vector<float> parameters(LoadedPlugin& plugin) {
    std::vector<float> values;
    for (int i = 0; i < 10; ++i)
        values.push_back(plugin.getParameter(i));
    return values;
}

// Rate and block size come before effMainsChanged, since that call is where a VST2 plug-in
// prepares for processing.
void start(LoadedPlugin& plugin, float rate = 44100.0f, VstIntPtr block = 512) {
    plugin.dispatch(effOpen);
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    plugin.dispatch(effSetBlockSize, 0, block);
    plugin.dispatch(effMainsChanged, 0, 1);
}

TEST(LumValePlugin, presentsItsIdentityAndCapabilities) {
    ScriptedHost host;
    LoadedPlugin plugin(LUMVALE_PLUGIN_PATH);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    AEffect* e = plugin.effect();
    // The four letters packed with the first in the highest byte, 0x514A575A. Hosts find the
    // plug-in of a saved project by this number, so it must not change.
    EXPECT_EQ(e->uniqueID, ('Q' << 24) | ('J' << 16) | ('W' << 8) | 'Z');
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->numParams, 10);
    EXPECT_EQ(e->numPrograms, 1);
    EXPECT_EQ(e->initialDelay, 0);
    // The synth flag is in the mask but not in the expected value, so it has to be clear; flags
    // outside the mask are not looked at.
    EXPECT_EQ(e->flags & (effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth),
              effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks);
    EXPECT_EQ(text(plugin, effGetEffectName), "Lum Vale");
    EXPECT_EQ(text(plugin, effGetProductString), "Lum Vale");
    EXPECT_EQ(text(plugin, effGetVendorString), "Tressling Technologies");
    EXPECT_EQ(plugin.dispatch(effGetVendorVersion), 101);
    EXPECT_EQ(plugin.dispatch(effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ(plugin.dispatch(effGetTailSize), 1) << "no tail";
    EXPECT_EQ(text(plugin, effGetProgramName), "");
    // In VST2, 1 means yes, -1 no and 0 that the plug-in does not know the question.
    const std::pair<const char*, VstIntPtr> kCanDo[] = {
        {"conformsToWindowRules", 1}, {"receiveVstTimeInfo", 1}, {"bypass", 1},
        {"openCloseAnyThread", -1},   {"sendVstMidiEvents", -1}, {"receiveVstEvents", -1},
        {"plugAsSend", 0},            {"plugAsChannelInsert", 0},
    };
    for (const auto& [question, answer] : kCanDo) {
        std::string asked = question;
        EXPECT_EQ(plugin.dispatch(effCanDo, 0, 0, asked.data()), answer) << question;
    }
    VstPinProperties pin{};
    ASSERT_EQ(plugin.dispatch(effGetOutputProperties, 1, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "2");
    EXPECT_TRUE(pin.flags & kVstPinIsStereo);
}

TEST(LumValePlugin, namesAndShowsItsParametersInUtf8) {
    ScriptedHost host;
    LoadedPlugin plugin(LUMVALE_PLUGIN_PATH);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    EXPECT_EQ(text(plugin, effGetParamName, 6), "Damping Rate Over Distance") << "whole, past 8 bytes";
    // The default 0.1f written with nine significant digits, not rounded for display.
    EXPECT_EQ(text(plugin, effGetParamDisplay, 0), "0.100000001m");
    plugin.setParameter(1, 0.0f);
    // The two bytes are the degree sign in UTF-8. The unit is part of the value's text, so the
    // label below stays empty.
    EXPECT_EQ(text(plugin, effGetParamDisplay, 1), "-90\xc2\xb0");
    EXPECT_EQ(text(plugin, effGetParamLabel, 1), "");
    EXPECT_EQ(plugin.getParameter(1), 0.0f);
    EXPECT_EQ(plugin.getParameter(3), 0.175f);
    EXPECT_EQ(plugin.dispatch(effCanBeAutomated, 9), 1);
}

TEST(LumValePlugin, carriesItsParametersInAChunkToASecondInstance) {
    ScriptedHost host;
    LoadedPlugin first(LUMVALE_PLUGIN_PATH), second(LUMVALE_PLUGIN_PATH);
    ASSERT_NE(first.effect(), nullptr) << first.error();
    ASSERT_NE(second.effect(), nullptr) << second.error();
    // All different, so that values restored to the wrong index would show.
    const float values[10] = {0.3f, 0.2f, 0.4f, 0.6f, 0.7f, 0.1f, 0.9f, 0.35f, 0.65f, 1.0f};
    for (int i = 0; i < 10; ++i)
        first.setParameter(i, values[i]);
    void* data = nullptr;
    const VstIntPtr size = first.dispatch(effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 8);
    std::vector<unsigned char> chunk(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    // Leaves only the calls made while the second instance restores the state to be counted.
    host.clearCalls();
    EXPECT_EQ(second.dispatch(effSetChunk, 0, size, chunk.data()), 1);
    EXPECT_EQ(parameters(second), parameters(first));
    // Restored through setParameterNotifyingHost: the host hears each value.
    EXPECT_EQ(host.automations().size(), 10u);
    void* presetData = nullptr;
    // Index 1 asks for the program's chunk, index 0 for the whole bank's.
    EXPECT_EQ(second.dispatch(effGetChunk, 1, 0, &presetData), size) << "the program's chunk is the state";
}

TEST(LumValePlugin, playsTheMeanOfItsInputs25SamplesLateAtTheDefaults) {
    ScriptedHost host;
    LoadedPlugin plugin(LUMVALE_PLUGIN_PATH);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    start(plugin);
    // The outputs start at 9, so a sample the plug-in failed to write could not pass for silence.
    std::vector<float> left(512, 0.0f), right(512, 0.0f), outLeft(512, 9.0f), outRight(512, 9.0f);
    left[0] = 1.0f;
    right[0] = 0.5f;
    float* ins[2] = {left.data(), right.data()};
    float* outs[2] = {outLeft.data(), outRight.data()};
    plugin.processReplacing(ins, outs, 512);
    // The mean of both inputs, (1 + 0.5) / 2, on either side.
    EXPECT_FLOAT_EQ(outLeft[25], 0.75f);
    EXPECT_FLOAT_EQ(outRight[25], 0.75f);
    EXPECT_EQ(outLeft[24], 0.0f);
    EXPECT_EQ(left[0], 1.0f) << "the inputs are left alone";
    // In place, with a host block longer than the prepared one.
    std::vector<float> l(2000, 0.0f), r(2000, 0.0f);
    // Sample 1500 lies in the third stretch of 512, so the long block has to be worked through to
    // its later parts with the delay intact. Input and output share memory here, and the mean is
    // (1 + 0) / 2 = 0.5.
    l[1500] = 1.0f;
    float* both[2] = {l.data(), r.data()};
    plugin.processReplacing(both, both, 2000);
    EXPECT_FLOAT_EQ(l[1525], 0.5f);
    EXPECT_FLOAT_EQ(r[1525], 0.5f);
    // Switching off and on after playing only has to run through; no output is checked afterwards.
    plugin.dispatch(effMainsChanged, 0, 0);
    plugin.dispatch(effMainsChanged, 0, 1);
}

TEST(LumValePlugin, opensAndClosesMoreInstancesThanOneAfterAnother) {
    ScriptedHost host;
    for (int round = 0; round < 3; ++round) {
        // Destroyed at the end of each round, so the next instance starts after the last one has
        // closed, under the same host.
        LoadedPlugin plugin(LUMVALE_PLUGIN_PATH);
        ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
        start(plugin);
        plugin.setParameter(0, 0.5f);
    }
}

} // namespace
