// The equaliser window's band panel as its constructor builds it, on a real plug-in core: which controls the
// channel layout shows, the enable buttons' inverted look, the panel's hold on the display's highlight, the
// MIDI targets it offers, its placement and its container. Captures of the panel go to the temporary folder
// (or DISPLAY_CAPTURE_DIR).
#include "products/kel-m/interface/tests/KelMWindowFixture.h"

#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/ImageSelectButton.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/ToggleButton.h"
#include "dravenlit/interface/EQController.h"
#include "dravenlit/interface/LevelMeterDisplay.h"
#include "dravenlit/interface/MidiControlManager.h"
#include "dravenlit/interface/MidiLearnController.h"
#include "products/kel-m/interface/DynamicRangeKnob.h"
#include "products/kel-m/interface/GainQKnob.h"
#include "products/kel-m/interface/ThresholdSlider.h"
#include "products/kel-m/interface/tests/CaptureFile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace {
// Its own names: the test files compile as unity sources beside each other.
namespace bpt {

using Panel = KelMInterface::BandControlsContainer;

// Works in window coordinates because the result is fed to the root control's mouse dispatch, and
// the capture test subtracts the panel's own window frame from it. A frame from 10 to 30 gives 20.
gui::BasicPoint<float> centreInWindow(const gui::Control& control) {
    const gui::BasicRect<float> f = KelMWindowFixture::windowFrame(control);
    return {(f.left + f.right) / 2.0f, (f.top + f.bottom) / 2.0f};
}

// Sets each layout on the plug-in, tells the window by calling channelLayoutChanged itself, then
// compares the five visible flags with the row. Rows depend on their order: the last two check
// that the speaker button and then the mono label go away again.
TEST(KelMInterfaceBandPanel, showsTheStereoAndSurroundControlsByChannelCount) {
    struct Case {
        std::int32_t layout;
        const char* channels;
        bool placement, split, surround, note, mono;
    };
    // One window walks through the layouts, so each row also undoes what the row before it showed.
    constexpr Case kCases[] = {
        {0, "mono: no placement, the mono label instead", false, false, false, false, true},
        {1, "stereo: placement and split", true, true, false, false, false},
        {2, "three channels: the speaker button and its note", false, false, true, true, false},
        {7, "5.1: surround as for three", false, false, true, true, false},
        {14, "the largest layout", false, false, true, true, false},
        {0, "back to mono from surround", false, false, false, false, true},
        {1, "back to stereo from mono", true, true, false, false, false},
    };
    // Opens in stereo, so the first row, mono, is already a real change from what the window
    // showed at the start.
    KelMWindowFixture f(KelMWindowFixture::kStereo);
    KelMInterface& w = *f.window;
    // The loop dereferences the label in every row, so a missing one ends the test here instead of
    // crashing it.
    ASSERT_NE(w.monoLabel, nullptr);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.channels);
        // A false return is accepted when the plug-in already has the wanted layout; the row fails
        // only if the switch was refused and the layout differs too.
        ASSERT_TRUE(f.plugin->setChannelLayout(c.layout) || f.plugin->layout == c.layout);
        w.channelLayoutChanged();
        EXPECT_EQ(w.placementButton->visible.get(), c.placement);
        EXPECT_EQ(w.splitButton->visible.get(), c.split);
        EXPECT_EQ(w.surroundButton->visible.get(), c.surround);
        EXPECT_EQ(w.placementNote->visible.get(), c.note);
        EXPECT_EQ(w.monoLabel->visible.get(), c.mono);
    }
}

// The test makes no channelLayoutChanged call of its own, so the mono look has to be in place once
// the fixture has opened the window.
TEST(KelMInterfaceBandPanel, theWindowOpensWithTheLayoutsControls) {
    KelMWindowFixture mono(KelMWindowFixture::kMono);
    EXPECT_TRUE(mono.window->monoLabel->visible.get());
    EXPECT_FALSE(mono.window->placementButton->visible.get());
    EXPECT_FALSE(mono.window->surroundButton->visible.get());
}

