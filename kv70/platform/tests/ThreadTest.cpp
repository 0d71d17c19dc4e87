/*
 * Exercises thread priorities, pooled locks, events, thread objects, per-thread flags and the stop
 * watch, largely with real threads. Small Thread subclasses record what their run saw or when
 * their object went, and the tests compare that after a join or once a polled condition holds. The
 * lock tests share one process-wide pool, which their fixture resets before and checks after each
 * test. Much of the rest concerns lifetime: who joins a thread, and what close, clear and
 * destruction leave behind.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "kv70/platform/CriticalSection.h"
#include "kv70/platform/Event.h"
#include "kv70/platform/StopWatch.h"
#include "kv70/platform/Thread.h"

namespace Zh::Zbl {
namespace {

struct PriorityCase {
    std::int32_t level;
    std::int32_t priority;
    int nice;
};
// Levels 3 and 4 give the same result, as do 6 and 7. Levels outside the known range, here 8, 9
// and -1, behave like the normal level 0.
constexpr PriorityCase kPriorities[] = {
    {0, 0, 0},  {1, 2, -10}, {2, -2, 10}, {3, 15, -20}, {4, 15, -20}, {5, -15, 19},
    {6, -1, 5}, {7, -1, 5},  {8, 0, 0},   {9, 0, 0},    {-1, 0, 0},
};

TEST(ThreadPriority, mapsLevelsToSystemPrioritiesAndNiceValues) {
    for (const PriorityCase& c : kPriorities) {
        SCOPED_TRACE(c.level);
        const ThreadPriority priority(c.level);
        EXPECT_EQ(priority.value(), c.priority);
        EXPECT_EQ(priority.niceValue(), c.nice);
        EXPECT_EQ(priority.wantsRealTime(), c.priority == 15);
    }
}

// Records the scheduling it runs under.
class SchedulingProbe : public Thread {
public:
    // The join has to happen in this destructor. The atomics below belong to this class and are
    // gone by the time the base destructor runs, so a run that is still storing into them would
    // write to dead members.
    ~SchedulingProbe() override { native().join(); }
    // The start value lies outside the nice range of -20 to 19, so a run that never stored its
    // result is noticed.
    std::atomic<int> nice{-100};
    std::atomic<int> policy{-1};

protected:
    void run() override {
        errno = 0;
        // On Linux the nice value belongs to the single thread, and passing the thread id reads
        // the value of the calling thread alone.
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        sched_param parameter{};
        int current = -1;
        if (pthread_getschedparam(pthread_self(), &current, &parameter) == 0) policy = current;
    }
};

// What this process may do: a thread of its own tries it on itself.
bool mayTake(int nice, bool realTime) {
    bool isAllowed = false;
    // The trial changes its own scheduling and then ends, so the calling thread keeps its
    // priority. That matters because an unprivileged thread that has raised its nice value may not
    // be able to lower it again.
    std::thread trial([&] {
        if (realTime) {
            sched_param parameter{};
            // The lowest real-time priority is enough to learn whether the policy is allowed at
            // all.
            parameter.sched_priority = sched_get_priority_min(SCHED_FIFO);
            isAllowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
        } else {
            isAllowed = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0;
        }
    });
    trial.join();
    return isAllowed;
}

// A started thread runs at the nice value (or real-time policy) of its priority where the system lets this
// process take it, and at the priority it inherited where not.
TEST(ThreadPriority, aStartedThreadRunsAtItsPriority) {
    // New threads take over the nice value of their creator, so this is what a probe shows when
    // its own value is refused.
    const int inherited = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    struct Case {
        std::int32_t level;
        bool throughLevel; // Thread::start with the level, else NativeThread::start with its priority
        const char* catches;
    };
    const Case cases[] = {
        {2, true, "lowest: nice 10"},
        {5, true, "idle: nice 19"},
        {6, true, "below normal: nice 5"},
        {0, true, "normal keeps the inherited priority"},
        {1, true, "highest: nice -10 where allowed"},
        {3, true, "time-critical: real-time where allowed, else nice -20 where allowed"},
        {2, false, "NativeThread::start ignores its priority argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        const ThreadPriority wanted(c.level);
        SchedulingProbe probe;
        // Level 2 is run both ways: through the level, and with its priority of -2 handed straight
        // to NativeThread. Both must end at nice 10 where that is allowed.
        if (c.throughLevel)
            probe.start("probe", c.level);
        else
            ASSERT_TRUE(probe.native().start(probe, wanted.value(), 0, false));
        // The recorded values are meaningful only after the run has finished, so the join comes
        // before they are read.
        probe.native().join();
        const bool isRealTime = wanted.wantsRealTime() && mayTake(0, true);
        EXPECT_EQ(probe.policy.load(), isRealTime ? SCHED_FIFO : SCHED_OTHER);
        // The nice value has no effect under SCHED_FIFO, so it is compared only for threads under
        // the normal policy.
        if (isRealTime) continue;
        const int nice = wanted.niceValue();
        // A nice value of 0 means leaving the thread alone. If the test process itself runs at 5,
        // a level 0 thread is expected at 5 and not at 0.
        const bool isNiceTaken = nice != 0 && mayTake(nice, false);
        EXPECT_EQ(probe.nice.load(), isNiceTaken ? nice : inherited);
    }
}

// A lock pool of its own per test: every test starts on a fresh pool and must give every element back.
class CriticalSectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Dropping whatever pool exists before making a new one lets the block sizes start from
        // the beginning in each test.
        ASSERT_TRUE(exitCriticalSectionPool());
        ASSERT_TRUE(initCriticalSectionPool());
    }
    void TearDown() override {
        // Locks local to the test body are already destroyed here, so any count above zero is an
        // element that was not given back.
        EXPECT_EQ(criticalSectionsInUse(), 0u);
        EXPECT_TRUE(exitCriticalSectionPool());
    }
};

TEST_F(CriticalSectionTest, createAndDestroyAreIdempotent) {
    CriticalSection lock;
    EXPECT_TRUE(lock.create());
    EXPECT_TRUE(lock.create());
    EXPECT_EQ(criticalSectionsInUse(), 1u) << "a second create takes no second element";
    lock.destroy();
    lock.destroy();
    EXPECT_EQ(criticalSectionsInUse(), 0u);
    ASSERT_TRUE(lock.create());
    // The guard already holds the lock, so the tryLock below is a second entry by the same thread
    // and needs its own unlock. The guard is declared after the lock and therefore releases it
    // before the lock is destroyed.
    ScopedLock guard(lock);
    EXPECT_TRUE(lock.tryLock()) << "a recreated lock works";
    lock.unlock();
}

TEST_F(CriticalSectionTest, aDiscardedLockGivesItsElementBack) {
    {
        CriticalSection lock;
        // There is deliberately no destroy call, since the destructor has to return the element.
        lock.create();
        EXPECT_EQ(criticalSectionsInUse(), 1u);
    }
    EXPECT_EQ(criticalSectionsInUse(), 0u);
}

TEST_F(CriticalSectionTest, growsThePoolInDoublingBlocksAndReturnsEveryElement) {
    struct Case {
        std::size_t locks;
        std::vector<std::uint32_t> blocks;
    };
    // Blocks double from 40 up to 640 and then stay at that size. The first five hold 40 + 80 +
    // 160 + 320 + 640 = 1240 locks, so lock 1241 needs a sixth block, again of 640.
    const Case cases[] = {
        {40, {40}},
        {41, {40, 80}},
        {121, {40, 80, 160}},
        {40 + 80 + 160 + 320 + 640 + 1, {40, 80, 160, 320, 640, 640}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locks);
        std::vector<CriticalSection> locks(c.locks);
        for (auto& lock : locks)
            lock.create();
        std::vector<std::uint32_t> blocks(16);
        // The call fills the array and returns the number of blocks, so the resize cuts the 16
        // places down to those in use.
        blocks.resize(criticalSectionPoolBlocks(blocks.data(), 16));
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_FALSE(exitCriticalSectionPool()) << "blocks are not released under live locks";
        for (auto& lock : locks)
            lock.destroy();
        EXPECT_EQ(criticalSectionsInUse(), 0u);
        // Releasing the blocks makes the next row start again with a block of 40. No new
        // initCriticalSectionPool call is needed before the next create.
        EXPECT_TRUE(exitCriticalSectionPool());
    }
}

TEST_F(CriticalSectionTest, isRecursiveForItsHolderAndExclusiveForOthers) {
    CriticalSection lock;
    lock.create();
    lock.lock();
    EXPECT_TRUE(lock.tryLock()) << "the holder enters again";
    // The value starts as true, so a thread that never tried the lock would fail the check. A
    // separate thread is needed because the holder itself would get in.
    bool otherEntered = true;
    std::thread other([&] { otherEntered = lock.tryLock(); });
    other.join();
    EXPECT_FALSE(otherEntered);
    EXPECT_EQ(lock.unlock(), 0);
    std::thread stillHeld([&] { otherEntered = lock.tryLock(); });
    stillHeld.join();
    EXPECT_FALSE(otherEntered) << "one unlock of two leaves the lock held";
    lock.unlock();
    std::thread freed([&] {
        otherEntered = lock.tryLock();
        // The thread that entered must also leave, or the lock would be destroyed while held by a
        // thread that has ended.
        if (otherEntered) lock.unlock();
    });
    freed.join();
    EXPECT_TRUE(otherEntered);
    lock.destroy();
}

TEST_F(CriticalSectionTest, scopedLocksSerialiseThreads) {
    CriticalSection lock;
    lock.create();
    long counter = 0; // plain: only the lock orders the increments
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // The guard lives for one round only, so the threads take turns. A lost increment
                // would leave the sum below 4 * 20000 = 80000.
                ScopedLock guard(lock);
                ++counter;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 80000);
}

TEST(Event, isAutoResetAcrossThreads) {
    Event event;
    ASSERT_TRUE(event.create());
    EXPECT_TRUE(event.signal());
    event.wait(); // a signal with nobody waiting stays set
    std::atomic<int> woken{0};
    std::thread waiter([&] {
        event.wait();
        ++woken;
        event.wait();
        ++woken;
    });
    // It does not matter whether the waiter is already blocked: a signal that comes too early
    // stays set and its first wait returns at once.
    event.signal();
    while (woken.load() == 0)
        std::this_thread::yield();
    // The pause gives a second wait that was wrongly released time to show itself. A correct event
    // passes however the threads are timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(woken.load(), 1) << "one signal wakes one wait only";
    event.signal();
    waiter.join();
    EXPECT_EQ(woken.load(), 2);
    event.close();
    EXPECT_FALSE(event.signal()) << "a closed event refuses";
}

// True once done() holds; false when it still does not after the time limit.
template <class Condition>
bool becomes(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so one that already holds succeeds even if the
    // limit has run out.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Signals that arrive while waiters are blocked: each releases one waiter, and one with nobody left to
// release sets the event for the next wait.
TEST(Event, releasesOneBlockedWaiterPerSignalAndKeepsTheRest) {
    struct Case {
        int blocked;
        int signals;
        int laterWaits; // waits that must then return at once
        const char* catches;
    };
    const Case cases[] = {
        {1, 2, 1, "a second signal before the released waiter runs is lost"},
        {2, 2, 0, "two blocked waiters and two signals leave one blocked"},
        {3, 1, 0, "one signal releases more than one waiter"},
        {2, 3, 1, "signals beyond the blocked waiters are dropped instead of kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Event event;
        ASSERT_TRUE(event.create());
        std::atomic<int> woken{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < c.blocked; ++i)
            threads.emplace_back([&] {
                event.wait();
                ++woken;
            });
        // All waiters must be blocked before the first signal. A signal that found nobody waiting
        // would be kept for a later wait instead of releasing one of these threads.
        ASSERT_TRUE(becomes([&] { return event.blockedWaiters() == c.blocked; }));
        for (int i = 0; i < c.signals; ++i)
            event.signal();
        // With {2, 3, 1} two waiters are released and the third signal serves the later wait; with
        // {3, 1, 0} one is released and two stay blocked.
        const int released = std::min(c.blocked, c.signals);
        EXPECT_TRUE(becomes([&] { return woken.load() >= released; }));
        EXPECT_EQ(event.blockedWaiters(), c.blocked - released);
        for (int i = 0; i < c.laterWaits; ++i)
            threads.emplace_back([&] {
                event.wait();
                ++woken;
            });
        EXPECT_TRUE(becomes([&] { return woken.load() == released + c.laterWaits; }))
            << "a kept signal lets the next wait return at once";
        // Free whatever a faulty event left blocked, so that the threads can be joined.
        const int total = c.blocked + c.laterWaits;
        // A row such as {3, 1, 0} arrives here with two threads still blocked by design, and they
        // too need signals before the joins can return.
        while (woken.load() < total) {
            event.signal();
            std::this_thread::yield();
        }
        for (auto& thread : threads)
            thread.join();
    }
}

class CountingThread : public Thread {
public:
    explicit CountingThread(std::atomic<int>& counter) : runs(counter) {}
    // The run uses the event and the counter reference of this class, so it must be over before
    // they go. The event has to be signalled beforehand, or this join does not return.
    ~CountingThread() override { native().join(); }

    Event release;
    std::atomic<std::int32_t> seenId{0};

protected:
    void run() override {
        ++runs;
        release.wait();
    }

private:
    // Held by reference, so the counter must outlive the thread; the tests declare it before the
    // thread object.
    std::atomic<int>& runs;
};

TEST(Thread, startsOnceAndTheOwnerJoinsAndCloses) {
    std::atomic<int> runs{0};
    CountingThread thread(runs);
    ASSERT_TRUE(thread.release.create());
    // Linux limits a thread name to fifteen bytes, but the object must still report the full text.
    thread.start("a name longer than fifteen bytes", 7);
    EXPECT_EQ(thread.level(), 7);
    EXPECT_EQ(thread.priority(), -1);
    EXPECT_NE(thread.native().id(), 0);
    // The first run is still blocked on its event, so the thread is certainly running when the
    // second start arrives. That call must change neither the name nor the run count.
    thread.start("again", 0);
    EXPECT_EQ(thread.name(), "a name longer than fifteen bytes") << "a running thread is not started twice";
    thread.release.signal();
    thread.native().join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(thread.native().close());
    EXPECT_FALSE(thread.native().close());
}

// Its run outlasts its owner's scope: the destructor must wait for it, never leave it running. Its run uses
// nothing of the object and has begun before the object goes, the one case the base's own join covers (see
// Thread).
std::atomic<bool> slowThreadBegun{false};
std::atomic<bool> slowThreadDone{false};

class SlowThread : public Thread {
protected:
    void run() override {
        slowThreadBegun = true;
        // The delay makes it likely that the owner's scope ends while the run is still going,
        // which is the case the destructor has to handle.
        Thread::sleep(30);
        slowThreadDone = true;
    }
};

TEST(Thread, closeKeepsHandleAndIdAndTheDestructorStillJoins) {
    // Two tests use these flags, so each clears them before starting its thread.
    slowThreadBegun = false;
    slowThreadDone = false;
    {
        SlowThread thread;
        thread.start("slow", 0);
        // Without this wait the object could be destroyed before the new thread has entered run,
        // when the derived part that run belongs to is already gone.
        ASSERT_TRUE(becomes([] { return slowThreadBegun.load(); }));
        const std::int32_t id = thread.native().id();
        ASSERT_NE(id, 0);
        EXPECT_TRUE(thread.native().close());
        EXPECT_TRUE(thread.native().hasHandle()) << "close keeps the handle";
        EXPECT_EQ(thread.native().id(), id) << "close keeps the id";
        EXPECT_FALSE(thread.native().close()) << "a closed handle is not closed twice";
        thread.start("again", 0);
        EXPECT_EQ(thread.name(), "slow") << "a closed thread still has its handle, so start does nothing";
    }
    EXPECT_TRUE(slowThreadDone.load()) << "a closed thread was left running past its object";
}

TEST(Thread, clearAfterCloseLetsTheThreadStartAgain) {
    std::atomic<int> runs{0};
    CountingThread thread(runs);
    ASSERT_TRUE(thread.release.create());
    // Signalled before the start: the event stays set, so the run passes its wait without delay.
    thread.release.signal();
    thread.start("first", 0);
    thread.native().join();
    thread.native().close();
    // Only clear drops the handle and the id. Without it the second start would find the old
    // handle and do nothing.
    thread.native().clear();
    EXPECT_FALSE(thread.native().hasHandle());
    EXPECT_EQ(thread.native().id(), 0);
    // The first run used up the earlier signal, so the second run needs one of its own.
    thread.release.signal();
    thread.start("second", 0);
    thread.native().join();
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(thread.name(), "second");
}

// A run that deletes its own object without autoDelete: the entry must not touch the object afterwards,
// and the thread, which nobody can join any more, is reclaimed by the system.
std::atomic<bool> selfDestroyed{false};

class SelfDestroyingThread : public Thread {
public:
    // The flag lives outside the object, because there is no object left to ask after the
    // deletion.
    ~SelfDestroyingThread() override { selfDestroyed = true; }

protected:
    // The destructor runs on the very thread it belongs to, so it cannot wait for that thread to
    // finish.
    void run() override { delete this; }
};

TEST(Thread, aRunThatDeletesItsObjectEndsCleanly) {
    selfDestroyed = false;
    (new SelfDestroyingThread)->start("gone", 0);
    EXPECT_TRUE(becomes([] { return selfDestroyed.load(); }));
}

TEST(Thread, destroyingARunningThreadJoinsIt) {
    slowThreadBegun = false;
    slowThreadDone = false;
    {
        SlowThread thread;
        thread.start("slow", 0);
        ASSERT_TRUE(becomes([] { return slowThreadBegun.load(); }));
    }
    EXPECT_TRUE(slowThreadDone.load()) << "the thread was left running past its object";
}

class SelfDeletingThread : public Thread {
public:
    // Set during construction and therefore before start, so the flag is in place when the thread
    // begins.
    explicit SelfDeletingThread(std::atomic<bool>& destroyed) : isDestroyed(destroyed) { autoDelete = true; }
    ~SelfDeletingThread() override { isDestroyed = true; }

protected:
    // The run does nothing, so the deletion can only come from the code that called it.
    void run() override {}

private:
    std::atomic<bool>& isDestroyed;
};

TEST(Thread, autoDeleteThreadDeletesItself) {
    std::atomic<bool> destroyed{false};
    (new SelfDeletingThread(destroyed))->start("self", 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!destroyed.load() && std::chrono::steady_clock::now() < deadline)
        Thread::sleep(1);
    EXPECT_TRUE(destroyed.load());
}

TEST(Thread, mainThreadIsMadeOnceAndStandsForTheCaller) {
    ASSERT_TRUE(createMainThread());
    ASSERT_NE(mainThread(), nullptr);
    EXPECT_NE(mainThread()->native().id(), 0);
    EXPECT_FALSE(createMainThread()) << "a second start of the library fails";
    // The main thread object must be deleted before it can be made again; while it exists,
    // createMainThread returns false.
    deleteMainThread();
    EXPECT_EQ(mainThread(), nullptr);
    ASSERT_TRUE(createMainThread()) << "a start after the exit makes it again";
    EXPECT_NE(mainThread(), nullptr);
    deleteMainThread();
}

TEST(ThreadFlags, markTheAudioCallbackAndKeepOtherBits) {
    initThreadFlags();
    std::thread audio([] {
        EXPECT_EQ(threadFlags(), 0u);
        enterAudioCallback();
        EXPECT_EQ(threadFlags(), kInAudioCallback);
        leaveAudioCallback();
        EXPECT_EQ(threadFlags(), 0u);
    });
    // The test thread sets its own flag while the other thread may still be checking for zero.
    // With one word per thread both results hold in any interleaving.
    enterAudioCallback();
    audio.join();
    EXPECT_EQ(threadFlags(), kInAudioCallback) << "the flag word is per thread";
    leaveAudioCallback();

    constexpr std::uint32_t kOthers[] = {1u, 4u, 0x80000001u, ~kInAudioCallback};
    for (std::uint32_t others : kOthers) {
        SCOPED_TRACE(others);
        setThreadFlags(others);
        enterAudioCallback();
        EXPECT_EQ(threadFlags(), others | kInAudioCallback) << "entering keeps the other bits";
        leaveAudioCallback();
        EXPECT_EQ(threadFlags(), others) << "leaving clears only its own bit";
        // Here the bit is set directly and without a matching enter, and leaving must still clear
        // it and nothing else.
        setThreadFlags(others | kInAudioCallback);
        leaveAudioCallback();
        EXPECT_EQ(threadFlags(), others);
    }
    // Later tests run on this same thread and expect to find a clean flag word.
    setThreadFlags(0);
}

TEST(StopWatch, convertsCountsWithTheCounterFrequency) {
    const std::int64_t frequency = getPerformanceFrequency();
    // One frequency's worth of counts is one second by definition, hence 1000; half of it gives
    // 500 below.
    EXPECT_EQ(countsToMilliseconds(frequency), 1000);
    // Adding 2^32 changes only bits above the low 32, so the difference is 0. The result is
    // signed: from 10 to 7 gives -3.
    EXPECT_EQ(counterDifference(5, 5 + (std::int64_t{1} << 32)), 0) << "only the low 32 bits are kept";
    EXPECT_EQ(counterDifference(10, 7), -3);
    EXPECT_EQ(elapsedMilliseconds(100, 100 + frequency / 2), 500);
    StopWatch watch;
    EXPECT_EQ(watch.started(), 0);
    watch.start();
    Thread::sleep(5);
    watch.stop();
    // The sleep lasts at least 5 ms. The generous upper limit allows for a busy machine yet still
    // catches a result in microseconds, which would be 5000 or more.
    EXPECT_GE(watch.milliseconds(), 5);
    EXPECT_LT(watch.milliseconds(), 5000);
}

} // namespace
} // namespace Zh::Zbl
