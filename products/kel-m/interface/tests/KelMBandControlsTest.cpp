// The equaliser window's band panel as it follows the display's selection, on a real plug-in core: which band
// its controls edit and how the other selected bands follow, what the selected shapes enable, the dimmed
// panel, the threshold section and its "Auto" buttons, the slope menu, the surround texts, where the panel
// floats and when it shows. Captures of the panel go to the temporary folder (or DISPLAY_CAPTURE_DIR).
#include "products/kel-m/interface/tests/KelMWindowFixture.h"

#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/ImageSelectButton.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/ToggleButton.h"
#include "dravenlit/interface/EQController.h"
#include "dravenlit/interface/LevelMeterDisplay.h"
#include "dravenlit/interface/MidiLearnController.h"
#include "dravenlit/plugin/StateHistory.h"
#include "products/kel-m/interface/DynamicRangeKnob.h"
#include "products/kel-m/interface/GainQKnob.h"
#include "products/kel-m/interface/SurroundSpeakerPanel.h"
#include "products/kel-m/interface/ThresholdSlider.h"
#include "products/kel-m/interface/tests/CaptureFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace {
// Its own names: the test files compile as unity sources beside each other.
namespace bct {

using Shape = AnalogFilterPrototype::Shape;
// The names follow the panel's wording, not the filter's: a Low Cut removes the lows and lets the
// highs through, so it is the prototype's HighPass.
constexpr Shape kBell = AnalogFilterPrototype::Bell;
constexpr Shape kLowCut = AnalogFilterPrototype::HighPass;
constexpr Shape kLowShelf = AnalogFilterPrototype::LowShelfCentred;
constexpr Shape kFlatTilt = AnalogFilterPrototype::FlatTilt;
constexpr Shape kNotch = AnalogFilterPrototype::Notch;

// One row's worth of band settings. The tables below fill it by position, so the member order must
// stay as it is, and a member left out takes its default: {kBell} is an enabled 12 dB/oct stereo
// Bell in the middle of the display without dynamics.
struct Band {
    Shape shape = kBell;
    int slope = EQFilter::Slope12;
    bool enabled = true;
    StereoPlacement placement = StereoPlacement::stereo;
    /** Where the band sits across the display, 0 to 1 of the frequency range. */
    float position = 0.5f;
    // Plain decibels, as is the threshold; makeBand converts both to parameter values. A range of
    // 0 makes the band a static one, and a threshold of 0 counts as the automatic one.
    float dynamicRangeDb = 0.0f;
    float thresholdDb = 0.0f;
};

/** A used band on the core; the window hears of it as of a host's change. */
void makeBand(KelMWindowFixture& f, int index, const Band& b) {
    // The index counts from 0, while the panel shows index + 1 as the band's number.
    EQParameterSet& band = *f.plugin->bandSets.set(index);
    band.used.setValue(1.0f, 0);
    band.enabled.setValue(b.enabled ? 1.0f : 0.0f, 0);
    band.shape.selectValue(b.shape);
    band.slope.selectValue(static_cast<EQFilter::Slope>(b.slope));
    band.stereoPlacement.selectValue(b.placement);
    // The position is a share of the frequency range, so it goes through the parameter's own unit
    // mapping; the two decibel values below go through plainToValue instead.
    band.frequency.setValue(band.frequency.fromUnitRange(b.position), 0);
    band.dynamicRange.setValue(band.dynamicRange.plainToValue(b.dynamicRangeDb), 0);
    band.threshold.setValue(band.threshold.plainToValue(b.thresholdDb), 0);
    // The queued frame work runs first, then the window is told of a change with -1, which names
    // no single parameter, because several have changed at once.
    f.ui->processQueue(gui::UserInterface::QueueKind::frame);
    f.window->parameterChanged(-1);
}

/** The display's selection: the first band focused, the rest selected beside it, as clicks would leave it. */
void select(KelMWindowFixture& f, const std::vector<int>& bands) {
    // The order of the vector matters only for its first entry, which becomes the focused band. An
    // empty vector clears the focus with -1.
    EQController& editor = *f.window->eqController;
    // The loop below only sets flags and never clears one, so a second call in the same test
    // relies on this step to drop the bands selected before.
    editor.setFocusedBand(bands.empty() ? -1 : bands.front());
    for (const int b : bands)
        editor.curves()[static_cast<std::size_t>(b)]->selected.set(true);
    // The notice goes out once, after the last flag is set, so the window sees the finished
    // selection and not its partial states.
    editor.deliverSelectionChanged();
    // Fades and moves end.
    f.ui->advance(400);
}

// Gives null when the slot holds a control without a value. The slot is not range-checked, so
// callers must stay within the panel's list.
gui::ValueControl* slotControl(const KelMInterface& w, int slot) {
    return dynamic_cast<gui::ValueControl*>(w.bandPanelControls()[static_cast<std::size_t>(slot)]);
}

// Positions in bandPanelControls(). The low ones, below kBandControlCount, are also the second
// argument of bandParameter(), so one number finds both the control and the parameter it edits.
// Slot 0 is the frequency.
constexpr int kGain = 1, kRange = 2, kThreshold = 3, kQ = 4, kSlope = 6, kEnable = 8, kPrevious = 11,
              kNext = 12, kDelete = 13, kSplit = 15, kGainQ = 16;

// The selection is judged as a whole: a control is on as soon as one selected shape uses it.
// Splitting is judged by placement instead, and goes off in the row whose bands sit left and
// right.
TEST(KelMBandControls, theSelectedShapesEnableTheControlsThatMatterForThem) {
    struct Case {
        const char* selection;
        std::vector<Band> bands;
        // The gain flag also stands for the dynamic range, which has no meaning for a shape
        // without a gain.
        bool gain, q, slope, gainQ, split;
    };
    // The slope counts as well as the shape: the same Low Cut has no Q at 6 dB/oct, gains one at
    // 12 dB/oct and loses it again as a Brickwall.
    const Case kCases[] = {
        {"a 6 dB/oct Low Cut has neither gain nor Q",
         {{kLowCut, EQFilter::Slope6}},
         false,
         false,
         true,
         false,
         true},
        {"a Bell beside it enables both",
         {{kLowCut, EQFilter::Slope6}, {kBell}},
         true,
         true,
         true,
         true,
         true},
        {"a 12 dB/oct Low Cut has a Q but no gain",
         {{kLowCut, EQFilter::Slope12}},
         false,
         true,
         true,
         false,
         true},
        {"a Brickwall Low Cut has no Q", {{kLowCut, EQFilter::Brickwall}}, false, false, true, false, true},
        {"a Flat Tilt has a gain but neither Q nor slope", {{kFlatTilt}}, true, false, false, false, true},
        {"a Notch has a Q but no gain, and no gain-Q", {{kNotch}}, false, true, true, false, true},
        {"a Low Shelf: gain, Q and slope", {{kLowShelf}}, true, true, true, false, true},
        {"bands on both sides cannot be split",
         {{kBell, EQFilter::Slope12, true, StereoPlacement::left, 0.3f},
          {kBell, EQFilter::Slope12, true, StereoPlacement::right, 0.6f}},
         true,
         true,
         true,
         true,
         false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.selection);
        // A new core and window for each row, so no band of an earlier row can enable a control in
        // this one.
        KelMWindowFixture f;
        KelMInterface& w = *f.window;
        std::vector<int> indices;
        // Bands take the indices 0, 1 and so on in row order, and the first is focused. In the row
        // with a Bell beside the Low Cut the focused band is therefore the Low Cut, so gain and Q
        // can only have come from the other selected band.
        for (std::size_t i = 0; i < c.bands.size(); ++i) {
            makeBand(f, static_cast<int>(i), c.bands[i]);
            indices.push_back(static_cast<int>(i));
        }
        select(f, indices);
        // Six controls are checked against five flags, as c.gain serves twice.
        const struct {
            const char* control;
            int slot;
            bool on;
        } kSlots[] = {
            {"gain", kGain, c.gain},    {"dynamic range", kRange, c.gain}, {"Q", kQ, c.q},
            {"slope", kSlope, c.slope}, {"gain-Q", kGainQ, c.gainQ},       {"split", kSplit, c.split}};
        for (const auto& s : kSlots) {
            const gui::Control& control = *w.bandPanelControls()[static_cast<std::size_t>(s.slot)];
            EXPECT_EQ(control.enabled.get(), s.on) << s.control;
            // A control without meaning for the selection is greyed to 90 of 255, about a third.
            // That differs from the 128 used when the selected bands are disabled, so the two
            // states can be told apart.
            EXPECT_EQ(control.opacity.get(), s.on ? 255 : 90) << s.control;
        }
    }
}

// The dimming depends on the selected bands together: one enabled band is enough to keep the panel
// at full opacity.
TEST(KelMBandControls, aPanelOfDisabledBandsDimsAllButWhatTurnsThemOnOrMovesOn) {
    struct Case {
        const char* selection;
        // One flag for each of the bands 0 to 2.
        std::array<bool, 3> enabled;
        int opacity;
    };
    const Case kCases[] = {
        {"one of three enabled keeps the panel bright", {false, true, false}, 255},
        {"all three disabled dim it", {false, false, false}, 128},
        {"enabling one again brightens it", {true, false, false}, 255},
    };
    // The rows share one window on purpose: the second has to dim a bright panel and the third has
    // to brighten a dimmed one, so their order matters.
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.selection);
        for (int i = 0; i < 3; ++i)
            makeBand(f, i,
                     {kBell, EQFilter::Slope12, c.enabled[static_cast<std::size_t>(i)],
                      StereoPlacement::stereo, 0.2f + 0.3f * static_cast<float>(i)});
        // Selecting again delivers a new selection notice after the enabled flags have changed,
        // and lets the fades finish before the opacities are read.
        select(f, {0, 1, 2});
        EXPECT_EQ(w.bandPanelLabelsLeft->opacity.get(), c.opacity);
        EXPECT_EQ(w.bandPanelLabelsRight->opacity.get(), c.opacity);
        // A Bell uses gain, Q, slope and gain-Q, so none of these is greyed to 90 for its shape,
        // and the value read is the panel's own 255 or 128.
        for (const int slot : {0, kGain, kQ, 5, kSlope, kGainQ})
            EXPECT_EQ(w.bandPanelControls()[static_cast<std::size_t>(slot)]->opacity.get(), c.opacity)
                << "slot " << slot;
        // The enable button, the band steps, delete and the threshold slider keep their own opacity.
        EXPECT_EQ(w.bandEnableButton->opacity.get(), 255);
        EXPECT_EQ(w.deleteBandButton->opacity.get(), 255);
        EXPECT_EQ(w.thresholdSlider->opacity.get(), 255);
        // The step buttons rest at 192, not at 255, and stay there in the bright and the dimmed
        // rows alike.
        EXPECT_EQ(w.previousBandButton->opacity.get(), 192);
        EXPECT_EQ(w.nextBandButton->opacity.get(), 192);
        EXPECT_EQ(w.bandNumberLabel->line(0).text.get(), "#") << "several bands have no one number";
    }
}

