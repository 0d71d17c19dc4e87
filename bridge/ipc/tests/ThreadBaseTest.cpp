/*
 * Checks how ThreadBase starts, joins, reports its state and takes a priority, using two small
 * subclasses. Their run() loops until the test sets the atomic flag stop, so a test decides when a
 * thread ends and has to set the flag before a join that is meant to succeed.
 */
#include "bridge/ipc/ThreadBase.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

class FlagThread : public bridge::ThreadBase {
public:
    // Nothing sets this back to false, so a thread started again after a stop runs once through
    // and leaves at once.
    std::atomic<bool> stop{false};
    std::atomic<int> runs{0};

protected:
    void run() override {
        ++runs;
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
};

} // namespace

TEST(ThreadBase, startsOnlyWhileNoThreadIsHeld) {
    FlagThread thread;
    ASSERT_TRUE(thread.start());
    EXPECT_FALSE(thread.start());
    thread.stop = true;
    EXPECT_TRUE(thread.join(std::chrono::seconds{5}));
    EXPECT_TRUE(thread.start()) << "a joined thread can start again";
    thread.stop = true;
    EXPECT_TRUE(thread.join(std::chrono::seconds{5}));
    EXPECT_EQ(thread.runs, 2);
}

TEST(ThreadBase, startRefusesAFinishedButUnjoinedThread) {
    FlagThread thread;
    // Set before the start, so run() returns without waiting and the thread is finished while
    // still unjoined.
    thread.stop = true;
    ASSERT_TRUE(thread.start());
    while (thread.isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds{1});
    EXPECT_FALSE(thread.start());
    EXPECT_TRUE(thread.join(std::chrono::seconds{5}));
}

TEST(ThreadBase, reportsAJoinThatTimesOutAndLeavesTheThreadAlive) {
    static FlagThread thread;   // outlives the test: the abandoned thread still reads it
    ASSERT_TRUE(thread.start());
    // A loaded machine may not have run the new thread yet; the join below must meet it inside.
    const auto started = std::chrono::steady_clock::now();
    while (thread.runs == 0 && std::chrono::steady_clock::now() - started < std::chrono::seconds{10})
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    // Capturing starts just before the join, so the exact comparison below sees only what is
    // printed from here on.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(thread.join(std::chrono::milliseconds{20}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nJoin failed");
    // Still 1: the failed join neither restarted the work nor entered it twice.
    EXPECT_EQ(thread.runs, 1);
    thread.stop = true;   // it ends cooperatively, never killed
}

namespace {

/** Tells its own nice value and system id, then waits to be stopped. */
class NiceThread : public bridge::ThreadBase {
public:
    std::atomic<bool> stop{false};
    std::atomic<int> threadId{0};
    // 1000 lies outside the range of nice values (-20 to 19), so a value never written cannot pass
    // for a real one.
    std::atomic<int> niceAtStart{1000};

protected:
    void run() override {
        // Stored before threadId, because the test waits for a non-zero threadId and then reads
        // this value at once.
        niceAtStart = ::getpriority(PRIO_PROCESS, static_cast<id_t>(platform::currentThreadId()));
        threadId = platform::currentThreadId();
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
};

// Tests the condition before the deadline, so it is checked at least once; gives up with false
// after about 10 seconds.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    return true;
}

} // namespace

// Lowering is always permitted, so the lowest priority shows whether the request reached the thread.
TEST(ThreadBase, takesAPriorityAskedBeforeOrAfterItsStart) {
    NiceThread early;
    early.setPriority(platform::ThreadPriority::lowest);
    ASSERT_TRUE(early.start());
    ASSERT_TRUE(eventually([&] { return early.threadId != 0; }));
    EXPECT_EQ(early.niceAtStart, 19) << "asked before the start: the thread takes it before its work";

    NiceThread late;
    ASSERT_TRUE(late.start());
    ASSERT_TRUE(eventually([&] { return late.threadId != 0; }));
    late.setPriority(platform::ThreadPriority::lowest);
    // The kernel looks the thread up by its id, so it has to be still running here; stop is set
    // only afterwards. The value is read without waiting, so setPriority must have taken effect by
    // the time it returns.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(late.threadId.load())), 19);

    // Both threads use members of these local objects, so they are stopped and joined before the
    // objects go out of scope.
    for (NiceThread* thread : {&early, &late}) {
        thread->stop = true;
        EXPECT_TRUE(thread->join(std::chrono::seconds{5}));
    }
}
