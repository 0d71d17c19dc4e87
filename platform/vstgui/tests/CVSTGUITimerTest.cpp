// The views' timer, fired from the interface thread's idle.
#include "platform/vstgui/CVSTGUITimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Drives the timers by hand: the tests pass fireDue made-up times instead of sleeping, and a
// Counter records the notifications that result. fireDue is static and reaches whichever timers
// are running, so each test leaves none started for the next. The counters are declared before
// their timers and so outlive them.
struct Counter : CBaseObject {
    CMessageResult notify(CBaseObject* sender, const char* message) override {
        if (std::strcmp(message, CVSTGUITimer::kMsgTimer) != 0) return kMessageUnknown;
        ++fired;
        lastSender = sender;
        if (onFire) onFire();
        return kMessageNotified;
    }
    int fired = 0;
    CBaseObject* lastSender = nullptr;
    std::function<void()> onFire;
};

TEST(CVSTGUITimer, firesOnceAnIntervalAtTheFirstIdleAfterItIsDue) {
    Counter counter;
    CVSTGUITimer timer(&counter, 25);
    ASSERT_TRUE(timer.start());
    EXPECT_FALSE(timer.start()) << "already running";
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(CVSTGUITimer::fireDue(start), 0) << "not yet due";
    // The clock was read after start(), so the 25 ms interval has surely passed at start + 30 ms.
    EXPECT_EQ(CVSTGUITimer::fireDue(start + 30ms), 1);
    EXPECT_EQ(counter.lastSender, &timer);
    // Counted from the firing at 30 ms, the next is due at 55 ms, so 40 ms is early.
    EXPECT_EQ(CVSTGUITimer::fireDue(start + 40ms), 0) << "the next interval counts from the firing";
    EXPECT_EQ(CVSTGUITimer::fireDue(start + 500ms), 1) << "many intervals passed give one firing";
    EXPECT_EQ(counter.fired, 2);
    EXPECT_TRUE(timer.stop());
    EXPECT_EQ(CVSTGUITimer::fireDue(start + 10s), 0);
    EXPECT_FALSE(timer.stop());
    EXPECT_FALSE(timer.setFireTime(0));
    EXPECT_TRUE(timer.setFireTime(40));
    EXPECT_EQ(timer.getFireTime(), 40);
}

TEST(CVSTGUITimer, survivesATimerStoppedOrDeletedByTheObjectItNotifies) {
    Counter first;
    Counter second;
    auto doomed = std::make_unique<CVSTGUITimer>(&second, 10);
    CVSTGUITimer killer(&first, 10);
    // Deletes the second timer inside the first one's notification, while fireDue is still at work
    // and both are due.
    first.onFire = [&] { doomed.reset(); };
    ASSERT_TRUE(killer.start());
    ASSERT_TRUE(doomed->start());
    EXPECT_EQ(CVSTGUITimer::fireDue(Clock::now() + 1s), 1) << "the deleted timer is not fired";
    EXPECT_EQ(second.fired, 0);
    // Left running, killer would be due again below and spoil the expected 0.
    killer.stop();
    {
        CVSTGUITimer running(&first, 10);
        running.start();
    }
    EXPECT_EQ(CVSTGUITimer::fireDue(Clock::now() + 1s), 0) << "a timer's destructor stops it";
}

} // namespace
