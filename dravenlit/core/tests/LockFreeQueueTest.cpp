#include "dravenlit/core/LockFreeQueue.h"
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <future>
#include <linux/seccomp.h>
#include <optional>
#include <poll.h>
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

/** The child's wait status, or nothing when it did not end within the bound (it is then killed). */
std::optional<int> waitForChild(pid_t child, std::chrono::seconds bound) {
    int status = 0;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return std::nullopt;
    }
    return status;
}

// ---- A push interrupted anywhere while its nodes are recycled (state reached from a signal handler)

constexpr std::int32_t kTinyPool = 64;
constexpr LockFreeQueue::Value kFromHandler = std::uint64_t{1} << 32;

struct Interrupted {
    LockFreeQueue* queue = nullptr;
    // The handler is the queue's one consumer until the producer has ended.
    std::uint32_t nextFromProducer = 0;
    std::uint32_t nextFromHandler = 0;
    std::uint32_t pushedByHandler = 0;
    int failurePipe = -1;
    volatile std::sig_atomic_t failed = 0;
    // Set when the run ends: on a loaded machine a handler can outlast the timer's period, and a producer
    // that only ever returns into the next signal would never see that it should stop.
    std::atomic<bool> stopping{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");
};
Interrupted interrupted;

enum ChildResult : int { passed, outOfOrder, stuckInPush, lostAtTheEnd, capacityChanged, setUpFailed };

void receive(LockFreeQueue::Value value) {
    const auto source = value >> 32;
    std::uint32_t& next = source == 0 ? interrupted.nextFromProducer : interrupted.nextFromHandler;
    if (source <= 1 && static_cast<std::uint32_t>(value) == next) {
        ++next;
        return;
    }
    if (!interrupted.failed) {
        interrupted.failed = 1;
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(interrupted.failurePipe, &byte, 1);
    }
}

// Runs on the producer's thread, stopped wherever its timer caught it: perhaps between reading a link word
// and exchanging it. Two pushes take the nodes at the top of the free list; popping everything frees them
// again, the first of them last, so that the word the producer read returns with other nodes behind it.
// Only the change tag tells the two apart; a run changes each word far fewer than 65536 times, so a tagged
// word never returns.
void recycleNodes(int) {
    if (interrupted.stopping.load(std::memory_order_relaxed)) return;
    for (int i = 0; i < 2; ++i) {
        if (interrupted.queue->push(kFromHandler | interrupted.pushedByHandler))
            ++interrupted.pushedByHandler;
    }
    LockFreeQueue::Value value = 0;
    while (!interrupted.failed && interrupted.queue->pop(value))
        receive(value);
}

/** The body of the forked child: a producer pushing as fast as it can, interrupted every 20 us. */
ChildResult pushWhileInterrupted(std::chrono::milliseconds duration) {
    // A fixed pool never grows, so the handler never meets the growth lock.
    LockFreeQueue queue(kTinyPool, kTinyPool);
    int failure[2], finished[2];
    if (::pipe(failure) != 0 || ::pipe(finished) != 0) return setUpFailed;
    interrupted.queue = &queue;
    interrupted.failurePipe = failure[1];
    struct sigaction action {};
    action.sa_handler = recycleNodes;
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGUSR1, &action, nullptr) != 0) return setUpFailed;
    std::atomic<bool> stop{false}, timerFailed{false};
    std::uint32_t pushed = 0;
    std::thread producer([&] {
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGUSR1;
        event._sigev_un._tid = ::gettid();
        timer_t timer{};
        const itimerspec every{{0, 20'000}, {0, 20'000}};
        if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0 ||
            ::timer_settime(timer, 0, &every, nullptr) != 0) {
            timerFailed = true;
        } else {
            while (!stop.load(std::memory_order_relaxed)) {
                if (queue.push(pushed)) ++pushed;
            }
            ::timer_delete(timer);
        }
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(finished[1], &byte, 1);
    });
    // A corrupted queue may hold the producer in a cycle: the child then ends without waiting for it.
    pollfd failureReported{failure[0], POLLIN, 0};
    if (::poll(&failureReported, 1, static_cast<int>(duration.count())) > 0) ::_exit(outOfOrder);
    interrupted.stopping = true;
    stop = true;
    pollfd producerFinished{finished[0], POLLIN, 0};
    if (::poll(&producerFinished, 1, 2000) <= 0) ::_exit(stuckInPush);
    producer.join();
    if (timerFailed) return setUpFailed;
    LockFreeQueue::Value value = 0;
    while (!interrupted.failed && queue.pop(value))
        receive(value);
    if (interrupted.failed) return outOfOrder;
    if (interrupted.nextFromProducer != pushed || interrupted.nextFromHandler != interrupted.pushedByHandler)
        return lostAtTheEnd;
    // A node lost from the free list, or on it twice, changes what the pool holds.
    if (fillUntilRefused(queue, kTinyPool) != kTinyPool - 2) return capacityChanged;
    return passed;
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
#if defined(PROJECT_SANITIZER_THREAD)
    GTEST_SKIP() << "the thread sanitizer starts a thread of its own in the forked child, which keeps the child "
                    "alive after its only thread of ours ends, and its run-time makes system calls there";
#endif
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
    const auto ended = waitForChild(child, std::chrono::seconds(10));
    ASSERT_TRUE(ended) << "the child did not end";
    const int status = *ended;
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                   << ": a system call was made";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(LockFreeQueue, aPushInterruptedAnywhereWhileItsNodesAreRecycledLosesAndDuplicatesNothing) {
#if defined(PROJECT_SANITIZER_THREAD)
    GTEST_SKIP() << "the thread sanitizer holds a signal until its own next call, so no push is stopped midway, "
                    "and its handler runs longer than the 20 us timer's period, which starves the producer";
#endif
    // In a child: it installs a signal handler, and a corrupted queue may leave a thread spinning for ever.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(pushWhileInterrupted(std::chrono::milliseconds(500)));
    const auto ended = waitForChild(child, std::chrono::seconds(10));
    ASSERT_TRUE(ended) << "the queue hung: a recycled node was taken for the one a push had read";
    ASSERT_TRUE(WIFEXITED(*ended)) << "killed by signal " << (WIFSIGNALED(*ended) ? WTERMSIG(*ended) : 0);
    switch (WEXITSTATUS(*ended)) {
    case passed:
        break;
    case outOfOrder:
        FAIL() << "a message was lost, duplicated or reordered";
        break;
    case stuckInPush:
        FAIL() << "a push never ended: recycled nodes were linked into a cycle";
        break;
    case lostAtTheEnd:
        FAIL() << "messages pushed were missing when the queue was drained";
        break;
    case capacityChanged:
        FAIL() << "the pool no longer holds its 62 messages: a node was lost or handed out twice";
        break;
    default:
        FAIL() << "the child could not set up its timer or handler";
        break;
    }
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
