/*
 * Drives buttons through a root control with made-up mouse steps and a clock moved by hand, then
 * checks the host log's gesture entries, the on state, the clicks, the look and the painted
 * pixels. Pixel tests in the fixture paint one button alone on a bitmap of its own size, so they
 * probe in button coordinates, while mouse steps use window coordinates. Case loops make a fresh
 * button for each row and delete it afterwards. Images are filled in memory or registered as
 * embedded PNG files, and the last test compares a painted panel with a stored reference.
 */
#include "dravenlit/gui/Button.h"

#include "dravenlit/core/Resources.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/MemoryBitmap.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/PixelKernels.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/gui/tests/GoldenCompare.h"
#include "dravenlit/gui/tests/HostGestureLog.h"
#include "dravenlit/gui/tests/PngBuilder.h"
#include "dravenlit/gui/tests/PngFile.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gui {
namespace {

using ButtonEntries = std::vector<std::string>;

using ButtonHostLog = test::HostGestureLog;

/** Counts a button's clicks. */
struct ButtonClickCount {
    // The event is bound to this very object, so it has to stay alive and in place for as long as
    // the control can still click.
    explicit ButtonClickCount(Control& control) {
        control.clickedEvent.add(NotifyEvent::bind(*this, &ButtonClickCount::onClicked));
    }
    void onClicked() { ++clicks; }
    int clicks = 0;
};

/** One step of the user's hand: press, move or release at a window point, or time passing. */
struct ButtonStep {
    enum Kind { down, move, up, wait } kind;
    BasicPoint<float> at;
    // These defaults describe the left button held down, so the helpers below name only what
    // differs; a right press has to spell out both the flags and the button.
    int flags = kMouseLeftButton;
    int button = kLeftButton;
    std::uint32_t ms = 0;
};

ButtonStep buttonDown(float x, float y, int flags = kMouseLeftButton) {
    return {ButtonStep::down, {x, y}, flags};
}
ButtonStep buttonMove(float x, float y) {
    return {ButtonStep::move, {x, y}, kMouseLeftButton};
}
// The flags are 0 because at a release the button is no longer among those held down.
ButtonStep buttonUp(float x, float y) {
    return {ButtonStep::up, {x, y}, 0};
}
ButtonStep buttonWait(std::uint32_t ms) {
    return {ButtonStep::wait, {}, 0, kLeftButton, ms};
}

/** A 200 x 100 window; buttons go at (20, 20) and are 60 x 30 unless a test says otherwise. */
class ButtonFixture : public ::testing::Test {
protected:
    ButtonFixture() : root(new RootControl(ui)) { root->setFrame(0, 0, 200, 100); }

    // With the default frame the button covers x 20 to 80 and y 20 to 50 of the window: (50, 35)
    // is its centre and (150, 80) is bare root. The host log watches it under the name "k", which
    // is where entries such as k:b and k:e get their prefix. A null look leaves the button to make
    // a style of its own.
    Button& makeButton(Button::Style* look = nullptr) {
        auto* button = new Button(ui, look);
        button->setFrame(20, 20, 60, 30);
        button->parent.set(root);
        host.watch(*button, "k");
        return *button;
    }

    // Hands the steps to the root control, which has to find the button itself, so hit testing and
    // mouse capture are part of what is tested. A wait only advances the fake interface's clock,
    // so the cases around 500 ms are exact and take no real time.
    void run(const std::vector<ButtonStep>& steps) {
        for (const ButtonStep& s : steps) {
            switch (s.kind) {
            case ButtonStep::down:
                root->handleButtonDown(s.button, s.at, s.flags);
                break;
            case ButtonStep::move:
                root->handleMouseMove(s.at, s.flags);
                break;
            case ButtonStep::up:
                root->handleButtonUp(s.button, s.at, s.flags);
                break;
            case ButtonStep::wait:
                ui.advance(s.ms);
                break;
            }
        }
    }

    /** The button painted alone on opaque white paper. */
    std::unique_ptr<MemoryBitmap> painted(Button& button) {
        auto paper = std::make_unique<MemoryBitmap>(ui.backing());
        // Only the width and height are taken, so the picture starts at the button's own corner
        // wherever its frame lies in the window.
        paper->setSize(button.bounds().width(), button.bounds().height());
        paper->fillRect(paper->pointBounds(), Color::grey(255));
        // State 0 paints the button in the look it has at the moment; the overlay cases further
        // down pass 1 and 2 to force a look instead.
        button.paint(paper->getCanvas(), 0);
        return paper;
    }

