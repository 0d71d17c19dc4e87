/*
 * Checks from competing threads that a CriticalSection and a LockedObject can be entered again by
 * their holder and open to others only when the last level is gone. Promises and futures report
 * who got in. A wait of 100 ms that times out counts as shut out, while up to 10 s is allowed for
 * an entry that must succeed. Futures from std::async wait for their thread when destroyed, so
 * each must end after the lock it waits for is free.
 */
#include "dravenlit/core/CriticalSection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

TEST(CriticalSection, isReentrantForItsHolder) {
    // Shared with the holder by value: a holder stuck in its second enter keeps it alive when left behind.
    struct Shared {
        std::unique_ptr<CriticalSection> section = CriticalSection::create();
        std::promise<void> insideTwice;
        std::promise<void> mayLeave;
    };
    const auto shared = std::make_shared<Shared>();
    auto insideTwice = shared->insideTwice.get_future();
    std::thread holder([shared, mayLeave = shared->mayLeave.get_future()] {
        ScopedLock outer(*shared->section);
        ScopedLock inner(*shared->section);
        shared->insideTwice.set_value();
        mayLeave.wait();
    });
    if (insideTwice.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Destroying a thread that is still joinable ends the whole program, and joining a stuck
        // one would hang.
        holder.detach();
        FAIL() << "the holder could not enter a second time";
    }
    auto other = std::async(std::launch::async, [shared] { ScopedLock lock(*shared->section); });
    // An expectation rather than an assertion, since returning here would skip the join below.
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "another thread entered while the holder was inside twice";
    shared->mayLeave.set_value();
    holder.join();
    EXPECT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "another thread could not enter after the holder's two leaves";
}

TEST(CriticalSection, keepsOtherThreadsOutUntilTheLastLeave) {
    auto section = CriticalSection::create();
    section->enter();
    section->enter();
    std::promise<void> entered;
    auto other = std::async(std::launch::async, [&] {
        ScopedLock lock(*section);
        entered.set_value();
    });
    auto enteredFuture = entered.get_future();
    section->leave();
    // This thread still holds one level. An early return would destroy the future first and wait
    // for a thread that cannot get in.
    EXPECT_EQ(enteredFuture.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "one leave of two must not let the other thread in";
    section->leave();
    EXPECT_EQ(enteredFuture.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    other.get();
}

namespace {

/** True when another thread can take the object's lock within the bound. */
bool otherThreadGetsIn(LockedObject& object, std::chrono::milliseconds bound) {
    // Call this only where the lock should be free: after a timeout the future's destructor still
    // waits for the other thread to finish.
    auto other = std::async(std::launch::async, [&] { LockedObject::Lock lock(object); });
    return other.wait_for(bound) == std::future_status::ready;
}

} // namespace

TEST(LockedObjectLock, releaseLetsOtherThreadsInAtAnyNestingAndReacquireRestoresTheDepth) {
    LockedObject object;
    // Declared outside the block so that both locks are gone before anything waits for this thread
    // to end.
    std::future<void> blocked;
    {
        LockedObject::Lock outer(object);
        LockedObject::Lock inner(object);
        ASSERT_EQ(object.lockDepth(), 2);

        // One release on the inner lock drops both levels, 2 to 0, and reacquire later brings both
        // back.
        inner.release();
        EXPECT_EQ(object.lockDepth(), 0);
        EXPECT_TRUE(otherThreadGetsIn(object, std::chrono::seconds(10)))
            << "the outer level must be let go too while a menu is open";

        inner.reacquire();
        EXPECT_EQ(object.lockDepth(), 2);
        blocked = std::async(std::launch::async, [&] { LockedObject::Lock lock(object); });
        EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
            << "after reacquire the lock is held again";
    }
    EXPECT_EQ(blocked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(LockedObjectLock, endingAReleasedLockLeavesTheOuterHoldersBalanced) {
    LockedObject object;
    {
        LockedObject::Lock outer(object);
        {
            LockedObject::Lock inner(object);
            inner.release();
        }
        // The inner lock's end gives back the outer level but not its own: the depth goes 2, 0,
        // then 1.
        EXPECT_EQ(object.lockDepth(), 1);
    }
    EXPECT_EQ(object.lockDepth(), 0);
    EXPECT_TRUE(otherThreadGetsIn(object, std::chrono::seconds(10)));
}
