/*
 * Checks the geometry and the hover highlight of a ThresholdSlider built on a fake interface: how
 * far below the top the handle stops, and which pointer positions light the slider.
 */
#include "products/kel-m/interface/ThresholdSlider.h"

#include "dravenlit/gui/tests/FakeInterface.h"

#include <gtest/gtest.h>

namespace {

TEST(ThresholdSlider, stopsItsHandleJustBelowTheTop) {
    gui::testing::FakeInterface ui;
    ThresholdSlider slider(ui);
    EXPECT_NEAR(ThresholdSlider::kTravel, 0.98333f, 1e-5f);
    EXPECT_FLOAT_EQ(slider.bounds().width(), 19.0f);
    EXPECT_FLOAT_EQ(slider.bounds().height(), 123.0f) << "the switch does not size itself";
    EXPECT_TRUE(slider.isVertical());
    slider.maximum.set(36000);
    EXPECT_NEAR(slider.positionToFraction(1.0f), ThresholdSlider::kTravel, 1e-6f);
    EXPECT_NEAR(slider.fractionToPosition(slider.positionToFraction(0.4f)), 0.4f, 1e-6f);
    // The parameter's top (the automatic threshold) puts the handle just below the top of the slider.
    slider.value.set(slider.valueFromPosition(1.0f));
    // The handle uses kTravel of the slider's travel, so at the top 1 - 0.98333 = 0.01667 of it
    // stays free; the next check wants that gap to be more than one unit.
    EXPECT_NEAR(slider.handleOffset(), (1.0f - ThresholdSlider::kTravel) * slider.travel(), 0.01f);
    EXPECT_GT(slider.handleOffset(), 1.0f);
    slider.value.set(36000);
    EXPECT_FLOAT_EQ(slider.normalizedValue(), 1.0f) << "the handle's top stays the parameter's top";
}

TEST(ThresholdSlider, lightsUpWhileThePointerIsAnywhereOverIt) {
    struct Case {
        gui::BasicPoint<float> point;
        bool held;
        bool lit;
    };
    // The 19 by 123 bounds are half-open: x = 18.5 lights, x = 19 and y = 123 do not. The last
    // point lies outside, but there highlighted is set, which lights the slider without the
    // pointer.
    const Case cases[] = {
        {{9.0f, 120.0f}, false, true},  {{0.0f, 0.0f}, false, true},    {{18.5f, 60.0f}, false, true},
        {{19.0f, 60.0f}, false, false}, {{9.0f, 123.0f}, false, false}, {{30.0f, 5.0f}, true, true},
    };
    for (const Case& c : cases) {
        gui::testing::FakeInterface ui;
        ThresholdSlider slider(ui);
        slider.maximum.set(36000);
        slider.highlighted.set(c.held);
        slider.hoverMove(c.point, 0);
        EXPECT_EQ(slider.rollover().isHighlighted(), c.lit) << c.point.x << "," << c.point.y;
    }
}

} // namespace
