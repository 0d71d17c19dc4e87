/*
 * Streams 2000 uneven blocks through a convolver with a sample kernel, and 1000 equal blocks
 * through one with a frequency response kernel, inside realtime::runAsAudioThread. Plans, kernels
 * and input data are built before the work lambda, so that just the streaming is held to the
 * real-time limits. Each block keeps one order: set the source, advance the tick, pull, then
 * advance the time. The sum of output samples shows after the run that the audio stayed finite.
 */
#include "dravenlit/dsp/Convolver.h"
#include "dravenlit/dsp/FrequencyResponseKernel.h"
#include "dravenlit/dsp/PartitionPlan.h"
#include "dravenlit/wave/DiscreteFrequencyResponseSource.h"
#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Input.h"

#include "SampleKernel.h"

#include "AudioThreadChecks.h"
#include "RealTimeProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

// Processing, kernel switches, background rebuilds and stream restarts all run on the audio thread: none may
// allocate, lock or call the system.
namespace {

constexpr std::int32_t kLength = 8192;

class TiltResponse : public DiscreteFrequencyResponseSource {
public:
    using DiscreteFrequencyResponseSource::DiscreteFrequencyResponseSource;
    // The response is real and falls smoothly: bin 0 gives 1, bin 1000 gives 1 / (1 + 1) = 0.5. It
    // depends on first + i alone, so a request split into several ranges yields the same values.
    void responsesAt(std::int32_t first, std::complex<float>* out, std::int32_t count) override {
        for (std::int32_t i = 0; i < count; ++i)
            out[i] = std::complex<float>(1.0F / (1.0F + 0.001F * static_cast<float>(first + i)), 0.0F);
    }
};

std::vector<float> ramp(std::int32_t length, float sign) {
    std::vector<float> h(static_cast<std::size_t>(length));
    for (std::int32_t i = 0; i < length; ++i)
        h[static_cast<std::size_t>(i)] = sign * std::exp(-0.001F * static_cast<float>(i));
    return h;
}

TEST(ConvolverAudioThread, processesSwitchesAndRebuildsKernelsWithoutAllocatingLockingOrCallingTheSystem) {
    for (const std::int32_t block : {0, 256}) {
        SCOPED_TRACE(block);
        wave::Environment environment;
        PartitionPlan plan(kLength, block);
        SampleKernel kernel(environment, plan);
        const std::vector<float> first = ramp(kLength, 1.0F);
        // Half as long as the plan and of opposite sign, so a switch changes both the length and
        // the values.
        const std::vector<float> second = ramp(kLength / 2, -1.0F);
        kernel.use(first);
        wave::Input input(environment);
        Convolver convolver(environment, kernel, plan);
        convolver.setInput(&input);
        const std::vector<float> x(256, 0.25F);
        float sum = 0.0F;

        const auto work = [&] {
            for (std::int32_t i = 0; i < 2000; ++i) {
                // Block 0 already replaces the first kernel by the second, block 150 goes back and
                // block 300 swaps again.
                if (i % 150 == 0) kernel.use(i % 300 == 0 ? second : first);
                if (i == 900) kernel.continuousUpdate.set(true);
                if (i == 1500) kernel.continuousUpdate.set(false);
                if (i == 1200) environment.reset(wave::Environment::kResetTimeOnly);
                if (i == 1700) plan.activePartitions = plan.partitionCount / 2;
                // 37 is odd, so 256 blocks in a row take each size from 1 to 256 once: 1, 38, 75
                // and so on. The largest just fits x.
                const std::int32_t n = 1 + (i * 37) % 256;
                input.setSource(x.data(), n);
                environment.advanceTick();
                sum += convolver.pull(n).data()[n - 1];
                // Every 400 blocks a block is skipped: the stream restarts.
                environment.advance(n, i % 400 == 399 ? wave::Environment::kSkipProcessList : 0);
            }
        };
        expectRealTimeSafe(realtime::runAsAudioThread(work, kAudioThreadLimit));
        EXPECT_TRUE(std::isfinite(sum));
    }
}

TEST(ConvolverAudioThread, rebuildsAFrequencyResponseKernelWithoutAllocating) {
    wave::Environment environment;
    PartitionPlan plan(kLength, 0);
    FFTPlan responsePlan(kLength);
    responsePlan.setSize(kLength);
    // The plan is given an address, so responsePlan has to stay alive while the convolver runs.
    plan.responsePlan = &responsePlan;
    DiscreteFrequencyResponseSource::Mapping grid(false, 22050.0F, kLength / 2, 0.0F);
    TiltResponse response(grid);
    FrequencyResponseKernel kernel(environment, plan);
    kernel.source = &response;
    wave::Input input(environment);
    Convolver convolver(environment, kernel, plan);
    convolver.setInput(&input);
    const std::vector<float> x(256, 0.5F);
    float sum = 0.0F;

    const auto work = [&] {
        for (std::int32_t i = 0; i < 1000; ++i) {
            // The marks are 100 blocks of 128 apart, 12800 samples, which is longer than the
            // kernel's 8192.
            if (i % 100 == 0) kernel.dirty = true;
            input.setSource(x.data(), 128);
            environment.advanceTick();
            sum += convolver.pull(128).data()[127];
            environment.advance(128, 0);
        }
    };
    expectRealTimeSafe(realtime::runAsAudioThread(work, kAudioThreadLimit));
    EXPECT_TRUE(std::isfinite(sum));
}

} // namespace
