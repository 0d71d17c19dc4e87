/*
 * These tests change the priority of threads and of whole processes and read the nice values and
 * scheduling policies back from the kernel. Whether a raise is permitted depends on the user's
 * rights, so tests that raise a priority accept either outcome and check that the answer matches
 * the effect. A lowered priority may be impossible to raise again, so thread changes are made on
 * short-lived threads and process-wide ones in a forked child. A child reports its result through
 * its exit status alone.
 */
#include "platform/system/Priority.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// Linux keeps a nice value per thread, and PRIO_PROCESS accepts a thread id. A result of -1 is a
// valid nice value, so only errno, cleared beforehand, tells a failure. 1000 lies outside the
// range of -20 to 19 and so equals no real value.
int niceOf(int threadId) {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
    return errno == 0 ? nice : 1000;
}

/** Runs body on a thread of its own and answers what it answered; the body gets the thread's id. */
template <typename Body> auto onNewThread(Body body) {
    // The get call waits for the body, so the thread's id must be used inside the body and not
    // after this returns.
    return std::async(std::launch::async, [body] { return body(currentThreadId()); }).get();
}

/** Runs body in a forked child (so that the test process keeps its own priorities); its exit status, -1 when
    it did not end within 10 s or died. */
int inChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Stays 99 if the body throws. The child leaves through _exit, so it neither returns into
        // the test runner nor runs the exit handlers it copied from the parent.
        int status = 99;
        try {
            status = body();
        } catch (...) {
        }
        ::_exit(status);
    }
    for (int i = 0; i < 10000; ++i) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        // A child that exits with 2 gives 2; one ended by a signal has no exit status and gives
        // -1.
        if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
}

TEST(Priority, lowestGivesOneThreadTheWeakestNiceValue) {
    const int ownNice = niceOf(currentThreadId());
    const int lowered = onNewThread([](int threadId) {
        EXPECT_TRUE(setThreadPriority(threadId, ThreadPriority::lowest));
        return niceOf(threadId);
    });
    EXPECT_EQ(lowered, 19);
    EXPECT_EQ(niceOf(currentThreadId()), ownNice) << "a nice value is one thread's, not the process's";
}

TEST(Priority, timeCriticalRaisesAThreadAsFarAsPermittedOrLeavesItAsItWas) {
    // All values are read on the thread itself, while its id is still valid.
    struct Outcome {
        bool took;
        int niceBefore, niceAfter, policy;
    };
    const Outcome outcome = onNewThread([](int threadId) {
        const int before = niceOf(threadId);
        const bool took = setThreadPriority(threadId, ThreadPriority::timeCritical);
        return Outcome{took, before, niceOf(threadId), ::sched_getscheduler(threadId)};
    });
    if (outcome.took) {
        // A smaller nice value is a stronger one, so going from 0 to -5 counts as a raise.
        // Real-time scheduling may leave the nice value as it was, hence the check of the policy.
        EXPECT_TRUE(outcome.policy == SCHED_FIFO || outcome.niceAfter < outcome.niceBefore);
    } else {
        EXPECT_EQ(outcome.niceAfter, outcome.niceBefore);
        EXPECT_EQ(outcome.policy, SCHED_OTHER);
    }
}

// Root may act as a user without any right to raise a priority: the refusal is silent and changes nothing.
TEST(Priority, aRefusedRaiseSaysSoAndChangesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can act as a user without rights";
    const int status = inChild([] {
        constexpr uid_t kNobody = 65534;
        const rlimit none{0, 0};
        // These limits can let an ordinary user raise a priority, so both go to zero. Statuses: 3
        // means the setup was not possible, 1 and 2 that a thread or process raise was accepted,
        // and 4 that a refused raise changed something.
        if (::setrlimit(RLIMIT_NICE, &none) != 0 || ::setrlimit(RLIMIT_RTPRIO, &none) != 0) return 3;
        if (::setresuid(kNobody, kNobody, kNobody) != 0) return 3;
        const int threadId = currentThreadId();
        const int before = niceOf(threadId);
        if (setThreadPriority(threadId, ThreadPriority::timeCritical)) return 1;
        if (setProcessPriority(PriorityClass::high)) return 2;
        return niceOf(threadId) == before && ::sched_getscheduler(threadId) == SCHED_OTHER ? 0 : 4;
    });
    if (status == 3) GTEST_SKIP() << "this system does not let root give up its rights";
    EXPECT_EQ(status, 0);
}

TEST(Priority, normalPutsAThreadBackToTheProcesssOwnValue) {
    // The process id is also the id of its main thread, so this reads the main thread's nice
    // value.
    const int processNice = niceOf(::getpid());
    const auto [took, nice] = onNewThread([](int threadId) {
        setThreadPriority(threadId, ThreadPriority::lowest);
        const bool back = setThreadPriority(threadId, ThreadPriority::normal);
        return std::pair{back, niceOf(threadId)};
    });
    // Going back up from 19 is a raise: a user without the right keeps 19.
    EXPECT_EQ(nice, took ? processNice : 19);
}

TEST(Priority, aProcessClassReachesEveryThreadOfTheProcess) {
    for (const PriorityClass priorityClass : {PriorityClass::idle, PriorityClass::high}) {
        SCOPED_TRACE(niceValueOf(priorityClass));
        const int status = inChild([priorityClass] {
            std::mutex mutex;
            std::condition_variable changed;
            // 0 means that the other thread has not yet stored its id. The mutex guards this
            // variable and isDone.
            int otherThread = 0;
            bool isDone = false;
            std::thread other([&] {
                std::unique_lock lock(mutex);
                otherThread = currentThreadId();
                changed.notify_all();
                // Keeps the thread alive until its nice value has been read; waiting releases the
                // mutex, so the main thread can go on.
                changed.wait(lock, [&] { return isDone; });
            });
            int otherId = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return otherThread != 0; });
                otherId = otherThread;
            }
            const int before = niceOf(otherId);
            const bool took = setProcessPriority(priorityClass);
            // A refused change must leave both threads as they were. The other thread inherited
            // its nice value from this one, so one expected value serves for both.
            const int expected = took ? niceValueOf(priorityClass) : before;
            const bool isRight = niceOf(currentThreadId()) == expected && niceOf(otherId) == expected;
            {
                std::lock_guard lock(mutex);
                isDone = true;
            }
            changed.notify_all();
            other.join();
            // Lowering is always permitted.
            if (priorityClass == PriorityClass::idle && !took) return 2;
            return isRight ? 0 : 1;
        });
        EXPECT_EQ(status, 0);
    }
}

} // namespace
} // namespace platform
