// The selector: its strip frame and handle band, relative, absolute and angle drags, the wheel gesture, keys,
// resets, the divisions that change nothing, its transparency, its records, and both kinds from a form
// record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SwSelPictures.h"
#include "TestControls.h"
#include "ToolkitFixture.h"
#include "kv70/platform/Region.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/ControlKinds.h"
#include "kv70/toolkit/Controls/SelectorControl.h"
#include "kv70/toolkit/Controls/SwitchControl.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Init_Vesk.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"
#include "platform/system/MessageBox.h"

namespace selector_test {

using namespace toolkit_test;
using Vesk::SelectorControl;
using Vesk::SelectorReport;
using Zh::Zbl::Rect;

// Resource ids for these tests. The frame counts beside them drive the expected numbers further
// down: 31 frames are indexed 0 to 30, and a two-frame strip keeps its second look at index 1.
constexpr std::int32_t kSelectorStripMap = 50;
constexpr std::int32_t kKnobStrip = 51;      // 31 frames of 32 x 32
constexpr std::int32_t kHandleStrip = 52;    // 2 frames of 10 x 6: the handle and its disabled look
constexpr std::int32_t kClearKnobStrip = 53; // 31 frames, marked transparent
constexpr std::int32_t kButtonStrip = 54;    // 2 frames of 70 x 22: released and pressed
constexpr std::uint32_t kTrackColour = 0xFF102030;

/** Logs what a selector tells: every notification, and each report's cause, step and value. */
struct SelectorLog : Vesk::ControlListener {
    // Casts the payload just for the value notice, since that is the one notice known here to
    // carry a SelectorReport. As a result causes, steps and values grow together and share an
    // index, while events holds every notification and is usually longer.
    bool controlEvent(std::int32_t, std::int32_t eventId, void* payload) override {
        events.push_back(eventId);
        if (eventId == Vesk::kValueCommittedNotice) {
            const auto& report = *static_cast<const SelectorReport*>(payload);
            causes.push_back(report.cause);
            steps.push_back(report.stepIndex);
            values.push_back(report.value);
        }
        return false;
    }
    std::vector<std::int32_t> events;
    std::vector<std::int32_t> causes;
    std::vector<std::int32_t> steps;
    std::vector<float> values;
};

// Shared set-up for the tests that need a form. Controls are created with new and handed to the
// form, which deletes them by id; tests that loop over cases delete the control at the end of each
// pass so the next one starts fresh. The log lives as long as the test, so its entries add up
// across cases unless a test clears it.
class SelectorTest : public ToolkitResources {
protected:
    void SetUp() override {
        ToolkitResources::SetUp();
        addStrips(kSelectorStripMap, {{kKnobStrip, 31, 32, 32},
                                      {kHandleStrip, 2, 10, 6},
                                      {kClearKnobStrip, 31, 32, 32, true},
                                      {kButtonStrip, 2, 70, 22}});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a form
        // whose strips could not be opened.
        ASSERT_TRUE(resources.open(kSelectorStripMap, kFontMap));
        form.setResourceManager(&resources);
        form.loadResources();
    }
    /** A knob of 32 x 32 at (10, 10), relative and vertical. */
    SelectorControl* addKnob(std::int32_t pictureId = kKnobStrip) {
        // The rectangle is deliberately 10 x 10, smaller than a frame, so the later size of 32 x
        // 32 can only come from the picture. The 100000 steps make the snap to a step far finer
        // than the tolerances used, so tests that are not about steps can ignore it.
        auto* control = new SelectorControl;
        control->setId(1);
        control->setRect({10, 10, 20, 20});
        control->setStripMode(true);
        control->setPicture(pictureId);
        control->setStepCount(100000);
        control->addListener(&log);
        form.addControl(control);
        return control;
    }
    /** A vertical slider on a coloured track of 10 x 101 at (10, 10). */
    SelectorControl* addSlider() {
        // Strip mode stays off, so the picture is a handle moving over the background instead of a
        // frame filling the control. The width of 30 given here shrinks to the handle's 10 once
        // the form has loaded the picture, while the height of 101 stays.
        auto* control = new SelectorControl;
        control->setId(2);
        control->setRect({10, 10, 40, 111});
        control->getBackground().setType(Vesk::DETAIL::PanelItem::kColour);
        control->getBackground().setColour(kTrackColour);
        control->setPicture(kHandleStrip);
        control->setDisabledFrame(true);
        control->addListener(&log);
        form.addControl(control);
        return control;
    }
    bool mouse(std::int32_t x, std::int32_t y, std::int32_t action, std::int32_t button = 1,
               std::uint32_t modifiers = 0) {
        // The helper takes the action before the button, but the event stores modifiers, button,
        // action in that order. Judging by the cases in this file, action 1 is a press, 2 a
        // release and 3 a double click; button 1 is the left and 2 the right.
        Zh::Rwo::MouseEvent event{x, y, modifiers, button, action};
        return form.sendEvent(Zh::Rwo::kMouseButtonEvent, &event);
    }
    bool move(std::int32_t x, std::int32_t y, std::uint32_t modifiers = 0) {
        // Sent through the form in form coordinates, so a move may lie outside the control, even
        // at a negative y. Such moves still reach a control that is being dragged, which the
        // clamping tests depend on.
        Zh::Rwo::MouseMoveEvent event{x, y, modifiers};
        return form.sendEvent(Zh::Rwo::kMouseMoveEvent, &event);
    }
    bool key(std::int32_t code) {
        // Just the key code is filled in; modifier bits, where a case wants them, are part of that
        // code. The result tells whether the key was used.
        Zh::Rwo::KeyEvent event;
        event.keyCode = code;
        return form.sendEvent(Zh::Rwo::kKeyDownEvent, &event);
    }
    static std::uint32_t pixelAt(Vesk::Control& control, std::int32_t x, std::int32_t y) {
        // Draws the control by itself on a cleared canvas, with its whole rectangle as the region,
        // so the result does not depend on what the form holds invalid. Coordinates are those of
        // the form, and 120 x 130 is large enough for the knob and for the slider ending at y =
        // 111.
        Zh::Rwo::Picture canvas;
        canvas.resize(120, 130, true);
        canvas.clear(0);
        control.drawRegion(canvas, Zh::Zbl::Region(control.getRect()));
        return canvas.pixelAt(x, y);
    }

