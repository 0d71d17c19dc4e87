// The whole plug-in's processReplacing (interface, audio class, component, engine) on a probed audio thread,
// with host parameter changes before every block and blocks of several lengths: no allocation, lock or system
// call.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "RealTimeProbe.h"
#include "StartedModule.h"

namespace {

VstTimeInfo timeInfo{};

/** A host that answers from the audio thread without allocating (the scripted host records its calls). */
VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    switch (opcode) {
    case audioMasterGetTime: return reinterpret_cast<VstIntPtr>(&timeInfo);
    case audioMasterGetCurrentProcessLevel: return kVstProcessLevelRealtime;
    case audioMasterVersion: return 2400;
    case audioMasterGetSampleRate: return 48000;
    case audioMasterGetBlockSize: return 512;
    default: return 0;
    }
}

TEST(KV70AudioThread, ProcessingWithHostChangesEachBlockNeitherAllocatesNorLocks) {
    kv70_test::StartedModule module;
    ASSERT_TRUE(module.started);
    timeInfo.sampleRate = 48000.0;
    timeInfo.tempo = 120.0;
    timeInfo.flags = kVstTransportPlaying | kVstTempoValid;
    Qaln::APP::PlugIn* plugIn = module.create(&quietHost);
    ASSERT_NE(plugIn, nullptr);
    AEffect* effect = plugIn->getAeffect();
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, 512, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    static constexpr int kBlocks = 300;
    alignas(16) static float left[512];
    alignas(16) static float right[512];
    float* inputs[2] = {left, right};
    float* outputs[2] = {left, right};
    // One block outside the probe: the audio thread's first call records its thread.
    effect->processReplacing(effect, inputs, outputs, 64);
    const realtime::Report report = realtime::runAsAudioThread(
        [&] {
            static constexpr int kLengths[] = {512, 300, 128, 32, 7};
            for (int block = 0; block < kBlocks; ++block) {
                const int frames = kLengths[block % 5];
                for (int i = 0; i < frames; ++i)
                    left[i] = right[i] = 0.2f * std::sin(0.05f * static_cast<float>(block * 512 + i));
                for (int k = 0; k < 3; ++k) {
                    static constexpr int kMoving[] = {0, 1, 2, 4, 5, 6, 7, 11, 12, 13};
                    effect->setParameter(effect, kMoving[(block + k) % 10],
                                         static_cast<float>((block + k) % 9) / 8.0f);
                }
                effect->processReplacing(effect, inputs, outputs, frames);
            }
        },
        std::chrono::seconds(30));
    EXPECT_EQ(report.allocations, 0u);
    EXPECT_EQ(report.locks, std::size_t{kBlocks}) << "one try of the processing lock per block, nothing else";
    EXPECT_EQ(report.systemCalls, 0u) << "first: " << report.firstSystemCall;
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    kv70_test::close(plugIn);
}

} // namespace
