/*
 * Checks a scroll area's arithmetic and its input handling against a fake interface, with expected
 * positions worked out by hand. The fixture puts a 200 x 200 area into a root control. Tests add
 * children and bars, then either set the scroll position directly or send wheel, button and
 * pointer input through the root. Content size, range, thumb and child positions are read back
 * from the controls. Glide tests also depend on the fake clock: advancing it moves the content,
 * while the timer queue has to be run separately for the deferred mouse capture.
 */
#include "dravenlit/gui/ScrollArea.h"

#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/tests/FakeInterface.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace gui {
namespace {

/** A touch-like event whose extra field carries its time stamp in seconds. */
PointerEvent scrollPointer(PointerEvent::Type type, double seconds, std::int32_t ignore = 0) {
    PointerEvent e;
    e.type = type;
    e.ignore = ignore;
    // The bits of the double are stored, not its value converted to an integer. A conversion would
    // turn 5.05 into 5, and the interval between two events, from which the velocity comes, would
    // be lost.
    e.extra = std::bit_cast<std::uint64_t>(seconds);
    return e;
}

/** Counts an event's firings. */
struct ScrollEventCount {
    explicit ScrollEventCount(NotifyEvent& event) {
        event.add(NotifyEvent::bind(*this, &ScrollEventCount::onFired));
    }
    void onFired() { ++count; }
    int count = 0;
};

/** A 200 x 200 area at the top-left of a 400 x 400 window, with the window's animator ticking every 10 ms. */
class ScrollAreaFixture : public ::testing::Test {
protected:
    ScrollAreaFixture() : root(new RootControl(ui)), animator(ui) {
        root->setFrame(0, 0, 400, 400);
        area = new ScrollArea(ui);
        area->setFrame(0, 0, 200, 200);
        area->parent.set(root);
        area->animator.set(&animator);
        animator.frameRate.set(100);
        animator.running.set(true);
    }

    // The frame is used as given. Once the area has an offset applied, a child added directly to
    // it must be given the position where it is shown, not its position within the content.
    Control& addChild(float x, float y, float width, float height, Control* into = nullptr) {
        auto* child = new Control(ui);
        child->setFrame(x, y, width, height);
        child->parent.set(into != nullptr ? into : area);
        return *child;
    }

    /** A bar 10 points thick. */
    ScrollArea::ScrollBar* makeBar() {
        auto* bar = new ScrollArea::ScrollBar(ui, nullptr);
        bar->setSize(10, 10);
        return bar;
    }
    ScrollArea::ScrollBar& addVerticalBar() {
        ScrollArea::ScrollBar* bar = makeBar();
        // Installing the bar hands it over: the area deletes it when another bar or null replaces
        // it and when the area itself is deleted. The returned reference is good only until then.
        area->setVerticalBar(bar);
        return *bar;
    }
    ScrollArea::ScrollBar& addHorizontalBar() {
        ScrollArea::ScrollBar* bar = makeBar();
        area->setHorizontalBar(bar);
        return *bar;
    }

