// The equaliser's window built headless on a real plug-in core: what construction leaves in the control tree at
// the reference size, the curve display's bands and range, the dispatch of the window's own buttons, the MIDI
// learn overlay it makes, and the pictures it names.
#include "products/kel-m/interface/tests/KelMWindowFixture.h"

#include "dravenlit/core/Resources.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/ControlBar.h"
#include "dravenlit/gui/HSLColor.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/ToggleButton.h"
#include "dravenlit/interface/EQController.h"
#include "dravenlit/interface/LevelMeterDisplay.h"
#include "dravenlit/interface/MidiControlManager.h"
#include "dravenlit/interface/MidiLearnController.h"
#include "dravenlit/plugin/StateHistory.h"
#include "products/kel-m/interface/KelMEQMatchPanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Frame = gui::BasicRect<float>;

/** The texts of a select button's menu, in order. */
std::vector<std::string> menuTexts(const gui::SelectButton& button) {
    std::vector<std::string> texts;
    for (int i = 0; i < button.menu().count(); ++i) texts.push_back(button.menu().item(i)->text.get());
    return texts;
}

// GoogleTest builds a new object of this class for each test, so bands, settings and recorded
// edits do not carry over from one to the next.
class KelMInterfaceTest : public ::testing::Test {
protected:
    // Must stay the first member: the two references below are initialised from it in the order of
    // declaration.
    KelMWindowFixture f;
    // Bound once to the window the fixture made. A test that replaced f.window would leave this
    // reference and the editor dangling.
    KelMInterface& window = *f.window;
    EQController& editor = *f.window->eqController;
};

TEST_F(KelMInterfaceTest, constructionLeavesTheTreeOfTheReferenceSize) {
    // The dump is taken here, before the checks, so a failure further down prints the tree as
    // construction left it.
    SCOPED_TRACE(f.dumpTree());
    // 7 is 1 + 2 + 4: exactly the three lowest bits are set, and an additional option would fail
    // the test as well.
    EXPECT_EQ(window.optionBits, 7u) << "MIDI enable item, one notice per refresh, component displays";
    EXPECT_EQ(window.animator->frameRate.get(), 25);
    ASSERT_NE(window.refreshTimer, nullptr);
    EXPECT_TRUE(window.refreshTimer->isRunning());

    ASSERT_NE(window.topBar, nullptr);
    EXPECT_EQ(KelMWindowFixture::windowFrame(*window.topBar).left, 300.0f);
    EXPECT_EQ(window.topBar->bounds().width(), 546.0f);

    ASSERT_NE(window.bottomBar, nullptr);
    const float barTop = KelMWindowFixture::windowFrame(*window.bottomBar).top;
    // Both pop-ups are built together with the window, so they have a place to check although
    // neither has been opened.
    for (gui::Image* panel : {window.outputPanel, window.analyzerPanel}) {
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(KelMWindowFixture::windowFrame(*panel).bottom, barTop + 4.0f)
            << "the pop-up overlaps the bar by 4 points";
        EXPECT_FALSE(KelMWindowFixture::isShown(*panel)) << "pop-ups stay closed until their button opens them";
    }

    ASSERT_NE(window.sizeButton, nullptr);
    // A window of fixed sizes offers no custom size: item i is size i.
    EXPECT_EQ(menuTexts(*window.sizeButton),
              (std::vector<std::string>{"Mini", "Small", "Medium", "Large", "Extra Large"}));

    struct Shown {
        const gui::Control* control;
        bool shown;
        const char* what;
    };
    // The state of a new window with nothing clicked. A switch can be visible while the thing it
    // switches is not, as with the piano roll's button and strip.
    const Shown visibility[] = {
        {window.eqController, true, "the curve display"},
        {window.outputMeter, true, "the output meter (ShowOutputLevelMeter defaults on)"},
        {window.pianoRollButton, true, "the piano roll switch"},
        {window.pianoDisplay, false, "the piano strip while PianoRoll is off"},
        {window.bandControlsContainer, false, "the band panel without a focused band"},
        {window.surroundPanel, false, "the surround panel"},
        {window.eqMatchPanel, false, "the EQ match panel outside match mode"},
        {window.topBar, true, "the top bar"},
        {window.bottomBar, true, "the bottom bar"},
    };
    for (const Shown& s : visibility) {
        SCOPED_TRACE(s.what);
        // Stops at the first missing control, since the next line dereferences it.
        ASSERT_NE(s.control, nullptr);
        EXPECT_EQ(KelMWindowFixture::isShown(*s.control), s.shown);
    }
    for (const char* text : {"MIDI Learn", "Analyzer:", "A/B", "12 dB", "Pre", "Post", "EQ Match"}) {
        SCOPED_TRACE(text);
        EXPECT_NE(f.findByText(text), nullptr);
    }
}