// Binds each button to its parameter by hand, writes the parameter and asks the window to update
// the control. The two enable buttons must show the opposite of the parameter, the side chain
// button the same.
TEST(KelMInterfaceBandPanel, enableButtonsShowOnWhileTheirParameterIsOff) {
    struct Case {
        const char* button;
        // A pointer to member keeps the table independent of a window; the loop applies it to the
        // open one with w.*c.member.
        gui::ToggleButton* KelMInterface::*member;
        int parameter;
        bool onAtZero;
    };
    const Case kCases[] = {
        {"band enable: on (the disabled look) while the band is off", &KelMInterface::bandEnableButton,
         KelMParameters::bandParameterIndex(0, KelMParameters::kBandEnabled), true},
        {"dynamics enable: on while dynamics are off", &KelMInterface::dynamicsEnableButton,
         KelMParameters::bandParameterIndex(0, KelMParameters::kBandDynamicsEnabled), true},
        {"side chain keeps the plain sense: on while the parameter is on", &KelMInterface::sideChainButton,
         KelMParameters::externalSideChainIndex(0), false},
    };
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.button);
        gui::ToggleButton& button = *(w.*c.member);
        w.bindControl(c.parameter, &button);
        // Returning to 0 after 1 checks both directions, so a button that latches after its first
        // change would fail.
        for (const float value : {0.0f, 1.0f, 0.0f}) {
            f.plugin->parameter(c.parameter)->setValue(value, 0);
            w.updateControlFromParameter(c.parameter);
            // For band enable, onAtZero is true: value 0 gives true == true, so on, and value 1
            // gives false == true, so off. For the side chain, onAtZero is false, and the same
            // comparison gives off at 0 and on at 1.
            const bool expected = (value == 0.0f) == c.onAtZero;
            EXPECT_EQ(button.on.get(), expected) << "parameter " << value;
            // The flag alone would not show a wrong picture, so the index of the drawn state image
            // is checked as well: 1 when on, 0 when off.
            EXPECT_EQ(button.stateIndex(), expected ? 1 : 0) << "the state image drawn at " << value;
        }
        // Releases the parameter before the next row, so no button stays bound once its case is
        // done.
        w.bindControl(c.parameter, nullptr);
    }
}

// The editor counts outside interactions, and the test follows that count through real pointer
// moves. It must rise once per stay on the panel, not once per control, and be back at 0 after
// leaving, or the highlight would stay held.
TEST(KelMInterfaceBandPanel, thePointerOverThePanelHoldsTheDisplaysHighlight) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    Panel& panel = *w.bandControlsContainer;
    ASSERT_FALSE(panel.bounds().isEmpty()) << "the panel's background pictures are missing";
    // The panel starts at opacity 0, so it is shown fully before pointer moves are sent to it.
    panel.visible.set(true);
    panel.opacity.set(255);
    EQController& editor = *w.eqController;
    gui::RootControl& root = f.root();

    root.dispatchMouseMove(centreInWindow(*w.frequencyKnob), 0);
    EXPECT_EQ(editor.externalInteractionCount, 1) << "entering the panel over one of its knobs";
    // Passing from one child to another must neither add a second hold nor drop the first, so the
    // count stays at exactly 1.
    root.dispatchMouseMove(centreInWindow(*w.qKnob), 0);
    EXPECT_EQ(editor.externalInteractionCount, 1) << "moving between the panel's own controls";
    root.dispatchMouseMove({20.0f, 20.0f}, 0);
    EXPECT_EQ(editor.externalInteractionCount, 0) << "leaving the panel for the display";

    // The speaker panel's pop-up holds the highlight while it is open.
    w.surroundButton->opened.fire(w.surroundButton);
    // The pointer already left the panel and the count was 0, so this 1 comes from the pop-up
    // alone. Its close event must take back exactly that one.
    EXPECT_EQ(editor.externalInteractionCount, 1);
    w.surroundButton->closed.fire(w.surroundButton);
    EXPECT_EQ(editor.externalInteractionCount, 0);
}

