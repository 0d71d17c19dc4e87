// The equaliser window's bottom bar, top bar and output panel, built headless on a real plug-in core.
#include "products/kel-m/interface/tests/KelMWindowFixture.h"

#include "dravenlit/gui/ControlBar.h"
#include "dravenlit/gui/Knob.h"
#include "dravenlit/gui/LevelButton.h"
#include "dravenlit/gui/Light.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/Shape.h"
#include "dravenlit/gui/ToggleButton.h"
#include "dravenlit/interface/ABButton.h"
#include "dravenlit/interface/LevelMeterLabel.h"
#include "dravenlit/plugin/SourceProxies.h"
#include "products/kel-m/interface/tests/CaptureFile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A named namespace: a unity source compiles this file with the other window tests.
namespace barstest {

using Kind = GenericPluginInterface::TopBarKind;

// Expectations near the right and bottom edges are written as offsets from these two, so the
// fixture has to open the window at its reference size for them to hold.
constexpr float kHeight = KelMInterface::kReferenceHeight;
constexpr float kWidth = KelMInterface::kReferenceWidth;

// Matches derived classes as well and answers false for a null pointer, unlike the exact type
// checks below.
template <class T> bool is(const gui::Control* c) {
    return dynamic_cast<const T*>(c) != nullptr;
}
/** A plain gap: a control of no derived kind. */
bool isPlainGap(const gui::Control* c) {
    // typeid compares the exact dynamic type, so a label or a knob fails here although both are
    // controls. The null check has to come first: typeid on a dereferenced null pointer throws
    // std::bad_typeid.
    return c != nullptr && typeid(*c) == typeid(gui::Control);
}
// The same exact match, so a class derived from FlexibleControl does not count. Children are not
// looked at: a top bar slot that holds a button passes too, and the top bar test tells the two
// apart by their child count.
bool isFlexibleGap(const gui::Control* c) {
    return c != nullptr && typeid(*c) == typeid(gui::FlexibleControl);
}

/** The output panel's controls in the order they are made. */
struct OutputPanel {
    // Finds the controls by their place among the panel's children, so a change to the order in
    // which the panel is built has to be followed here. With fewer than eight children every field
    // stays null, and a child of another type leaves just its own field null. Tests therefore
    // assert a field before they use it.
    explicit OutputPanel(const KelMInterface& window) {
        const std::vector<gui::Control*>& c = window.outputPanel->children();
        if (c.size() < 8) return;
        pan = dynamic_cast<gui::Knob*>(c[0]);
        panMode = dynamic_cast<gui::ToggleButton*>(c[1]);
        stereoLevel = dynamic_cast<gui::Knob*>(c[2]);
        largeLevel = dynamic_cast<gui::Knob*>(c[3]);
        gainScale = dynamic_cast<gui::LevelButton*>(c[4]);
    }
    // Plain pointers into the window's control tree; they must not be used after that window is
    // gone.
    gui::Knob* pan = nullptr;
    gui::ToggleButton* panMode = nullptr;
    gui::Knob* stereoLevel = nullptr;
    gui::Knob* largeLevel = nullptr;
    gui::LevelButton* gainScale = nullptr;
};

// Checks the row first by kind and then by geometry. The later lines address children by number,
// as the table counts them: 7 is the "-" label, 11 the "Analyzer:" label, 14 the bypass button. A
// control inserted into the row shifts these numbers along with the table.
TEST(KelMInterfaceBars, bottomBarHoldsItsControlsInOrderAlongTheBottomEdge) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    ASSERT_NE(w.bottomBar, nullptr);
    // Linear Phase shows every control of the row (the resolution controls hide otherwise).
    f.plugin->processingMode.setValue(static_cast<float>(ProcessingMode::linearPhase), 0);
    // Called by hand so that the window takes the new mode at once, without a queue having to be
    // processed first.
    w.parameterChanged(f.plugin->processingMode.index());
    const std::vector<gui::Control*>& row = w.bottomBar->children();
    // Makes a predicate for one text. The type is tested first, so a child that is no label is
    // rejected without its text being read.
    const auto label = [](const char* text) {
        return [text](const gui::Control* c) {
            return is<gui::Label>(c) && KelMWindowFixture::textOf(*c) == text;
        };
    };
    // Captures the pointer as it is while the table is built. A member that is still null would
    // match just a null child.
    const auto same = [](const gui::Control* wanted) {
        return [wanted](const gui::Control* c) { return c == wanted; };
    };
    // The position in this table is the expected child number, and the text goes into the failure
    // message. The row has 19 entries, from the gap at 0 to the size button at 18.
    const std::vector<std::pair<const char*, std::function<bool(const gui::Control*)>>> expected{
        {"gap 5", isPlainGap},
        {"MIDI light", same(w.midiLight)},
        {"MIDI Learn", [&](const gui::Control* c) { return c == w.topBarButton(Kind::midiLearn); }},
        {"MIDI menu", [&](const gui::Control* c) { return c == w.topBarButton(Kind::midi); }},
        {"flexible gap", isFlexibleGap},
        {"processing mode", same(w.processingModeButton)},
        {"gap 2", isPlainGap},
        {"\"-\" label", label("-")},
        {"processing resolution", same(w.processingResolutionButton)},
        {"dynamics warning", same(w.dynamicsWarningIcon)},
        {"flexible gap", isFlexibleGap},
        {"\"Analyzer:\" label", label("Analyzer:")},
        {"analyser button", same(w.analyzerButton)},
        {"flexible gap", isFlexibleGap},
        {"bypass",
         [&](const gui::Control* c) {
             // The test for a toggle button stands before the && so that v is not dereferenced for
             // a child that is no value control.
             const auto* v = dynamic_cast<const gui::ValueControl*>(c);
             return is<gui::ToggleButton>(c) && v->parameterIndex.get() == w.parameterIndex("Bypass");
         }},
        {"gap -1", isPlainGap},
        {"output button", same(w.outputButton)},
        {"gap 4", isPlainGap},
        {"size button", [&](const gui::Control* c) { return c == w.topBarButton(Kind::interfaceSize); }},
    };
    // Has to stop the test on a mismatch, because the loop uses the row's index to read the table.
    ASSERT_EQ(row.size(), expected.size());
    for (std::size_t i = 0; i < row.size(); ++i)
        EXPECT_TRUE(expected[i].second(row[i])) << "child " << i << " should be the " << expected[i].first
                                                << ", is " << KelMWindowFixture::typeName(*row[i]);
    // The table compared the light by pointer alone; this makes sure that there was a light to
    // compare.
    ASSERT_NE(w.midiLight, nullptr);

