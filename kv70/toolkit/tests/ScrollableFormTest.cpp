// The scrollable form: its controls reached in content coordinates through the viewport, its bars taking
// their own presses, and its redraw region and drawing moved by the offset.
#include <gtest/gtest.h>

#include <algorithm>

#include "TestControls.h"
#include "kv70/platform/Region.h"
#include "kv70/toolkit/Forms/ScrollableForm.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

using namespace toolkit_test;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;

namespace {

constexpr std::uint32_t kContentColour = 0xFF30343A;
constexpr std::uint32_t kControlColour = 0xFFE0C020;

// Content of 300 by 600 shown in a form of 200 by 150, with one control at y 300 to 340, below the
// part visible at offset 0. Scrolling by -290 puts the control at (10, 10) to (60, 50) in the
// window.
class ScrollableFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        form.getBackground().setColour(kContentColour);
        form.loadResources();
        form.setSize({300, 600});
        form.setDefaultSize({300, 600});
        control = plainControl(1, {10, 300, 60, 340}, 3, true, kControlColour);
        control->handledEvent = Zh::Rwo::kMouseButtonEvent;
        form.addControl(control);
        // The resize comes after the content size is set and leaves the form smaller than its
        // content in both directions, so both bars appear and take 12 pixels: the viewport is 188
        // by 138.
        form.resize({200, 150});
    }

    Vesk::ScrollableForm form;
    TestControl* control = nullptr;
};

TEST_F(ScrollableFormTest, aPressInTheViewportReachesTheControlAtItsContentPoint) {
    EXPECT_EQ(form.getSize(), (Point{200, 150}));
    EXPECT_EQ(form.getViewport(), (Rect{0, 0, 188, 138}));
    form.scrollTo(0, -290, false);
    // Window point (20, 20) less the offset of -290 is content point (20, 310), inside the
    // control. With the offset at 0 below, the same press falls on content (20, 20), well above
    // it.
    Zh::Rwo::MouseEvent press{20, 20, 0, 1, 1};
    EXPECT_TRUE(form.sendEvent(Zh::Rwo::kMouseButtonEvent, &press));
    const auto presses = [&] {
        return std::count(control->events.begin(), control->events.end(), Zh::Rwo::kMouseButtonEvent);
    };
    EXPECT_EQ(presses(), 1);
    EXPECT_EQ((Point{press.x, press.y}), (Point{20, 20})) << "the payload's point is restored";

    form.scrollTo(0, 0, false);
    EXPECT_FALSE(form.sendEvent(Zh::Rwo::kMouseButtonEvent, &press)) << "scrolled back, nothing is there";
    EXPECT_EQ(presses(), 1);
}

TEST_F(ScrollableFormTest, aControlsPointsAndRectanglesReachTheWindowAndScreenMovedByTheOffset) {
    form.scrollTo(0, -290, false);
    Point windowPoint{10, 300};
    Point screenPoint{10, 300};
    control->localToWindow(windowPoint);
    control->localToScreen(screenPoint);
    Rect windowRect = control->getRect();
    Rect screenRect = control->getRect();
    control->rectToWindow(windowRect);
    // Asked of the form itself this time, which must apply its own offset to a rectangle in
    // content coordinates just as the control's conversions do.
    form.rectToScreen(screenRect);
    EXPECT_EQ(windowPoint, (Point{10, 10}));
    EXPECT_EQ(screenPoint, (Point{10, 10}));
    EXPECT_EQ(windowRect, (Rect{10, 10, 60, 50}));
    EXPECT_EQ(screenRect, (Rect{10, 10, 60, 50}));
}