// Editing a group works through links between parameters: the panel's controls are bound to the
// focused band alone, and the same parameters of the other selected bands are chained to it.
TEST(KelMBandControls, theFocusedBandIsBoundAndTheOtherSelectedBandsFollowIt) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    for (int i = 0; i < 4; ++i)
        makeBand(f, i,
                 {kBell, EQFilter::Slope12, true, StereoPlacement::stereo, 0.2f * static_cast<float>(i + 1)});
    // The focused band is neither the lowest nor the highest index, so a binding that simply took
    // the first selected band by number would fail here. Band 1 is left out to stand for an
    // unselected one.
    select(f, {2, 0, 3});
    ASSERT_EQ(w.boundBand, 2);
    // Held by reference, so the checks after the second selection read the links as they are then
    // and not a copy of the first state.
    const auto& links = w.linkEntries();
    for (int k = 0; k < KelMInterface::kBandControlCount; ++k) {
        SCOPED_TRACE(k);
        const gui::ValueControl* control = slotControl(w, k);
        ASSERT_NE(control, nullptr);
        // A control carries the index of the parameter it edits. That index is worked out from
        // band and slot, here band 2 and slot k.
        EXPECT_EQ(control->parameterIndex.get(), KelMInterface::bandParameter(2, k));
        // Gain and range follow by their own rule (in proportion), the rest by the control's steps.
        const int mode = k == kGain || k == kRange ? 2 : 1;
        // The two bands that are selected but not focused.
        for (const int j : {0, 3}) {
            // The table is indexed by parameter, not by band, so each control of each band has an
            // entry of its own.
            const auto& entry = links[static_cast<std::size_t>(KelMInterface::bandParameter(j, k))];
            EXPECT_EQ(entry.mode, mode) << "band " << j;
            EXPECT_NE(entry.previous, -1) << "band " << j << " is in the focused band's chain";
        }
        // A previous of -1 marks a parameter with no link before it, which is how an unselected
        // band must look for each of the slots.
        EXPECT_EQ(links[static_cast<std::size_t>(KelMInterface::bandParameter(1, k))].previous, -1)
            << "an unselected band stays alone";
    }
    // With several bands selected the panel cannot take one band's colour, so it shows a fixed
    // amber.
    EXPECT_EQ(w.bandControlsContainer->colour.get(), (gui::Color{255, 196, 53, 255})) << "several bands";

    // A single selection takes the band's colour and dissolves the chains.
    select(f, {1});
    EXPECT_EQ(w.boundBand, 1);
    EXPECT_EQ(w.bandControlsContainer->colour.get(), w.eqController->curves()[1]->color.get());
    EXPECT_EQ(w.bandNumberLabel->line(0).text.get(), "2");
    // Band 2 led the old group and is checked with its two followers: none of them may keep a
    // link, or an edit of band 1 would be at risk of moving bands that are no longer selected.
    for (const int j : {0, 2, 3})
        EXPECT_EQ(links[static_cast<std::size_t>(KelMInterface::bandParameter(j, kGain))].previous, -1);
    EXPECT_EQ(slotControl(w, 0)->parameterIndex.get(), KelMInterface::bandParameter(1, 0));
}

