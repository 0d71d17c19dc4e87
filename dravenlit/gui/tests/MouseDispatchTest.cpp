/*
 * Feeds mouse, scroll and pointer input into a root control and checks which controls in a small
 * tree react, and in what order. Each probe writes its notifications to one shared journal, which
 * the tests clear before the step of interest and then compare. A press or a handled scroll step
 * can capture the mouse, and later input follows that capture until a release, a cancel, a far
 * enough move or the control's death ends it. Time comes from the fake interface, so timers run
 * only when a test advances it. Looped cases share one fixture, so each must leave capture, hover
 * and timers at rest for the next.
 */
#include "dravenlit/gui/RootControl.h"

#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/tests/FakeInterface.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace gui;
using namespace gui::testing;

namespace {

using Point = BasicPoint<float>;
using Rect = BasicRect<float>;
using Journal = std::vector<std::string>;

/** A 200 x 100 window with a button at (20, 20, 80, 60) inside a panel covering the window. */
class DispatchFixture : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so the interface and the journal already exist
    // when the root and the probes are built on them.
    DispatchFixture() : root(new RootControl(ui)) {
        root->setFrame(0, 0, 200, 100);
        panel = new ProbeControl(ui, "panel", journal);
        panel->setFrame(0, 0, 200, 100);
        panel->parent.set(root);
        button = new ProbeControl(ui, "button", journal);
        // setFrame takes left, top, width and height: 20 + 60 and 20 + 40 give the right and
        // bottom edges 80 and 60.
        button->setFrame(20, 20, 60, 40);
        button->parent.set(panel);
    }

    /** The journal without hover notifications. */
    Journal presses() const {
        // Hover entries depend on where the previous case left the mouse, so sequence tests
        // compare this filtered copy and only the hover tests read the raw journal.
        Journal out;
        for (const std::string& line : journal) {
            if (line.find(":entered") == std::string::npos && line.find(":exited") == std::string::npos)
                out.push_back(line);
        }
        return out;
    }

    FakeInterface ui;
    Journal journal;
    RootControl* root;
    ProbeControl* panel;
    ProbeControl* button;
};

// One input event in window coordinates. A move ignores the button field, so its value there has
// no effect.
struct Step {
    enum Kind { down, move, up } kind;
    int button;
    Point at;
    int flags;
};

// Replays the steps through the root only, so it remains usable when a step deletes the control
// that received it.
void run(RootControl& root, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        switch (s.kind) {
        case Step::down:
            root.handleButtonDown(s.button, s.at, s.flags);
            break;
        case Step::move:
            root.handleMouseMove(s.at, s.flags);
            break;
        case Step::up:
            root.handleButtonUp(s.button, s.at, s.flags);
            break;
        }
    }
}

/** A probe that deletes itself in one of its own handlers, after the base behaviour ran. (An event must not
    delete the control that fires it: the event dies while it fires.) */
class DoomedProbe : public ProbeControl {
public:
    enum class In { mouseDown, doubleClicked, clicked, mouseUp, mouseEntered, mouseExited, mouseMove };
    DoomedProbe(UserInterface& ui, Journal& log, In where) : ProbeControl(ui, "victim", log), at(where) {}

    void mouseDown(int b, Point p, int f) override {
        after(In::mouseDown, [&] { ProbeControl::mouseDown(b, p, f); });
    }
    void doubleClicked() override {
        after(In::doubleClicked, [&] { ProbeControl::doubleClicked(); });
    }
    void clicked() override {
        after(In::clicked, [&] { ProbeControl::clicked(); });
    }
    void mouseUp(int b, Point p, int f) override {
        after(In::mouseUp, [&] { ProbeControl::mouseUp(b, p, f); });
    }
    void mouseEntered() override {
        after(In::mouseEntered, [&] { ProbeControl::mouseEntered(); });
    }
    void mouseExited() override {
        after(In::mouseExited, [&] { ProbeControl::mouseExited(); });
    }
    void mouseMove(Point p, int f) override {
        after(In::mouseMove, [&] { ProbeControl::mouseMove(p, f); });
    }

private:
    // Runs the base handler first, so the journal entry is written and the normal behaviour takes
    // place before the control may die. Handlers can nest, for example a release that leads to a
    // click, so an inner one may already have deleted the object when the outer one resumes.
    template <class Base> void after(In where, const Base& base) {
        // Taken before the base call, because afterwards the object may be gone and could no
        // longer be asked for its token.
        const std::weak_ptr<const void> alive = liveness();
        base();
        // The order of the test matters: the member "at" may be read only once the token shows
        // that the object still exists. Nothing may touch the object after the delete.
        if (!alive.expired() && where == at) delete this;
    }
    In at;
};

