#include "ProxyTestFixture.h"

#include "bridge/ipc/SharedPluginBlock.h"
#include "platform/system/Process.h"
#include "platform/vst2/testing/LoadedPlugin.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

using namespace bridge;
using bridge::test::ProxyFixture;
namespace fs = std::filesystem;

namespace {

constexpr VstInt32 kFrames = 256;

/** Channel buffers for one block, filled with a fixed-seed signal. */
struct Block {
    Block(VstInt32 channels, unsigned seed) : samples(static_cast<std::size_t>(channels), std::vector<float>(kFrames)) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> signal(-1.0f, 1.0f);
        for (auto& channel : samples)
            for (float& s : channel) s = signal(random);
        for (auto& channel : samples) pointers.push_back(channel.data());
    }
    float** data() { return pointers.data(); }
    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
};

void writeSettings(const test::BridgeInstall& install, const std::string& stem, const std::string& lines) {
    const fs::path file = install.root / "Documents" / "Corvala" /
                          (sizeof(void*) == 8 ? "SettingsFilesFor64BitPlugins" : "SettingsFilesFor32BitPlugins") /
                          (stem + ".Corvala");
    fs::create_directories(file.parent_path());
    std::ofstream(file) << lines;
}

bool endsWithin(int pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (platform::isAlive(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
    return true;
}

} // namespace

class BridgedAudio : public ProxyFixture {
protected:
    AEffect* start(const std::string& path) {
        startProxy(path);
        EXPECT_TRUE(proxy && proxy->isUsable());
        if (!proxy) return nullptr;
        AEffect* effect = proxy->getAeffect();
        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        effect->dispatcher(effect, effSetBlockSize, 0, kFrames, nullptr, 0.0f);
        effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
        return effect;
    }
};

/** The same exchange with a plug-in of this word size and with one of the other. */
class BridgedAudioWordSizes : public BridgedAudio, public ::testing::WithParamInterface<bool> {};

TEST_P(BridgedAudioWordSizes, givesTheRealPluginsAudioSampleForSample) {
    const bool other = GetParam();
    if (other && *VST2_PEER_TESTPLUGIN_PATH == '\0') GTEST_SKIP() << "no peer build configured";
    const std::string plugin = other ? install->addPlugin(VST2_PEER_TESTPLUGIN_PATH, "Peer.so") : pluginPath;
    AEffect* effect = start(plugin);
    ASSERT_NE(effect, nullptr);
    effect->setParameter(effect, 0, 0.3f);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 0.3f);

    vst2::testing::LoadedPlugin direct(VST2_TESTPLUGIN_PATH);
    ASSERT_NE(direct.effect(), nullptr);
    direct.setParameter(0, 0.3f);
    for (unsigned round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Block in(2, 100 + round), bridged(2, 0), expected(2, 0);
        effect->processReplacing(effect, in.data(), bridged.data(), kFrames);
        direct.processReplacing(in.data(), expected.data(), kFrames);
        for (int c = 0; c < 2; ++c)
            for (VstInt32 i = 0; i < kFrames; ++i) ASSERT_EQ(bridged.samples[c][i], expected.samples[c][i]) << c << ":" << i;
    }
}

INSTANTIATE_TEST_SUITE_P(WordSizes, BridgedAudioWordSizes, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "otherWordSize" : "sameWordSize"; });

TEST_F(BridgedAudio, carriesParameterTextsFromTheRealPlugin) {
    AEffect* effect = start(pluginPath);
    ASSERT_NE(effect, nullptr);
    effect->setParameter(effect, 1, 0.25f);
    char name[64] = {}, label[64] = {}, display[64] = {};
    effect->dispatcher(effect, effGetParamName, 1, 0, name, 0.0f);
    effect->dispatcher(effect, effGetParamLabel, 1, 0, label, 0.0f);
    effect->dispatcher(effect, effGetParamDisplay, 1, 0, display, 0.0f);
    EXPECT_STREQ(name, "Param1");
    EXPECT_STREQ(label, "%");
    EXPECT_STREQ(display, "25.00");
}