// The panel is shown and hidden through its opacity, so the checks read 0 or 255 after the fade
// has ended.
TEST(KelMBandControls, thePanelFollowsTheFocusAndHidesWithoutOne) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    EQController& editor = *w.eqController;
    for (int i = 0; i < 3; ++i)
        makeBand(
            f, i,
            {kBell, EQFilter::Slope12, true, StereoPlacement::stereo, 0.25f * static_cast<float>(i + 1)});
    EXPECT_EQ(w.bandControlsContainer->opacity.get(), 0) << "nothing focused at the start";
    select(f, {0});
    EXPECT_EQ(w.bandControlsContainer->opacity.get(), 255);
    struct Step {
        const char* action;
        bool forward;
        int band;
    };
    // The steps run on from band 0: forward to 1 and 2, forward again to 0, then back to 2. Three
    // bands are in use, and the wrap after band 2 shows that the steps stay among the used ones.
    const Step kSteps[] = {
        {"next", true, 1}, {"next", true, 2}, {"next wraps", true, 0}, {"previous wraps", false, 2}};
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.action);
        // The click is given straight to the window with the button as its sender, so no mouse
        // position or hit test takes part.
        w.controlClicked(s.forward ? static_cast<void*>(w.nextBandButton)
                                   : static_cast<void*>(w.previousBandButton));
        f.ui->advance(400);
        EXPECT_EQ(w.boundBand, s.band);
        EXPECT_EQ(slotControl(w, 0)->parameterIndex.get(), KelMInterface::bandParameter(s.band, 0));
        EXPECT_EQ(w.bandNumberLabel->line(0).text.get(), std::to_string(s.band + 1));
        // The level shown at the range knob has to change with the binding, or the knob would go
        // on showing the previous band's movement.
        EXPECT_EQ(w.dynamicRangeKnob->levelSource, f.plugin->levelSourceProxy(s.band));
    }
    select(f, {});
    EXPECT_EQ(w.boundBand, -1);
    EXPECT_EQ(w.bandControlsContainer->opacity.get(), 0) << "faded out";
    // Fading out is not enough: the controls must let go of their parameters too, so that a hidden
    // panel points at no band. The level source is released likewise.
    for (int k = 0; k < KelMInterface::kBandControlCount; ++k)
        EXPECT_EQ(slotControl(w, k)->parameterIndex.get(), -1) << "slot " << k << " unbound";
    EXPECT_EQ(w.dynamicRangeKnob->levelSource, nullptr);
    (void)editor;
}