// Compares the manager's entries with the table by index, so the order of registration is part of
// what is checked, not just the set of controls.
TEST(KelMInterfaceBandPanel, registersTheActiveBandControlsForMidiUnderTheirNames) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    struct Case {
        gui::Control* control;
        const char* name;
        bool isButton;
    };
    const Case kCases[] = {
        {w.frequencyKnob, "Active Band Frequency", false},
        {w.gainKnob, "Active Band Gain", false},
        {w.dynamicRangeKnob, "Active Band Dynamic Range", false},
        {w.thresholdSlider, "Active Band Threshold", false},
        {w.qKnob, "Active Band Q", false},
        {w.shapeButton, "Active Band Shape", false},
        {w.slopeButton, "Active Band Slope", false},
        {w.placementButton, "Active Band Stereo Placement", false},
        {w.bandEnableButton, "Active Band Enabled", false},
        {w.dynamicsEnableButton, "Active Band Dynamics Enabled", false},
        {w.sideChainButton, "Active Band External Side Chain", false},
        {w.previousBandButton, "Previous Band", true},
        {w.nextBandButton, "Next Band", true},
        {w.deleteBandButton, "Delete Active Band", true},
        {w.deleteDynamicsButton, "", true},
    };
    const auto& entries = w.midiControlManager->entries();
    // Stops on a different count, because the loop runs over the entries and would otherwise read
    // past the end of kCases.
    ASSERT_EQ(entries.size(), std::size(kCases));
    for (std::size_t k = 0; k < entries.size(); ++k) {
        SCOPED_TRACE(kCases[k].name);
        // Both sides are brought to the same base type, so the pointers compare as the same
        // control whatever type the entry stores.
        EXPECT_EQ(static_cast<gui::Control*>(entries[k].control), kCases[k].control) << "target " << k;
        EXPECT_EQ(entries[k].name, kCases[k].name);
        // A button entry is clicked at 127; a continuous one is moved: a click handler on a toggle or a knob
        // would turn it into a button.
        EXPECT_EQ(entries[k].isButton, kCases[k].isButton);
    }
}

TEST(KelMInterfaceBandPanel, theNineteenPanelControlsTakeThePointerFromAlpha64) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    // The array's size is part of its type: if bandPanelControls returns a different number of
    // controls, this line no longer compiles and the test has to be looked at.
    const std::array<gui::Control*, 19> controls = w.bandPanelControls();
    for (std::size_t k = 0; k < controls.size(); ++k) {
        // An empty slot ends the test before the next line dereferences it.
        ASSERT_NE(controls[k], nullptr) << "slot " << k;
        EXPECT_EQ(controls[k]->hitThreshold.get(), 64) << "slot " << k;
    }
    // The threshold section's background lets every point through to the panel; the note is never hit.
    EXPECT_EQ(w.thresholdBackground->hitThreshold.get(), 0);
    EXPECT_EQ(w.placementNote->hitThreshold.get(), 255);
}