    // The interface stands first because the root and the animator are constructed from it.
    // Members are destroyed in reverse order, so it also outlives the animator.
    testing::FakeInterface ui;
    RootControl* root;
    Animator animator;
    ScrollArea* area;
};

// With one child at the top the numbers follow from the content height: range = content - 200,
// thumb length = 200 x 200 / content, thumb top = (200 - length) x scroll / range. A margin or
// inset of 10 counts twice in the content but once in the child's position.
TEST_F(ScrollAreaFixture, contentSizeRangeThumbAndOffsetFollowTheChildren) {
    struct Case {
        const char* catches;
        float childTop, childHeight;
        float margin, inset;
        bool marginsOnlyWhenScrolling;
        float scroll;
        float content, rangeEnd;
        float thumbTop, thumbLength;
        bool barVisible;
        float childTopShown;
    };
    // Examples: 500 high gives range 300 and thumb 80, so the largest thumb top is 120. 100000
    // high would give a thumb of 0.4, which is raised to 20, twice the bar's 10. A child of 190
    // fits into 200 by itself but not with two margins of 10, and the fit is judged without them.
    const Case cases[] = {
        {"500 in 200: thumb 200^2 / 500", 0, 500, 0, 0, false, 0, 500, 300, 0, 80, true, 0},
        {"scrolled 150 the thumb sits at (200 - 80) x 150 / 300", 0, 500, 0, 0, false, 150, 500, 300, 60, 80,
         true, -150},
        {"a margin adds on both sides and offsets the children", 0, 500, 10, 0, false, 0, 520, 320, 0,
         40000.0f / 520, true, 10},
        {"margins only when scrolling: content that fits gets none and no offset", 0, 150, 10, 0, true, 0,
         150, 0, 0, 200, false, 0},
        {"margins only when scrolling: content that does not fit gets them", 0, 500, 10, 0, true, 0, 520, 320,
         0, 40000.0f / 520, true, 10},
        {"the margin stays out when the content fits only without it", 0, 190, 10, 0, true, 0, 190, 0, 0, 200,
         false, 0},
        {"an inset adds on both sides and offsets the children", 0, 500, 0, 5, false, 0, 510, 310, 0,
         40000.0f / 510, true, 5},
        {"content smaller than the view hides the bar and leaves no range", 0, 100, 0, 0, false, 0, 100, 0, 0,
         200, false, 0},
        {"content exactly the view's size hides the bar", 0, 200, 0, 0, false, 0, 200, 0, 0, 200, false, 0},
        {"a very long content keeps the thumb twice its thickness", 0, 100000, 0, 0, false, 0, 100000, 99800,
         0, 20, true, 0},
        {"a scroll beyond the range is limited to it", 0, 500, 0, 0, false, 1000, 500, 300, 120, 80, true,
         -300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // A separate interface, root and area for each case keep margins and scroll positions from
        // carrying over into the next one.
        testing::FakeInterface local;
        auto* r = new RootControl(local);
        r->setFrame(0, 0, 400, 400);
        auto* a = new ScrollArea(local);
        a->setFrame(0, 0, 200, 200);
        a->parent.set(r);
        auto* bar = new ScrollArea::ScrollBar(local, nullptr);
        bar->setSize(10, 10);
        a->setVerticalBar(bar);
        // The children keep the frames they are given; margins and insets move them from there.
        auto* child = new Control(local);
        child->setFrame(0, c.childTop, 100, c.childHeight);
        child->parent.set(a);
        a->marginsOnlyWhenScrolling.set(c.marginsOnlyWhenScrolling);
        a->marginY.set(c.margin);
        a->insetY.set(c.inset);
        // The scroll position is set last because it is limited to the current range. Before the
        // child exists the range is empty, and a position of 150 would end up as 0.
        a->scrollY.set(c.scroll);

        EXPECT_FLOAT_EQ(a->contentHeight.get(), c.content);
        EXPECT_EQ(a->scrollY.lowest(), 0.0f);
        EXPECT_FLOAT_EQ(a->scrollY.highest(), c.rangeEnd);
        EXPECT_FLOAT_EQ(bar->frame.get().top, c.thumbTop);
        EXPECT_FLOAT_EQ(bar->bounds().height(), c.thumbLength);
        // The view is 200 wide and the bar 10 thick, so its left edge is at 190.
        EXPECT_EQ(bar->frame.get().left, 190.0f) << "along the right edge";
        EXPECT_EQ(bar->visible.get(), c.barVisible);
        EXPECT_FLOAT_EQ(child->frame.get().top, c.childTopShown);
    }
}

// A width of 500 in 200 gives the same figures as the vertical axis: range 300, thumb 80. At
// scroll 150 the thumb starts at 120 x 150 / 300 = 60 and ends at 140. The rectangles list left,
// top, right, bottom.
TEST_F(ScrollAreaFixture, theHorizontalAxisScrollsTheOtherWayWithItsBarAlongTheBottom) {
    Control& child = addChild(0, 0, 500, 100);
    ScrollArea::ScrollBar& bar = addHorizontalBar();
    EXPECT_EQ(bar.frame.get(), (BasicRect<float>{0, 190, 80, 200}));
    EXPECT_TRUE(bar.visible.get());
    area->scrollX.set(150);
    EXPECT_EQ(bar.frame.get(), (BasicRect<float>{60, 190, 140, 200}));
    EXPECT_EQ(child.frame.get().left, -150.0f);
    // A horizontal wheel step scrolls right by its amount, unlike the vertical one.
    root->handleScroll({150, 150}, 0, {0, 0}, {25, 0});
    EXPECT_EQ(area->scrollX.get(), 175.0f);
    EXPECT_EQ(child.frame.get().left, -175.0f);
}

TEST_F(ScrollAreaFixture, aWheelStepScrollsUpByItsAmountWithinTheRange) {
    struct Case {
        const char* catches;
        float start;
        BasicPoint<float> pixels;
        float expectedY;
    };
    const Case cases[] = {
        {"at the top a step up keeps 0", 0, {0, 25}, 0},
        {"a positive step scrolls up", 100, {0, 25}, 75},
        {"a negative step scrolls down", 100, {0, -25}, 125},
        {"at the end a step down keeps the end", 290, {0, -25}, 300},
        {"a horizontal step leaves the vertical position alone", 100, {25, 0}, 100},
    };
    Control& child = addChild(0, 0, 100, 500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        area->scrollY.set(c.start);
        // Waiting longer than the gesture limit lets the root finish the previous case's wheel
        // gesture, so the next step starts a new one.
        ui.advance(RootControl::kScrollGestureEndMs + 10);
        root->handleScroll({150, 150}, 0, {0, 0}, c.pixels);
        // The step is subtracted and the result limited to 0..300: 100 - 25 = 75, and 290 + 25 =
        // 315 becomes 300.
        EXPECT_EQ(area->scrollY.get(), c.expectedY);
        EXPECT_EQ(child.frame.get().top, -c.expectedY);
    }
    EXPECT_TRUE(area->scrollByPixels({0, 0}, 0, 25, 1))
        << "the area takes the wheel even where it cannot move";
}

// The 80-point thumb can travel 120 points while the content travels 300, so one point of mouse
// movement scrolls 2.5. Moving by 500 would scroll 1250 and stops at 300; moving by -100 from 150
// would reach -100 and stops at 0.
TEST_F(ScrollAreaFixture, draggingTheThumbScrollsByTheContentToTrackRatio) {
    struct Case {
        const char* catches;
        float start;
        float pressY;
        float moveBy;
        float expected;
    };
    const Case cases[] = {
        {"a 60-point drag of an 80-point thumb in 200 scrolls 60 x 300 / 120 = 150", 0, 10, 60, 150},
        {"the drag holds the mouse outside the area and stops at the end", 0, 10, 500, 300},
        {"dragging up stops at the top", 150, 100, -100, 0},
    };
    addChild(0, 0, 100, 500);
    ScrollArea::ScrollBar& bar = addVerticalBar();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        area->scrollY.set(c.start);
        // The press has to land on the thumb, at x 190 to 200. At scroll 0 the thumb covers y 0 to
        // 80, so 10 hits it; at scroll 150 it covers 60 to 140, so 100 does.
        root->handleButtonDown(kLeftButton, {195, c.pressY}, kMouseLeftButton);
        EXPECT_EQ(area->draggedBar(), &bar);
        EXPECT_TRUE(bar.highlighted.get());
        EXPECT_EQ(root->captured(), area) << "the bar hands its press to the area";
        root->handleMouseMove({195, c.pressY + c.moveBy}, kMouseLeftButton);
        EXPECT_FLOAT_EQ(area->scrollY.get(), c.expected);
        // The release must clear the dragged bar, the highlight and the capture, or the next case
        // would start in the middle of a drag.
        root->handleButtonUp(kLeftButton, {195, c.pressY + c.moveBy}, 0);
        EXPECT_EQ(area->draggedBar(), nullptr);
        EXPECT_FALSE(bar.highlighted.get());
        EXPECT_EQ(root->captured(), nullptr);
    }
}

// The expected values fit floor(scroll x scale + 0.75) / scale. At scale 1, 10.2 gives
// floor(10.95) = 10 but 10.25 gives 11. At scale 3, 10.1 is 30.3 pixels, which becomes 31, or 31 /
// 3 points.
TEST_F(ScrollAreaFixture, childrenMoveByWholeDevicePixels) {
    struct Case {
        const char* catches;
        float scale;
        float scroll;
        float moved;
    };
    const Case cases[] = {
        {"scale 2: 10.1 snaps down to 10", 2.0f, 10.1f, 10.0f},
        {"scale 2: 10.3 snaps up to the half point", 2.0f, 10.3f, 10.5f},
        {"scale 1: whole points", 1.0f, 10.2f, 10.0f},
        {"scale 1: rounding starts at a quarter of a pixel", 1.0f, 10.25f, 11.0f},
        {"scale 3: thirds of a point", 3.0f, 10.1f, 31.0f / 3.0f},
    };
    Control& child = addChild(0, 0, 100, 500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Going back to 0 before the scale changes makes the next assignment a real move, so the
        // offset is derived with the new scale.
        area->scrollY.set(0);
        ui.backing().setScaleFactor(c.scale);
        area->scrollY.set(c.scroll);
        EXPECT_FLOAT_EQ(child.frame.get().top, -c.moved);
        // The applied offset is the snapped distance, with the opposite sign to the child's
        // position. It can differ from the scroll position: 10.3 scrolled at scale 2 is 10.5
        // applied.
        EXPECT_FLOAT_EQ(area->appliedOffset().y, c.moved);
    }
}

// Growing the child from 150 to 500 makes the content scroll and so brings in the 10-point margin,
// which alone would push the child down to 10. Raising the scroll position from 0 to 10 cancels
// that, and the child stays at 0. Shrinking it again must take back both.
TEST_F(ScrollAreaFixture, aMarginThatComesWithScrollingKeepsTheContentInPlace) {
    area->marginY.set(10);
    area->marginsOnlyWhenScrolling.set(true);
    Control& child = addChild(0, 0, 100, 150);
    ASSERT_EQ(child.frame.get().top, 0.0f);

    child.setSize(100, 500);
    EXPECT_EQ(area->contentHeight.get(), 520.0f);
    EXPECT_EQ(area->scrollY.get(), 10.0f) << "the scroll position takes the margin";
    EXPECT_EQ(child.frame.get().top, 0.0f);

    child.setSize(100, 150);
    EXPECT_EQ(area->contentHeight.get(), 150.0f);
    EXPECT_EQ(area->scrollY.get(), 0.0f);
    EXPECT_EQ(child.frame.get().top, 0.0f) << "the margin's offset goes with the margin";
}

// The content stays 500 high. A 400-point view leaves range 100, which limits the old position 300
// to 100, and a thumb of 400 x 400 / 500 = 320. At 600 the content fits, so the offset must return
// to 0 and the bar must hide.
TEST_F(ScrollAreaFixture, resizingTheViewDerivesRangeOffsetAndBarAgain) {
    Control& child = addChild(0, 0, 100, 500);
    ScrollArea::ScrollBar& bar = addVerticalBar();
    area->scrollY.set(300);
    area->setSize(200, 400);
    EXPECT_EQ(area->scrollY.highest(), 100.0f);
    EXPECT_EQ(area->scrollY.get(), 100.0f);
    EXPECT_EQ(child.frame.get().top, -100.0f);
    EXPECT_EQ(bar.frame.get(), (BasicRect<float>{190, 80, 200, 400}))
        << "320 long at (400 - 320) x 100 / 100";
    area->setSize(200, 600);
    EXPECT_FALSE(bar.visible.get());
    EXPECT_EQ(child.frame.get().top, 0.0f);
}

TEST_F(ScrollAreaFixture, withoutAutoContentSizeTheClientsContentSizeRules) {
    area->autoContentSize.set(false);
    // The counter is attached after the automatic size is switched off. The later count of 1
    // therefore also shows that adding the child fired nothing.
    ScrollEventCount sized(area->contentSizeChanged);
    ScrollEventCount scrolled(area->scrollChanged);
    Control& child = addChild(0, 0, 100, 50);
    EXPECT_EQ(area->contentHeight.get(), 0.0f);
    area->contentHeight.set(1000);
    EXPECT_EQ(sized.count, 1);
    // The range follows the size set by hand, 1000 - 200 = 800, although the child is just 50
    // high. The child is still moved by the scroll position.
    EXPECT_EQ(area->scrollY.highest(), 800.0f);
    area->scrollY.set(700);
    EXPECT_GE(scrolled.count, 1);
    EXPECT_EQ(child.frame.get().top, -700.0f);
    area->contentHeight.set(500);
    EXPECT_EQ(area->scrollY.get(), 300.0f) << "a shrinking content takes the position along";
    EXPECT_EQ(child.frame.get().top, -300.0f);
}

// The child is shown at its content position + 10 - scroll. For a child at 300..340 the bottom is
// 350 - scroll, which meets 190 at 160. The 300-point child at 100 has its middle at 260 - scroll,
// which meets the target's middle, 100, at 160 too. The nested child at 280 + 200 would need 340
// and is limited to 320.
TEST_F(ScrollAreaFixture, scrollToVisibleScrollsJustFarEnoughOrCentresATallChild) {
    struct Case {
        const char* catches;
        float start;
        float childTop, childHeight;
        bool nested;
        float expected;
    };
    // marginY 10: the target is 10..190 and the content 520 (0..500 plus the margins), range 0..320.
    const Case cases[] = {
        {"below: its bottom comes to the lower margin", 0, 300, 40, false, 160},
        {"above: its top comes to the upper margin", 300, 50, 40, false, 50},
        {"already visible: nothing moves", 0, 100, 40, false, 0},
        {"taller than the target: centred", 0, 100, 300, false, 160},
        {"the last child: its bottom reaches the lower margin at the range's end", 0, 470, 30, false, 320},
        {"a grandchild counts its parent's position", 0, 20, 40, true, 160},
        {"a grandchild beyond the content: limited to the range", 0, 200, 40, true, 320},
    };
    area->marginY.set(10);
    addChild(0, 0, 50, 500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        area->scrollY.set(c.start);
        // The area's offset is already applied when a case adds its controls, so their frames are
        // given as shown. At scroll 300 this is -290, and content position 50 becomes a top of
        // -240.
        const float shown = 10 - area->scrollY.get();
        Control* group = c.nested ? &addChild(60, 280 + shown, 50, 100) : nullptr;
        // A nested target is placed relative to its group, so only the group takes the shown
        // offset: 280 + 20 = 300, the same place as in the first case.
        Control& target = addChild(60, c.nested ? c.childTop : c.childTop + shown, 40, c.childHeight, group);
        area->scrollToVisible(target);
        EXPECT_FLOAT_EQ(area->scrollY.get(), c.expected);
        EXPECT_EQ(area->scrollX.get(), 0.0f);
        delete &target;
        // Deleting the group is harmless for cases without one, where it is null. Removing both
        // controls leaves the next case with the 500-point child alone.
        delete group;
    }
    Control& stranger = addChild(0, 300, 40, 40, root);
    area->scrollY.set(100);
    area->scrollToVisible(stranger);
    area->scrollToVisible(*area);
    EXPECT_EQ(area->scrollY.get(), 100.0f) << "a control outside the area moves nothing";
}

/** A pointer gesture on the area's empty right half, from y 150 by dy over dt seconds, then released. */
struct ScrollGesture {
    float start;
    // Negative moves the pointer up, which takes the content up with it: from scroll 50, -20 leads
    // to 70.
    float dy;
    double dt;
    std::int32_t ignore = 0;
};

// The times travel in the events, so the whole gesture runs without advancing the fake clock and a
// glide has not moved yet when this returns. The release repeats the last position, so it adds no
// movement. At x 150 the gesture misses the 100-point-wide children.
void runScrollGesture(RootControl& root, ScrollArea& area, const ScrollGesture& g) {
    area.scrollY.set(g.start);
    root.dispatchPointer(scrollPointer(PointerEvent::Type::press, 5.0, g.ignore), {150, 150});
    root.dispatchPointer(scrollPointer(PointerEvent::Type::move, 5.0 + g.dt, g.ignore), {150, 150 + g.dy});
    root.dispatchPointer(scrollPointer(PointerEvent::Type::release, 5.0 + g.dt + 0.01, g.ignore),
                         {150, 150 + g.dy});
}

// The glide covers a quarter of the velocity per second: 20 points in 0.05 s are 400 per second,
// hence 100 further. With no interval, 4 points are divided by 10 ms and give 400 as well. The
// target is limited to 0..300, so 270 + 100 ends at 300 and 80 - 100 at 0.
TEST_F(ScrollAreaFixture, aReleasedPointerGlidesOnWhileTheAreaHoldsTheMouse) {
    struct Case {
        const char* catches;
        ScrollGesture gesture;
        float afterMove;
        std::optional<float> glidesTo; // none: no glide
    };
    const Case cases[] = {
        {"400 points per second glide 100 points further", {50, -20, 0.05}, 70, 170},
        {"the range ends first", {250, -20, 0.05}, 270, 300},
        {"downwards the top ends it", {100, 20, 0.05}, 80, 0},
        {"a zero interval counts as 10 ms", {50, -4, 0.0}, 54, 154},
        {"no velocity, no glide and no capture", {50, 0, 0.05}, 50, std::nullopt},
        {"ignored events do nothing", {50, -20, 0.05, 1}, 50, std::nullopt},
    };
    addChild(0, 0, 100, 500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        runScrollGesture(*root, *area, c.gesture);
        EXPECT_FLOAT_EQ(area->scrollY.get(), c.afterMove) << "no glide moves before the animator ticks";
        // The glide takes the mouse in a deferred call, not during the release. Without running
        // the timer queue, the capture expected next would not be there yet.
        ui.processQueue(UserInterface::QueueKind::timer);
        EXPECT_EQ(root->captured(), c.glidesTo ? area : nullptr);
        ui.advance(500);
        if (c.glidesTo) {
            EXPECT_EQ(root->captured(), area) << "halfway the area still holds the mouse";
        }
        // Together with the 500 ms before, this is 1010 ms, one animator tick beyond the
        // one-second glide.
        ui.advance(510);
        EXPECT_FLOAT_EQ(area->scrollY.get(), c.glidesTo.value_or(c.afterMove));
        EXPECT_EQ(area->scrollX.get(), 0.0f) << "the content fits across: no horizontal glide";
        EXPECT_EQ(root->captured(), nullptr) << "the glide's end releases the mouse";
    }
}

TEST_F(ScrollAreaFixture, theGlideEasesOutOverOneSecond) {
    // The ease-out curve at a quarter, half and three quarters of the time: 1 - ((0.6 (1 - x) + 0.4)^4 -
    // 0.0256) x 1.0262725.
    struct Case {
        std::uint32_t ms;
        float progress;
    };
    // 0.0256 is 0.4^4 and 1.0262725 is 1 / (1 - 0.0256), which makes the curve start at 0 and end
    // at 1. At half time, 0.7^4 - 0.0256 = 0.2145, times 1.0262725 is 0.220135, leaving 0.779865.
    const Case cases[] = {{250, 0.490552f}, {500, 0.779865f}, {750, 0.932362f}, {1000, 1.0f}};
    addChild(0, 0, 100, 500);
    runScrollGesture(*root, *area, {50, -20, 0.05});
    std::uint32_t elapsed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        // The table holds times since the start, while the clock is moved by differences, so the
        // time already passed is subtracted.
        ui.advance(c.ms - elapsed);
        elapsed = c.ms;
        EXPECT_NEAR(area->scrollY.get(), 70.0f + 100.0f * c.progress, 0.01f);
    }
}

