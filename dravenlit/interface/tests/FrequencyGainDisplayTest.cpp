/*
 * Checks the gain axis: its grid lines and labels, the mapping between gain and height, and the
 * automatic stepping of the range. A fake range control closes the loop: adjustGainRange asks the
 * control for another step, and the control writes the matching range back into the display.
 * Without an animator that range applies at once; with one, the fake interface's clock has to be
 * advanced before the shown range arrives. Stepping up records the old range in a history, which
 * decides when to step back down.
 */
#include "dravenlit/interface/FrequencyGainDisplay.h"

#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/tests/FakeInterface.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using gui::testing::FakeInterface;

/** The display-range control: its value is a step index 0..3, as the equaliser's. */
class StepControl : public FrequencyGainDisplay::RangeControl {
public:
    // The display is held by reference and must outlive the control, so the tests declare it
    // first. The list must not be empty, as the maximum is its size minus one.
    explicit StepControl(FrequencyGainDisplay& shown, std::vector<float> stepRanges)
        : display(shown), ranges(std::move(stepRanges)) {}
    float rangeValue() const override { return step; }
    // The top index follows the list: five ranges give 4, four give 3.
    float rangeMaximum() const override { return static_cast<float>(ranges.size() - 1); }
    void setRangeValue(float value) override {
        step = value;
        ++sets;
        // The window's binding: the control's change sets the display's range.
        display.gainRange.set(ranges[static_cast<std::size_t>(value)]);
    }
    FrequencyGainDisplay& display;
    std::vector<float> ranges;
    // Tests write this directly to choose a starting step; that neither counts as a set nor
    // changes the display's range.
    float step = 0.0f;
    // Counts calls to setRangeValue, which lets a test tell "no step was made" from a step to the
    // same value.
    int sets = 0;
};

TEST(FrequencyGainDisplay, placesGridLinesAndLabelsByRange) {
    struct Case {
        float range;
        std::vector<int> lines;
        std::vector<std::string> labels;
    };
    // Lines run from +range downwards by a fixed step and stop before passing -range; the top line
    // gets no label. The range 19 with step 6 shows that counting starts at the top and not at
    // zero: 19, 13, 7, 1, -5, -11, -17, where the next, -23, would be outside.
    const Case cases[] = {
        {30.0f, {30, 20, 10, 0, -10, -20, -30}, {"+20", "+10", "0", "-10", "-20", "-30"}},
        {12.0f, {12, 9, 6, 3, 0, -3, -6, -9, -12}, {"+9", "+6", "+3", "0", "-3", "-6", "-9", "-12"}},
        {6.0f, {6, 5, 4, 3, 2, 1, 0, -1, -2, -3, -4, -5, -6}, {"+5", "+4", "+3", "+2", "+1", "0", "-1", "-2", "-3", "-4", "-5", "-6"}},
        {3.0f, {3, 2, 1, 0, -1, -2, -3}, {"+2", "+1", "0", "-1", "-2", "-3"}},
        {19.0f, {19, 13, 7, 1, -5, -11, -17}, {"+13", "+7", "+1", "-5", "-11", "-17"}},
    };
    FakeInterface ui;
    FrequencyGainDisplay display(ui, nullptr);
    display.setSize(600.0f, 201.0f);
    for (const Case& c : cases) {
        display.gainRange.set(c.range);
        EXPECT_FLOAT_EQ(display.shownRange(), c.range) << "without an animator the range jumps";
        EXPECT_EQ(display.gainLines(), c.lines) << c.range;
        EXPECT_EQ(display.gainLabelTexts(), c.labels) << c.range;
    }
}

TEST(FrequencyGainDisplay, mapsGainToTheMiddleOfTheGainArea) {
    FakeInterface ui;
    FrequencyGainDisplay display(ui, nullptr);
    display.setSize(600.0f, 201.0f); // half height (201 - 1) / 2 = 100
    EXPECT_FLOAT_EQ(display.gainToY(0.0f), 100.0f);
    EXPECT_FLOAT_EQ(display.gainToY(30.0f), 0.0f);
    EXPECT_FLOAT_EQ(display.gainToY(-30.0f), 200.0f);
    // 7.5 dB of 30 is a quarter of the half height, so y is 75 and the inverse has to return 7.5.
    EXPECT_FLOAT_EQ(display.yToGain(display.gainToY(7.5f)), 7.5f);
    // The half height becomes (201 - 20 - 1) / 2 = 90, which is also where 0 dB now sits.
    display.gainBottomReserve.set(20);
    EXPECT_FLOAT_EQ(display.gainToY(0.0f), 90.0f) << "the reserve shrinks the area from below";
}

TEST(FrequencyGainDisplay, fadesGainLinesOnlyNearTheEdges) {
    FakeInterface ui;
    FrequencyGainDisplay display(ui, nullptr);
    display.setSize(600.0f, 201.0f);
    EXPECT_EQ(display.gainLineAlpha(0, 100.0f), 255);
    EXPECT_EQ(display.gainLineAlpha(10, 66.0f), 127);
    // Integer division throughout: 255 / 40 = 6, 6 / 4 = 1, plus 64 gives 65. The bottom edge
    // below expects the same value.
    EXPECT_EQ(display.gainLineAlpha(30, 0.0f), 255 * 1 / 40 / 4 + 64 - 0) << "f = 1 at the top";
    EXPECT_EQ(display.gainLineAlpha(-30, 200.0f), 6 / 4 + 64);
}