    // Laid out side by side in that order; the output button overlaps the bypass button by a point.
    // The bar skips hidden children (the dynamics warning shows only with its conflict).
    const gui::Control* previous = nullptr;
    for (std::size_t i = 0; i < row.size(); ++i) {
        // A hidden child leaves previous as it was, so its neighbours must touch each other. With
        // child 9 hidden, child 10 has to start where child 8 ends.
        if (!row[i]->visible.get()) continue;
        if (previous != nullptr) {
            EXPECT_NEAR(row[i]->appliedFrame().left, previous->appliedFrame().right, 0.01f) << "child " << i;
        }
        previous = row[i];
    }
    // The overlap comes from the gap of -1 between the two buttons, whose right edge lies a point
    // before its left. If the bypass button ended at 700, the gap would run from 700 back to 699
    // and the output button would start at 699, so the edge-to-edge check above still holds.
    EXPECT_NEAR(w.outputButton->appliedFrame().left, row[14]->appliedFrame().right - 1.0f, 0.01f);
    EXPECT_NEAR(row.back()->appliedFrame().right, w.bottomBar->bounds().width(), 0.5f)
        << "the flexible gaps fill the bar";
    EXPECT_FLOAT_EQ(row[7]->bounds().width(), 5.0f);
    EXPECT_FLOAT_EQ(row[11]->bounds().width(), 48.0f);
    EXPECT_FLOAT_EQ(w.processingModeButton->bounds().width(), 80.0f) << "narrow for Linear Phase";
    EXPECT_FLOAT_EQ(w.processingResolutionButton->bounds().width(), 55.0f);
    EXPECT_FLOAT_EQ(w.analyzerButton->bounds().width(), 50.0f) << "\"Off\" at the least width";
    EXPECT_FLOAT_EQ(w.outputButton->bounds().width(), 79.0f);