// The two buttons form a pair. "Auto" shows while the threshold is automatic and a click on it
// makes the threshold manual at -20 dB; "Auto On" shows while it is manual and a click returns it
// to 0 dB, the automatic end.
TEST(KelMBandControls, autoGivesTheSelectedBandsMinus20DbInOneUndoStepAndWidensThePanel) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    auto& panel = *w.bandControlsContainer;
    // The width of the narrow panel, read before a band exists. Later widths are measured against
    // it.
    const float base = panel.background->pointBounds().width();
    // Dynamic bands on the automatic threshold (just above -0.1 dB).
    makeBand(f, 0, {kBell, EQFilter::Slope12, true, StereoPlacement::stereo, 0.3f, 6.0f, -0.05f});
    // A negative range makes a band dynamic just as a positive one does, so the two bands differ
    // in sign here.
    makeBand(f, 1, {kBell, EQFilter::Slope12, true, StereoPlacement::stereo, 0.6f, -4.0f, -0.05f});
    select(f, {0, 1});
    EXPECT_TRUE(w.thresholdAutoButton->visible.get());
    EXPECT_FALSE(w.thresholdAutoOnButton->visible.get());
    EXPECT_EQ(w.thresholdBackground->opacity.get(), 0) << "no slider on the automatic threshold";
    EXPECT_EQ(w.dynamicGroup->opacity.get(), 255) << "the dynamic controls show for a dynamic band";
    EXPECT_EQ(w.zeroDbLabel->opacity.get(), 0);
    EXPECT_FLOAT_EQ(panel.bounds().width(), base);

    GenericPlugin::UndoHistory& undo = *f.plugin->undoHistory();
    struct Click {
        const char* button;
        // A pointer to member lets the table name the button without an instance; it is applied to
        // the window with w.*c.member.
        gui::Button* KelMInterface::*member;
        float db;
        bool manual;
        const char* label;
    };
    // The rows depend on their order: the second click starts from the manual state left by the
    // first. Auto On has no label to compare, as the slider is hidden again then.
    const Click kClicks[] = {{"Auto", &KelMInterface::thresholdAutoButton, -20.0f, true, "-20.0"},
                             {"Auto On", &KelMInterface::thresholdAutoOnButton, 0.0f, false, nullptr}};
    for (const Click& c : kClicks) {
        SCOPED_TRACE(c.button);
        const int steps = undo.undoCount;
        // The editor's log is emptied before each click, so the six entries counted below belong
        // to this click alone.
        f.editor.edits.clear();
        w.controlClicked(w.*c.member);
        EXPECT_EQ(undo.undoCount, steps + 1) << "one undo step for both bands";
        ASSERT_EQ(f.editor.edits.size(), 6u) << "begin, value and end for each band";
        // With e running from 0 to 5, e % 3 gives 0, 1, 2, 0, 1, 2 and so "b", "v", "e" twice: the
        // first band's edit is closed before the second one's begins.
        for (std::size_t e = 0; e < 6; ++e)
            EXPECT_EQ(f.editor.edits[e].kind, "bve"[e % 3]);
        for (const int b : {0, 1}) {
            const FloatPluginParameter& t = f.plugin->bandSets.set(b)->threshold;
            // The decibel value has been to the parameter's own scale and back, so it is compared
            // with a small tolerance.
            EXPECT_NEAR(t.valueToPlain(t.value()), c.db, 0.01f) << "band " << b;
        }
        // The frame queue brings the new threshold to the window first; only then is there a fade
        // and a widening for the following 400 to finish.
        f.ui->processQueue(gui::UserInterface::QueueKind::frame);
        f.ui->advance(400);
        EXPECT_EQ(w.thresholdAutoButton->visible.get(), !c.manual);
        EXPECT_EQ(w.thresholdAutoOnButton->visible.get(), c.manual);
        EXPECT_EQ(w.thresholdBackground->opacity.get(), c.manual ? 255 : 0);
        // The manual threshold needs room for its slider, and the panel grows by 32 points for it.
        // Back on automatic it must return to exactly the base width.
        EXPECT_FLOAT_EQ(panel.bounds().width(), base + (c.manual ? 32.0f : 0.0f));
        if (c.label != nullptr) {
            EXPECT_EQ(w.thresholdLabel->line(0).text.get(), c.label);
        }
        if (c.manual) {
            // The level sources from 24 on are the bands' triggers, so band index b is found at 24
            // + b. The range knob uses the sources that start at 0.
            EXPECT_EQ(w.thresholdMeter->entry(0).source, f.plugin->levelSourceProxy(24 + 0))
                << "band 1's trigger";
        }
    }

    // Without a selected band the buttons change nothing and store no step.
    select(f, {});
    const int steps = undo.undoCount;
    f.editor.edits.clear();
    // Called directly rather than through a button, so the empty selection is tested in the method
    // that does the work. It must leave the undo history and the host alone.
    w.setThresholdOfSelectedBands(-20.0f);
    EXPECT_EQ(undo.undoCount, steps);
    EXPECT_TRUE(f.editor.edits.empty());
}

