/*
 * Takes a level and pan converter through five settings under realtime::runAsAudioThread and
 * checks that the run made no allocation, lock or system call. The environment and the converter
 * are built beforehand, so their construction is not part of the report.
 */
#include "dravenlit/dsp/LevelPanConverter.h"

#include "dravenlit/wave/Environment.h"

#include "AudioThreadChecks.h"
#include "RealTimeProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>

namespace {

// Levels, pans and polarity change on the audio thread, and every path of the node runs there: centred and
// panned, constant and ramping, inverted or not.
TEST(LevelPanAudioThread, convertsWithoutAllocatingLockingOrCallingTheSystem) {
    wave::Environment env;
    LevelPanConverter converter(env);
    const std::int32_t chunk = env.maxBlockSize();
    double sum = 0.0;
    const auto work = [&] {
        const float pans[] = {0.0f, 0.6f, -1.0f, 1.0f, 0.0f};
        const float levels[] = {1.0f, 0.3f, 100000.0f, 0.0f, 2.0f};
        for (int step = 0; step < 5; ++step) {
            converter.pan().assign(pans[step]);
            converter.level().assign(levels[step]);
            // Steps 1 and 3 invert, at pans of 0.6 and 1; the centred steps and full left run
            // without inversion.
            converter.invert.set(step % 2 == 1);
            for (int i = 0; i < 4; ++i) {
                env.advanceTick();
                sum += converter.output(1).pull(chunk)[chunk - 1];
                sum += converter.output(0).pull(chunk)[0];
                env.advance(chunk, 0);
            }
        }
    };
    const realtime::Report report = realtime::runAsAudioThread(work, kAudioThreadLimit);
    EXPECT_EQ(report.allocations, 0u);
    EXPECT_EQ(report.locks, 0u);
    // System calls are judged only where the run could trap them; allocations and locks are
    // checked in either case.
    if (report.systemCallsTrapped) {
        EXPECT_EQ(report.systemCalls, 0u) << "first: " << report.firstSystemCall;
    }
    EXPECT_TRUE(std::isfinite(sum));
}

} // namespace