TEST_F(ScrollAreaFixture, aPressStopsTheGlideAndAReleaseWithoutOneFreesTheMouse) {
    addChild(0, 0, 100, 500);
    runScrollGesture(*root, *area, {50, -20, 0.05});
    ui.processQueue(UserInterface::QueueKind::timer);
    ui.advance(300);
    root->dispatchPointer(scrollPointer(PointerEvent::Type::press, 6.0), {150, 150});
    const float stopped = area->scrollY.get();
    EXPECT_GT(stopped, 70.0f);
    EXPECT_LT(stopped, 170.0f);
    ui.advance(1000);
    EXPECT_EQ(area->scrollY.get(), stopped);
    EXPECT_EQ(root->captured(), area) << "the finger is still down";
    // Pointer down and up at the same place have no velocity, so no new glide starts and this
    // release itself has to free the mouse.
    root->dispatchPointer(scrollPointer(PointerEvent::Type::release, 6.5), {150, 150});
    EXPECT_EQ(root->captured(), nullptr);
}

// The clock passes the end of the glide while its deferred capture is still waiting in the timer
// queue. When the call finally runs it must see that the glide is over; taking the mouse then
// would leave nothing to release it.
TEST_F(ScrollAreaFixture, aGlideThatEndsBeforeItsDeferredCallLeavesTheMouseFree) {
    addChild(0, 0, 100, 500);
    runScrollGesture(*root, *area, {50, -20, 0.05});
    ui.advance(1010);
    ASSERT_EQ(area->scrollY.get(), 170.0f);
    ui.processQueue(UserInterface::QueueKind::timer);
    EXPECT_EQ(root->captured(), nullptr);
}

