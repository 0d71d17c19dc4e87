/*
 * Plays scripted mouse, time and client steps against a popup button in a small window and checks
 * what is open, pinned, logged and changed afterwards. PopupWindow builds the scene, and its run()
 * turns each step into a call on the root control, the interface's clock or the button. Results
 * come back by three ways: the controls' own state, the host's gesture log and the journal of the
 * probe controls. Most tests are tables of cases, each played in a window of its own, so no state
 * passes from one case to the next. The last two tests build a smaller scene by hand.
 */
#include "dravenlit/gui/PopupButton.h"

#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/FloatValueButton.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/Overlay.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/gui/tests/HostGestureLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gui {
namespace {

using PopupBehavior = PopupButton::PopupBehavior;
using PopupEntries = std::vector<std::string>;

/** One step of the user's hand, of time passing, or of what a client or a native menu does. */
struct PopupStep {
    // Which other fields count depends on the kind: the mouse steps down, move and up use the
    // point and the flags, wheel uses the point alone, wait uses ms alone, and the rest use none.
    enum Kind { down, move, up, wheel, wait, menuOpens, mouseLeavesWindow, hold, unhold } kind;
    BasicPoint<float> at;
    int flags = kMouseLeftButton;
    std::uint32_t ms = 0;
};

// The flags replace the default instead of adding to it, so a press with Ctrl has to name the left
// button too.
PopupStep popupPress(BasicPoint<float> at, int flags = kMouseLeftButton) {
    return {PopupStep::down, at, flags};
}
// The left button's flag goes with each move, also in the hover cases where no press came before.
PopupStep popupMove(BasicPoint<float> at) {
    return {PopupStep::move, at, kMouseLeftButton};
}
// The flags are 0 because they tell the state after the event, when no button is down any more.
PopupStep popupRelease(BasicPoint<float> at) {
    return {PopupStep::up, at, 0};
}
/** One notch up; its gesture ends 500 ms after the last step. */
PopupStep popupWheelUp(BasicPoint<float> at) {
    return {PopupStep::wheel, at, 0};
}
// Delays are tested with this step alone: run() passes the time to the interface's own clock, so a
// case about 150 ms does not really wait.
PopupStep popupWait(std::uint32_t ms) {
    return {PopupStep::wait, {}, 0, ms};
}
/** A native popup menu opens, as the window layer reports it. */
PopupStep popupMenuOpens() {
    // There is no step for a menu's closing: the cases whose names speak of a dismissed menu go on
    // with a move inside the window.
    return {PopupStep::menuOpens, {}, 0};
}
/** The mouse leaves the window without a move inside it (a native menu takes it). */
PopupStep mouseLeavesPopupWindow() {
    return {PopupStep::mouseLeavesWindow, {}, 0};
}
// Holds are counted, so a case with two of these steps needs two popupClientLets steps before the
// button is free again.
PopupStep popupClientHolds() {
    return {PopupStep::hold, {}, 0};
}
PopupStep popupClientLets() {
    return {PopupStep::unhold, {}, 0};
}

// Window points of the scene below (PopupWindow).
// The button's right half, outside every forward target.
constexpr BasicPoint<float> kPopupAtButton{65.0f, 35.0f};
// The forward target's rectangle, the left of the button.
constexpr BasicPoint<float> kPopupAtTarget{35.0f, 35.0f};
// Inside the popup, which spans x 10 to 130 and y 60 to 140, but beside the value button, which
// covers x 20 to 60 and y 70 to 110 of the window.
constexpr BasicPoint<float> kPopupAtPopup{100.0f, 100.0f};
// The middle of the probe control below, away from both the button and the popup.
constexpr BasicPoint<float> kPopupAtBelow{240.0f, 140.0f};
// Only the root lies here: right of the button and above the probe, which starts at y 100.
constexpr BasicPoint<float> kPopupAtNothing{250.0f, 30.0f};

// y grows downwards, so a positive dy goes up and a negative one down. From the target's point at
// y 35, 25 up is y 10, already above the button's top edge at 20; a drag therefore goes on outside
// the button.
BasicPoint<float> popupAbove(BasicPoint<float> p, float dy) {
    return {p.x, p.y - dy};
}

/** A 300 x 200 window: the popup button at (20, 20), 60 x 30; its popup (120 x 80) at (10, 60), a child of
    the root in hover mode and of nothing otherwise; a horizontal value button (0 to 100 from 40, default 10,
    2 points a step) inside the popup is forward target 0, standing for the left 30 points of the button; a
    probe control at (200, 100), 80 x 80, lies under the modal background. The host watches the button ("p")
    and the value button ("t"). */
class PopupWindow {
public:
    // The initialisers use ui and journal, which works because both are declared before the
    // control pointers and members are built in the order of their declaration. The class deletes
    // none of its controls itself; some tests delete one to see how the others take it.
    explicit PopupWindow(PopupBehavior behavior)
        : root(new RootControl(ui)), below(new testing::ProbeControl(ui, "below", journal)),
          popup(new testing::ProbeControl(ui, "popup", journal)), slider(new FloatValueButton(ui, nullptr)),
          button(new PopupButton(ui, nullptr, 1)) {
        root->setFrame(0, 0, 300, 200);
        below->setFrame(200, 100, 80, 80);
        below->parent.set(root);
        popup->setFrame(10, 60, 120, 80);
        // In the other modes the popup starts without a parent. A modal button puts it into its
        // background on opening and takes it out again on closing, which the modal test checks.
        if (behavior == PopupBehavior::hover) popup->parent.set(root);
        slider->setFrame(10, 10, 40, 40);
        slider->parent.set(popup);
        slider->orientation.set(Orientation::horizontal);
        slider->maximum.set(100);
        slider->value.set(40);
        slider->defaultValue.set(10);
        // With acceleration the change would depend on more than the distance. Without it 20
        // points at 2 points a step are 10 steps, which takes the value from 40 to 50.
        slider->tracker().acceleration.set(false);
        button->setFrame(20, 20, 60, 30);
        button->parent.set(root);
        button->popupBehavior.set(behavior);
        button->setPopup(popup);
        // The rectangle is in the button's own coordinates: its left 30 points are x 20 to 50 of
        // the window, so a press at x 35 hits the target and one at x 65 does not.
        button->setForwardTarget(0, slider, {0, 0, 30, 30});
        // The handlers are bound to this very object, so a PopupWindow has to stay where it was
        // built while its button lives.
        button->opened.add(NotifyEvent::bind(*this, &PopupWindow::onOpened));
        button->closed.add(NotifyEvent::bind(*this, &PopupWindow::onClosed));
        // The label starts each entry of the log: "p:b" and "p:e" are the begin and the end of a
        // gesture on the button, "t:" entries belong to the value button. Tests compare the whole
        // list, so order and repeats count too.
        host.watch(*button, "p");
        host.watch(*slider, "t");
    }