TEST_F(ScrollableFormTest, theBarsTakeTheirPressesAndTheWheelScrolls) {
    const Rect& track = form.getItemRect(Vesk::DETAIL::ScrollablePane::kVerticalTrack);
    ASSERT_FALSE(track.isEmpty());
    // Two pixels above the track's end lies below the thumb, so the press pages down by the
    // viewport height of 138.
    Zh::Rwo::MouseEvent press{track.left + 2, track.bottom - 2, 0, 1, 1};
    EXPECT_TRUE(form.sendEvent(Zh::Rwo::kMouseButtonEvent, &press));
    EXPECT_EQ(form.getOffset().y, -138) << "a page down";
    // The release ends the press on the track before the wheel is tried. A delta of 120 then
    // scrolls back one line of 10, from -138 to -128.
    Zh::Rwo::MouseEvent release{track.left + 2, track.bottom - 2, 0, 1, 2};
    form.sendEvent(Zh::Rwo::kMouseButtonEvent, &release);
    Zh::Rwo::WheelEvent wheel{20, 20, 0, 120, 1};
    EXPECT_TRUE(form.sendEvent(Zh::Rwo::kWheelEvent, &wheel));
    EXPECT_EQ(form.getOffset().y, -128);
}

struct WheelCase {
    Point at;            // in the form's viewport, the content scrolled by 290
    bool controlTakesIt; // the control under the pointer answers the wheel
    bool reachesControl;
    std::int32_t offsetAfter;
    const char* catches;
};
// One notch moves the pane from -290 to -280. Point (100, 100) is content (100, 390), outside the
// control, and x 194 is past the viewport's right edge at 188.
constexpr WheelCase kWheelCases[] = {
    {{20, 20}, true, true, -290, "a control that takes the wheel turns with it and the form stays"},
    {{20, 20}, false, true, -280, "a control that does not take it leaves it to the pane"},
    {{100, 100}, true, false, -280, "beside the control the pane scrolls"},
    {{194, 60}, true, false, -280, "over the bar the pane scrolls"},
};

TEST_F(ScrollableFormTest, theWheelGoesToTheControlUnderThePointerBeforeThePane) {
    for (const WheelCase& c : kWheelCases) {
        SCOPED_TRACE(c.catches);
        // The case before may have moved the pane and left events behind, so both are reset; a
        // handled event of -1 makes the control decline the wheel.
        form.scrollTo(0, -290, false);
        control->events.clear();
        control->handledEvent = c.controlTakesIt ? Zh::Rwo::kWheelEvent : -1;
        Zh::Rwo::WheelEvent wheel{c.at.x, c.at.y, 0, Zh::Rwo::kWheelNotch, 1};
        EXPECT_TRUE(form.sendEvent(Zh::Rwo::kWheelEvent, &wheel));
        const bool reached =
            std::count(control->events.begin(), control->events.end(), Zh::Rwo::kWheelEvent) == 1;
        EXPECT_EQ(reached, c.reachesControl);
        EXPECT_EQ(form.getOffset().y, c.offsetAfter);
        EXPECT_EQ((Point{wheel.x, wheel.y}), c.at) << "the payload's point is restored";
    }
}

TEST_F(ScrollableFormTest, theRedrawRegionAndTheDrawingFollowTheOffset) {
    form.scrollTo(0, -290, false);
    Zh::Rwo::Picture picture;
    ASSERT_TRUE(picture.resize(200, 150, true));
    Zh::Zbl::Region region;
    ASSERT_TRUE(form.collectInvalidRegion(region, 0));
    EXPECT_EQ(region.getBounds(), (Rect{0, 0, 200, 150})) << "the bars changed: everything";
    form.draw(picture, region);
    // Without this the second collection would still hold the whole form, and the control's own
    // rectangle could not be seen in it.
    form.clearInvalidRegion();
    EXPECT_EQ(picture.pixelAt(20, 20), kControlColour) << "content (20, 310) shows at (20, 20)";
    EXPECT_EQ(picture.pixelAt(100, 100), kContentColour);
    EXPECT_NE(picture.pixelAt(194, 60), kContentColour) << "the vertical bar is drawn";

    control->invalidate(0);
    Zh::Zbl::Region changed;
    ASSERT_TRUE(form.collectInvalidRegion(changed, 0));
    EXPECT_EQ(changed.getBounds(), (Rect{10, 10, 60, 50}));
}

} // namespace
