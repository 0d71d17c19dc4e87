#include "dravenlit/dsp/RealTimeAudioBuffer.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

/** Plays the running sample count times a sign, so that every recorded sample says where it came from. */
class CountingSource : public wave::Source {
public:
    CountingSource(wave::Environment& env, float signToUse) : Source(env, 0), sign(signToUse) {}

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        for (std::int32_t i = 0; i < count; ++i)
            (*block)[i] = sign * static_cast<float>(next++);
    }

private:
    float sign;
    std::int64_t next = 0;
};

/** A buffer with counting inputs on measurement 0 (+n, -n), measurement 1 (+2n on channel 0 only) and none on
    measurement 2. */
struct RecordingRig {
    RecordingRig(std::int32_t blockSize, std::int32_t baseGroups)
        : plus(env, 1.0f), minus(env, -1.0f), twice(env, 2.0f), buffer(env, 2, blockSize, baseGroups) {
        buffer.measurement(0).setInput(0, &plus);
        buffer.measurement(0).setInput(1, &minus);
        buffer.measurement(1).setInput(0, &twice);
    }

    /** Runs chunks of chunk samples until total samples have passed. The sources are pulled every tick, as
        the processor's outputs pull them whether or not the buffer records. */
    void play(std::int32_t total, std::int32_t chunk) {
        while (total > 0) {
            const std::int32_t n = std::min(total, chunk);
            env.advanceTick();
            plus.pull(n);
            minus.pull(n);
            twice.pull(n);
            env.advance(n, 0);
            total -= n;
        }
    }

    /** The first sample of every collected block of measurement 0, channel 0 (the block's start time). */
    std::vector<float> collectedStarts() {
        RealTimeAudioBuffer::Measurement& m = buffer.measurement(0);
        std::vector<float> starts;
        m.lock();
        for (std::int32_t b = 0; b < m.blockCount(); ++b)
            starts.push_back(m.blockData(b, 0)[0]);
        m.unlock();
        return starts;
    }

    wave::Environment env;
    CountingSource plus;
    CountingSource minus;
    CountingSource twice;
    RealTimeAudioBuffer buffer;
};

std::vector<float> startsFrom(std::int32_t firstBlock, std::int32_t count, std::int32_t blockSize) {
    std::vector<float> starts;
    for (std::int32_t b = 0; b < count; ++b)
        starts.push_back(static_cast<float>((firstBlock + b) * blockSize));
    return starts;
}

} // namespace

