/*
 * Checks how an int control keeps its value inside its range, runs drag gestures, moves linked
 * controls, answers the mouse and fades its highlight. The gesture tests attach a journal as the
 * control's listener, drive begin, change and end by hand, and compare the value, the unclipped
 * drag value and the journal's entries. The mouse test sends input through a root control to a
 * small subclass whose drag tracker turns vertical moves into changes. The rollover tests advance
 * the fake interface's clock, so an animator moves the level between 0 and 255. Order counts:
 * modifiers set before a change decide whether the link group follows it.
 */
#include "dravenlit/gui/ValueControl.h"

#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/RolloverManager.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/ValueDragTracker.h"
#include "dravenlit/gui/tests/FakeInterface.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace gui {
namespace {

/** The host's view: every gesture call as "name:b", "name:c+5" (change by 5), "name:c0" (absolute) or
    "name:e", and the events fired. */
class HostJournal : public ValueControlListener {
public:
    // Names are stored by the control's address, so watching a new control at a reused address
    // simply replaces the old name. One journal can watch several controls, which puts the calls
    // of linked members into one list in the order they arrive.
    void watch(ValueControl& control, const std::string& name) {
        names[&control] = name;
        control.listener = this;
    }
    // Gives the same reach for every control and change. With the default 0 the listener has
    // nothing left to move, so a control at its limit drops the step; a test sets linkedReach
    // above 0 to let the drag value run on.
    int maxLinkedChange(ValueControl&, int) override { return linkedReach; }
    void valueGesture(ValueControl& control, int phase, int delta) override {
        const std::string& name = names[&control];
        if (phase == kGestureBegin) {
            entries.push_back(name + ":b");
        } else if (phase == kGestureChange) {
            // std::to_string writes a minus sign but no plus, so the plus is added here. Zero gets
            // neither sign, which keeps "c0" distinct from relative steps such as "c+5" and
            // "c-10".
            entries.push_back(name + ":c" + (delta > 0 ? "+" : "") + std::to_string(delta));
        } else {
            // Whatever is neither begin nor change is recorded as the end.
            entries.push_back(name + ":e");
        }
    }

    std::vector<std::string> entries;
    int linkedReach = 0;   // what the listener's own linked parameters could still take

private:
    std::map<ValueControl*, std::string> names;
};

/** Counts the events of a control. */
struct ValueEventCount {
    // The handlers are bound to this very object, so it has to stay at its address, uncopied, for
    // as long as the control fires events.
    explicit ValueEventCount(ValueControl& control) {
        control.changedEvent.add(NotifyEvent::bind(*this, &ValueEventCount::onChanged));
        control.began.add(NotifyEvent::bind(*this, &ValueEventCount::onBegan));
        control.ended.add(NotifyEvent::bind(*this, &ValueEventCount::onEnded));
    }
    void onChanged() { ++changed; }
    void onBegan() { ++began; }
    void onEnded() { ++ended; }
    int changed = 0;
    int began = 0;
    int ended = 0;
};

// Holds the interface that owns the controls and one journal shared by the cases of a test. Tests
// that loop over cases with the journal therefore clear its entries or build their expectation
// from the whole list.
class ValueControlFixture : public ::testing::Test {
protected:
    /** A control of the range, at value; the user interface deletes it. */
    ValueControl& make(int lowest, int highest, int start) {
        auto* control = new ValueControl(ui);
        // The value comes last because it is limited to the range in force at that moment. The
        // bounds may come in either order: one pushed over the other moves it, but the second set
        // then restores the requested pair as long as lowest is below highest.
        control->maximum.set(highest);
        control->minimum.set(lowest);
        control->value.set(start);
        return *control;
    }

