/*
 * Checks how pointer movement and wheel scrolling become whole value steps. The tracker keeps the
 * fraction of a step between calls, together with the last press, which lets it hold back small
 * moves that may belong to a double click. A press or the begin of a wheel gesture starts the
 * count afresh, so the tests call one of them before each sequence. Time comes from the fake
 * interface's clock, which matters for acceleration and for the double-click guard.
 */
#include "dravenlit/gui/ValueDragTracker.h"

#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/tests/FakeInterface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace gui {
namespace {

constexpr BasicPoint<float> kTrackerPress{50.0f, 50.0f};

/** A tracker and the control it drags; the control's double-click guard is off unless a test turns it on. */
class DragTrackerFixture : public ::testing::Test {
protected:
    // The guard is turned off because it would swallow the moves of one or two points on which the
    // rate tests depend.
    DragTrackerFixture() : control(new Control(ui)), tracker(ui) { control->doubleClickEnabled.set(false); }

    void configure(int steps, float distance, bool accelerated, float fine = 0.1f) {
        tracker.steps.set(steps);
        tracker.dragDistance.set(distance);
        tracker.acceleration.set(accelerated);
        tracker.fineFactor.set(fine);
    }
    /** A vertical move of delta points after ms, from the press point. */
    int moveBy(float delta, std::uint32_t ms = 0, int flags = 0) {
        ui.advance(ms);
        // The position is measured from the press point and does not add up over calls. Only delta
        // makes steps; the position serves the double-click guard. A positive delta is an upward
        // move, so it is taken from y.
        return tracker.dragSteps(*control, {kTrackerPress.x, kTrackerPress.y - delta}, delta, flags);
    }

    testing::FakeInterface ui;
    Control* control;   // deleted by the user interface
    ValueDragTracker tracker;
};

// One call in a drag: the pause before it, its distance in points, and the steps it should return,
// not a running total.
struct TrackerMove {
    std::uint32_t afterMs;
    float delta;
    int expected;
};

struct DragCase {
    int steps;
    float distance;
    bool accelerated;
    int flags;
    std::vector<TrackerMove> moves;
    const char* catches;
};

// Each move is multiplied by the steps per point, the earlier fraction is added, and the whole
// part is returned.
TEST_F(DragTrackerFixture, turnsMovementIntoWholeStepsAndCarriesTheRest) {
    // 4096 steps over 200 points are 20.48 per point, so three single points give 20, 20 and 21.
    // Acceleration runs from the fine factor 0.1 up to 1 at 0.1 points per millisecond: 2 points
    // in 40 ms are half that speed, 0.1 + 0.9 * 0.5 = 0.55, and 40.96 * 0.55 gives 22. With 99
    // steps a move of 2 points is 0.99 of a step, which returns 0 at first and then 1.
    const DragCase cases[] = {
        {100, 200, false, 0, {{0, 1, 0}, {0, 1, 1}}, "half a step per point: the remainder carries into the next move"},
        {5, 200, false, 0, {{0, 10, 0}, {0, 10, 1}, {0, 20, 1}, {0, 40, 2}},
         "few steps take 20 points each, not the drag distance"},
        {4096, 200, false, 0, {{0, 1, 20}, {0, 1, 20}, {0, 1, 21}},
         "20.48 steps per point: 20 now and 0.48 carried"},
        {4096, 200, false, 0, {{0, -1, -20}, {0, -1, -20}, {0, -1, -21}}, "downwards moves mirror upwards ones"},
        {4096, 200, true, kMouseShift, {{40, 10, 20}},
         "Shift is fine: the fine factor alone, without acceleration"},
        {4096, 200, false, kMouseShift | kMouseAlt, {{0, 10, 20}}, "Shift with Alt is fine too"},
        {4096, 200, false, kMouseCtrl | kMouseShift, {{0, 10, 204}}, "Ctrl with Shift is no table entry: full rate"},
        {4096, 200, true, 0, {{40, 2, 22}}, "2 points in 40 ms (0.05 pt/ms) move at 0.55 of the full rate"},
        {4096, 200, true, 0, {{10, 1, 11}}, "1 point after 10 ms counts as 20 ms: 0.55, not the full rate"},
        {4096, 200, true, 0, {{5, 4, 81}}, "0.1 points per millisecond or faster move at the full rate"},
        {4096, 200, true, 0, {{1000, 1, 2}}, "a slow drag moves at little more than the fine factor"},
        {99, 200, true, 0, {{40, 2, 0}, {40, 2, 1}, {40, 2, 1}},
         "fewer than 100 steps are never accelerated"},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.catches);
        configure(c.steps, c.distance, c.accelerated);
        // The press clears the fraction left by the previous case, which could otherwise tip a
        // result over to the next whole step.
        tracker.pressed(kTrackerPress);
        for (const TrackerMove& m : c.moves)
            EXPECT_EQ(moveBy(m.delta, m.afterMs, c.flags), m.expected);
    }
}