    // Plays the steps in order and returns with the window as they left it, so a test can check
    // something halfway and go on with a second call.
    void run(const std::vector<PopupStep>& steps) {
        for (const PopupStep& s : steps) {
            switch (s.kind) {
            case PopupStep::down:
                root->handleButtonDown(kLeftButton, s.at, s.flags);
                break;
            case PopupStep::move:
                root->handleMouseMove(s.at, s.flags);
                break;
            case PopupStep::up:
                root->handleButtonUp(kLeftButton, s.at, s.flags);
                break;
            case PopupStep::wheel:
                root->handleScroll(s.at, 0, {0.0f, 0.05f}, {0.0f, 25.0f});
                break;
            case PopupStep::wait:
                // Within a script time passes only here; the steps between two waits happen at the
                // same moment. That lets the cases test both sides of a delay, 149 and 150 ms.
                ui.advance(s.ms);
                break;
            case PopupStep::menuOpens:
                ui.setPopupDismissState(1);
                break;
            case PopupStep::mouseLeavesWindow:
                // Unlike a move to an empty spot, this gives the root no new mouse position.
                root->clearHover();
                break;
            case PopupStep::hold:
                button->acquireHold();
                break;
            case PopupStep::unhold:
                button->releaseHold();
                break;
            }
        }
    }

    // Finds the exact text anywhere in the journal; neither the order nor the number of entries
    // matters.
    bool journalHas(const std::string& entry) const {
        return std::find(journal.begin(), journal.end(), entry) != journal.end();
    }
    /** Modal backgrounds still alive, deleted or not by their deferred call. */
    int liveBackgrounds() const {
        // Goes through the interface's list and not through the button, which forgets its
        // background on closing while the object itself still waits for deletion.
        const std::vector<Component*>& all = ui.components();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [](Component* c) {
            return dynamic_cast<PopupButton::ModalBackground*>(c) != nullptr;
        }));
    }

    // Declared before the interface: its teardown may still reach them.
    test::HostGestureLog host;
    std::vector<std::string> journal;
    int opens = 0;
    int closes = 0;

    testing::FakeInterface ui;
    RootControl* root;
    testing::ProbeControl* below;
    testing::ProbeControl* popup;
    FloatValueButton* slider;
    PopupButton* button;

private:
    void onOpened() { ++opens; }
    void onClosed() { ++closes; }
};