// Expected values are window coordinates, so a nested control's figure includes the offsets of its
// parents. The threshold slider at 457, 349 sits 73 and 2 points inside the threshold background
// at 384, 347. The container's 331 is 516 - 185, with s at 0.
TEST(KelMInterfaceBandPanel, placesItsControlsAtTheirWindowPositions) {
    // The window's height layout moves the whole panel to H - s / 2 - 185 afterwards: at 516 points it stays
    // where the builder put it, and every control shows at the position it was given.
    KelMWindowFixture f(KelMWindowFixture::kStereo, KelMInterface::kReferenceWidth, 516.0f);
    KelMInterface& w = *f.window;
    struct Case {
        const char* control;
        const gui::Control* at;
        float x, y;
    };
    const Case kCases[] = {
        {"the container", w.bandControlsContainer, 173.0f, 331.0f},
        {"threshold background", w.thresholdBackground, 384.0f, 347.0f},
        {"left captions", w.bandPanelLabelsLeft, 287.0f, 353.0f},
        {"right captions", w.bandPanelLabelsRight, 447.0f, 353.0f},
        {"frequency knob", w.frequencyKnob, 289.0f, 381.0f},
        {"gain knob inside the ring", w.gainKnob, 377.0f, 376.0f},
        {"dynamics enable, inside the dynamic group", w.dynamicsEnableButton, 373.0f, 354.0f},
        {"delete dynamics, inside the dynamic group", w.deleteDynamicsButton, 360.0f, 365.0f},
        {"threshold slider, inside the threshold background", w.thresholdSlider, 457.0f, 349.0f},
        {"threshold meter, inside the threshold background", w.thresholdMeter, 460.0f, 355.0f},
        {"side chain, inside the threshold background", w.sideChainButton, 440.0f, 365.0f},
        {"next band, the second step of 28", w.nextBandButton, 577.0f, 373.0f},
        {"band number between the step buttons", w.bandNumberLabel, 563.0f, 373.0f},
        {"delete band", w.deleteBandButton, 607.0f, 368.0f},
        {"mono label", w.monoLabel, 544.0f, 402.0f},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.control);
        // A missing control ends the test here, since windowFrame takes a reference and the
        // pointer is about to be dereferenced.
        ASSERT_NE(c.at, nullptr);
        const gui::BasicRect<float> frame = KelMWindowFixture::windowFrame(*c.at);
        EXPECT_FLOAT_EQ(frame.left, c.x);
        EXPECT_FLOAT_EQ(frame.top, c.y);
    }
    // The two captions are parts of one picture laid side by side: the left part starts at 287 and
    // is 160 wide, so the right part starts at 447 and reads the picture from column 160.
    EXPECT_EQ(w.bandPanelLabelsLeft->bounds().width(), 160.0f);
    EXPECT_EQ(w.bandPanelLabelsRight->bounds().width(), 74.0f);
    EXPECT_EQ(w.bandPanelLabelsRight->sourceOffset.x, 160.0f) << "the right captions are the picture's rest";
    EXPECT_EQ(w.slopeButton->bounds().width(), 70.0f);
    EXPECT_EQ(w.thresholdAutoOnButton->bounds().height(), 31.0f);
    // With a step of 28, a third button would start at 577 + 28 = 605, already past the limit of
    // 604.
    EXPECT_EQ(w.nextBandButton->bounds().width(), 16.0f);
    // Only two step buttons fit before 604: the array holds previous and next, nothing more.
    EXPECT_EQ(w.previousBandButton->toolTip.get(), w.nextBandButton->toolTip.get());
    // The equal tool tips would also hold if both members pointed at one button, so this makes
    // sure they are two.
    EXPECT_NE(w.previousBandButton, w.nextBandButton);
}

// A null pointer and a bitmap of zero width or height both count as missing. The null test comes
// first because the sizes are read through the pointer.
bool hasPixels(const gui::Bitmap* bitmap) {
    return bitmap != nullptr && bitmap->width() > 0 && bitmap->height() > 0;
}

TEST(KelMInterfaceBandPanel, everyPictureThePanelNamesIsLoaded) {
    // The panel leaves a picture the module lacks empty rather than failing: a misspelt name would show as
    // nothing at all, so each control's pictures are looked at here.
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    struct Case {
        const char* picture;
        bool loaded;
    };
    const auto icon = [](const gui::Button* b) { return hasPixels(b->icon()); };
    const auto normal = [](const gui::Button* b) { return hasPixels(&b->style().backgroundNormal()); };
    const auto highlight = [](const gui::Button* b) { return hasPixels(&b->style().backgroundHighlight()); };
    const auto pressed = [](const gui::Button* b) { return hasPixels(&b->style().backgroundPressed()); };
    const auto state = [](const gui::Button* b, int i) { return hasPixels(&b->style().stateImage(i)); };
    // Checks the exact number of frames, 9 for shapes and 5 for placements, so a strip cut into
    // the wrong number of pieces fails even though its picture loaded.
    const auto strips = [](const gui::ImageSelectButton* b, int frames) {
        return b->hasFrames() && b->frameCount() == frames && hasPixels(b->menuBackground);
    };
    // Each row is worked out while the table is built and joins several pictures with &&, so a
    // failure names the control and not which of its pictures is absent.
    const Case kCases[] = {
        {"enable button", normal(w.bandEnableButton) && highlight(w.bandEnableButton) &&
                              pressed(w.bandEnableButton) && state(w.bandEnableButton, 1) &&
                              icon(w.bandEnableButton)},
        {"delete button", normal(w.deleteBandButton) && highlight(w.deleteBandButton) &&
                              pressed(w.deleteBandButton) && icon(w.deleteBandButton)},
        {"shape strips", strips(w.shapeButton, 9)},
        {"placement strips", strips(w.placementButton, 5)},
        {"threshold auto",
         normal(w.thresholdAutoButton) && state(w.thresholdAutoButton, 0) && state(w.thresholdAutoButton, 1)},
        {"threshold auto on", icon(w.thresholdAutoOnButton)},
        {"dynamics enable", highlight(w.dynamicsEnableButton) && pressed(w.dynamicsEnableButton) &&
                                state(w.dynamicsEnableButton, 1) && icon(w.dynamicsEnableButton)},
        {"delete dynamics", highlight(w.deleteDynamicsButton) && pressed(w.deleteDynamicsButton) &&
                                icon(w.deleteDynamicsButton)},
        {"split", icon(w.splitButton)},
        {"previous and next", icon(w.previousBandButton) && icon(w.nextBandButton)},
        {"gain-Q", highlight(w.gainQButton) && pressed(w.gainQButton) && state(w.gainQButton, 0) &&
                       state(w.gainQButton, 1)},
        {"side chain",
         highlight(w.sideChainButton) && state(w.sideChainButton, 1) && icon(w.sideChainButton)},
        {"threshold background", hasPixels(&w.thresholdBackground->picture())},
        {"mono label", hasPixels(&w.monoLabel->picture())},
        {"0 dB label", hasPixels(&w.zeroDbLabel->picture())},
        {"threshold meter", hasPixels(&w.thresholdMeter->barBitmap())},
        {"captions", hasPixels(&w.bandPanelLabelsLeft->picture())},
        {"panel background", hasPixels(w.bandControlsContainer->background.get()) &&
                                 hasPixels(w.bandControlsContainer->middleStrip.get())},
    };
    // Uses EXPECT so that one run reports every control with an absent picture rather than
    // stopping at the first.
    for (const Case& c : kCases)
        EXPECT_TRUE(c.loaded) << c.picture;
}