/** A probe that deletes itself when told to by a deferred call, and, when asked, from a scroll phase. */
class SelfDeletingProbe : public ProbeControl {
public:
    using ProbeControl::ProbeControl;
    static constexpr int kDeleteCode = 7;
    // Arrives from the interface's queue, when no handler of this control is on the stack. Other
    // codes are ignored.
    void handleDeferredCall(int code, int) override {
        if (code == kDeleteCode) delete this;
    }
    bool scrolled(ScrollPhase phase, Point point, int flags, Point speed, Point pixels) override {
        // Deletes before the base class is called, so a deleted probe leaves no entry for the
        // begin phase. The return value is a constant because no member may be read any more.
        if (deleteOnScrollBegin && phase == ScrollPhase::begin) {
            delete this;
            return false;
        }
        return ProbeControl::scrolled(phase, point, flags, speed, pixels);
    }
    // Only queues the request; the probe lives on until the frame queue is processed, which lets
    // an event handler ask for the deletion of the control that is firing.
    void postDeletion() { userInterface().post(*this, kDeleteCode, 0, UserInterface::QueueKind::frame); }
    bool deleteOnScrollBegin = false;
};

} // namespace

TEST_F(DispatchFixture, pressAndReleaseSequencesEndInTheRightClicks) {
    struct Case {
        std::vector<Step> steps;
        bool doubleClickEnabled;
        Journal expected;
        const char* catches;
    };
    // Each case lists the steps, whether the button handles double clicks, and the filtered
    // journal. In the double-click case the second press produces doubleClicked at once and uses
    // up the pending click, so its release adds only up0. With the handling off, the same four
    // steps give two full clicks.
    const Case cases[] = {
        {{{Step::down, 0, {30, 30}, 8}, {Step::up, 0, {31, 31}, 0}},
         true,
         {"button:down0", "button:up0", "button:clicked"},
         "a press and release inside clicks"},
        {{{Step::down, 0, {30, 30}, 8}, {Step::move, 0, {150, 90}, 8}, {Step::up, 0, {150, 90}, 0}},
         true,
         {"button:down0", "button:up0"},
         "a release outside the pressed control still reaches it but does not click"},
        {{{Step::down, 1, {30, 30}, 16}, {Step::up, 1, {30, 30}, 0}},
         true,
         {"button:down1", "button:up1", "button:rightClicked"},
         "a right press and release right-clicks"},
        {{{Step::down, 1, {30, 30}, 16}, {Step::up, 0, {30, 30}, 0}},
         true,
         {"button:down1", "button:up0", "button:rightClicked"},
         "the pending flag, not the released button, decides"},
        {{{Step::down, 0, {30, 30}, 8}, {Step::up, 0, {30, 30}, 0}, {Step::down, 0, {30, 30}, 72},
          {Step::up, 0, {30, 30}, 0}},
         true,
         {"button:down0", "button:up0", "button:clicked", "button:down0", "button:doubleClicked", "button:up0"},
         "a double-click press double-clicks and its release does not click again"},
        {{{Step::down, 0, {30, 30}, 8}, {Step::up, 0, {30, 30}, 0}, {Step::down, 0, {30, 30}, 72},
          {Step::up, 0, {30, 30}, 0}},
         false,
         {"button:down0", "button:up0", "button:clicked", "button:down0", "button:up0", "button:clicked"},
         "without double-click handling the second release clicks again"},
        {{{Step::down, 0, {30, 30}, 128 | 8}, {Step::up, 0, {30, 30}, 128}},
         true,
         {"button:down1", "button:up1", "button:rightClicked"},
         "flag 128 alone turns a left press and its release into right ones"},
        {{{Step::down, 0, {30, 30}, 128 | 1 | 8}, {Step::up, 0, {30, 30}, 128 | 1}},
         true,
         {"button:down0", "button:up0", "button:clicked"},
         "with another modifier flag 128 changes nothing"},
        {{{Step::down, 0, {150, 80}, 8}, {Step::up, 0, {150, 80}, 0}},
         true,
         {"panel:down0", "panel:up0", "panel:clicked"},
         "a press beside the button goes to the panel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        journal.clear();
        // Set for every case, since the button is shared and would otherwise keep the value of the
        // case before.
        button->doubleClickEnabled.set(c.doubleClickEnabled);
        for (const Step& s : c.steps) {
            if (s.kind == Step::down) root->handleButtonDown(s.button, s.at, s.flags);
            if (s.kind == Step::move) root->handleMouseMove(s.at, s.flags);
            if (s.kind == Step::up) root->handleButtonUp(s.button, s.at, s.flags);
        }
        EXPECT_EQ(presses(), c.expected);
        EXPECT_EQ(root->captured(), nullptr) << "every sequence ends with the capture released";
        EXPECT_FALSE(root->isLeftButtonDown());
    }
}

TEST_F(DispatchFixture, aPressCapturesTheMouseForTheControlThatWasPressed) {
    root->handleButtonDown(0, {30, 30}, 8);
    EXPECT_EQ(root->captured(), button);
    EXPECT_EQ(button->mouseState(), MouseState::pressed);
    EXPECT_TRUE(root->isLeftButtonDown());
    journal.clear();
    root->handleMouseMove({190, 95}, 8);   // far outside, still the button's
    // Points reach a control in its own coordinates: 190 - 20 = 170 and 95 - 20 = 75, not limited
    // to its 60 x 40 size while it holds the capture.
    EXPECT_EQ(button->lastMousePoint().x, 170);
    EXPECT_EQ(button->lastMousePoint().y, 75);
    root->handleButtonUp(0, {190, 95}, 0);
    EXPECT_EQ(button->mouseState(), MouseState::free);
    // With nothing captured, the root itself is the target again.
    EXPECT_EQ(root->mouseTarget(), root);
}

TEST_F(DispatchFixture, aControlTooTransparentToHitLeavesThePressToItsParent) {
    // At 240 the button is already passed over by the hit test, so a press on its area finds the
    // panel behind it.
    button->opacity.set(240);
    root->handleButtonDown(0, {30, 30}, 8);
    root->handleButtonUp(0, {30, 30}, 0);
    EXPECT_EQ(presses(), (Journal{"panel:down0", "panel:up0", "panel:clicked"}));
}

TEST_F(DispatchFixture, hoverEntersOutermostFirstAndExitsInnermostFirst) {
    root->handleMouseMove({30, 30}, 0);
    EXPECT_EQ(journal, (Journal{"panel:entered", "button:entered"}));
    journal.clear();
    // This point is off the button but still on the panel, so only the button is left and the
    // panel gets no second entry.
    root->handleMouseMove({150, 30}, 0);
    EXPECT_EQ(journal, (Journal{"button:exited"}));
    // A control whose hoverChild() is itself is the innermost one under the mouse.
    EXPECT_EQ(panel->hoverChild(), panel);
    journal.clear();
    root->clearHover();
    EXPECT_EQ(journal, (Journal{"panel:exited"}));
}

TEST_F(DispatchFixture, aDraggableControlFollowsTheMouseInsideItsParent) {
    button->draggable.set(true);
    // The press grabs the button 10 points in from its left and top edges, and the drag keeps that
    // offset: a mouse at (50, 40) puts the corner at (40, 30).
    root->handleButtonDown(0, {30, 30}, 8);
    root->handleMouseMove({50, 40}, 8);
    EXPECT_FLOAT_EQ(button->frame.get().left, 40);
    EXPECT_FLOAT_EQ(button->frame.get().top, 30);
    // The mouse point is first limited to the panel, giving (200, 0); minus the grab offset of 10
    // the corner becomes (190, -10). The button itself may therefore stick out of its parent.
    root->handleMouseMove({500, -300}, 8);   // the grabbed point stops at the parent's edge
    EXPECT_FLOAT_EQ(button->frame.get().left, 190);
    EXPECT_FLOAT_EQ(button->frame.get().top, -10);
    root->handleButtonUp(0, {500, -300}, 0);
    root->handleMouseMove({10, 10}, 0);
    EXPECT_FLOAT_EQ(button->frame.get().left, 190) << "the drag ends with the release";
}

TEST_F(DispatchFixture, cancelMouseEndsAGestureWithoutAClick) {
    root->handleButtonDown(0, {30, 30}, 8);
    journal.clear();
    // The gesture is closed by a release outside the control, so the button hears its up and the
    // pending click is dropped.
    button->cancelMouse();
    EXPECT_EQ(presses(), (Journal{"button:up0"}));
    EXPECT_EQ(root->captured(), nullptr);
}

TEST_F(DispatchFixture, handOverMovesAPressToAnotherControl) {
    auto* popup = new ProbeControl(ui, "popup", journal);
    popup->setFrame(100, 0, 100, 100);
    popup->parent.set(root);
    root->handleButtonDown(0, {30, 30}, 8);
    journal.clear();
    // Both points are in the button's coordinates: the first is where the press began, the second
    // where the mouse is now.
    Control::handOverMouse(*button, *popup, {10, 10}, {90, 10}, 8);
    // The release at the press point completes the press on the first control.
    EXPECT_EQ(presses(), (Journal{"button:up0", "button:clicked", "popup:down0"}));
    EXPECT_EQ(root->captured(), popup);
    EXPECT_EQ(button->mouseState(), MouseState::free);
    EXPECT_EQ(popup->mouseState(), MouseState::pressed);
    // The current point (90, 10) of the button is (110, 30) in the window and (10, 30) in the popup.
    EXPECT_FLOAT_EQ(popup->lastMousePoint().x, 10);
    EXPECT_FLOAT_EQ(popup->lastMousePoint().y, 30);
    // The popup holds a complete press of its own, so a release inside it would click.
    EXPECT_TRUE(popup->isClickPending());
}

namespace {

/** Steps are at the button unless said otherwise; times are fake milliseconds since the previous step. */
struct ScrollStep {
    std::uint32_t after;
    float pixels;
    Point at;
};

} // namespace

TEST_F(DispatchFixture, scrollStepsGroupIntoGesturesWithPhases) {
    struct Case {
        bool takes;
        std::vector<ScrollStep> steps;
        std::uint32_t settle;
        Journal expected;
        const char* catches;
    };
    // Phase 0 begins a gesture, 1 is a step and 2 ends it. The button does not take the begin, so
    // the panel hears it too; a step the button takes stops there. In the first case the steps
    // fall at 0, 400 and 899 ms, so the end is due at 1399 ms and the check at 1398 ms must not
    // see it yet.
    const Case cases[] = {
        {true,
         {{0, 25, {30, 30}}, {400, 25, {30, 30}}, {499, -25, {30, 30}}},
         499,
         {"button:scroll0", "panel:scroll0", "button:scroll1", "button:scroll1", "button:scroll1"},
         "steps within 500 ms form one gesture and its end waits 500 ms after the last"},
        {true,
         {{0, 25, {30, 30}}},
         500,
         {"button:scroll0", "panel:scroll0", "button:scroll1", "button:scroll2"},
         "the end follows 500 ms after the last handled step"},
        {false,
         {{0, 25, {30, 30}}, {100, 25, {30, 30}}},
         1000,
         {"button:scroll0", "panel:scroll0", "button:scroll1", "panel:scroll1", "button:scroll0", "panel:scroll0",
          "button:scroll1", "panel:scroll1"},
         "a step nobody takes starts no timer, so the next one begins a new gesture"},
        {true, {{0, 0, {30, 30}}}, 1000, {}, "a step without pixels is ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        journal.clear();
        button->takesScroll = c.takes;
        // Hovering the button first is needed for the capture, because a step taken by a control
        // that is not hovered captures nothing.
        root->handleMouseMove({30, 30}, 0);
        for (const ScrollStep& s : c.steps) {
            ui.advance(s.after);
            // The speed is the same non-zero value in every case, so the case without pixels shows
            // that the pixels alone decide whether a step counts.
            root->handleScroll(s.at, 0, {0, 0.01f}, {0, s.pixels});
        }
        ui.advance(c.settle);
        EXPECT_EQ(presses(), c.expected);
        // Lets a gesture that is still open reach its end, and the move after it goes far enough
        // to release a scroll capture, so the next case starts fresh.
        ui.advance(1000);
        root->handleMouseMove({150, 90}, 0);
        EXPECT_EQ(root->captured(), nullptr);
    }
}

TEST_F(DispatchFixture, theControlTakingAScrollHoldsItUntilTheMouseMovesMoreThanFourPoints) {
    struct Case {
        float dx;
        bool keeps;
        const char* catches;
    };
    // The limit itself still keeps the capture; the two values sit on either side of a strict
    // "more than" comparison.
    const Case cases[] = {
        {4.0f, true, "four points keep the scroll capture"},
        {4.01f, false, "just beyond four points release it"},
    };
    button->takesScroll = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        root->handleMouseMove({30, 30}, 0);
        root->handleScroll({30, 30}, 0, {}, {0, 25});
        ASSERT_EQ(root->captured(), button);
        EXPECT_EQ(button->mouseState(), MouseState::scrolling);
        root->handleMouseMove({30 + c.dx, 30}, 0);
        EXPECT_EQ(root->captured() == button, c.keeps);
        // Longer than the 500 ms a gesture stays open, so its end has been delivered before the
        // capture is dropped by hand for the next case.
        ui.advance(600);
        root->setMouseCapture(nullptr);
    }
}

TEST_F(DispatchFixture, aPressDuringAScrollGestureEndsItAndGoesWhereTheMouseIs) {
    button->takesScroll = true;
    root->handleMouseMove({30, 30}, 0);
    root->handleScroll({30, 30}, 0, {}, {0, 25});
    journal.clear();
    // Although the button holds the scroll capture, the press is not sent to it: the gesture is
    // closed first and the press then goes to the panel under (150, 80).
    root->handleButtonDown(0, {150, 80}, 8);
    EXPECT_EQ(presses(), (Journal{"button:scroll2", "panel:down0"}));
    EXPECT_FALSE(root->scrollGestureTimer()->isRunning());
}

TEST_F(DispatchFixture, popupDismissalLastsTwoHundredMillisecondsAfterTheNextMove) {
    struct Case {
        std::uint32_t wait;
        int expected;
        const char* catches;
    };
    const Case cases[] = {
        {199, 2, "still dismissing at 199 ms"},
        {200, 0, "back to 0 after 199 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // State 1 waits for a mouse move. The move below starts the 200 ms, during which the state
        // reads 2, and afterwards it falls back to 0.
        ui.setPopupDismissState(1);
        EXPECT_EQ(ui.popupDismissState(), 1);
        root->handleMouseMove({10, 10}, 0);
        ui.advance(c.wait);
        EXPECT_EQ(ui.popupDismissState(), c.expected);
    }
    ui.setPopupDismissState(1);
    // A press does not wait for the 200 ms but clears the state at once.
    root->handleButtonDown(0, {150, 80}, 8);
    EXPECT_EQ(ui.popupDismissState(), 0) << "a press resets it";
    root->handleButtonUp(0, {150, 80}, 0);
}

TEST_F(DispatchFixture, aLongPressBecomesADoubleClickAfterEightHundredMilliseconds) {
    struct Case {
        std::uint32_t hold;
        Point moveTo;
        bool doubleClicks;
        const char* catches;
    };
    // The limit applies to each axis on its own: moving to (34, 34) is 4 points on both and still
    // counts as still, although the diagonal distance is about 5.7.
    const Case cases[] = {
        {800, {30, 30}, true, "a still contact for 800 ms double-clicks at its start"},
        {799, {30, 30}, false, "799 ms are not enough"},
        {800, {35, 30}, false, "moving more than 4 points cancels it"},
        {800, {34, 34}, true, "moving 4 points does not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        journal.clear();
        // The event's type is left at its default, which is a press.
        PointerEvent press;
        press.kind = 1;
        root->dispatchPointer(press, {30, 30});
        PointerEvent move;
        move.type = PointerEvent::Type::move;
        root->dispatchPointer(move, c.moveTo);
        ui.advance(c.hold);
        // Only the presence of a double click is of interest here, since the entries around it
        // differ from case to case.
        const bool doubled = std::find(journal.begin(), journal.end(), "button:doubleClicked") != journal.end();
        EXPECT_EQ(doubled, c.doubleClicks);
        PointerEvent release;
        release.type = PointerEvent::Type::release;
        root->dispatchPointer(release, c.moveTo);
        root->setMouseCapture(nullptr);
        // Runs the clock past the long-press time, so nothing started in this case can fire in the
        // next one.
        ui.advance(1000);
    }
}

TEST_F(DispatchFixture, aPointerDragHandedToAnAncestorMovesThePressThere) {
    // With this flag value a drag that begins on the button is offered to an ancestor once it
    // passes the threshold.
    button->pointerFlags.set(2);
    PointerEvent press;
    press.kind = 1;
    root->dispatchPointer(press, {30, 30});
    journal.clear();
    PointerEvent move;
    move.type = PointerEvent::Type::move;
    // A move of 20 points exceeds the threshold of 4, so the button is released without a click
    // and the panel receives a press in its place.
    root->dispatchPointer(move, {50, 30});
    EXPECT_EQ(presses(), (Journal{"button:up0", "panel:down0"}));
    EXPECT_EQ(root->captured(), panel);
    // The panel sits at the window's origin, so its own coordinate equals the window coordinate
    // 50.
    EXPECT_FLOAT_EQ(panel->lastMousePoint().x, 50);
    ui.setLongPressTimer(false);
}

TEST_F(DispatchFixture, entersShowTheToolTipAndLeavingWithdrawsIt) {
    RecordingListener listener;
    ui.addListener(listener);
    button->toolTip.set("Gain");
    root->handleMouseMove({30, 30}, 0);
    ui.advance(1500);
    root->handleMouseMove({150, 90}, 0);
    ASSERT_EQ(listener.toolTips.size(), 2u);
    EXPECT_EQ(listener.toolTips[0].text, "Gain");
    EXPECT_EQ(listener.toolTips[1].text, "");
    // The listener is local to this test while the interface belongs to the fixture and lives
    // longer, so it has to be taken out before the test returns.
    ui.removeListener(listener);
}

TEST(MouseDispatch, theDragThresholdIsMoreThanFourPointsOnEitherAxis) {
    // Four points on both axes at once stay within the limit, because the axes are compared
    // separately and the sign does not matter.
    EXPECT_FALSE(dragThresholdExceeded({0, 0}, {4, -4}));
    EXPECT_TRUE(dragThresholdExceeded({0, 0}, {4.01f, 0}));
    EXPECT_TRUE(dragThresholdExceeded({0, 0}, {0, -4.01f}));
}

TEST_F(DispatchFixture, pointerEventsPreferFlaggedChildrenUnlessALaterOneEnclosesThem) {
    struct Case {
        int backFlags;
        Rect frontFrame;
        int frontFlags;
        const char* expected;
        const char* catches;
    };
    // Frames here are given by their edges, so (25, 25, 40, 40) lies inside the back probe's (20,
    // 20, 50, 50) and does not enclose it, while (0, 0, 200, 100) does. The test point (30, 30) is
    // inside both probes in every case.
    const Case cases[] = {
        {0, {25, 25, 40, 40}, 0, "front", "without flags the frontmost hit wins"},
        {1, {25, 25, 40, 40}, 0, "back", "a preferred child stays best against a later plain one"},
        {1, {0, 0, 200, 100}, 0, "front", "a later child enclosing the preferred one takes over"},
        {1, {25, 25, 40, 40}, 1, "front", "between two preferred children the front one wins"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        journal.clear();
        auto* back = new ProbeControl(ui, "back", journal);
        back->setFrame(20, 20, 30, 30);
        back->pointerFlags.set(c.backFlags);
        back->parent.set(panel);
        auto* front = new ProbeControl(ui, "front", journal);
        front->frame.set(c.frontFrame);
        front->pointerFlags.set(c.frontFlags);
        front->parent.set(panel);
        PointerEvent press;
        panel->dispatchPointer(press, {30, 30});
        EXPECT_EQ(presses(), (Journal{std::string(c.expected) + ":down0"}));
        // Stops the long-press timer before the probes are deleted, so that it cannot go off after
        // they are gone.
        ui.setLongPressTimer(false);
        // Both must leave the panel, or they would take part in the hit test of the next case.
        delete front;
        delete back;
    }
}

TEST_F(DispatchFixture, scrollSpeedsAreClampedAndTriedBeforePixels) {
    // Overrides only the two scroll hooks and keeps the standard scroll handling above them, so
    // the recorded calls show how that handling splits one step by kind and axis.
    struct Recorder : Control {
        using Control::Control;
        bool scrollBySpeed(Point, int, float amount, int axis) override {
            calls.push_back({'s', axis, amount});
            return false;
        }
        bool scrollByPixels(Point, int, float amount, int axis) override {
            calls.push_back({'p', axis, amount});
            // Accepts only the second axis, which is enough for the whole step to count as taken
            // and for the control to capture it.
            return axis == 1;
        }
        struct Call {
            char kind;
            int axis;
            float amount;
        };
        std::vector<Call> calls;
    };
    auto* wheel = new Recorder(ui);
    wheel->setFrame(100, 0, 100, 100);
    wheel->parent.set(root);
    root->handleMouseMove({150, 50}, 0);
    root->handleScroll({150, 50}, 0, {-3.0f, 0.5f}, {10.0f, 25.0f});
    // Refusing the speeds makes the pixels be tried as well: two calls for the speeds -3 (limited
    // to -1) and 0.5, then two for the pixels 10 and 25.
    ASSERT_EQ(wheel->calls.size(), 4u);
    EXPECT_EQ(wheel->calls[0].kind, 's');
    EXPECT_FLOAT_EQ(wheel->calls[0].amount, -1.0f) << "speed clamped to -1 .. 1";
    EXPECT_FLOAT_EQ(wheel->calls[1].amount, 0.5f);
    EXPECT_EQ(wheel->calls[2].kind, 'p');
    EXPECT_FLOAT_EQ(wheel->calls[3].amount, 25.0f) << "pixels pass unchanged";
    EXPECT_EQ(root->captured(), wheel);
    ui.advance(500);
}

TEST_F(DispatchFixture, aControlDeletedByItsOwnHandlerEndsTheDispatchSafely) {
    using In = DoomedProbe::In;
    struct Case {
        In where;
        std::vector<Step> steps;
        const char* catches;
    };
    // Each case uses the shortest sequence that reaches the handler in question, and most go on
    // with further input, which must then find its way without the dead control.
    const Case cases[] = {
        {In::doubleClicked,
         {{Step::down, 0, {30, 30}, 8 | kMouseDoubleClick}, {Step::up, 0, {30, 30}, 0}},
         "a double click: the rest of the press must not touch the dead control"},
        {In::mouseEntered,
         {{Step::move, 0, {30, 30}, 0}, {Step::move, 0, {31, 31}, 0}},
         "entering: neither its tool tip nor its move is read"},
        {In::mouseExited,
         {{Step::move, 0, {30, 30}, 0}, {Step::move, 0, {150, 80}, 0}},
         "leaving: the parent's hover moves on"},
        {In::mouseDown,
         {{Step::down, 0, {30, 30}, 8}, {Step::up, 0, {30, 30}, 0}},
         "the press: the capture ends with the control"},
        {In::mouseMove,
         {{Step::down, 0, {30, 30}, 8}, {Step::move, 0, {40, 40}, 8}, {Step::up, 0, {40, 40}, 0}},
         "a move while pressed"},
        {In::mouseUp, {{Step::down, 0, {30, 30}, 8}, {Step::up, 0, {30, 30}, 0}}, "the release"},
        {In::clicked, {{Step::down, 0, {30, 30}, 8}, {Step::up, 0, {30, 30}, 0}}, "the click"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // The victim has the button's frame and is added later, so it lies in front and takes the
        // input until it dies; afterwards the same point belongs to the button.
        auto* victim = new DoomedProbe(ui, journal, c.where);
        victim->setFrame(20, 20, 60, 40);
        victim->parent.set(panel);
        victim->toolTip.set("tip");
        const std::weak_ptr<const void> alive = victim->liveness();
        // Kept only to be compared with the hover pointer, never followed, as the object is dead
        // by then.
        const Control* victimAddress = victim;
        run(*root, c.steps);
        EXPECT_TRUE(alive.expired());
        EXPECT_EQ(root->captured(), nullptr);
        EXPECT_NE(panel->hoverChild(), victimAddress);
        // Repeats a hover and a click at the same spot to show that no state left by the victim
        // disturbs later input.
        run(*root, {{Step::move, 0, {30, 30}, 0}, {Step::down, 0, {30, 30}, 8}, {Step::up, 0, {30, 30}, 0}});
        EXPECT_EQ(panel->hoverChild(), button) << "the window goes on working";
        // Takes the mouse off the button, so the next victim is entered afresh.
        root->handleMouseMove({150, 80}, 0);
    }
}

TEST_F(DispatchFixture, aControlDeletedByItsOwnScrollBeginLetsTheStepGoToTheWindow) {
    auto* scroller = new SelfDeletingProbe(ui, "scroller", journal);
    scroller->setFrame(100, 20, 40, 40);
    scroller->parent.set(panel);
    scroller->deleteOnScrollBegin = true;
    const std::weak_ptr<const void> alive = scroller->liveness();
    root->handleButtonDown(0, {110, 30}, 8); // the press captures: the scroll goes to the scroller
    ASSERT_EQ(root->captured(), scroller);
    journal.clear();
    // The begin phase goes to the capturing scroller, which deletes itself. The step phase then
    // looks for its target anew and finds the panel, which is why the panel hears phase 1 without
    // ever hearing phase 0.
    root->handleScroll({110, 30}, 0, {}, {0, 25});
    EXPECT_TRUE(alive.expired());
    EXPECT_EQ(root->captured(), nullptr);
    EXPECT_EQ(presses(), (Journal{"panel:scroll1"}))
        << "the step goes to the target of now, not the dead one";
}

TEST_F(DispatchFixture, aHandlerPostingItsControlsDeletionDeletesItAtTheNextQueueRun) {
    auto* victim = new SelfDeletingProbe(ui, "victim", journal);
    victim->setFrame(20, 20, 60, 40);
    victim->parent.set(panel);
    struct Poster {
        SelfDeletingProbe* probe;
        void post() { probe->postDeletion(); }
    } poster{victim};
    // The handler runs inside the probe's own event, which must not be destroyed while it fires,
    // so it posts the deletion instead of carrying it out.
    victim->clickedEvent.add(NotifyEvent::bind(poster, &Poster::post));
    const std::weak_ptr<const void> alive = victim->liveness();
    run(*root, {{Step::down, 0, {30, 30}, 8}, {Step::up, 0, {30, 30}, 0}});
    EXPECT_FALSE(alive.expired()) << "the dispatch ends before the deletion";
    EXPECT_EQ(presses(), (Journal{"victim:down0", "victim:up0", "victim:clicked"}));
    ui.processQueue(UserInterface::QueueKind::frame);
    EXPECT_TRUE(alive.expired());
    EXPECT_EQ(panel->children(), (std::vector<Control*>{button}));
}

TEST_F(DispatchFixture, removingTheHoveredChildMovesTheHoverToItsParent) {
    struct Case {
        bool deleteAll;
        Journal heard;
        const char* catches;
    };
    // In both cases the hover falls back to the button. They differ in what the child hears: one
    // that is merely removed still exists and is told, one being destroyed is not.
    const Case cases[] = {
        {false, {"inner:exited"}, "the hovered child is taken out of the tree and told it was left"},
        {true, {}, "every child is deleted: a dying control hears nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        auto* inner = new ProbeControl(ui, "inner", journal);
        inner->setFrame(5, 5, 10, 10);
        inner->parent.set(button);
        // The inner probe covers (25, 25) to (35, 35) in the window, so the hover runs from the
        // panel through the button to it.
        root->handleMouseMove({30, 30}, 0);
        ASSERT_EQ(button->hoverChild(), inner);
        journal.clear();
        if (c.deleteAll) {
            Control::deleteChildren(*button);
        } else {
            inner->parent.set(nullptr);
            EXPECT_EQ(inner->hoverChild(), nullptr) << "the removed child's own hover is cleared";
            delete inner;
        }
        EXPECT_EQ(journal, c.heard);
        EXPECT_EQ(button->hoverChild(), button);
        EXPECT_EQ(panel->hoverChild(), button);
        root->handleMouseMove({150, 80}, 0);
    }
}

TEST_F(DispatchFixture, theWindowHearsTheMoveThatEndsAScrollCapture) {
    button->takesScroll = true;
    root->handleMouseMove({30, 30}, 0);
    root->handleScroll({30, 30}, 0, {}, {0, 25});
    ASSERT_EQ(root->captured(), button);
    journal.clear();
    // The scroll gesture is closed and its capture released before the same move is passed on as
    // ordinary hover. The panel logs nothing, having been hovered all along.
    root->handleMouseMove({150, 80}, 0);
    EXPECT_EQ(root->captured(), nullptr);
    EXPECT_EQ(panel->hoverChild(), panel) << "the tree under the mouse gets the move once the capture ends";
    EXPECT_EQ(journal, (Journal{"button:scroll2", "button:exited"}));
}

TEST_F(DispatchFixture, aScrollCapturesOnlyAHoveredControlAndNeverOnItsEnd) {
    struct Case {
        bool hovered;
        Control* captured;
        const char* catches;
    };
    const Case cases[] = {
        {true, button, "a hovered control that takes a step holds the gesture"},
        {false, nullptr, "without hover the step is taken but nothing is captured"},
    };
    button->takesScroll = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        if (c.hovered) root->handleMouseMove({30, 30}, 0);
        root->handleScroll({30, 30}, 0, {}, {0, 25});
        EXPECT_EQ(root->captured(), c.captured);
        ui.advance(600);
        root->setMouseCapture(nullptr);
        // Needed for the second case, which has to scroll over a button that is not hovered.
        root->clearHover();
    }
    // The end phase taken by a hovered control captures nothing.
    panel->takesScrollEnd = true;
    root->handleMouseMove({10, 10}, 0);
    ASSERT_EQ(panel->hoverChild(), panel);
    journal.clear();
    // Called directly with no gesture running, to deliver the end phase alone to the hovered
    // panel.
    root->endScrollGesture();
    EXPECT_EQ(presses(), (Journal{"panel:scroll2"}));
    EXPECT_EQ(root->captured(), nullptr);
    EXPECT_EQ(panel->mouseState(), MouseState::free);
}

TEST_F(DispatchFixture, cancelMouseOfAFreeControlGoesToTheChildAtTheOutsidePoint) {
    auto* edge = new ProbeControl(ui, "edge", journal);
    edge->setFrame(-40, -10, 40, 20); // covers the point where cancelled gestures end
    edge->parent.set(root);
    // The root holds no gesture of its own, so the outside release is passed down by position and
    // reaches the child lying there.
    root->cancelMouse();
    EXPECT_EQ(presses(), (Journal{"edge:up0"})) << "released outside: no click";
}

TEST_F(DispatchFixture, onlyTheCapturedControlEndsTheCapture) {
    root->handleButtonDown(0, {30, 30}, 8);
    ASSERT_EQ(root->captured(), button);
    panel->setMouseState(MouseState::pressed); // a stale state of a control that holds nothing
    // Cancelling resets the panel's own state but must leave the capture alone, since it belongs
    // to the button, whose press is still going on.
    panel->cancelMouse();
    EXPECT_EQ(root->captured(), button);
    EXPECT_EQ(panel->mouseState(), MouseState::free);
    root->handleButtonUp(0, {30, 30}, 0);
    EXPECT_EQ(root->captured(), nullptr);
}

TEST_F(DispatchFixture, aControlDestroyedDuringItsScrollGestureLeavesNeitherCaptureNorTimer) {
    auto* scroller = new ProbeControl(ui, "scroller", journal);
    scroller->setFrame(100, 20, 40, 40);
    scroller->parent.set(panel);
    scroller->takesScroll = true;
    root->handleMouseMove({110, 30}, 0);
    root->handleScroll({110, 30}, 0, {}, {0, 25});
    ASSERT_EQ(root->captured(), scroller);
    ASSERT_TRUE(root->scrollGestureTimer()->isRunning());
    journal.clear();
    // Destruction has to undo both things the gesture set up: a capture left behind would point at
    // a dead control, and a running timer would later deliver an end to it.
    delete scroller;
    EXPECT_EQ(presses(), Journal{});
    EXPECT_FALSE(root->scrollGestureTimer()->isRunning());
    EXPECT_EQ(root->captured(), nullptr);
}

TEST_F(DispatchFixture, draggingInsideAnInvertedParentKeepsTheClampBoundsOrdered) {
    // A parent whose frame is inverted has a negative width: the upper bound is raised to the lower.
    panel->frame.set({0, 0, -50, -50});
    auto* knob = new ProbeControl(ui, "knob", journal);
    knob->setFrame(0, 0, 10, 10);
    knob->parent.set(panel);
    knob->draggable.set(true);
    // The handlers are called directly on the knob, so no hit test or capture takes part, only the
    // drag calculation.
    knob->mouseDown(0, {5, 5}, 8);
    knob->mouseMove({30, 30}, 8);
    // With the upper bound raised to 0 the range is 0 to 0, so the mouse point becomes 0 and minus
    // the grab offset of 5 gives -5.
    EXPECT_FLOAT_EQ(knob->frame.get().left, -5);
    EXPECT_FLOAT_EQ(knob->frame.get().top, -5);
}