TEST_F(ScrollAreaFixture, barsStayInFrontOfTheContentAndDieWithTheArea) {
    ScrollArea::ScrollBar& horizontalBar = addHorizontalBar();
    ScrollArea::ScrollBar& verticalBar = addVerticalBar();
    EXPECT_EQ(verticalBar.animator.get(), &animator) << "a bar takes the area's animator";
    Control& child = addChild(0, 0, 100, 500);
    // The child was added last but has to come first in the list, because later children are in
    // front. The size is asserted before the list is indexed.
    const std::vector<Control*>& list = area->children();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1], &horizontalBar);
    EXPECT_EQ(list[2], &verticalBar);
    EXPECT_EQ(area->contentHeight.get(), 500.0f) << "the bars are no content";

    // The weak pointers tell whether a control still exists without touching the control, whose
    // memory may be gone.
    const std::weak_ptr<const void> horizontalAlive = horizontalBar.liveness();
    const std::weak_ptr<const void> verticalAlive = verticalBar.liveness();
    const std::weak_ptr<const void> childAlive = child.liveness();
    delete area;
    EXPECT_TRUE(horizontalAlive.expired());
    EXPECT_TRUE(verticalAlive.expired());
    // This is asserted, not just expected, because the next line reads the child, which is valid
    // only if the area's destructor let it go instead of deleting it.
    ASSERT_FALSE(childAlive.expired());
    EXPECT_EQ(child.parent.get(), nullptr);
}

