#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include "RealTimeProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

using vst2::testing::LoadedPlugin;
using vst2::testing::ScriptedHost;

// Cross-fades run through the blocks (a change every fifth block), the recomputation included: nothing
// allocates or calls the system, and the only lock is the processor's callback lock, once a block.
TEST(LumValeAudioThread, crossFadesWithoutAllocatingOrCallingTheSystemAndLocksOnlyTheCallbackLock) {
    ScriptedHost host;
    LoadedPlugin plugin(LUMVALE_PLUGIN_PATH);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    plugin.dispatch(effOpen);
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    plugin.dispatch(effSetBlockSize, 0, 512);
    plugin.dispatch(effMainsChanged, 0, 1);
    std::vector<float> left(512), right(512), outLeft(512), outRight(512);
    for (std::size_t s = 0; s < left.size(); ++s) {
        left[s] = std::sin(0.05f * static_cast<float>(s));
        right[s] = std::cos(0.02f * static_cast<float>(s));
    }
    AEffect* e = plugin.effect();
    // The changes come from the host's other thread, as automation does: a change tells the editor through
    // a message, which the audio thread never sends.
    constexpr int kRounds = 8, kBlocksPerRound = 5;
    for (int round = 0; round < kRounds; ++round) {
        e->setParameter(e, 1, 0.1f * static_cast<float>(round));
        const realtime::Report report = realtime::runAsAudioThread(
            [&] {
                float* ins[2] = {left.data(), right.data()};
                float* outs[2] = {outLeft.data(), outRight.data()};
                for (int block = 0; block < kBlocksPerRound; ++block)
                    e->processReplacing(e, ins, outs, 512);
            },
            std::chrono::seconds(30));
        EXPECT_EQ(report.allocations, 0u) << round;
        EXPECT_EQ(report.locks, static_cast<std::size_t>(kBlocksPerRound)) << round;
        if (report.systemCallsTrapped) {
            EXPECT_EQ(report.systemCalls, 0u) << "first: " << report.firstSystemCall;
        }
    }
}

// Automation the host sends on its audio thread, between blocks: the change is only marked there, and the
// editor hears of it from the message thread.
TEST(LumValeAudioThread, takesAutomationOnTheAudioThreadWithoutAllocatingOrLocking) {
    ScriptedHost host;
    LoadedPlugin plugin(LUMVALE_PLUGIN_PATH);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    plugin.dispatch(effOpen);
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    plugin.dispatch(effSetBlockSize, 0, 256);
    plugin.dispatch(effMainsChanged, 0, 1);
    std::vector<float> left(256, 0.25f), right(256, -0.25f), outLeft(256), outRight(256);
    AEffect* e = plugin.effect();
    constexpr int kBlocks = 10;
    const realtime::Report report = realtime::runAsAudioThread(
        [&] {
            float* ins[2] = {left.data(), right.data()};
            float* outs[2] = {outLeft.data(), outRight.data()};
            for (int block = 0; block < kBlocks; ++block) {
                e->setParameter(e, block % 10, 0.05f + 0.09f * static_cast<float>(block));
                e->processReplacing(e, ins, outs, 256);
            }
        },
        std::chrono::seconds(30));
    EXPECT_EQ(report.allocations, 0u);
    EXPECT_EQ(report.locks, static_cast<std::size_t>(kBlocks));
    if (report.systemCallsTrapped) {
        EXPECT_EQ(report.systemCalls, 0u) << "first: " << report.firstSystemCall;
    }
    EXPECT_FLOAT_EQ(e->getParameter(e, 9), 0.05f + 0.09f * 9.0f);
}

} // namespace