// Checks the state before any band is selected: panel and dynamic group are fully transparent, the
// width is that of the background without the 32 point extension, and boundBand is -1, which is no
// valid band index.
TEST(KelMInterfaceBandPanel, startsHiddenUnexpandedAndAtTheBackgroundsSize) {
    KelMWindowFixture f;
    Panel& panel = *f.window->bandControlsContainer;
    EXPECT_EQ(panel.opacity.get(), 0);
    EXPECT_EQ(f.window->dynamicGroup->opacity.get(), 0);
    EXPECT_FALSE(panel.expanded.get());
    EXPECT_EQ(panel.colour.get(), (gui::Color{0, 0, 0, 255}));
    EXPECT_EQ(panel.bounds().width(), panel.background->pointBounds().width());
    EXPECT_EQ(panel.bounds().height(), panel.background->pointBounds().height());
    EXPECT_EQ(f.window->boundBand, -1);
}

// Records where the controls stand, expands the panel, lets the animation finish and compares.
// Controls left of the widened middle must stay, those right of it must move by the full 32
// points, and collapsing must bring everything back.
TEST(KelMInterfaceBandPanel, expandingWidensThePanelBy32PointsOverATenthOfASecondAndBack) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    Panel& panel = *w.bandControlsContainer;
    struct Case {
        const char* control;
        const gui::Control* at;
        bool followsRightEdge;
    };
    const Case kCases[] = {
        {"frequency knob", w.frequencyKnob, false},
        {"gain knob", w.gainKnob, false},
        {"threshold background", w.thresholdBackground, false},
        {"right captions", w.bandPanelLabelsRight, true},
        {"Q knob", w.qKnob, true},
        {"gain-Q button", w.gainQButton, true},
        {"placement", w.placementButton, true},
        {"speaker button", w.surroundButton, true},
        {"split", w.splitButton, true},
        {"next band", w.nextBandButton, true},
        {"band number", w.bandNumberLabel, true},
        {"delete band", w.deleteBandButton, true},
    };
    // Taken before expanding and in the same order as kCases, because the later checks pair the
    // two by index.
    std::vector<float> lefts;
    for (const Case& c : kCases)
        lefts.push_back(KelMWindowFixture::windowFrame(*c.at).left);

    const float base = panel.background->pointBounds().width();
    panel.expanded.set(true);
    // No time has passed since expanded was set, so the width must still be the old one.
    EXPECT_EQ(panel.bounds().width(), base) << "the width animates rather than jumping";
    // Runs well past the tenth of a second the animation takes, so the final width is measured and
    // not one on the way.
    f.ui->advance(300);
    EXPECT_FLOAT_EQ(panel.bounds().width(), base + 32.0f);
    for (std::size_t i = 0; i < std::size(kCases); ++i)
        EXPECT_FLOAT_EQ(KelMWindowFixture::windowFrame(*kCases[i].at).left,
                        lefts[i] + (kCases[i].followsRightEdge ? 32.0f : 0.0f))
            << kCases[i].control;
    panel.expanded.set(false);
    f.ui->advance(300);
    EXPECT_FLOAT_EQ(panel.bounds().width(), base);
    // Index 4 is the Q knob's row in kCases; inserting or reordering rows above it means changing
    // this number too.
    EXPECT_FLOAT_EQ(KelMWindowFixture::windowFrame(*w.qKnob).left, lefts[4]);
}

