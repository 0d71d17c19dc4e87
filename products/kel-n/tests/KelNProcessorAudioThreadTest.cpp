/*
 * Runs the processor under a probe that counts allocations, locks and system calls while queued
 * parameter changes take effect. Buffers owns the host memory and is built, and played once,
 * before the probe starts, so that its own allocations and the first blocks are not counted. The
 * changes are queued on the test thread; the probed run then picks them up while playing, together
 * with a new tempo.
 */
#include "products/kel-n/KelNProcessor.h"

#include "RealTimeProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using K = KelNParameters;
constexpr std::int32_t kBlock = 512;

void set(KelNProcessor& processor, int index, float value) {
    processor.parameter(index)->setValue(value, 0);
}

/** Host buffers made before the audio thread runs: a tone on both channels. */
struct Buffers {
    // The member vectors below are already sized when this body runs, since default member
    // initialisers come first.
    Buffers() {
        for (std::int32_t i = 0; i < kBlock; ++i)
            in[static_cast<std::size_t>(i)] = 0.3f * std::sin(0.07f * static_cast<float>(i));
    }
    // The tempo is set ahead of each block, as a host does, so the transport call is measured
    // along with process.
    void play(KelNProcessor& processor, std::int32_t blocks, double tempo) {
        const float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {left.data(), right.data()};
        for (std::int32_t b = 0; b < blocks; ++b) {
            processor.setTransport(tempo, 0.0f);
            processor.process(inputs, processor.channelCount(), outputs, processor.channelCount(), kBlock,
                              nullptr);
        }
    }

    // The size goes in parentheses because braces would make a vector with a single element of
    // value 512.
    std::vector<float> in = std::vector<float>(kBlock);
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
};

// The space model, the decay and post EQs, the predelay with its tempo and the analyser switch run on the
// processing thread without allocating, locking or calling the system, in mono and in stereo.
TEST(KelNProcessorAudioThread, appliesEveryKindOfChangeWithoutAllocatingLockingOrCallingTheSystem) {
    for (const bool stereo : {false, true}) {
        SCOPED_TRACE(stereo);
        KelNProcessor processor(stereo);
        Buffers buffers;
        // Plays 20 * 512 = 10240 samples with the default settings first, outside the probe.
        buffers.play(processor, 20, 120.0);

        set(processor, K::kSpace, 0.8f);
        set(processor, K::kDistance, 0.9f);
        set(processor, K::kCharacter, 1.0f);
        set(processor, K::kStereoWidth, 1.2f);
        set(processor, K::kBrightness, 0.2f);
        set(processor, K::kDecayRate, 0.5f);
        set(processor, K::decayBandIndex(2, K::kBandState), 1.0f);
        set(processor, K::decayBandIndex(2, K::kDecayBandRate), 0.8f);
        set(processor, K::postBandIndex(3, K::kBandState), 1.0f);
        set(processor, K::postBandIndex(3, K::kPostBandGain), -9.0f);
        set(processor, K::postBandIndex(4, K::kBandShape), 2.0f);
        set(processor, K::kPredelaySync, 2.0f);
        set(processor, K::kAnalyzerMode, 0.0f);
        set(processor, K::kInputPan, 0.4f);
        // The tempo goes from 120 to 97 BPM while Predelay Sync is on, so the synced predelay is
        // recalculated inside the probed run.
        const realtime::Report report =
            realtime::runAsAudioThread([&] { buffers.play(processor, 40, 97.0); }, std::chrono::seconds(60));
        EXPECT_EQ(report.allocations, 0u);
        EXPECT_EQ(report.locks, 0u);
        // The system call count means something only where the probe could trap the calls;
        // elsewhere it is left unchecked.
        if (report.systemCallsTrapped) {
            EXPECT_EQ(report.systemCalls, 0u) << "first: " << report.firstSystemCall;
        }
    }
}

} // namespace