// A travel of zero or less, or a number that is not finite, must give 0 before it reaches a
// division or a conversion to int, with acceleration and without.
TEST_F(DragTrackerFixture, aTravelOfNothingOrAMoveThatIsNoNumberMovesNothing) {
    struct Case {
        int steps;
        float distance;
        float delta;
        const char* catches;
    };
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {4, 0.0f, 10.0f, "a switch whose handle fills its track: no division by zero"},
        {4, -3.0f, 10.0f, "a handle longer than its track"},
        {4096, std::numeric_limits<float>::quiet_NaN(), 10.0f, "a travel that is no number"},
        {0, 200.0f, 10.0f, "a range without steps"},
        {4096, 200.0f, kInfinity, "an infinite move is not turned into an integer"},
        {4096, 200.0f, std::numeric_limits<float>::quiet_NaN(), "a move that is no number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        for (const bool accelerated : {false, true}) {
            configure(c.steps, c.distance, accelerated);
            tracker.pressed(kTrackerPress);
            EXPECT_EQ(moveBy(c.delta, 30), 0);
        }
    }
    configure(4096, 200, false);
    tracker.pressed(kTrackerPress);
    EXPECT_EQ(moveBy(kInfinity), 0);
    // An infinity or NaN kept as the carried fraction would spoil each later sum. The normal 20
    // shows that the carry is still usable.
    EXPECT_EQ(moveBy(1), 20) << "nothing of the bad move is carried into the next one";
}

// The guard holds while the pointer is within 4 points of the press on both axes and no more than
// 500 ms have passed. Exceeding one of these limits is enough to start the drag.
TEST_F(DragTrackerFixture, aPressNearTheLastOneWithinTheDoubleClickTimeMovesNothing) {
    struct Case {
        bool guarded;
        BasicPoint<float> offset;
        float delta;
        std::uint32_t afterMs;
        int expected;
        const char* catches;
    };
    // 4 points give 81.92 steps, 4.01 points 82.12.
    const Case cases[] = {
        {true, {0, 4}, 4, 0, 0, "4 points within the double-click time are a click"},
        {true, {-4, 4}, 4, 0, 0, "within 4 points on both axes"},
        {true, {0, 4}, 4, 500, 0, "no more than the double-click time"},
        {true, {0, 4.01f}, 4.01f, 0, 82, "4.01 points make it a drag"},
        {true, {4.01f, 4}, 4, 0, 81, "4.01 points across the drag axis too"},
        {true, {0, 4}, 4, 501, 81, "a longer pause makes it a drag"},
        {false, {0, 4}, 4, 0, 81, "a control without double clicks has no guard"},
    };
    // Set once outside the loop; the press in each case clears the carry. Without that, the 0.92
    // left by one result of 81 would turn the next 81.92 into 82.
    configure(4096, 200, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        control->doubleClickEnabled.set(c.guarded);
        tracker.pressed(kTrackerPress);
        ui.advance(c.afterMs);
        const BasicPoint<float> at{kTrackerPress.x + c.offset.x, kTrackerPress.y - c.offset.y};
        EXPECT_EQ(tracker.dragSteps(*control, at, c.delta, 0), c.expected);
    }
    control->doubleClickEnabled.set(true);
    tracker.pressed(kTrackerPress);
    // 5 points are 102.4 steps. Passing the guard also resets the stored press point to -1, so it
    // is not consulted again in this drag.
    EXPECT_EQ(tracker.dragSteps(*control, {kTrackerPress.x, kTrackerPress.y - 5}, 5, 0), 102);
    EXPECT_EQ(tracker.clickPoint().x, -1.0f);
    // -4 points are -81.92 steps, and the carried 0.4 makes them -81.52, cut towards zero to -81.
    // The pointer is only 1 point from the press, where an active guard would have returned 0.
    EXPECT_EQ(tracker.dragSteps(*control, {kTrackerPress.x, kTrackerPress.y - 1}, -4, 0), -81)
        << "once the drag started, moving back near the press point moves";
}