// Moves the panel directly and checks two things that must follow it: the MIDI learn label,
// centred 30 points above the panel's centre, and the speaker pop-up, centred on its button
// horizontally.
TEST(KelMInterfaceBandPanel, aMovedPanelTakesTheMidiLearnBandLabelAndTheSpeakerPanelAlong) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    Panel& panel = *w.bandControlsContainer;
    // MIDI learn has to be on before the overlay is fetched, since the label under test belongs to
    // that overlay's controller.
    w.midiLearnActive.set(true);
    auto* learn = dynamic_cast<MidiLearnController*>(w.midiLearnOverlay);
    ASSERT_NE(learn, nullptr);
    ASSERT_NE(learn->bandLabel, nullptr);

    panel.setPosition({101.0f, 331.0f});
    const gui::BasicRect<float> p = KelMWindowFixture::windowFrame(panel);
    const gui::BasicRect<float> label = KelMWindowFixture::windowFrame(*learn->bandLabel);
    EXPECT_FLOAT_EQ((label.left + label.right) / 2.0f, (p.left + p.right) / 2.0f);
    EXPECT_FLOAT_EQ((label.top + label.bottom) / 2.0f, (p.top + p.bottom) / 2.0f - 30.0f);

    ASSERT_NE(w.surroundButton->popup(), nullptr);
    const gui::BasicRect<float> speakers = KelMWindowFixture::windowFrame(*w.surroundButton->popup());
    const gui::BasicRect<float> button = KelMWindowFixture::windowFrame(*w.surroundButton);
    // Half a point of difference is allowed here, unlike the label's exact checks, and only the
    // horizontal centre is compared.
    EXPECT_NEAR((speakers.left + speakers.right) / 2.0f, (button.left + button.right) / 2.0f, 0.5f);
    w.midiLearnActive.set(false);
}

// Sends a drag's begin, change and end gestures straight to the knob and watches the editor's
// range history. It must be empty at the start, hold one step after the change and be empty again
// at the end. The ring and the gain knob must behave alike.
TEST(KelMInterfaceBandPanel, aGainOrRangeDragMarksTheDisplayRangeLetsItFollowAndClearsItsHistory) {
    for (const bool ring : {false, true}) {
        SCOPED_TRACE(ring ? "dynamic range ring" : "gain knob");
        // A new window for each knob, so no history or range from the first drag reaches the
        // second.
        KelMWindowFixture f;
        KelMInterface& w = *f.window;
        EQController& editor = *w.eqController;
        // A selected band at +25 dB on the 3 dB display: the band's drag would step the range up.
        KelMPlugin& core = *f.plugin;
        core.displayRange.setValue(0.0f, 0);
        w.parameterChanged(core.displayRange.index());
        // Gives the change of display range time to settle, so the range noted at the press is the
        // final one.
        f.ui->advance(2000);
        EQParameterSet& band = *core.bandSets.set(0);
        // The band is marked used and given its gain before the window is told, so one
        // parameterChanged call covers both writes.
        band.used.setValue(1.0f, 0);
        band.gain.setValue(25.0f, 0);
        w.parameterChanged(-1);
        editor.curves()[0]->selected.set(true);
        // The two knobs have different types, and the conditional needs a common one, so both are
        // cast to the base class that takes gestures.
        gui::ValueControl& knob = ring ? static_cast<gui::ValueControl&>(*w.dynamicRangeKnob)
                                       : static_cast<gui::ValueControl&>(*w.gainKnob);

        knob.gesture(gui::kGestureBegin, 0);
        EXPECT_TRUE(editor.rangeHistory().empty());
        // The press must note the range shown at that moment, so the state before the drag is
        // known when the range then steps up.
        EXPECT_EQ(editor.rangeAtLastPress(), editor.shownRange());
        knob.gesture(gui::kGestureChange, 1);
        EXPECT_EQ(editor.rangeHistory().size(), 1u) << "the range stepped up during the drag";
        knob.gesture(gui::kGestureEnd, 0);
        EXPECT_TRUE(editor.rangeHistory().empty()) << "the drag's end forgets the steps";
    }
}

