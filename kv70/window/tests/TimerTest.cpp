/*
 * Checks the application's timers: rounding, order, stopping and what a pass survives. Targets
 * start entries in one list that the application keeps, and a pass walks that list and calls the
 * handlers whose interval has run out. Time moves only as the tests ask: nextTick runs one pass,
 * while advance followed by serviceInterfaceThread shows when a pass is due. Several tests look
 * into the list and at nativePart().timerId, which is 0 while no tick source runs.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "LayerFixture.h"
#include "kv70/window/Application.h"
#include "kv70/window/InterfaceThread.h"

using namespace Zh::Rwo;
using window_test::ApplicationTest;
using window_test::TimerTarget;

namespace {

using TimerTest = ApplicationTest;

struct IntervalCase {
    std::int32_t requested;
    std::int32_t expected;
    const char* catches;
};

// A tick is 40, and an interval goes to the nearest multiple with halves rounded down: 100 is 2 *
// 40 + 20, exactly half, and becomes 80, while 101 becomes 120. One tick is the least, so 1
// becomes 40 and not 0.
TEST_F(TimerTest, roundsEachIntervalToTheNearestWholeNumberOfTicks) {
    const IntervalCase cases[] = {
        {1, 40, "an interval below a tick is one tick"},
        {40, 40, "a tick stays a tick"},
        {50, 40, "a quarter tick more rounds down"},
        {59, 40, "just under half a tick more rounds down"},
        {60, 40, "half a tick more rounds down"},
        {61, 80, "more than half a tick rounds up"},
        {100, 80, "100 is 2.5 ticks: down"},
        {101, 120, "101 rounds up"},
        {140, 120, "3.5 ticks rounds down"},
        {141, 160, "just over 3.5 ticks rounds up"},
        {1000, 1000, "a whole number of ticks is kept"},
    };
    TimerTarget target;
    for (const IntervalCase& c : cases) {
        SCOPED_TRACE(c.catches);
        TimerEntry* entry = target.startTimer(c.requested, 0);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->interval, c.expected);
        EXPECT_EQ(entry->remaining, c.expected);
        // stopTimer returns null once it has stopped the entry, so a caller can assign the result
        // back to its pointer.
        EXPECT_EQ(target.stopTimer(entry), nullptr);
    }
}

TEST_F(TimerTest, firesATimerOfFiveTicksOnEveryFifthPass) {
    std::vector<int> passes;
    // Declared outside the loop because the handler reads it by reference to note the pass it
    // fired in. 200 / 40 = 5 gives passes 5, 10 and 15.
    int pass = 0;
    TimerTarget target([&](TimerTarget&, TimerEvent& event) {
        EXPECT_EQ(event.interval, 200);
        passes.push_back(pass);
    });
    TimerEntry* entry = target.startTimer(200, 0);
    for (pass = 1; pass <= 15; ++pass)
        nextTick();
    EXPECT_EQ(passes, (std::vector<int>{5, 10, 15}));
    target.stopTimer(entry);
}

TEST_F(TimerTest, ticksHigherPrioritiesFirstAndEqualOnesInStartOrder) {
    std::string order;
    TimerTarget first([&](TimerTarget&, TimerEvent&) { order += 'a'; });
    TimerTarget second([&](TimerTarget&, TimerEvent&) { order += 'b'; });
    TimerTarget urgent([&](TimerTarget&, TimerEvent&) { order += 'u'; });
    first.startTimer(40, 1);
    second.startTimer(40, 1);
    // Started last but with the highest priority, so it has to come first; the other two share
    // priority 1 and keep their start order.
    urgent.startTimer(40, 5);
    nextTick();
    EXPECT_EQ(order, "uab");
}

// A handler may stop its own timer while the pass stands on that entry. The entry is then only
// marked as removed and stays in the list, so the pass can still go on to the next one; it is
// freed by the end of the pass.
TEST_F(TimerTest, freesATimerItsHandlerStopsAndStopsTheTickSourceWithTheLast) {
    int laterFired = 0;
    TimerEntry* own = nullptr;
    TimerTarget stopper([&](TimerTarget& self, TimerEvent& event) {
        EXPECT_EQ(event.entry, own);
        own = self.stopTimer(own);
        EXPECT_EQ(own, nullptr);
        EXPECT_EQ(application->timerHead()->removed, true) << "marked while its tick runs";
    });
    TimerTarget later([&](TimerTarget& self, TimerEvent& event) {
        ++laterFired;
        self.stopTimer(event.entry);
    });
    own = stopper.startTimer(40, 2);
    // The lower priority puts this entry after the one that stops itself, so its firing shows that
    // the pass went on.
    later.startTimer(40, 1);
    const std::uint32_t firstSource = application->nativePart().timerId;
    EXPECT_NE(firstSource, 0u);

    nextTick();
    EXPECT_EQ(laterFired, 1) << "the pass goes on after the stopped entry";
    EXPECT_EQ(application->timerHead(), nullptr) << "both entries freed";
    EXPECT_EQ(application->nativePart().timerId, 0u) << "the tick source ends with the last timer";

    TimerEntry* again = stopper.startTimer(40, 0);
    EXPECT_NE(application->nativePart().timerId, 0u);
    EXPECT_NE(application->nativePart().timerId, firstSource) << "a new tick source";
    // Stopped before another tick, as the handler would compare the entry with own, which is null
    // by now.
    stopper.stopTimer(again);
}

TEST_F(TimerTest, stopsOnlyItsOwnTimers) {
    TimerTarget owner;
    TimerTarget other;
    TimerEntry* entry = owner.startTimer(40, 0);
    // Getting the entry back unchanged tells the caller that it was not stopped.
    EXPECT_EQ(other.stopTimer(entry), entry);
    EXPECT_EQ(application->timerHead(), entry) << "still running";
    EXPECT_EQ(other.stopTimer(nullptr), nullptr);
    EXPECT_EQ(owner.stopTimer(entry), nullptr);
}

TEST_F(TimerTest, runsOnePassAfterAStallNotTheMissedOnes) {
    TimerTarget target;
    TimerEntry* entry = target.startTimer(40, 0);
    // 1000 covers 25 ticks of 40, yet one pass runs and the second service call finds nothing due.
    // The next pass comes a full 40 later, at 39 + 1.
    window_test::advance(1000);
    serviceInterfaceThread();
    serviceInterfaceThread();
    EXPECT_EQ(target.fired, 1);
    window_test::advance(39);
    serviceInterfaceThread();
    EXPECT_EQ(target.fired, 1) << "the next tick counts from the late pass";
    window_test::advance(1);
    serviceInterfaceThread();
    EXPECT_EQ(target.fired, 2);
    target.stopTimer(entry);
}

TEST_F(TimerTest, noTickReachesATargetDestroyedMeanwhile) {
    // A destroyed target takes its entries along: one inside the running pass (its own) and one further on.
    int laterFired = 0;
    // On the heap because the other target's handler deletes it in the middle of the pass.
    auto* victim = new TimerTarget([&](TimerTarget&, TimerEvent&) { ++laterFired; });
    TimerTarget* selfDeleting = nullptr;
    selfDeleting = new TimerTarget([&](TimerTarget& self, TimerEvent&) {
        delete victim;
        // self is gone after this line, so nothing may follow it here, and the pass must not touch
        // the target again when the handler returns.
        delete &self;
    });
    selfDeleting->startTimer(40, 3);
    victim->startTimer(40, 1);
    // Its entry would not be due in this pass, but it has to leave the list with its target as
    // well.
    victim->startTimer(80, 1);
    TimerTarget survivor;
    survivor.startTimer(40, 0);

    nextTick();
    EXPECT_EQ(laterFired, 0);
    EXPECT_EQ(survivor.fired, 1);
    ASSERT_NE(application->timerHead(), nullptr);
    EXPECT_EQ(application->timerHead()->target, &survivor) << "the destroyed targets' entries are gone";
    EXPECT_EQ(application->timerHead()->next, nullptr);
}

TEST_F(TimerTest, endsAThrownExceptionAtThePassWithTheBusyCountRestored) {
    TimerTarget thrower([](TimerTarget&, TimerEvent&) { throw std::runtime_error("handler failed"); });
    TimerTarget next;
    // Priority 1 runs the throwing handler before the other target, whose count then shows that
    // the pass carried on.
    TimerEntry* entry = thrower.startTimer(40, 1);
    next.startTimer(40, 0);
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(nextTick());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("handler failed"), std::string::npos) << log;
    EXPECT_EQ(entry->busy, 0);
    EXPECT_EQ(next.fired, 1) << "the other entries still tick";
}

TEST_F(TimerTest, keepsNoTickSourceAfterTerminate) {
    TimerTarget target;
    target.startTimer(40, 0);
    application->terminate(0);
    nextTick();
    EXPECT_EQ(target.fired, 0);
    // Terminating ends the ticks without emptying the list, so an entry still being there does not
    // mean that it will fire.
    EXPECT_NE(application->timerHead(), nullptr) << "the entries stay until destruction";
}

// A plain TEST without the fixture, so no application exists to hold a timer list. Callers have to
// expect null from startTimer in that state.
TEST(TimerWithoutApplication, startsNothing) {
    window_test::testModule();
    TimerTarget target;
    EXPECT_EQ(target.startTimer(40, 0), nullptr);
}

} // namespace
