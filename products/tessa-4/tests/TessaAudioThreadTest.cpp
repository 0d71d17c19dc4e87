#include "products/tessa-4/tests/TessaTesting.h"

#include "RealTimeProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace tessa4;
using tessa4::testing::Instance;
using vst2::testing::ScriptedHost;

// Every section of both channels glides (a program change with both cuts at 48 dB/oct and all bands on) while
// the audio thread plays, then the steady blocks follow: no allocation, lock or system call.
TEST(TessaAudioThread, glidesEverySectionWithoutAllocatingLockingOrCallingTheSystem) {
    ScriptedHost host;
    Instance fx;
    const std::vector<float> in = tessa4::testing::sine(700.0, 44100.0, 512);
    std::vector<float> left(512), right(512);
    AEffect* e = fx.record();
    e->dispatcher(e, effSetProgram, 0, 3, nullptr, 0.0f);
    for (int i = kOn1; i < kOn1 + 5; ++i)
        fx.set(i, 1.0f);
    fx.set(kLowSlope, 1.0f);
    fx.set(kHighSlope, 1.0f);
    int glidingAfter12 = 0;
    const realtime::Report report = realtime::runAsAudioThread(
        [&] {
            float* ins[2] = {const_cast<float*>(in.data()), const_cast<float*>(in.data())};
            float* outs[2] = {left.data(), right.data()};
            for (int block = 0; block < 12; ++block) // 6144 frames, inside one glide
                e->processReplacing(e, ins, outs, 512);
            glidingAfter12 = fx.effect->processing().channel(0).bands[4].glide;
            for (int block = 0; block < 8; ++block) // past the glide: the steady blocks
                e->processReplacing(e, ins, outs, 512);
        },
        std::chrono::seconds(30));
    EXPECT_EQ(report.allocations, 0u);
    EXPECT_EQ(report.locks, 0u);
    if (report.systemCallsTrapped) {
        EXPECT_EQ(report.systemCalls, 0u) << "first: " << report.firstSystemCall;
    }
    EXPECT_GT(glidingAfter12, 0) << "still gliding after 12 blocks";
    EXPECT_EQ(fx.effect->processing().channel(0).bands[4].glide, 0) << "steady at the end";
    EXPECT_EQ(fx.effect->processing().channel(1).highCut.order, 8);
}

} // namespace