    // The bar sits on the bottom edge, its background a point higher, the end piece at the right.
    EXPECT_FLOAT_EQ(w.bottomBar->appliedFrame().top, kHeight - 26.0f);
    // With its top at kHeight - 26, a height of 26 ends the bar exactly on the window's bottom
    // edge.
    EXPECT_FLOAT_EQ(w.bottomBar->bounds().height(), 26.0f);
    ASSERT_NE(w.bottomBarBackground, nullptr);
    EXPECT_FLOAT_EQ(w.bottomBarBackground->appliedFrame().top, kHeight - 27.0f);
    EXPECT_FLOAT_EQ(w.bottomBarBackground->bounds().width(), kWidth);
    EXPECT_FLOAT_EQ(w.bottomBarEnd->appliedFrame().left, kWidth - 62.0f);
    EXPECT_FLOAT_EQ(w.bottomBarEnd->appliedFrame().top, kHeight - 27.0f);
    EXPECT_FLOAT_EQ(w.bottomBarEnd->bounds().width(), 62.0f);

    // The bar's lights: the analyser's indicator and one per output option, two points high near the top.
    ASSERT_NE(w.analyzerIndicator, nullptr);
    EXPECT_EQ(w.analyzerIndicator->parent.get(), w.analyzerButton);
    // The frame is in the button's own coordinates. On a button 50 points wide, 2 to 48 leaves two
    // points free at either side.
    EXPECT_EQ(w.analyzerIndicator->appliedFrame(), (gui::BasicRect<float>{2.0f, 1.0f, 48.0f, 3.0f}));
    for (int k = 0; k < 3; ++k) {
        ASSERT_NE(w.outputLights[static_cast<std::size_t>(k)], nullptr);
        EXPECT_EQ(w.outputLights[static_cast<std::size_t>(k)]->parent.get(), w.outputButton);
        // Lights 25 points wide at a pitch of 26 leave one point between them: 1 to 26, 27 to 52
        // and 53 to 78. That ends a point short of the output button's width of 79.
        const float left = 1.0f + 26.0f * static_cast<float>(k);
        EXPECT_EQ(w.outputLights[static_cast<std::size_t>(k)]->appliedFrame(),
                  (gui::BasicRect<float>{left, 1.0f, left + 25.0f, 3.0f}));
    }
}

// Expected parameter indices are looked up by name, so the test does not depend on the parameters'
// numbering.
TEST(KelMInterfaceBars, bottomBarButtonsCarryTheirParametersAndMenus) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    EXPECT_EQ(w.processingModeButton->parameterIndex.get(), w.parameterIndex("Processing Mode"));
    EXPECT_EQ(w.processingResolutionButton->parameterIndex.get(), w.parameterIndex("Processing Resolution"));
    // The button's values and its menu texts are checked separately: the values are spelled out
    // here, while the menu has to agree with what the parameter itself displays for 0 to 4.
    EXPECT_EQ(w.processingResolutionButton->values(),
              (std::vector<std::string>{"Low", "Medium", "High", "Very High", "Max"}));
    // The menu names each resolution as the parameter writes it.
    const AbstractPluginParameter* resolution =
        f.plugin->parameter(w.parameterIndex("Processing Resolution"));
    ASSERT_NE(resolution, nullptr);
    // The loop reads five items, so a shorter menu must end the test here.
    ASSERT_EQ(w.processingResolutionButton->menu().count(), 5);
    for (int v = 0; v < 5; ++v)
        EXPECT_EQ(w.processingResolutionButton->menu().item(v)->text.get(),
                  resolution->displayText(static_cast<float>(v)));

    // topBarButton returns a plain button; the cast is needed to reach the menu.
    auto* size = dynamic_cast<gui::SelectButton*>(w.topBarButton(Kind::interfaceSize));
    ASSERT_NE(size, nullptr);
    std::vector<std::string> sizes;
    for (int i = 0; i < size->menu().count(); ++i)
        sizes.push_back(size->menu().item(i)->text.get());
    EXPECT_EQ(sizes, (std::vector<std::string>{"Mini", "Small", "Medium", "Large", "Extra Large"}));

    gui::Button* learn = w.topBarButton(Kind::midiLearn);
    ASSERT_NE(learn, nullptr);
    EXPECT_EQ(KelMWindowFixture::textOf(*learn), "MIDI Learn");
    EXPECT_TRUE(learn->toggles.get());
    ASSERT_NE(w.topBarButton(Kind::midi), nullptr);
    // Compares addresses: the button has to open the window's own MIDI menu, not another one with
    // the same items.
    EXPECT_EQ(w.topBarButton(Kind::midi)->popupMenu.get(), &w.midiMenuOf());

    EXPECT_EQ(w.analyzerButton->popupBehavior.get(), gui::PopupButton::PopupBehavior::hover);
    EXPECT_EQ(w.outputButton->popupBehavior.get(), gui::PopupButton::PopupBehavior::hover);
    EXPECT_EQ(w.outputButton->popup(), w.outputPanel);
    // The panel is already attached to the button at this point, and attaching it must not open
    // it.
    EXPECT_FALSE(w.outputButton->isOpen());
}