    // Members are constructed in the order they are declared, and the constructor hands ui to the
    // root control, so ui must stay ahead of root.
    testing::FakeInterface ui;
    RootControl* root;
    ButtonHostLog host;
};

// The clear() before the fill makes the image transparent, so laying the colour over it leaves
// exactly that colour and alpha. The bounds are read after setSize(), when the size has been
// brought to whole pixels.
void fillButtonImage(Bitmap& image, float width, float height, Color color) {
    image.setSize(width, height);
    image.clear();
    image.getCanvas().fillRect(image.pointBounds(), color);
}

// Each case is checked once after the press and again at the end, because a hold-momentary button
// that is off turns on at the press, while a plain toggle waits for a release inside. The time
// limit is strict: 500 ms still counts as a click and leaves the button on, 501 ms turns it off. A
// held press turns off even when it is released outside, though that is no click.
TEST_F(ButtonFixture, everyPressIsOneGestureAndTogglesFollowTheirRelease) {
    struct Case {
        const char* catches;
        bool toggles;
        bool holdMomentary;
        bool startsOn;
        std::vector<ButtonStep> steps;
        bool onAfterPress;
        bool onAtEnd;
        int clicks;
        Button::Look look;
    };
    const Case cases[] = {
        {"a plain click",
         false,
         false,
         false,
         {buttonDown(50, 35), buttonUp(50, 35)},
         false,
         false,
         1,
         Button::Look::hover},
        {"a toggle inverts at the release inside",
         true,
         false,
         false,
         {buttonDown(50, 35), buttonUp(50, 35)},
         false,
         true,
         1,
         Button::Look::hover},
        {"a toggle that is on turns off",
         true,
         false,
         true,
         {buttonDown(50, 35), buttonUp(50, 35)},
         true,
         false,
         1,
         Button::Look::hover},
        {"a release outside leaves on unchanged",
         true,
         false,
         false,
         {buttonDown(50, 35), buttonMove(150, 80), buttonUp(150, 80)},
         false,
         false,
         0,
         Button::Look::normal},
        {"a hold-momentary short click turns on and stays on",
         true,
         true,
         false,
         {buttonDown(50, 35), buttonWait(120), buttonUp(50, 35)},
         true,
         true,
         1,
         Button::Look::hover},
        {"a hold-momentary press held 501 ms turns off at the release",
         true,
         true,
         false,
         {buttonDown(50, 35), buttonWait(501), buttonUp(50, 35)},
         true,
         false,
         1,
         Button::Look::hover},
        {"held exactly 500 ms is still a click",
         true,
         true,
         false,
         {buttonDown(50, 35), buttonWait(500), buttonUp(50, 35)},
         true,
         true,
         1,
         Button::Look::hover},
        {"a held press released outside still turns off",
         true,
         true,
         false,
         {buttonDown(50, 35), buttonWait(600), buttonMove(150, 80), buttonUp(150, 80)},
         true,
         false,
         0,
         Button::Look::normal},
        {"a hold-momentary press on a button that is on is a toggle click",
         true,
         true,
         true,
         {buttonDown(50, 35), buttonWait(600), buttonUp(50, 35)},
         true,
         false,
         1,
         Button::Look::hover},
        {"a right press is a gesture but no press",
         true,
         false,
         false,
         {{ButtonStep::down, {50, 35}, kMouseRightButton, kRightButton},
          {ButtonStep::up, {50, 35}, 0, kRightButton}},
         false,
         false,
         0,
         Button::Look::hover},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Button& button = makeButton();
        button.toggles.set(c.toggles);
        button.holdMomentary.set(c.holdMomentary);
        button.on.set(c.startsOn);
        // Cleared after the setters, so that the comparison sees only what the mouse steps cause.
        host.entries.clear();
        ButtonClickCount clicks(button);
        run({c.steps.front()});
        EXPECT_EQ(button.on.get(), c.onAfterPress);
        run(std::vector<ButtonStep>(c.steps.begin() + 1, c.steps.end()));
        // One begin and one end are due even for the right press and for the release outside,
        // which click nothing.
        EXPECT_EQ(host.entries, (ButtonEntries{"k:b", "k:e"}));
        EXPECT_EQ(button.on.get(), c.onAtEnd);
        EXPECT_EQ(button.stateIndex(), c.onAtEnd ? 1 : 0) << "the state image follows on";
        EXPECT_EQ(clicks.clicks, c.clicks);
        EXPECT_EQ(button.look(), c.look);
        EXPECT_FALSE(button.isPressed());
        EXPECT_FALSE(button.isDragging());
        // The button goes first, while the counter its event is bound to still exists.
        delete &button;
        // Takes the pointer off the spot, so that the next case's button, made in the same place,
        // does not start under it.
        run({buttonMove(150, 80)});
    }
}

TEST_F(ButtonFixture, theButtonStyleDecidesThePressedLookOutside) {
    struct Case {
        const char* catches;
        Button::ButtonStyle style;
        Button::Look outside;
    };
    const Case cases[] = {
        {"style 0: normal outside", Button::ButtonStyle::pressedInside, Button::Look::normal},
        {"style 1: the pressed look stays", Button::ButtonStyle::pressedOutside, Button::Look::pressed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Button& button = makeButton();
        button.buttonStyle.set(c.style);
        run({buttonMove(50, 35)});
        EXPECT_EQ(button.look(), Button::Look::hover);
        run({buttonDown(50, 35)});
        EXPECT_EQ(button.look(), Button::Look::pressed);
        // The mouse button is still down, so the button goes on receiving moves although the
        // pointer is now over the bare root. The style decides what it shows during that time.
        run({buttonMove(150, 80)});
        EXPECT_EQ(button.look(), c.outside);
        run({buttonMove(52, 36)});
        EXPECT_EQ(button.look(), Button::Look::pressed) << "the pressed look comes back inside";
        run({buttonUp(52, 36)});
        EXPECT_EQ(button.look(), Button::Look::hover);
        run({buttonMove(150, 80)});
        EXPECT_EQ(button.look(), Button::Look::normal) << "leaving after the press";
        delete &button;
    }
}

/** A menu item's handler that sets the button's value, as a select button's pick does. */
struct ButtonPickSetsValue {
    void onSelected() { button->setValueAbsolutely(3); }
    // Not owned: the test that fills this in deletes the button itself.
    Button* button = nullptr;
};

// The menu runs inside the press: handleButtonDown returns only once the menu has closed, and by
// then the whole gesture has to be over. The real release then reaches a button that is no longer
// pressed, and must add neither a log entry nor a click.
TEST_F(ButtonFixture, aPopupMenuPressIsOneGestureAndLeavesNoPressedLook) {
    struct Case {
        const char* catches;
        std::vector<int> pick;
        ButtonEntries entries;
        int value;
    };
    const Case cases[] = {
        {"a pick changes the value inside the press's gesture", {1}, {"k:b", "k:c0", "k:e"}, 3},
        {"a dismissed menu", {}, {"k:b", "k:e"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        auto* panel = new Control(ui);
        panel->setFrame(10, 5, 150, 80);
        panel->parent.set(root);
        Button& button = makeButton();
        // makeButton has put the button into the root. Moving it into a panel at (10, 5) makes its
        // window position differ from its frame, so a menu rectangle left in the parent's
        // coordinates would be noticed.
        button.parent.set(panel);
        button.maximum.set(10);
        button.contentInset.set(2);
        auto menu = ui.createPopupMenu();
        ButtonPickSetsValue pick{&button};
        menu->insertItem(0, std::make_unique<MenuItem>("One"));
        menu->insertItem(
            1, std::make_unique<MenuItem>("Two", NotifyEvent::bind(pick, &ButtonPickSetsValue::onSelected)));
        auto& fake = static_cast<testing::FakePopupMenu&>(*menu);
        // The fake menu answers by itself when it is shown: {1} selects the item inserted at index
        // 1, and an empty list dismisses the menu.
        fake.pick = c.pick;
        button.popupMenu.set(menu.get());
        ButtonClickCount clicks(button);
        host.entries.clear();

        run({buttonMove(50, 35), buttonDown(50, 35)});
        EXPECT_EQ(host.entries, c.entries) << "the press ended itself when the menu returned";
        ASSERT_EQ(fake.shownBelow.size(), 1u);
        // The button's corner in the window is (10 + 20, 5 + 20) = (30, 25), so it covers (30, 25)
        // to (90, 55). The content inset of 2 brings that to (32, 27) and (88, 53).
        EXPECT_EQ(fake.shownBelow.front(), (BasicRect<float>{32, 27, 88, 53}))
            << "the content rectangle in window coordinates";
        EXPECT_NE(button.look(), Button::Look::pressed);
        EXPECT_FALSE(button.isPressed());
        EXPECT_EQ(root->captured(), nullptr) << "the menu took the mouse";
        EXPECT_EQ(button.value.get(), c.value);
        // Opening the menu is the click, whether or not something is picked from it.
        EXPECT_EQ(clicks.clicks, 1);

        run({buttonUp(50, 35)});
        EXPECT_EQ(host.entries, c.entries) << "the release after the menu ends nothing more";
        EXPECT_EQ(clicks.clicks, 1);
        delete &button;
        delete panel;
    }
}

/** A menu item's handler that deletes the button that showed the menu. */
struct ButtonPickDeletes {
    void onSelected() {
        delete button;
        // Cleared after the delete, so that the test can tell that the handler ran.
        button = nullptr;
    }
    Button* button = nullptr;
};

// The handler runs while the button's own press code is still on the call stack, so once the menu
// returns that code must not read or write a member any more. Toggling is switched on so that
// there is also an on state which must be left alone after the button is gone.
TEST_F(ButtonFixture, aButtonDeletedByItsOwnMenuPickIsNotTouchedAfterwards) {
    Button& button = makeButton();
    button.toggles.set(true);
    auto menu = ui.createPopupMenu();
    ButtonPickDeletes pick{&button};
    menu->insertItem(
        0, std::make_unique<MenuItem>("Remove", NotifyEvent::bind(pick, &ButtonPickDeletes::onSelected)));
    static_cast<testing::FakePopupMenu&>(*menu).pick = {0};
    button.popupMenu.set(menu.get());
    host.entries.clear();

    run({buttonMove(50, 35), buttonDown(50, 35)});
    EXPECT_EQ(pick.button, nullptr);
    EXPECT_EQ(host.entries, (ButtonEntries{"k:b", "k:e"})) << "the dying button closed its gesture";
    EXPECT_EQ(root->captured(), nullptr);
    // The button reference has been dangling since the pick, so the test looks at the root alone.
    // These steps would reach the dead button if the root still remembered it as captured or
    // hovered.
    run({buttonMove(52, 36), buttonUp(52, 36), buttonMove(150, 80)});
    EXPECT_EQ(root->hoverChild(), root);
}

/** Records where the label parts start. */
class ButtonOriginProbe : public Button {
public:
    using Button::Button;
    // Notes the origin that painting has worked out and then passes it on, so the label is still
    // drawn as usual. One paint is expected to add one entry.
    void drawLabels(Canvas& canvas, BasicPoint<float> origin) override {
        origins.push_back(origin);
        Button::drawLabels(canvas, origin);
    }
    std::vector<BasicPoint<float>> origins;
};

// The inset is 6 and "abc" is 12 wide: left starts at 6, centred at (100 - 12) / 2 = 44, right at
// 100 - 6 - 12 = 82, and the row is (30 - 10) / 2 = 10. For these three alignments the horizontal
// offset is added and the result is then held at 6 or more, so 82 - 90 = -8 becomes 6.
TEST_F(ButtonFixture, theLabelIsPlacedByAlignmentAndOffsetsAndNeverEntersItsMargin) {
    // Fixed-metric texts of size 8: 4 points a character, 10 points high. The button is 100 x 30.
    struct Case {
        const char* catches;
        Alignment alignment;
        float xOffset;
        float yOffset;
        const char* text;
        BasicPoint<float> origin;
    };
    const Case cases[] = {
        {"left at the inset", Alignment::left, 0, 0, "abc", {6, 10}},
        {"left never into the margin", Alignment::left, -3, 0, "abc", {6, 10}},
        {"left moved right", Alignment::left, 5, 0, "abc", {11, 10}},
        {"centred", Alignment::centre, 0, 0, "abc", {44, 10}},
        {"centred and moved", Alignment::centre, -4, 2, "abc", {40, 12}},
        {"right at the inset", Alignment::right, 0, 0, "abc", {82, 10}},
        {"right and wider than the button stays at the inset",
         Alignment::right,
         0,
         0,
         "abcdefghijklmnopqrstuvwxyzabcd",
         {6, 10}},
        {"right moved left past the inset stops there", Alignment::right, -90, 0, "abc", {6, 10}},
        {"another alignment starts at the middle", static_cast<Alignment>(7), 0, 0, "abc", {50, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // This button gets no parent: painting does not need one, and the origins come out in
        // button coordinates.
        auto* button = new ButtonOriginProbe(ui, nullptr);
        button->setSize(100, 30);
        button->textAlignment.set(c.alignment);
        button->textXOffset.set(c.xOffset);
        button->textYOffset.set(c.yOffset);
        button->label(0).text.set(c.text);
        painted(*button);
        ASSERT_EQ(button->origins.size(), 1u);
        EXPECT_EQ(button->origins.front(), c.origin);
        // The 30-letter text would need 120 points, but 100 - 2 * 6 = 88 are all it may use.
        EXPECT_LE(button->label(0).measuredWidth(), 100 - 12)
            << "the part is cut to the width inside the margins";
        delete button;
    }
}

TEST_F(ButtonFixture, pressedAButtonOfStyle0ShiftsItsLabelAndStyle1DoesNot) {
    for (const Button::ButtonStyle style :
         {Button::ButtonStyle::pressedInside, Button::ButtonStyle::pressedOutside}) {
        auto* button = new ButtonOriginProbe(ui, nullptr);
        button->setFrame(20, 20, 60, 30);
        button->parent.set(root);
        button->buttonStyle.set(style);
        button->label(0).text.set("ab");
        run({buttonDown(50, 35)});
        painted(*button);
        const float shift = style == Button::ButtonStyle::pressedInside ? 1.0f : 0.0f;
        ASSERT_EQ(button->origins.size(), 1u);
        // "ab" is 8 wide in a 60-point button, so unpressed it would start at (60 - 8) / 2 = 26
        // and (30 - 10) / 2 = 10. The pressed look of style 0 adds one point both ways.
        EXPECT_EQ(button->origins.front(), (BasicPoint<float>{26 + shift, 10 + shift}));
        run({buttonUp(50, 35)});
        delete button;
    }
}

// The room between the insets is 100 - 12 = 88. Each part may use what the parts before it, and
// the gaps between those, have left: 88, then 88 - 12 = 76, then 88 - 12 - 2 - 16 = 58. The gap
// directly in front of a part is not taken off that part's own limit.
TEST_F(ButtonFixture, labelPartsLieInARowEachLimitedToTheWidthTheOthersLeave) {
    Button& button = makeButton();
    button.setSize(100, 30);
    button.labelCount.set(3);
    ASSERT_EQ(button.labelsMade(), 3);
    button.label(0).text.set("abc");
    button.label(1).text.set("defg");
    button.label(2).text.set("hi");
    button.labelSpacing.set(2);
    auto drawn = painted(button);
    EXPECT_EQ(button.label(0).width.get(), 88.0f);
    EXPECT_EQ(button.label(1).width.get(), 76.0f) << "what the first part leaves";
    EXPECT_EQ(button.label(2).width.get(), 58.0f) << "what the first two and one gap leave";
    // 12 + 2 + 16 + 2 + 8 = 40 points, centred: the parts start at 30, 44 and 62.
    const auto dark = [&](int x) { return drawn->getPixel(x, 15).red < 128; };
    // Row 15 cuts through the middle of the text, which lies in rows 10 to 19. The parts cover x
    // 30 to 41, 44 to 59 and 62 to 69, so columns 43 and 71 must show white paper.
    EXPECT_TRUE(dark(31));
    EXPECT_FALSE(dark(43)) << "the gap";
    EXPECT_TRUE(dark(45));
    EXPECT_TRUE(dark(63));
    EXPECT_FALSE(dark(71));

    button.labelCount.set(1);
    // The dark lambda holds drawn by reference, so from here on it looks at this new picture.
    drawn = painted(button);
    EXPECT_EQ(button.labelsMade(), 3) << "parts are never removed";
    // Alone, "abc" starts at (100 - 12) / 2 = 44, where the second part began before, so column 45
    // is dark again for another reason.
    EXPECT_TRUE(dark(45)) << "the single part is centred alone";
    EXPECT_FALSE(dark(63)) << "the other parts are hidden";

    // A count out of range is brought to the nearest end instead of being refused: 40 becomes
    // kMaximumLabels and 0 becomes 1, so a button keeps at least its first label.
    button.labelCount.set(40);
    EXPECT_EQ(button.labelCount.get(), Button::kMaximumLabels);
    EXPECT_EQ(button.labelsMade(), Button::kMaximumLabels);
    button.labelCount.set(0);
    EXPECT_EQ(button.labelCount.get(), 1);
}

TEST_F(ButtonFixture, newPartsTakeTheColourOfTheLastPartAndTheFirstTakesTheStyles) {
    auto* look = new Button::Style(ui);
    look->textColor.set({200, 10, 10, 255});
    Button& button = makeButton(look);
    EXPECT_EQ(button.label(0).color.get(), (Color{200, 10, 10, 255}));
    EXPECT_EQ(button.label(0).lineStyle.get(), Text::LineStyle::EndEllipsis);
    // Changing the first part before adding more tells the two sources apart: had the new parts
    // read the style, they would come out as {200, 10, 10}.
    button.label(0).color.set({0, 0, 255, 255});
    button.labelCount.set(3);
    EXPECT_EQ(button.label(1).color.get(), (Color{0, 0, 255, 255}));
    EXPECT_EQ(button.label(2).color.get(), (Color{0, 0, 255, 255}));
}

TEST_F(ButtonFixture, aButtonTakesItsStylesSizeAndValuesOrGetsAStyleOfItsOwn) {
    auto* look = new Button::Style(ui);
    look->width.set(48);
    look->height.set(22);
    look->backgroundStyle.set(Button::BackgroundStyle::halves);
    look->idleOpacity.set(90);
    look->imageAlignment.set(Alignment::right);
    look->imageInset.set(3);
    look->imageIdleOpacity.set(80);
    look->overlayStyle.set(Button::OverlayStyle::fitted);
    look->textAlignment.set(Alignment::left);
    look->labelIdleOpacity.set(70);
    look->textXOffset.set(1.5f);
    look->textYOffset.set(-1);
    look->contentInset.set(4);
    auto* styled = new Button(ui, look);
    EXPECT_EQ(&styled->style(), look);
    EXPECT_EQ(styled->frame.get(), (BasicRect<float>{0, 0, 48, 22}));
    EXPECT_EQ(styled->backgroundStyle.get(), Button::BackgroundStyle::halves);
    EXPECT_EQ(styled->idleOpacity.get(), 90);
    EXPECT_EQ(styled->imageAlignment.get(), Alignment::right);
    EXPECT_EQ(styled->imageInset.get(), 3.0f);
    EXPECT_EQ(styled->imageIdleOpacity.get(), 80);
    EXPECT_EQ(styled->overlayStyle.get(), Button::OverlayStyle::fitted);
    EXPECT_EQ(styled->textAlignment.get(), Alignment::left);
    EXPECT_EQ(styled->labelIdleOpacity.get(), 70);
    EXPECT_EQ(styled->textXOffset.get(), 1.5f);
    EXPECT_EQ(styled->textYOffset.get(), -1.0f);
    EXPECT_EQ(styled->contentInset.get(), 4.0f);
    // The 48 x 22 size less 4 on each side leaves (4, 4) to (44, 18).
    EXPECT_EQ(styled->contentBounds(), (BasicRect<float>{4, 4, 44, 18}));
    EXPECT_FALSE(styled->doubleClickEnabled.get());
    EXPECT_EQ(styled->pointerFlags.get(), 1);
    // The button took its size when it was constructed, so a later change to the style has to
    // leave its frame alone.
    look->width.set(100);
    EXPECT_EQ(styled->frame.get().right, 48.0f) << "the style is read once";

    auto* plain = new Button(ui, nullptr);
    auto* other = new Button(ui, nullptr);
    EXPECT_NE(&plain->style(), &other->style()) << "each gets a look of its own";
    EXPECT_EQ(plain->frame.get(), (BasicRect<float>{})) << "with an empty size";
    EXPECT_EQ(plain->textAlignment.get(), Alignment::centre);
    EXPECT_EQ(plain->textInset.get(), 6.0f);
    plain->setSize(10, 6);
    plain->contentInset.set(3);
    // Taking 3 from top and bottom uses up the height of 6. The answer is then the all-zero
    // rectangle, although x 3 to 7 would still be left across.
    EXPECT_EQ(plain->contentBounds(), (BasicRect<float>{})) << "nothing left inside";
}

// On a cleared bitmap an opaque image leaves its opacity behind as the pixel's alpha, so the
// opacity used can be read off directly. The white paper of painted() would make the pixels opaque
// and hide it.
TEST_F(ButtonFixture, theStateImagesOpacityFollowsTheFadeUnlessOnOpacityIsSet) {
    struct Case {
        const char* catches;
        bool on;
        int onOpacity;
        bool highlighted;
        int alpha;
    };
    const Case cases[] = {
        {"onOpacity 255 with on is opaque without highlight", true, 255, false, 255},
        {"onOpacity applies only while on", false, 255, false, 100},
        {"-1 is the normal fade", true, -1, false, 100},
        {"highlighted: the full image", false, -1, true, 255},
    };
    auto* look = new Button::Style(ui);
    // Both states get the same picture, so cases with the button on and off differ in opacity
    // alone.
    fillButtonImage(look->stateImage(0), 10, 10, {0, 0, 255, 255});
    fillButtonImage(look->stateImage(1), 10, 10, {0, 0, 255, 255});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Button& button = makeButton(look);
        button.setSize(30, 20);
        button.imageIdleOpacity.set(100);
        button.imageInset.set(2);
        button.on.set(c.on);
        button.onOpacity.set(c.onOpacity);
        button.highlighted.set(c.highlighted);
        auto paper = std::make_unique<MemoryBitmap>(ui.backing());
        paper->setSize(30, 20);
        paper->clear();
        button.paint(paper->getCanvas(), 0);
        // The 10 x 10 image covers x 2 to 11 and y (20 - 10) / 2 = 5 to 14, so (1, 10) lies just
        // left of it and (5, 4) just above it.
        EXPECT_EQ(paper->getPixel(5, 10).alpha, c.alpha) << "at the left, 2 points in, centred vertically";
        EXPECT_EQ(paper->getPixel(1, 10).alpha, 0);
        EXPECT_EQ(paper->getPixel(5, 4).alpha, 0);
        delete &button;
    }
}

// The columns follow from a 60-point button, a 10-point image and an inset of 3: 3 to 12 at the
// left, 60 - 3 - 10 = 47 to 56 at the right, and (60 - 10) / 2 = 25 to 34 when centred. A fitted
// image is stretched over 0 to 59 and disregards the inset.
TEST_F(ButtonFixture, theStateImageIsPlacedByAlignmentAndShiftedWhilePressed) {
    struct Case {
        const char* catches;
        Alignment alignment;
        Button::OverlayStyle overlay;
        bool pressed;
        int firstColumn;
        int lastColumn;
    };
    const Case cases[] = {
        {"left, at the inset", Alignment::left, Button::OverlayStyle::aligned, false, 3, 12},
        {"right, at the inset", Alignment::right, Button::OverlayStyle::aligned, false, 47, 56},
        {"centred", Alignment::centre, Button::OverlayStyle::aligned, false, 25, 34},
        {"pressed: one point right", Alignment::left, Button::OverlayStyle::aligned, true, 4, 13},
        {"fitted like the background", Alignment::left, Button::OverlayStyle::fitted, false, 0, 59},
    };
    auto* look = new Button::Style(ui);
    fillButtonImage(look->stateImage(0), 10, 10, {0, 0, 255, 255});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Button& button = makeButton(look);
        button.imageAlignment.set(c.alignment);
        button.overlayStyle.set(c.overlay);
        button.imageInset.set(3);
        // The press goes through the root in window coordinates, while the picture below is still
        // probed in the button's own.
        if (c.pressed) run({buttonDown(50, 35)});
        auto paper = std::make_unique<MemoryBitmap>(ui.backing());
        paper->setSize(60, 30);
        paper->clear();
        button.paint(paper->getCanvas(), 0);
        // The scan along row 15, which runs through the image, keeps the first and last column
        // with any alpha. If both stay at -1, nothing was drawn there.
        int first = -1, last = -1;
        for (int x = 0; x < 60; ++x) {
            if (paper->getPixel(x, 15).alpha == 0) continue;
            if (first < 0) first = x;
            last = x;
        }
        EXPECT_EQ(first, c.firstColumn);
        EXPECT_EQ(last, c.lastColumn);
        // Released before the delete, so that the press ends in the ordinary way and not through
        // the button's destruction.
        if (c.pressed) run({buttonUp(50, 35)});
        delete &button;
    }
}

// The two colours show which part of the picture lands where. Centred, it starts at (40 - 10) / 2
// = 15; by halves, the colour changes at 20; and a sprite offset of 5 skips the red half, leaving
// five blue columns and then nothing, because the sheet ends there.
TEST_F(ButtonFixture, theBackgroundIsFittedByItsStyleAndAnOverlaysState) {
    // A 10 x 10 picture, red on its left half and blue on its right, into a 40 x 10 button.
    constexpr Color red{255, 0, 0, 255};
    constexpr Color blue{0, 0, 255, 255};
    constexpr Color green{0, 160, 0, 255};
    constexpr Color none{0, 0, 0, 0};
    auto* look = new Button::Style(ui);
    Bitmap& normal = look->backgroundNormal();
    normal.setSize(10, 10);
    normal.clear();
    normal.getCanvas().fillRect({0, 0, 5, 10}, red);
    normal.getCanvas().fillRect({5, 0, 10, 10}, blue);
    fillButtonImage(look->backgroundHighlight(), 10, 10, green);
    struct Probe {
        int x;
        Color color;
    };
    struct Case {
        const char* catches;
        Button::BackgroundStyle style;
        bool sprite;
        int overlayState;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"three slices: the ends kept, the middle tiled",
         Button::BackgroundStyle::threeSlice,
         false,
         0,
         {{0, red}, {17, blue}, {39, blue}}},
        {"centred at its own size",
         Button::BackgroundStyle::centred,
         false,
         0,
         {{14, none}, {15, red}, {24, blue}, {25, none}}},
        {"halves: each half stretched into its half",
         Button::BackgroundStyle::halves,
         false,
         0,
         {{0, red}, {17, red}, {19, red}, {20, blue}, {39, blue}}},
        {"a sprite shows the sheet from its offset",
         Button::BackgroundStyle::threeSlice,
         true,
         0,
         {{0, blue}, {4, blue}, {5, none}}},
        {"an overlay's state 1: normal at the idle opacity",
         Button::BackgroundStyle::centred,
         false,
         1,
         {{15, Color{255, 0, 0, 100}}}},
        {"an overlay's state 2: the highlight", Button::BackgroundStyle::centred, false, 2, {{15, green}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Button& button = makeButton(look);
        button.setSize(40, 10);
        button.backgroundStyle.set(c.style);
        // At rest the normal look is drawn at the idle opacity too: only the overlay's case sets one.
        button.idleOpacity.set(c.overlayState == 1 ? 100 : 255);
        // Set on the button and not in the style, which the cases share.
        button.spriteMode = c.sprite;
        button.spriteOffset = c.sprite ? BasicPoint<float>{5, 0} : BasicPoint<float>{};
        auto paper = std::make_unique<MemoryBitmap>(ui.backing());
        paper->setSize(40, 10);
        paper->clear();
        button.paint(paper->getCanvas(), c.overlayState);
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(p.x);
            // Opaque red drawn at opacity 100 on a clear bitmap is stored premultiplied as 100 and
            // divided back up to 255 on reading, so the colour survives and only the alpha is 100.
            EXPECT_EQ(paper->getPixel(p.x, 5), p.color);
        }
        if (c.sprite) {
            // With whole-rectangle hits the picture's alpha would not count, so they are switched
            // off first. The visible part of the sprite ends at x = 5, between the two points
            // asked about.
            button.hitWholeRect.set(false);
            EXPECT_EQ(button.alphaAt({4, 5}), 255)
                << "a sprite is hit where its region of the sheet is opaque";
            EXPECT_EQ(button.alphaAt({6, 5}), 0);
        }
        delete &button;
    }
}

TEST_F(ButtonFixture, withoutTheWholeRectOnlyTheOpaqueBackgroundTakesTheMouse) {
    auto* look = new Button::Style(ui);
    look->width.set(60);
    look->height.set(30);
    look->backgroundStyle.set(Button::BackgroundStyle::centred);
    // Centred in 60 x 30, the 20 x 20 picture covers x 20 to 39 and y 5 to 24 of the button.
    fillButtonImage(look->backgroundNormal(), 20, 20, {90, 90, 90, 255});
    Button& button = makeButton(look);
    button.hitWholeRect.set(false);
    EXPECT_EQ(button.alphaAt({30, 15}), 255);
    EXPECT_EQ(button.alphaAt({5, 15}), 0);
    host.entries.clear();
    // Window point (25, 35) is (5, 15) in the button: inside its frame but beside the picture. The
    // press at (50, 35) further down is (30, 15), on the picture.
    run({buttonDown(25, 35), buttonUp(25, 35)});
    EXPECT_EQ(host.entries, ButtonEntries{}) << "a press beside the picture goes to what lies below";
    run({buttonDown(50, 35), buttonUp(50, 35)});
    EXPECT_EQ(host.entries, (ButtonEntries{"k:b", "k:e"}));

    auto* bare = new Button::Style(ui);
    // This button lies exactly over the first one, which does no harm here: it is asked directly
    // and gets no mouse steps.
    Button& imageless = makeButton(bare);
    imageless.hitWholeRect.set(false);
    EXPECT_EQ(imageless.alphaAt({1, 1}), 0) << "a style without images takes the mouse nowhere";
}

// Calls the button directly, without a mouse step: action 1 has to be ignored, while kActionPress
// gives one click.
TEST_F(ButtonFixture, performActionTwoClicks) {
    Button& button = makeButton();
    ButtonClickCount clicks(button);
    button.performAction(1);
    EXPECT_EQ(clicks.clicks, 0);
    button.performAction(Button::kActionPress);
    EXPECT_EQ(clicks.clicks, 1);
}

// Samples pass unchanged through this "gAMA".
constexpr std::int32_t kButtonUnchangedGamma = 45455;

/** Embedded PNG files for one test, removed afterwards. */
class ButtonImageFiles {
public:
    ButtonImageFiles() = default;
    // A copy would remove the same names when it is destroyed, possibly while the first object's
    // test still needs the files.
    ButtonImageFiles(const ButtonImageFiles&) = delete;
    ButtonImageFiles& operator=(const ButtonImageFiles&) = delete;
    // Being a destructor, this also runs when a failed ASSERT leaves the test early, so the names
    // do not stay behind for the tests that follow.
    ~ButtonImageFiles() {
        for (const std::string& name : names)
            removeEmbeddedFile(name);
    }
    void add(const std::string& name, std::uint32_t width, std::uint32_t height, Color color) {
        test::PngPlan plan;
        plan.width = width;
        plan.height = height;
        // PNG colour type 6 is RGB with alpha, so the loop below adds four samples for each pixel,
        // in that order.
        plan.colorType = 6;
        plan.gamma = kButtonUnchangedGamma;
        for (std::uint32_t i = 0; i < width * height; ++i)
            plan.samples.insert(plan.samples.end(), {color.red, color.green, color.blue, color.alpha});
        setEmbeddedFile(name, test::encodePng(plan));
        names.push_back(name);
    }

private:
    std::vector<std::string> names;
};

// The first two names are the normal and highlight backgrounds, the last two the images for states
// 0 and 1. A call replaces the whole set: an empty name empties its image and does not leave the
// old one in place.
TEST_F(ButtonFixture, aStyleLoadsItsImagesAndTakesItsSizeFromTheBackground) {
    ButtonImageFiles files;
    files.add("ButtonTestNormal.png", 40, 18, {10, 10, 10, 255});
    files.add("ButtonTestHighlight.png", 44, 20, {20, 20, 20, 255});
    files.add("ButtonTestOn.png", 8, 8, {0, 200, 0, 255});
    auto* look = new Button::Style(ui);

    // Both backgrounds are given, and the size comes from the normal one, 40 x 18, not from the
    // larger highlight.
    look->setImages("ButtonTestNormal.png", "ButtonTestHighlight.png", "", "", "ButtonTestOn.png");
    EXPECT_EQ(look->width.get(), 40.0f);
    EXPECT_EQ(look->height.get(), 18.0f);
    EXPECT_EQ(look->stateImage(1).width(), 8);
    EXPECT_EQ(look->backgroundPressed().width(), 0);

    look->setImages("", "ButtonTestHighlight.png", "", "", "");
    EXPECT_EQ(look->width.get(), 44.0f) << "without a normal background the highlight gives the size";
    EXPECT_EQ(look->backgroundNormal().width(), 0) << "an empty name empties the image";
    EXPECT_EQ(look->stateImage(1).width(), 0);

    look->setImages("", "", "", "", "");
    EXPECT_EQ(look->width.get(), 44.0f) << "no background leaves the size";

    look->setImages("ButtonTestNormal.png", "", "", "ButtonTestOn.png", "");
    // The first name exists and is 44 wide, while the third is missing. A style that replaced its
    // images one after another would already have taken the 44, so the files have to be read
    // before an image or the size is touched.
    EXPECT_THROW(look->setImages("ButtonTestHighlight.png", "", "ButtonTestMissing.png", "", ""), EResource);
    EXPECT_EQ(look->width.get(), 40.0f) << "a refused set changes nothing";
    EXPECT_EQ(look->backgroundNormal().width(), 40);
    EXPECT_EQ(look->stateImage(0).width(), 8);

    Button& button = makeButton(look);
    button.setImageName("ButtonTestOn.png");
    ASSERT_NE(button.icon(), nullptr);
    // The icon keeps the same rule: the new file has to be read before the old icon is given up.
    // An empty name, by contrast, removes the icon.
    EXPECT_THROW(button.setImageName("ButtonTestMissing.png"), EResource);
    ASSERT_NE(button.icon(), nullptr) << "the icon stays";
    EXPECT_EQ(button.icon()->width(), 8);
    button.setImageName("");
    EXPECT_EQ(button.icon(), nullptr);
}

TEST_F(ButtonFixture, aButtonsOwnStateImageTakesPrecedenceOverTheStyles) {
    ButtonImageFiles files;
    files.add("ButtonTestOwnOn.png", 6, 6, {255, 0, 0, 255});
    auto* look = new Button::Style(ui);
    fillButtonImage(look->stateImage(1), 6, 6, {0, 0, 255, 255});
    Button& button = makeButton(look);
    button.on.set(true);
    // In a button 30 high the 6 x 6 image is centred on rows 12 to 17, so row 15 passes through
    // it.
    EXPECT_EQ(painted(button)->getPixel(2, 15), (Color{0, 0, 255, 255}));
    button.setStateImage(1, "ButtonTestOwnOn.png");
    EXPECT_EQ(painted(button)->getPixel(2, 15), (Color{255, 0, 0, 255}));
    // An empty name drops just the button's own image, and the style's shows through again.
    button.setStateImage(1, "");
    EXPECT_EQ(painted(button)->getPixel(2, 15), (Color{0, 0, 255, 255}));
}

TEST_F(ButtonFixture, anIconReplacesTheLabelAndIsPlacedLikeIt) {
    ButtonImageFiles files;
    files.add("ButtonTestIcon.png", 10, 8, {255, 0, 0, 255});
    Button& button = makeButton();
    button.label(0).text.set("abc");
    button.setImageName("ButtonTestIcon.png");
    const auto drawn = painted(button);
    // Centred: x = 30 - 5, y = 15 - 4.
    EXPECT_EQ(drawn->getPixel(25, 11), (Color{255, 0, 0, 255}));
    // The 10 x 8 icon fills x 25 to 34 and y 11 to 18, so this is its last pixel.
    EXPECT_EQ(drawn->getPixel(34, 18), (Color{255, 0, 0, 255}));
    // Both white probes lie directly beside the icon. The label "abc" would have covered x 24 to
    // 35 and y 10 to 19, so they also show that it was not drawn.
    EXPECT_EQ(drawn->getPixel(24, 11), Color::grey(255));
    EXPECT_EQ(drawn->getPixel(35, 18), Color::grey(255)) << "no label beside it";
}

/** A painted panel of buttons in their looks and states, against its reference. */
TEST(ButtonGolden, buttonsInTheirLooksAndStatesMatchTheirReference) {
    testing::FakeInterface ui;
    // Set before the images and the paper are sized, so they are made with two pixels to the
    // point: 236 x 64 points give a picture of 472 x 128 pixels.
    ui.backing().setScaleFactor(2.0f);
    auto* panel = new Control(ui);
    panel->setSize(236, 64);

    auto* look = new Button::Style(ui);
    look->width.set(52);
    look->height.set(24);
    look->imageInset.set(5);
    look->textColor.set({30, 30, 40, 255});
    const auto paintBackground = [](Bitmap& image, Color fill, Color edge) {
        image.setSize(24, 24);
        image.clear();
        Canvas& canvas = image.getCanvas();
        // The two edge fills overlap in a cross that leaves out the four corner points, which stay
        // transparent and make the corners look rounded. The fill then covers the inside, and a
        // strip of translucent white two points high lightens its top.
        canvas.fillRect({1, 0, 23, 24}, edge);
        canvas.fillRect({0, 1, 24, 23}, edge);
        canvas.fillRect({1, 1, 23, 23}, fill);
        canvas.fillRect({1, 1, 23, 3}, {255, 255, 255, 90});
    };
    paintBackground(look->backgroundNormal(), {200, 200, 196, 255}, {90, 90, 96, 255});
    paintBackground(look->backgroundHighlight(), {226, 226, 220, 255}, {70, 70, 80, 255});
    paintBackground(look->backgroundPressed(), {150, 150, 150, 255}, {50, 50, 60, 255});
    fillButtonImage(look->stateImage(0), 6, 6, {110, 40, 40, 255});
    fillButtonImage(look->stateImage(1), 6, 6, {255, 60, 40, 255});

    // Four buttons 52 wide and 58 apart leave 6 points between them and end at 230 of the panel's
    // 236.
    const struct {
        float x;
        float y;
        const char* text;
        bool on;
        bool highlighted;
        bool pressed;
    } placed[] = {
        {4, 6, "Off", false, false, false},
        {62, 6, "On", true, false, false},
        {120, 6, "Hover", false, true, false},
        {178, 6, "Down", false, false, true},
    };
    std::vector<Button*> buttons;
    for (const auto& p : placed) {
        auto* button = new Button(ui, look);
        button->setPosition({p.x, p.y});
        button->parent.set(panel);
        // The state image takes x 5 to 11, so an inset of 14 keeps the label clear of it.
        button->textInset.set(14);
        button->label(0).text.set(p.text);
        button->on.set(p.on);
        button->highlighted.set(p.highlighted);
        // The panel has no root control to route the mouse, so the press goes straight to the
        // button in its own coordinates. It is not released, because the picture needs the pressed
        // look.
        if (p.pressed) button->mouseDown(kLeftButton, {20, 12}, kMouseLeftButton);
        buttons.push_back(button);
    }
    auto* parts = new Button(ui, look);
    parts->setFrame(4, 36, 110, 24);
    parts->parent.set(panel);
    parts->labelCount.set(3);
    parts->labelSpacing.set(4);
    parts->label(0).text.set("One");
    parts->label(1).text.set("two");
    // Recoloured after the three parts have been made, so the third keeps the colour it took over
    // from the style by way of the others.
    parts->label(1).color.set({40, 90, 200, 255});
    parts->label(2).text.set("three");
    parts->textAlignment.set(Alignment::right);
    auto* wide = new Button(ui, look);
    wide->setFrame(120, 36, 110, 24);
    wide->parent.set(panel);
    // By halves, each 12-point half of the background is stretched to 55 points, so its edge and
    // corners widen with it.
    wide->backgroundStyle.set(Button::BackgroundStyle::halves);
    wide->imageAlignment.set(Alignment::right);
    wide->textAlignment.set(Alignment::left);
    wide->label(0).text.set("A long label cut short");
    wide->on.set(true);

    const auto paint = [&](bool plain) {
        // The choice of row kernels is a global switch. It is put back before returning, since
        // later painting in this process would otherwise go on using the plain kernels.
        useReferenceRowKernels(plain);
        MemoryBitmap paper(ui.backing());
        paper.setSize(236, 64);
        paper.fillRect(paper.pointBounds(), {236, 234, 228, 255});
        Control::paintTree(*panel, paper.getCanvas());
        useReferenceRowKernels(false);
        return test::imageOf(paper);
    };
    // The same panel is painted with both kernels, and the two pictures must agree before they are
    // held against the one reference.
    const test::Image fast = paint(false);
    const test::Image plain = paint(true);
    EXPECT_EQ(test::differences(fast, plain, "buttons-plain"), "");
    EXPECT_EQ(
        test::compareWithReference(fast, plain, std::string(GUI_GOLDEN_DIR) + "/buttons.png", "buttons"), "");
    // A failed EXPECT does not stop the test, so the picture is written after a mismatch too and
    // can be looked at beside the reference.
    test::writePng(::testing::TempDir() + "gui-control-buttons.png", fast);
}

} // namespace
} // namespace gui
