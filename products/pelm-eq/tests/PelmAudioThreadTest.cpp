#include "products/pelm-eq/tests/PelmTesting.h"

#include "RealTimeProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using namespace pelm::testing;
using pelm::PelmEffectBase;
using vst2::testing::ScriptedHost;

// Both precisions play on the audio thread without allocating, locking or calling the system while another
// thread sets every parameter and reads the meters throughout, as a host's automation and an editor's idle
// do.
TEST(PelmAudioThread, playsBothPrecisionsWithoutWaitingWhileAnotherThreadSetsParametersAndReadsMeters) {
    ScriptedHost host;
    Instance fx;
    std::vector<float> in(512), left(512), right(512);
    std::vector<double> inDouble(512), leftDouble(512), rightDouble(512);
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
        inDouble[i] = in[i];
    }
    std::atomic<bool> isPlaying{true};
    std::atomic<int> writes{0};
    std::thread writer([&] {
        float meters = 0.0f;
        for (int round = 0; isPlaying.load(); ++round) {
            // Bypass stays off so that the bands keep being designed and run.
            for (VstInt32 index = 0; index < kBypass; ++index)
                fx.set(index, static_cast<float>((round + index) % 11) / 10.0f);
            meters += fx.effect->meterLevel(PelmEffectBase::output, round % 2);
            writes.fetch_add(1);
        }
        EXPECT_TRUE(std::isfinite(meters));
    });
    AEffect* e = fx.record();
    const realtime::Report report = realtime::runAsAudioThread(
        [&] {
            float* ins[2] = {in.data(), in.data()};
            float* outs[2] = {left.data(), right.data()};
            for (int block = 0; block < 400; ++block)
                e->processReplacing(e, ins, outs, 512);
            double* doubleIns[2] = {inDouble.data(), inDouble.data()};
            double* doubleOuts[2] = {leftDouble.data(), rightDouble.data()};
            e->dispatcher(e, effVendorSpecific, ('C' << 24) | ('a' << 16) | ('k' << 8) | 'e', 0x7fff0002,
                          nullptr, 64.0f);
            for (int block = 0; block < 400; ++block)
                e->processDoubleReplacing(e, doubleIns, doubleOuts, 512);
        },
        std::chrono::seconds(30));
    isPlaying.store(false);
    writer.join();
    EXPECT_GT(writes.load(), 0);
    EXPECT_EQ(report.allocations, 0u);
    EXPECT_EQ(report.locks, 0u);
    if (report.systemCallsTrapped) {
        EXPECT_EQ(report.systemCalls, 0u) << "first: " << report.firstSystemCall;
    }
    for (std::size_t i = 0; i < left.size(); ++i)
        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(leftDouble[i]) && std::isfinite(rightDouble[i]));
}

} // namespace
