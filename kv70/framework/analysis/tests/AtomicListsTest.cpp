/*
 * Checks a stack with a pool of nodes and a queue made of two such stacks: growth once the pool is
 * used up, order of values, reuse of nodes, and behaviour under contention. The single-threaded
 * tests pin down the exact order; the last one shuffles numbered tokens between threads and checks
 * afterwards that the same set remains.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "kv70/framework/analysis/PreAllocatedAtomicQueue.h"
#include "kv70/framework/analysis/PreAllocatedAtomicStack.h"

namespace {

using Stack = Zh::Zbl::PreAllocatedAtomicStack<std::uintptr_t>;
using Queue = Zh::Zbl::PreAllocatedAtomicQueue<std::uintptr_t>;

// Two nodes are filled, then a third push decides: refused with 2 nodes left as they were, or 2 +
// 1 = 3, or 2 + 8 = 10. A step of 0 counts as one, giving 3.
TEST(PreAllocatedAtomicStack, growsOnlyAsItsPolicySays) {
    struct Case {
        Stack::Growth policy;
        std::uint32_t step;
        std::uint32_t nodesAfterOnePushPastThePool; // 0: the push is refused
    };
    for (const Case& c : {Case{Stack::kNeverGrow, 8, 0}, Case{Stack::kGrowByOne, 8, 3}, Case{Stack::kGrowByStep, 8, 10},
                          Case{Stack::kGrowByStep, 0, 3}}) {
        SCOPED_TRACE(testing::Message() << "policy " << c.policy << " step " << c.step);
        Stack stack;
        stack.setGrowth(c.policy, c.step);
        ASSERT_TRUE(stack.grow(2));
        EXPECT_TRUE(stack.push(1));
        EXPECT_TRUE(stack.push(2));
        EXPECT_EQ(stack.push(3), c.nodesAfterOnePushPastThePool != 0);
        EXPECT_EQ(stack.nodeCount(), c.nodesAfterOnePushPastThePool != 0 ? c.nodesAfterOnePushPastThePool : 2u);
    }
}

TEST(PreAllocatedAtomicStack, handsOutNewestFirstAndReusesItsNodes) {
    Stack stack;
    ASSERT_TRUE(stack.grow(3));
    // Nine pushes pass through three nodes; without reuse the second round would be refused or the
    // node count would rise.
    for (int round = 0; round < 3; ++round) {
        for (std::uintptr_t v : {10u, 20u, 30u})
            ASSERT_TRUE(stack.push(v));
        std::uintptr_t value = 0;
        for (std::uintptr_t expected : {30u, 20u, 10u}) {
            ASSERT_TRUE(stack.pop(value));
            EXPECT_EQ(value, expected);
        }
        EXPECT_FALSE(stack.pop(value));
    }
    EXPECT_EQ(stack.nodeCount(), 3u);
    stack.clear();
    EXPECT_EQ(stack.nodeCount(), 0u);
    // clear takes the nodes too, so under the default policy a push needs a new grow first.
    EXPECT_FALSE(stack.push(1));
}

TEST(PreAllocatedAtomicStack, spansManySegments) {
    Stack stack;
    stack.setGrowth(Stack::kGrowByOne);
    for (std::uintptr_t v = 1; v <= 5000; ++v)
        ASSERT_TRUE(stack.push(v));
    std::uintptr_t value = 0;
    // expected is unsigned but does not wrap: the loop ends when it reaches 0.
    for (std::uintptr_t expected = 5000; expected >= 1; --expected) {
        ASSERT_TRUE(stack.pop(value));
        ASSERT_EQ(value, expected);
    }
}

TEST(PreAllocatedAtomicQueue, handsOutOldestFirstAcrossRefills) {
    Queue queue;
    for (auto* stack : {&queue.input(), &queue.output()})
        ASSERT_TRUE(stack->grow(4));
    std::uintptr_t value = 0;
    EXPECT_FALSE(queue.pop(value));
    for (std::uintptr_t v : {1u, 2u, 3u})
        ASSERT_TRUE(queue.push(v));
    ASSERT_TRUE(queue.pop(value));
    EXPECT_EQ(value, 1u);
    // Values arriving while the output stack still holds older ones come after them.
    ASSERT_TRUE(queue.push(4));
    for (std::uintptr_t expected : {2u, 3u, 4u}) {
        ASSERT_TRUE(queue.pop(value));
        EXPECT_EQ(value, expected);
    }
    EXPECT_FALSE(queue.pop(value));
}

// Four threads move tokens between a pool stack and a queue; every token must come out exactly once.
TEST(PreAllocatedAtomicLists, fourThreadsLoseAndDuplicateNothing) {
    constexpr std::uintptr_t kTokens = 256;
    constexpr int kRounds = 20000;
    Stack pool;
    Queue queue;
    // Each of the three may hold all the tokens at once, so each gets room for 256 and no push
    // below has a reason to fail.
    for (auto* stack : {&pool, &queue.input(), &queue.output()})
        ASSERT_TRUE(stack->grow(kTokens));
    for (std::uintptr_t t = 1; t <= kTokens; ++t)
        ASSERT_TRUE(pool.push(t));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Fixed, distinct seeds: a thread draws the same sequence of actions in each run,
            // while the interleaving still varies.
            std::mt19937 random(1234u + static_cast<unsigned>(t));
            std::vector<std::uintptr_t> held;
            for (int round = 0; round < kRounds; ++round) {
                std::uintptr_t value = 0;
                switch (random() % 4) {
                case 0:
                    if (pool.pop(value)) held.push_back(value);
                    break;
                case 1:
                    if (!held.empty()) {
                        ASSERT_TRUE(queue.push(held.back()));
                        held.pop_back();
                    }
                    break;
                case 2:
                    if (queue.pop(value)) held.push_back(value);
                    break;
                default:
                    if (!held.empty()) {
                        ASSERT_TRUE(pool.push(held.back()));
                        held.pop_back();
                    }
                }
            }
            // Tokens still in hand go back to the pool, or the count below would take them for
            // lost.
            for (std::uintptr_t value : held)
                ASSERT_TRUE(pool.push(value));
        });
    for (std::thread& thread : threads)
        thread.join();
    std::vector<std::uintptr_t> seen;
    std::uintptr_t value = 0;
    while (pool.pop(value))
        seen.push_back(value);
    while (queue.pop(value))
        seen.push_back(value);
    std::sort(seen.begin(), seen.end());
    // The size alone would pass if one token were lost and another doubled; comparing the sorted
    // values with 1 to 256 rules that out.
    ASSERT_EQ(seen.size(), kTokens);
    for (std::uintptr_t t = 1; t <= kTokens; ++t)
        EXPECT_EQ(seen[t - 1], t);
}

} // namespace