    // Members are destroyed in reverse order, so the resource manager, declared first, outlives
    // the form that keeps a pointer to it.
    Vesk::ResourceManager resources;
    Vesk::Form form;
    SelectorLog log;
};

TEST_F(SelectorTest, aKnobDrawsTheStripFrameOfItsValue) {
    struct Case {
        float value;
        bool disabledFrame;
        bool disabled;
        std::int32_t frame;
    };
    // The frame is the value times the last usable index, rounded. With 31 frames 0.25 x 30 = 7.5
    // gives 8. Setting aside a disabled frame leaves 30 for values, so 1.0 gives 29, and index 30
    // appears when the control is disabled. Without a set-aside frame a disabled knob keeps the
    // frame of its value, 15 for 0.5.
    const Case cases[] = {
        {0.25f, false, false, 8}, {0.5f, false, false, 15}, {1.0f, false, false, 30},
        {1.0f, true, false, 29},  {0.5f, true, true, 30},   {0.5f, false, true, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " " << c.disabledFrame << " " << c.disabled);
        SelectorControl* knob = addKnob();
        EXPECT_EQ(knob->getRect(), (Rect{10, 10, 42, 42})) << "sized to one frame";
        knob->setDisabledFrame(c.disabledFrame);
        knob->setValue(c.value);
        if (c.disabled) knob->setEnabled(false);
        // (26, 26) is the centre of the knob, which covers 10 to 42 both ways.
        EXPECT_EQ(pixelAt(*knob, 26, 26), stripFrameColour(c.frame));
        form.deleteControl(1);
    }
}

TEST_F(SelectorTest, aRelativeDragUpByTheControlsLengthGoesFromZeroToTheScaleOrWithShiftToItsFineShare) {
    struct Case {
        std::uint32_t modifiers;
        float scale;
        float expected;
    };
    // A knob 32 pixels high has 31 pixels of travel, so 31 pixels up is the full distance. The
    // change is that share times the step size, and Shift multiplies it by the fine factor, 0.2 by
    // default: 1 x 1.0 x 0.2 = 0.2.
    const Case cases[] = {{0, 1.0f, 1.0f}, {Zh::Rwo::kShiftBit, 1.0f, 0.2f}, {0, 0.5f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.modifiers << " " << c.scale);
        SelectorControl* knob = addKnob();
        knob->setStepSize(c.scale);
        mouse(20, 40, 1);
        move(20, 40 - 31, c.modifiers);
        EXPECT_FLOAT_EQ(knob->getNormalisedValue(), c.expected);
        mouse(20, 9, 2);
        form.deleteControl(1);
    }
    // The log is not cleared between the cases, so this is three drags of three reports each: 1000
    // for the press, 1002 for the move, 1000 for the release.
    EXPECT_EQ(log.causes, (std::vector<std::int32_t>{1000, 1002, 1000, 1000, 1002, 1000, 1000, 1002, 1000}));
}

TEST_F(SelectorTest, pastTheTopTheValueStaysAtOneAndMovingBackActsAtOnce) {
    SelectorControl* knob = addKnob();
    mouse(20, 40, 1);
    move(20, 9);
    EXPECT_FLOAT_EQ(knob->getNormalisedValue(), 1.0f);
    // The pointer is now 29 pixels beyond the point where the value reached 1. That excess must
    // not be carried along, or the way back would first have to undo it.
    move(20, -20);
    EXPECT_FLOAT_EQ(knob->getNormalisedValue(), 1.0f);
    // 30 of the 31 pixels above the press at y = 40, hence 30 / 31. Had the drag worked from the
    // previous pointer position and the clamped value, the 30 pixels down from y = -20 would have
    // taken the value almost to 0.
    move(20, 10);
    EXPECT_NEAR(knob->getNormalisedValue(), 1.0f - 1.0f / 31.0f, 1e-5) << "one pixel below the last in range";
}

TEST_F(SelectorTest, aReleaseSnapsTheValueToItsStepAndReportsIt) {
    SelectorControl* knob = addKnob();
    knob->setStepCount(8);
    // A step size of 0.44 makes the full drag end between two steps: 0.44 x 8 = 3.52 rounds to
    // step 4, and 4 / 8 = 0.5. During the move the value stays at the unrounded 0.44; the snap
    // belongs to the release.
    knob->setStepSize(0.44f);
    mouse(20, 40, 1);
    move(20, 9);
    EXPECT_FLOAT_EQ(knob->getNormalisedValue(), 0.44f);
    mouse(20, 9, 2);
    EXPECT_FLOAT_EQ(knob->getNormalisedValue(), 0.5f);
    EXPECT_EQ(log.steps.back(), 4);
    EXPECT_FLOAT_EQ(log.values.back(), 0.5f);
    // 100004 opens an interaction and 100005 closes it, so whatever is reported during the drag
    // lies between the two.
    EXPECT_EQ(log.events.front(), 100004);
    EXPECT_EQ(log.events.back(), 100005);
    EXPECT_FALSE(knob->hasMouseCapture());
}

TEST_F(SelectorTest, aWheelNotchMovesATenthOfTheScaleOrWithShiftTheWholeAndTheGestureEnds25TimerEventsLater) {
    SelectorControl* knob = addKnob();
    knob->setStepSize(0.5f);
    knob->setValue(0.2f);
    // The fourth field is the turn, 120 for one notch up. A tenth of the step size 0.5 is 0.05,
    // which takes 0.2 to 0.25.
    Zh::Rwo::WheelEvent notch{20, 20, 0, 120, 1};
    form.sendEvent(Zh::Rwo::kWheelEvent, &notch);
    EXPECT_NEAR(knob->getNormalisedValue(), 0.25f, 1e-6);
    // Shift works the other way round here than in a drag: it enlarges the step to the whole 0.5
    // instead of reducing it. From 0.25 down that would be -0.25, so the value stops at 0.
    notch.modifiers = Zh::Rwo::kShiftBit;
    notch.delta = -120;
    form.sendEvent(Zh::Rwo::kWheelEvent, &notch);
    EXPECT_NEAR(knob->getNormalisedValue(), 0.0f, 1e-6) << "the whole scale down, clamped at 0";
    EXPECT_EQ(log.causes, (std::vector<std::int32_t>{1003, 1003}));
    EXPECT_EQ(log.events.front(), 100004);
    Zh::Rwo::TimerEvent tick;
    // A wheel has no release, so the gesture is ended by counting timer events. Ten are spent
    // before the next notch; if that notch did not restart the count, the 24 after it would pass
    // 25 and the depth would already be 0 at the check.
    for (int i = 0; i < 10; ++i)
        knob->sendEvent(Zh::Rwo::kTimerEvent, &tick);
    notch.modifiers = 0;
    form.sendEvent(Zh::Rwo::kWheelEvent, &notch);
    for (int i = 0; i < 24; ++i)
        knob->sendEvent(Zh::Rwo::kTimerEvent, &tick);
    EXPECT_EQ(knob->getInteractionDepth(), 1) << "a notch starts the countdown again";
    knob->sendEvent(Zh::Rwo::kTimerEvent, &tick);
    EXPECT_EQ(knob->getInteractionDepth(), 0);
    // The three notches share one open interaction, so the opening notice comes once although the
    // wheel was turned three times.
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), 100004), 1);
    EXPECT_EQ(log.events.back(), 100005);
}