struct WheelStep {
    ScrollPhase phase;
    float speed;
    float pixels;
    int flags;
    int expected;
};

// A control with few steps counts the scrolled distance, 25 points to a step, and one with many
// multiplies the speed by its steps. On coarse controls the first movement in a direction gives a
// step at once, so that a small turn of the wheel is felt.
TEST_F(DragTrackerFixture, wheelStepsMoveByNotchOnCoarseControlsAndBySpeedOnFineOnes) {
    struct Case {
        int steps;
        float wheelFactor;
        std::vector<WheelStep> sequence;
        const char* catches;
    };
    constexpr auto begin = ScrollPhase::begin;
    constexpr auto step = ScrollPhase::step;
    constexpr auto end = ScrollPhase::end;
    // At speed 0.001 a control of 4096 steps moves 4.096 per event. After ten events 0.96 is
    // carried, and the eleventh brings it to 1.056, so that one returns 5. The distance of 25
    // points plays no part there.
    const Case cases[] = {
        {4, 1, {{begin, 0, 0, 0, 0}, {step, 0.01f, 25, 0, 1}, {step, 0.01f, 25, 0, 1}},
         "a notch of 25 points is one step"},
        {4, 1, {{begin, 0, 0, 0, 0}, {step, 0.01f, 1, 0, 1}, {step, 0.01f, 1, 0, 0}},
         "the first notch always moves one step, however small"},
        {4, 1, {{begin, 0, 0, 0, 0}, {step, 0.01f, 25, 0, 1}, {step, -0.01f, -1, 0, -1}},
         "turning back moves one step at once"},
        {4, 1, {{begin, 0, 0, 0, 0}, {step, 0.01f, 25, 0, 1}, {step, 0.01f, 12.5f, 0, 0}, {step, 0.01f, 12.5f, 0, 1}},
         "half notches carry"},
        {4, 1, {{begin, 0, 0, 0, 0}, {step, -0.01f, -25, 0, -1}, {end, 0, 0, 0, 0}, {begin, 0, 0, 0, 0},
                {step, -0.01f, -1, 0, -1}},
         "a new gesture forgets the last direction"},
        {4, 1, {{begin, 0, 0, 0, 0}, {step, 0.0f, 10, 0, 0}, {step, 0.0f, 15, 0, 1}},
         "a step without speed has no sign: only the distance counts"},
        {4096, 1, {{begin, 0, 0, 0, 0}, {step, 0.001f, 25, 0, 4}, {step, 0.001f, 25, 0, 4}, {step, 0.001f, 25, 0, 4},
                   {step, 0.001f, 25, 0, 4}, {step, 0.001f, 25, 0, 4}, {step, 0.001f, 25, 0, 4},
                   {step, 0.001f, 25, 0, 4}, {step, 0.001f, 25, 0, 4}, {step, 0.001f, 25, 0, 4},
                   {step, 0.001f, 25, 0, 4}, {step, 0.001f, 25, 0, 5}},
         "fine controls move by speed, 4.096 steps carrying"},
        {4096, 1, {{begin, 0, 0, 0, 0}, {step, 0.01f, 25, kMouseShift, 4}}, "Shift scrolls by the fine factor"},
        {4096, 2, {{begin, 0, 0, 0, 0}, {step, 0.001f, 25, 0, 8}}, "the wheel factor multiplies"},
        {4096, 1, {{begin, 0, 0, 0, 0}, {step, std::numeric_limits<float>::infinity(), 25, 0, 0},
                   {step, 0.001f, 25, 0, 4}},
         "an infinite speed moves nothing and leaves nothing behind"},
        {4, 1, {{begin, 0, 0, 0, 0}, {step, 0.01f, std::numeric_limits<float>::quiet_NaN(), 0, 0},
                {step, 0.01f, 25, 0, 1}},
         "a distance that is no number moves nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        tracker.steps.set(c.steps);
        // Set for every case because the tracker is shared, and a factor of 2 would otherwise stay
        // on for the cases after it.
        tracker.wheelFactor.set(c.wheelFactor);
        for (const WheelStep& s : c.sequence)
            EXPECT_EQ(tracker.scrollSteps(s.phase, s.speed, s.pixels, s.flags), s.expected);
    }
}

TEST_F(DragTrackerFixture, aWheelGestureDisarmsTheClickGuardAndClearsTheDragRest) {
    configure(4096, 200, false);
    control->doubleClickEnabled.set(true);
    tracker.pressed(kTrackerPress);
    EXPECT_EQ(tracker.scrollSteps(ScrollPhase::begin, 0, 0, 0), 0);
    EXPECT_EQ(tracker.clickPoint(), (BasicPoint<float>{-1, -1}));
    // This move is 1 point from the press with no time gone by, so the guard would have returned 0
    // if the wheel gesture had left it armed.
    EXPECT_EQ(moveBy(1), 20) << "no guard after a wheel gesture began";
}

// Copying takes over the settings but neither the press point nor the carried fraction, since
// those belong to a drag in progress on the original.
TEST_F(DragTrackerFixture, aCopyKeepsTheSettingsButStartsAfresh) {
    configure(4096, 200, false, 0.25f);
    tracker.wheelFactor.set(3);
    control->doubleClickEnabled.set(true);
    tracker.pressed(kTrackerPress);
    // 600 ms is beyond the double-click time, so the small moves that follow count even with the
    // guard on.
    ui.advance(600);
    EXPECT_EQ(moveBy(1), 20);
    EXPECT_EQ(moveBy(1), 20);   // 0.96 carried
    tracker.pressed(kTrackerPress);
    ValueDragTracker copy(tracker);
    EXPECT_EQ(copy.steps.get(), 4096);
    EXPECT_FLOAT_EQ(copy.dragDistance.get(), 200);
    EXPECT_FALSE(copy.acceleration.get());
    EXPECT_FLOAT_EQ(copy.fineFactor.get(), 0.25f);
    EXPECT_EQ(copy.clickPoint().x, -1.0f) << "the press belongs to the original";
    // 4 points are 81.92 steps, so 81 comes from an empty carry. The pointer is exactly on the
    // press point at the same moment, where the original still returns 0.
    EXPECT_EQ(copy.dragSteps(*control, kTrackerPress, 4, 0), 81) << "no guard and no carried rest";
    EXPECT_EQ(tracker.dragSteps(*control, kTrackerPress, 4, 0), 0) << "the original is still guarded";

    ValueDragTracker assigned(ui);
    // Assignment follows the same rule as the copy constructor: the settings arrive, the press
    // does not.
    assigned = tracker;
    EXPECT_EQ(assigned.steps.get(), 4096);
    EXPECT_EQ(assigned.clickPoint().x, -1.0f);
}

} // namespace
} // namespace gui
