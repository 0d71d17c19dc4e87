/*
 * Tests the way back, from the plug-in in its host process to the DAW, whose part a scripted host
 * plays. In the first test the plug-in asks its host questions while it processes and puts the
 * answers into its product string, which the test reads through the proxy. In the second it
 * reports automation from inside setParameter, and the test checks that the gestures arrive in
 * order and do not hold up the call that caused them. The environment variables that switch this
 * behaviour on are set before the proxy starts.
 */
#include "ProxyTestFixture.h"

#include "bridge/ipc/SharedPluginBlock.h"
#include "platform/testing/ScopedEnvironment.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace bridge;
using bridge::test::ProxyFixture;
using vst2::testing::ScriptedHost;
namespace fs = std::filesystem;

using platform::testing::ScopedEnvironment;

namespace {

// Differs on purpose from the 256 announced by effSetBlockSize below, so that the answer bs=100
// can only come from the block being processed.
constexpr VstInt32 kCallbackFrames = 100;

/** One silent stereo block through the bridge. */
void processOneBlock(AEffect* effect) {
    std::array<std::vector<float>, 2> in{std::vector<float>(kCallbackFrames),
                                         std::vector<float>(kCallbackFrames)};
    std::array<std::vector<float>, 2> out{std::vector<float>(kCallbackFrames),
                                          std::vector<float>(kCallbackFrames)};
    std::array<float*, 2> inputs{in[0].data(), in[1].data()};
    std::array<float*, 2> outputs{out[0].data(), out[1].data()};
    effect->processReplacing(effect, inputs.data(), outputs.data(), kCallbackFrames);
}

/** The real plug-in's product string as the DAW reads it, without the bridge's prefix. */
std::string productString(AEffect* effect) {
    std::array<char, kVstMaxProductStrLen> text{};
    effect->dispatcher(effect, effGetProductString, 0, 0, text.data(), 0.0f);
    const std::string answer = text.data();
    const std::string prefix = "[Corvala]";
    // An answer without the prefix is returned whole, so a comparison that fails shows the full
    // text.
    return answer.starts_with(prefix) ? answer.substr(prefix.size()) : answer;
}

} // namespace

/** The real plug-in asks its host, running in an auxiliary host of its own word size or of the other. */
class BridgedCallbacks : public ProxyFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        // Skips before the base set-up runs, and GoogleTest then leaves out the test body.
        if (GetParam() && *VST2_PEER_TESTPLUGIN_PATH == '\0') GTEST_SKIP() << "no peer build configured";
        ProxyFixture::SetUp();
    }
    std::string plugin() {
        return GetParam() ? install->addPlugin(VST2_PEER_TESTPLUGIN_PATH, "PeerPlugin.so") : pluginPath;
    }
};

// The expected text combines several sources: the rate from effSetSampleRate, the frames of the
// running block, the two can-do answers, the tempo and the two latencies. The scripted 7 arrives
// as 1, while -1 arrives unchanged.
TEST_P(BridgedCallbacks, thePluginHearsTheDawsAnswersWhereverTheyAreAnswered) {
    ScopedEnvironment asking("TESTPLUGIN_ASK_HOST", "1");
    host.setCanDo("sendVstMidiEvent", -1);    // a table answer, collected at the start
    host.setCanDo("receiveVstSysexEvent", 7); // asked on the callback channel; any answer but 0 is yes
    host.setInputLatency(64);
    host.setOutputLatency(96);
    VstTimeInfo time{};
    time.tempo = 133.5;
    time.sampleRate = 88200.0;
    time.flags = kVstTempoValid;
    host.setTimeInfo(time);
    ASSERT_NE(startProxy(plugin()), nullptr);
    ASSERT_TRUE(proxy->isUsable());
    AEffect* effect = proxy->getAeffect();
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 88200.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, 256, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);

    processOneBlock(effect);
    EXPECT_EQ(productString(effect), "sr=88200 bs=100 cd=-1,1 t=133.5 l=0,0")
        << "a latency is the proxy's refreshed value, and there is none before the first refresh";
    // The second block finds the latencies refreshed, so 0,0 has become 64,96 and the rest of the
    // text is the same.
    processOneBlock(effect);
    EXPECT_EQ(productString(effect), "sr=88200 bs=100 cd=-1,1 t=133.5 l=64,96");
    const auto canDos = host.callsOf(audioMasterCanDo);
    ASSERT_FALSE(canDos.empty());
    EXPECT_EQ(canDos.back().text, "receiveVstSysexEvent") << "the text outside the table reached the DAW";
}

INSTANTIATE_TEST_SUITE_P(WordSizes, BridgedCallbacks, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "otherWordSize" : "sameWordSize"; });

class BridgedAutomation : public ProxyFixture {};

TEST_F(BridgedAutomation, reachesTheDawOnceEachAndNeverHoldsTheParameterCallThatCausedIt) {
    // The plug-in automates from inside setParameter; the host forwards each gesture at once.
    install->writeSettings("TestPlugin", "LEGACY_INTEGRATED_MODE 0\n");
    ScopedEnvironment automating("TESTPLUGIN_AUTOMATE", "1");
    ASSERT_NE(startProxy(pluginPath), nullptr);
    ASSERT_TRUE(proxy->isUsable());
    AEffect* effect = proxy->getAeffect();
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    // Makes sure that the setting written above reached the shared block, since the test is about
    // this mode.
    ASSERT_EQ(block().get(block::kLegacyIntegratedMode), 0);

    const std::vector<float> values{0.25f, 0.5f, 0.75f};
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        const auto before = std::chrono::steady_clock::now();
        effect->setParameter(effect, 2, values[i]);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds{2})
            << "the parameter call waited for the replay of its own gesture";
        // The gesture may reach the DAW after setParameter has returned. The count is cumulative,
        // so round 0 waits for one call and round 2 for three, and no gesture is still pending
        // when the next value is set.
        ASSERT_TRUE(host.waitForCalls(audioMasterAutomate, i + 1, std::chrono::seconds{5}));
    }
    // Quarter steps are exact in binary floating point, so plain equality will do. A doubled, lost
    // or reordered gesture would change the list.
    const std::vector<ScriptedHost::Automation> expected{{2, 0.25f}, {2, 0.5f}, {2, 0.75f}};
    EXPECT_EQ(host.automations(), expected);
    EXPECT_EQ(effect->getParameter(effect, 2), 0.75f);
}