TEST(KelMInterfaceBars, popupButtonsIgnoreTheirTopEightPoints) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    // Moves the pointer, then asks the tree which control it hovers. The climb through the parents
    // makes a hit on something inside the button, such as one of its lights, count as a hit on the
    // button.
    const auto reaches = [&](gui::BasicPoint<float> point, const gui::Control& button) {
        f.root().handleMouseMove(point, 0);
        // Down the hover chain to the control under the pointer.
        const gui::Control* under = &f.root();
        // The second condition ends the walk at a control that names itself as its hover child;
        // without it the loop would not finish.
        while (under->hoverChild() != nullptr && under->hoverChild() != under)
            under = under->hoverChild();
        for (const gui::Control* c = under; c != nullptr; c = c->parent.get())
            if (c == &button) return true;
        return false;
    };
    // The cast gives both elements one type, which a braced list needs here.
    for (const gui::PopupButton* button :
         {static_cast<gui::PopupButton*>(w.analyzerButton), w.outputButton}) {
        SCOPED_TRACE(button == w.analyzerButton ? "analyser button" : "output button");
        // The root takes window coordinates, while appliedFrame is relative to the parent, so the
        // frame has to be converted first.
        const gui::BasicRect<float> r = KelMWindowFixture::windowFrame(*button);
        const float x = (r.left + r.right) / 2.0f;
        EXPECT_FALSE(reaches({x, r.top + 0.5f}, *button));
        EXPECT_FALSE(reaches({x, r.top + 7.9f}, *button));
        EXPECT_TRUE(reaches({x, r.top + 8.5f}, *button));
        EXPECT_TRUE(reaches({x, r.bottom - 1.0f}, *button));
    }
}

// Checks the row by child number: nine places hold buttons and the other five are empty gaps.
// Moving a control in the bar means changing the places, the gap list and the number 8 used for
// the preset name.
TEST(KelMInterfaceBars, topBarHoldsTheFourteenTopBarControls) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    ASSERT_NE(w.topBar, nullptr);
    EXPECT_EQ(w.topBar->appliedFrame(), (gui::BasicRect<float>{300.0f, 9.0f, 846.0f, 29.0f}));
    const std::vector<gui::Control*>& row = w.topBar->children();
    ASSERT_EQ(row.size(), 14u);
    // Where each registered button sits: directly in the bar, or alone in the slot at that place.
    struct Place {
        std::size_t child;
        Kind kind;
        // True if the button is the single child of a flexible slot, false if it is itself the
        // bar's child.
        bool inSlot;
    };
    // The places 1, 2, 4, 5, 7, 8, 9, 11 and 13 together with the gaps 0, 3, 6, 10 and 12 tested
    // below account for all 14 children.
    const std::array<Place, 9> places{{{1, Kind::undo, true},
                                       {2, Kind::redo, true},
                                       {4, Kind::compare, true},
                                       {5, Kind::copy, false},
                                       {7, Kind::previousPreset, true},
                                       {8, Kind::presetName, true},
                                       {9, Kind::nextPreset, true},
                                       {11, Kind::help, true},
                                       {13, Kind::fullScreen, false}}};
    for (const Place& p : places) {
        gui::Button* button = w.topBarButton(p.kind);
        ASSERT_NE(button, nullptr) << "kind " << static_cast<int>(p.kind);
        if (p.inSlot) {
            EXPECT_TRUE(isFlexibleGap(row[p.child])) << "child " << p.child;
            // Exactly one child is required before front() is read, which would be undefined on an
            // empty list.
            ASSERT_EQ(row[p.child]->children().size(), 1u);
            EXPECT_EQ(row[p.child]->children().front(), button);
            // The button fills its slot as the slot grows.
            EXPECT_FLOAT_EQ(button->bounds().width(), row[p.child]->bounds().width());
        } else {
            EXPECT_EQ(row[p.child], button);
        }
        EXPECT_FALSE(button->toolTip.get().empty()) << "kind " << static_cast<int>(p.kind);
    }
    for (std::size_t gap : {0u, 3u, 6u, 10u, 12u}) {
        EXPECT_TRUE(isFlexibleGap(row[gap])) << "child " << gap;
        // A slot and a gap have the same type, so the missing child is what proves that this is a
        // gap.
        EXPECT_TRUE(row[gap]->children().empty()) << "child " << gap;
    }
    EXPECT_NE(dynamic_cast<ABButton*>(w.topBarButton(Kind::compare)), nullptr);
    EXPECT_NE(dynamic_cast<gui::ToggleButton*>(w.topBarButton(Kind::fullScreen)), nullptr);
    EXPECT_EQ(KelMWindowFixture::textOf(*w.topBarButton(Kind::help)), "Help");
    EXPECT_EQ(KelMWindowFixture::textOf(*w.topBarButton(Kind::copy)), "Copy");
    // The row fills the bar's width, the preset name taking the most of it.
    EXPECT_NEAR(row.back()->appliedFrame().right, 546.0f, 0.5f);
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Child 8 is the preset name's slot itself, and the strict comparison would fail against
        // its own width.
        if (i == 8) continue;
        EXPECT_LT(row[i]->bounds().width(), row[8]->bounds().width()) << "child " << i;
    }
}