TEST_F(SelectorTest, anAngleDragWithoutEndlessRefusesAJumpAcrossTheBottom) {
    // Around the point 16 pixels in from the corner moved by the offset (2, 2): (24, 24) in the form.
    struct Case {
        bool endless;
        float afterCrossing;
    };
    // The value runs clockwise through the full circle from the bottom: 0 just left of it, 0.5 at
    // the top, near 1 just right of it. The press at (29, 30) lies 5 right of and 6 below the
    // centre, about 40 degrees from straight down, so 1 - 40 / 360 is about 0.89. Its mirror point
    // (19, 30) gives about 0.11.
    for (const Case c : {Case{false, 0.89f}, Case{true, 0.11f}}) {
        SCOPED_TRACE(c.endless);
        SelectorControl* knob = addKnob();
        knob->setDragMode(SelectorControl::kAngleDrag);
        knob->setEndless(c.endless);
        // Starting at 0.9 keeps the press itself a small change of about 0.01, so the jump under
        // test is the one made by the following move.
        knob->setValue(0.9f);
        mouse(29, 30, 1); // below and right of the centre
        EXPECT_NEAR(knob->getNormalisedValue(), 0.89f, 0.01f);
        // From 0.89 to 0.11 is a change of 0.78 for 10 pixels of movement. Without endless the
        // move is refused and the value stays where it was; with endless it is taken.
        move(19, 30); // below and left: across the bottom
        EXPECT_NEAR(knob->getNormalisedValue(), c.afterCrossing, 0.01f);
        // Shows that a refused move does not end the drag: the top is 0.39 away from either value
        // and is accepted in both cases.
        move(24, 12); // the top is reached either way
        EXPECT_NEAR(knob->getNormalisedValue(), 0.5f, 0.01f);
        mouse(24, 12, 2);
        form.deleteControl(1);
    }
}

TEST_F(SelectorTest, anAbsoluteDragPutsTheValueAtThePointerInsideTheMargins) {
    SelectorControl* slider = addSlider();
    slider->setDragMode(SelectorControl::kAbsoluteDrag);
    slider->setStepCount(1000);
    // The track runs from the margin (8) to height - margin - 1: value 1 at y = 18, 0 at y = 102.
    mouse(15, 60, 1);
    EXPECT_NEAR(slider->getNormalisedValue(), 0.5f, 1e-5);
    move(15, 0);
    EXPECT_FLOAT_EQ(slider->getNormalisedValue(), 1.0f);
    move(15, 200);
    EXPECT_FLOAT_EQ(slider->getNormalisedValue(), 0.0f);
}