// Whether the dynamic controls show depends on the shape as well as the range: the 6 dB range and
// -20 dB threshold set here would open the slider on a Bell.
TEST(KelMBandControls, aBandWithoutDynamicsShowsTheZeroLineLabelAndHidesTheDynamicControls) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    // A cut has no gain, so a range left on it makes it no dynamic band.
    makeBand(f, 0, {kLowCut, EQFilter::Slope12, true, StereoPlacement::stereo, 0.3f, 6.0f, -20.0f});
    select(f, {0});
    EXPECT_EQ(w.dynamicGroup->opacity.get(), 0);
    EXPECT_FALSE(w.thresholdAutoButton->visible.get());
    EXPECT_FALSE(w.thresholdAutoOnButton->visible.get());
    EXPECT_EQ(w.zeroDbLabel->opacity.get(), 255);
    EXPECT_FALSE(w.bandControlsContainer->expanded.get());
    // Dynamics switched off dim the range ring whatever the gain knob shows.
    f.plugin->bandSets.set(0)->dynamicsEnabled.setValue(0.0f, 0);
    f.ui->processQueue(gui::UserInterface::QueueKind::frame);
    EXPECT_EQ(w.dynamicRangeKnob->opacity.get(), 128);
}

// The menu follows the whole selection: a slope is offered when at least one of the selected
// shapes can take it.
TEST(KelMBandControls, theSlopeMenuOffersTheSlopesOfTheSelectedShapes) {
    struct Case {
        const char* selection;
        std::vector<Shape> shapes;
        bool brickwall;
        // True when each slope below Brickwall is offered. When false, only those a Bell accepts
        // are.
        bool allOthers;
    };
    // In the last row the Bell is focused and the Low Cut merely selected, yet the cut's full list
    // is expected, so the menu cannot be following the focused band alone.
    const Case kCases[] = {
        {"a Low Cut offers every slope, Brickwall too", {kLowCut}, true, true},
        {"a Low Shelf offers all but Brickwall", {kLowShelf}, false, true},
        {"a Bell only its own slopes", {kBell}, false, false},
        {"a Bell with a Low Cut: the cut's", {kBell, kLowCut}, true, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.selection);
        KelMWindowFixture f;
        KelMInterface& w = *f.window;
        std::vector<int> indices;
        for (std::size_t i = 0; i < c.shapes.size(); ++i) {
            makeBand(f, static_cast<int>(i),
                     {c.shapes[i], EQFilter::Slope12, true, StereoPlacement::stereo,
                      0.3f + 0.3f * static_cast<float>(i)});
            indices.push_back(static_cast<int>(i));
        }
        select(f, indices);
        const gui::PopupMenu& menu = w.slopeButton->menu();
        // Menu entries are looked up by slope value, so the count is asserted before the first
        // lookup; a shorter menu ends the test here.
        ASSERT_EQ(menu.count(), 10);
        EXPECT_EQ(menu.item(EQFilter::Brickwall)->enabled.get(), c.brickwall);
        // Runs over the slope values below Brickwall, whose own entry was checked above by its own
        // flag.
        for (int j = 0; j < EQFilter::Brickwall; ++j) {
            // The filter itself is asked which slopes suit a Bell, so the test holds no second
            // list that would have to be kept in step.
            const bool bellSlope = EQFilter::isSlopeApplicable(kBell, j);
            EXPECT_EQ(menu.item(j)->enabled.get(), c.allOthers || bellSlope) << "slope " << j;
        }
    }
}

TEST(KelMBandControls, theShapeButtonsTextInsetFollowsTheShownShape) {
    struct Case {
        Shape shape;
        float inset;
    };
    // An inset may be negative, as for the High Shelf. The five values all differ, and the rows
    // share one window, so an inset left over from the shape before would be noticed.
    const Case kCases[] = {{kBell, 15.0f},
                           {kLowCut, 4.0f},
                           {AnalogFilterPrototype::HighShelfCentred, -2.0f},
                           {kNotch, 9.0f},
                           {kFlatTilt, 5.0f}};
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    for (const Case& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.shape));
        makeBand(f, 0, {c.shape});
        select(f, {0});
        EXPECT_FLOAT_EQ(w.shapeButton->textInset.get(), c.inset);
    }
}

// The panel is centred on the selection until that would bring it within 4 points of a border;
// then it stops there. The right border is the meter when it shows, and the window's edge when it
// does not.
TEST(KelMBandControls, floatsUnderTheSelectionInsideTheWindowAndLeftOfTheMeter) {
    struct Case {
        const char* where;
        float position;
        bool meter;
    };
    const Case kCases[] = {
        {"at the low end it stops 4 points from the left edge", 0.0f, true},
        {"at the top end it stops 4 points left of the meter", 1.0f, true},
        {"without the meter 4 points from the right edge", 1.0f, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.where);
        KelMWindowFixture f;
        KelMInterface& w = *f.window;
        auto* settings = dynamic_cast<KelMPlugin::KelMSettings*>(f.plugin->settings());
        ASSERT_NE(settings, nullptr);
        // The setting alone does not arrange the window, so the output area is laid out after it.
        // Both come before the selection, because the panel's right limit depends on the meter.
        settings->showOutputLevelMeter.set(c.meter);
        w.layoutOutputArea();
        makeBand(f, 0, {kBell, EQFilter::Slope12, true, StereoPlacement::stereo, c.position});
        select(f, {0});
        const gui::BasicRect<float> p = KelMWindowFixture::windowFrame(*w.bandControlsContainer);
        if (c.position < 0.5f) {
            EXPECT_FLOAT_EQ(p.left, 4.0f);
        } else {
            // For the meter row the limit is the reference width less the meter's width; without
            // the meter nothing is taken off. The panel's right edge is then expected 4 points to
            // the left of it.
            const float right =
                KelMInterface::kReferenceWidth - (c.meter ? w.outputMeter->bounds().width() : 0.0f);
            EXPECT_FLOAT_EQ(p.left + w.bandControlsContainer->background->pointBounds().width(),
                            right - 4.0f);
        }
    }
}