TEST(KelMInterfaceBars, outputPanelOverlapsTheBottomBarAndFeedsTheOutputButton) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    ASSERT_NE(w.outputPanel, nullptr);
    const gui::BasicRect<float> panel = KelMWindowFixture::windowFrame(*w.outputPanel);
    // With the bar's top at kHeight - 26, the panel ends at kHeight - 22 and so covers the bar's
    // first four points.
    EXPECT_FLOAT_EQ(panel.bottom, w.bottomBar->appliedFrame().top + 4.0f);
    EXPECT_EQ(w.outputPanel->autoresize.get(), 9);

    const OutputPanel p(w);
    ASSERT_NE(p.gainScale, nullptr);
    const float width = w.outputButton->bounds().width(), height = w.outputButton->bounds().height();
    // With the output button 79 points wide, the gain scale is 69.
    EXPECT_FLOAT_EQ(p.gainScale->bounds().width(), width - 10.0f);
    EXPECT_EQ(p.gainScale->orientation.get(), gui::Orientation::horizontal);
    EXPECT_EQ(p.gainScale->parameterIndex.get(), w.parameterIndex("Gain Scale"));
    EXPECT_EQ(w.invertPhaseButton->parameterIndex.get(), w.parameterIndex("Output Invert Phase"));
    EXPECT_EQ(w.autoGainButton->parameterIndex.get(), w.parameterIndex("Auto Gain"));
    // No plug-in parameter stands behind this button. It switches a setting of the instance, which
    // the next test follows through a click.
    EXPECT_EQ(w.meterButton->parameterIndex.get(), -1);
    EXPECT_TRUE(w.meterButton->on.get()) << "the output meter shows by default";

    // A press on the button's left 42 points addresses the gain scale, on the rest the level knob.
    const gui::BasicRect<float> button = KelMWindowFixture::windowFrame(*w.outputButton);
    // Presses three points above the button's bottom edge, clear of the strip at the top that
    // ignores the pointer. The index is read while the press is still held, and the release
    // afterwards leaves the button ready for the next call.
    const auto itemAt = [&](float x) {
        const gui::BasicPoint<float> at{button.left + x, button.top + height - 3.0f};
        f.root().handleMouseMove(at, 0);
        f.root().handleButtonDown(0, at, 8);
        const int index = w.outputButton->shownTargetIndex();
        f.root().handleButtonUp(0, at, 0);
        return index;
    };
    EXPECT_EQ(itemAt(1.0f), 0);
    // 41.5 and 42.5 lie on either side of the split at 42, so a split moved by a point would show.
    EXPECT_EQ(itemAt(41.5f), 0);
    EXPECT_EQ(itemAt(42.5f), 1);
    EXPECT_EQ(itemAt(width - 1.0f), 1);
    const auto& items = w.outputButton->forwardTargets();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].control, p.gainScale);
    // Both areas are in the button's own coordinates and meet at 42, so together they cover it
    // without a gap. Which knob the second one addresses depends on the channel count and is
    // checked in the test for that.
    EXPECT_EQ(items[0].rect, (gui::BasicRect<float>{0.0f, 0.0f, 42.0f, height}));
    EXPECT_EQ(items[1].rect, (gui::BasicRect<float>{42.0f, 0.0f, width, height}));
}

