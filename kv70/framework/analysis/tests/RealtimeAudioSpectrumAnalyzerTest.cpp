/*
 * Feeds known signals to the analyzer from the test thread and checks the spectra its worker
 * thread leaves for the display to read. The usual order is prepare, setHop, feed, a wait until
 * waitingCount shows a result, then read. Because the worker runs on its own, results are polled
 * for with a time limit rather than expected straight after feed. Two subclasses open the lock or
 * replace the work step so that feed can be checked alone, and the ring is also tested without a
 * thread. The last test runs feed, read and prepare at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "AnalysisTesting.h"
#include "kv70/framework/analysis/RealtimeAudioSpectrumAnalyzer.h"

namespace {

using namespace kv70::analysis::testing;

using Qaln::COMP::RealtimeAudioSpectrumAnalyzer;
using Ring = RealtimeAudioSpectrumAnalyzer::Ring;

// A sine with a small sawtooth of period 17 on top, so that the spectrum has content beyond a
// single peak; start is the phase in radians.
std::vector<float> ramp(int frames, float start = 0.0f) {
    std::vector<float> signal(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        signal[static_cast<std::size_t>(i)] = std::sin(0.05f * static_cast<float>(i) + start) + 0.001f * static_cast<float>(i % 17);
    return signal;
}

// The worker has taken every whole hop (analysed or dropped) once the count is below a hop and a moment has
// passed for the step in progress to end.
void settle(const RealtimeAudioSpectrumAnalyzer& analyzer) {
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(eventually([&] { return analyzer.accumulatedFrames() < analyzer.hop(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(RealtimeAudioSpectrumAnalyzer, analysesTheFirstNFramesOfEachHop) {
    struct Case {
        int hop;
        const char* what;
    };
    constexpr int kN = 1024;
    for (const Case& c : {Case{1000, "1000 frames and 24 zeros"}, Case{4096, "the mean of two halves"}}) {
        SCOPED_TRACE(c.what);
        RealtimeAudioSpectrumAnalyzer analyzer;
        // 512 bins stand for a transform of 1024 frames, so the two hops lie on either side of kN.
        analyzer.prepare(1, kN / 2, 4096, 4, false);
        analyzer.setHop(c.hop);
        const std::vector<float> input = ramp(c.hop);
        const float* channels[] = {input.data()};
        analyzer.feed(channels, c.hop);
        ASSERT_TRUE(eventually([&] { return analyzer.waitingCount() == 1; }));
        std::vector<float> spectrum(kN / 2);
        ASSERT_TRUE(analyzer.read(spectrum.data()));
        // The shorter of hop and kN: all 1000 frames of the first case, the first 1024 of the
        // second.
        std::vector<float> frames(input.begin(), input.begin() + std::min(c.hop, kN));
        // With a hop of 4096, frame i is averaged with frame 1024 + i, so frames 0 to 2047 count
        // and the rest of the hop does not enter the expected spectrum.
        if (c.hop >= 2 * kN)
            for (int i = 0; i < kN; ++i)
                frames[static_cast<std::size_t>(i)] = (input[static_cast<std::size_t>(i)] + input[static_cast<std::size_t>(kN + i)]) * 0.5f;
        expectSpectraNear(spectrum, magnitudesOf(frames, kN));
        EXPECT_EQ(analyzer.waitingCount(), 0);
        EXPECT_FALSE(analyzer.read(spectrum.data()));
    }
}

TEST(RealtimeAudioSpectrumAnalyzer, equalChannelsGiveTheSpectrumOfTheirSignal) {
    RealtimeAudioSpectrumAnalyzer analyzer;
    analyzer.prepare(2, 64, 256, 2, false);
    analyzer.setHop(128);
    const std::vector<float> input = ramp(128, 0.3f);
    // Both channels point to the same samples. The expected spectrum is that of one channel, so
    // the mix must average: a plain sum would double each bin.
    const float* channels[] = {input.data(), input.data()};
    analyzer.feed(channels, 128);
    ASSERT_TRUE(eventually([&] { return analyzer.waitingCount() == 1; }));
    std::vector<float> spectrum(64);
    ASSERT_TRUE(analyzer.read(spectrum.data()));
    expectSpectraNear(spectrum, magnitudesOf(input, 128));
}

TEST(RealtimeAudioSpectrumAnalyzer, keepsTheOldestSpectraWhileTheDisplayReadsNothing) {
    constexpr int kHop = 64;
    RealtimeAudioSpectrumAnalyzer analyzer;
    // Room for three waiting spectra, against the five hops fed below.
    analyzer.prepare(1, 32, kHop, 3, false);
    analyzer.setHop(kHop);
    // Hop h is the constant h: its spectrum's first bin is h × N.
    for (int h = 1; h <= 5; ++h) {
        const std::vector<float> block(kHop, static_cast<float>(h));
        const float* channels[] = {block.data()};
        analyzer.feed(channels, kHop);
        // Each hop must be finished before the next is fed, so that hops 4 and 5 are lost for want
        // of a free spectrum and not for another reason.
        settle(analyzer);
    }
    EXPECT_EQ(analyzer.waitingCount(), 3);
    std::vector<float> spectrum(32);
    for (int h = 1; h <= 3; ++h) {
        ASSERT_TRUE(analyzer.read(spectrum.data()));
        // 32 bins mean N = 64, equal to the hop: the reads give 64, 128 and 192, oldest first.
        EXPECT_FLOAT_EQ(spectrum[0], static_cast<float>(h * kHop));
    }
    EXPECT_FALSE(analyzer.read(spectrum.data()));
    // Reading has freed the places, so a new hop is analysed again. Its 9 × 64 = 576 comes out
    // first, which shows that hops 4 and 5 were dropped and not held back.
    const std::vector<float> block(kHop, 9.0f);
    const float* channels[] = {block.data()};
    analyzer.feed(channels, kHop);
    ASSERT_TRUE(eventually([&] { return analyzer.waitingCount() == 1; }));
    ASSERT_TRUE(analyzer.read(spectrum.data()));
    EXPECT_FLOAT_EQ(spectrum[0], 9.0f * kHop);
}

// The worker's lock is held by another thread: the audio thread's block is dropped, not waited for.
class LockedRingAnalyzer : public RealtimeAudioSpectrumAnalyzer {
public:
    LockedRingAnalyzer() : RealtimeAudioSpectrumAnalyzer(DeferredStart{}) { startWorker(); }
    ~LockedRingAnalyzer() override { stop(); }
    using RealtimeAudioSpectrumAnalyzer::ringLock;
};

TEST(RealtimeAudioSpectrumAnalyzer, dropsABlockWhileTheRingIsLocked) {
    LockedRingAnalyzer analyzer;
    analyzer.prepare(1, 32, 256, 2, false);
    // The hop is larger than the 200 frames the test gets in, so the worker never has a whole hop
    // to take and the count changes through feed alone.
    analyzer.setHop(256);
    const std::vector<float> block(100, 1.0f);
    const float* channels[] = {block.data()};
    analyzer.feed(channels, 100);
    ASSERT_EQ(analyzer.accumulatedFrames(), 100);
    std::atomic<bool> locked{false};
    std::atomic<bool> release{false};
    // The lock is taken and given back on one thread, while feed meets it from another.
    std::thread holder([&] {
        analyzer.ringLock().lock();
        locked = true;
        while (!release)
            std::this_thread::yield();
        analyzer.ringLock().unlock();
    });
    // Feeding before the holder owns the lock would let the block in and make the next check fail.
    ASSERT_TRUE(eventually([&] { return locked.load(); }));
    analyzer.feed(channels, 100);
    EXPECT_EQ(analyzer.accumulatedFrames(), 100);
    release = true;
    holder.join();
    analyzer.feed(channels, 100);
    // 200 and not 300: the dropped block is not made up for later.
    EXPECT_EQ(analyzer.accumulatedFrames(), 200);
}

TEST(RealtimeAudioSpectrumAnalyzer, takesNothingWhilePausedOrBeforeAHop) {
    RealtimeAudioSpectrumAnalyzer analyzer;
    analyzer.prepare(1, 32, 64, 2, false);
    const std::vector<float> block(64, 1.0f);
    const float* channels[] = {block.data()};
    analyzer.feed(channels, 64);
    EXPECT_FALSE(analyzer.isActive());
    EXPECT_EQ(analyzer.accumulatedFrames(), 0);
    // Twice the block, so the 64 frames accepted at the end stay below a hop and remain in the
    // count.
    analyzer.setHop(128);
    analyzer.pause(true);
    analyzer.feed(channels, 64);
    EXPECT_EQ(analyzer.accumulatedFrames(), 0);
    analyzer.pause(false);
    analyzer.feed(channels, 64);
    EXPECT_EQ(analyzer.accumulatedFrames(), 64);
}

TEST(AnalyzerRing, keepsTheNewestFramesWhenWrittenPastItsCapacity) {
    struct Case {
        std::vector<int> writes;
        int firstKept; // the frames are numbered from 0 across the writes
    };
    // With a capacity of 8, writes of 5 and 5 give frames 0 to 9 and keep 2 to 9; 12 frames keep 4
    // to 11, whether they come in one write or in four.
    for (const Case& c : {Case{{5, 5}, 2}, Case{{12}, 4}, Case{{3, 3, 3, 3}, 4}, Case{{8}, 0}}) {
        Ring ring;
        ring.rebuild(1, 8);
        // Runs on across the writes, so each sample's value is its frame number.
        float next = 0.0f;
        for (int frames : c.writes) {
            std::vector<float> block(static_cast<std::size_t>(frames));
            for (float& v : block)
                v = next++;
            const float* channels[] = {block.data()};
            ring.write(channels, frames);
        }
        EXPECT_EQ(ring.fill, 8);
        std::vector<float> kept(8);
        float* destinations[] = {kept.data()};
        ring.read(destinations, 8);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(kept[static_cast<std::size_t>(i)], static_cast<float>(c.firstKept + i)) << "frame " << i;
        EXPECT_EQ(ring.fill, 0);
        ring.release();
    }
}

// A worker that never runs: what feed alone does to the count.
class IdleAnalyzer : public RealtimeAudioSpectrumAnalyzer {
public:
    // The worker starts only once the base is built and stops before this class is torn down, so
    // its steps reach the override below.
    IdleAnalyzer() : RealtimeAudioSpectrumAnalyzer(DeferredStart{}) { startWorker(); }
    ~IdleAnalyzer() override { stop(); }

protected:
    // True keeps the thread alive; no frames are taken from the ring.
    bool workStep() override { return true; }
};

TEST(RealtimeAudioSpectrumAnalyzer, neverCountsMoreFramesThanTheRingHolds) {
    IdleAnalyzer analyzer;
    analyzer.prepare(1, 32, 64, 2, false);
    analyzer.setHop(64);
    // 25 hops in a single block, meant to fill the ring at once; the further hop fed afterwards
    // must leave the count at the same limit.
    const std::vector<float> block(64 * 25, 0.5f);
    const float* channels[] = {block.data()};
    analyzer.feed(channels, 64 * 25);
    EXPECT_EQ(analyzer.accumulatedFrames(), RealtimeAudioSpectrumAnalyzer::kRingBlocks * 64);
    analyzer.feed(channels, 64);
    EXPECT_EQ(analyzer.accumulatedFrames(), RealtimeAudioSpectrumAnalyzer::kRingBlocks * 64);
}

// Audio, display and interface threads at once: the interface prepares again and pauses while blocks run.
TEST(RealtimeAudioSpectrumAnalyzer, feedsReadsAndPreparesFromTheirOwnThreads) {
    RealtimeAudioSpectrumAnalyzer analyzer;
    analyzer.prepare(2, 64, 512, 8, true);
    analyzer.setHop(300);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        const std::vector<float> block = ramp(64);
        const float* channels[] = {block.data(), block.data()};
        while (!done)
            analyzer.feed(channels, 64);
    });
    std::thread display([&] {
        // Large enough for the 128 bins of the biggest prepare below.
        std::vector<float> spectrum(256);
        // The count can be out of date by the time of the read, as prepare may run in between; a
        // refused read ends the round.
        while (!done)
            for (int n = analyzer.waitingCount(); n > 0; --n)
                if (!analyzer.read(spectrum.data())) break;
    });
    // Odd rounds pause and use 128 bins, even ones resume with 64; the hop grows from 200 to 450,
    // within the 512 given to prepare. No spectrum is checked: the test passes when the threads
    // come to their end.
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        analyzer.pause(i % 2 == 1);
        analyzer.prepare(2, 64 << (i % 2), 512, 8, i % 3 == 0);
        analyzer.setHop(200 + 50 * i);
    }
    // Both loops run until this is set, so it must come before the joins.
    done = true;
    audio.join();
    display.join();
}

} // namespace
