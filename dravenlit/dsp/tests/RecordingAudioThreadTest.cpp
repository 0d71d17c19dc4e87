#include "dravenlit/dsp/RealTimeAudioBuffer.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Source.h"

#include "RealTimeProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

// Recording for the interface is the audio thread's side of the buffer: it may never allocate, lock or call
// the system, whether it records, runs out of groups or overwrites the oldest ones.
namespace {

class Ramp : public wave::Source {
public:
    explicit Ramp(wave::Environment& env) : Source(env, 0) {}

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        for (std::int32_t i = 0; i < count; ++i)
            (*block)[i] = static_cast<float>(next++ % 1000) * 0.001F;
    }

private:
    std::int64_t next = 0;
};

TEST(RecordingAudioThread, recordsStopsAndOverwritesWithoutAllocatingLockingOrCallingTheSystem) {
    for (const bool isStopWhenFull : {true, false}) {
        SCOPED_TRACE(isStopWhenFull ? "stop when full" : "overwrite");
        wave::Environment env;
        Ramp left(env);
        Ramp right(env);
        RealTimeAudioBuffer buffer(env, 2, 256, 8);
        buffer.measurement(0).setInput(0, &left);
        buffer.measurement(0).setInput(1, &right);
        buffer.stopWhenFull.set(isStopWhenFull);

        // Far more samples than the groups hold, in chunks that do not divide the block.
        const auto work = [&] {
            for (std::int32_t total = 0; total < 48000 * 2; total += 100) {
                env.advanceTick();
                left.pull(100);
                right.pull(100);
                env.advance(100, 0);
            }
        };
        const realtime::Report report = realtime::runAsAudioThread(work, std::chrono::milliseconds{20000});
        EXPECT_EQ(report.allocations, 0u);
        EXPECT_EQ(report.locks, 0u);
        if (report.systemCallsTrapped) {
            EXPECT_EQ(report.systemCalls, 0u) << "first: " << report.firstSystemCall;
        }
        EXPECT_EQ(buffer.isStopped(), isStopWhenFull) << "the groups ran out";
        if (!isStopWhenFull) {
            // A full recording that stopped is stale and dropped at the next lock; an overwriting one is kept.
            RealTimeAudioBuffer::Measurement& m = buffer.measurement(0);
            m.lock();
            EXPECT_GT(m.blockCount(), 0);
            m.unlock();
        }
    }
}

} // namespace