/** The open panel passes clicks on to its buttons: the meter button switches the instance's output meter. */
TEST(KelMInterfaceBars, meterButtonInTheOpenPanelSwitchesTheOutputMeter) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    // settings() gives a base type; the meter option exists just in the product's own settings
    // class.
    const auto* settings = dynamic_cast<const KelMPlugin::KelMSettings*>(f.plugin->settings());
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->showOutputLevelMeter.get());
    // Opened directly, because this test is about the click and not about the hover that normally
    // opens the panel.
    w.outputButton->open();
    // Lets the panel's fade run out before the pointer goes to the button.
    f.ui->advance(1000);
    const gui::BasicRect<float> meter = KelMWindowFixture::windowFrame(*w.meterButton);
    const gui::BasicPoint<float> at{(meter.left + meter.right) / 2.0f, (meter.top + meter.bottom) / 2.0f};
    f.root().handleMouseMove(at, 0);
    f.root().handleButtonDown(0, at, 8);
    f.root().handleButtonUp(0, at, 0);
    // The option started switched on, so one click has to turn off both the button and the setting
    // behind it.
    EXPECT_FALSE(w.meterButton->on.get());
    EXPECT_FALSE(settings->showOutputLevelMeter.get());
}

/** Stereo shows the pan knob with the small level knob inside it and the pan mode button; every other count
    the large level knob alone, which then stands for the output level. */
TEST(KelMInterfaceBars, channelCountChoosesTheOutputControls) {
    struct Case {
        std::int32_t layout;
        const char* name;
        bool stereo;
    };
    // One window goes through these rows in turn, so each row starts from the state the previous
    // one left. The last row is stereo again to prove that the controls hidden for the other
    // layouts come back and are bound again.
    const std::array<Case, 6> cases{{{0, "to mono", false},
                                     {1, "stereo", true},
                                     {2, "LRC", false},
                                     {3, "quad", false},
                                     {6, "5.1", false},
                                     {1, "stereo again", true}}};
    // Built on a mono core from the start, so it covers the choice made during construction; the
    // other window covers the change of a layout while it is open.
    KelMWindowFixture mono(KelMWindowFixture::kMono);
    KelMWindowFixture f(KelMWindowFixture::kStereo);
    // A failed ASSERT leaves this lambda but not the test, so the remaining layouts are still
    // checked.
    const auto check = [](KelMWindowFixture& fixture, bool stereo) {
        KelMInterface& w = *fixture.window;
        const OutputPanel p(w);
        ASSERT_NE(p.pan, nullptr);
        ASSERT_NE(p.panMode, nullptr);
        ASSERT_NE(p.stereoLevel, nullptr);
        ASSERT_NE(p.largeLevel, nullptr);
        EXPECT_EQ(p.pan->visible.get(), stereo);
        EXPECT_EQ(p.panMode->visible.get(), stereo);
        EXPECT_EQ(p.stereoLevel->visible.get(), stereo);
        EXPECT_EQ(p.largeLevel->visible.get(), !stereo);
        // Both knobs exist at all times. The layout decides which one is visible and bound to the
        // output level, and the other has to give up its binding, so that one parameter never has
        // two knobs.
        gui::Knob* shown = stereo ? p.stereoLevel : p.largeLevel;
        gui::Knob* hidden = stereo ? p.largeLevel : p.stereoLevel;
        const std::int32_t level = w.parameterIndex("Output Level");
        // The index is used to read the link entries below, so -1 must not get that far.
        ASSERT_GE(level, 0);
        EXPECT_EQ(shown->parameterIndex.get(), level);
        EXPECT_EQ(hidden->parameterIndex.get(), -1);
        EXPECT_EQ(w.linkEntries()[static_cast<std::size_t>(level)].control, shown);
        // The output button has to follow the change too; otherwise a press on its right part
        // would go to the hidden knob.
        EXPECT_EQ(w.outputButton->forwardTargets()[1].control, shown);
        EXPECT_EQ(p.pan->parameterIndex.get(), w.parameterIndex("Output Pan"));
        EXPECT_EQ(p.panMode->parameterIndex.get(), w.parameterIndex("Output Pan Mode"));
        // The level knobs give the centre more travel.
        EXPECT_NEAR(shown->fractionToPosition(0.2f), 0.3f, 1e-5f);
        // The two conversions have to undo each other: a fraction of 0.2 sits at position 0.3, and
        // position 0.3 reads back as 0.2.
        EXPECT_NEAR(shown->positionToFraction(0.3f), 0.2f, 1e-5f);
    };
    {
        SCOPED_TRACE("a window opened on a mono core");
        check(mono, false);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(f.plugin->setChannelLayout(c.layout));
        f.ui->processQueue(gui::UserInterface::QueueKind::timer); // the window takes the layout notice
        check(f, c.stereo);
    }
}

