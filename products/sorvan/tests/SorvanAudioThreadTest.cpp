/*
 * Runs the effect's float and double processing entries inside a probe that counts allocations,
 * locks and system calls, and expects none. The effect and its buffers are set up beforehand, so
 * the counts cover the parameter calls and the processing alone. Texture changes ahead of each
 * batch of blocks, so the restart of the averages is measured too.
 */
#include "products/sorvan/tests/SorvanTesting.h"

#include "RealTimeProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using sorvan::testing::Instance;
using sorvan::testing::noise;
using vst2::testing::ScriptedHost;
using namespace sorvan;

// Both processing entries play on the audio thread without allocating, locking or calling the system, also
// through the block that takes up a Texture change and restarts the cold start with full sums.
TEST(SorvanAudioThread, playsBothEntriesThroughTextureChangesWithoutAllocatingLockingOrCallingTheSystem) {
    ScriptedHost host;
    Instance fx;
    fx.set(kMaximize, 1.0f);
    fx.set(kKnee, 0.2f);
    const std::vector<float> in = noise(0.8, 512);
    std::vector<float> left(512), right(512);
    std::vector<double> inDouble(in.begin(), in.end()), leftDouble(512), rightDouble(512);
    AEffect* e = fx.record();
    const realtime::Report report = realtime::runAsAudioThread(
        [&] {
            float* ins[2] = {const_cast<float*>(in.data()), const_cast<float*>(in.data())};
            float* outs[2] = {left.data(), right.data()};
            double* insDouble[2] = {inDouble.data(), inDouble.data()};
            double* outsDouble[2] = {leftDouble.data(), rightDouble.data()};
            // Even rounds set Texture to 1 and odd ones to 0.1, so the window changes at the first
            // block of a round and the rest of its 8 * 1024 samples run on it.
            for (int round = 0; round < 6; ++round) {
                e->setParameter(e, kTexture, round % 2 == 0 ? 1.0f : 0.1f);
                e->setParameter(e, kRelease, 0.1f * static_cast<float>(round));
                for (int block = 0; block < 8; ++block) {
                    e->processReplacing(e, ins, outs, 512);
                    e->processDoubleReplacing(e, insDouble, outsDouble, 512);
                }
            }
        },
        std::chrono::seconds(30));
    EXPECT_EQ(report.allocations, 0u);
    EXPECT_EQ(report.locks, 0u);
    // Where system calls could not be trapped, their count says nothing and is skipped.
    if (report.systemCallsTrapped) {
        EXPECT_EQ(report.systemCalls, 0u) << "first: " << report.firstSystemCall;
    }
    // The last round is 5, an odd one, so the window must be that of 0.1.
    EXPECT_EQ(fx.effect->maximizer().derived().window, Maximizer::windowOf(0.1f, 44100.0));
}

} // namespace