    testing::FakeInterface ui;
    HostJournal host;
};

using Entries = std::vector<std::string>;

// The lookup masks away button, double-click and Windows key flags, then needs an exact match.
// Ctrl with Shift therefore gives 0 and not reset plus fine, while Shift with Alt has an entry of
// its own.
TEST(ValueControl, modifierTableMapsMaskedFlagsExactly) {
    struct Case {
        int flags;
        int actions;
        const char* catches;
    };
    const Case cases[] = {
        {kMouseCtrl, kValueActionReset, "Ctrl resets"},
        {kMouseShift, kValueActionFine, "Shift is fine"},
        {kMouseAlt, kValueActionLinked, "Alt moves the link group"},
        {kMouseShift | kMouseAlt, kValueActionFine | kValueActionLinked, "Shift with Alt is both"},
        {kMouseCtrl | kMouseShift, 0, "Ctrl with Shift is no entry"},
        {kMouseCtrl | kMouseEmulatedRight, 0, "flag 128 is part of the key"},
        {kMouseCtrl | kMouseWindowsKey, kValueActionReset, "the Windows key is masked away"},
        {kMouseShift | kMouseLeftButton | kMouseDoubleClick, kValueActionFine, "button flags are masked away"},
        {0, 0, "no modifier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(ValueControl::modifierActions(c.flags), c.actions);
    }
}

// The two bounds stay at least one apart. The bound just assigned wins and the other moves to one
// step beyond it, except at the ends of int, where that neighbour does not exist and the assigned
// bound yields instead.
TEST_F(ValueControlFixture, aBoundPushedOverTheOtherMovesTheOther) {
    struct Case {
        int lowest;
        int highest;
        bool setMinimum;
        int assigned;
        int expectedMinimum;
        int expectedMaximum;
        const char* catches;
    };
    // In the first case minimum 10 passes maximum 5, so the maximum becomes 10 + 1 = 11. In the
    // third, INT_MIN - 1 would overflow, so the minimum takes INT_MIN and the maximum settles at
    // INT_MIN + 1.
    const Case cases[] = {
        {0, 5, true, 10, 10, 11, "minimum 10 over maximum 5 makes maximum 11"},
        {3, 10, false, 3, 2, 3, "maximum 3 on minimum 3 makes minimum 2"},
        {0, 10, false, INT_MIN, INT_MIN, INT_MIN + 1, "no int lies below the lowest: the maximum gives way"},
        {0, 10, true, INT_MAX, INT_MAX - 1, INT_MAX, "no int lies above the highest: the minimum gives way"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // The value starts on the lower bound, so cases that move the range away from it also show
        // that the value follows into the new range.
        ValueControl& control = make(c.lowest, c.highest, c.lowest);
        (c.setMinimum ? control.minimum : control.maximum).set(c.assigned);
        EXPECT_EQ(control.minimum.get(), c.expectedMinimum);
        EXPECT_EQ(control.maximum.get(), c.expectedMaximum);
        EXPECT_GE(control.value.get(), control.minimum.get());
        EXPECT_LE(control.value.get(), control.maximum.get());
        EXPECT_EQ(control.dragValue(), control.value.get()) << "outside gestures the drag value is the value";
    }
}

// Between begin and end the drag value is the authority, and a plain value.set is undone. After
// the end the same call takes effect again.
TEST_F(ValueControlFixture, anOutsideChangeDuringAGestureIsPutBack) {
    ValueControl& control = make(0, 100, 30);
    control.gesture(kGestureBegin, 0);
    control.value.set(70);
    EXPECT_EQ(control.value.get(), 30) << "host automation must not fight the drag";
    // The step counts from 30, the value the gesture holds, and not from the rejected 70, so the
    // result is 35 and not 75.
    control.gesture(kGestureChange, 5);
    EXPECT_EQ(control.value.get(), 35);
    control.value.set(0);
    EXPECT_EQ(control.value.get(), 35);
    control.gesture(kGestureEnd, 0);
    control.value.set(70);
    EXPECT_EQ(control.value.get(), 70);
    EXPECT_EQ(control.dragValue(), 70);
    control.value.set(500);
    EXPECT_EQ(control.value.get(), 100) << "the value stays inside the range";
}

// Two numbers are in play during a gesture: the value, cut to the range, and the drag value, which
// may pass the limit only while something linked can still move.
TEST_F(ValueControlFixture, aStepAtALimitIsDroppedUnlessTheListenerStillMoves) {
    struct Case {
        int linkedReach;
        std::vector<int> deltas;
        std::vector<int> values;
        std::vector<int> dragValues;
        const char* catches;
    };
    // Both cases start at 98 with a maximum of 100. Without reach the first +5 stops at 100, the
    // second is lost and -1 gives 99. With a reach of 10 the drag value goes 103, 108, 107, so the
    // value stays at 100 until the drag value comes back below it.
    const Case cases[] = {
        {0, {5, 5, -1}, {100, 100, 99}, {100, 100, 99}, "nothing accumulates beyond the maximum; back moves at once"},
        {10, {5, 5, -1}, {100, 100, 100}, {103, 108, 107},
         "linked parameters that still move let the drag value run past the limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ValueControl& control = make(0, 100, 98);
        host.watch(control, "v");
        host.linkedReach = c.linkedReach;
        control.gesture(kGestureBegin, 0);
        for (std::size_t i = 0; i < c.deltas.size(); ++i) {
            control.gesture(kGestureChange, c.deltas[i]);
            EXPECT_EQ(control.value.get(), c.values[i]);
            EXPECT_EQ(control.dragValue(), c.dragValues[i]);
        }
        // The end drops what the drag value holds beyond the range, so the next gesture starts
        // from the visible value, 100 in the second case and not 107.
        control.gesture(kGestureEnd, 0);
        EXPECT_EQ(control.dragValue(), control.value.get());
    }
}

// A mixed control stands for several parameters, so setting it to the number it already shows
// still changes something for the host. A plain control compares with its value and stays silent
// when they are equal.
TEST_F(ValueControlFixture, anAbsoluteSetOnAMixedControlFiresChangedEvenWithoutAChange) {
    struct Case {
        bool mixed;
        int target;
        int expectedValue;
        int expectedChanges;
        const char* catches;
    };
    const Case cases[] = {
        {true, 5, 5, 1, "several parameters become one: the host must hear of it"},
        {false, 5, 5, 0, "the same value on a plain control is no change"},
        {false, 7, 7, 1, "an absolute change"},
        {true, 5000, 100, 1, "an absolute set beyond the range is limited"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ValueControl& control = make(0, 100, 5);
        control.mixed.set(c.mixed);
        host.watch(control, "v");
        // The journal is shared by the cases, so the previous case's calls have to go before the
        // comparison.
        host.entries.clear();
        ValueEventCount events(control);
        control.setValueAbsolutely(c.target);
        EXPECT_EQ(control.value.get(), c.expectedValue);
        EXPECT_EQ(events.changed, c.expectedChanges);
        // Builds a list of as many "v:c0" entries as changes are expected, which is an empty list
        // for the silent case. The host call and the changed event are thereby held to the same
        // count.
        EXPECT_EQ(host.entries, Entries(static_cast<std::size_t>(c.expectedChanges), "v:c0"))
            << "an absolute set reports no relative step";
        // The flag is down again once setValueAbsolutely returns, so a later relative step is not
        // taken for an absolute one.
        EXPECT_FALSE(control.absoluteSet);
    }
}

// In an opposite group a member takes the source's step with its sign turned. The drag values
// carry the true distance past a limit, so members return to their old relation when the source
// turns back.
TEST_F(ValueControlFixture, anOppositeGroupMirrorsAndKeepsItsDistancesAtALimit) {
    ValueControl& a = make(0, 100, 50);
    ValueControl& b = make(0, 100, 30);
    ValueControl::linkWith(a, b);
    a.linkGroup()->opposite = true;
    host.watch(a, "a");
    host.watch(b, "b");
    // Alt has to be in force before the begin for b to open its gesture together with a; the
    // journal then starts with "a:b", "b:b".
    a.setModifiers(kMouseAlt);
    a.gesture(kGestureBegin, 0);
    struct Step {
        int delta;
        int a;
        int b;
    };
    // The +30 takes b from 20 to a drag value of -10, shown as 0. The +20 is cut to the 10 that a
    // has left, and the next +10 is dropped since neither value can move. The final -10 then
    // brings a straight back to 90, while b's drag value is still -10 and its value stays 0.
    const Step steps[] = {{10, 60, 20}, {30, 90, 0}, {20, 100, 0}, {10, 100, 0}, {-10, 90, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.delta);
        a.gesture(kGestureChange, s.delta);
        EXPECT_EQ(a.value.get(), s.a);
        EXPECT_EQ(b.value.get(), s.b);
        // The start values 50 and 30 add up to 80. Because b moves by the opposite of a, the sum
        // of the drag values holds even while b's value is stuck at 0.
        EXPECT_EQ(a.dragValue() + b.dragValue(), 80) << "the members keep their distance";
    }
    a.gesture(kGestureEnd, 0);
    // The host hears the relative step, also where the limit cut the member's real change short.
    const Entries expected{"a:b", "b:b", "a:c+10", "b:c-10", "a:c+30", "b:c-30", "a:c+10", "a:c-10", "b:e", "a:e"};
    // b is heard with -30 although its value only fell by 20, and is not heard at all once its
    // value stays at 0. The source's gesture encloses the member's: a begins first and ends last.
    EXPECT_EQ(host.entries, expected);
    EXPECT_FALSE(b.isDragging());
}

// With a curve in the group, a step is first turned into a distance between positions, and the
// members then move by that distance in their own ranges. A control without curves uses its plain
// fraction as position.
TEST_F(ValueControlFixture, curveMappedMembersMoveByEqualPositions) {
    ValueControl& a = make(0, 100, 25);
    a.fractionToPosition = [](float x) { return std::sqrt(std::max(x, 0.0f)); };
    a.positionToFraction = [](float p) { return p * p; };
    ValueControl& b = make(0, 1000, 100);
    ValueControl& plain = make(0, 1000, 100);
    ValueControl::linkWith(a, b);
    a.setModifiers(kMouseShift | kMouseAlt);
    a.gesture(kGestureBegin, 0);
    // a goes from 25 to 81, and the roots of 0.25 and 0.81 are 0.5 and 0.9. Adding that 0.4 to b's
    // position 0.1 gives 0.5, which is 500 in a range of 1000.
    a.gesture(kGestureChange, 56);   // position 0.5 to 0.9
    EXPECT_EQ(a.value.get(), 81);
    EXPECT_EQ(b.value.get(), 500) << "b moves by 0.4 of its range, not by 56";
    // 81 + 19 is 100, position 1.0, so the members move by another 0.1 and b reaches 600.
    a.gesture(kGestureChange, 19);
    EXPECT_EQ(b.value.get(), 600);
    a.setValueAbsolutely(64);   // position 0.8
    EXPECT_EQ(a.value.get(), 64);
    EXPECT_EQ(b.value.get(), 800) << "an absolute set takes the members to the source's position";
    a.gesture(kGestureEnd, 0);

    // a has to leave first: linkWith adds plain to b's group, and a curve left in that group would
    // make the step count in positions again.
    ValueControl::unlink(a);
    ValueControl::linkWith(plain, b);
    plain.setModifiers(kMouseAlt);
    plain.gesture(kGestureBegin, 0);
    // b still stands at 800 from the absolute set, so an equal step of 56 gives 856.
    plain.gesture(kGestureChange, 56);
    EXPECT_EQ(b.value.get(), 856) << "without curves members move by equal values";
    plain.gesture(kGestureEnd, 0);
}

// The modifiers are looked at again during the gesture. Pressing Alt opens the members' gestures
// before the next change is passed on, and releasing it closes them while the source's own gesture
// goes on.
TEST_F(ValueControlFixture, theGroupJoinsAndLeavesInTheMiddleOfAGesture) {
    ValueControl& a = make(0, 100, 10);
    ValueControl& b = make(0, 100, 20);
    ValueControl::linkWith(a, b);
    host.watch(a, "a");
    host.watch(b, "b");
    a.gesture(kGestureBegin, 0);
    a.gesture(kGestureChange, 5);
    a.setModifiers(kMouseAlt);
    a.gesture(kGestureChange, 5);
    // Shift without Alt ends the linking, so "b:e" comes before a's last step. a goes 10, 15, 20,
    // 25, while b takes part in one step only, from 20 to 25.
    a.setModifiers(kMouseShift);
    a.gesture(kGestureChange, 5);
    a.gesture(kGestureEnd, 0);
    const Entries expected{"a:b", "a:c+5", "b:b", "a:c+5", "b:c+5", "b:e", "a:c+5", "a:e"};
    EXPECT_EQ(host.entries, expected);
    EXPECT_EQ(a.value.get(), 25);
    EXPECT_EQ(b.value.get(), 25);

    host.entries.clear();
    a.setModifiers(kMouseAlt);
    a.setValueAbsolutely(50);
    EXPECT_EQ(host.entries, Entries{"a:c0"}) << "a change outside a gesture opens no gestures of the members";
    EXPECT_FALSE(b.isDragging());
    // A set during a gesture would be put back, so 40 staying in place confirms that b was left
    // without an open gesture.
    b.value.set(40);
    EXPECT_EQ(b.value.get(), 40);
}

// A group exists only with two or more members. Whenever a control leaves, by joining another
// group, by unlink or by its destruction, a lone remaining member loses its group too.
TEST_F(ValueControlFixture, linkGroupsNeverKeepASingleMember) {
    ValueControl& a = make(0, 100, 0);
    ValueControl& b = make(0, 100, 0);
    ValueControl& c = make(0, 100, 0);
    // Created without the helper because the test deletes it itself to see the group shrink.
    auto* d = new ValueControl(ui);
    ValueControl::linkWith(a, a);
    EXPECT_EQ(a.linkGroup(), nullptr) << "a control is not linked with itself";
    ValueControl::linkWith(a, b);
    ValueControl::linkWith(c, *d);
    // The first argument moves into the second one's group: a leaves b and is appended after c and
    // d.
    ValueControl::linkWith(a, c);
    EXPECT_EQ(b.linkGroup(), nullptr) << "a's old group was left with b alone";
    ASSERT_NE(c.linkGroup(), nullptr);
    EXPECT_EQ(a.linkGroup(), c.linkGroup());
    EXPECT_EQ(c.linkGroup()->members, (std::vector<ValueControl*>{&c, d, &a})) << "joining appends";
    // b has no group at this point, so it takes the place behind a, and the order becomes c, d, a,
    // b.
    ValueControl::linkWith(b, a);
    EXPECT_EQ(c.linkGroup()->members.size(), 4u) << "b joins a's group";
    ValueControl::linkWith(b, c);
    EXPECT_EQ(c.linkGroup()->members.size(), 4u) << "linking members of one group changes nothing";
    delete d;
    EXPECT_EQ(c.linkGroup()->members, (std::vector<ValueControl*>{&c, &a, &b})) << "a dying control leaves";
    // Taking c out leaves a and b, still a group. Taking a out then leaves b alone, so the group
    // ends and b's pointer is null as well.
    ValueControl::unlink(c);
    ValueControl::unlink(a);
    EXPECT_EQ(b.linkGroup(), nullptr);
    EXPECT_EQ(c.linkGroup(), nullptr);
    ValueControl::unlink(a);   // nothing without a group
}

// The position is limited to 0 to 1, scaled by the number of steps and rounded, then counted from
// the minimum.
TEST_F(ValueControlFixture, valueFromPositionRoundsToTheNearestStepInsideTheRange) {
    struct Case {
        int lowest;
        int highest;
        float position;
        int expected;
        const char* catches;
    };
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    // With four steps, 0.12 is 0.48 of a step and gives 0, while 0.125 is exactly half a step and
    // gives 1. From -10 to 10, 0.74 is 14.8 steps, rounded to 15, which gives 5. The widest range
    // has more steps than an int can hold, so the arithmetic needs a wider type.
    const Case cases[] = {
        {0, 4, 0.12f, 0, "below half a step rounds down"},
        {0, 4, 0.125f, 1, "half a step rounds up"},
        {0, 4, -0.5f, 0, "before the start"},
        {0, 4, 2.0f, 4, "beyond the end"},
        {10, 20, 0.5f, 15, "the minimum is the origin"},
        {-10, 10, 0.74f, 5, "a range through zero"},
        {0, 4, std::numeric_limits<float>::quiet_NaN(), 0, "no number gives the minimum, never a cast of NaN"},
        {0, 4, kInfinity, 4, "infinity gives the maximum"},
        {0, 4, -kInfinity, 0, "minus infinity gives the minimum"},
        {INT_MIN, INT_MAX, 1.0f, INT_MAX, "the widest range does not overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(make(c.lowest, c.highest, c.lowest).valueFromPosition(c.position), c.expected);
    }
    ValueControl& curved = make(0, 100, 0);
    // The curve is applied before the scaling: 0.5 squared is 0.25, which is 25 of 100.
    curved.positionToFraction = [](float p) { return p * p; };
    EXPECT_EQ(curved.valueFromPosition(0.5f), 25);
    // The curve's result needs the same check for NaN as the position itself, since a valid 0.5
    // can still come out as no number.
    curved.positionToFraction = [](float) { return std::numeric_limits<float>::quiet_NaN(); };
    EXPECT_EQ(curved.valueFromPosition(0.5f), 0);
    curved.value.set(25);
    curved.fractionToPosition = [](float x) { return std::sqrt(x); };
    // The other direction: 25 of 100 is the fraction 0.25, whose root is 0.5.
    EXPECT_FLOAT_EQ(curved.normalizedValue(), 0.5f);
}

/** A small draggable control: vertical drags through a tracker, Ctrl-click resets. */
class TrackedValueControl : public ValueControl {
public:
    explicit TrackedValueControl(UserInterface& ui) : ValueControl(ui), tracker(ui) {
        maximum.set(100);
        tracker.steps.set(100);
        tracker.acceleration.set(false);
        // Without this the tracker would hold back small moves soon after a press as part of a
        // click, and the short drags in the cases would lose steps.
        doubleClickEnabled.set(false);
    }
    void mouseDown(int button, BasicPoint<float> point, int flags) override {
        // The base call comes first for every button, also those ignored below. This class sends
        // only changes and never a begin or end of its own.
        ValueControl::mouseDown(button, point, flags);
        if (button != kLeftButton) return;
        setModifiers(flags);
        if ((modifierActions(flags) & kValueActionReset) != 0) {
            // Returning before tracking is set makes the rest of this press inert. A following
            // move from 100 to 80 would otherwise add 10 steps to the value just reset.
            setValueAbsolutely(defaultValue.get());
            return;
        }
        tracking = true;
        lastY = point.y;
        tracker.pressed(point);
    }
    void mouseMove(BasicPoint<float> point, int flags) override {
        ValueControl::mouseMove(point, flags);
        if (!tracking) return;
        setModifiers(flags);
        // y grows downwards, so the previous y minus the new one is positive for an upward move
        // and raises the value. The tracker wants the movement since the last call, which is why
        // lastY is updated afterwards.
        gesture(kGestureChange, tracker.dragSteps(*this, point, lastY - point.y, flags));
        lastY = point.y;
    }
    void mouseUp(int button, BasicPoint<float> point, int flags) override {
        ValueControl::mouseUp(button, point, flags);
        // Only the left button's release stops the drag. A right button released in between leaves
        // tracking and lastY alone, so the next move goes on without a jump.
        if (button != kLeftButton || !tracking) return;
        setModifiers(0);
        tracking = false;
    }

    ValueDragTracker tracker;
    bool tracking = false;
    float lastY = 0.0f;
};

// Begin and end have to come in pairs whatever the mouse does: leaving the control, a second
// button, a reset, or a release that never arrives.
TEST_F(ValueControlFixture, everyPressOpensOneGestureAndItsReleaseClosesIt) {
    struct Input {
        enum Kind { down, move, up } kind;
        int button;
        BasicPoint<float> at;
        int flags;
    };
    struct Case {
        std::vector<Input> inputs;
        Entries expected;
        int value;
        const char* catches;
    };
    // The control covers (10, 10) to (50, 210); 2 points are one step.
    constexpr int kLeft = kMouseLeftButton;
    // The first drag rises 20 points in two moves, 5 steps each, from 40 to 50. The second rises
    // 60 points and ends outside the control, giving 30 steps and 70. In the last case the press
    // lost its release, so its "v:e" appears only when the next press begins.
    const Case cases[] = {
        {{{Input::down, 0, {30, 100}, kLeft}, {Input::move, 0, {30, 90}, kLeft}, {Input::move, 0, {30, 80}, kLeft},
          {Input::up, 0, {30, 80}, 0}},
         {"v:b", "v:c+5", "v:c+5", "v:e"}, 50, "a drag"},
        {{{Input::down, 0, {30, 100}, kLeft}, {Input::move, 0, {120, 40}, kLeft}, {Input::up, 0, {120, 40}, 0}},
         {"v:b", "v:c+30", "v:e"}, 70, "a drag that leaves the control keeps its capture"},
        {{{Input::down, 0, {30, 100}, kLeft}, {Input::up, 0, {30, 100}, 0}}, {"v:b", "v:e"}, 40,
         "a click that changes nothing is still one gesture"},
        {{{Input::down, 0, {30, 100}, kLeft | kMouseCtrl}, {Input::move, 0, {30, 80}, kLeft},
          {Input::up, 0, {30, 80}, 0}},
         {"v:b", "v:c0", "v:e"}, 0, "Ctrl-click resets inside the press's gesture"},
        {{{Input::down, 0, {30, 100}, kLeft}, {Input::up, 0, {30, 100}, 0},
          {Input::down, 0, {30, 100}, kLeft | kMouseDoubleClick}, {Input::up, 0, {30, 100}, 0}},
         {"v:b", "v:e", "v:b", "v:e"}, 40, "each press of a double click"},
        {{{Input::down, 0, {30, 100}, kLeft}, {Input::move, 0, {30, 90}, kLeft},
          {Input::down, 1, {30, 90}, kLeft | kMouseRightButton}, {Input::up, 1, {30, 90}, kLeft},
          {Input::move, 0, {30, 80}, kLeft}, {Input::up, 0, {30, 80}, 0}},
         {"v:b", "v:c+5", "v:c+5", "v:e"}, 50, "a right press during a left drag belongs to the drag"},
        {{{Input::down, 1, {150, 100}, kMouseRightButton}, {Input::move, 0, {30, 100}, kMouseRightButton},
          {Input::up, 1, {30, 100}, 0}},
         Entries{}, 40, "a release whose press was elsewhere ends nothing"},
        {{{Input::down, 1, {30, 100}, kMouseRightButton}, {Input::move, 0, {150, 100}, kMouseRightButton},
          {Input::up, 1, {150, 100}, 0}, {Input::move, 0, {30, 100}, 0}, {Input::down, 0, {30, 100}, kLeft},
          {Input::up, 0, {30, 100}, 0}},
         {"v:b", "v:e", "v:b", "v:e"}, 40, "a press whose release went elsewhere is closed by the next press"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Root and control are new for each case, so capture and pressed buttons left over from
        // one input sequence cannot reach the next.
        auto* root = new RootControl(ui);
        root->setFrame(0, 0, 200, 300);
        auto* control = new TrackedValueControl(ui);
        control->setFrame(10, 10, 40, 200);
        control->parent.set(root);
        control->value.set(40);
        host.watch(*control, "v");
        host.entries.clear();
        ValueEventCount events(*control);
        for (const Input& input : c.inputs) {
            switch (input.kind) {
            case Input::down: root->handleButtonDown(input.button, input.at, input.flags); break;
            case Input::move: root->handleMouseMove(input.at, input.flags); break;
            case Input::up: root->handleButtonUp(input.button, input.at, input.flags); break;
            }
        }
        // Comparing the whole list also checks the order and shows that nothing extra was sent,
        // which the event counts below could not tell.
        EXPECT_EQ(host.entries, c.expected);
        EXPECT_EQ(control->value.get(), c.value);
        EXPECT_EQ(events.began, events.ended) << "the events pair up like the host's calls";
        EXPECT_FALSE(control->isDragging());
        delete control;
        delete root;
    }
}

/** A rollover value control on a window with an animator ticking every 10 ms. */
class RolloverFixture : public ::testing::Test {
protected:
    RolloverFixture() : root(new RootControl(ui)), animator(ui), control(new RolloverValueControl(ui)) {
        root->setFrame(0, 0, 100, 100);
        control->setFrame(10, 10, 20, 20);
        control->parent.set(root);
        animator.frameRate.set(100);
        animator.running.set(true);
    }
    // The bitmap has one colour throughout, so a test may sample a blended pixel anywhere in it.
    std::unique_ptr<Bitmap> filled(Color color, float side) {
        std::unique_ptr<Bitmap> bitmap = ui.createBitmap();
        bitmap->setSize(side, side);
        bitmap->getCanvas().fillRect(bitmap->pointBounds(), color);
        return bitmap;
    }
    // Paints the areas already marked dirty, so that a later look at the dirty region sees only
    // what the test itself caused and not the fixture's setup.
    void clearDirty() {
        auto target = ui.createBitmap();
        target->setSize(100, 100);
        root->paintDirty(*target);
    }

    testing::FakeInterface ui;
    RootControl* root;
    Animator animator;
    RolloverValueControl* control;
};

TEST_F(RolloverFixture, withoutAnAnimatorTheHighlightSwitchesAtOnce) {
    clearDirty();
    control->highlighted.set(true);
    EXPECT_EQ(control->rollover().level(), 255);
    EXPECT_FALSE(root->dirtyRegion().isEmpty()) << "the control repaints";
    control->highlighted.set(false);
    EXPECT_EQ(control->rollover().level(), 0);
}

// Fading in takes 100 ms and fading out 300 ms. The steps run on the fake clock, so the level at a
// given moment is predictable to within one.
TEST_F(RolloverFixture, theHighlightFadesInFastAndOutSlowly) {
    control->animator.set(&animator);
    RolloverManager& rollover = control->rollover();
    rollover.setHighlighted(true);
    ui.advance(50);
    EXPECT_NEAR(rollover.level(), 127, 1) << "half of 100 ms";
    ui.advance(50);
    EXPECT_EQ(rollover.level(), 255);
    EXPECT_FALSE(rollover.isFading()) << "the completed fade is forgotten";
    rollover.setHighlighted(false);
    ui.advance(150);
    EXPECT_NEAR(rollover.level(), 127, 1) << "half of 300 ms";
    rollover.setHighlighted(true);
    // A fade restarted from 0 would stand near 51 after 20 of 100 ms, so a level above 127 shows
    // that it went on from where the fade out was.
    ui.advance(20);
    EXPECT_GT(rollover.level(), 127) << "turning back fades in from where it is";
    rollover.stopFade();
    EXPECT_EQ(rollover.level(), 255) << "a stopped fade jumps to its end";
    EXPECT_EQ(animator.activeCount(), 0u);
    // The clock runs on to show that no leftover tick moves the level after the stop.
    ui.advance(100);
    EXPECT_EQ(rollover.level(), 255);
}

// At the two ends of the fade one of the given bitmaps is returned as it is, and only in between
// is a third one mixed. The opacity comes back through the reference and runs from the idle
// opacity to 255.
TEST_F(RolloverFixture, blendImagesCrossfadesAtTheLevel) {
    const auto normal = filled(Color{255, 0, 0, 255}, 8);
    const auto highlight = filled(Color{0, 0, 255, 255}, 8);
    const auto empty = ui.createBitmap();
    control->idleOpacity.set(100);
    control->animator.set(&animator);
    RolloverManager& rollover = control->rollover();
    int opacity = -1;
    EXPECT_EQ(&rollover.blendImages(*normal, *highlight, opacity), normal.get());
    EXPECT_EQ(opacity, 100) << "not highlighted: the idle opacity";

    rollover.setHighlighted(true);
    ui.advance(50);
    const int level = rollover.level();
    ASSERT_GT(level, 0);
    ASSERT_LT(level, 255);
    const Bitmap& mixed = rollover.blendImages(*normal, *highlight, opacity);
    // The missing 155 up to 255 is added in proportion to the level: at 127 it is 155 * 127 / 255
    // = 77, so the opacity is 177.
    EXPECT_EQ(opacity, 100 + 155 * level / 255);
    ASSERT_NE(&mixed, normal.get());
    ASSERT_NE(&mixed, highlight.get());
    const Color middle = mixed.getPixel(3, 3);
    EXPECT_NEAR(middle.red, 255 - level, 2);
    EXPECT_NEAR(middle.blue, level, 2);

    BasicRect<float> region{2, 2, 6, 5};
    // The region goes in as the part to blend and comes back as the place of the result in the
    // returned bitmap: 2, 2, 6, 5 is 4 wide and 3 high, so it becomes 0, 0, 4, 3.
    rollover.blendImages(*normal, *highlight, opacity, &region);
    EXPECT_EQ(region, (BasicRect<float>{0, 0, 4, 3})) << "the scratch holds just the region";

    EXPECT_EQ(&rollover.blendImages(*empty, *highlight, opacity), highlight.get());
    EXPECT_EQ(opacity, level) << "the highlight fades in over nothing";

    // Together with the earlier 50 ms this passes the 100 ms of the fade, so the highlight itself
    // is returned at full opacity.
    ui.advance(60);
    EXPECT_EQ(&rollover.blendImages(*normal, *highlight, opacity), highlight.get());
    EXPECT_EQ(opacity, 255);
}

TEST_F(RolloverFixture, aControlDyingWhileItFadesLeavesNoFadeBehind) {
    control->animator.set(&animator);
    control->highlighted.set(true);
    ui.advance(30);
    ASSERT_EQ(animator.activeCount(), 1u);
    delete control;
    EXPECT_EQ(animator.activeCount(), 0u);
    // Runs the animator well past the fade's end, where a fade left behind would write to the
    // deleted control.
    ui.advance(200);
}

} // namespace
} // namespace gui