// The source belongs to the core and not to a window. The test keeps its address, replaces the
// window and expects the new peak label to find the same object.
TEST(KelMInterfaceBars, peakLabelReadsTheCoresCombinedOutputLevelInEveryWindow) {
    KelMWindowFixture f;
    ASSERT_EQ(f.plugin->combinedLevelSources.size(), 1u);
    CombinedLevelSource* combined = f.plugin->combinedLevelSources.front().get();
    ASSERT_NE(combined, nullptr);
    ASSERT_NE(f.window->outputPeakLabel, nullptr);
    EXPECT_EQ(f.window->outputPeakLabel->source, combined);
    EXPECT_EQ(combined->slotCount(), GenericPlugin::kCombinedLevelSlots);
    EXPECT_EQ(combined->source(0), f.plugin->channelLevelSource(0, 0));
    EXPECT_EQ(combined->source(1), f.plugin->channelLevelSource(1, 0));
    // A stereo core fills two slots; the third has to stay empty rather than repeat a channel.
    EXPECT_EQ(combined->source(2), nullptr);
    // Just above the output meter, as wide as it.
    ASSERT_NE(f.window->outputMeter, nullptr);
    // The label starts one point above the meter's top and ends 17 points below it, 18 points in
    // all, and shares both side edges with the meter.
    const gui::BasicRect<float> meter = KelMWindowFixture::windowFrame(*f.window->outputMeter);
    EXPECT_EQ(KelMWindowFixture::windowFrame(*f.window->outputPeakLabel),
              (gui::BasicRect<float>{meter.left, meter.top - 1.0f, meter.right, meter.top + 17.0f}));

    // The window closes and another opens on the same core: it takes the same source.
    f.window->close();
    // The first window has to be gone before the second is built, so that the core alone carries
    // the source from one to the other.
    f.window.reset();
    auto made = std::make_unique<gui::testing::FakeInterface>();
    // Keeps a plain pointer, since made is empty once it has been moved into the window below.
    gui::testing::FakeInterface* ui = made.get();
    (new gui::RootControl(*ui))->setFrame(0, 0, kWidth, kHeight);
    // The fixture has to be pointed at the new interface by hand, as the window is replaced behind
    // its back.
    f.ui = ui;
    f.window = std::make_unique<KelMInterface>(std::move(made), *f.plugin, &f.editor);
    // Still one entry: the second window reuses the source instead of adding another.
    ASSERT_EQ(f.plugin->combinedLevelSources.size(), 1u);
    EXPECT_EQ(f.plugin->combinedLevelSources.front().get(), combined);
    EXPECT_EQ(f.window->outputPeakLabel->source, combined);
}

/** The window drawn with the output panel closed and open; the open one is saved whole and, zoomed, its
    bottom right corner. */