TEST(PopupButton, hoverOpensAndClosesAfterTheDelayAndHoldsBackAroundPopupMenus) {
    struct Case {
        const char* catches;
        std::vector<PopupStep> steps;
        bool open;
        // Counts the notifications apart from the final state, so that a popup which opened and
        // closed again in between is noticed: leaving it and waiting ends with open false, but 1
        // and 1 here.
        int opens;
        int closes;
    };
    // The delay is 150 ms, for opening and closing alike, and pairs of cases stand 1 ms apart
    // around it. Re-entering starts it anew: 100 + 20 + 149 = 269 ms after the first entry the
    // popup is still closed, and 1 ms later it is open.
    const Case cases[] = {
        {"149 ms after entering it is still closed",
         {popupMove(kPopupAtButton), popupWait(149)},
         false,
         0,
         0},
        {"150 ms after entering it opens", {popupMove(kPopupAtButton), popupWait(150)}, true, 1, 0},
        {"leaving before the delay opens nothing",
         {popupMove(kPopupAtButton), popupWait(100), popupMove(kPopupAtNothing), popupWait(500)},
         false,
         0,
         0},
        {"re-entering counts the delay from the new entry, not 149 ms",
         {popupMove(kPopupAtButton), popupWait(100), popupMove(kPopupAtNothing), popupWait(20),
          popupMove(kPopupAtButton), popupWait(149)},
         false,
         0,
         0},
        {"re-entering counts the delay from the new entry: 150 ms",
         {popupMove(kPopupAtButton), popupWait(100), popupMove(kPopupAtNothing), popupWait(20),
          popupMove(kPopupAtButton), popupWait(150)},
         true,
         1,
         0},
        {"149 ms after leaving both it is still open",
         {popupMove(kPopupAtButton), popupWait(150), popupMove(kPopupAtNothing), popupWait(149)},
         true,
         1,
         0},
        {"150 ms after leaving both it closes",
         {popupMove(kPopupAtButton), popupWait(150), popupMove(kPopupAtNothing), popupWait(150)},
         false,
         1,
         1},
        {"from the button into the popup it stays",
         {popupMove(kPopupAtButton), popupWait(150), popupMove(kPopupAtPopup), popupWait(1000)},
         true,
         1,
         0},
        {"leaving the popup closes it 150 ms later",
         {popupMove(kPopupAtButton), popupWait(150), popupMove(kPopupAtPopup), popupWait(1000),
          popupMove(kPopupAtNothing), popupWait(150)},
         false,
         1,
         1},
        {"entering the popup stops a pending close",
         {popupMove(kPopupAtButton), popupWait(150), popupMove(kPopupAtNothing), popupWait(100),
          popupMove(kPopupAtPopup), popupWait(500)},
         true,
         1,
         0},
        {"right after a popup menu was dismissed (state 2) entering starts nothing",
         {popupMenuOpens(), popupMove(kPopupAtButton), popupWait(500)},
         false,
         0,
         0},
        {"a dismissal 200 ms old no longer holds it back",
         {popupMenuOpens(), popupMove(kPopupAtNothing), popupWait(200), popupMove(kPopupAtButton),
          popupWait(150)},
         true,
         1,
         0},
        {"leaving while a popup menu is open (state 1) keeps it",
         {popupMove(kPopupAtButton), popupWait(150), popupMenuOpens(), mouseLeavesPopupWindow(),
          popupWait(1000)},
         true,
         1,
         0},
        {"once the menu is gone it closes at the next tick",
         {popupMove(kPopupAtButton), popupWait(150), popupMenuOpens(), mouseLeavesPopupWindow(),
          popupWait(1000), popupMove(kPopupAtNothing), popupWait(150)},
         false,
         1,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // A new window for each case: a delay still pending, a pin or a menu's state left by one
        // case would change the next.
        PopupWindow w(PopupBehavior::hover);
        w.run(c.steps);
        EXPECT_EQ(w.button->isOpen(), c.open);
        EXPECT_EQ(w.popup->opacity.get(), c.open ? 255 : 0) << "without an animator the popup shows at once";
        EXPECT_EQ(w.button->highlighted.get(), c.open) << "lit while its popup is open";
        EXPECT_EQ(w.opens, c.opens);
        EXPECT_EQ(w.closes, c.closes);
        EXPECT_FALSE(w.button->on.get()) << "hovering pins nothing";
    }
}

TEST(PopupButton, hoverPopupFadesInAndOutWithTheAnimator) {
    PopupWindow w(PopupBehavior::hover);
    // Runs on the window's interface, so the popupWait steps drive the fades as well as the
    // delays.
    Animator animator(w.ui);
    animator.running.set(true);
    w.button->animator.set(&animator);
    w.run({popupMove(kPopupAtButton), popupWait(150)});
    ASSERT_TRUE(w.button->isOpen());
    // Read at the very moment of opening, when the fade has only just begun. The 300 ms that
    // follow are enough for it to end at 255.
    EXPECT_LT(w.popup->opacity.get(), 255) << "fades in, does not jump";
    w.run({popupWait(300)});
    EXPECT_EQ(w.popup->opacity.get(), 255);
    w.run({popupMove(kPopupAtNothing), popupWait(150)});
    // The button counts as closed as soon as the fade out starts; the popup can be seen for a
    // while longer, so isOpen and the opacity have to be checked apart.
    ASSERT_FALSE(w.button->isOpen());
    EXPECT_GT(w.popup->opacity.get(), 0) << "fades out, does not jump";
    w.run({popupWait(300)});
    EXPECT_EQ(w.popup->opacity.get(), 0);
    // The animator was declared after the window and is destroyed before it, so the button has to
    // let go of it first.
    w.button->animator.set(nullptr);
}

TEST(PopupButton, aClickPinsTheHoverPopupAndAHoldKeepsItOpen) {
    struct Case {
        const char* catches;
        std::vector<PopupStep> steps;
        bool open;
        // Told apart from open, since hovering or a hold opens or keeps the popup without pinning
        // it.
        bool pinned;
        PopupEntries entries;
    };
    // An unpinned popup closes 150 ms after the mouse left, so a wait of 1000 ms after leaving
    // proves that a pin or a hold keeps it. Where a script ends without a wait, the change has to
    // come at once, as when the second click unpins. The order of pin and hold matters: a pin made
    // during a hold ends with it, while one made before stays.
    const Case cases[] = {
        {"a click pins it: leaving no longer closes it",
         {popupMove(kPopupAtButton), popupWait(150), popupPress(kPopupAtButton), popupRelease(kPopupAtButton),
          popupMove(kPopupAtNothing), popupWait(1000)},
         true,
         true,
         {"p:b", "p:e"}},
        {"a click before the delay opens and pins at once",
         {popupMove(kPopupAtButton), popupWait(50), popupPress(kPopupAtButton), popupRelease(kPopupAtButton)},
         true,
         true,
         {"p:b", "p:e"}},
        {"a second click unpins and closes at once",
         {popupMove(kPopupAtButton), popupWait(150), popupPress(kPopupAtButton), popupRelease(kPopupAtButton),
          popupPress(kPopupAtButton), popupRelease(kPopupAtButton)},
         false,
         false,
         {"p:b", "p:e", "p:b", "p:e"}},
        {"a hold keeps it open after the mouse leaves",
         {popupMove(kPopupAtButton), popupWait(150), popupClientHolds(), popupMove(kPopupAtNothing),
          popupWait(1000)},
         true,
         false,
         {}},
        {"the last hold let go away from it closes it 150 ms later",
         {popupMove(kPopupAtButton), popupWait(150), popupClientHolds(), popupMove(kPopupAtNothing),
          popupWait(1000), popupClientLets(), popupWait(150)},
         false,
         false,
         {}},
        {"two holds: letting go of one keeps it",
         {popupMove(kPopupAtButton), popupWait(150), popupClientHolds(), popupClientHolds(),
          popupMove(kPopupAtNothing), popupClientLets(), popupWait(1000)},
         true,
         false,
         {}},
        {"a hold let go with the mouse over it keeps it",
         {popupMove(kPopupAtButton), popupWait(150), popupClientHolds(), popupClientLets(), popupWait(1000)},
         true,
         false,
         {}},
        {"a pin made during a hold goes with the hold",
         {popupMove(kPopupAtButton), popupWait(150), popupClientHolds(), popupPress(kPopupAtButton),
          popupRelease(kPopupAtButton), popupClientLets()},
         false,
         false,
         {"p:b", "p:e"}},
        {"a pin made before the hold stays after it",
         {popupMove(kPopupAtButton), popupWait(150), popupPress(kPopupAtButton), popupRelease(kPopupAtButton),
          popupClientHolds(), popupMove(kPopupAtNothing), popupClientLets(), popupWait(1000)},
         true,
         true,
         {"p:b", "p:e"}},
        {"letting go of a hold never placed changes nothing",
         {popupClientLets(), popupMove(kPopupAtButton), popupWait(150)},
         true,
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        PopupWindow w(PopupBehavior::hover);
        w.run(c.steps);
        EXPECT_EQ(w.button->isOpen(), c.open);
        EXPECT_EQ(w.button->isPinned(), c.pinned);
        EXPECT_EQ(w.button->on.get(), c.pinned) << "on follows the pin";
        EXPECT_EQ(w.host.entries, c.entries) << "every popupPress is one gesture";
        // Meant for the case that lets go of a hold it never placed: a count of -1 would cancel
        // out the next real hold.
        EXPECT_GE(w.button->holdCount(), 0);
    }
}

TEST(PopupButton, modalPopupClosesOnAClickOutsideThatAlsoReachesTheControlBelow) {
    struct Case {
        const char* catches;
        std::vector<PopupStep> steps;
        bool open;
        PopupEntries entries;
        // Other entries may be there as well, and an empty list checks nothing.
        std::vector<std::string> reached; // journal entries that must be there
    };
    // In a modal case the button's gesture lasts as long as the popup is open, so an open popup
    // leaves "p:b" without its "p:e". The second click on the button therefore logs two full
    // gestures: its press ends the first one by closing the popup, then opens and closes one of
    // its own without opening the popup again.
    const Case cases[] = {
        {"a click on the button opens it over the background; the popupPress lasts while it is open",
         {popupPress(kPopupAtButton), popupRelease(kPopupAtButton)},
         true,
         {"p:b"},
         {}},
        {"a click outside closes it and reaches the control below",
         {popupPress(kPopupAtButton), popupRelease(kPopupAtButton), popupPress(kPopupAtBelow),
          popupRelease(kPopupAtBelow)},
         false,
         {"p:b", "p:e"},
         {"below:down0", "below:up0", "below:clicked"}},
        {"a click on the bare window closes it",
         {popupPress(kPopupAtButton), popupRelease(kPopupAtButton), popupPress(kPopupAtNothing),
          popupRelease(kPopupAtNothing)},
         false,
         {"p:b", "p:e"},
         {}},
        {"a click on the popup keeps it and reaches the popup",
         {popupPress(kPopupAtButton), popupRelease(kPopupAtButton), popupPress(kPopupAtPopup),
          popupRelease(kPopupAtPopup)},
         true,
         {"p:b"},
         {"popup:down0", "popup:clicked"}},
        {"a second click on the button closes it",
         {popupPress(kPopupAtButton), popupRelease(kPopupAtButton), popupPress(kPopupAtButton),
          popupRelease(kPopupAtButton)},
         false,
         {"p:b", "p:e", "p:b", "p:e"},
         {}},
        {"press, drag into the popup and popupRelease there keeps it, like a menu",
         {popupPress(kPopupAtButton), popupMove(kPopupAtPopup), popupRelease(kPopupAtPopup)},
         true,
         {"p:b"},
         {}},
        {"press and popupRelease outside both closes it",
         {popupPress(kPopupAtButton), popupMove(kPopupAtNothing), popupRelease(kPopupAtNothing)},
         false,
         {"p:b", "p:e"},
         {}},
        {"a forwarded drag closes it at the release",
         {popupPress(kPopupAtTarget), popupMove(popupAbove(kPopupAtTarget, 5)),
          popupMove(popupAbove(kPopupAtTarget, 25)), popupRelease(popupAbove(kPopupAtTarget, 25))},
         false,
         {"p:b", "t:b", "t:c+10", "t:e", "p:e"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        PopupWindow w(PopupBehavior::modal);
        w.run(c.steps);
        EXPECT_EQ(w.button->isOpen(), c.open);
        EXPECT_EQ(w.button->on.get(), c.open);
        EXPECT_EQ(w.host.entries, c.entries);
        for (const std::string& entry : c.reached)
            EXPECT_TRUE(w.journalHas(entry)) << entry;
        if (c.open) {
            // Has to be an ASSERT, as the next lines go through the pointer. A failure leaves the
            // whole test, not just this case.
            ASSERT_NE(w.button->modalBackground(), nullptr);
            EXPECT_EQ(w.button->modalBackground()->parent.get(), w.root);
            // The background covers the whole root, so that a click anywhere outside the popup
            // meets it first.
            EXPECT_EQ(w.button->modalBackground()->bounds(), w.root->bounds());
            // As a child of the background the popup lies above it and still gets its own clicks.
            EXPECT_EQ(w.popup->parent.get(), w.button->modalBackground());
            EXPECT_EQ(w.popup->opacity.get(), 255);
            EXPECT_EQ(w.button->look(), Button::Look::pressed);
        } else {
            EXPECT_EQ(w.button->modalBackground(), nullptr);
            EXPECT_EQ(w.popup->parent.get(), nullptr) << "a closed modal popup has no parent";
        }
        // Runs the deferred deletion. Before this call a closed background may still be counted,
        // although modalBackground() gives null already.
        w.ui.processQueue(UserInterface::QueueKind::timer);
        EXPECT_EQ(w.liveBackgrounds(), c.open ? 1 : 0)
            << "a closed background is deleted by its deferred call";
        // The move gives the root a chance to settle where the mouse is now; only then is the
        // capture checked, and only for a closed popup.
        w.run({popupMove(kPopupAtNothing)});
        if (!c.open) {
            EXPECT_EQ(w.root->captured(), nullptr) << "nothing holds the mouse once it moved away";
        }
    }
}

TEST(PopupButton, aForwardedDragStartsBeyondFourPointsAndMovesTheTargetFromItsCentre) {
    struct Case {
        const char* catches;
        Orientation orientation;
        std::vector<PopupStep> steps;
        PopupEntries entries;
        // The value after all steps; it starts at 40, so 40 means that nothing reached the target.
        int value;
    };
    const Orientation horizontal = Orientation::horizontal;
    // The move that passes the limit only starts the drag and changes nothing itself. The value
    // counts from there: moves of 5 and then 25 points up leave 25 - 5 = 20 points, which at 2
    // points a step is 10 steps, from 40 to 50. Downwards the same way gives 30. The wheel cases
    // wait 600 ms because a wheel gesture ends 500 ms after its last step, and "t:e" would be
    // absent before that.
    const Case cases[] = {
        {"4 points up is still a click",
         horizontal,
         {popupPress(kPopupAtTarget), popupMove(popupAbove(kPopupAtTarget, 4)),
          popupRelease(popupAbove(kPopupAtTarget, 4))},
         {"p:b", "p:e"},
         40},
        {"5 points up starts the forwarded drag",
         horizontal,
         {popupPress(kPopupAtTarget), popupMove(popupAbove(kPopupAtTarget, 5)),
          popupRelease(popupAbove(kPopupAtTarget, 5))},
         {"p:b", "t:b", "t:e", "p:e"},
         40},
        {"5 points sideways starts it too",
         horizontal,
         {popupPress(kPopupAtTarget), popupMove({kPopupAtTarget.x + 5, kPopupAtTarget.y}),
          popupRelease({kPopupAtTarget.x + 5, kPopupAtTarget.y})},
         {"p:b", "t:b", "t:e", "p:e"},
         40},
        {"dragging up moves a horizontal value button right",
         horizontal,
         {popupPress(kPopupAtTarget), popupMove(popupAbove(kPopupAtTarget, 5)),
          popupMove(popupAbove(kPopupAtTarget, 25)), popupRelease(popupAbove(kPopupAtTarget, 25))},
         {"p:b", "t:b", "t:c+10", "t:e", "p:e"},
         50},
        {"dragging down moves it left",
         horizontal,
         {popupPress(kPopupAtTarget), popupMove(popupAbove(kPopupAtTarget, -5)),
          popupMove(popupAbove(kPopupAtTarget, -25)), popupRelease(popupAbove(kPopupAtTarget, -25))},
         {"p:b", "t:b", "t:c-10", "t:e", "p:e"},
         30},
        {"a sideways drag leaves a horizontal value button alone",
         horizontal,
         {popupPress(kPopupAtTarget), popupMove({kPopupAtTarget.x + 5, kPopupAtTarget.y}),
          popupMove({kPopupAtTarget.x + 25, kPopupAtTarget.y}),
          popupRelease({kPopupAtTarget.x + 25, kPopupAtTarget.y})},
         {"p:b", "t:b", "t:e", "p:e"},
         40},
        {"a vertical value button takes the drag as it is",
         Orientation::vertical,
         {popupPress(kPopupAtTarget), popupMove(popupAbove(kPopupAtTarget, 5)),
          popupMove(popupAbove(kPopupAtTarget, 25)), popupRelease(popupAbove(kPopupAtTarget, 25))},
         {"p:b", "t:b", "t:c+10", "t:e", "p:e"},
         50},
        {"Ctrl alone forwards at once: the target resets",
         horizontal,
         {popupPress(kPopupAtTarget, kMouseLeftButton | kMouseCtrl), popupRelease(kPopupAtTarget)},
         {"p:b", "t:b", "t:c0", "t:e", "p:e"},
         10},
        {"Ctrl with Shift is no reset and forwards nothing at once",
         horizontal,
         {popupPress(kPopupAtTarget, kMouseLeftButton | kMouseCtrl | kMouseShift),
          popupRelease(kPopupAtTarget)},
         {"p:b", "p:e"},
         40},
        {"a popupPress beside every target forwards nothing",
         horizontal,
         {popupPress(kPopupAtButton), popupMove(popupAbove(kPopupAtButton, 5)),
          popupMove(popupAbove(kPopupAtButton, 25)), popupRelease(popupAbove(kPopupAtButton, 25))},
         {"p:b", "p:e"},
         40},
        {"a wheel step over a target moves it in a gesture of its own",
         horizontal,
         {popupMove(kPopupAtTarget), popupWheelUp(kPopupAtTarget), popupWait(600)},
         {"t:b", "t:c+5", "t:e"},
         45},
        {"a wheel step beside every target is not taken",
         horizontal,
         {popupMove(kPopupAtButton), popupWheelUp(kPopupAtButton), popupWait(600)},
         {},
         40},
        {"a wheel step during a popupPress on a target goes nowhere",
         horizontal,
         {popupPress(kPopupAtTarget), popupWheelUp(kPopupAtTarget), popupRelease(kPopupAtTarget),
          popupWait(600)},
         {"p:b", "p:e"},
         40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        PopupWindow w(PopupBehavior::hover);
        // Overrides the horizontal setting of the constructor, and has to come before the steps,
        // since a drag is turned according to the target's orientation.
        w.slider->orientation.set(c.orientation);
        w.run(c.steps);
        EXPECT_EQ(w.host.entries, c.entries);
        EXPECT_EQ(w.slider->value.get(), c.value);
        // Each script ends with its release or its wait, so neither the button nor its target may
        // be left in the middle of a press.
        EXPECT_FALSE(w.button->isForwarding());
        EXPECT_FALSE(w.slider->isPressed()) << "the target's popupPress ends with the button's";
        EXPECT_FALSE(w.button->isDragging());
    }
}

TEST(PopupButton, hitTopInsetLetsTheTopOfTheButtonThrough) {
    struct Case {
        const char* catches;
        int inset;
        float y;
        bool buttonPressed;
    };
    // The button's top edge is at y 20, so an inset of 8 moves the first point that hits it to 28:
    // a press at 27.5 goes through, one at 28.0 does not.
    const Case cases[] = {
        {"without an inset the top edge is the button's", 0, 20.0f, true},
        {"inset 8: the 8th point from the top is not", 8, 27.5f, false},
        {"inset 8: the 9th point is", 8, 28.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        PopupWindow w(PopupBehavior::hover);
        auto* under = new testing::ProbeControl(w.ui, "under", w.journal);
        // Reaches from 0 to 150 across and from 0 to 55 down, so it lies under every point pressed
        // here.
        under->setFrame(0, 0, 150, 55);
        under->parent.set(w.root);
        // Index 0 puts it below the button, although it was added later; on top it would take the
        // presses itself.
        Control::moveChild(*w.root, *under, 0);
        w.button->hitTopInset.set(c.inset);
        w.run({popupPress({kPopupAtButton.x, c.y}), popupRelease({kPopupAtButton.x, c.y})});
        const PopupEntries pressed{"p:b", "p:e"};
        EXPECT_EQ(w.host.entries, c.buttonPressed ? pressed : PopupEntries{});
        // Together with the check above this shows that the press reaches exactly one of the two
        // controls.
        EXPECT_EQ(w.journalHas("under:down0"), !c.buttonPressed);
    }
}

// Beyond the text: the button binds to its forward targets as it does to its popup.
TEST(PopupButton, aDeletedForwardTargetIsForgotten) {
    struct Case {
        const char* catches;
        // Brings the button into the state in which the deletion is to find it: idle, armed,
        // dragging or in a wheel gesture.
        std::vector<PopupStep> before; // then the target is deleted
        std::vector<PopupStep> after;
    };
    const Case cases[] = {
        {"deleted before a press: the popupPress is a plain click",
         {},
         {popupPress(kPopupAtTarget), popupMove(popupAbove(kPopupAtTarget, 25)),
          popupRelease(popupAbove(kPopupAtTarget, 25))}},
        {"deleted while a popupPress on it is armed",
         {popupPress(kPopupAtTarget)},
         {popupMove(popupAbove(kPopupAtTarget, 25)), popupRelease(popupAbove(kPopupAtTarget, 25))}},
        {"deleted during a forwarded drag",
         {popupPress(kPopupAtTarget), popupMove(popupAbove(kPopupAtTarget, 5)),
          popupMove(popupAbove(kPopupAtTarget, 15))},
         {popupMove(popupAbove(kPopupAtTarget, 25)), popupRelease(popupAbove(kPopupAtTarget, 25))}},
        {"deleted during a wheel gesture over it",
         {popupMove(kPopupAtTarget), popupWheelUp(kPopupAtTarget)},
         {popupWheelUp(kPopupAtTarget), popupWait(600)}},
        {"deleted, then the wheel over its rectangle",
         {},
         {popupMove(kPopupAtTarget), popupWheelUp(kPopupAtTarget), popupWait(600)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        PopupWindow w(PopupBehavior::hover);
        w.run(c.before);
        // From here on w.slider points to a deleted object, so the rest of the case looks only at
        // the button, the root and the log.
        delete w.slider;
        // The slot itself stays at its index and only loses its control, so the numbers of other
        // targets would not shift.
        EXPECT_EQ(w.button->forwardTargets()[0].control, nullptr);
        // Clears after the deletion, so that entries made by the target while it lived, or by the
        // deletion itself, do not count as calls to a dead target.
        w.host.entries.clear();
        w.run(c.after);
        // rfind with position 0 looks only at the start of the entry, so this tests for the prefix
        // "t:" and not for those letters somewhere inside.
        for (const std::string& entry : w.host.entries)
            EXPECT_EQ(entry.rfind("t:", 0), std::string::npos) << "reached the deleted target: " << entry;
        EXPECT_FALSE(w.button->isForwarding());
        EXPECT_FALSE(w.button->isDragging()) << "the button's own gesture is closed";
        // A capture left over from the broken drag would show after this move.
        w.run({popupMove(kPopupAtNothing)});
        EXPECT_EQ(w.root->captured(), nullptr);
    }
}

TEST(PopupButton, forgetsItsDeletedPopupAndTakesItsModalBackgroundAlongWhenDeleted) {
    PopupWindow hover(PopupBehavior::hover);
    delete hover.popup;
    EXPECT_EQ(hover.button->popup(), nullptr);
    // The delays run as before without a popup, so the button still goes through one opening and
    // one closing and reports both.
    hover.run({popupMove(kPopupAtButton), popupWait(150), popupMove(kPopupAtNothing), popupWait(150)});
    EXPECT_EQ(hover.opens, 1) << "opening and closing without a popup is harmless";
    EXPECT_EQ(hover.closes, 1);

    PopupWindow modal(PopupBehavior::modal);
    modal.run({popupPress(kPopupAtButton), popupRelease(kPopupAtButton)});
    ASSERT_TRUE(modal.button->isOpen());
    // Deleted while open, the hardest moment: the popup sits in a background that belongs to the
    // button.
    delete modal.button;
    EXPECT_EQ(modal.popup->parent.get(), nullptr) << "the popup leaves the window with its button";
    // The background goes by a deferred call here too, so the queue has to run before it is
    // counted.
    modal.ui.processQueue(UserInterface::QueueKind::timer);
    EXPECT_EQ(modal.liveBackgrounds(), 0);
    // A background left in place would lie over the probe and take this press.
    modal.run({popupPress(kPopupAtBelow), popupRelease(kPopupAtBelow)});
    EXPECT_TRUE(modal.journalHas("below:clicked")) << "nothing covers the window any more";
}

TEST(PopupButton, onDisablingAndActionsDriveThePopup) {
    PopupWindow none(PopupBehavior::none);
    // Without a behaviour the click itself switches the on state and the popup follows it; the
    // hover button below has toggles off and opens by hovering or by its pin.
    EXPECT_TRUE(none.button->toggles.get()) << "without a behaviour it is a plain toggle";
    none.run({popupPress(kPopupAtButton), popupRelease(kPopupAtButton)});
    EXPECT_TRUE(none.button->on.get());
    EXPECT_TRUE(none.button->isOpen());
    none.run({popupMove(kPopupAtNothing), popupWait(1000)});
    EXPECT_TRUE(none.button->isOpen()) << "leaving closes nothing without hover";
    // The second click switches back, and each click is a complete gesture, unlike a modal one
    // that lasts while the popup is open.
    none.run({popupMove(kPopupAtButton), popupPress(kPopupAtButton), popupRelease(kPopupAtButton)});
    EXPECT_FALSE(none.button->isOpen());
    EXPECT_EQ(none.host.entries, (PopupEntries{"p:b", "p:e", "p:b", "p:e"}));

    PopupWindow w(PopupBehavior::hover);
    EXPECT_FALSE(w.button->toggles.get());
    // An action works without the mouse or a delay: on and the open popup change within the call.
    w.button->performAction(Button::kActionPress);
    EXPECT_TRUE(w.button->on.get());
    EXPECT_TRUE(w.button->isOpen());
    // Saved while on is true. The press in between turns it off and closes the popup, so the
    // restoring action has something to bring back.
    w.button->performAction(3); // saves on
    w.button->performAction(Button::kActionPress);
    EXPECT_FALSE(w.button->isOpen());
    w.button->performAction(4); // restores it
    EXPECT_TRUE(w.button->on.get());
    EXPECT_TRUE(w.button->isOpen());
    w.button->performAction(99);
    EXPECT_TRUE(w.button->on.get()) << "other codes do nothing";
    // Switches on back off, so that the click below starts from a closed popup and its pin is the
    // click's own doing.
    w.button->performAction(Button::kActionPress);

    // No wait is needed, as a click before the hover delay opens and pins at once.
    w.run({popupMove(kPopupAtButton), popupPress(kPopupAtButton), popupRelease(kPopupAtButton)});
    ASSERT_TRUE(w.button->isPinned());
    ASSERT_TRUE(w.button->isOpen());
    // Disabling undoes all three at once, the popup, the on state and the pin, without a delay.
    w.button->enabled.set(false);
    EXPECT_FALSE(w.button->isOpen());
    EXPECT_FALSE(w.button->on.get());
    EXPECT_FALSE(w.button->isPinned());
}

TEST(PopupButton, centresItsPopupAndOffersItsOverlayTargets) {
    PopupWindow w(PopupBehavior::hover);
    auto* panel = new Control(w.ui);
    panel->setFrame(15, 0, 200, 200);
    panel->parent.set(w.root);
    // Has to come before centerPopup, because the popup's frame is relative to its parent and the
    // parent's left edge of 15 enters the result.
    w.popup->parent.set(panel);
    // The expected left edge is 50 - 60 - 15 = -25 within the panel, which is -10 in the window:
    // the popup may stick out at the side and is not pushed back in.
    w.button->centerPopup();
    // The button's centre is at 50 in the window; the popup's parent starts at 15.
    EXPECT_FLOAT_EQ(w.popup->frame.get().left, 50.0f - 60.0f - 15.0f);

    auto* label = new MultiLabel(w.ui, 1);
    label->parent.set(w.popup);
    auto* overlay = new Overlay(w.ui);
    // The targets come in a fixed order, first the button, then its popup, then the label inside;
    // the value button is a child of the popup as well but is left out.
    w.button->addOverlayTargets(*overlay);
    ASSERT_EQ(overlay->targetCount(), 3) << "the button, the popup and its multi-label, not the value button";
    EXPECT_EQ(overlay->target(0), w.button);
    EXPECT_EQ(overlay->target(1), w.popup);
    EXPECT_EQ(overlay->target(2), label);
}

// A button deleted during a forwarded drag (a posted rebuild while the mouse is held) ends the target's press:
// the target's gesture closes and the host's automation moves it again.
TEST(PopupButtonLifetime, aButtonDeletedDuringAForwardedDragEndsTheTargetsPress) {
    testing::FakeInterface ui;
    auto* root = new RootControl(ui);
    root->setFrame(0, 0, 300, 200);
    auto* popup = new Control(ui);
    popup->setFrame(10, 60, 120, 80);
    popup->parent.set(root);
    auto* slider = new FloatValueButton(ui, nullptr);
    slider->setFrame(10, 10, 40, 40);
    slider->parent.set(popup);
    slider->maximum.set(100);
    slider->value.set(40);
    auto* button = new PopupButton(ui, nullptr, 1);
    button->setFrame(20, 20, 60, 30);
    button->parent.set(root);
    button->popupBehavior.set(PopupButton::PopupBehavior::hover);
    button->setPopup(popup);
    button->setForwardTarget(0, slider, {0, 0, 30, 30});
    root->handleButtonDown(kLeftButton, {35, 35}, kMouseLeftButton);
    // 10 points up are beyond the limit of 4, so this one move starts the forwarded drag.
    root->handleMouseMove({35, 25}, kMouseLeftButton);
    ASSERT_TRUE(button->isForwarding());
    ASSERT_TRUE(slider->isDragging());
    // The target's press came from the button and not from the mouse, so no later release would
    // end it; the button has to do so as it goes.
    delete button;
    EXPECT_FALSE(slider->isDragging());
    // The real release arrives when the button is gone, and the root has to take it without a
    // control to send it to.
    root->handleButtonUp(kLeftButton, {35, 25}, 0);
    slider->value.set(70);
    EXPECT_EQ(slider->value.get(), 70) << "no drag puts the automation back";
}

// A modal popup opened without the button being on still closes on a click outside, and opens again.
TEST(PopupButtonLifetime, aModalPopupOpenedWithoutOnClosesOnAnOutsideClick) {
    testing::FakeInterface ui;
    auto* root = new RootControl(ui);
    root->setFrame(0, 0, 300, 200);
    auto* popup = new Control(ui);
    popup->setFrame(10, 60, 120, 80);
    auto* button = new PopupButton(ui, nullptr, 0);
    button->setFrame(20, 20, 60, 30);
    button->parent.set(root);
    button->popupBehavior.set(PopupButton::PopupBehavior::modal);
    button->setPopup(popup);
    // Opens directly, without a click that would turn the button on, so closing cannot rely on the
    // on state changing.
    button->open();
    ASSERT_NE(button->modalBackground(), nullptr);
    // A point of the bare window, where only the background can take the press.
    root->handleButtonDown(kLeftButton, {250, 30}, kMouseLeftButton);
    root->handleButtonUp(kLeftButton, {250, 30}, 0);
    // Lets the deferred deletion of the first background run before the popup is opened again, so
    // the second opening has to make a new one.
    ui.processQueue(UserInterface::QueueKind::timer);
    EXPECT_FALSE(button->isOpen());
    EXPECT_EQ(button->modalBackground(), nullptr);
    EXPECT_EQ(popup->parent.get(), nullptr);
    root->handleButtonDown(kLeftButton, {65, 35}, kMouseLeftButton);
    root->handleButtonUp(kLeftButton, {65, 35}, 0);
    EXPECT_TRUE(button->isOpen()) << "the next click on the button opens it again";
    ASSERT_NE(button->modalBackground(), nullptr);
    EXPECT_EQ(popup->parent.get(), button->modalBackground());
}

} // namespace
} // namespace gui