// Expanded, the picture is cut at its centre: columns below half stay in place, the next 32 repeat
// column half, and the rest is the right half moved by 32. Drawn column x from half + 32 onward
// therefore matches background column x - 32.
TEST(KelMInterfaceBandPanel, drawsTheBackgroundSplitAtItsCentreWhenExpanded) {
    KelMWindowFixture f;
    Panel& panel = *f.window->bandControlsContainer;
    const gui::Bitmap& background = *panel.background;
    ASSERT_GT(background.width(), 0) << "the panel's background pictures are missing";
    panel.expanded.set(true);
    f.ui->advance(300);
    const int w = background.width();
    const int half = w / 2;
    const int extra = 32;

    auto drawn = f.ui->createBitmap();
    drawn->setSize(panel.bounds().width(), panel.bounds().height());
    // Must hold before pixels are compared, since the column arithmetic below assumes exactly 32
    // extra pixels.
    ASSERT_EQ(drawn->width(), w + extra);
    drawn->clear();
    // Calls the panel's own draw and not paintTree, so child controls do not cover the pixels
    // being compared.
    panel.draw(drawn->getCanvas());
    // Rows near the top, in the middle and near the bottom catch a cut or strip that does not
    // cover the full height.
    for (const int y : {2, background.height() / 2, background.height() - 3}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(drawn->getPixel(half - 1, y), background.getPixel(half - 1, y)) << "left half in place";
        EXPECT_EQ(drawn->getPixel(half + 5, y), background.getPixel(half, y))
            << "the strip repeats the centre";
        // The strip's last column. The next one, half + 32, opens the right half with the same
        // background column, so the two checks together pin the seam.
        EXPECT_EQ(drawn->getPixel(half + extra - 1, y), background.getPixel(half, y));
        EXPECT_EQ(drawn->getPixel(half + extra, y), background.getPixel(half, y))
            << "right half from the centre";
        EXPECT_EQ(drawn->getPixel(w + extra - 3, y), background.getPixel(w - 3, y))
            << "right half moved by 32";
    }

    // Hits follow the drawing: the right edge moved out by 32, the glow margin never takes the pointer.
    const float y = panel.bounds().height() / 2.0f;
    // Measured from the widened right edge: 8 points in lies on the body, 1 point in lies in the
    // margin. Hit testing that still used the unexpanded width would fail here.
    EXPECT_EQ(panel.alphaAt({panel.bounds().width() - 8.0f, y}), 255) << "the body's right end";
    EXPECT_EQ(panel.alphaAt({panel.bounds().width() - 1.0f, y}), 0) << "the glow margin";
    EXPECT_EQ(panel.alphaAt({panel.bounds().width() / 2.0f, y}), 255) << "the widened middle";
    EXPECT_EQ(panel.alphaAt({1.0f, y}), 0);
}

/** The panel as it looks for a plain band (no dynamics) or for a dynamic band with a threshold of its own,
    the states the panel's behaviour sets; the band is band 1, in its colour. */
