/*
 * Drives toggle, value and level buttons through scripted input and compares what they report,
 * hold and draw. Steps go to the root control as window points, so press routing, mouse capture
 * and hand-over to a parent are exercised along with the button. A host log collects the gestures
 * as short strings, and a fake interface supplies the time. The tables run from a known start:
 * state is set, the logs are cleared, the steps are played, and then the log and the values are
 * compared. The level button tests have no root: they paint the button into a bitmap and read
 * single pixels.
 */
#include "dravenlit/gui/FloatValueButton.h"
#include "dravenlit/gui/LevelButton.h"
#include "dravenlit/gui/ToggleButton.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/MemoryBitmap.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/gui/tests/HostGestureLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gui {
namespace {

using ValueButtonEntries = std::vector<std::string>;

using ValueButtonHostLog = test::HostGestureLog;

/** One step of the user's hand at a window point: press, move, release, a wheel step, or time passing. */
struct ValueButtonStep {
    // The order of the fields matters, because steps are built by position, as in {wait, {}, 0,
    // 0.0f, 600}. Fields that a kind does not use are ignored by the runner.
    enum Kind { down, move, up, wheel, wait } kind;
    BasicPoint<float> at;
    int flags = kMouseLeftButton;
    float amount = 0.0f; // wheel: speed (notches per ms); the distance is 25 points a notch the same way
    std::uint32_t ms = 0;
};

ValueButtonStep valueDown(float x, float y, int flags = kMouseLeftButton) {
    return {ValueButtonStep::down, {x, y}, flags};
}
// Keeps the default flags, so the left button counts as held, as a drag needs. A move without a
// press before it, as ahead of the wheel steps, carries the flag too.
ValueButtonStep valueMove(float x, float y) {
    return {ValueButtonStep::move, {x, y}};
}
// The flags are 0 because the button is no longer held once it is released.
ValueButtonStep valueUp(float x, float y) {
    return {ValueButtonStep::up, {x, y}, 0};
}
ValueButtonStep valueWheel(float x, float y, float speed) {
    return {ValueButtonStep::wheel, {x, y}, 0, speed};
}

// Plays the steps in order without resetting anything in between, so a press can stay down from
// one call to the next.
void runValueSteps(testing::FakeInterface& ui, RootControl& root, const std::vector<ValueButtonStep>& steps) {
    for (const ValueButtonStep& s : steps) {
        switch (s.kind) {
        case ValueButtonStep::down:
            root.handleButtonDown(kLeftButton, s.at, s.flags);
            break;
        case ValueButtonStep::move:
            root.handleMouseMove(s.at, s.flags);
            break;
        case ValueButtonStep::up:
            root.handleButtonUp(kLeftButton, s.at, s.flags);
            break;
        case ValueButtonStep::wheel:
            // Only the sign of the speed sets the distance: 0.05 gives 25 points, a negative speed
            // gives -25, and so would a speed of 0.
            root.handleScroll(s.at, s.flags, {0.0f, s.amount}, {0.0f, s.amount > 0.0f ? 25.0f : -25.0f});
            break;
        case ValueButtonStep::wait:
            // Moves the fake interface's time on, so that a wheel gesture can run out without a
            // real delay.
            ui.advance(s.ms);
            break;
        }
    }
}

class ValueButtonFixture : public ::testing::Test {
protected:
    ValueButtonFixture() : root(new RootControl(ui)) { root->setFrame(0, 0, 300, 300); }

    /** A toggle at x, 20, 40 x 20 points. */
    ToggleButton& makeToggle(float x, const std::string& name) {
        auto* toggle = new ToggleButton(ui, nullptr);
        toggle->setFrame(x, 20, 40, 20);
        toggle->parent.set(root);
        host.watch(*toggle, name);
        return *toggle;
    }
    // Presses and releases at one point inside the toggle, converted because the root takes window
    // points: for a toggle at 20, 20 that is 30, 30.
    void click(const ToggleButton& toggle) {
        const BasicPoint<float> at = toggle.localToWindow({10, 10});
        runValueSteps(ui, *root, {valueDown(at.x, at.y), valueUp(at.x, at.y)});
    }

