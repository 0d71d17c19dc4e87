#include "products/duskhall/tests/DuskhallTesting.h"

#include "RealTimeProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

using duskhall::testing::Instance;
using vst2::testing::ScriptedHost;
using namespace duskhall::layout;

// The crowd plays on the audio thread without allocating, locking or calling the system, also through the
// bottom of a master fade where a spread change rebuilds the diffuser and every value is derived again.
TEST(DuskhallAudioThread,
     playsThroughAFadeBottomWithASpreadChangeWithoutAllocatingLockingOrCallingTheSystem) {
    ScriptedHost host;
    Instance fx;
    std::vector<float> in(512), left(512), right(512);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    AEffect* e = fx.record();
    const realtime::Report report = realtime::runAsAudioThread(
        [&] {
            float* ins[2] = {in.data(), in.data()};
            float* outs[2] = {left.data(), right.data()};
            for (int round = 0; round < 4; ++round) {
                // Single stores from the host's side, taken up by the blocks that follow.
                e->setParameter(e, kAllpassSpread, round % 2 == 0 ? 1.0f : 0.2f);
                e->setParameter(e, memberIndex(round, kDelayTime), 0.9f);
                e->setParameter(e, kPopulation, 1.0f);
                for (int block = 0; block < 25; ++block)
                    e->processReplacing(e, ins, outs, 512);
            }
        },
        std::chrono::seconds(30));
    EXPECT_EQ(report.allocations, 0u);
    EXPECT_EQ(report.locks, 0u);
    if (report.systemCallsTrapped) {
        EXPECT_EQ(report.systemCalls, 0u) << "first: " << report.firstSystemCall;
    }
    EXPECT_EQ(fx.effect->crowd().population(), 59);
    EXPECT_FLOAT_EQ(fx.effect->crowd().spread(), 0.2f);
}

} // namespace