void showBandLook(KelMWindowFixture& f, bool dynamic) {
    KelMInterface& w = *f.window;
    Panel& panel = *w.bandControlsContainer;
    panel.visible.set(true);
    panel.opacity.set(255);
    panel.colour.set({53, 200, 29, 255});
    // Starts the width animation, which is why time is advanced at the end of this function before
    // anyone paints.
    panel.expanded.set(dynamic);
    w.thresholdBackground->opacity.set(dynamic ? 255 : 0);
    w.thresholdAutoButton->visible.set(false);
    w.thresholdAutoOnButton->visible.set(dynamic);
    w.dynamicGroup->opacity.set(dynamic ? 255 : 0);
    // The 0 dB label and the threshold section take turns: one is transparent whenever the other
    // is shown.
    w.zeroDbLabel->opacity.set(dynamic ? 0 : 255);
    w.thresholdLabel->line(0).text.set("-20.0");
    w.bandNumberLabel->line(0).text.set("1");
    // Multiplies before dividing, so a whole-number maximum loses no more than the final rounding.
    w.dynamicRangeKnob->value.set(w.dynamicRangeKnob->maximum.get() * 3 / 4);
    // An enabled band with its dynamics on: neither enable button shows its off look.
    w.bandEnableButton->value.set(1);
    w.dynamicsEnableButton->value.set(1);
    f.ui->advance(300);
    // Runs the work queued for the frame and the timer after the animation, so the caller paints
    // the finished look.
    f.ui->processQueue(gui::UserInterface::QueueKind::frame);
    f.ui->processQueue(gui::UserInterface::QueueKind::timer);
}

// Paints the plain and the dynamic look onto one sheet at scale 1 and 2, saves it, then reads
// pixels back to confirm that the picture shows what it should.
TEST(KelMInterfaceBandPanel, captureShowsThePanelAtBothScales) {
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        KelMWindowFixture f;
        KelMInterface& w = *f.window;
        // Changed on a window that is already open, so the pictures loaded at scale 1 have to be
        // rendered anew; the background width check below relies on that.
        if (scale != 1.0f) f.ui->backing().setScaleFactor(scale);
        Panel& panel = *w.bandControlsContainer;
        ASSERT_FALSE(panel.bounds().isEmpty());

        // The plain band above the dynamic one, which is 32 points wider.
        const float width = panel.background->pointBounds().width() + 32.0f;
        const float height = panel.background->pointBounds().height();
        auto sheet = f.ui->createBitmap();
        sheet->setSize(width, 2.0f * height);
        sheet->clear();
        // The plain look is painted first at the top and the dynamic one below it, so after the
        // loop the controls are still in the dynamic state that the position checks read.
        for (const bool dynamic : {false, true}) {
            showBandLook(f, dynamic);
            gui::Canvas& canvas = sheet->getCanvas();
            canvas.origin.set({0.0f, dynamic ? height : 0.0f});
            gui::Control::paintTree(panel, canvas);
        }
        ASSERT_TRUE(kelmtest::writeCapture(*sheet,
                                           scale == 1.0f ? "kel-m-band-panel.png" : "kel-m-band-panel@2x.png",
                                           scale == 1.0f ? 2 : 1));

        // What the capture shows: the glow round the panel in the band's green, the slope button's text, and
        // the threshold section only in the lower, wider panel.
        const auto at = [&](float x, float y) {
            // Takes points and reads pixels: at scale 2 the point 10, 2 becomes pixel 20, 4, so
            // the same checks serve both sheets.
            return sheet->getPixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
        };
        // Two points below the top edge is in the glow margin of the upper, plain panel. The
        // sheet's middle still lies over that panel although it is 32 points narrower.
        const gui::Color glow = at(width / 2.0f, 2.0f);
        EXPECT_GT(glow.alpha, 0);
        // In the band colour set by showBandLook, green leads red by 147 and blue by 171; a margin
        // of 40 still holds when the glow is faint.
        EXPECT_GT(glow.green, glow.red + 40) << "the glow takes the band colour";
        EXPECT_GT(glow.green, glow.blue + 40);
        EXPECT_FALSE(w.slopeButton->label(0).text.get().empty()) << "the slope button names its value";
        EXPECT_EQ(panel.background->width(),
                  static_cast<int>(panel.background->pointBounds().width() * scale))
            << "the background is rendered again at the new scale";
        const gui::BasicPoint<float> track = centreInWindow(*w.thresholdSlider);
        const gui::BasicRect<float> p = KelMWindowFixture::windowFrame(panel);
        const float x = track.x - p.left, y = track.y - p.top;
        // The threshold section does not move when the panel widens, so the same x hits the
        // slider's place in both looks. Adding height to y goes from the plain panel to the
        // dynamic one.
        EXPECT_NE(at(x, y), at(x, y + height)) << "the slider's track shows only in the dynamic look";
    }
}

} // namespace bpt
} // namespace