    // Must stay ahead of root, which is constructed from it: members are initialised in the order
    // they are declared.
    testing::FakeInterface ui;
    RootControl* root;
    // Entries read name:b for the begin of a gesture, name:c for a change and name:e for its end.
    // c0 marks an absolute change, while a drag or a wheel step logs a signed step such as c+12.
    ValueButtonHostLog host;
};

TEST_F(ValueButtonFixture, aTogglesOnAndValueMirrorEachOtherByItsOnValue) {
    struct Action {
        bool isClick;
        // Ignored when isClick is true.
        int assigned; // the value set from outside when not a click
        bool on;
        int value;
    };
    struct Case {
        const char* catches;
        int onValue;
        int maximum;
        // The state expected right after onValue is set, before any action and with the value
        // still at its start.
        bool onAtStart;
        std::vector<Action> actions;
    };
    // The actions of a row build on each other. With onValue 3, a click sets 3, an outside 2 stays
    // on, the next click goes to 0 instead of up to 3, and an outside 1 turns it on again.
    const Case cases[] = {
        {"onValue 1: a click turns on and sets 1; 0 from outside turns off",
         1,
         1,
         false,
         {{true, 0, true, 1}, {false, 0, false, 0}, {false, 1, true, 1}, {true, 0, false, 0}}},
        {"onValue 0 is inverted: on is value 0",
         0,
         1,
         true,
         {{true, 0, false, 1}, {true, 0, true, 0}, {false, 1, false, 1}}},
        {"onValue 3: on whenever the value is above 0, off sets 0",
         3,
         3,
         false,
         {{true, 0, true, 3}, {false, 2, true, 2}, {true, 0, false, 0}, {false, 1, true, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ToggleButton& toggle = makeToggle(20, "t");
        // The range is widened first, so that an onValue of 3 already lies within it when it is
        // set.
        toggle.maximum.set(c.maximum);
        toggle.onValue.set(c.onValue);
        EXPECT_EQ(toggle.on.get(), c.onAtStart) << "onValue itself decides on";
        for (const Action& a : c.actions) {
            // Cleared for each action, so that the comparison covers this action alone.
            host.entries.clear();
            if (a.isClick) {
                click(toggle);
                EXPECT_EQ(host.entries, (ValueButtonEntries{"t:b", "t:c0", "t:e"}))
                    << "begin, the absolute change and end";
            } else {
                toggle.value.set(a.assigned);
                EXPECT_EQ(host.entries, ValueButtonEntries{})
                    << "an outside change is not the user's gesture";
            }
            EXPECT_EQ(toggle.on.get(), a.on);
            EXPECT_EQ(toggle.value.get(), a.value);
        }
        // The next case puts its toggle at the same place, so this one has to go first or the two
        // would overlap under the click.
        delete &toggle;
    }
}

TEST_F(ValueButtonFixture, aRadioGroupOfThreeTurnsOnOnlyTheClickedMember) {
    ToggleButton& a = makeToggle(10, "a");
    ToggleButton& b = makeToggle(60, "b");
    ToggleButton& c = makeToggle(110, "c");
    for (ToggleButton* member : {&a, &b, &c}) {
        // The value of a member is an index into the group, so three members need a range of 0 to
        // 2.
        member->maximum.set(2);
        // Every member gets the same list, itself included, and the order of the list fixes the
        // indices.
        member->group = {&a, &b, &c};
    }
    // Brings the on states in line with the value of a, which is 0, so the first member starts as
    // the one that is on.
    a.synchroniseGroup();
    const auto ons = [&] { return std::vector<bool>{a.on.get(), b.on.get(), c.on.get()}; };
    EXPECT_EQ(ons(), (std::vector<bool>{true, false, false}));

    struct Step {
        ToggleButton* clicked;
        std::vector<bool> on;
        ValueButtonEntries entries;
        const char* catches;
    };
    // The steps depend on their order. A click logs a change only if the clicked member's own
    // value moves: b goes to 1 and c to 2, but a still holds 0 when it is clicked last, so it logs
    // just begin and end although it turns on.
    const Step steps[] = {
        {&b, {false, true, false}, {"b:b", "b:c0", "b:e"}, "the clicked member alone"},
        {&c, {false, false, true}, {"c:b", "c:c0", "c:e"}, "another member"},
        {&c, {false, false, true}, {"c:b", "c:e"}, "a click on the member that is on keeps it on"},
        {&a, {true, false, false}, {"a:b", "a:e"}, "the first member, whose value already is its index"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.catches);
        host.entries.clear();
        click(*s.clicked);
        EXPECT_EQ(ons(), s.on);
        EXPECT_EQ(host.entries, s.entries) << "the others report nothing";
    }
    b.value.set(2);
    EXPECT_EQ(ons(), (std::vector<bool>{false, false, true})) << "a value from outside selects by index";
}

TEST_F(ValueButtonFixture, aGroupLeaderHandsItsSelectionVisibilityOpacityAndToolTipToItsMembers) {
    ToggleButton& leader = makeToggle(10, "l");
    leader.maximum.set(2);
    ToggleButton& m0 = makeToggle(60, "m0");
    ToggleButton& m1 = makeToggle(110, "m1");
    ToggleButton& m2 = makeToggle(160, "m2");
    // The leader is not in its own list, and the members have no group of their own. Selection
    // therefore runs from the leader's value to their on states.
    leader.group = {&m0, &m1, &m2};

    leader.value.set(1);
    EXPECT_FALSE(m0.on.get());
    EXPECT_TRUE(m1.on.get());
    EXPECT_FALSE(m2.on.get());
    EXPECT_EQ(m1.value.get(), 1) << "a member without a group of its own mirrors its on state";

    leader.on.set(true);
    EXPECT_EQ(leader.value.get(), 1) << "a leader outside its group ignores its own on";

    // Set before the leader changes, so that m2 no longer matches the opacity the leader last
    // handed out. m0 does match it, and so follows to 128 and then to 60.
    m2.opacity.set(200);
    leader.opacity.set(128);
    EXPECT_EQ(m0.opacity.get(), 128);
    EXPECT_EQ(m2.opacity.get(), 200) << "a member's own opacity is kept";
    leader.opacity.set(60);
    EXPECT_EQ(m0.opacity.get(), 60) << "followed again from the last synchronised opacity";
    EXPECT_EQ(m2.opacity.get(), 200);

    leader.toolTip.set("Mode");
    EXPECT_EQ(m1.toolTip.get(), "Mode");
    // Visibility reaches m2 as well, although its opacity is its own.
    leader.visible.set(false);
    EXPECT_FALSE(m0.visible.get());
    EXPECT_FALSE(m2.visible.get());
}

/** A value button of 40 x 120 points at (100, 100) inside a panel that covers the window; its value runs 0 to
    100 from 40, and its drags are not accelerated: 2 points are one step. */
class FloatValueButtonFixture : public ::testing::Test {
protected:
    FloatValueButtonFixture()
        : root(new RootControl(ui)), panel(new testing::ProbeControl(ui, "panel", journal)) {
        root->setFrame(0, 0, 300, 300);
        panel->setFrame(0, 0, 300, 300);
        // The button sits inside the panel, so a press that it hands over has a parent to arrive
        // at, and the panel's journal shows it.
        panel->parent.set(root);
        button = new FloatValueButton(ui, nullptr);
        button->setFrame(100, 100, 40, 120);
        button->parent.set(panel);
        button->maximum.set(100);
        button->value.set(40);
        button->tracker().acceleration.set(false);
        host.watch(*button, "v");
    }

    testing::FakeInterface ui;
    // Declared before panel, which receives it in the constructor's initialiser list.
    std::vector<std::string> journal;
    RootControl* root;
    testing::ProbeControl* panel;
    FloatValueButton* button;
    ValueButtonHostLog host;
};

TEST_F(FloatValueButtonFixture, everyPressDragOrWheelGestureIsOneBeginAndOneEnd) {
    struct Case {
        const char* catches;
        bool handOver;
        Orientation orientation;
        std::vector<ValueButtonStep> steps;
        ValueButtonEntries entries;
        // The value after the steps, counted from 40.
        int value;
        // Whether the panel received the press.
        bool parentPressed;
    };
    const Orientation vertical = Orientation::vertical;
    // At 2 points a step, 25 points make 12.5 steps: the first move logs +12, and the second
    // brings the total to 25 steps, so it logs +13 and no half step is lost. The drag 120 points
    // down would be 60 steps, but only 40 are left above the minimum, so it logs -40.
    const Case cases[] = {
        {"a drag 50 points up",
         false,
         vertical,
         {valueDown(120, 160), valueMove(120, 135), valueMove(120, 110), valueUp(120, 110)},
         {"v:b", "v:c+12", "v:c+13", "v:e"},
         65,
         false},
        {"handOver: 5 points sideways hands the press to the parent",
         true,
         vertical,
         {valueDown(120, 160), valueMove(125, 160), valueMove(125, 100), valueUp(125, 100)},
         {"v:b", "v:e"},
         40,
         true},
        {"handOver: 4 points sideways keeps it, and 50 up changes",
         true,
         vertical,
         {valueDown(120, 160), valueMove(124, 160), valueMove(124, 110), valueUp(124, 110)},
         {"v:b", "v:c+25", "v:e"},
         65,
         false},
        {"without handOver a sideways move drags nothing",
         false,
         vertical,
         {valueDown(120, 160), valueMove(130, 160), valueUp(130, 160)},
         {"v:b", "v:e"},
         40,
         false},
        {"Ctrl-click resets instead of dragging",
         false,
         vertical,
         {valueDown(120, 160, kMouseLeftButton | kMouseCtrl), valueMove(120, 110), valueUp(120, 110)},
         {"v:b", "v:c0", "v:e"},
         10,
         false},
        {"a drag beyond the button and the minimum stops there",
         false,
         vertical,
         {valueDown(120, 160), valueMove(120, 280), valueUp(120, 280)},
         {"v:b", "v:c-40", "v:e"},
         0,
         false},
        {"horizontal: rightwards increases",
         false,
         Orientation::horizontal,
         {valueDown(120, 160), valueMove(140, 160), valueUp(140, 160)},
         {"v:b", "v:c+10", "v:e"},
         50,
         false},
        {"horizontal handOver: 5 points up hands over",
         true,
         Orientation::horizontal,
         {valueDown(120, 160), valueMove(121, 155), valueUp(121, 155)},
         {"v:b", "v:e"},
         40,
         true},
        {"the wheel: one gesture over its steps",
         false,
         vertical,
         {valueMove(120, 160),
          valueWheel(120, 160, 0.05f),
          valueWheel(120, 160, 0.05f),
          {ValueButtonStep::wait, {}, 0, 0.0f, 600}},
         {"v:b", "v:c+5", "v:c+5", "v:e"},
         50,
         false},
        {"a wheel step during a drag belongs to the drag",
         false,
         vertical,
         {valueDown(120, 160),
          valueWheel(120, 160, 0.05f),
          valueMove(120, 110),
          valueUp(120, 110),
          {ValueButtonStep::wait, {}, 0, 0.0f, 600}},
         {"v:b", "v:c+25", "v:e"},
         65,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // The start value is restored before the log is cleared, so nothing from the setup or the
        // previous case is compared.
        button->value.set(40);
        button->defaultValue.set(10);
        button->handOver.set(c.handOver);
        button->orientation.set(c.orientation);
        host.entries.clear();
        journal.clear();
        runValueSteps(ui, *root, c.steps);
        // Gives a pending wheel gesture time to end, and lets an unexpected late entry show up
        // before the log is compared.
        ui.advance(600);
        EXPECT_EQ(host.entries, c.entries);
        EXPECT_EQ(button->value.get(), c.value);
        const bool parentPressed = std::find(journal.begin(), journal.end(), "panel:down0") != journal.end();
        EXPECT_EQ(parentPressed, c.parentPressed);
        EXPECT_FALSE(button->isDragging());
        EXPECT_FALSE(button->isTracking());
        EXPECT_FALSE(button->isPressed());
        // The point lies outside the button but still inside the panel.
        runValueSteps(ui, *root, {valueMove(290, 290)});
        EXPECT_EQ(root->captured(), nullptr) << "nothing holds the mouse once it moved away";
    }
}

TEST_F(FloatValueButtonFixture, itsPressedLookStaysWhileTheDragLeavesTheButton) {
    // The button spans 100 to 140 across and 100 to 220 down, so 200, 60 is outside it both ways
    // while the press is still held.
    runValueSteps(ui, *root, {valueDown(120, 160), valueMove(200, 60)});
    EXPECT_EQ(button->look(), Button::Look::pressed);
    runValueSteps(ui, *root, {valueUp(200, 60)});
    EXPECT_EQ(button->look(), Button::Look::normal);
}

TEST_F(FloatValueButtonFixture, theTrackerStepsFollowTheRange) {
    EXPECT_EQ(button->tracker().steps.get(), 100);
    // Steps are maximum minus minimum: 100 - 20 is 80, and 24 - 20 is 4.
    button->minimum.set(20);
    EXPECT_EQ(button->tracker().steps.get(), 80);
    button->maximum.set(24);
    EXPECT_EQ(button->tracker().steps.get(), 4);
    // A range wider than an int holds is as many steps as an int holds, with no overflow on the way.
    button->maximum.set(INT_MAX);
    // The range is now INT_MAX + 10, which an int subtraction could not hold.
    button->minimum.set(-10);
    EXPECT_EQ(button->tracker().steps.get(), INT_MAX);
}

/** A 100 x 20 level button whose bars are 10 x 6 images: red off, blue on; no backgrounds. */
class LevelButtonFixture : public ::testing::Test {
protected:
    LevelButtonFixture() : look(new Button::Style(ui)) {
        // State image 0 is drawn for the off bar and 1 for the on bar; the two colours let a
        // single pixel tell which was used.
        fill(look->stateImage(0), {255, 0, 0, 255});
        fill(look->stateImage(1), {0, 0, 255, 255});
        button = new LevelButton(ui, look);
        button->setSize(100, 20);
    }
    static void fill(Bitmap& image, Color color) {
        image.setSize(10, 6);
        image.clear();
        image.getCanvas().fillRect(image.pointBounds(), color);
    }
    // Paints the button as it is now into a new bitmap of its current size. Clearing first makes
    // untouched pixels read as transparent, which the checks beside the bar rely on. Call it again
    // after any change, since an earlier result does not follow the button.
    std::unique_ptr<MemoryBitmap> painted() {
        auto paper = std::make_unique<MemoryBitmap>(ui.backing());
        paper->setSize(button->bounds().width(), button->bounds().height());
        paper->clear();
        button->paint(paper->getCanvas(), 0);
        return paper;
    }

    testing::FakeInterface ui;
    Button::Style* look;
    LevelButton* button;
};

TEST_F(LevelButtonFixture, theBarRunsFromBarStartAtTheMinimumToTheEdgeAtTheMaximum) {
    constexpr Color red{255, 0, 0, 255};
    constexpr Color none{0, 0, 0, 0};
    button->barStart.set(14);
    auto drawn = painted();
    EXPECT_EQ(drawn->getPixel(0, 10), red);
    EXPECT_EQ(drawn->getPixel(13, 10), red);
    EXPECT_EQ(drawn->getPixel(14, 10), none) << "14 points at the minimum";
    // The image is 6 high in a button of 20, so (20 - 6) / 2 leaves 7 rows above it and the bar
    // fills rows 7 to 12.
    EXPECT_EQ(drawn->getPixel(5, 7), red) << "centred vertically at the image's height";
    EXPECT_EQ(drawn->getPixel(5, 12), red);
    EXPECT_EQ(drawn->getPixel(5, 6), none);
    EXPECT_EQ(drawn->getPixel(5, 13), none);

    button->value.set(button->maximum.get());
    drawn = painted();
    EXPECT_EQ(drawn->getPixel(99, 10), red) << "the right edge at the maximum";

    button->value.set(2048);
    drawn = painted();
    // Past barStart 86 points are left, and half of them is 43. The bar is 57 points long, so
    // pixel 56 is its last.
    EXPECT_EQ(drawn->getPixel(56, 10), red) << "half way: 14 + 43";
    EXPECT_EQ(drawn->getPixel(57, 10), none);

    button->setSize(120, 20);
    button->value.set(button->maximum.get());
    drawn = painted();
    EXPECT_EQ(drawn->getPixel(119, 10), red) << "the composites follow a resize";
}

TEST_F(LevelButtonFixture, theHighlightAndThePressedLookShowTheOnBar) {
    constexpr Color blue{0, 0, 255, 255};
    // At the maximum the bar reaches the right edge, so pixel 50 lies on it and only its colour
    // can change.
    button->value.set(4096);
    button->highlighted.set(true);
    EXPECT_EQ(painted()->getPixel(50, 10), blue);
    // Switched off before the press, so that the blue seen afterwards comes from the pressed look
    // alone.
    button->highlighted.set(false);
    EXPECT_EQ(painted()->getPixel(50, 10), (Color{255, 0, 0, 255}));
    // Called on the button directly, as this fixture has no root to route the press.
    button->mouseDown(kLeftButton, {50, 10}, kMouseLeftButton);
    EXPECT_EQ(painted()->getPixel(50, 10), blue);
    button->mouseUp(kLeftButton, {50, 10}, 0);
}

} // namespace
} // namespace gui