TEST_F(ScrollAreaFixture, installingABarDeletesTheOneItReplaces) {
    ScrollArea::ScrollBar& first = addVerticalBar();
    const std::weak_ptr<const void> firstAlive = first.liveness();
    ScrollArea::ScrollBar& second = addVerticalBar();
    EXPECT_TRUE(firstAlive.expired());
    EXPECT_EQ(area->verticalBar(), &second);
    // The replaced and the new bar are the same object here. Deleting the old one without
    // comparing first would leave the area holding a deleted bar.
    area->setVerticalBar(&second);
    EXPECT_EQ(area->verticalBar(), &second) << "installing the same bar again keeps it";

    const std::weak_ptr<const void> secondAlive = second.liveness();
    area->setVerticalBar(nullptr);
    EXPECT_TRUE(secondAlive.expired());
    EXPECT_EQ(area->verticalBar(), nullptr);
}

TEST_F(ScrollAreaFixture, aBarTheClientMovesElsewhereIsNoLongerTheAreas) {
    ScrollArea::ScrollBar& bar = addVerticalBar();
    // Giving the bar another parent ends the area's ownership: the slot is emptied, and deleting
    // the area afterwards must leave the bar alive.
    bar.parent.set(root);
    EXPECT_EQ(area->verticalBar(), nullptr);
    const std::weak_ptr<const void> barAlive = bar.liveness();
    delete area;
    EXPECT_FALSE(barAlive.expired());
}

