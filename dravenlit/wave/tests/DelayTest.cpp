/*
 * Checks a delay line kept in a ring whose length is a power of two large enough for the maximum
 * delay plus one block. A chunk is written first and read back afterwards, so a delay of 0 returns
 * the chunk just written. The tests compare reads with the definition of a delay and pin down
 * which changes keep the history: a new block size does, a new maximum delay does not. They also
 * check how values out of range are clamped or refused.
 */
#include "dravenlit/wave/Delay.h"

#include "dravenlit/wave/Environment.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using wave::Delay;
using wave::Environment;

TEST(Delay, holdsTheLargestDelayPlusOneChunkInAPowerOfTwo) {
    struct Case {
        std::int32_t maximumDelay;
        std::int32_t ringSize;
        const char* catches;
    };
    // The maximum is added to the block size of 256 and the sum rounded up: 1 + 256 = 257 gives
    // 512, 257 + 256 = 513 gives 1024.
    const Case cases[] = {
        {0, 256, "no delay still holds one chunk"},
        {1, 512, "one sample more than a chunk doubles the ring"},
        {256, 512, "an exact power of two is kept"},
        {257, 1024, "one past a power of two rounds up"},
        {-5, 256, "a negative maximum counts as none"},
    };
    Environment env;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Delay delay(env, c.maximumDelay);
        EXPECT_EQ(delay.ringSize(), c.ringSize);
        EXPECT_EQ(delay.readOffset(), c.ringSize);
    }
}

// Writes random chunks of varying length and reads each back at once, against the plain definition
// out[n] = in[n − delay] (0 before the first sample), across many wraps of the ring.
TEST(Delay, givesBackWhatWasWrittenDelaySamplesLater) {
    struct Case {
        std::int32_t maximumDelay;
        std::int32_t delay;
        const char* catches;
    };
    const Case cases[] = {
        {0, 0, "no delay returns the chunk just written"},
        {1000, 1, "a delay shorter than a chunk"},
        {1000, 256, "a delay of exactly one chunk"},
        {1000, 777, "a delay that wraps at odd places"},
        {1000, 1000, "the maximum"},
    };
    Environment env;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Delay delay(env, c.maximumDelay);
        delay.setDelay(c.delay);
        // The fixed seed repeats the same run on a given standard library; the distributions may
        // give other values on another one.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        std::uniform_int_distribution<std::int32_t> chunkLength(1, 256);
        std::vector<float> written;
        std::vector<float> out(256);
        for (int chunk = 0; chunk < 60; ++chunk) {
            const std::int32_t n = chunkLength(random);
            std::vector<float> in(static_cast<std::size_t>(n));
            for (float& x : in)
                x = sample(random);
            const auto first = static_cast<std::int64_t>(written.size());
            written.insert(written.end(), in.begin(), in.end());
            delay.write(in.data(), n);
            delay.read(out.data(), n);
            for (std::int32_t i = 0; i < n; ++i) {
                // `from` is signed because it starts below zero: with a delay of 777, sample 300
                // of the stream maps to -477, before the first write.
                const std::int64_t from = first + i - c.delay;
                const float expected = from < 0 ? 0.0f : written[static_cast<std::size_t>(from)];
                ASSERT_EQ(out[static_cast<std::size_t>(i)], expected) << "chunk " << chunk << " sample " << i;
            }
        }
    }
}

TEST(Delay, positionsNotWrittenReadAsZero) {
    Environment env;
    Delay delay(env, 300);
    delay.setDelay(300);
    std::vector<float> ones(200, 1.0f), out(200, -1.0f);

    delay.write(ones.data(), 200);
    delay.read(out.data(), 200);
    EXPECT_EQ(out, std::vector<float>(200, 0.0f)) << "right after construction";

    // After this loop 1000 ones have been written; a delay line that kept them across
    // setMaximumDelay would return ones below.
    for (int i = 0; i < 4; ++i)
        delay.write(ones.data(), 200);
    ASSERT_TRUE(delay.setMaximumDelay(900));
    delay.setDelay(300);
    delay.write(ones.data(), 200);
    // The -1 makes a read that leaves samples untouched fail the comparison.
    std::fill(out.begin(), out.end(), -1.0f);
    delay.read(out.data(), 200);
    EXPECT_EQ(out, std::vector<float>(200, 0.0f)) << "after a new maximum, the kept samples are no history";
}

TEST(Delay, aNewMaximumClampsTheDelayAndRefusesWhatItCannotServe) {
    Environment env;
    Delay delay(env, 1000);
    delay.setDelay(900);
    // 100 + 256 = 356 rounds up to a ring of 512, and the earlier delay of 900 is cut to 100.
    ASSERT_TRUE(delay.setMaximumDelay(100));
    EXPECT_EQ(delay.delay(), 100);
    EXPECT_EQ(delay.ringSize(), 512);
    EXPECT_EQ(delay.readOffset(), 512);
    EXPECT_EQ(delay.tapBase(), 512 - 100 - 1);

    EXPECT_FALSE(delay.setMaximumDelay(-1));
    EXPECT_FALSE(delay.setMaximumDelay(Delay::kLargestMaximumDelay + 1));
    EXPECT_EQ(delay.maximumDelay(), 100);
    EXPECT_EQ(delay.ringSize(), 512);

    delay.setDelay(5000);
    EXPECT_EQ(delay.delay(), 100) << "a delay above the maximum is clamped";
    delay.setDelay(-3);
    EXPECT_EQ(delay.delay(), 0);
    EXPECT_EQ(delay.tapBase(), 512 - 1);
}

TEST(Delay, refusesAWriteLongerThanTheRing) {
    Environment env;
    Delay delay(env, 0);
    // With no delay the ring holds 256 samples, so 257 is the shortest write that cannot fit.
    std::vector<float> tooMany(257, 1.0f);
    delay.write(tooMany.data(), 257);
    EXPECT_EQ(delay.filled(), 0);
    EXPECT_EQ(delay.writeIndex(), 0);
}

TEST(Delay, keepsItsHistoryWhenTheBlockSizeChanges) {
    struct Growing : Environment {
        std::int32_t size = 256;
        std::int32_t maxBlockSize() const override { return size; }
    };
    Growing env;
    Delay delay(env, 100);
    delay.setDelay(100);
    std::vector<float> in(200), out(200);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(i + 1);
    delay.write(in.data(), 200);

    env.size = 1024;
    // Changing `size` alone tells the delay line nothing; it takes the new block size on this
    // call, where 100 + 1024 = 1124 rounds up to 2048.
    delay.maxBlockSizeChanged();
    EXPECT_EQ(delay.ringSize(), 2048);
    EXPECT_EQ(delay.tapBase(), delay.readOffset() - 100 - 1);

    std::vector<float> next(100, 0.5f);
    // At a delay of 100, these 100 new samples bring back the last 100 written before the ring
    // grew, with the values 101 to 200, so their order has to survive the change.
    delay.write(next.data(), 100);
    delay.read(out.data(), 100);
    for (std::size_t i = 0; i < 100; ++i)
        EXPECT_EQ(out[i], in[200 - 100 + i]);
}
