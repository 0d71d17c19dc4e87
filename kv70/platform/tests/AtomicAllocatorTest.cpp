/*
 * Checks a lock-free intrusive list and an atomic pool of equal-sized elements. Single-threaded
 * tests fix the list's order and change count, then table rows fix the pool's stride and the
 * number of blocks it grows to. The last test lets four threads share one small pool, where stamps
 * in the elements reveal double ownership and a final recount reveals lost elements. A pool needs
 * init before its first allocate, and releaseAll ends its use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "kv70/platform/AtomicAllocator.h"

namespace Zh::Zbl {
namespace {

TEST(LockFreeList, takesAllInReverseOrderOfPushAndCountsEveryChange) {
    LockFreeList list;
    EXPECT_EQ(list.takeAll(), nullptr);
    EXPECT_EQ(list.changeCount(), 0u) << "taking from an empty list leaves the head alone";
    // The list keeps its link inside the node, in the first pointer, so a node must be at least
    // one pointer wide. The checks below read the links back from there.
    void* nodes[3][2] = {};
    for (auto& node : nodes)
        list.push(node);
    EXPECT_EQ(list.changeCount(), 3u);
    void* chain = list.takeAll();
    EXPECT_EQ(chain, nodes[2]);
    EXPECT_EQ(*static_cast<void**>(chain), nodes[1]);
    EXPECT_EQ(nodes[1][0], static_cast<void*>(nodes[0]));
    EXPECT_EQ(nodes[0][0], nullptr);
    EXPECT_EQ(list.changeCount(), 4u);
    EXPECT_EQ(list.takeAll(), nullptr);
}

struct AtomicStrideCase {
    std::uint32_t elementSize;
    std::uint32_t flags;
    std::uint32_t stride;
    const char* catches;
};
// Built from the pointer size so that the expectations hold on 32-bit and 64-bit targets. With
// 8-byte pointers a 48-byte element has stride 56, and one byte gives 1 + 8 = 9, rounded up to 16.
// With the aligned flag it is 1 + 32 = 33, rounded up to 64.
constexpr std::uint32_t kLink = sizeof(void*);
constexpr AtomicStrideCase kAtomicStrides[] = {
    {48, 0, 48 + kLink, "the event record gets one link-sized header"},
    {1, 0, 2 * kLink, "a byte element rounds up to the link's alignment"},
    {0, 0, kLink, "an empty element still holds its link"},
    {1, Atomic::RegularAllocator::kAligned, 64, "the aligned flag takes 32 bytes of header and rounds to 32"},
};

TEST(AtomicRegularAllocator, roundsTheStrideOverItsLink) {
    for (const AtomicStrideCase& c : kAtomicStrides) {
        SCOPED_TRACE(c.catches);
        Atomic::RegularAllocator pool;
        ASSERT_TRUE(pool.init(c.elementSize, 2, 0, c.flags));
        EXPECT_EQ(pool.stride(), c.stride);
        void* p = pool.allocate();
        if (c.flags != 0) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 32, 0u);
        }
        pool.free(p);
        pool.releaseAll();
    }
}

struct AtomicGrowthCase {
    std::uint32_t first;
    std::uint32_t growth;
    std::uint32_t allocations;
    std::uint32_t blocks;
    const char* catches;
};
// One block covers the first count, and the rest is divided by the growth count and rounded up.
// For {10, 10, 35} the remaining 25 elements need 3 more blocks, which makes 4.
constexpr AtomicGrowthCase kGrowth[] = {
    {1000, 1000, 1000, 1, "the first block holds firstCount elements"},
    {1000, 1000, 1001, 2, "one element more adds a block"},
    {10, 10, 35, 4, "every further block holds the growth count"},
    {10, 0, 25, 3, "a growth count of 0 grows by the first count"},
    {4, 100, 5, 2, "the growth count is independent of the first"},
};

TEST(AtomicRegularAllocator, growsByItsGrowthCount) {
    for (const AtomicGrowthCase& c : kGrowth) {
        SCOPED_TRACE(c.catches);
        Atomic::RegularAllocator pool;
        ASSERT_TRUE(pool.init(48, c.first, c.growth));
        EXPECT_TRUE(pool.init(48, c.first, c.growth));
        EXPECT_EQ(pool.blockCount(), 1u) << "init twice adds one block only";
        std::vector<void*> taken;
        for (std::uint32_t i = 0; i < c.allocations; ++i) {
            taken.push_back(pool.allocate());
            // Fills all 48 bytes, so a stride that is too small would damage a neighbour or its
            // link before the elements are freed.
            std::memset(taken.back(), 0xA5, 48);
        }
        EXPECT_EQ(pool.blockCount(), c.blocks);
        for (void* p : taken)
            pool.free(p);
        pool.free(nullptr);
        EXPECT_EQ(pool.blockCount(), c.blocks) << "the atomic pool returns no block before releaseAll";
        pool.releaseAll();
        EXPECT_FALSE(pool.isInitialised());
        EXPECT_EQ(pool.blockCount(), 0u);
    }
}

// Several threads take and give back elements of one pool; each holds what it took for a while and marks it
// with its own stamp. An element handed out twice shows as a stamp changed under its holder (or a lost
// count).
TEST(AtomicRegularAllocator, neverHandsOneElementOutTwiceUnderContention) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 60000;
    constexpr std::size_t kHeld = 6;
    // Bounds the run on a slow machine: threads may stop before kRounds, and the checks after the
    // join hold for however many rounds were done.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    Atomic::RegularAllocator pool;
    // A small pool with small growth keeps the free list short, so threads race for the same elements.
    ASSERT_TRUE(pool.init(sizeof(std::uint64_t) * 2, 8, 4));
    std::atomic<bool> isDuplicate{false};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<std::uint32_t>(1234 + t));
            std::vector<std::uint64_t*> held;
            std::uint64_t serial = 0;
            for (int round = 0; round < kRounds && std::chrono::steady_clock::now() < deadline; ++round) {
                // A thread holding nothing must take and one holding kHeld must give back; in
                // between a coin toss decides.
                if (held.size() < kHeld && (held.empty() || random() % 2 == 0)) {
                    auto* p = static_cast<std::uint64_t*>(pool.allocate());
                    // The thread number sits above bit 48 and the serial below it, so no two
                    // stamps are equal. The complement in the second word also exposes an element
                    // that was only partly overwritten.
                    const std::uint64_t stamp = (static_cast<std::uint64_t>(t) << 48) | ++serial;
                    // Plain stores: the pool's swaps must order them before the next holder's reads.
                    p[0] = stamp;
                    p[1] = ~stamp;
                    held.push_back(p);
                } else {
                    const std::size_t index = random() % held.size();
                    std::uint64_t* p = held[index];
                    const std::uint64_t stamp = p[0];
                    if (stamp >> 48 != static_cast<std::uint64_t>(t) || p[1] != ~stamp) isDuplicate = true;
                    held.erase(held.begin() + static_cast<std::ptrdiff_t>(index));
                    pool.free(p);
                }
            }
            // Everything still held goes back, also after an early stop; otherwise the recount
            // below would need extra blocks and report a loss.
            for (auto* p : held)
                pool.free(p);
            ++finished;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(isDuplicate.load());
    EXPECT_EQ(finished.load(), kThreads);
    // Every element is back: taking them all yields distinct addresses and no more blocks are needed.
    const std::uint32_t blocks = pool.blockCount();
    // Follows from init(…, 8, 4): 3 blocks, for example, hold 8 + 2 * 4 = 16 elements.
    const std::uint32_t capacity = 8 + (blocks - 1) * 4;
    std::vector<void*> all;
    for (std::uint32_t i = 0; i < capacity; ++i)
        all.push_back(pool.allocate());
    EXPECT_EQ(pool.blockCount(), blocks) << "an element was lost from the free list";
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end())
        << "one element is on the free list twice";
    pool.releaseAll();
}

} // namespace
} // namespace Zh::Zbl