TEST(KelMBandControls, movesEasedToANewSelectionAndTakesANewTargetWithoutAJump) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    auto& panel = *w.bandControlsContainer;
    makeBand(f, 0, {kBell, EQFilter::Slope12, true, StereoPlacement::stereo, 0.35f});
    makeBand(f, 1, {kBell, EQFilter::Slope12, true, StereoPlacement::stereo, 0.65f});
    select(f, {0});
    // Read after the fade-in has ended, so the panel is at rest at the start of the move.
    const float from = panel.frame.get().left;
    const float half = panel.background->pointBounds().width() / 2.0f;

    // The step button moves the focus as a click in the display does: one selection notice at the end.
    w.controlClicked(w.nextBandButton);
    // A panel whose centre lies under the selection has its left edge half its width to the left
    // of that point. The bands are far enough from the borders here for the limits not to matter.
    const float to = w.eqController->selectionCentre() - half;
    // The part-way checks need a real distance to divide, so the test stops if the two places lie
    // too close together.
    ASSERT_GT(to, from + 50.0f);
    ASSERT_NE(w.bandPanelMove, nullptr) << "a selection change moves the shown panel";
    // No time has passed since the click, so the move exists but has not shifted the panel yet.
    EXPECT_FLOAT_EQ(panel.frame.get().left, from);
    f.ui->advance(100);
    const float partWay = panel.frame.get().left;
    EXPECT_GT(partWay, from);
    EXPECT_LT(partWay, to);
    // For a move from 200 to 500, for example, the panel would have to be beyond 300 by now.
    EXPECT_GT(partWay - from, (to - from) / 3.0f) << "eased out: fast at first";

    // The band moves on under the running move: the panel keeps its place, then ends under the new centre.
    makeBand(f, 1, {kBell, EQFilter::Slope12, true, StereoPlacement::stereo, 0.8f});
    // The display works out its new centre first and the panel follows second, as the panel aims
    // at the centre the display holds.
    w.eqController->updateSelectionCentre();
    w.followSelectionCentre();
    EXPECT_FLOAT_EQ(panel.frame.get().left, partWay);
    f.ui->advance(400);
    // The pointer is empty again once the move has run out, and so tells a resting panel from a
    // moving one.
    EXPECT_EQ(w.bandPanelMove, nullptr);
    // The largest left edge allowed: the window's width less the meter, the panel's full width
    // (twice the half) and the 4-point gap.
    const float rightmost =
        KelMInterface::kReferenceWidth - w.outputMeter->bounds().width() - 2.0f * half - 4.0f;
    // A band at 0.8 may lie too far right for a centred panel, so the expected place is whichever
    // is further left, the centred one or the limit.
    const float target = std::min(w.eqController->selectionCentre() - half, rightmost);
    // Makes sure the new target differs clearly from the first, or a panel that had ignored the
    // change would pass the next check.
    EXPECT_GT(target, to + 10.0f);
    EXPECT_FLOAT_EQ(panel.frame.get().left, target);

    // A hidden panel jumps.
    select(f, {});
    select(f, {0});
    EXPECT_FLOAT_EQ(panel.frame.get().left, w.eqController->selectionCentre() - half);
    EXPECT_EQ(w.bandPanelMove, nullptr);

    // The window may close while the panel still moves.
    f.ui->advance(400);
    w.controlClicked(w.nextBandButton);
    // The test ends here with the move still running, so the fixture is torn down in that state.
    EXPECT_NE(w.bandPanelMove, nullptr);
}

// Height and match mode can each hide the panel of a focused band. MIDI learn outweighs a low
// window, because the panel's controls are its targets.
TEST(KelMBandControls, showsOnlyInTallEnoughWindowsOutsideMatchAndGrabOrInMidiLearn) {
    struct Case {
        const char* state;
        float height;
        int matchMode;
        bool learn;
        bool shown;
    };
    const Case kCases[] = {
        {"the reference size", KelMInterface::kReferenceHeight, 0, false, true},
        {"the second size, 465 points", 465.0f, 0, false, true},
        {"the smallest size", 335.0f, 0, false, false},
        {"the smallest size in MIDI learn", 335.0f, 0, true, true},
        {"EQ match mode", KelMInterface::kReferenceHeight, 1, false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.state);
        // The height is set when the window is made, so the selection below already meets the
        // final size.
        KelMWindowFixture f(KelMWindowFixture::kStereo, KelMInterface::kReferenceWidth, c.height);
        KelMInterface& w = *f.window;
        makeBand(f, 0, {kBell});
        select(f, {0});
        if (c.matchMode != 0) {
            // Match mode starts after the band was selected, so a panel that was on its way to
            // being shown has to go. The visibility is then updated by hand.
            w.eqController->setMatchMode(c.matchMode);
            w.updateBandPanelVisibility();
        }
        if (c.learn) {
            // What the window does when learning starts: the panel is bound again (to the active band).
            w.midiLearnActive.set(true);
            w.bindBandControls();
        }
        f.ui->advance(400);
        EXPECT_EQ(w.bandControlsContainer->opacity.get(), c.shown ? 255 : 0);
        // Learning is ended while the window still exists, before the fixture goes at the end of
        // the loop body.
        if (c.learn) w.midiLearnActive.set(false);
    }
}

