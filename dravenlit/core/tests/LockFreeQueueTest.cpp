#include "dravenlit/core/LockFreeQueue.h"
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <future>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int fillUntilRefused(LockFreeQueue& queue, int limit) {
    int pushed = 0;
    while (pushed < limit && queue.push(static_cast<LockFreeQueue::Value>(pushed)))
        ++pushed;
    return pushed;
}

} // namespace

TEST(LockFreeQueue, popsInPushOrderAndAnswersFalseWhenEmpty) {
    LockFreeQueue queue(32, 32);
    LockFreeQueue::Value value = 99;
    EXPECT_FALSE(queue.pop(value));
    EXPECT_EQ(value, 99u) << "an empty pop leaves the target alone";
    for (LockFreeQueue::Value v = 1; v <= 20; ++v)
        ASSERT_TRUE(queue.push(v * 0x100000001ull));
    for (LockFreeQueue::Value v = 1; v <= 20; ++v) {
        ASSERT_TRUE(queue.pop(value));
        EXPECT_EQ(value, v * 0x100000001ull) << "all 64 bits travel";
    }
    EXPECT_FALSE(queue.pop(value));
}

TEST(LockFreeQueue, aFixedPoolHoldsTwoNodesLessAndDropsFurtherPushesUntilAPop) {
    LockFreeQueue queue(32, 32);
    EXPECT_EQ(fillUntilRefused(queue, 100), 30) << "node 0 heads the free list and one node is the dummy";
    EXPECT_FALSE(queue.push(1000));
    LockFreeQueue::Value value = 0;
    ASSERT_TRUE(queue.pop(value));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(queue.push(1000)) << "a popped node is free again";
    EXPECT_FALSE(queue.push(1001));
    EXPECT_EQ(queue.pool().size(), 32);
}

TEST(LockFreeQueue, aGrowingPoolDoublesOnlyWhenItsFreeListRunsOut) {
    LockFreeQueue queue(1024, 65536);
    EXPECT_EQ(fillUntilRefused(queue, 1022), 1022);
    EXPECT_EQ(queue.pool().size(), 1024) << "1022 messages fit without growing";
    ASSERT_TRUE(queue.push(5000));
    EXPECT_EQ(queue.pool().size(), 2048);
    LockFreeQueue::Value value = 0;
    for (LockFreeQueue::Value v = 0; v < 1022; ++v) {
        ASSERT_TRUE(queue.pop(value));
        ASSERT_EQ(value, v) << "growth keeps queued messages in order";
    }
    ASSERT_TRUE(queue.pop(value));
    EXPECT_EQ(value, 5000u);
}

TEST(LockFreeQueue, growsToItsMaximumAndNoFurther) {
    struct Case {
        std::int32_t initial, maximum, expectedMessages;
        const char* catches;
    };
    const Case cases[] = {
        {8, 100, 98, "the last doubling is cut to the maximum"},
        {1024, 65536, 65534, "16-bit indices reach the full 65536 nodes"},
        {1024, 0, 65534, "a maximum of 0 means 65536"},
        {1024, 70000, 65534, "a maximum beyond 65535 means 65536"},
        {64, 16, 14, "an initial size beyond the maximum is cut to it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        LockFreeQueue queue(c.initial, c.maximum);
        EXPECT_EQ(fillUntilRefused(queue, 70000), c.expectedMessages);
    }
}

TEST(LockFreeQueue, manyProducersLoseNothingDuplicateNothingAndKeepEachProducersOrder) {
    constexpr int kProducers = 4;
    constexpr std::uint32_t kPerProducer = 200000;
    // A small start makes the pool grow while producers are inside push and the consumer inside pop.
    LockFreeQueue queue(64, 65536);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&queue, p] {
            for (std::uint32_t i = 0; i < kPerProducer;) {
                if (queue.push(static_cast<std::uint64_t>(p) << 32 | i))
                    ++i;
                else
                    std::this_thread::yield(); // full at 65536: wait for the consumer
            }
        });
    }
    std::vector<std::uint32_t> nextExpected(kProducers, 0);
    std::uint64_t received = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (received < kProducers * std::uint64_t{kPerProducer} &&
           std::chrono::steady_clock::now() < deadline) {
        LockFreeQueue::Value value = 0;
        if (!queue.pop(value)) continue;
        const auto producer = static_cast<std::size_t>(value >> 32);
        const auto sequence = static_cast<std::uint32_t>(value);
        ASSERT_LT(producer, nextExpected.size());
        ASSERT_EQ(sequence, nextExpected[producer])
            << "lost, duplicated or reordered message of " << producer;
        ++nextExpected[producer];
        ++received;
    }
    for (std::thread& t : producers)
        t.join();
    EXPECT_EQ(received, kProducers * std::uint64_t{kPerProducer});
    LockFreeQueue::Value value = 0;
    EXPECT_FALSE(queue.pop(value));
}

// The audio thread pops, and pushes while the pool has free nodes: it must never wait for the growth lock,
// allocate or call the system.
TEST(LockFreeQueue, popAndPushWithFreeNodesNeverTakeTheGrowthLock) {
    LockFreeQueue queue(1024, 65536);
    ScopedLock held(queue.pool().growthLock());
    auto audioSide = std::async(std::launch::async, [&queue] {
        LockFreeQueue::Value value = 0;
        for (int i = 0; i < 5000; ++i) {
            if (!queue.push(static_cast<LockFreeQueue::Value>(i)) || !queue.pop(value)) return false;
        }
        return true;
    });
    ASSERT_EQ(audioSide.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(audioSide.get());
}

TEST(LockFreeQueue, popAndPushWithFreeNodesAllocateNothing) {
    LockFreeQueue queue(1024, 65536);
    LockFreeQueue::Value value = 0;
    AllocationCounter allocations;
    for (int i = 0; i < 5000; ++i) {
        queue.push(static_cast<LockFreeQueue::Value>(i));
        queue.pop(value);
    }
    EXPECT_EQ(allocations.count(), 0u);
}

TEST(LockFreeQueue, popAndPushWithFreeNodesMakeNoSystemCall) {
    LockFreeQueue queue(1024, 65536);
    for (LockFreeQueue::Value v = 0; v < 500; ++v)
        ASSERT_TRUE(queue.push(v));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Strict mode allows read, write, exit and sigreturn only: any other call kills the child.
        if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) ::_exit(3);
        LockFreeQueue::Value value = 0;
        long sum = 0;
        for (int round = 0; round < 2000; ++round) {
            if (!queue.pop(value) || !queue.push(value)) ::syscall(SYS_exit, 1);
            sum += static_cast<long>(value);
        }
        ::syscall(SYS_exit, sum > 0 ? 0 : 2);
    }
    int status = 0;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child did not end";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                   << ": a system call was made";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(LockFreeQueue, carriesEightByteMessages) {
    struct ParameterChange {
        std::int32_t index;
        float value;
    };
    LockFreeQueue queue(32, 32);
    ASSERT_TRUE(queue.pushAs(ParameterChange{7, -0.25f}));
    ParameterChange change{};
    ASSERT_TRUE(queue.popAs(change));
    EXPECT_EQ(change.index, 7);
    EXPECT_EQ(change.value, -0.25f);
}
