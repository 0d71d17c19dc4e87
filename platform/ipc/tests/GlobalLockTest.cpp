/*
 * Checks GlobalLock between two objects of one process, between threads and between processes, and
 * that unlocking, closing and the holder's death each let the lock go. The fixture's tests build
 * the lock's name from the process id and the test's name, and TearDown builds the same name again
 * to unlink the file. Where a test needs a blocked waiter or a living holder, it waits for a sign
 * of that state before it goes on, rather than sleeping for a guessed time.
 */
#include "platform/ipc/GlobalLock.h"

#include "platform/ipc/RuntimeFolder.h"
#include "platform/ipc/tests/IpcTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>

namespace platform {
namespace {

using namespace std::chrono_literals;
using test::elapsedSince;
using test::uniqueName;

/** Lock files stay by design; the tests take theirs away. */
class GlobalLockTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Runs while the test is still the current one, so uniqueName() gives the test's own name
        // again; a lock opened with a suffix would not be found here.
        if (const auto folder = runtimeFolder()) ::unlink((*folder + "/" + uniqueName() + ".lock").c_str());
    }
};

TEST(GlobalLock, refusesBadNamesWithEinval) {
    for (const std::string& name : {std::string{}, std::string{"a/b"}, std::string(201, 'a')}) {
        SCOPED_TRACE(name);
        int error = 0;
        EXPECT_FALSE(GlobalLock::open(name, error));
        EXPECT_EQ(error, EINVAL);
    }
}

TEST_F(GlobalLockTest, twoObjectsInOneProcessExcludeEachOther) {
    const std::string name = uniqueName();
    int error = 0;
    auto first = GlobalLock::open(name, error);
    auto second = GlobalLock::open(name, error);
    ASSERT_TRUE(first && second) << error;

    EXPECT_TRUE(first->tryLock());
    EXPECT_TRUE(first->isHeld());
    EXPECT_FALSE(second->tryLock());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(second->lock(50ms));
    EXPECT_GE(elapsedSince(start), 50ms);
    // The upper bound leaves a second for a busy machine.
    EXPECT_LT(elapsedSince(start), 1050ms);
    EXPECT_FALSE(second->isHeld());

    first->unlock();
    EXPECT_FALSE(first->isHeld());
    EXPECT_TRUE(second->tryLock());
    EXPECT_FALSE(first->tryLock());
}

TEST_F(GlobalLockTest, timedLockGetsTheLockOnceAnotherThreadLetsGo) {
    const std::string name = uniqueName();
    int error = 0;
    auto holder = GlobalLock::open(name, error);
    ASSERT_TRUE(holder) << error;
    ASSERT_TRUE(holder->tryLock());

    // Hands over the waiter's thread id, so that the unlock comes only once that thread sleeps;
    // otherwise it might find the lock already free and never wait.
    std::promise<pid_t> waiterThread;
    auto waiter = std::async(std::launch::async, [&] {
        waiterThread.set_value(::gettid());
        int waiterError = 0;
        auto lock = GlobalLock::open(name, waiterError);
        return lock && lock->lock(10s);
    });
    ASSERT_TRUE(test::waitUntilAsleep(waiterThread.get_future().get()));
    holder->unlock();
    EXPECT_TRUE(waiter.get());
}

TEST_F(GlobalLockTest, closingLetsGo) {
    const std::string name = uniqueName();
    int error = 0;
    auto first = GlobalLock::open(name, error);
    auto second = GlobalLock::open(name, error);
    ASSERT_TRUE(first && second) << error;
    ASSERT_TRUE(first->lock(std::nullopt));

    GlobalLock moved = std::move(*first);
    first.reset();
    EXPECT_TRUE(moved.isHeld());
    EXPECT_FALSE(second->tryLock()) << "moving must not let go";

    // The lock taken over from second is not held, so nothing holds the name afterwards and third
    // can take it.
    moved = std::move(*second); // closes the held one
    second.reset();
    auto third = GlobalLock::open(name, error);
    ASSERT_TRUE(third) << error;
    EXPECT_TRUE(third->tryLock());
}

TEST_F(GlobalLockTest, excludesOtherProcessesAndDiesWithItsHolder) {
    const std::string name = uniqueName();
    test::SignalPipe locked;
    test::SignalPipe finish;
    const pid_t child = test::runInChild([&] {
        int childError = 0;
        auto lock = GlobalLock::open(name, childError);
        if (!lock || !lock->tryLock() || !locked.send()) return 1;
        // Nothing is ever sent on finish: it only keeps the child alive, holding the lock, until
        // the kill.
        finish.receive(10s); // killed before that, as a crash
        return 0;
    });
    ASSERT_TRUE(locked.receive(10s));

    int error = 0;
    auto lock = GlobalLock::open(name, error);
    ASSERT_TRUE(lock) << error;
    EXPECT_FALSE(lock->tryLock());

    ::kill(child, SIGKILL);
    // -1 confirms that the child died of the signal and did not return by itself, which would have
    // closed the lock in the normal way.
    EXPECT_EQ(test::exitStatusOf(child), -1);
    EXPECT_TRUE(lock->lock(10s)) << "a dead holder must not block the others";
}

} // namespace
} // namespace platform
