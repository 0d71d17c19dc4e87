/*
 * Checks a ring buffer that delays one channel by whole samples. It is sized by block and longest
 * delay and then cleared; for each block the order is write, any number of reads at different
 * delays, then advance. Calls outside the limits answer false and leave ring and destination
 * alone.
 */
#include "products/lum-vale/PathDelay.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

namespace {

using lumvale::PathDelay;

void size(PathDelay& r, std::int32_t block, std::int32_t maxDelay) {
    r.setBlockSize(block);
    r.setMaxDelay(maxDelay);
    r.clear();
}

// Consecutive values make each sample name its own position, so a read that is off by one shows at
// once.
std::vector<float> counting(int n, float from) {
    std::vector<float> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), from);
    return v;
}

// Capacity is one block plus the longest delay, 4 + 5 = 9. The third block starts at position 8
// and wraps to 0.
TEST(PathDelay, readsTheBlockJustWrittenAtDelayZeroAndEarlierSamplesBehindIt) {
    PathDelay r;
    ASSERT_TRUE(r.setBlockSize(4));
    ASSERT_TRUE(r.setMaxDelay(5));
    r.clear();
    EXPECT_EQ(r.capacity(), 9);
    // Three blocks wrap the ring of nine samples.
    for (int block = 0; block < 3; ++block) {
        const auto in = counting(4, 1.0f + 4.0f * static_cast<float>(block));
        ASSERT_TRUE(r.write(in.data(), 4));
        std::array<float, 4> now{}, late{};
        ASSERT_TRUE(r.read(0, now.data(), 4));
        EXPECT_EQ(std::vector<float>(now.begin(), now.end()), in);
        ASSERT_TRUE(r.read(5, late.data(), 4));
        for (int s = 0; s < 4; ++s) {
            // The samples count up by one, so a delay of 5 reads as the value less 5. Block 1
            // starts at 5 and gives 0, 1, 2, 3: its first sample still comes from the cleared
            // ring.
            const float expected = in[static_cast<std::size_t>(s)] - 5.0f;
            EXPECT_EQ(late[static_cast<std::size_t>(s)], expected < 1.0f ? 0.0f : expected) << block << "/" << s;
        }
        // Advancing comes last, because delay 0 refers to the block at the present write position.
        r.advance(4);
    }
}

struct ReadCase {
    std::int32_t delay;
    std::int32_t frames;
    bool nullDestination;
    const char* catches;
};

// A read starts `delay` samples before the current block and may not run past its end, so it can
// hold at most block plus delay: 4 at delay 0, 5 at delay 1.
TEST(PathDelay, refusesReadsOutsideItsContractAndLeavesTheBlockAsItWas) {
    constexpr ReadCase kCases[] = {
        {-1, 4, false, "a negative delay"},
        {6, 4, false, "a delay beyond the maximum"},
        {2, 0, false, "no samples"},
        {0, 5, false, "more than a block at delay 0"},
        {1, 6, false, "more than a block plus the delay"},
        {0, 4, true, "no destination"},
    };
    PathDelay r;
    size(r, 4, 5);
    const auto in = counting(4, 1.0f);
    ASSERT_TRUE(r.write(in.data(), 4));
    for (const ReadCase& c : kCases) {
        SCOPED_TRACE(c.catches);
        std::array<float, 8> block;
        // The ring holds 0 to 4, so -7 can't come from it, and the array is longer than any case
        // reads.
        block.fill(-7.0f);
        EXPECT_FALSE(r.read(c.delay, c.nullDestination ? nullptr : block.data(), c.frames));
        for (float v : block)
            EXPECT_EQ(v, -7.0f);
    }
    std::array<float, 5> longer{};
    EXPECT_TRUE(r.read(1, longer.data(), 5)) << "a block plus the delay is allowed";
}

TEST(PathDelay, refusesWritesLongerThanABlockAndNegativeMaximumDelays) {
    PathDelay r;
    size(r, 4, 5);
    const auto in = counting(5, 1.0f);
    EXPECT_FALSE(r.write(in.data(), 5));
    EXPECT_FALSE(r.write(nullptr, 2));
    EXPECT_FALSE(r.setMaxDelay(-1));
    // A refused maximum leaves the earlier one in force.
    EXPECT_EQ(r.maxDelay(), 5);
    r.release();
    EXPECT_EQ(r.capacity(), 0);
    std::array<float, 2> block{3.0f, 3.0f};
    EXPECT_FALSE(r.write(in.data(), 2)) << "a released ring takes nothing";
    EXPECT_FALSE(r.read(0, block.data(), 2));
}

// The smaller block needs just 16 + 100 = 116 samples, yet the capacity stays at 164.
TEST(PathDelay, keepsItsStorageWhenTheRingShrinks) {
    PathDelay r;
    size(r, 64, 100);
    EXPECT_EQ(r.capacity(), 164);
    r.setBlockSize(16);
    EXPECT_EQ(r.capacity(), 164);
    EXPECT_EQ(r.writePosition(), 0);
}

} // namespace