// The two controls split the window's width between them, with 28 points at the right kept for the
// meter. The display takes the full height, so the bars lie within its area, and its top margin is
// the same 38 points at which the meter begins.
TEST_F(KelMInterfaceTest, theDisplayLeavesTheMetersColumnFromItsTopMarginDown) {
    const Frame display = KelMWindowFixture::windowFrame(editor);
    const Frame meter = KelMWindowFixture::windowFrame(*window.outputMeter);
    const float width = f.root().bounds().width();
    EXPECT_EQ(display.left, 0.0f);
    EXPECT_EQ(display.width(), width - 28.0f);
    EXPECT_EQ(display.height(), f.root().bounds().height());
    EXPECT_EQ(editor.topMargin.get(), 38.0f);
    EXPECT_GE(meter.left, width - 28.0f) << "the meter lies in the 28 points the display leaves";
    EXPECT_EQ(meter.right, width);
    EXPECT_EQ(meter.top, 38.0f);
    EXPECT_EQ(meter.bottom, f.root().bounds().height());
}

TEST_F(KelMInterfaceTest, bandsRepeatTheEightColoursAtHalfAndAQuarterOfTheirSaturation) {
    const auto& curves = editor.curves();
    ASSERT_EQ(curves.size(), 24u);
    // Written out for the first eight bands alone; the expected colours of the other sixteen are
    // derived from these.
    const gui::Color first[8] = {{53, 200, 29, 255},   {33, 137, 225, 255}, {198, 51, 229, 255},
                                 {248, 103, 103, 255}, {141, 103, 248, 255}, {225, 255, 144, 255},
                                 {144, 222, 255, 255}, {0, 255, 168, 255}};
    for (int band = 0; band < 24; ++band) {
        SCOPED_TRACE(band + 1);
        const gui::Color colour = curves[static_cast<std::size_t>(band)]->color.get();
        const gui::HSLColor base = gui::HSLColor::fromColor(first[band % 8]);
        const gui::HSLColor shown = gui::HSLColor::fromColor(colour);
        // Band numbers start at 0 here. Band 13 takes colour 13 % 8 = 5 with its saturation
        // divided by 2, and band 21 takes the same colour divided by 4.
        const float divisor = band < 8 ? 1.0f : band < 16 ? 2.0f : 4.0f;
        if (band < 8) {
            // The first eight are not converted on their way, so they have to match exactly and
            // not just within the tolerances below.
            EXPECT_EQ(colour, first[band]);
        }
        // Through the 8-bit colour and back: a few levels of rounding.
        EXPECT_NEAR(shown.saturation, base.saturation / divisor, 3.0f);
        EXPECT_NEAR(shown.lightness, base.lightness, 2.0f);
        // Close to grey, one step of an 8-bit channel can swing the hue far round the circle, so
        // the hue is compared just where enough saturation is left to fix it.
        if (shown.saturation > 8.0f) {
            EXPECT_NEAR(shown.hue, base.hue, 4.0f) << "the hue stays the band's";
        }
        EXPECT_EQ(colour.alpha, 255);
    }
    // Each band is bound to its own parameters.
    EXPECT_EQ(curves[5]->parameter(EQController::kFrequency), &f.plugin->bandSets.set(5)->frequency);
    // Compares addresses of the parameter objects, so a curve tied to another band's parameter
    // fails even if both hold the same value. Band 5 and the last band, 23, serve as samples.
    EXPECT_EQ(curves[23]->parameter(EQController::kSolo), &f.plugin->bandSets.set(23)->solo);
}