TEST_F(BridgedAudio, passesTheInputsThroughOnceTheHostIsGone) {
    const std::string plugin = install->addPlugin(VST2_MIDITESTPLUGIN_PATH, "MidiTestPlugin.so");
    AEffect* effect = start(plugin);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->numOutputs, 6);
    Block in(2, 7), out(6, 0);
    effect->processReplacing(effect, in.data(), out.data(), kFrames);
    EXPECT_EQ(out.samples[5][10], in.samples[1][10] * 0.75f) << "the real plug-in's own output first";

    ASSERT_EQ(::kill(block().get(block::kHostProcessId), SIGKILL), 0);
    Block after(6, 0);
    effect->processReplacing(effect, in.data(), after.data(), kFrames);
    for (int c = 0; c < 6; ++c)
        for (VstInt32 i = 0; i < kFrames; ++i)
            ASSERT_EQ(after.samples[c][i], c < 2 ? in.samples[c][i] : 0.0f) << c << ":" << i;

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(effect->getParameter(effect, 0), 0.0f);
    Block again(6, 0);
    effect->processReplacing(effect, in.data(), again.data(), kFrames);
    EXPECT_EQ(again.samples[1][3], in.samples[1][3]);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds{200}) << "nothing waits any more";
}

TEST_F(BridgedAudio, reportsAndAppliesTheBlockOfLatencyOfPerformanceMode) {
    writeSettings(*install, "TestPlugin", "PERFORMANCE_MODE 1\n");
    AEffect* effect = start(pluginPath);
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f);   // any call refreshes the record
    EXPECT_EQ(effect->initialDelay, kFrames);
    Block first(2, 1), second(2, 2), out1(2, 0), out2(2, 0);
    effect->processReplacing(effect, first.data(), out1.data(), kFrames);
    effect->processReplacing(effect, second.data(), out2.data(), kFrames);
    for (VstInt32 i = 0; i < kFrames; ++i) {
        ASSERT_EQ(out1.samples[0][i], 0.0f) << "the first block comes back silent";
        ASSERT_EQ(out2.samples[0][i], first.samples[0][i]) << "each block returns the one before";
    }
}

TEST_F(BridgedAudio, carriesMidiBothWaysAndCountsWhatTheQueueCannotHold) {
    const std::string plugin = install->addPlugin(VST2_MIDITESTPLUGIN_PATH, "MidiTestPlugin.so");
    AEffect* effect = start(plugin);
    ASSERT_NE(effect, nullptr);
    constexpr int kSent = 600;
    std::vector<VstMidiEvent> notes(kSent);
    std::vector<std::uint8_t> list(sizeof(VstEvents) + kSent * sizeof(VstEvent*));
    auto* events = reinterpret_cast<VstEvents*>(list.data());
    events->numEvents = kSent;
    for (int i = 0; i < kSent; ++i) {
        notes[i].type = kVstMidiType;
        notes[i].byteSize = sizeof(VstMidiEvent);
        notes[i].deltaFrames = i % kFrames;
        notes[i].midiData[0] = static_cast<char>(0x90);
        notes[i].midiData[1] = static_cast<char>(i % 100);
        notes[i].midiData[2] = 100;
        events->events[i] = reinterpret_cast<VstEvent*>(&notes[i]);
    }
    host.clearCalls();
    EXPECT_EQ(effect->dispatcher(effect, effProcessEvents, 0, 0, events, 0.0f), 1);
    EXPECT_EQ(proxy->droppedMidiEvents(), static_cast<std::uint64_t>(kSent - 512));
    Block in(2, 3), out(6, 0);
    effect->processReplacing(effect, in.data(), out.data(), kFrames);
    const auto echoes = host.midiEvents();
    ASSERT_EQ(echoes.size(), 512u) << "every event of the block reaches the plug-in and comes back to the DAW";
    EXPECT_EQ(echoes[0].midiData[1], 12) << "one octave up, as the plug-in sends it";
    EXPECT_EQ(echoes[511].deltaFrames, 511 % kFrames);
}

TEST_F(BridgedAudio, endsAnUnansweringHostOfItsOwnWhenDestroyed) {
    writeSettings(*install, "TestPlugin", "DIRTY_CLOSE 1\n");
    AEffect* effect = start(pluginPath);
    ASSERT_NE(effect, nullptr);
    const int hostPid = block().get(block::kHostProcessId);
    ASSERT_EQ(::kill(hostPid, SIGSTOP), 0);
    close();
    EXPECT_TRUE(endsWithin(hostPid, std::chrono::seconds{15}));
}