TEST_F(SelectorTest, keysStepTheValueAndKeypadFiveRestoresTheDefaultWhileHighlighted) {
    struct Case {
        const char* catches;
        std::int32_t code;
        float expected;
    };
    // The start is 5 in a range of 0 to 10 with 10 steps, so one step is 1.0. Ten steps up would
    // be 15 and ten down -5, which is why the page keys end on the limits.
    const Case cases[] = {
        {"Home gives the maximum", 10, 10.0f},
        {"End gives the minimum", 11, 0.0f},
        {"Page Up goes ten steps up, clamped", 12, 10.0f},
        {"Page Down goes ten steps down, clamped", 13, 0.0f},
        {"Up goes one step", 14, 6.0f},
        {"Down goes one step", 15, 4.0f},
        {"modifier bits are not compared", 14 | static_cast<std::int32_t>(Zh::Rwo::kShiftBit), 6.0f},
        {"keypad 5 restores the default value in reset mode 2", 0x800035, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        SelectorControl* knob = addKnob();
        knob->setRange(0.0f, 10.0f);
        knob->setStepCount(10);
        knob->setResetMode(SelectorControl::kResetOnDoubleClick);
        knob->setDefaultValue(3.0f);
        knob->setKeyboardEnabled(true);
        knob->setValue(5.0f);
        // The keyboard is enabled at this point and the key is still not used: a selector needs
        // the highlight as well. The last part of this test covers the reverse, a highlight
        // without the keyboard.
        EXPECT_FALSE(key(c.code)) << "without the highlight";
        knob->setHighlighted(true);
        // Drops what the earlier cases and the set-up calls have logged, so the comparison below
        // sees the notices of this one key.
        log.events.clear();
        EXPECT_TRUE(key(c.code));
        EXPECT_FLOAT_EQ(knob->getValue(), c.expected);
        // A key is a complete interaction by itself: it opens, changes the value and closes, in
        // that order, and leaves nothing pending.
        EXPECT_EQ(log.events, (std::vector<std::int32_t>{100004, 100001, 100005}));
        // A highlighted selector with the keyboard enabled still hands back keys it has no use
        // for.
        EXPECT_FALSE(key('A'));
        form.deleteControl(1);
    }
    SelectorControl* knob = addKnob();
    knob->setHighlightable(true);
    knob->setHighlighted(true);
    EXPECT_FALSE(key(10)) << "the keyboard is not enabled";
}

TEST_F(SelectorTest, resetModesActOnTheirOwnMouseActions) {
    struct Case {
        const char* catches;
        std::int32_t mode;
        float minimum, maximum;
        std::int32_t button, action;
        std::uint32_t modifiers;
        float expected; // unnormalised; the start is 0.8 of the range
    };
    // The start is 0.8 of the range, so an unchanged value reads 0.8 in 0 to 1 but 0.6 in -1 to 1:
    // -1 + 0.8 x 2. Mode 0 needs 0 strictly between the limits; in the range 0 to 1 it is the
    // lower limit itself, so the double click does nothing.
    const Case cases[] = {
        {"mode 0: a double click gives 0 inside a range around it", 0, -1.0f, 1.0f, 1, 3, 0, 0.0f},
        {"mode 0: not without 0 inside the range", 0, 0.0f, 1.0f, 1, 3, 0, 0.8f},
        {"mode 1: never", 1, -1.0f, 1.0f, 1, 3, 0, 0.6f},
        {"mode 2: a double click gives the default", 2, 0.0f, 1.0f, 1, 3, 0, 0.25f},
        {"mode 3: any button event with Ctrl", 3, 0.0f, 1.0f, 4, 2, Zh::Rwo::kCtrlBit, 0.25f},
        {"mode 4: a right press", 4, 0.0f, 1.0f, 2, 1, 0, 0.25f},
        {"mode 4: not a left double click", 4, 0.0f, 1.0f, 1, 3, 0, 0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        SelectorControl* knob = addKnob();
        knob->setRange(c.minimum, c.maximum);
        knob->setResetMode(c.mode);
        knob->setDefaultValue(0.25f);
        // Set after the range and the default, as the number is a value on the range's own scale.
        // 0.8 differs from both reset targets, 0 and 0.25, so a reset cannot go unnoticed.
        knob->setValue(c.minimum + 0.8f * (c.maximum - c.minimum));
        mouse(20, 20, c.action, c.button, c.modifiers);
        EXPECT_NEAR(knob->getValue(), c.expected, 1e-4);
        form.deleteControl(1);
    }
}

TEST(SelectorDivisions, anEmptyRangeNoStepsAOnePixelControlAndNoTrackChangeNothing) {
    struct Case {
        const char* catches;
        std::function<void(SelectorControl&)> act;
    };
    // Each action would divide by zero or by a negative length if the selector did not check
    // first. The rule they pin down is that such a call leaves the value as it was, rather than
    // making it 0, a limit or something that is not a number.
    const Case cases[] = {
        {"setValue when maximum equals minimum",
         [](SelectorControl& s) {
             // The normalised value is what the selector keeps through the change of range. Going
             // back to 0 to 1 at the end lets the shared checks expect 0.3 again; inside the empty
             // range 0.5 to 0.5 no such value exists.
             s.setRange(0.5f, 0.5f);
             s.setValue(0.7f);
             s.setRange(0.0f, 1.0f);
         }},
        {"the release's snap with a step count of 0",
         [](SelectorControl& s) {
             s.setStepCount(0);
             s.setValue(s.getValue());
         }},
        {"setStepIndex with a step count of 0",
         [](SelectorControl& s) {
             s.setStepCount(0);
             s.setStepIndex(3);
         }},
        {"a relative drag on a control 1 pixel long",
         [](SelectorControl& s) {
             // A relative drag divides by the length less one, here 0. The first call starts the
             // drag at y = 0, the second asks for the value 5 pixels higher, and the answer is put
             // back so that a wrong one would show in the value.
             s.setRect({0, 0, 10, 1});
             s.dragValue(5, 0, true, 1.0f);
             s.setValue(s.dragValue(5, -5, false, 1.0f));
         }},
        {"an absolute drag where height - 2 x margin - 1 is 0",
         [](SelectorControl& s) {
             // 17 - 2 x 8 - 1 = 0, the first height at which the track vanishes. No picture is
             // set, so nothing resizes the control.
             s.setRect({0, 0, 10, 17});
             s.setDragMode(SelectorControl::kAbsoluteDrag);
             Zh::Rwo::MouseEvent press{5, 3, 0, 1, 1};
             s.sendEvent(Zh::Rwo::kMouseButtonEvent, &press);
         }},
        {"an absolute horizontal drag where width - 2 x margin - 1 is below 0",
         [](SelectorControl& s) {
             // 12 - 2 x 8 - 1 = -5. A check for exactly 0 would let this through and turn the
             // direction of the track round.
             s.setRect({0, 0, 12, 40});
             s.setVertical(false);
             s.setDragMode(SelectorControl::kAbsoluteDrag);
             Zh::Rwo::MouseEvent press{2, 3, 0, 1, 1};
             s.sendEvent(Zh::Rwo::kMouseButtonEvent, &press);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Stands alone without a form or a picture, so events go straight to it and its rectangle
        // stays as set.
        SelectorControl selector;
        selector.setRect({0, 0, 10, 50});
        selector.setStepCount(1000);
        selector.setValue(0.3f);
        c.act(selector);
        EXPECT_FLOAT_EQ(selector.getNormalisedValue(), 0.3f);
        EXPECT_NEAR(selector.getValue(), 0.3f, 1e-6);
    }
}

TEST_F(SelectorTest, aSliderStepRedrawsOnlyTheBandItsHandleCrossed) {
    SelectorControl* slider = addSlider();
    EXPECT_EQ(slider->getRect(), (Rect{10, 10, 20, 111})) << "a vertical slider takes the handle's width";
    // The handle is 6 high, which leaves 101 - 6 = 95 pixels of travel. Value 0 puts its top at 10
    // + 95 = 105, so its lower edge meets the slider's at 111. At 0.5 half the travel is 47.5, and
    // the top lands on 58.
    EXPECT_EQ(slider->handleRect(), (Rect{10, 105, 20, 111}));
    Zh::Zbl::Region region;
    form.collectInvalidRegion(region, 0);
    // Adding the slider invalidated its area already. Without clearing that, the region collected
    // after setValue would cover more than the band under test.
    form.clearInvalidRegion();
    slider->setValue(0.5f);
    EXPECT_EQ(slider->handleRect(), (Rect{10, 58, 20, 64}));
    form.collectInvalidRegion(region, 0);
    EXPECT_EQ(region.getBounds(), (Rect{10, 58, 20, 111})) << "from the new handle to the old one";
    Zh::Rwo::Picture canvas;
    canvas.resize(120, 130, true);
    // A colour found in neither the track nor the handle, so a pixel that still has it was not
    // painted. The count below is 10 pixels of width times the 53 rows from 58 to 111.
    constexpr std::uint32_t kUntouched = 0xFF00FF00;
    canvas.clear(kUntouched);
    form.draw(canvas, region);
    std::int32_t drawn = 0;
    for (std::int32_t y = 0; y < canvas.getHeight(); ++y)
        for (std::int32_t x = 0; x < canvas.getWidth(); ++x)
            drawn += canvas.pixelAt(x, y) != kUntouched ? 1 : 0;
    EXPECT_EQ(drawn, 10 * 53) << "the form's redraw paints the band and nothing else";
    form.clearInvalidRegion();
    slider->setValue(0.50005f);
    // The region still holds the band from before, so an empty result also shows that collecting
    // replaces its content instead of adding to it.
    form.collectInvalidRegion(region, 0);
    EXPECT_TRUE(region.isEmpty()) << "a change within 0.0001 is none";
    // y = 60 lies inside the handle, which covers 58 to 64; y = 30 is well above it on the bare
    // track.
    EXPECT_EQ(pixelAt(*slider, 15, 60), stripFrameColour(0));
    EXPECT_EQ(pixelAt(*slider, 15, 30), kTrackColour);
    slider->setEnabled(false);
    EXPECT_EQ(pixelAt(*slider, 15, 60), stripFrameColour(1)) << "the disabled handle";
}

TEST_F(SelectorTest, isTransparentAndOpaqueByItsBackgroundAndPicture) {
    struct Case {
        const char* catches;
        bool opaqueBackground;
        bool strip;
        std::int32_t picture;
        bool transparent;
        bool hasRegion;
        bool regionIsHandle;
    };
    // The two answers are separate. A slider without a background counts as transparent, yet its
    // opaque handle still covers something, so it has a region. A control that covers nothing
    // returns false, and its region is then not looked at.
    const Case cases[] = {
        {"an opaque background covers the control", true, false, kHandleStrip, false, true, false},
        {"a slider over nothing covers its handle", false, false, kHandleStrip, true, true, true},
        {"an opaque knob covers the control", false, true, kKnobStrip, false, true, false},
        {"a transparent knob covers nothing", false, true, kClearKnobStrip, true, false, false},
        {"no picture covers nothing", false, true, 0, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        auto* control = new SelectorControl;
        control->setId(3);
        control->setRect({10, 10, 42, 42});
        if (c.opaqueBackground) {
            control->getBackground().setType(Vesk::DETAIL::PanelItem::kColour);
            control->getBackground().setColour(kTrackColour);
        }
        control->setStripMode(c.strip);
        control->setPicture(c.picture);
        form.addControl(control);
        EXPECT_EQ(control->isTransparent(), c.transparent);
        Zh::Zbl::Region region;
        EXPECT_EQ(control->getOpaqueRegion(region), c.hasRegion);
        if (c.hasRegion) {
            EXPECT_EQ(region.getBounds(), c.regionIsHandle ? control->handleRect() : control->getRect());
        }
        form.deleteControl(3);
    }
}

/** The bounding box of the dark (text) pixels inside the area. */
Rect captionBox(const Zh::Rwo::Picture& canvas, const Rect& area) {
    // Starts inside out, with left at the area's right edge and top at its bottom, so the first
    // dark pixel sets all four sides. If none is found the box stays that way and counts as empty,
    // which the caller checks.
    Rect box{area.right, area.bottom, area.left, area.top};
    for (std::int32_t y = area.top; y < area.bottom; ++y)
        for (std::int32_t x = area.left; x < area.right; ++x) {
            const std::uint32_t p = canvas.pixelAt(x, y);
            // Dark means that the three colour channels add up to less than 120. The track colour,
            // 16 + 32 + 48 = 96, would pass as text too, so the area searched must not include a
            // slider's track.
            if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) >= 120) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            // Right and bottom are exclusive, as in the other rectangles here, hence the added 1.
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    return box;
}

TEST_F(SelectorTest, aFormOfSwitchesAKnobAndASliderDrawsEachInsideItsRectangle) {
    form.setSize({220, 100});
    form.getBackground().setType(Vesk::DETAIL::PanelItem::kColour);
    form.getBackground().setColour(0xFFE8E8E8);
    const auto addButton = [&](std::int32_t id, Zh::Zbl::Point at, const char16_t* text, bool pressed) {
        auto* button = new Vesk::SwitchControl;
        button->setId(id);
        // One pixel in size on purpose: the 70 x 22 checked later must come from the frame of the
        // background picture.
        button->setRect({at.x, at.y, at.x + 1, at.y + 1});
        button->setPressedLook(true);
        button->setBackgroundType(Vesk::DETAIL::PanelItem::kPictureFrame);
        button->setBackgroundPicture(kButtonStrip);
        button->setTextFont(kTrueTypeFont);
        button->getItem().setHorizontalAlignment(Vesk::DETAIL::TextItem::kCentred);
        button->getItem().setVerticalAlignment(Vesk::DETAIL::TextItem::kCentred);
        button->setText(text);
        form.addControl(button);
        if (pressed) button->setPressed(true);
        return button;
    };
    Vesk::SwitchControl* released = addButton(10, {10, 10}, u"Bypass", false);
    Vesk::SwitchControl* pressed = addButton(11, {10, 50}, u"Pressed", true);
    SelectorControl* knob = addKnob();
    knob->setRect({100, 20, 132, 52});
    knob->setValue(0.25f);
    SelectorControl* slider = addSlider();
    slider->setRect({160, 10, 170, 91});
    slider->setValue(0.75f);

    Zh::Rwo::Picture canvas;
    canvas.resize(220, 100, true);
    // One draw of the whole form. The pixel checks below read this same canvas, so they describe
    // exactly the picture that is saved.
    ASSERT_TRUE(form.draw(canvas, Zh::Zbl::Region(Rect{0, 0, 220, 100})));
    const std::string path = saveCapturePng(canvas, "switch-selector-form");
    ASSERT_FALSE(path.empty());
    // Looked at in the capture: both captions whole and centred in their buttons, the pressed button in its
    // darker second frame, the knob's frame, and the handle on its dark track three quarters up.
    for (Vesk::SwitchControl* button : {released, pressed}) {
        const Rect& r = button->getRect();
        SCOPED_TRACE(testing::Message() << r.left << "," << r.top);
        EXPECT_EQ(r.width(), 70);
        EXPECT_EQ(r.height(), 22);
        const Rect box = captionBox(canvas, r);
        ASSERT_FALSE(box.isEmpty()) << "the caption is drawn, see " << path;
        // The margins compare the text's own box with the button's edges: a caption cut off at a
        // side would have dark pixels right up to it.
        EXPECT_GT(box.left, r.left + 2) << "not cut at the left edge";
        EXPECT_LT(box.right, r.right - 2) << "nor at the right";
        EXPECT_GT(box.top, r.top) << "nor at the top";
        EXPECT_LT(box.bottom, r.bottom) << "nor at the bottom";
    }
    // Two pixels in from the corner shows the button's frame, clear of the centred caption.
    EXPECT_EQ(canvas.pixelAt(12, 12), stripFrameColour(0));
    EXPECT_EQ(canvas.pixelAt(12, 52), stripFrameColour(1)) << "the pressed frame";
    EXPECT_EQ(canvas.pixelAt(116, 36), stripFrameColour(8)) << "the knob at 0.25";
    // The handle's position is asked for instead of being written out as numbers; the pixel checks
    // then confirm that the drawing agrees with it. Two pixels below its lower edge the bare track
    // must show.
    const Rect handle = slider->handleRect();
    EXPECT_TRUE(slider->getRect().contains(handle));
    EXPECT_EQ(canvas.pixelAt(165, (handle.top + handle.bottom) / 2), stripFrameColour(0));
    EXPECT_EQ(canvas.pixelAt(165, handle.bottom + 2), kTrackColour);
    EXPECT_EQ(canvas.pixelAt(150, 50), 0xFFE8E8E8u) << "the form between them";
}

// ---- Records ----

Bytes selectorCommonRecord() {
    // A selector's record starts with the part common to controls. It is made by writing a plain
    // Control, so these tests follow that layout without repeating it. The rectangle is the one
    // the reading test expects back.
    Vesk::Control base;
    base.setRect({4, 5, 24, 15});
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    base.write(out);
    return writtenBytes(out);
}

void putFloat(Bytes& b, float value) {
    // Copies the bit pattern, so values that are not numbers and infinities go into the record
    // unchanged, which the refusal cases need.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    put32(b, bits);
}

/** What a record case carries; the layouts take what their version has. */
struct SelectorFields {
    // The cases name these members in designated initialisers, which C++ requires in the order of
    // declaration. Moving a member here can therefore stop the cases from compiling.
    bool strip = false;
    bool angle = false;   // versions 7 and 8
    bool relative = true; // versions 7 and 8
    bool vertical = true;
    std::int32_t modeCode = 2; // version 9
    std::int32_t dragMode = 0; // from version 10
    std::int32_t resetMode = 3;
    float minimum = -2.0f;
    float maximum = 6.0f;
};

Bytes selectorRecord(std::uint32_t version, const SelectorFields& f) {
    Bytes b = selectorCommonRecord();
    put32(b, version);
    const auto byte = [&](bool flag) { b.push_back(flag ? 1 : 0); };
    if (version == 7) {
        // Version 7 is 25 words. They are first filled with 77, and the words not set afterwards
        // keep it: a reader that wrongly used one of them would produce a 77 where a test expects
        // something else. The strip's picture and step count (words 2 and 4) and the handle's (17
        // and 21) are stored side by side; the strip flag decides which pair counts. There is no
        // range in this version.
        std::uint32_t words[25] = {};
        for (std::uint32_t& word : words)
            word = 77;
        words[0] = f.strip ? 1 : 0;
        words[2] = kKnobStrip;
        words[4] = 40;
        words[8] = 3;
        words[9] = 4;
        words[15] = f.angle ? 1 : 0;
        words[16] = 1;
        words[17] = kHandleStrip;
        words[19] = f.vertical ? 1 : 0;
        words[20] = 1;
        words[21] = 30;
        words[22] = 5;
        words[24] = f.relative ? 1 : 0;
        for (const std::uint32_t word : words)
            put32(b, word);
        return b;
    }
    // Versions 8 and 9 differ in two places: 8 has a flag for the angle and a flag for relative,
    // where 9 has one mode code and the step size. The offset (3, 4) comes before the margin 5,
    // the reverse of the later layout.
    if (version <= 9) {
        putFloat(b, f.minimum);
        putFloat(b, f.maximum);
        put32(b, 40);
        put32(b, kKnobStrip);
        byte(f.strip);
        put32(b, 77);
        put32(b, 3);
        put32(b, 4);
        if (version == 8)
            byte(f.angle);
        else
            put32(b, static_cast<std::uint32_t>(f.modeCode));
        byte(true);
        byte(f.vertical);
        byte(true);
        put32(b, 77);
        put32(b, 5);
        if (version == 8)
            byte(f.relative);
        else
            putFloat(b, 0.5f);
        return b;
    }
    // From version 10 the drag mode is stored directly. Version 11 inserts the background after
    // the picture, and 12 appends the fine factor, the default value and the reset mode, so the
    // fields between them keep their order.
    put32(b, 1);
    put32(b, kKnobStrip);
    if (version >= 11) {
        const Bytes panel = panelItemRecord(1, 1, kTrackColour, 0);
        b.insert(b.end(), panel.begin(), panel.end());
    }
    putFloat(b, f.minimum);
    putFloat(b, f.maximum);
    put32(b, 40);
    byte(f.strip);
    byte(f.vertical);
    byte(true);
    byte(true);
    put32(b, static_cast<std::uint32_t>(f.dragMode));
    putFloat(b, 0.5f);
    put32(b, 5);
    put32(b, 3);
    put32(b, 4);
    byte(true);
    if (version == 12) {
        putFloat(b, 0.3f);
        // The default of 9 lies above the maximum of 6 on purpose, to show that reading does not
        // clamp it.
        putFloat(b, 9.0f);
        put32(b, static_cast<std::uint32_t>(f.resetMode));
    }
    return b;
}

bool readSelector(SelectorControl& control, const Bytes& bytes) {
    Zh::Zbl::MemoryStream in;
    openReading(in, bytes);
    return control.read(in);
}

TEST(SelectorRecord, readsVersionsSevenToTwelveWithTheirModes) {
    struct Case {
        const char* catches;
        std::uint32_t version;
        SelectorFields fields;
        std::int32_t dragMode;
        bool vertical;
        std::int32_t picture;
        std::int32_t steps;
    };
    // In versions 7 and 8 a strip is vertical whatever its flag says. In version 9 the mode code
    // sets both the drag mode and the direction and overrules the stored flag: code 2 with the
    // flag off is vertical, code 3 with it on is horizontal. From 10 on both are taken as stored.
    const Case cases[] = {
        {"7: a strip with the angle flag",
         7,
         {.strip = true, .angle = true, .vertical = false},
         2,
         true,
         kKnobStrip,
         40},
        {"7: a slider without the relative flag",
         7,
         {.relative = false, .vertical = false},
         1,
         false,
         kHandleStrip,
         30},
        {"8: a strip is vertical", 8, {.strip = true, .vertical = false}, 0, true, kKnobStrip, 40},
        {"8: a relative horizontal slider", 8, {.vertical = false}, 0, false, kKnobStrip, 40},
        {"8: an absolute slider", 8, {.relative = false}, 1, true, kKnobStrip, 40},
        {"9: code 1 is absolute horizontal", 9, {.modeCode = 1}, 1, false, kKnobStrip, 40},
        {"9: code 2 is relative vertical", 9, {.vertical = false, .modeCode = 2}, 0, true, kKnobStrip, 40},
        {"9: code 3 is relative horizontal", 9, {.modeCode = 3}, 0, false, kKnobStrip, 40},
        {"9: code 4 is the angle", 9, {.modeCode = 4}, 2, true, kKnobStrip, 40},
        {"10: modes as stored", 10, {.vertical = false, .dragMode = 1}, 1, false, kKnobStrip, 40},
        {"11: with a background", 11, {.dragMode = 2}, 2, true, kKnobStrip, 40},
        {"12: with the fine factor, default and reset mode", 12, {}, 0, true, kKnobStrip, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        SelectorControl control;
        ASSERT_TRUE(readSelector(control, selectorRecord(c.version, c.fields)));
        EXPECT_EQ(control.getRect(), (Rect{4, 5, 24, 15}));
        EXPECT_EQ(control.getDragMode(), c.dragMode);
        EXPECT_EQ(control.isVertical(), c.vertical);
        EXPECT_EQ(control.getPictureId(), c.picture);
        EXPECT_EQ(control.getStepCount(), c.steps);
        EXPECT_EQ(control.getAngleOffset(), (Zh::Zbl::Point{3, 4}));
        EXPECT_TRUE(control.isEndless());
        EXPECT_TRUE(control.hasDisabledFrame());
        EXPECT_EQ(control.getMargin(), 5);
        // Fields that a version lacks must keep the control's defaults: range from 0, step size 1,
        // keyboard off, reset mode 0, fine factor 0.2. Each comparison switches at the version
        // that first carries the field.
        EXPECT_EQ(control.getMinimum(), c.version == 7 ? 0.0f : -2.0f);
        EXPECT_EQ(control.getStepSize(), c.version >= 9 ? 0.5f : 1.0f);
        EXPECT_EQ(control.isKeyboardEnabled(), c.version >= 10);
        EXPECT_EQ(control.getBackground().getColour(), c.version >= 11 ? kTrackColour : 0xFFB0B0B0u);
        EXPECT_EQ(control.getResetMode(), c.version == 12 ? 3 : 0);
        EXPECT_EQ(control.getStepScale(), c.version == 12 ? 0.3f : 0.2f);
        EXPECT_EQ(control.getDefaultValue(), c.version == 12 ? 9.0f : 0.0f) << "stored as read, unclamped";
    }
}

TEST(SelectorRecord, writesVersionTwelveAsItReadsIt) {
    SelectorControl control;
    // Version 12 is what write produces, so it is the version whose bytes can come back identical.
    // That also covers the common part and the background record at the start.
    const Bytes record = selectorRecord(12, {.strip = true, .dragMode = 2});
    ASSERT_TRUE(readSelector(control, record));
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    ASSERT_TRUE(control.write(out));
    EXPECT_EQ(writtenBytes(out), record);
}

TEST(SelectorRecord, refusesOldVersionsUnknownModesAndValuesThatAreNotNumbers) {
    struct Case {
        const char* catches;
        Bytes bytes;
    };
    Bytes cut = selectorRecord(12, {});
    // Takes away half of the last word, the reset mode. The rest of the record is complete, so the
    // failure shows up after nearly everything has been read.
    cut.resize(cut.size() - 2);
    const Case cases[] = {
        {"version 6", selectorRecord(6, {})},
        {"a version-9 mode code of 5", selectorRecord(9, {.modeCode = 5})},
        {"a drag mode of 3", selectorRecord(10, {.dragMode = 3})},
        {"a reset mode of 9", selectorRecord(12, {.resetMode = 9})},
        {"a minimum that is not a number", selectorRecord(12, {.minimum = std::nanf("")})},
        {"an infinite maximum", selectorRecord(10, {.maximum = INFINITY})},
        {"a record cut short", cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        SelectorControl control;
        // Neither setting is a default or a value in the records, so finding them unchanged shows
        // that a refused record leaves the control alone. Reading must therefore check the whole
        // record before it stores any of it.
        control.setStepCount(7);
        control.setDragMode(SelectorControl::kAngleDrag);
        EXPECT_FALSE(readSelector(control, c.bytes));
        EXPECT_EQ(control.getStepCount(), 7);
        EXPECT_EQ(control.getDragMode(), SelectorControl::kAngleDrag);
        EXPECT_EQ(control.getMinimum(), 0.0f);
    }
}

TEST(SelectorRecord, refusesARecordCutAtAnyByte) {
    // One version for each of the three layouts. Length 0, an empty stream, is included, as are
    // cuts inside the common part; the full length is left out because that record is valid.
    for (const std::uint32_t version : {7u, 9u, 12u}) {
        const Bytes whole = selectorRecord(version, {});
        for (std::size_t length = 0; length < whole.size(); ++length) {
            SelectorControl control;
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_FALSE(readSelector(control, cut)) << "version " << version << " cut at " << length;
        }
    }
}

void readSelectorInChild(const Bytes& bytes) {
    // Sends the message box to stderr, which is where a death test looks for its text. The flush
    // makes sure that it is out before the process ends.
    platform::setMessageHook([](const std::string& caption, const std::string& text) {
        std::fprintf(stderr, "box %s|%s\n", caption.c_str(), text.c_str());
        std::fflush(stderr);
    });
    SelectorControl control;
    readSelector(control, bytes);
    // Reached if reading returns instead of ending the process. Code 0 then fails the test, which
    // waits for 1.
    std::exit(0);
}

TEST(SelectorRecord, endsAChildWithTheSourceLineAboveVersionTwelve) {
    // In this style the child starts the test program anew and runs up to the statement, instead
    // of continuing from a fork of a process that may have several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(readSelectorInChild(selectorRecord(13, {})), ::testing::ExitedWithCode(1),
                "box Quorvane.Error src.Controls.SelectorControl_Vesk:555.*Invalid Selector control resource "
                "version!");
}

// ---- Both kinds in forms ----

void registerSwitchAndSelectorKinds() {
    // The list of kinds belongs to the process, not to a test, so an earlier test may have filled
    // it. One name is looked up for all four, which holds as long as they are registered together.
    if (Vesk::createControl("Switch") != nullptr) return;
    Vesk::registerControlKind(&Vesk::SelectorControl::kindName, &Vesk::SelectorControl::create);
    Vesk::registerControlKind(&Vesk::SelectorControl::secondKindName, &Vesk::SelectorControl::create);
    Vesk::registerControlKind(&Vesk::SwitchControl::kindName, &Vesk::SwitchControl::create);
    Vesk::registerControlKind(&Vesk::SwitchControl::secondKindName, &Vesk::SwitchControl::create);
}

TEST_F(SelectorTest, aFormRecordMakesBothKindsUnderEitherNameWithTheirPicturesLoaded) {
    registerSwitchAndSelectorKinds();
    Vesk::Form written;
    struct Entry {
        const char* kind;
        const char* className;
    };
    const Entry entries[] = {
        {"Switch", ""}, {"switch.dll", ""}, {"Selector", "SelectorControlQaln"}, {"selector.dll", ""}};
    std::int32_t id = 1;
    for (const Entry& e : entries) {
        Vesk::Control* control = nullptr;
        // Leaves out the first letter because the two switch names differ in its case.
        if (std::string(e.kind).find("witch") != std::string::npos) {
            auto* button = new Vesk::SwitchControl;
            button->setBackgroundType(Vesk::DETAIL::PanelItem::kPictureFrame);
            button->setBackgroundPicture(kHandleStrip);
            control = button;
        } else {
            auto* knob = new SelectorControl;
            knob->setStripMode(true);
            knob->setPicture(kKnobStrip);
            control = knob;
        }
        control->setKindName(e.kind);
        control->setClassName(e.className);
        control->setId(id);
        // 5 x 5 is smaller than either picture's frame, and the form being written has no resource
        // manager, so that small size goes into the record. The sizes checked after loading
        // therefore come from the pictures.
        control->setRect({id * 40, 0, id * 40 + 5, 5});
        written.addControl(control);
        ++id;
    }
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    ASSERT_TRUE(written.write(out));
    addResource("FRM", 60, writtenBytes(out));

    // A second form, so nothing can be left over from the one that was written: classes, names and
    // pictures must come from the record and the resource manager.
    Vesk::Form loaded;
    loaded.setResourceManager(&resources);
    ASSERT_TRUE(loaded.load(60));
    ASSERT_EQ(loaded.getControls().size(), 4u);
    auto* first = dynamic_cast<Vesk::SwitchControl*>(loaded.findControl(1));
    auto* second = dynamic_cast<Vesk::SwitchControl*>(loaded.findControl(2));
    auto* third = dynamic_cast<SelectorControl*>(loaded.findControl(3));
    auto* fourth = dynamic_cast<SelectorControl*>(loaded.findControl(4));
    ASSERT_TRUE(first && second && third && fourth);
    EXPECT_EQ(second->getKindName(), "switch.dll");
    // The class name has no effect on which class is made here; it is simply carried through
    // writing and loading.
    EXPECT_EQ(third->getClassName(), "SelectorControlQaln") << "kept, the toolkit kind made it";
    EXPECT_NE(first->getBackgroundPicture(), nullptr);
    EXPECT_EQ(first->getRect(), (Rect{40, 0, 50, 6})) << "one frame of its picture";
    EXPECT_NE(fourth->getLoadedPicture(), nullptr);
    EXPECT_EQ(fourth->getRect(), (Rect{160, 0, 192, 32}));
}

void startAndCreateInChild() {
    // Empties the list first, so the names can only be found if the toolkit's start registers
    // them. Both steps change the state of the whole process, which is why this runs in a child.
    Vesk::clearControlKinds();
    Vesk::Init_Vesk(Vesk::kLibraryVersion, 0x70001);
    bool made = true;
    for (const char* name : {"Switch", "switch.dll"}) {
        std::unique_ptr<Vesk::Control> control(Vesk::createControl(name));
        made = made && dynamic_cast<Vesk::SwitchControl*>(control.get()) != nullptr;
    }
    for (const char* name : {"Selector", "selector.dll"}) {
        std::unique_ptr<Vesk::Control> control(Vesk::createControl(name));
        made = made && dynamic_cast<SelectorControl*>(control.get()) != nullptr;
    }
    // The cast is checked for each name and one miss keeps the result false. Code 2 sets a wrong
    // or absent control apart from the 1 that a toolkit error ends with in the version test above.
    std::exit(made ? 0 : 2);
}

TEST(SelectorKinds, theToolkitsStartRegistersBothKindsUnderBothNames) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startAndCreateInChild(), ::testing::ExitedWithCode(0), "");
}

} // namespace selector_test