TEST_F(ScrollAreaFixture, aBarDeletedByTheClientLeavesItsSlot) {
    addChild(0, 0, 100, 500);
    ScrollArea::ScrollBar& bar = addVerticalBar();
    root->handleButtonDown(kLeftButton, {195, 10}, kMouseLeftButton);
    ASSERT_EQ(area->draggedBar(), &bar);
    // The bar dies in the middle of a drag, while both the slot and the drag state refer to it, so
    // both must be cleared. The 60-point move that follows would have scrolled to 150 and now has
    // to leave the position at 0.
    delete &bar;
    EXPECT_EQ(area->verticalBar(), nullptr);
    EXPECT_EQ(area->draggedBar(), nullptr);
    root->handleMouseMove({195, 70}, kMouseLeftButton);
    root->handleButtonUp(kLeftButton, {195, 70}, 0);
    EXPECT_EQ(area->scrollY.get(), 0.0f);
    // Would delete the bar a second time; so would the teardown, which deletes a bar made before its area
    // first.
    delete area;
}

// A bar that the area did not install, pressed and then deleted while the mouse is held (a posted rebuild):
// the area forgets it, and the release touches nothing of it.
TEST(ScrollAreaBars, aPressedBarThatIsNotInstalledAndDiesIsForgotten) {
    testing::FakeInterface ui;
    auto* root = new RootControl(ui);
    root->setFrame(0, 0, 400, 400);
    auto* area = new ScrollArea(ui);
    area->setFrame(0, 0, 200, 200);
    area->parent.set(root);
    auto* bar = new ScrollArea::ScrollBar(ui, nullptr);
    bar->setFrame(10, 10, 20, 20);
    // Setting the parent, unlike installing the bar, fills neither slot. The press still makes it
    // the dragged bar, so forgetting it on deletion cannot depend on finding it in a slot.
    bar->parent.set(area);
    root->handleButtonDown(kLeftButton, {15, 15}, kMouseLeftButton);
    ASSERT_EQ(area->draggedBar(), bar);
    delete bar;
    EXPECT_EQ(area->draggedBar(), nullptr);
    root->handleButtonUp(kLeftButton, {15, 15}, 0);
}

} // namespace
} // namespace gui