TEST(KelMInterfaceBars, capturesTheBarsWithTheOutputPanelOpen) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    // Paints the whole tree into a fresh bitmap on each call, so the picture of the closed state
    // is not touched by what is drawn later.
    const auto render = [&] {
        auto target = f.ui->createBitmap();
        target->setSize(kWidth, kHeight);
        target->clear();
        gui::Control::paintTree(f.root(), target->getCanvas());
        return target;
    };
    // Has to be taken before the panel opens; it is the baseline for the comparisons below.
    const std::unique_ptr<gui::Bitmap> closed = render();
    w.outputButton->open();
    f.ui->advance(1000); // the panel's fade
    const std::unique_ptr<gui::Bitmap> opened = render();
    ASSERT_TRUE(kelmtest::writeCapture(*opened, "kel-m-bars.png"));
    // Cuts the region out of the picture already drawn rather than painting again, so the saved
    // parts show exactly what the checks below read.
    const auto saveRegion = [&](gui::BasicRect<float> r, const char* name, int zoom) {
        auto part = f.ui->createBitmap();
        part->setSize(r.width(), r.height());
        part->clear();
        part->getCanvas().drawBitmap(*opened, {0.0f, 0.0f, r.width(), r.height()}, r.topLeft(), 255);
        return kelmtest::writeCapture(*part, name, zoom);
    };
    ASSERT_TRUE(
        saveRegion({kWidth - 300.0f, kHeight - 200.0f, kWidth, kHeight}, "kel-m-bars-output-panel.png", 3));
    ASSERT_TRUE(saveRegion({0.0f, 0.0f, kWidth, 40.0f}, "kel-m-bars-top.png", 2));
    ASSERT_TRUE(saveRegion({0.0f, kHeight - 40.0f, kWidth, kHeight}, "kel-m-bars-bottom.png", 2));

    // Averages the three colour channels over the region, leaving out its right and bottom edges.
    // One pixel of 30, 60, 90 gives 180 / 3 = 60. An empty region gives 0 instead of a division by
    // zero.
    const auto brightness = [](const gui::Bitmap& b, gui::BasicRect<float> r) {
        double sum = 0.0;
        int n = 0;
        for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y)
            for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x, ++n) {
                const gui::Color c = b.getPixel(x, y);
                sum += c.red + c.green + c.blue;
            }
        return n == 0 ? 0.0 : sum / (3.0 * n);
    };
    // Counts the pixels whose channel differences add up to more than 24, so slight rounding does
    // not count: 8 + 8 + 8 is still equal, 9 + 8 + 8 is different. Coordinates in points are used
    // directly as pixels, which holds at a scale of 1.
    const auto differs = [](const gui::Bitmap& a, const gui::Bitmap& b, gui::BasicRect<float> r) {
        int n = 0;
        for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y)
            for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x) {
                const gui::Color p = a.getPixel(x, y), q = b.getPixel(x, y);
                if (std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue) > 24)
                    ++n;
            }
        return n;
    };
    // Opening draws the panel over the display and over the bar's top four rows, and nothing else moves.
    const gui::BasicRect<float> panel = KelMWindowFixture::windowFrame(*w.outputPanel);
    // The margins leave out the panel's borders and its lower end. The panel's bottom is four
    // points below the bar's top, so 30 points up from it the region ends 26 points above the bar.
    EXPECT_GT(differs(*closed, *opened, {panel.left + 5, panel.top + 5, panel.right - 5, panel.bottom - 30}),
              0);
    const float barTop = w.bottomBar->appliedFrame().top;
    EXPECT_GT(differs(*closed, *opened, {panel.left + 5, barTop, panel.right - 5, barTop + 4}), 100)
        << "the panel covers the top of the bar";
    // No pixel of the bar left of 700 may change, so the panel has to overlap the bar further to
    // the right.
    EXPECT_EQ(differs(*closed, *opened, {0, kHeight - 26, 700, kHeight}), 0);
    // The output meter's option is on: its button is lit, the phase button beside it is not.
    const gui::BasicRect<float> meter = KelMWindowFixture::windowFrame(*w.meterButton);
    const gui::BasicRect<float> phase = KelMWindowFixture::windowFrame(*w.invertPhaseButton);
    // Both buttons are measured in the same picture. The margin of 10 keeps a small difference in
    // their labels from passing for a lit button.
    EXPECT_GT(brightness(*opened, meter), brightness(*opened, phase) + 10.0);
    // The display range shows its value in the gain labels' yellow.
    const gui::BasicRect<float> range = KelMWindowFixture::windowFrame(*w.displayRangeButton);
    int yellow = 0;
    for (int y = static_cast<int>(range.top); y < static_cast<int>(range.bottom); ++y)
        for (int x = static_cast<int>(range.left); x < static_cast<int>(range.right); ++x) {
            const gui::Color c = opened->getPixel(x, y);
            // Strong red and green with little blue: 230, 180, 40 counts, while white fails on its
            // blue.
            if (c.red > 180 && c.green > 130 && c.blue < 90) ++yellow;
        }
    // A low bar on purpose, as the thin strokes of a short text give few pixels of full colour.
    EXPECT_GT(yellow, 4);
    // The bar's dark background runs along the whole bottom edge.
    for (float x : {1.0f, 300.0f, 660.0f, 849.0f}) {
        // Each sample is the single pixel in the last row but one, read from the closed picture so
        // that the panel plays no part.
        EXPECT_LT(brightness(*closed, {x, kHeight - 2, x + 1, kHeight - 1}), 90.0) << x;
    }
}

} // namespace barstest
