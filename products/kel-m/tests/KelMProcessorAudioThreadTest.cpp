#include "products/kel-m/KelMProcessor.h"

#include "RealTimeProbe.h"
#include "products/kel-m/tests/KelMLayouts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using K = KelMParameters;
using kelm_test::kStereo;
constexpr std::int32_t kBlock = 512;

void set(KelMProcessor& processor, int band, int offset, float value) {
    processor.parameter(K::bandParameterIndex(band, offset))->setValue(value, 0);
}

/** Host buffers made before the audio thread runs: a tone on both channels. */
struct Buffers {
    Buffers() {
        for (std::int32_t i = 0; i < kBlock; ++i)
            in[static_cast<std::size_t>(i)] = 0.3f * std::sin(0.07f * static_cast<float>(i));
    }
    void play(KelMProcessor& processor, std::int32_t blocks) {
        const float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {left.data(), right.data()};
        for (std::int32_t b = 0; b < blocks; ++b)
            processor.process(inputs, 2, outputs, 2, kBlock, nullptr);
    }

    std::vector<float> in = std::vector<float>(kBlock);
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
};

// Value changes, a band switched on and off and dynamic bands, in every mode, reach the graph without
// allocating, locking or calling the system; only a change of mode or resolution may.
TEST(KelMProcessorAudioThread, processesValueChangesAndDynamicBandsInEveryMode) {
    for (const ProcessingMode mode :
         {ProcessingMode::zeroLatency, ProcessingMode::naturalPhase, ProcessingMode::linearPhase}) {
        SCOPED_TRACE(static_cast<int>(mode));
        KelMProcessor processor(kStereo);
        processor.parameter(K::kProcessingMode)->setValue(static_cast<float>(mode), 0);
        processor.parameter(K::kAutoGain)->setValue(1.0f, 0);
        for (int b = 0; b < 3; ++b) {
            set(processor, b, K::kBandUsed, 1.0f);
            set(processor, b, K::kBandGain, 4.0f);
        }
        set(processor, 1, K::kBandDynamicsEnabled, 1.0f);
        set(processor, 1, K::kBandDynamicRange, -6.0f);
        set(processor, 2, K::kBandShape, 1.0f);
        set(processor, 2, K::kBandSolo, 0.0f);
        Buffers buffers;
        buffers.play(processor, 40);

        // Queued off the audio thread, applied on it.
        set(processor, 0, K::kBandGain, -5.0f);
        set(processor, 0, K::kBandFrequency, 11.0f);
        set(processor, 1, K::kBandQ, 0.7f);
        set(processor, 1, K::kBandFrequency, 8.0f);
        // The dynamic band leaves relative ("Auto") detection and its range turns over.
        set(processor, 1, K::kBandThreshold, 0.5f);
        set(processor, 1, K::kBandDynamicRange, 6.0f);
        set(processor, 2, K::kBandUsed, 0.0f);
        set(processor, 3, K::kBandUsed, 1.0f);
        processor.parameter(K::kOutputLevel)->setValue(-0.2f, 0);
        processor.parameter(K::kOutputPan)->setValue(0.3f, 0);
        const realtime::Report report =
            realtime::runAsAudioThread([&] { buffers.play(processor, 60); }, std::chrono::seconds(60));
        EXPECT_EQ(report.allocations, 0u);
        EXPECT_EQ(report.locks, 0u);
        if (report.systemCallsTrapped) {
            EXPECT_EQ(report.systemCalls, 0u) << "first: " << report.firstSystemCall;
        }
    }
}

} // namespace