// During MIDI learn the overlay's band chooser, not the display's selection, decides what the
// panel is bound to.
TEST(KelMBandControls, midiLearnsBandChooserDecidesTheBandAndTheActiveBandLeavesTheSlotsUnbound) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    for (int i = 0; i < 3; ++i)
        makeBand(
            f, i,
            {kBell, EQFilter::Slope12, true, StereoPlacement::stereo, 0.25f * static_cast<float>(i + 1)});
    select(f, {1});
    w.midiLearnActive.set(true);
    // The overlay is fetched after learning has been switched on, and its type and chooser are
    // asserted because the rest of the test works through them.
    auto* learn = dynamic_cast<MidiLearnController*>(w.midiLearnOverlay);
    ASSERT_NE(learn, nullptr);
    ASSERT_NE(learn->bandChooser, nullptr);
    w.bindBandControls();
    f.ui->advance(400);
    // Band 1 is selected in the display, yet no band is bound: a target for the active band must
    // not be tied to the number of the band that happens to be active.
    EXPECT_EQ(w.boundBand, -1) << "learning starts on the active band";
    EXPECT_EQ(learn->bandChooser->value.get(), 0);
    EXPECT_EQ(w.bandControlsContainer->opacity.get(), 255) << "the panel stays for the active band's targets";
    EXPECT_EQ(w.bandControlsContainer->colour.get(), (gui::Color{255, 196, 53, 255}));
    EXPECT_EQ(slotControl(w, 0)->parameterIndex.get(), -1);
    EXPECT_EQ(w.bandEnableButton->value.get(), 1) << "shown as a band that is on";

    // Choosing "Band 3" binds band 3 through the overlay.
    learn->bandChooser->value.set(3);
    w.midiLearnBandChanged(learn);
    EXPECT_EQ(w.boundBand, 2);
    EXPECT_EQ(slotControl(w, 0)->parameterIndex.get(), KelMInterface::bandParameter(2, 0));
    EXPECT_EQ(w.bandControlsContainer->colour.get(), w.eqController->curves()[2]->color.get());
    w.midiLearnActive.set(false);
}

// Names for the active band are made from band 1's parameter names, with the leading "Band 1 "
// exchanged for "Active Band ". The step and delete buttons have names of their own.
TEST(KelMBandControls, namesTheActiveBandTargetsAfterBandOnesParameters) {
    KelMWindowFixture f;
    const KelMInterface& w = *f.window;
    struct Case {
        int slot;
        const char* name;
    };
    // Slots 14 and 15 have no name, and -1 shows that a slot outside the list gives an empty one
    // too.
    const Case kCases[] = {{0, "Active Band Frequency"},
                           {3, "Active Band Threshold"},
                           {9, "Active Band Dynamics Enabled"},
                           {10, "Active Band External Side Chain"},
                           {11, "Previous Band"},
                           {12, "Next Band"},
                           {13, "Delete Active Band"},
                           {14, ""},
                           {15, ""},
                           {-1, ""}};
    for (const Case& c : kCases)
        EXPECT_EQ(w.activeBandControlName(c.slot), c.name) << "slot " << c.slot;
    // A name without the band prefix is kept whole rather than cut after seven characters.
    EXPECT_EQ(KelMInterface::activeBandTargetName("Band 1 Gain"), "Active Band Gain");
    EXPECT_EQ(KelMInterface::activeBandTargetName("Solo Gain"), "Active Band Solo Gain");
    // The prefix includes the space after the 1. "Band 12 Gain" differs from it at the seventh
    // character and is therefore kept whole, as is "Band", which is shorter than the prefix.
    EXPECT_EQ(KelMInterface::activeBandTargetName("Band 12 Gain"), "Active Band Band 12 Gain");
    EXPECT_EQ(KelMInterface::activeBandTargetName("Band"), "Active Band Band");
}

