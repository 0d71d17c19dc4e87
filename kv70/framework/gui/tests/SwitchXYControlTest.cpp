// The parameter-bound switch and the XY pad over a headless form: binding, the latch, following the
// parameter, the frames, and the pad's drag with Shift, pinning at the edges and its marker.
#include <gtest/gtest.h>

#include <vector>

#include "kv70/framework/gui/SwitchControlQaln.h"
#include "kv70/framework/gui/XYControl.h"
#include "kv70/framework/gui/tests/ControlFixture.h"

#include "SwSelPictures.h"
#include "kv70/platform/Region.h"
#include "kv70/window/Picture.h"

namespace Qaln::GUI {
namespace {

using Zh::Zbl::Rect;

constexpr Rect kSwitchRect{20, 20, 60, 40};

// Keeps the event ids in order of arrival and a copy of the report of each committed value. The
// cast holds because the log listens to XY pads alone; a null payload is still logged as an event
// but adds no report.
struct PadNotices : Vesk::ControlListener {
    bool controlEvent(std::int32_t, std::int32_t eventId, void* payload) override {
        events.push_back(eventId);
        if (eventId == Vesk::kValueCommittedNotice && payload != nullptr)
            reports.push_back(*static_cast<const XYReport*>(payload));
        return false;
    }
    std::vector<std::int32_t> events;
    std::vector<XYReport> reports;
};

class SwitchQaln : public testing::ControlFixture {
protected:
    // Tests set the parameter before calling this, as binding brings the switch to its first state
    // without a tick.
    SwitchControlQaln* addSwitch(bool latched = false) {
        auto* button = new SwitchControlQaln;
        button->setId(3);
        button->setRect(kSwitchRect);
        button->setLatch(latched);
        form.addControl(button);
        button->attach(first());
        return button;
    }
    // The point (30, 30) lies inside kSwitchRect, which covers 20 to 60 across and 20 to 40 down.
    void click() {
        press(30, 30);
        release(30, 30);
    }
};

// The limit itself counts as on: 0.49 shows the switch off and 0.5 shows it on.
TEST_F(SwitchQaln, bindingShowsTheSwitchOnFromHalfTheRangeAndMarksTheParameterAsASwitch) {
    struct Case {
        float value;
        std::int32_t state;
    };
    for (const Case c : {Case{0.0f, 0}, Case{0.49f, 0}, Case{0.5f, 1}, Case{1.0f, 1}}) {
        SCOPED_TRACE(c.value);
        first().setFloat(c.value);
        SwitchControlQaln* button = addSwitch();
        EXPECT_EQ(button->getState(), c.state);
        EXPECT_TRUE(first().hasFlags(COMP::ParameterBase::kSwitch));
        form.deleteControl(3);
    }
}

// A click on a latched switch that is already on still makes a whole gesture and writes the full
// on value, so a parameter at 0.5 ends at 1.0 although the state doesn't change.
TEST_F(SwitchQaln, aClickTogglesTheParameterInsideOneGestureUnlessTheLatchHoldsItOn) {
    struct Case {
        const char* catches;
        bool latched;
        float start;
        std::int32_t state;
        float parameter;
    };
    const Case cases[] = {
        {"off turns on", false, 0.0f, 1, 1.0f},
        {"on turns off", false, 1.0f, 0, 0.0f},
        {"a latched switch turns on", true, 0.0f, 1, 1.0f},
        {"a latched switch cannot be turned off", true, 1.0f, 1, 1.0f},
        {"a latched switch at 0.5 stays on", true, 0.5f, 1, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        first().setFloat(c.start);
        SwitchControlQaln* button = addSwitch(c.latched);
        host.calls.clear();
        click();
        EXPECT_EQ(button->getState(), c.state);
        EXPECT_FLOAT_EQ(first().asFloat(), c.parameter);
        EXPECT_EQ(host.gestures(), "be");
        form.deleteControl(3);
    }
}

TEST_F(SwitchQaln, theSwitchFollowsItsParameterAndShowsItsOnOrOffFrame) {
    first().setFloat(0.0f);
    SwitchControlQaln* button = addSwitch();
    EXPECT_EQ(button->getOnFrame(), -1) << "no picture gives no frame";
    button->setFrames(2, 5);
    EXPECT_EQ(button->shownFrame(), 2);
    first().setFloat(0.75f);
    ticks(2); // the timer runs every other form tick
    EXPECT_EQ(button->getState(), 1);
    EXPECT_EQ(button->shownFrame(), 5);
    // The switch is on at this point, yet the off frame of -1 counts for it too: shownFrame falls
    // back to currentFrame instead of choosing by state.
    button->setFrames(-1, 5);
    EXPECT_EQ(button->shownFrame(), button->currentFrame()) << "an off frame of -1 leaves the frame alone";
}

TEST_F(SwitchQaln, aSwitchWithFramesDrawsTheFrameOfItsStateFromItsPicture) {
    first().setFloat(0.0f);
    auto* button = new SwitchControlQaln;
    button->setId(3);
    button->setRect(kSwitchRect);
    button->setBackgroundType(Vesk::DETAIL::PanelItem::kPictureFrame);
    // The picture has to be there before addControl, since loading reads the on frame from it: the
    // last one of the strip, 3 when counted from 0.
    button->setBackgroundPicture(kSwitchStrip);
    form.addControl(button);
    button->attach(first());
    EXPECT_EQ(button->getOnFrame(), 3) << "loading takes the picture's last frame";
    button->setFrames(1, 2);
    struct Case {
        float value;
        std::int32_t frame;
    };
    for (const Case c : {Case{0.0f, 1}, Case{1.0f, 2}}) {
        SCOPED_TRACE(c.value);
        first().setFloat(c.value);
        ticks(2);
        Zh::Rwo::Picture canvas;
        canvas.resize(kFormSize.x, kFormSize.y, true);
        // Cleared for each case, so the sampled pixel can't match because of an earlier drawing.
        canvas.clear(0);
        button->drawRegion(canvas, Zh::Zbl::Region(button->getRect()));
        EXPECT_EQ(canvas.pixelAt(kSwitchRect.left + 20, kSwitchRect.top + 10),
                  toolkit_test::stripFrameColour(c.frame));
    }
}

TEST_F(SwitchQaln, aRightPressOnAHostParameterIsConsumedWithoutToggling) {
    first().setFloat(0.0f);
    SwitchControlQaln* button = addSwitch();
    host.calls.clear();
    // Kind 1 is the press and the last argument, 2, the right button; the next line sends its
    // release. The press has to be reported as handled without opening a gesture.
    EXPECT_TRUE(mouse(30, 30, 1, 0, 2));
    mouse(30, 30, 2, 0, 2);
    EXPECT_EQ(button->getState(), 0);
    EXPECT_FLOAT_EQ(first().asFloat(), 0.0f);
    EXPECT_EQ(host.gestures(), "");
}

constexpr Rect kPadRect{100, 100, 200, 200};
// Serves both axes, as the pad is square. The marker covers 45 to 55 in the pad, which is 145 to
// 155 on the form, so a press here lands on it.
constexpr std::int32_t kPadCentre = 150;

class XYPad : public testing::ControlFixture {
protected:
    /** A 100 x 100 pad with its marker in the middle, 0.01 a pixel. */
    XYControl* addPad(float x, float y) {
        first().setFloat(x);
        second().setFloat(y);
        auto* pad = new XYControl;
        pad->setId(5);
        pad->setRect(kPadRect);
        pad->setMarkerRect({45, 45, 55, 55});
        pad->setSensitivity(0.01f, 0.01f);
        form.addControl(pad);
        pad->setParameters(&first(), &second());
        pad->xPoller().attach(first());
        pad->yPoller().attach(second());
        // Added last, so that loading and binding leave nothing in the log; the test of a press
        // outside the marker expects it to be empty without clearing it.
        pad->addListener(&notices);
        return pad;
    }
    void TearDown() override {
        // The notices go before the form, whose unloading still tells the pad's listeners.
        if (Vesk::Control* pad = form.findControl(5); pad != nullptr) pad->removeListener(&notices);
        ControlFixture::TearDown();
    }
    // The pad holds a pointer to this member, which is destroyed before the members of the base
    // fixture; TearDown therefore takes it off first.
    PadNotices notices;
};

// At 0.01 a pixel, 10 pixels are 0.1. With Shift they are 0.01 in x, giving 0.51, and 0.05 in y,
// where a move down takes 0.5 to 0.45.
TEST_F(XYPad, aDragMovesXRightAndYUpAndShiftSlowsXTenfoldAndYTwofold) {
    struct Case {
        const char* catches;
        std::int32_t dx, dy;
        std::uint32_t modifiers;
        float x, y;
    };
    const Case cases[] = {
        {"right", 10, 0, 0, 0.6f, 0.5f},
        {"up", 0, -10, 0, 0.5f, 0.6f},
        {"right with Shift", 10, 0, Zh::Rwo::kShiftBit, 0.51f, 0.5f},
        {"down with Shift", 0, 10, Zh::Rwo::kShiftBit, 0.5f, 0.45f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        addPad(0.5f, 0.5f);
        // Unloading the pad of the previous case still reached the log, so it is emptied before
        // the press.
        notices.events.clear();
        notices.reports.clear();
        ASSERT_TRUE(press(kPadCentre, kPadCentre));
        move(kPadCentre + c.dx, kPadCentre + c.dy, c.modifiers);
        EXPECT_NEAR(first().asFloat(), c.x, 1e-5);
        EXPECT_NEAR(second().asFloat(), c.y, 1e-5);
        ASSERT_EQ(notices.reports.size(), 1u);
        EXPECT_EQ(notices.reports[0].cause, 1002);
        EXPECT_NEAR(notices.reports[0].x, c.x, 1e-5);
        EXPECT_TRUE(release(kPadCentre + c.dx, kPadCentre + c.dy));
        EXPECT_EQ(notices.events,
                  (std::vector<std::int32_t>{Vesk::kHighlightChangedNotice, Vesk::kInteractionBeganNotice,
                                             Vesk::kValueCommittedNotice, Vesk::kInteractionEndedNotice}))
            << "the press takes the focus first";
        form.deleteControl(5);
    }
}

// The drag is measured from the press and the values held there, not from the last pinned value.
// 0.9 + 20 x 0.01 pins at 1 and 0.1 - 0.2 pins at 0, and 20 pixels more change nothing. Back at 5
// pixels the values are 0.9 + 0.05 = 0.95 and 0.1 - 0.05 = 0.05, with no overshoot to undo first.
TEST_F(XYPad, pinnedAtAnEdgeTheMarkerKeepsItsAnchorSoThatMovingBackRespondsAtOnce) {
    XYControl* pad = addPad(0.9f, 0.1f);
    press(kPadCentre, kPadCentre);
    move(kPadCentre + 20, kPadCentre + 20);
    EXPECT_FLOAT_EQ(first().asFloat(), 1.0f);
    EXPECT_FLOAT_EQ(second().asFloat(), 0.0f);
    move(kPadCentre + 40, kPadCentre + 40);
    EXPECT_FLOAT_EQ(first().asFloat(), 1.0f);
    EXPECT_FLOAT_EQ(second().asFloat(), 0.0f);
    move(kPadCentre + 5, kPadCentre + 5);
    EXPECT_NEAR(first().asFloat(), 0.95f, 1e-5) << "five pixels right of the anchor";
    EXPECT_NEAR(second().asFloat(), 0.05f, 1e-5);
    release(kPadCentre + 5, kPadCentre + 5);
    EXPECT_FALSE(pad->hasMouseCapture());
}

// The press is inside the pad, at 70 across, but right of the marker's edge at 55. The log has to
// stay empty, so not even the focus may change.
TEST_F(XYPad, aPressOutsideTheMarkerStartsNothing) {
    XYControl* pad = addPad(0.5f, 0.5f);
    EXPECT_FALSE(press(kPadCentre + 20, kPadCentre));
    EXPECT_FALSE(pad->hasMouseCapture());
    move(kPadCentre + 30, kPadCentre);
    release(kPadCentre + 30, kPadCentre);
    EXPECT_FLOAT_EQ(first().asFloat(), 0.5f);
    EXPECT_TRUE(notices.events.empty());
}

// The marker travels over the pad less its own size: 90 x 0.25 = 22.5, cut to 22. A larger y
// stands higher, so 0.75 leaves the same 22 from the top. The right and bottom edges are
// exclusive: 31 is the last coloured pixel.
TEST_F(XYPad, theMarkerStandsWhereTheParametersPutItInTheColourOfItsState) {
    struct Case {
        std::int32_t state;
        std::uint32_t colour;
    };
    for (const Case c : {Case{0, 0xFF0000FF}, Case{1, 0xFFFF0000}, Case{2, 0xFF00FF00}}) {
        SCOPED_TRACE(c.state);
        XYControl* pad = addPad(0.25f, 0.75f);
        pad->setMarkerState(c.state);
        Zh::Rwo::Picture canvas;
        canvas.resize(kFormSize.x, kFormSize.y, true);
        canvas.clear(0);
        pad->drawRegion(canvas, Zh::Zbl::Region(pad->getRect()));
        // (100 - 10) x 0.25 across and (100 - 10) x (1 - 0.75) down, 10 x 10.
        EXPECT_EQ(pad->getMarkerRect(), (Rect{22, 22, 32, 32}));
        EXPECT_EQ(canvas.pixelAt(100 + 22, 100 + 22), c.colour);
        EXPECT_EQ(canvas.pixelAt(100 + 31, 100 + 31), c.colour);
        EXPECT_EQ(canvas.pixelAt(100 + 32, 100 + 32), 0u) << "nothing beyond the marker";
        form.deleteControl(5);
    }
}

TEST_F(XYPad, aMarkerPictureShowsTheFrameOfItsStateAndALineDownFromIt) {
    // Three pads side by side, one per state, captured together.
    struct Case {
        std::int32_t state;
        std::int32_t frame;
        std::uint32_t line;
    };
    // The frame is not the state's number: state 1 shows frame 2 and state 2 shows frame 1.
    const Case cases[] = {{0, 0, 0x6466C7FF}, {1, 2, 0xC800A1FF}, {2, 1, 0xC813A8FF}};
    Zh::Rwo::Picture canvas;
    canvas.resize(kFormSize.x, kFormSize.y, true);
    // Cleared once for all three pads, which are 100 wide and start 120 apart, so none draws over
    // another.
    canvas.clear(0xFF202020);
    for (std::int32_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.state);
        XYControl* pad = addPad(0.5f, 0.5f);
        // The new id leaves 5 free for the next addPad. TearDown looks for 5 and won't find this
        // pad, so its listener has to be removed at the end of the loop body.
        pad->setId(10 + i);
        pad->setRect({20 + 120 * i, 20, 120 + 120 * i, 120});
        pad->setMarkerPicture(kMarkerStrip);
        pad->setMarkerState(c.state);
        EXPECT_EQ(pad->markerFrame(), c.frame);
        EXPECT_EQ(pad->lineColour(), c.line);
        pad->drawRegion(canvas, Zh::Zbl::Region(pad->getRect()));
        // The marker at (45, 45) of the pad, its line from its bottom row to the pad's bottom, 5 right of it.
        const std::int32_t left = 20 + 120 * i + 45;
        EXPECT_EQ(canvas.pixelAt(left + 1, 20 + 46), toolkit_test::stripFrameColour(c.frame));
        // The exact colour is checked through lineColour above; on the canvas it is enough that
        // the pixel differs from the background.
        EXPECT_NE(canvas.pixelAt(left + 5, 20 + 80), 0xFF202020u) << "the line below the marker";
        EXPECT_EQ(canvas.pixelAt(left + 5, 20 + 80), canvas.pixelAt(left + 5, 20 + 99))
            << "down to the bottom";
        EXPECT_EQ(canvas.pixelAt(left + 4, 20 + 80), 0xFF202020u) << "one pixel wide";
        pad->removeListener(&notices);
    }
    EXPECT_FALSE(toolkit_test::saveCapturePng(canvas, "xy-pad-markers").empty());
}

} // namespace
} // namespace Qaln::GUI