TEST_F(KelMInterfaceTest, theDisplayRangeParameterPicksTheGainRange) {
    AbstractPluginParameter& range = f.plugin->displayRange;
    // No two neighbouring rows hold the same value, so from the second row on the gain range has
    // to change for the check to pass.
    const struct {
        float value;
        float decibels;
    } cases[] = {{3.0f, 30.0f}, {0.0f, 3.0f}, {1.0f, 6.0f}, {2.0f, 12.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        range.setValue(c.value, 0);
        // The core's notice reaches the window through its frame queue, as from any thread.
        f.ui->processQueue(gui::UserInterface::QueueKind::frame);
        EXPECT_EQ(editor.gainRange.get(), c.decibels);
    }
}

TEST_F(KelMInterfaceTest, aGainDraggedBeyondTheRangeStepsTheDisplayRangeParameter) {
    AbstractPluginParameter& range = f.plugin->displayRange;
    range.setValue(1.0f, 0); // 6 dB
    f.ui->processQueue(gui::UserInterface::QueueKind::frame);
    ASSERT_EQ(editor.gainRange.get(), 6.0f);
    f.ui->advance(1000); // the shown range has arrived: the editor steps only a settled range
    editor.autoAdjustRange.set(true);
    // Forgets what was recorded so far, so that the three edits counted below come from the
    // adjustment alone.
    f.editor.edits.clear();
    // 20 dB would not fit the next range of 12 dB either, yet one call may move the parameter by
    // just one step, from 1 to 2, and not straight to 30 dB.
    editor.adjustGainRange(20.0f);
    EXPECT_EQ(range.value(), 2.0f) << "one step up";
    EXPECT_EQ(editor.gainRange.get(), 12.0f);
    // The three are a begin, one change and an end. The first and the last are checked by kind,
    // and the index shows that they concern the display range.
    ASSERT_EQ(f.editor.edits.size(), 3u) << "a complete edit the host sees";
    EXPECT_EQ(f.editor.edits.front().kind, 'b');
    EXPECT_EQ(f.editor.edits.back().kind, 'e');
    EXPECT_EQ(f.editor.edits.front().index, range.index());
}

TEST_F(KelMInterfaceTest, theCombinedOutputLevelFollowsTheChannelLayout) {
    KelMPlugin& core = *f.plugin;
    ASSERT_FALSE(core.combinedLevelSources.empty()) << "the window's peak label made entry 0";
    // The reference is kept across the layout changes, so the same source object has to be
    // refilled and not replaced by another.
    const CombinedLevelSource& output = *core.combinedLevelSources[0];
    ASSERT_EQ(output.slotCount(), GenericPlugin::kCombinedLevelSlots);
    const struct {
        std::int32_t layout;
        int channels;
        const char* catches;
    } layouts[] = {{KelMWindowFixture::kStereo, 2, "both channels of the layout the window opened with"},
                   {KelMWindowFixture::kMono, 1, "a narrower layout empties the slots it no longer has"},
                   {KelMWindowFixture::kStereo, 2, "and a wider one fills them again"}};
    for (const auto& c : layouts) {
        SCOPED_TRACE(c.catches);
        ASSERT_TRUE(core.setChannelLayout(c.layout));
        // Goes through all the slots and not just those in use: on a mono core, slot 0 holds the
        // channel and the slots from 1 up must be null.
        for (int slot = 0; slot < output.slotCount(); ++slot) {
            SCOPED_TRACE(slot);
            EXPECT_EQ(output.source(slot), slot < c.channels ? core.channelLevelSource(slot, 0) : nullptr);
            // The comparison above would also pass if both sides were null, so a slot in use is
            // checked for a real source as well.
            if (slot < c.channels) {
                EXPECT_NE(output.source(slot), nullptr);
            }
        }
    }
    // One source exists, at index 0, so both calls are out of range, above and below. They must
    // neither add an entry nor reach past the list.
    core.fillCombinedLevelSource(7);
    core.fillCombinedLevelSource(-1);
    EXPECT_EQ(core.combinedLevelSources.size(), 1u) << "an index without a source is refused";
}

// Calls the window's click handler directly with a sender, so no pointer, hover or button state
// takes part.
TEST_F(KelMInterfaceTest, theButtonsClicksActOnlyForTheirOwnButtons) {
    ASSERT_NE(window.eqMatchButton, nullptr);
    // Starts from mode 2, which shows that a click ends matching at once instead of stepping down
    // through mode 1.
    editor.setMatchMode(2);
    window.controlClicked(window.eqMatchButton);
    EXPECT_EQ(editor.matchMode, 0) << "a click while matching ends match mode";
    window.controlClicked(window.eqMatchButton);
    EXPECT_EQ(editor.matchMode, 1) << "a click outside match mode starts analysing";
    // Puts the mode back to 0, the value that the strangers' clicks at the end must leave alone.
    editor.setMatchMode(0);

    // Another instance keeps its own setting; the clicked one flips and the editor follows.
    const std::unique_ptr<KelMPlugin> other = KelMPlugin::create(KelMWindowFixture::kStereo);
    auto* mine = dynamic_cast<KelMPlugin::KelMSettings*>(f.plugin->settings());
    auto* theirs = dynamic_cast<KelMPlugin::KelMSettings*>(other->settings());
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    // The flip is checked against the value found here, so the test does not depend on the
    // setting's default.
    const bool before = mine->gainQInteraction.get();
    ASSERT_NE(window.gainQButton, nullptr);
    window.controlClicked(window.gainQButton);
    EXPECT_EQ(mine->gainQInteraction.get(), !before);
    EXPECT_EQ(editor.gainQInteraction, !before);
    EXPECT_EQ(theirs->gainQInteraction.get(), before);

    // A sender the table does not know changes nothing.
    const int undoSteps = f.plugin->undoHistory()->undoCount;
    // Undo steps, recorded edits and settings are all noted first, so a side effect in one of them
    // shows even if the others stay the same.
    const std::size_t edits = f.editor.edits.size();
    const bool gainQ = mine->gainQInteraction.get();
    const bool pianoRoll = mine->pianoRoll.get();
    // Real controls of the same window are among the strangers: being part of the window is not
    // enough for a click to act.
    for (void* stranger : {static_cast<void*>(&editor), static_cast<void*>(window.outputMeter),
                           static_cast<void*>(window.topBar), static_cast<void*>(&f.root())}) {
        window.controlClicked(stranger);
        window.controlClicked(nullptr);
    }
    EXPECT_EQ(editor.matchMode, 0);
    EXPECT_EQ(mine->gainQInteraction.get(), gainQ);
    EXPECT_EQ(mine->pianoRoll.get(), pianoRoll);
    EXPECT_EQ(f.plugin->undoHistory()->undoCount, undoSteps);
    EXPECT_EQ(f.editor.edits.size(), edits);
}

TEST_F(KelMInterfaceTest, thePianoRollSwitchShowsTheStripAndKeepsTheSetting) {
    auto* settings = dynamic_cast<KelMPlugin::KelMSettings*>(f.plugin->settings());
    ASSERT_NE(settings, nullptr);
    // The click fades the strip: the fake clock moves on a frame per tick until the fade lands.
    const auto settle = [this](int opacity) {
        // A frame at 25 frames a second lasts 40 milliseconds. The limit of 100 rounds lets a fade
        // that never arrives fail the checks below instead of hanging the test.
        for (int i = 0; i < 100 && window.pianoDisplay->opacity.get() != opacity; ++i) {
            gui::testing::fakeNow.fetch_add(40);
            window.animator->tick();
        }
    };
    // The handler is called directly, so the state a real click would have given the button has to
    // be set by hand, and before the call.
    window.pianoRollButton->on.set(true);
    window.controlClicked(window.pianoRollButton);
    settle(255);
    EXPECT_TRUE(settings->pianoRoll.get());
    EXPECT_TRUE(KelMWindowFixture::isShown(*window.pianoDisplay));
    EXPECT_TRUE(editor.showNoteNames);
    // The strip has to begin at the same frequency as the display, or its keys would not line up
    // with the curve.
    EXPECT_EQ(window.pianoDisplay->minimumFrequency.get(), editor.minimumFrequency.get());
    window.pianoRollButton->on.set(false);
    window.controlClicked(window.pianoRollButton);
    // The strip is hidden by a fade, so it has to reach an opacity of 0 before it is expected to
    // be gone.
    settle(0);
    EXPECT_FALSE(settings->pianoRoll.get());
    EXPECT_FALSE(KelMWindowFixture::isShown(*window.pianoDisplay));
    EXPECT_FALSE(editor.showNoteNames) << "the pop-up's note line goes with the strip";
}

TEST_F(KelMInterfaceTest, theMidiLearnOverlayEndsMatchModeAndFocusAndOffersTheBands) {
    editor.setMatchMode(1);
    editor.setFocusedBand(3);
    // Makes sure that a band really was focused; otherwise the -1 expected below would prove
    // nothing.
    ASSERT_EQ(editor.focusedBand, 3);
    // Setting this property is what makes the overlay, so the pointer to it can be fetched just
    // afterwards.
    window.midiLearnActive.set(true);
    auto* overlay = dynamic_cast<MidiLearnController*>(window.midiLearnOverlay);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(editor.matchMode, 0);
    EXPECT_EQ(editor.focusedBand, -1);

    ASSERT_NE(overlay->bandChooser, nullptr);
    const std::vector<std::string> items = menuTexts(*overlay->bandChooser);
    // "Active Band" comes first and the 24 bands follow, so the item number equals the band's
    // number as shown: item 1 is Band 1 and item 24 is Band 24.
    ASSERT_EQ(items.size(), 25u);
    EXPECT_EQ(items.front(), "Active Band");
    EXPECT_EQ(items[1], "Band 1");
    EXPECT_EQ(items.back(), "Band 24");
    ASSERT_NE(overlay->bandLabel, nullptr);
    EXPECT_EQ(overlay->bandChooser->parent.get(), overlay->bandLabel) << "the chooser sits in its label";
    // Compares addresses: the overlay has to work on the manager's own list, not on a copy that
    // could fall behind.
    EXPECT_EQ(overlay->controlEntries, &window.midiControlManager->entries()) << "the band controls learn";
    bool editorIsTarget = false;
    // The editor may stand anywhere among the targets, so the matches are collected over the whole
    // list.
    for (int i = 0; i < overlay->targetCount(); ++i) editorIsTarget |= overlay->target(i) == &editor;
    EXPECT_TRUE(editorIsTarget);
    window.midiLearnActive.set(false);
}

TEST_F(KelMInterfaceTest, closingStopsTheTimerAndMayBeRepeated) {
    window.close();
    EXPECT_EQ(window.refreshTimer, nullptr);
    // A second close finds the timer already gone and has to cope with that.
    window.close();
    // The fake clock runs on: nothing of the window's fires once it is closed.
    f.ui->advance(5000);
}

// Leaves the button pressed when the window closes. A host would otherwise be left with an edit
// that was begun and never ended.
TEST_F(KelMInterfaceTest, closingEndsTheEditsOfADragStillHeld) {
    const int band = editor.createBandAt({300.0f, 250.0f}, 0, editor.defaultResultCurve());
    ASSERT_GE(band, 0);
    EQController::Curve& curve = *editor.curves()[static_cast<std::size_t>(band)];
    // Works out the handle's position, so it has to run before handleX and handleY are read.
    curve.layoutHandle();
    // The editor lies at the window's top-left: its points are the window's.
    const gui::BasicPoint<float> handle{curve.handleX, curve.handleY};
    // Creating the band may have been recorded too; clearing here leaves just the drag's edits to
    // count.
    f.editor.edits.clear();
    f.root().handleMouseMove(handle, 0);
    f.root().handleButtonDown(gui::kLeftButton, handle, gui::kMouseLeftButton);
    // Ten steps of four points, to the right and up, with the button held and no release
    // afterwards.
    for (float d = 4.0f; d <= 40.0f; d += 4.0f)
        f.root().handleMouseMove({handle.x + d, handle.y - d}, gui::kMouseLeftButton);
    const auto count = [this](char kind) {
        return std::count_if(f.editor.edits.begin(), f.editor.edits.end(),
                             [kind](const KelMRecordingEditor::Edit& e) { return e.kind == kind; });
    };
    ASSERT_GT(count('b'), 0) << "the drag edits the band";
    // The condition the test rests on: with all edits already ended, the comparison after closing
    // would pass without closing having done anything.
    ASSERT_GT(count('b'), count('e')) << "and is still held";
    window.close();
    EXPECT_EQ(count('e'), count('b')) << "every edit the drag began has ended";
}

/** Every picture the window loads by name itself (the builders' own pictures are theirs to test). */
std::vector<std::string> windowPictureNames() {
    // Kept by hand: a picture that the window newly loads by name is tested just if it is added
    // here or to one of the loops below.
    std::vector<std::string> names = {
        "ControlsBackground.png", "ControlsGlow.png", "ControlsLabels.png", "BottomBackgroundLarge.png",
        "PeakLabelBackground.png", "EQMatchIcon.png", "EQMatchError.png", "ShapeEQIconsOff.png",
        "ShapeEQIconsOn.png", "CurvePeak.png", "CurveSelect.png", "CurvePeakLabelL.png", "CurvePeakLabelR.png",
        "CurvePeakLabelM.png", "CurvePeakLabelS.png", "CurvePeakSpeakerLabel.png", "SoloBorder.png",
        "CurveDynamicRange.png", "SpectrumPeakDot.png", "SpectrumPeakLabel.png", "MeterLabelsVer.png",
        "LevelMeterPart.png", "IconPiano.png", "IconPianoOn.png", "MidiLearnBandLabel.png",
        "ParameterValueDisplayBackground.png", "SliderNormalButton.png", "SliderActiveButton.png",
        "SliderNormalBack.png", "SliderActiveBack.png", "ButtonDarkOff.png", "ButtonDarkYellow.png",
        "ButtonGainScaleOff.png"};
    // The loops join each base with each look, as in "ButtonBar" + "Active.png". The lists differ
    // from loop to loop because not every button has every look: "ButtonGainScale" has no Down
    // picture here, and just four bases have an On picture.
    for (const char* base : {"ButtonDark", "ButtonBar", "ButtonOutputOption", "ButtonShape", "ButtonStereo",
                             "ButtonSolo", "ButtonHover", "ButtonGainScale"})
        for (const char* look : {"Normal.png", "Active.png"}) names.push_back(std::string{base} + look);
    for (const char* base : {"ButtonDark", "ButtonBar", "ButtonOutputOption", "ButtonShape", "ButtonStereo",
                             "ButtonSolo", "ButtonHover"})
        names.push_back(std::string{base} + "Down.png");
    for (const char* base : {"ButtonBar", "ButtonOutputOption", "ButtonHover", "ButtonGainScale"})
        names.push_back(std::string{base} + "On.png");
    for (const char* back : {"KnobOuter", "KnobInner", "KnobGain"})
        for (const char* look : {"BackNormal.png", "BackActive.png"}) names.push_back(std::string{back} + look);
    // The knobs' overlays use other bases than their backs: "KnobInner" is a back alone, while
    // "KnobSmall" and "KnobLarge" are overlays alone.
    for (const char* overlay : {"KnobOuter", "KnobSmall", "KnobLarge", "KnobGain"})
        for (const char* look : {"OverlayNormal.png", "OverlayRotate.png", "OverlayDown.png"})
            names.push_back(std::string{overlay} + look);
    return names;
}

TEST(KelMInterfacePictures, everyPictureTheWindowNamesLoadsAtBothScales) {
    // One picture stands for the whole set. If it is absent the test is skipped, not failed, so a
    // build without artwork still passes.
    if (!resourceExists("ControlsBackground.png")) GTEST_SKIP() << "the window's artwork is not built in";
    gui::testing::FakeInterface ui;
    for (const std::string& name : windowPictureNames()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(resourceExists(name)) << "the artwork has no such picture";
        // A missing picture has been reported by now; loading it would just add further failures
        // for the same cause.
        if (!resourceExists(name)) continue;
        int width = 0;
        int height = 0;
        {
            // The scale has to be set before the bitmap is created and the picture loaded, here
            // and for the second size below.
            ui.backing().setScaleFactor(1.0f);
            const std::unique_ptr<gui::Bitmap> single = ui.createBitmap();
            EXPECT_NO_THROW(single->loadImage(name));
            width = single->width();
            height = single->height();
        }
        ui.backing().setScaleFactor(2.0f);
        const std::unique_ptr<gui::Bitmap> twice = ui.createBitmap();
        EXPECT_NO_THROW(twice->loadImage(name));
        // Needed because a width of 0 at both scales would satisfy the comparison that follows.
        EXPECT_GT(width, 0);
        // A picture 40 by 20 pixels at the single scale has to come out as 80 by 40 at the double
        // one.
        EXPECT_EQ(twice->width(), 2 * width) << "the same size in points at both scales";
        EXPECT_EQ(twice->height(), 2 * height);
    }
}

} // namespace