TEST(KelMBandControls, surroundLayoutsNameTheSpeakersAndTheOneSidedPlacements) {
    struct Case {
        std::int32_t layout;
        StereoPlacement placement;
        chl::SpeakerSet speakers;
        const char* button;
        const char* note;
    };
    // The first two rows hold the same speaker value, 1, and differ in the button's text: the
    // layout decides whether "(-LFE)" is added. Stereo placement gives a note of a single space,
    // not an empty text.
    const Case kCases[] = {
        {2, StereoPlacement::mid, 1, "All", "(Mid only)"},
        {6, StereoPlacement::stereo, 1, "All (-LFE)", " "},
        {6, StereoPlacement::left, 7, "Ls/Rs", "(Left only)"},
        {6, StereoPlacement::side, 3, "Center", "(Side only)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.button);
        KelMWindowFixture f(c.layout);
        KelMInterface& w = *f.window;
        ASSERT_NE(w.surroundPanel, nullptr);
        // Set ahead of makeBand, which leaves the speakers alone but ends by telling the window of
        // the changes, so the one notice covers this value too.
        f.plugin->bandSets.set(0)->speakers.setValue(static_cast<float>(c.speakers), 0);
        makeBand(f, 0, {kBell, EQFilter::Slope12, true, c.placement});
        select(f, {0});
        EXPECT_EQ(w.surroundButton->label(0).text.get(), c.button);
        EXPECT_EQ(w.placementNote->line(0).text.get(), c.note);
        EXPECT_EQ(w.surroundPanel->placement.get(), c.placement);
        EXPECT_EQ(w.surroundPanel->speakerSet.get(), c.speakers);
        // Both frames are taken in window coordinates, since the panel and the button need not
        // share a parent. The lower edge of one must meet the upper edge of the other.
        const gui::BasicRect<float> speakers = KelMWindowFixture::windowFrame(*w.surroundPanel);
        EXPECT_NEAR(speakers.bottom, KelMWindowFixture::windowFrame(*w.surroundButton).top, 0.01f)
            << "the speaker panel stands on its button";
    }
}

/** The panel painted by itself, as the window shows it. */
std::unique_ptr<gui::Bitmap> paintPanel(KelMWindowFixture& f) {
    auto& panel = *f.window->bandControlsContainer;
    // Work still waiting in the frame and timer queues is carried out first, so the picture shows
    // the settled state.
    f.ui->processQueue(gui::UserInterface::QueueKind::frame);
    f.ui->processQueue(gui::UserInterface::QueueKind::timer);
    auto sheet = f.ui->createBitmap();
    sheet->setSize(panel.bounds().width(), panel.bounds().height());
    // Clearing leaves the sheet transparent, so a pixel with some alpha is one the panel has
    // painted. The caller owns the sheet.
    sheet->clear();
    gui::Control::paintTree(panel, sheet->getCanvas());
    return sheet;
}

TEST(KelMBandControls, captureShowsTheDynamicBellAndTheLowCut) {
    struct Case {
        const char* file;
        Band band;
        // Whether the panel is expected in its wide form, with the slider and the ring's switches,
        // or in the narrow one.
        bool dynamic;
    };
    const Case kCases[] = {
        {"kel-m-band-controls-dynamic-bell.png",
         {kBell, EQFilter::Slope12, true, StereoPlacement::stereo, 0.5f, 8.0f, -24.0f},
         true},
        {"kel-m-band-controls-low-cut.png",
         {kLowCut, EQFilter::Slope6, true, StereoPlacement::stereo, 0.5f},
         false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        KelMWindowFixture f;
        KelMInterface& w = *f.window;
        makeBand(f, 0, c.band);
        select(f, {0});
        const std::unique_ptr<gui::Bitmap> sheet = paintPanel(f);
        ASSERT_GT(sheet->width(), 0);
        ASSERT_TRUE(kelmtest::writeCapture(*sheet, c.file, 2));

        // What the captures show: the band's green glow and number; for the dynamic Bell the wider panel with
        // the slider, its "-24.0", the range ring's arc and switches and no "0dB"; for the 6 dB Low Cut the
        // narrow panel with greyed gain and Q knobs under "0dB".
        const gui::BasicRect<float> p = KelMWindowFixture::windowFrame(*w.bandControlsContainer);
        // Sampled in the middle of the top edge, two pixels down. Green has to lead red by more
        // than 40, which leaves room for blending at the edge.
        const gui::Color glow = sheet->getPixel(sheet->width() / 2, 2);
        EXPECT_GT(glow.green, glow.red + 40) << "the glow takes band 1's green";
        // Reads the pixel at a control's centre. Frames are in window coordinates and the sheet
        // starts at the panel's corner, so that corner is subtracted: a control from 110 to 130 in
        // a panel that starts at 100 is read at 20.
        const auto at = [&](const gui::Control& control) {
            const gui::BasicRect<float> r = KelMWindowFixture::windowFrame(control);
            return sheet->getPixel(static_cast<int>((r.left + r.right) / 2.0f - p.left),
                                   static_cast<int>((r.top + r.bottom) / 2.0f - p.top));
        };
        EXPECT_EQ(w.bandControlsContainer->expanded.get(), c.dynamic);
        EXPECT_EQ(KelMWindowFixture::isShown(*w.thresholdSlider), c.dynamic);
        EXPECT_EQ(KelMWindowFixture::isShown(*w.dynamicsEnableButton), c.dynamic)
            << "the ring's small switches";
        EXPECT_EQ(KelMWindowFixture::isShown(*w.zeroDbLabel), !c.dynamic) << "0dB above a plain gain knob";
        EXPECT_EQ(w.bandNumberLabel->line(0).text.get(), "1");
        if (c.dynamic) {
            EXPECT_EQ(w.thresholdLabel->line(0).text.get(), "-24.0");
            EXPECT_GT(at(*w.thresholdSlider).alpha, 0) << "the slider is drawn";
        } else {
            EXPECT_EQ(w.gainKnob->opacity.get(), 90);
            EXPECT_EQ(w.qKnob->opacity.get(), 90);
            // The frequency matters for a cut as well, so its knob stays bright beside the two
            // greyed ones; this shows that the panel as a whole is not dimmed.
            EXPECT_EQ(w.frequencyKnob->opacity.get(), 255);
        }
    }
}

} // namespace bct
} // namespace