TEST(RealTimeAudioBuffer, recordsWholeBlocksInOrderWhateverTheChunkLength) {
    struct Case {
        std::int32_t blockSize;
        std::int32_t chunk;
        std::int32_t samples;
        const char* catches;
    };
    const Case cases[] = {
        {8, 8, 24, "a chunk of exactly one block completes one group per tick"},
        {8, 5, 29, "chunks cross block boundaries; the partial last block is not handed out"},
        {8, 13, 40, "one chunk fills more than one group"},
        {256, 1, 600, "one sample per tick still fills the block position by position"},
        {64, 256, 1024, "the largest chunk spans four blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        RecordingRig rig(c.blockSize, 36);
        rig.play(c.samples, c.chunk);
        RealTimeAudioBuffer::Measurement& input = rig.buffer.measurement(0);
        RealTimeAudioBuffer::Measurement& output = rig.buffer.measurement(1);
        RealTimeAudioBuffer::Measurement& sideChain = rig.buffer.measurement(2);
        input.lock();
        const std::int32_t expectedBlocks = c.samples / c.blockSize;
        ASSERT_EQ(input.blockCount(), expectedBlocks);
        EXPECT_EQ(output.blockCount(), expectedBlocks);
        EXPECT_EQ(input.blockSize(), c.blockSize);
        EXPECT_EQ(input.channelCount(), 2);
        for (std::int32_t b = 0; b < expectedBlocks; ++b) {
            for (std::int32_t i = 0; i < c.blockSize; ++i) {
                const auto t = static_cast<float>(b * c.blockSize + i);
                ASSERT_EQ(input.blockData(b, 0)[i], t);
                ASSERT_EQ(input.blockData(b, 1)[i], -t);
                ASSERT_EQ(output.blockData(b, 0)[i], 2.0f * t);
                ASSERT_EQ(output.blockData(b, 1)[i], 0.0f) << "a missing input records silence";
                ASSERT_EQ(sideChain.blockData(b, 0)[i], 0.0f);
                ASSERT_EQ(sideChain.blockData(b, 1)[i], 0.0f);
            }
        }
        input.unlock();
        EXPECT_EQ(input.blockCount(), 0) << "unlock returns the blocks";
    }
}

TEST(RealTimeAudioBuffer, handsEachBlockToTheReaderOnceAndThenReusesIt) {
    RecordingRig rig(16, 4);
    rig.play(3 * 16, 16);
    EXPECT_EQ(rig.collectedStarts(), startsFrom(0, 3, 16));
    EXPECT_TRUE(rig.collectedStarts().empty()) << "nothing new was recorded";
    // Many more blocks than the pool holds: read in time, they keep flowing through the same groups.
    for (std::int32_t round = 0; round < 10; ++round) {
        rig.play(4 * 16, 16);
        EXPECT_EQ(rig.collectedStarts(), startsFrom(3 + 4 * round, 4, 16));
    }
    EXPECT_FALSE(rig.buffer.isStopped());
}

TEST(RealTimeAudioBuffer, stopsWhenFullAndDiscardsTheStaleRecordingAtTheNextLock) {
    RecordingRig rig(16, 4);
    rig.play(4 * 16, 16);
    EXPECT_FALSE(rig.buffer.isStopped()) << "the last free group was used, none was missing yet";
    rig.play(3 * 16, 16);
    EXPECT_TRUE(rig.buffer.isStopped());
    EXPECT_TRUE(rig.collectedStarts().empty()) << "the recording before the stop is discarded";
    EXPECT_FALSE(rig.buffer.isStopped());
    // Recording resumes with the sources' present time: samples played while stopped are gone.
    rig.play(2 * 16, 16);
    EXPECT_EQ(rig.collectedStarts(), startsFrom(7, 2, 16));
}

TEST(RealTimeAudioBuffer, overwritesTheOldestGroupWhenNotStoppingWhenFull) {
    RecordingRig rig(16, 4);
    rig.buffer.stopWhenFull.set(false);
    rig.play(10 * 16, 7);
    EXPECT_FALSE(rig.buffer.isStopped());
    EXPECT_EQ(rig.collectedStarts(), startsFrom(6, 4, 16)) << "the reader sees the most recent groups";
}

TEST(RealTimeAudioBuffer, sharesOneNestedLockAmongItsMeasurements) {
    RecordingRig rig(16, 8);
    rig.play(2 * 16, 16);
    RealTimeAudioBuffer::Measurement& input = rig.buffer.measurement(0);
    RealTimeAudioBuffer::Measurement& output = rig.buffer.measurement(1);
    input.lock();
    rig.play(16, 16);
    output.lock(); // nested: collects nothing more
    EXPECT_EQ(output.blockCount(), 2);
    output.unlock();
    ASSERT_EQ(input.blockCount(), 2) << "the inner unlock keeps the blocks";
    EXPECT_EQ(input.blockData(1, 0)[0], 16.0f);
    input.unlock();
    input.unlock(); // unbalanced: ignored
    input.lock();
    EXPECT_EQ(input.blockCount(), 1) << "the block recorded under the lock comes with the next pair";
    input.unlock();
}

TEST(RealTimeAudioBuffer, answersNullForBlocksAndChannelsOutsideTheCollection) {
    RecordingRig rig(16, 4);
    rig.play(2 * 16, 16);
    RealTimeAudioBuffer::Measurement& m = rig.buffer.measurement(2);
    EXPECT_EQ(m.blockData(0, 0), nullptr) << "nothing is readable before lock";
    m.lock();
    EXPECT_NE(m.blockData(1, 1), nullptr);
    EXPECT_EQ(m.blockData(2, 0), nullptr);
    EXPECT_EQ(m.blockData(-1, 0), nullptr);
    EXPECT_EQ(m.blockData(0, 2), nullptr);
    EXPECT_EQ(m.blockData(0, -1), nullptr);
    m.unlock();
    m.setInput(5, &rig.plus); // outside the channels: ignored
    EXPECT_EQ(m.input(5), nullptr);
}

TEST(RealTimeAudioBuffer, sizesItsPoolByTheSampleRate) {
    struct Case {
        float sampleRate;
        std::int32_t groups;
        const char* catches;
    };
    const Case cases[] = {
        {44100.0f, 6, "rates up to 96 kHz keep the base count"},
        {96000.0f, 6, "96 kHz is still the base"},
        {192000.0f, 12, "192 kHz doubles it"},
        {144000.0f, 9, "the factor is not rounded to a power of two"},
        {768000.0f, 48, "768 kHz is the largest factor"},
        {2000000.0f, 48, "higher rates are held to 768 kHz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        RecordingRig rig(8, 6);
        rig.env.setSampleRate(c.sampleRate);
        EXPECT_EQ(rig.buffer.groupCount(), c.groups);
        // Exactly that many groups record before the buffer stops.
        rig.play(c.groups * 8, 8);
        EXPECT_FALSE(rig.buffer.isStopped());
        EXPECT_EQ(rig.collectedStarts().size(), static_cast<std::size_t>(c.groups));
        rig.play((c.groups + 1) * 8, 8);
        EXPECT_TRUE(rig.buffer.isStopped());
    }
}

TEST(RealTimeAudioBuffer, keepsItsPoolWhenTheRateFallsAgain) {
    RecordingRig rig(8, 6);
    rig.env.setSampleRate(192000.0f);
    rig.env.setSampleRate(48000.0f);
    EXPECT_EQ(rig.buffer.groupCount(), 12);
}

TEST(RealTimeAudioBuffer, resetReturnsRecordedAndPartialGroups) {
    RecordingRig rig(16, 4);
    rig.play(2 * 16 + 5, 16);
    rig.env.reset(wave::Environment::kResetAll);
    EXPECT_TRUE(rig.collectedStarts().empty());
    // The partial block starts afresh: its first sample is the first one after the reset.
    rig.play(16, 16);
    EXPECT_EQ(rig.collectedStarts(), std::vector<float>{37.0f});
    // All four groups are free again.
    rig.play(4 * 16, 16);
    EXPECT_FALSE(rig.buffer.isStopped());
}

TEST(RealTimeAudioBuffer, recordsOnlyWhileAMeasurementIsActive) {
    RecordingRig rig(16, 4);
    const auto isListed = [&rig] {
        const auto list = rig.env.processList();
        return std::find(list.begin(), list.end(), &rig.buffer) != list.end();
    };
    EXPECT_TRUE(isListed());
    rig.play(5, 5);
    rig.buffer.measurement(0).active.set(false);
    rig.buffer.measurement(1).active.set(false);
    EXPECT_TRUE(isListed()) << "one measurement is still active";
    rig.buffer.measurement(2).active.set(false);
    EXPECT_FALSE(isListed());
    rig.play(3 * 16, 16);
    EXPECT_TRUE(rig.collectedStarts().empty()) << "nothing is recorded while all are inactive";
    rig.buffer.measurement(1).active.set(true);
    EXPECT_TRUE(isListed());
    // Reactivation resets: the partial block of five samples recorded before is dropped.
    rig.play(16, 16);
    EXPECT_EQ(rig.collectedStarts(), std::vector<float>{53.0f});
}

TEST(RealTimeAudioBuffer, neverShowsTheReaderABlockThatIsBeingRecorded) {
    // The audio thread and the reader run at the same time; the reader checks that every block it gets is
    // whole (consecutive samples) and that blocks come in recording order. Run under ThreadSanitizer, this
    // also shows that the two threads share nothing but atomics and the queues.
    struct Case {
        bool isStopWhenFull;
        const char* catches;
    };
    const Case cases[] = {
        {true, "stopping when full: within one lock the blocks are contiguous"},
        {false, "overwriting: the audio thread takes recorded groups while the reader collects"},
    };
    constexpr std::int32_t kBlock = 32;
    constexpr std::int32_t kChunk = 48;
    constexpr std::int32_t kTicks = 40000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        RecordingRig rig(kBlock, 16);
        rig.buffer.stopWhenFull.set(c.isStopWhenFull);
        std::atomic<bool> isDone{false};
        std::atomic<std::int64_t> ticks{0};
        std::atomic<std::int64_t> rounds{0};
        // Each thread leaves the other room to come round between its steps, as a host's audio thread leaves
        // the reader room: it gives up its time slice only when the other has not come round after a short
        // spin, as on one processor. A yield on a busy machine costs a whole slice of another program's.
        const auto makeRoom = [](const std::atomic<std::int64_t>& other, std::int64_t& seen) {
            for (int spin = 0; spin < 2000 && other.load() == seen; ++spin) {
            }
            if (other.load() == seen) std::this_thread::yield();
            seen = other.load();
        };
        // On a loaded machine each given-up slice may cost another program's whole slice: the audio thread
        // also stops at a deadline, by which the threads have met thousands of times.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        std::thread audio([&] {
            std::int64_t roundsSeen = 0;
            for (std::int32_t t = 0; t < kTicks && (t % 256 != 0 || std::chrono::steady_clock::now() < deadline);
                 ++t) {
                rig.play(kChunk, kChunk);
                ticks.fetch_add(1);
                makeRoom(rounds, roundsSeen);
            }
            isDone.store(true);
        });

        RealTimeAudioBuffer::Measurement& m = rig.buffer.measurement(0);
        float lastStart = -1.0f;
        std::int64_t blocksSeen = 0;
        std::int32_t faults = 0;
        bool isLast = false;
        std::int64_t ticksSeen = 0;
        while (!isLast && faults == 0) {
            isLast = isDone.load();
            m.lock();
            for (std::int32_t b = 0; b < m.blockCount(); ++b) {
                const float* samples = m.blockData(b, 0);
                const float* negated = m.blockData(b, 1);
                for (std::int32_t i = 0; i < kBlock; ++i)
                    if (samples[i] != samples[0] + static_cast<float>(i) || negated[i] != -samples[i])
                        ++faults;
                const bool isInOrder =
                    c.isStopWhenFull && b > 0 ? samples[0] == lastStart + kBlock : samples[0] > lastStart;
                if (!isInOrder) ++faults;
                lastStart = samples[0];
                ++blocksSeen;
            }
            m.unlock();
            rounds.fetch_add(1);
            makeRoom(ticks, ticksSeen);
        }
        audio.join();
        EXPECT_EQ(faults, 0);
        EXPECT_GT(rounds.load(), 100) << "the reader came round often enough to meet the audio thread mid-block";
        // A reader that comes late every time may find each recording stopped and discarded; when
        // overwriting, the last lock always finds the most recent groups.
        if (!c.isStopWhenFull) {
            EXPECT_GT(blocksSeen, 0);
        }
    }
}
