// The parameter-bound selectors over a headless form: stepped and split-range drags, the double-click reset,
// the linked value display and its timeout, the wheel gesture, the hit rectangle, the hidden cursor, the hint
// and following the parameter.
#include "kv70/framework/gui/SelectorControlQaln.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kv70/framework/gui/tests/ControlFixture.h"

#include "kv70/toolkit/Controls/LabelControl.h"

namespace Qaln::GUI {
namespace {

using Zh::Zbl::Point;
using Zh::Zbl::Rect;

/** Records where the selector puts the pointer back. */
class PointerSelector : public SelectorControlQaln {
public:
    std::vector<Point> pointerMoves;

protected:
    // The base isn't called, so the real pointer stays put and the test can compare the point
    // instead.
    void movePointer(const Point& screenPoint) override { pointerMoves.push_back(screenPoint); }
};

/** What the selector tells its listeners, by event. */
struct NoticeLog : Vesk::ControlListener {
    bool controlEvent(std::int32_t, std::int32_t eventId, void*) override {
        events.push_back(eventId);
        return false;
    }
    int count(std::int32_t eventId) const {
        int n = 0;
        for (std::int32_t e : events)
            n += e == eventId ? 1 : 0;
        return n;
    }
    std::vector<std::int32_t> events;
};

constexpr Rect kKnobRect{100, 100, 200, 140}; // 100 wide, 40 high
// The middle of kKnobRect, (100 + 200) / 2 and (100 + 140) / 2. The cases add their offsets to it,
// so a change to the rectangle means changing both constants.
constexpr std::int32_t kCentreX = 150;
constexpr std::int32_t kCentreY = 120;

// Input goes in at form coordinates through the fixture's press, move, release and wheel. The
// result is read back from the selector and from its parameter, and host.gestures() gives the
// gestures as b for a begin and e for an end. Table tests reuse one form and one id, so a case
// deletes its control before the next one adds another.
class SelectorQaln : public testing::ControlFixture {
protected:
    /** A selector over the first parameter (or the wide one for another range), horizontal unless asked, with
        1000 steps. */
    template <class Selector = SelectorControlQaln>
    Selector* addSelector(bool vertical = false, float minimum = 0.0f, float maximum = 1.0f) {
        auto* selector = new Selector;
        selector->setId(7);
        // The rectangle and the orientation have to be set before addControl, because loading
        // derives the step size and the size of the hit rectangle from them.
        selector->setRect(kKnobRect);
        selector->setVertical(vertical);
        selector->setRange(minimum, maximum);
        selector->setStepCount(1000);
        form.addControl(selector);
        // The range 0 to 1 is bound to first() and other ranges to wide(), so a test has to set
        // and read the parameter that fits the range it asks for. Binding also takes over the
        // parameter's value, which is why tests set it beforehand.
        selector->attach(minimum == 0.0f && maximum == 1.0f ? first() : wide());
        return selector;
    }
};

struct StepCase {
    const char* catches;
    bool vertical;
    float start;
    std::vector<std::int32_t> path; // pointer offsets from the press, along the selector's axis
    std::vector<float> expected;    // the value after each
};

// A step needs 5 pixels from the anchor, and the anchor then moves to the pointer, not to a
// multiple of 5. From 0.5, a move to 7 is one step, 10 is 3 pixels further and gives none, and 12
// is 5 further and gives 0.7. When the value is pinned the anchor stays: from 0.8, 20 pixels pin
// at 1, and 5 pixels are again one step from the press, 0.9.
TEST_F(SelectorQaln, aSteppedDragMovesWholeStepsPastThePixelThresholdAndPinsAtTheEndsWithTheAnchorKept) {
    // Ten positions of 0.1 with 5 pixels each.
    const StepCase cases[] = {
        {"4 pixels are below the threshold", false, 0.5f, {4, -4}, {0.5f, 0.5f}},
        {"10 pixels are two steps", false, 0.5f, {10}, {0.7f}},
        {"the anchor moves to the step: 7 pixels are one step and 5 more another",
         false,
         0.5f,
         {7, 10, 12},
         {0.6f, 0.6f, 0.7f}},
        {"upwards increases a vertical selector", true, 0.5f, {-10, 5}, {0.7f, 0.4f}},
        {"past the top it stays at 1 and coming back acts at once",
         false,
         0.8f,
         {20, 40, 5},
         {1.0f, 1.0f, 0.9f}},
        {"past the bottom it stays at 0", false, 0.2f, {-20, -5}, {0.0f, 0.1f}},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.catches);
        first().setFloat(c.start);
        SelectorControlQaln* knob = addSelector(c.vertical);
        knob->setSteps(10, 1.0f, 5);
        ASSERT_FLOAT_EQ(knob->getNormalisedValue(), c.start);
        host.calls.clear();
        ASSERT_TRUE(press(kCentreX, kCentreY));
        for (std::size_t i = 0; i < c.path.size(); ++i) {
            // The other axis stays at the centre. Since y grows downwards, an offset of -10 raises
            // a vertical selector by two steps.
            move(c.vertical ? kCentreX : kCentreX + c.path[i], c.vertical ? kCentreY + c.path[i] : kCentreY);
            EXPECT_NEAR(knob->getNormalisedValue(), c.expected[i], 1e-5) << "after step " << i;
            EXPECT_NEAR(first().asFloat(), c.expected[i], 1e-5) << "the parameter follows";
        }
        release(kCentreX, kCentreY);
        // One begin and one end however many moves there were, also in the case of 4 pixels, where
        // the value stays where it was.
        EXPECT_EQ(host.gestures(), "be");
        // The form disposes of the control, so knob must not be used after this.
        form.deleteControl(7);
    }
}

// A move that would cross the split is cut there and the anchor moves to the pointer. From 0.3, 15
// pixels are three steps and would give 0.6, but the value stops at 0.5; at 20 the pointer is 5
// pixels further on and the value goes to 0.6.
TEST_F(SelectorQaln, aSplitRangeDragStopsAtTheSplitAndTheNextStepContinuesOnTheOtherSide) {
    struct Case {
        const char* catches;
        bool vertical;
        float start;
        std::int32_t firstMove, secondMove; // along the selector's axis
        float atFirst, atSecond;
    };
    // Halves of five steps of 0.1 either side of 0.5, 5 pixels a step.
    const Case cases[] = {
        {"upwards from below", false, 0.3f, 15, 20, 0.5f, 0.6f},
        {"downwards from above", false, 0.7f, -15, -20, 0.5f, 0.4f},
        {"inside one half it is a plain stepped drag", false, 0.1f, 10, 15, 0.3f, 0.4f},
        // At the split a vertical selector's side is taken from a move up, not to the right.
        {"upwards from below on a vertical selector", true, 0.3f, -15, -20, 0.5f, 0.6f},
        {"downwards from above on a vertical selector", true, 0.7f, 15, 20, 0.5f, 0.4f},
    };
    const auto along = [](const Case& c, std::int32_t offset) {
        return c.vertical ? Point{kCentreX, kCentreY + offset} : Point{kCentreX + offset, kCentreY};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        first().setFloat(c.start);
        auto* knob = addSelector<SelectorControlQalnSplitRange>(c.vertical);
        // The step counts below and above the split come first and the normalised split comes
        // last. Five steps in each half of 0.5 make steps of 0.1.
        knob->setSplitSteps(5, 5, 1.0f, 1.0f, 5, 5, 0.5f);
        press(kCentreX, kCentreY);
        move(along(c, c.firstMove).x, along(c, c.firstMove).y);
        EXPECT_NEAR(knob->getNormalisedValue(), c.atFirst, 1e-5);
        move(along(c, c.secondMove).x, along(c, c.secondMove).y);
        EXPECT_NEAR(knob->getNormalisedValue(), c.atSecond, 1e-5);
        release(kCentreX, kCentreY);
        form.deleteControl(7);
    }
}

// The index counts within the half that holds the value. Below the split at 0.25 a step is 0.25 /
// 4 = 0.0625, so 0.125 is step 2. Above it a step is 0.75 / 6 = 0.125, so 0.625 is (0.625 - 0.25)
// / 0.125 = step 3. The value itself is plainly minimum + normalised x width, 20 + 0.625 x 100 =
// 82.5.
TEST_F(SelectorQaln, theSplitRangesValueCountsStepsInEachHalfFromTheRangesMinimum) {
    struct Case {
        const char* catches;
        float minimum, maximum;
        float normalised;
        std::int32_t index;
        float value;
    };
    // Four steps below a split at 0.25 and six above it.
    const Case cases[] = {
        {"lower half from 0", 0.0f, 100.0f, 0.125f, 2, 12.5f},
        {"upper half from 0", 0.0f, 100.0f, 0.625f, 3, 62.5f},
        {"at the split it counts as the lower half's end", 0.0f, 100.0f, 0.25f, 4, 25.0f},
        {"a range from 20 adds its minimum below the split", 20.0f, 120.0f, 0.125f, 2, 32.5f},
        {"a range from 20 adds its minimum above the split", 20.0f, 120.0f, 0.625f, 3, 82.5f},
        {"the top stays inside the range", 20.0f, 120.0f, 1.0f, 6, 120.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // The inverse of the selector's normalisation: 0.625 in a range of 20 to 120 gives the
        // parameter 82.5, which binding has to turn back into 0.625.
        wide().setFloat(c.minimum + c.normalised * (c.maximum - c.minimum));
        auto* knob = addSelector<SelectorControlQalnSplitRange>(false, c.minimum, c.maximum);
        knob->setSplitSteps(4, 6, 1.0f, 1.0f, 5, 5, 0.25f);
        ASSERT_NEAR(knob->getNormalisedValue(), c.normalised, 1e-5);
        EXPECT_EQ(knob->getStepIndex(), c.index);
        EXPECT_NEAR(knob->getValue(), c.value, 1e-4);
        form.deleteControl(7);
    }
}

// The two rows with -0.2 tell the two sources of a reset apart: mode 1 still ends at the
// parameter's 0.5, while mode 2 ends at the selector's own -0.2. In the other rows both sources
// are 0.5.
TEST_F(SelectorQaln, aDoubleClickSetsTheParametersDefaultAlsoWhereTheToolkitsModeWouldNot) {
    struct Case {
        const char* catches;
        std::int32_t resetMode;
        float resetValue; // the toolkit's own, moved away from the parameter's default after binding
        float expected;
    };
    // The toolkit alone resets to 0 in mode 0, never in mode 1 and only with Ctrl in mode 3; mode 2 is the
    // toolkit's own reset to the selector's reset value, which binding made the parameter's default.
    const Case cases[] = {
        {"mode 0", 0, 0.5f, 0.5f},
        {"mode 1", 1, 0.5f, 0.5f},
        {"mode 2", 2, 0.5f, 0.5f},
        {"mode 3", 3, 0.5f, 0.5f},
        {"mode 4", 4, 0.5f, 0.5f},
        {"mode 1 over a moved reset value", 1, -0.2f, 0.5f},
        {"mode 2 leaves the double click to the toolkit's reset value", 2, -0.2f, -0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // The default has to be set before binding, which copies it into the selector.
        wide().setDefaultFloat(0.5f);
        wide().setFloat(-0.6f);
        SelectorControlQaln* knob = addSelector(false, -1.0f, 1.0f);
        knob->setResetMode(c.resetMode);
        // Despite its name, this sets the value that a toolkit reset goes to; the current value
        // stays at -0.6, as the next assertion confirms.
        knob->setClampedValue(c.resetValue);
        ASSERT_NEAR(knob->getValue(), -0.6f, 1e-3);
        // Kind 3 is the double click. The reset has to happen on this event already, since the
        // checks run before the release.
        EXPECT_TRUE(mouse(kCentreX, kCentreY, 3));
        EXPECT_NEAR(knob->getValue(), c.expected, 1e-3);
        EXPECT_NEAR(wide().asFloat(), c.expected, 1e-3) << "the parameter takes it";
        release(kCentreX, kCentreY);
        form.deleteControl(7);
    }
}

// The selector sees a parameter change on its tick, writes the value to the label and starts the
// wait. In ticks of 40 ms, 500 ms hold 12 whole ticks, so the idle text returns after 480 ms.
TEST_F(SelectorQaln, theLinkedDisplayShowsTheValueAndGoesBackToItsIdleText500msAfterTheLastChange) {
    struct Case {
        const char* catches;
        bool keep;
        bool hideWhenIdle;
        const char16_t* afterTimeout;
        bool visibleAfterTimeout;
    };
    const Case cases[] = {
        {"back to the idle text", false, false, u"Gain", true},
        {"the keep flag leaves the value", true, false, u"0.35 dB", true},
        {"hidden when idle", false, true, u"Gain", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        first().setFloat(0.2f);
        // The label has to be on the form before the link is made, and the text it has at that
        // moment becomes the idle text.
        auto* label = new Vesk::LabelControl;
        label->setId(8);
        label->setRect({100, 150, 200, 165});
        label->setText(u"Gain");
        form.addControl(label);
        SelectorControlQaln* knob = addSelector();
        linkValueDisplay(form, 8, 7);
        EXPECT_EQ(knob->getValueDisplay(), label);
        EXPECT_EQ(knob->getIdleText(), Zh::Zbl::String(u"Gain"));
        EXPECT_EQ(label->getItem().getText(), Zh::Zbl::String(u"Gain")) << "linking shows the idle text";
        knob->setKeepDisplayText(c.keep);
        knob->setHideDisplayWhenIdle(c.hideWhenIdle);
        first().setFloat(0.3f);
        ticks(1);
        EXPECT_EQ(label->getItem().getText(), Zh::Zbl::String(u"0.30 dB")) << "a change shows the value";
        EXPECT_TRUE(label->isVisible());
        // These ticks prove that the second change restarts the wait. The check at 440 ms comes 17
        // ticks after the first change, counting the tick that saw it, so a wait of 12 ticks from
        // there would already have brought back the idle text.
        ticks(5);
        first().setFloat(0.35f);
        ticks(1);
        EXPECT_EQ(label->getItem().getText(), Zh::Zbl::String(u"0.35 dB")) << "a later change starts again";
        // Twelve ticks of 40 ms, counting the one that saw the change.
        ticks(10);
        EXPECT_EQ(label->getItem().getText(), Zh::Zbl::String(u"0.35 dB")) << "440 ms after the change";
        ticks(1);
        EXPECT_EQ(label->getItem().getText(), Zh::Zbl::String(c.afterTimeout)) << "480 ms after it";
        EXPECT_EQ(label->isVisible(), c.visibleAfterTimeout);
        form.deleteControl(7);
        form.deleteControl(8);
    }
}

// Both controls are looked up by id, and the first has to be a label and the second a selector.
// With swapped ids both lookups find a control, but of the wrong type, and nothing is linked. The
// hint is enabled before linking, so the check shows that the link is what turns it off.
TEST_F(SelectorQaln, aFormPairsALabelWithASelectorOnlyWhenBothAreThereAndTheLinkedOneShowsNoHint) {
    struct Case {
        const char* catches;
        std::int32_t displayId;
        std::int32_t selectorId;
        bool linked;
    };
    const Case cases[] = {
        {"both there", 8, 7, true},
        {"no such label", 9, 7, false},
        {"no such selector", 8, 9, false},
        {"the ids the other way round", 7, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        auto* label = new Vesk::LabelControl;
        label->setId(8);
        label->setRect({100, 150, 200, 165});
        label->setText(u"Gain");
        form.addControl(label);
        SelectorControlQaln* knob = addSelector();
        knob->setHintEnabled(true);
        linkValueDisplay(form, c.displayId, c.selectorId);
        EXPECT_EQ(knob->getValueDisplay(), c.linked ? label : nullptr);
        EXPECT_EQ(knob->hintEnabled(), !c.linked);
        form.deleteControl(7);
        form.deleteControl(8);
    }
}

// A wheel has no release, so the gesture ends by a timeout of 25 ticks of 40 ms that each turn
// starts again. The turns here are 10 ticks apart and stay in one gesture. Without the restart it
// would have ended before the loop did, 30 ticks after the first turn.
TEST_F(SelectorQaln, aWheelGestureIsOneBeginAndOneEndASecondAfterTheLastTurn) {
    first().setFloat(0.5f);
    SelectorControlQaln* knob = addSelector();
    NoticeLog notices;
    knob->addListener(&notices);
    host.calls.clear();
    for (int turn = 0; turn < 3; ++turn) {
        EXPECT_TRUE(wheel(kCentreX, kCentreY, 120));
        ticks(10);
    }
    EXPECT_NEAR(first().asFloat(), 0.8f, 1e-4)
        << "an unstepped notch is a tenth of the horizontal drag step of 1";
    // The ten ticks after the third turn count too: 10 + 14 = 24, one short of the timeout.
    ticks(14);
    EXPECT_EQ(host.gestures(), "b") << "960 ms after the last turn";
    EXPECT_EQ(notices.count(Vesk::kInteractionEndedNotice), 0);
    ticks(1);
    EXPECT_EQ(host.gestures(), "be");
    EXPECT_EQ(notices.count(Vesk::kInteractionBeganNotice), 1);
    EXPECT_EQ(notices.count(Vesk::kInteractionEndedNotice), 1)
        << "the listeners' gesture ends with the host's";
    ticks(50);
    EXPECT_EQ(host.gestures(), "be");
    knob->removeListener(&notices);
    wheel(kCentreX, kCentreY, 120);
    // No tick runs between the last turn and the deletion, so the second end can't come from the
    // timeout and has to come from removing the control.
    form.deleteControl(7);
    EXPECT_EQ(host.gestures(), "bebe") << "a gesture still running ends with the control";
}

TEST_F(SelectorQaln, aWheelNotchIsOneStepATenthOfTheDragUnsteppedAndAFineShareWithShiftAndStopsAtTheSplit) {
    struct Case {
        const char* catches;
        int steps; // 0 unstepped, 1 ten steps with a fine factor of 0.5, 2 halves of five steps split at 0.5
        float start;
        std::uint32_t modifiers;
        std::vector<std::int32_t> deltas;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"a stepped notch is one step", 1, 0.5f, 0, {120, -240}, {0.6f, 0.4f}},
        {"with Shift half a step", 1, 0.5f, Zh::Rwo::kShiftBit, {120}, {0.55f}},
        {"unstepped a tenth of the drag step of 1", 0, 0.5f, 0, {120}, {0.6f}},
        {"unstepped with Shift the toolkit's fine share of it", 0, 0.5f, Zh::Rwo::kShiftBit, {120}, {0.52f}},
        {"clamped at the top", 1, 0.95f, 0, {120}, {1.0f}},
        {"a split range stops at the split and the next notch goes on",
         2,
         0.45f,
         0,
         {120, 120},
         {0.5f, 0.6f}},
        {"and downwards likewise", 2, 0.55f, 0, {-120, -120}, {0.5f, 0.4f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        first().setFloat(c.start);
        SelectorControlQaln* knob = nullptr;
        if (c.steps == 2) {
            auto* split = addSelector<SelectorControlQalnSplitRange>();
            split->setSplitSteps(5, 5, 1.0f, 1.0f, 5, 5, 0.5f);
            knob = split;
        } else {
            knob = addSelector();
            // With 0 neither setSteps nor setSplitSteps is called. The 1000 steps from addSelector
            // don't make the wheel stepped: a notch stays 0.1, not 0.001.
            if (c.steps == 1) knob->setSteps(10, 0.5f, 5);
        }
        for (std::size_t i = 0; i < c.deltas.size(); ++i) {
            wheel(kCentreX, kCentreY, c.deltas[i], c.modifiers);
            EXPECT_NEAR(knob->getNormalisedValue(), c.expected[i], 1e-5) << "after notch " << i;
        }
        form.deleteControl(7);
    }
}

// Loading replaces the step size that was set before. A horizontal selector gets 1 and loses even
// the sign, while a vertical one of height 40 gets 40 / 128 = 0.3125, negative if the old step was
// negative.
TEST_F(SelectorQaln, loadingGivesAVerticalSelectorAStepOfItsHeightOver128WithTheSignItHadAndAHorizontalOne1) {
    struct Case {
        const char* catches;
        bool vertical;
        float before;
        float after;
    };
    const Case cases[] = {
        {"horizontal", false, 0.25f, 1.0f},
        {"horizontal with a reversed step", false, -0.25f, 1.0f},
        {"vertical: 128 pixels drag the whole range", true, 0.25f, 40.0f / 128.0f},
        {"vertical keeps a reversed step reversed", true, -0.25f, -40.0f / 128.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        auto* knob = new SelectorControlQaln;
        knob->setId(7);
        knob->setRect(kKnobRect); // 40 high
        knob->setVertical(c.vertical);
        knob->setStepSize(c.before);
        form.addControl(knob);
        EXPECT_FLOAT_EQ(knob->getStepSize(), c.after);
        form.deleteControl(7);
    }
}

// The hit rectangle is relative to the control, so its left edge of 50 lies at 150 on the form: a
// press at 120 misses it and one at 160 hits.
TEST_F(SelectorQaln, aClickOrATurnOutsideTheHitRectangleIsNotHandledAndBeginsNothing) {
    first().setFloat(0.5f);
    auto* knob = new SelectorControlQaln;
    knob->setId(7);
    knob->setRect(kKnobRect);
    knob->setVertical(false);
    knob->setStepCount(1000);
    // This has to come before addControl. Loading keeps the corner (50, 0) and adds the control's
    // size of 100 x 40, so the result reaches to 150, beyond the control's own width.
    knob->setHitRect({50, 0, 0, 0}); // the right half, as loading sizes it from its corner
    form.addControl(knob);
    knob->attach(first());
    EXPECT_EQ(knob->getHitRect(), (Rect{50, 0, 150, 40}));
    host.calls.clear();
    EXPECT_FALSE(press(120, kCentreY)) << "left of the hit rectangle";
    EXPECT_FALSE(knob->hasMouseCapture());
    move(180, kCentreY);
    release(180, kCentreY);
    EXPECT_TRUE(wheel(120, kCentreY, 120)) << "a turn there is consumed";
    // 30 x 40 = 1200 ms, longer than the wheel's timeout, so a gesture begun by mistake would show
    // up here with its end.
    ticks(30);
    EXPECT_EQ(host.gestures(), "");
    EXPECT_FLOAT_EQ(first().asFloat(), 0.5f);
    EXPECT_TRUE(press(160, kCentreY));
    EXPECT_TRUE(knob->hasMouseCapture());
    release(160, kCentreY);
    EXPECT_EQ(host.gestures(), "be");
}

// Unlike the plain selector, this one acts on a turn at 120 although it refuses a press at the
// same point. The start value lies on the split, so the direction of the turn decides which half's
// step applies.
TEST_F(SelectorQaln, aSplitRangeTurnsAlsoOutsideItsHitRectangleWithinOneGesture) {
    first().setFloat(0.5f);
    auto* knob = new SelectorControlQalnSplitRange;
    knob->setId(7);
    knob->setRect(kKnobRect);
    knob->setStepCount(1000);
    knob->setHitRect({50, 0, 0, 0}); // the right half
    form.addControl(knob);
    knob->attach(first());
    knob->setSplitSteps(5, 5, 1.0f, 1.0f, 5, 5, 0.5f);
    host.calls.clear();
    EXPECT_FALSE(press(120, kCentreY)) << "a click there is still outside";
    EXPECT_TRUE(wheel(120, kCentreY, 120));
    EXPECT_NEAR(knob->getNormalisedValue(), 0.6f, 1e-5) << "the upper side's step from the split";
    EXPECT_NEAR(first().asFloat(), 0.6f, 1e-5);
    ticks(30);
    EXPECT_EQ(host.gestures(), "be");
}

// Both ways out of a drag have to show the cursor, put the pointer back at the press and end the
// gesture, all of it once. After a lost capture the button still comes up later, and that release
// must repeat none of this.
TEST_F(SelectorQaln, theHiddenCursorComesBackWhereItWasOnTheReleaseAndWhenTheCaptureIsLost) {
    struct Case {
        const char* catches;
        bool captureLost;
    };
    const Case cases[] = {{"the release", false}, {"the capture lost before the release", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        auto* knob = addSelector<PointerSelector>();
        knob->setHideCursor(true);
        host.calls.clear();
        frame.resets = 0;
        press(kCentreX, kCentreY);
        ASSERT_TRUE(frame.hidden);
        move(kCentreX + 30, kCentreY);
        if (c.captureLost)
            form.sendEvent(Vesk::kMouseCaptureLostEvent, nullptr);
        else
            release(kCentreX + 30, kCentreY);
        EXPECT_FALSE(frame.hidden);
        EXPECT_EQ(frame.resets, 1);
        ASSERT_EQ(knob->pointerMoves.size(), 1u);
        EXPECT_EQ(knob->pointerMoves[0], (Point{kCentreX, kCentreY})) << "the frame's screen is the form";
        EXPECT_EQ(host.gestures(), "be");
        release(kCentreX + 30, kCentreY);
        EXPECT_EQ(knob->pointerMoves.size(), 1u) << "a late release moves nothing";
        EXPECT_EQ(host.gestures(), "be");
        form.deleteControl(7);
    }
}

TEST_F(SelectorQaln, whileDraggedWithHintsTheHintIsTheParametersNameAndValue) {
    first().setFloat(0.25f);
    SelectorControlQaln* knob = addSelector();
    knob->setHintEnabled(true);
    // The hint manager has to see the pointer over the selector before the press makes the
    // selector the owner of the hint.
    Zh::Rwo::MouseMoveEvent over{kCentreX, kCentreY, 0};
    manager.handleEvent(Zh::Rwo::kMouseMoveEvent, &over);
    press(kCentreX, kCentreY);
    EXPECT_EQ(manager.getHintOwner(), knob);
    ASSERT_NE(manager.getDisplayInUse(), nullptr);
    EXPECT_EQ(manager.getOwnHintDisplay().getText(), Zh::Zbl::String(u"Gain: 0.25 dB"));
    release(kCentreX, kCentreY);
    EXPECT_EQ(manager.getHintOwner(), nullptr);
    EXPECT_EQ(manager.getDisplayInUse(), nullptr);
}

TEST_F(SelectorQaln, theSelectorFollowsItsParameterOnTheTickButNotWhileDragged) {
    wide().setFloat(0.25f);
    SelectorControlQaln* knob = addSelector(false, 0.0f, 2.0f);
    EXPECT_NEAR(knob->getValue(), 0.25f, 1e-3) << "binding takes the value";
    wide().setFloat(1.5f);
    ticks(1);
    EXPECT_NEAR(knob->getValue(), 1.5f, 1e-3);
    // The parameter may lie outside the selector's range, here 3.0 against 0 to 2; the selector
    // then stands at the nearer end.
    wide().setFloat(3.0f);
    ticks(1);
    EXPECT_NEAR(knob->getValue(), 2.0f, 1e-3) << "clamped to the range";
    // A press without a move is enough to hold the selector. If it still followed the parameter,
    // the next tick would take it from 2.0 to 1.0.
    press(kCentreX, kCentreY);
    wide().setFloat(1.0f);
    ticks(1);
    EXPECT_NEAR(knob->getValue(), 2.0f, 1e-3) << "a held selector is not moved";
    release(kCentreX, kCentreY);
    wide().setFloat(0.5f);
    ticks(1);
    EXPECT_NEAR(knob->getValue(), 0.5f, 1e-3);
}

} // namespace
} // namespace Qaln::GUI