// A display too small to hold a gain axis, or with a range of 0, must answer without dividing by zero
// and draw nothing on the axis.
TEST(FrequencyGainDisplay, degenerateAxesDrawAndHitNothing) {
    struct Case {
        float width, height, range;
    };
    // The first two leave half heights of 0.5 and 0 points, the third has a normal size but no
    // range, and the last has no area at all.
    const Case cases[] = {{600.0f, 2.0f, 30.0f}, {600.0f, 1.0f, 30.0f}, {600.0f, 200.0f, 0.0f}, {0.0f, 0.0f, 30.0f}};
    for (const Case& c : cases) {
        FakeInterface ui;
        FrequencyGainDisplay display(ui, nullptr);
        display.setSize(c.width, c.height);
        display.gainRange.set(c.range);
        EXPECT_FALSE(display.hasGainAxis());
        EXPECT_TRUE(std::isfinite(display.gainToY(12.0f)));
        EXPECT_EQ(display.yToGain(1.0f), 0.0f);
        EXPECT_TRUE(std::isfinite(display.stepUpLimit()));
        auto target = ui.createBitmap();
        // The bitmap keeps at least one point per side, so the display of size 0 x 0 still has a
        // canvas to draw on.
        target->setSize(std::max(c.width, 1.0f), std::max(c.height, 1.0f));
        display.draw(target->getCanvas());
    }
}

TEST(FrequencyGainDisplay, stepsTheRangeUpBeyondThirtyPointsAboveTheTopAndBackDown) {
    FakeInterface ui;
    FrequencyGainDisplay display(ui, nullptr);
    // 30 points of a half height of 100 are 30 / 100 x 30 = 9 dB, but the 10 % limit of 33 dB is
    // lower and wins.
    display.setSize(600.0f, 201.0f); // half height 100: 30 points = 9 dB at 30 dB
    StepControl control(display, {3.0f, 6.0f, 12.0f, 30.0f, 60.0f});
    control.step = 3.0f;
    display.gainRange.set(30.0f);
    display.setRangeControl(&control, nullptr);
    EXPECT_FLOAT_EQ(display.stepUpLimit(), 33.0f) << "min(30 + 9, 30 x 1.1)";
    display.adjustGainRange(32.9f);
    EXPECT_EQ(control.sets, 0);
    display.adjustGainRange(33.1f);
    EXPECT_EQ(control.step, 4.0f);
    EXPECT_EQ(display.rangeHistory(), std::vector<float>{30.0f});
    // Going down is compared with the remembered 30, not with the current 60: 31 stays and 29
    // returns. This gap keeps the range from flipping back and forth around one gain.
    display.adjustGainRange(31.0f);
    EXPECT_EQ(control.sets, 1) << "above the last range: stays";
    display.adjustGainRange(29.0f);
    EXPECT_EQ(control.step, 3.0f);
    EXPECT_TRUE(display.rangeHistory().empty());
    display.autoAdjustRange.set(false);
    // 50 dB is not above the current limit's lower bound alone but beyond 33, so only the
    // switched-off setting keeps the count at 2.
    display.adjustGainRange(50.0f);
    EXPECT_EQ(control.sets, 2);
}

TEST(FrequencyGainDisplay, doesNotStepWhileTheRangeAnimates) {
    FakeInterface ui;
    gui::Animator animator(ui);
    animator.running.set(true);
    FrequencyGainDisplay display(ui, &animator);
    display.setSize(600.0f, 201.0f);
    StepControl control(display, {3.0f, 6.0f, 12.0f, 30.0f});
    control.step = 2.0f;
    display.gainRange.set(12.0f);
    // Lets the change to 12 finish before the control is attached, so the first adjustment does
    // not meet a running animation.
    ui.advance(1000);
    ASSERT_FLOAT_EQ(display.shownRange(), 12.0f);
    display.setRangeControl(&control, nullptr);
    // At 12 dB the limit is min(12 + 3.6, 12 x 1.1) = 13.2, so 20 steps up to 30 and leaves 12 in
    // the history.
    display.adjustGainRange(20.0f);
    ASSERT_EQ(control.step, 3.0f);
    EXPECT_TRUE(display.isRangeAnimating());
    display.adjustGainRange(40.0f);
    EXPECT_EQ(control.sets, 1) << "no stepping while R animates";
    ui.advance(100);
    EXPECT_GT(display.shownRange(), 12.0f);
    EXPECT_LT(display.shownRange(), 30.0f);
    ui.advance(400);
    EXPECT_FLOAT_EQ(display.shownRange(), 30.0f);
    display.adjustGainRange(40.0f);
    EXPECT_EQ(control.sets, 1) << "the last step is the control's maximum";
    display.adjustGainRange(10.0f);
    EXPECT_EQ(control.step, 2.0f) << "back below the range it stepped from";
}

TEST(FrequencyGainDisplay, aLeftPressClearsTheHistoryAndMarksTheRange) {
    FakeInterface ui;
    FrequencyGainDisplay display(ui, nullptr);
    display.setSize(600.0f, 201.0f);
    StepControl control(display, {3.0f, 6.0f, 12.0f, 30.0f, 60.0f});
    control.step = 3.0f;
    display.setRangeControl(&control, nullptr);
    display.adjustGainRange(40.0f);
    ASSERT_EQ(display.rangeHistory().size(), 1u);
    // The press comes after a step up from 30 to 60, so it has one history entry to drop and a new
    // range to remember.
    display.mouseDown(0, {100.0f, 50.0f}, gui::kMouseLeftButton);
    EXPECT_TRUE(display.rangeHistory().empty());
    EXPECT_FLOAT_EQ(display.rangeAtLastPress(), 60.0f);
}

} // namespace
