// The equaliser window's behaviour once built: how it follows its size, the channel layout, the analyser
// parameters, the dynamics conflict and the stored band selection, on the headless window fixture.

#include "products/kel-m/interface/tests/KelMWindowFixture.h"

#include "dravenlit/dsp/RealTimeFrequencyAnalyzer.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/ControlBar.h"
#include "dravenlit/gui/Image.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/Shape.h"
#include "dravenlit/interface/EQController.h"
#include "dravenlit/interface/LevelMeterDisplay.h"
#include "dravenlit/interface/MidiLearnController.h"
#include "dravenlit/interface/ParameterValueDisplay.h"
#include "dravenlit/interface/SpectrumPlotter.h"
#include "dravenlit/plugin/GenericPluginProcessor.h"
#include "dravenlit/plugin/StateHistory.h"
#include "products/kel-m/interface/DynamicRangeKnob.h"
#include "products/kel-m/interface/GainQKnob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = GenericPluginInterface::TopBarKind;

// The plugin hands out its settings as a base type, so the cast reaches the product's own fields.
// What comes back is the plugin's live object, not a copy: a set() through it changes what the
// window reads at its next layout.
KelMPlugin::KelMSettings& settingsOf(KelMWindowFixture& f) {
    auto* settings = dynamic_cast<KelMPlugin::KelMSettings*>(f.plugin->settings());
    // EXPECT and not ASSERT: the framework's fatal assertions leave with a bare return, which does
    // not compile in a function that returns a reference.
    EXPECT_NE(settings, nullptr);
    return *settings;
}

/** Sets a parameter as the host would and hands the window its notice. */
void setParameter(KelMWindowFixture& f, AbstractPluginParameter& parameter, float value) {
    // The value is on the parameter's own scale, not in plain units. Callers with decibels or
    // hertz convert first with plainToValue; choices pass the number of the choice as a float.
    parameter.setValue(value, 0);
    // The window is told by the parameter's index. Tests that write several parameters directly
    // send one parameterChanged(-1) afterwards instead.
    f.window->parameterChanged(parameter.index());
}

/** The first channel layout of the table with n channels; -1 when none has. */
std::int32_t layoutWithChannels(std::int32_t n) {
    // The layouts are numbered 0 to 14 here. Several may share a channel count, and the lowest
    // number wins; callers check for -1 before building a fixture with the result.
    for (std::int32_t layout = 0; layout < 15; ++layout)
        if (GenericPluginProcessor::layoutChannelCount(layout) == n) return layout;
    return -1;
}

/** Ticks the window's animator on the fake clock until its fades have landed. */
void settle(KelMWindowFixture& f) {
    // Fifty ticks of 40 move the clock on by 2000 in all. The clock moves before each tick, so
    // every tick sees new time; ticking on a standing clock would not advance a fade.
    for (int i = 0; i < 50; ++i) {
        gui::testing::fakeNow.fetch_add(40);
        f.window->animator->tick();
    }
}

} // namespace

// The first two widths straddle the limit by one point, so an off-by-one in the comparison shows.
// Each width gets a window of its own, built at that size, and is then narrowed, which covers both
// the first layout and a later one.
TEST(KelMWindowBehaviour, theFullScreenAndSizeButtonsLeaveTheBarsFrom1060PointsOn) {
    const struct {
        float width;
        bool outside;
    } cases[] = {{1059.0f, false}, {1060.0f, true}, {1400.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        KelMWindowFixture f(KelMWindowFixture::kStereo, c.width, KelMInterface::kReferenceHeight);
        KelMInterface& w = *f.window;
        gui::Button* fullScreen = w.topBarButton(Kind::fullScreen);
        gui::Button* size = w.topBarButton(Kind::interfaceSize);
        ASSERT_NE(fullScreen, nullptr);
        ASSERT_NE(size, nullptr);
        // The extra piece at the end of the bottom bar exists for the size button alone, so it is
        // shown exactly when the buttons are outside.
        EXPECT_EQ(w.bottomBarEnd->visible.get(), c.outside);
        if (c.outside) {
            EXPECT_EQ(fullScreen->parent.get(), &f.root());
            // The full screen button hangs on the root here, so its place is in window points: at
            // a width of 1060 its left edge is at 1036.
            EXPECT_EQ(fullScreen->appliedFrame().topLeft(), (gui::BasicPoint<float>{c.width - 24.0f, 9.0f}));
            EXPECT_EQ(size->parent.get(), w.bottomBarEnd);
            // This frame counts from the left edge of bottomBarEnd, the button's new parent, not
            // from the window's.
            EXPECT_EQ(size->appliedFrame().topLeft(),
                      (gui::BasicPoint<float>{w.bottomBarEnd->bounds().width() - 22.0f, 5.0f}));
        } else {
            EXPECT_EQ(fullScreen->parent.get(), w.topBar);
            EXPECT_EQ(size->parent.get(), w.bottomBar);
        }

        // Narrowed below the limit, both go back to the end of their bars.
        f.root().setFrame(0, 0, 900.0f, KelMInterface::kReferenceHeight);
        // The new frame is followed by an explicit resize notice, and the buttons are checked only
        // after it.
        w.windowResized();
        EXPECT_EQ(fullScreen->parent.get(), w.topBar);
        // Being the last child matters as well as the parent: a button moved back must go to the
        // end of its bar and not among the other controls. The 1059 case, which never left the
        // bar, must show the same order.
        EXPECT_EQ(w.topBar->children().back(), fullScreen);
        EXPECT_EQ(size->parent.get(), w.bottomBar);
        EXPECT_EQ(w.bottomBar->children().back(), size);
        EXPECT_FALSE(w.bottomBarEnd->visible.get());
    }
}

// Twelve points per channel with a floor of 27: one channel would give 12 and two would give 24,
// so both are raised to 27, while three give 36 and eight give 96.
TEST(KelMWindowBehaviour, theOutputMeterTakesTwelvePointsPerChannelAndAtLeast27) {
    const struct {
        std::int32_t channels;
        float meterWidth;
    } cases[] = {{1, 27.0f}, {2, 27.0f}, {3, 36.0f}, {8, 96.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        const std::int32_t layout = layoutWithChannels(c.channels);
        // Without this stop a missing layout would pass -1 on to the fixture.
        ASSERT_GE(layout, 0);
        KelMWindowFixture f(layout);
        KelMInterface& w = *f.window;
        const float width = f.root().bounds().width();
        ASSERT_TRUE(w.outputMeter->visible.get());
        EXPECT_FLOAT_EQ(w.outputMeter->bounds().width(), c.meterWidth);
        EXPECT_FLOAT_EQ(w.outputMeter->appliedFrame().left, width - c.meterWidth);
        // One point stays free between the display and the meter, so a stereo window loses 28
        // points of display width, not 27.
        EXPECT_FLOAT_EQ(w.editor().bounds().width(), width - 1.0f - c.meterWidth);
        // The range button keeps its distance to the meter, not to the window: its left edge is 64
        // points left of the meter's, wherever that falls.
        EXPECT_FLOAT_EQ(w.displayRangeButton->appliedFrame().left, width - 64.0f - c.meterWidth);

        // Without the meter the display takes the whole width.
        settingsOf(f).showOutputLevelMeter.set(false);
        // The output area is laid out by a direct call, so the changed setting is applied before
        // the checks below.
        w.layoutOutputArea();
        EXPECT_FALSE(w.outputMeter->visible.get());
        // Hiding the meter also changes when the level labels are due: from here they depend on a
        // spectrum being shown. The one-point gap goes too, as the display's width is then the
        // full one.
        EXPECT_TRUE(w.editor().levelLabelsNeedSpectrum.get());
        EXPECT_FLOAT_EQ(w.editor().bounds().width(), width);
    }
}

// Three inputs act on the floor: the range sets its base, the height can shift it and the piano
// roll raises it. At height 600 the 90 dB range reaches -100, but -90 with the piano roll; at 540
// the 60 dB range goes from -65 to -60. The label step follows the range alone, 5 for 60 dB and 10
// for the others, and the gain reserve follows the height alone, from 4 at 460 to 173 at 1200.
TEST(KelMWindowBehaviour, theLevelAxisFollowsTheAnalyserRangeTheHeightAndThePianoRoll) {
    const struct {
        AnalyzerRange range;
        float height;
        bool pianoRoll;
        float floor;
        int step;
        int gainReserve;
    } cases[] = {
        {AnalyzerRange::range90Db, 600.0f, false, -100.0f, 10, 152},
        {AnalyzerRange::range90Db, 600.0f, true, -90.0f, 10, 152},
        {AnalyzerRange::range90Db, 700.0f, false, -90.0f, 10, 165},
        {AnalyzerRange::range90Db, 460.0f, false, -90.0f, 10, 4},
        {AnalyzerRange::range60Db, 540.0f, false, -65.0f, 5, 145},
        {AnalyzerRange::range60Db, 540.0f, true, -60.0f, 5, 145},
        {AnalyzerRange::range120Db, 540.0f, false, -130.0f, 10, 145},
        {AnalyzerRange::range60Db, 1200.0f, false, -60.0f, 5, 173},
    };
    for (const auto& c : cases) {
        // The trace names all three inputs, since several rows share a range or a height and one
        // value would not tell them apart.
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.range) << " at " << c.height << " piano "
                                        << c.pianoRoll);
        KelMWindowFixture f(KelMWindowFixture::kStereo, KelMInterface::kReferenceWidth, c.height);
        KelMInterface& w = *f.window;
        // The piano roll is set before the range parameter, so the axis worked out on the
        // parameter's notice already takes both into account.
        settingsOf(f).pianoRoll.set(c.pianoRoll);
        setParameter(f, f.plugin->analyzer.range, static_cast<float>(c.range));
        const EQController& e = w.editor();
        EXPECT_FLOAT_EQ(e.minimumLevel.get(), c.floor);
        EXPECT_EQ(e.levelLabelStep.get(), c.step);
        EXPECT_EQ(e.gainBottomReserve.get(), c.gainReserve);
    }
}

// Checks the geometry behind one row of the table above: it works out the two spans from the
// display's own margins and compares them, so a change of a margin or reserve that breaks their
// ratio is caught even if the floor stays at -100.
TEST(KelMWindowBehaviour, atHeight600The90DbRangeSpans70DbOverTheGainArea) {
    KelMWindowFixture f(KelMWindowFixture::kStereo, KelMInterface::kReferenceWidth, 600.0f);
    setParameter(f, f.plugin->analyzer.range, static_cast<float>(AnalyzerRange::range90Db));
    const EQController& e = f.window->editor();
    // The gain area's points, whole steps of the shown range, must carry 70 dB of spectrum level: the level
    // axis from its top to the floor (100 dB) is then 100 / 70 of it.
    const float h = e.bounds().height();
    // The parts that follow are read from the live display and not written as constants, so the
    // relation is tested for whatever margins the window chose.
    const float i = e.inset.get();
    const float t = e.topMargin.get();
    const auto c = static_cast<float>(e.scaleReserve.get());
    // Height of the level axis: its top is at i + t, its bottom at h - i - c - 1 less the bottom
    // margin, and the span is the difference.
    const float levelSpan = h - i - c - 1.0f - e.bottomMargin.get() - (i + t);
    const float R = e.shownRange();
    // R divides below, so a range of zero has to stop the test here.
    ASSERT_GT(R, 0.0f);
    // Half of the free height is cut to whole points, then to a whole number of points per unit of
    // the range, and both halves are added again. With 300 points free and a range of 12, half is
    // 150, 150 / 12 is cut from 12.5 to 12, and the span is 2 * 12 * 12 = 288. Leaving out either
    // trunc would give 300 and miss the real grid.
    const float gainSpan =
        2.0f * R * std::trunc(std::trunc((h - 2.0f * i - static_cast<float>(e.gainBottomReserve.get()) - t - c - 1.0f) /
                                         2.0f) / R);
    // For a gain span of 288 points the level span has to be 411.43, of which 70 dB take 288
    // again.
    EXPECT_NEAR(levelSpan, gainSpan * 100.0f / 70.0f, 0.01f);
    EXPECT_FLOAT_EQ(e.minimumLevel.get(), -100.0f);
}

TEST(KelMWindowBehaviour, analyserAndDisplayRangeParametersMapAsTabulated) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    AnalyzerParameterSet& analyzer = f.plugin->analyzer;
    // Each step of the resolution doubles the transform: 1024 shifted left by k.
    const std::int32_t sizes[] = {1024, 2048, 4096, 8192};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        setParameter(f, analyzer.resolution, static_cast<float>(k));
        EXPECT_EQ(w.spectrumAnalyzer->fftSize.get(), sizes[k]);
        // One parameter drives both analysers; the external spectrum must not stay at an old size
        // while the plugin's own changes.
        EXPECT_EQ(w.externalAnalyzer->fftSize.get(), sizes[k]);
    }
    const float fallTimes[] = {8.0f, 4.0f, 2.0f, 1.0f, 0.5f};
    const float slopes[] = {0.0f, 1.5f, 3.0f, 4.5f, 6.0f};
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        setParameter(f, analyzer.speed, static_cast<float>(k));
        // Tilt runs down while speed runs up, so the two indexes differ except at k = 2, and a
        // window that read one parameter for the other would fail. At k = 0 the fall time is 8.0
        // and the slope 6.0.
        setParameter(f, analyzer.tilt, static_cast<float>(4 - k));
        // The input, output and external curves share one speed and tilt, so every plotter is
        // checked.
        for (SpectrumPlotter* plotter : w.spectrumPlotters) {
            EXPECT_FLOAT_EQ(plotter->spectrumPresenter().fallTime.get(), fallTimes[k]);
            EXPECT_FLOAT_EQ(plotter->spectrumPresenter().slope.get(), slopes[4 - k]);
        }
    }
    const float distances[] = {800.0f, 400.0f, 267.0f, 200.0f};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        setParameter(f, f.plugin->displayRange, static_cast<float>(k));
        // A wider display range makes the gain knob quicker: fewer points of drag for the same
        // travel, and a wheel factor that grows as the distance shrinks. 800 gives 300 / 800 =
        // 0.375 and 200 gives 1.5.
        EXPECT_FLOAT_EQ(w.gainKnob->tracker().dragDistance.get(), distances[k]);
        EXPECT_FLOAT_EQ(w.gainKnob->tracker().wheelFactor.get(), 300.0f / distances[k]);
        // The dynamic range knob is kept slower than the gain knob by fixed factors: where the
        // gain knob has 800 and 0.375, it has 1200 and 0.28125.
        EXPECT_FLOAT_EQ(w.dynamicRangeKnob->tracker().dragDistance.get(), 1.5f * distances[k]);
        EXPECT_FLOAT_EQ(w.dynamicRangeKnob->tracker().wheelFactor.get(), 0.75f * 300.0f / distances[k]);
    }

    // Freeze lights the indicator blue; the grab's purple wins over it.
    setParameter(f, analyzer.freeze, 1.0f);
    EXPECT_TRUE(w.editor().spectrumEmphasis);
    EXPECT_EQ(w.analyzerIndicator->fillColor.get(), (gui::Color{48, 157, 251, 255}));
    setParameter(f, analyzer.freeze, 0.0f);
    // Back to alpha 0, so the indicator is not merely dimmed but draws nothing once the freeze
    // ends.
    EXPECT_EQ(w.analyzerIndicator->fillColor.get(), (gui::Color{0, 0, 0, 0}));
}

// One window runs through all the rows, so each row sets all three parameters and nothing is left
// over from the row before. In the external column -1 is no spectrum, -2 the side chain, and other
// numbers name another instance.
TEST(KelMWindowBehaviour, theAnalyserButtonNamesTheShownSpectraOrOff) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    AnalyzerParameterSet& analyzer = f.plugin->analyzer;
    const struct {
        bool pre, post;
        std::int32_t external;
        const char* text;
    } cases[] = {
        {false, false, -1, "Off"},   {true, false, -1, "Pre"},       {false, true, -1, "Post"},
        {true, true, -1, "Pre+Post"}, {false, false, -2, "SC"},      {true, true, -2, "Pre+Post+SC"},
        {false, false, 7, "Off"}, // no instance 7 in this process
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        setParameter(f, analyzer.showPreProcessing, c.pre ? 1.0f : 0.0f);
        setParameter(f, analyzer.showPostProcessing, c.post ? 1.0f : 0.0f);
        // The external choice is selected by its value, -2 or 7, and not through setParameter, so
        // the notice to the window has to be sent by hand.
        analyzer.externalSpectrum.selectValue(c.external);
        w.parameterChanged(analyzer.externalSpectrum.index());
        EXPECT_EQ(KelMWindowFixture::textOf(*w.analyzerButton), c.text);
        // The button is sized to its text within limits: the short "Off" must not fall under 50
        // points, nor "Pre+Post+SC" go over 140.
        const float width = w.analyzerButton->bounds().width();
        EXPECT_GE(width, 50.0f);
        EXPECT_LE(width, 140.0f);
        EXPECT_EQ(w.spectrumPlotters[0]->visible.get(), c.pre);
        EXPECT_EQ(w.spectrumPlotters[1]->visible.get(), c.post);
        // A number that no instance answers to counts as nothing shown: the row with 7 hides the
        // external curve and the text stays "Off".
        EXPECT_EQ(w.spectrumPlotters[2]->visible.get(), c.external == -2);
        // Alone, the input curve is drawn stronger.
        EXPECT_EQ(w.spectrumPlotters[0]->lineColor.get().alpha, c.post ? 30 : 52);
        // Only the output curve weakens the input curve. The side chain does not: in the row with
        // "SC" alone the stronger values 52 and 70 still hold.
        EXPECT_EQ(w.spectrumPlotters[0]->fillColor.get().alpha, c.post ? 40 : 70);
    }
}

// Covers the bottom bar's output side. The same window is used throughout, so the later steps run
// with the gain scale and level left by the last row.
TEST(KelMWindowBehaviour, theOutputButtonShowsGainScaleAndLevelAndTheProcessingModeItsControls) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    KelMPlugin& core = *f.plugin;
    // A level without sign gets one more space, so that the digits stay in place; its unit shows once.
    const struct {
        float scale;
        float level;
        const char* text;
    } outputs[] = {{1.0f, 0.0f, "100%   0.00 dB"}, {1.5f, -6.0f, "150%  -6.00 dB"}, {0.25f, 3.0f, "25%  +3.00 dB"}};
    for (const auto& o : outputs) {
        SCOPED_TRACE(o.text);
        setParameter(f, core.gainScale, o.scale);
        // The level is given in decibels and has to pass through plainToValue; the gain scale
        // above is stored as the plain factor, 1.5 for 150%.
        setParameter(f, core.outputLevel, core.outputLevel.plainToValue(o.level));
        EXPECT_FLOAT_EQ(w.editor().gainScale.get(), o.scale);
        EXPECT_EQ(KelMWindowFixture::textOf(*w.outputButton), o.text);
    }

    const struct {
        // Only linear phase has a resolution to choose. Its button and label then appear and the
        // mode button gives up 60 of its 140 points.
        ProcessingMode mode;
        bool resolutionShown;
        float width;
    } modes[] = {{ProcessingMode::zeroLatency, false, 140.0f},
                 {ProcessingMode::linearPhase, true, 80.0f},
                 {ProcessingMode::naturalPhase, false, 140.0f}};
    for (const auto& m : modes) {
        SCOPED_TRACE(static_cast<int>(m.mode));
        setParameter(f, core.processingMode, static_cast<float>(m.mode));
        EXPECT_EQ(w.processingResolutionButton->visible.get(), m.resolutionShown);
        EXPECT_EQ(w.processingResolutionLabel->visible.get(), m.resolutionShown);
        EXPECT_FLOAT_EQ(w.processingModeButton->bounds().width(), m.width);
    }
    setParameter(f, core.processingResolution, static_cast<float>(ProcessingResolution::veryHigh));
    // The text offset depends on which resolution is chosen, 3 for very high and 8 for maximum, so
    // it has to be set again on each change.
    EXPECT_FLOAT_EQ(w.processingResolutionButton->textXOffset.get(), 3.0f);
    setParameter(f, core.processingResolution, static_cast<float>(ProcessingResolution::maximum));
    EXPECT_FLOAT_EQ(w.processingResolutionButton->textXOffset.get(), 8.0f);

    // The output lights follow invert phase, auto gain and the meter setting.
    setParameter(f, core.outputInvertPhase, 1.0f);
    setParameter(f, core.autoGain, 0.0f);
    EXPECT_TRUE(w.outputLights[0]->visible.get());
    EXPECT_FALSE(w.outputLights[1]->visible.get());
    // Compared with the stored setting and not with a fixed true, as the meter light mirrors
    // whatever the settings hold.
    EXPECT_EQ(w.outputLights[2]->visible.get(), settingsOf(f).showOutputLevelMeter.get());

    setParameter(f, core.outputPanMode, 1.0f);
    // The pan mode is a parameter of its own that switches how outputPan reads its value. Checked
    // on the core, and in both directions, so a mode that only ever turned on would fail.
    EXPECT_EQ(core.outputPan.mode.get(), StereoPanParameter::Mode::MidSide);
    setParameter(f, core.outputPanMode, 0.0f);
    EXPECT_EQ(core.outputPan.mode.get(), StereoPanParameter::Mode::LeftRight);
}

// The warning needs everything at once: a band that is used and enabled, with a dynamic range
// other than zero, in linear phase at maximum resolution. The steps change one condition at a
// time, so each check shows that the conditions met so far are not enough, or that losing one ends
// the warning.
TEST(KelMWindowBehaviour, aDynamicBandAtLinearPhaseMaximumWarnsAndAZeroRangeClearsTheHint) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    KelMPlugin& core = *f.plugin;
    EQParameterSet& band = *core.bandSets.set(0);
    // The four band values are written without a notice; the single parameterChanged(-1) below
    // lets the window see them together.
    band.used.setValue(1.0f, 0);
    band.enabled.selectValue(true);
    band.shape.selectValue(AnalogFilterPrototype::Bell);
    band.dynamicRange.setValue(band.dynamicRange.plainToValue(6.0f), 0);
    w.parameterChanged(-1);
    EXPECT_FALSE(w.dynamicsWarningIcon->visible.get()) << "Zero Latency allows dynamics";

    setParameter(f, core.processingMode, static_cast<float>(ProcessingMode::linearPhase));
    setParameter(f, core.processingResolution, static_cast<float>(ProcessingResolution::high));
    EXPECT_FALSE(w.dynamicsWarningIcon->visible.get()) << "High resolution allows dynamics";
    setParameter(f, core.processingResolution, static_cast<float>(ProcessingResolution::maximum));
    // Fatal, because the hint is opened through this icon and the checks after it mean nothing
    // without it.
    ASSERT_TRUE(w.dynamicsWarningIcon->visible.get());

    // The warning's hint is up; a zero range removes the conflict, the icon and the hint.
    w.controlClicked(w.dynamicsWarningIcon);
    gui::MultiLabel* hint = w.helpHintLabel();
    // The label is fetched only after the click and may not exist before, hence the check before
    // it is used.
    ASSERT_NE(hint, nullptr);
    ASSERT_TRUE(hint->visible.get());
    setParameter(f, band.dynamicRange, band.dynamicRange.plainToValue(0.0f));
    EXPECT_FALSE(w.dynamicsWarningIcon->visible.get());
    // The hint goes with the conflict and not only on a further click, or it would explain a
    // warning no longer shown.
    EXPECT_FALSE(hint->visible.get());

    // A disabled band does not conflict.
    setParameter(f, band.dynamicRange, band.dynamicRange.plainToValue(-6.0f));
    // A negative range conflicts just as the positive one did: only zero counts as no dynamics.
    ASSERT_TRUE(w.dynamicsWarningIcon->visible.get());
    band.enabled.selectValue(false);
    w.parameterChanged(band.enabled.index());
    EXPECT_FALSE(w.dynamicsWarningIcon->visible.get());
}

// The focus is dropped even though band 2 stays in use, because the change of layout itself must
// clear it.
TEST(KelMWindowBehaviour, aChannelLayoutChangeDropsTheFocusAndHidesTheBandPanel) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    f.plugin->bandSets.set(2)->used.setValue(1.0f, 0);
    w.parameterChanged(-1);
    w.editor().setFocusedBand(2);
    // The panel fades in, so its state is only read once the fades have ended; the same goes for
    // fading out below.
    settle(f);
    ASSERT_TRUE(KelMWindowFixture::isShown(*w.bandControlsContainer));

    // The core changes first and the window is told after, so the window lays itself out for the
    // new channels.
    ASSERT_TRUE(f.plugin->setChannelLayout(KelMWindowFixture::kMono));
    w.channelLayoutChanged();
    settle(f);
    EXPECT_EQ(w.editor().focusedBand, -1);
    EXPECT_FALSE(KelMWindowFixture::isShown(*w.bandControlsContainer));
}

// The record is 28 bytes: the focused band in four bytes, then one flag of 0 or 1 for each of the
// 24 bands. It is checked byte by byte, because stored states depend on this layout, and then
// taken through restoring, undo and A/B.
TEST(KelMWindowBehaviour, theBandSelectionRidesInTheInterfaceStateRecord) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    EQController& e = w.editor();
    for (int band : {1, 3}) f.plugin->bandSets.set(band)->used.setValue(1.0f, 0);
    w.parameterChanged(-1);
    e.setFocusedBand(3);
    e.curves()[1]->selected.set(true);
    e.curves()[3]->selected.set(true);
    // The window writes its selection into the core's interfaceState just before a state is
    // stored; without this call the record would not hold the selection made above.
    w.willStoreUndoState(-1);
    const std::string record = f.plugin->interfaceState;
    ASSERT_EQ(record.size(), 28u);
    // The length 4 is given because the text holds zero bytes: without it the string would end
    // after the first byte.
    EXPECT_EQ(record.substr(0, 4), std::string("\x03\x00\x00\x00", 4)) << "the focused band, little-endian";
    // Flags start at offset 4, so bands 1 and 3 are the bytes at 5 and 7.
    for (int band = 0; band < 24; ++band)
        EXPECT_EQ(record[static_cast<std::size_t>(4 + band)], band == 1 || band == 3 ? 1 : 0) << band;

    // Takes a snapshot of the flags, so that later states can be compared with the one stored in
    // the record.
    const auto selection = [&e] {
        std::vector<bool> flags;
        for (int band = 0; band < 24; ++band) flags.push_back(e.curves()[static_cast<std::size_t>(band)]->selected.get());
        return flags;
    };
    const std::vector<bool> stored = selection();
    const auto clearSelection = [&] {
        e.setFocusedBand(-1);
        for (int band = 0; band < 24; ++band) e.curves()[static_cast<std::size_t>(band)]->selected.set(false);
    };

    // A record of another length leaves the selection as it is.
    for (const std::string& other : {std::string(27, '\0'), std::string(29, '\0'), std::string{}}) {
        SCOPED_TRACE(other.size());
        // One byte short, one byte long and empty all have to be ignored as a whole. The focus and
        // flags are still those set above, so reading even part of the zero bytes would show as a
        // change.
        f.plugin->interfaceState = other;
        w.stateRestored();
        EXPECT_EQ(e.focusedBand, 3);
        EXPECT_EQ(selection(), stored);
    }

    // The exact record brings it back.
    f.plugin->interfaceState = record;
    // Cleared first, so that what the next checks find can only have come from the record.
    clearSelection();
    w.stateRestored();
    EXPECT_EQ(e.focusedBand, 3);
    EXPECT_EQ(selection(), stored);

    // Through the core's own undo step and A/B slots.
    w.storeUndoState(-1);
    // Two steps are stored, one with the selection and one without, so that undo has a different
    // state to go back to.
    clearSelection();
    w.storeUndoState(-1);
    // Undo brings back the core's state, the interface record with it. The queues are then run and
    // the window reads the record in stateRestored.
    f.plugin->undoHistory()->undo();
    for (auto kind : {gui::UserInterface::QueueKind::frame, gui::UserInterface::QueueKind::timer})
        f.ui->processQueue(kind);
    w.stateRestored();
    EXPECT_EQ(e.focusedBand, 3) << "undo";
    EXPECT_EQ(selection(), stored);

    // The current state, selection included, goes into the other slot. The selection is then
    // cleared and recorded again, so the two slots differ and toggling has something to bring
    // back.
    GenericPlugin::CompareStates& ab = *f.plugin->compareStates();
    w.willStoreUndoState(-1);
    ab.copyToOther();
    clearSelection();
    w.willStoreUndoState(-1);
    ab.toggle();
    for (auto kind : {gui::UserInterface::QueueKind::frame, gui::UserInterface::QueueKind::timer})
        f.ui->processQueue(kind);
    w.stateRestored();
    EXPECT_EQ(e.focusedBand, 3) << "A/B";
    EXPECT_EQ(selection(), stored);
}

TEST(KelMWindowBehaviour, theInstanceNameLabelFollowsTheCore) {
    KelMWindowFixture f;
    f.plugin->setInstanceName("Drums EQ");
    f.window->instanceNameChanged();
    // The label is compared with the core's name and the core's name with the text set, so a
    // failure tells which of the two is wrong.
    EXPECT_EQ(KelMWindowFixture::textOf(*f.window->instanceNameLabel), f.plugin->instanceName());
    EXPECT_EQ(f.plugin->instanceName(), "Drums EQ");
}

// The order of the items is fixed, because the steps below pick them by position: 4 is the
// frequency on hover and 5 the automatic range. The "-" is the separator's text.
TEST(KelMWindowBehaviour, theHelpMenuOffersTheDisplayOptionsAfterTheHints) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    w.buildHelpMenu();
    gui::Menu& menu = w.helpMenuOf();
    const char* expected[] = {"Help Topics", "Show Interactive Help Hints", "-", "Show EQ Parameter Display",
                              "Show Frequency On Hover", "Auto-Adjust Display Range"};
    // More than six, so that items 0 to 5 can be read and something still follows them.
    ASSERT_GT(menu.count(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(menu.item(i)->text.get(), expected[i]) << i;

    // The starting state is read and not assumed, as these options are shared and another test may
    // have left them either way.
    const bool hover = w.editor().showMouseFrequency.get();
    EXPECT_EQ(menu.item(4)->ticked.get(), hover);
    menu.item(4)->select();
    EXPECT_EQ(w.editor().showMouseFrequency.get(), !hover);
    // One menu item switches two displays together: the frequency in the curve display and the
    // note on the piano.
    EXPECT_EQ(w.pianoDisplay->showMouseNote.get(), !hover);
    const bool adjust = w.editor().autoAdjustRange.get();
    menu.item(5)->select();
    EXPECT_EQ(w.editor().autoAdjustRange.get(), !adjust);
    // Shared by all instances: back as it was for the other tests.
    menu.item(4)->select();
    // Selecting toggles, so a second selection of each item undoes the first.
    menu.item(5)->select();
}

// An edit of several bands reaches the host as one gesture: begin for every band, then the values,
// then end for every band, each in order of frequency. Band 4 at 100 Hz therefore comes before
// band 1 at 2000 Hz, although its index is higher.
TEST(KelMWindowBehaviour, theSpeakerPanelEditsTheSelectedBandsInFrequencyOrder) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    ASSERT_NE(w.surroundPanel, nullptr);
    KelMPlugin& core = *f.plugin;
    // Band 4 lies below band 1: it comes first.
    for (int band : {1, 4}) core.bandSets.set(band)->used.setValue(1.0f, 0);
    core.bandSets.set(1)->frequency.setValue(core.bandSets.set(1)->frequency.plainToValue(2000.0f), 0);
    core.bandSets.set(4)->frequency.setValue(core.bandSets.set(4)->frequency.plainToValue(100.0f), 0);
    w.parameterChanged(-1);
    w.editor().curves()[1]->selected.set(true);
    w.editor().curves()[4]->selected.set(true);
    // Drops whatever the set-up sent, so the list holds only the panel's edits.
    f.editor.edits.clear();
    w.surroundPanel->placement.set(StereoPlacement::mid);
    // The kinds 0, 1 and 2 are begin, change and end, which the recording editor notes as b, v and
    // e. The panel's own parameter is the source of the value copied to the bands.
    for (int kind = 0; kind < 3; ++kind) w.speakerPanelChanged(kind, w.surroundPanel->placement);
    const std::int32_t first = core.bandSets.set(4)->stereoPlacement.index();
    const std::int32_t second = core.bandSets.set(1)->stereoPlacement.index();
    const float mid = static_cast<float>(StereoPlacement::mid);
    const std::vector<std::pair<char, std::int32_t>> expected{{'b', first}, {'b', second}, {'v', first},
                                                              {'v', second}, {'e', first}, {'e', second}};
    // Fatal, since the loop indexes both lists by the expected size.
    ASSERT_EQ(f.editor.edits.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(f.editor.edits[i].kind, expected[i].first) << i;
        EXPECT_EQ(f.editor.edits[i].index, expected[i].second) << i;
        // Only the change carries a value to compare; begin and end are checked by kind and index.
        if (f.editor.edits[i].kind == 'v') {
            EXPECT_FLOAT_EQ(f.editor.edits[i].value, mid) << i;
        }
    }
}

// The handle's place is searched for and not computed, so the test does not depend on how the
// display maps frequency and gain to points.
TEST(KelMWindowBehaviour, aPointOnABandHandleNamesItsFrequencyParameter) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    EXPECT_EQ(w.parameterAt({400.0f, 200.0f}), -1) << "no band there";
    f.plugin->bandSets.set(2)->used.setValue(1.0f, 0);
    w.parameterChanged(-1);
    // Search the display for the band's handle: the point in the window must name band 2's Frequency.
    const std::int32_t frequency = f.plugin->bandSets.set(2)->frequency.index();
    bool found = false;
    // parameterAt takes window points, so the display's frame is first brought into the window's
    // coordinates.
    const gui::BasicRect<float> area = KelMWindowFixture::windowFrame(w.editor());
    // A grid of two points, kept off the edges where the scales are. Both loops test found, so the
    // search ends at the first hit and a later miss cannot overwrite it.
    for (float y = area.top + 40.0f; y < area.bottom - 40.0f && !found; y += 2.0f)
        for (float x = area.left + 20.0f; x < area.right - 20.0f && !found; x += 2.0f)
            found = w.parameterAt({x, y}) == frequency;
    EXPECT_TRUE(found);
}

// The third line gives the nearest note and the distance in cents. 452 Hz is 1200 * log2(452 /
// 440) = 46.6 cents above A4, shown as +47. 427 Hz is 51.9 cents below A4, more than half a
// semitone, so it is named from G#4 at 415.3 Hz instead, as +48.
TEST(KelMWindowBehaviour, theValuePopUpNamesABandFrequencysNoteWhileThePianoRollIsOn) {
    struct Case {
        const char* shown;
        bool pianoRoll;
        int band; // -1: the table's last parameter, outside the bands
        int slot;
        float plain;
        int lines;
        const char* third;
    };
    const Case kCases[] = {
        {"band 1's Frequency at 440 Hz", true, 0, 0, 440.0f, 3, "A4 +00"},
        {"band 24's Frequency at 452 Hz", true, 23, 0, 452.0f, 3, "A4 +47"},
        {"band 5's Frequency at 427 Hz", true, 4, 0, 427.0f, 3, "G#4 +48"},
        {"a band's Frequency without the piano roll", false, 0, 0, 440.0f, 2, nullptr},
        {"a band's Gain", true, 0, 1, 0.0f, 2, nullptr},
        {"a parameter outside the bands", true, -1, 0, 0.0f, 2, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.shown);
        KelMWindowFixture f;
        settingsOf(f).pianoRoll.set(c.pianoRoll);
        // Slot 0 is a band's frequency and slot 1 its gain. Bands count from 0 here, so band 24 is
        // index 23. The last parameter of the table lies outside the bands.
        const std::int32_t index =
            c.band >= 0 ? KelMInterface::bandParameter(c.band, c.slot) : f.plugin->parameterCount() - 1;
        AbstractPluginParameter* parameter = f.plugin->parameter(index);
        ASSERT_NE(parameter, nullptr);
        // A plain value of 0 in the table leaves the parameter as it was built; only the frequency
        // rows set one.
        if (c.plain > 0.0f) parameter->setValue(parameter->plainToValue(c.plain), 0);
        ParameterValueDisplay& popup = f.window->valueDisplay();
        popup.addParameter(*f.window, *parameter);
        // The pop-up is filled first and the window then adds the note line, so the line count is
        // right only after this call.
        f.window->displayUpdated(popup);
        EXPECT_EQ(popup.lineCount.get(), c.lines);
        EXPECT_EQ(popup.line(0).text.get(), parameter->name());
        EXPECT_EQ(popup.line(1).text.get(), parameter->displayText(parameter->value()));
        if (c.third != nullptr) {
            EXPECT_EQ(popup.line(2).text.get(), c.third);
        }
    }
}

// The pop-up shows one parameter on two editable lines, its value and its note. Typing on either
// has to reach the same parameter.
TEST(KelMWindowBehaviour, everyLineOfTheValuePopUpParsesAndEditsAsItsFirst) {
    KelMWindowFixture f;
    AbstractPluginParameter& frequency = f.plugin->bandSets.set(2)->frequency;
    ParameterValueDisplay& popup = f.window->valueDisplay();
    float parsed = -1.0f;
    EXPECT_FALSE(f.window->parseLine(popup, 1, "1000", parsed)) << "an empty pop-up parses nothing";
    // A failed parse leaves the caller's value alone, so the -1 is still there.
    EXPECT_FLOAT_EQ(parsed, -1.0f);

    popup.addParameter(*f.window, frequency);
    float expected = 0.0f;
    // The parameter's own parser gives the reference, so both lines are held to its rules and not
    // to a number written here.
    ASSERT_TRUE(frequency.parseText("1000", expected));
    for (const int line : {1, 2}) {
        SCOPED_TRACE(line);
        // Reset for each line, or the second could pass on the first one's result.
        parsed = -1.0f;
        EXPECT_TRUE(f.window->parseLine(popup, line, "1000", parsed)) << "the note line parses as the value";
        EXPECT_FLOAT_EQ(parsed, expected);
    }

    const float before = frequency.value();
    for (const int line : {2, 1}) {
        SCOPED_TRACE(line);
        // Each line gets a target of its own, 2000 Hz and then 300 Hz, so the second edit has to
        // change the parameter and cannot pass on the value left by the first.
        const float target = frequency.plainToValue(line == 2 ? 2000.0f : 300.0f);
        f.editor.edits.clear();
        f.window->valueEdited(popup, line, target);
        EXPECT_FLOAT_EQ(frequency.value(), target);
        bool reached = false;
        // The list is searched, since other edits may surround the value. Exact equality is meant:
        // the host must get the very value passed in.
        for (const KelMRecordingEditor::Edit& e : f.editor.edits)
            reached = reached || (e.kind == 'v' && e.index == frequency.index() && e.value == target);
        EXPECT_TRUE(reached) << "the host hears the typed value";
    }
    EXPECT_NE(frequency.value(), before);
}

// The chooser counts from 1, with 0 for the active band, while the editor's bands count from 0
// with -1 for none.
TEST(KelMWindowBehaviour, aNewBackingScaleBindsTheBandPanelAgain) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    w.midiLearnActive.set(true);
    // The overlay is fetched after MIDI learn is switched on, and the cast fails the test if it is
    // of another type.
    auto* learn = dynamic_cast<MidiLearnController*>(w.midiLearnOverlay);
    ASSERT_NE(learn, nullptr);
    ASSERT_NE(learn->bandChooser, nullptr);
    // The chooser left on a band the editor does not focus; the new scale brings the two together again.
    learn->bandChooser->value.set(5);
    // Setting the chooser's value alone does not move the focus, so the two now disagree: the
    // chooser says band 5 and the editor none.
    w.eqController->setFocusedBand(-1);
    f.ui->backingScaleChanged();
    // The editor's focus wins: with no band focused the chooser falls back to 0, and the panel is
    // bound to none.
    EXPECT_EQ(learn->bandChooser->value.get(), 0);
    EXPECT_EQ(w.boundBand, -1);
    w.midiLearnActive.set(false);
}

namespace {

/** A used band at a place across the display; the window hears of it as of a host's change. */
void useBand(KelMWindowFixture& f, int index, float position) {
    EQParameterSet& band = *f.plugin->bandSets.set(index);
    band.used.setValue(1.0f, 0);
    // The position runs from 0 to 1 across the frequency range, so callers can set bands apart
    // without naming hertz.
    band.frequency.setValue(band.frequency.fromUnitRange(position), 0);
    // Work queued by the two writes runs before the window is told.
    f.ui->processQueue(gui::UserInterface::QueueKind::frame);
    f.window->parameterChanged(-1);
}

} // namespace

// Looks at the moment MIDI learn starts, when chooser, bound band and focus have to agree, and at
// where the band label stands over the panel.
TEST(KelMWindowBehaviour, midiLearnStartsWithTheBandLabelOverThePanelAndTheChooserOnTheFocus) {
    KelMWindowFixture f;
    KelMInterface& w = *f.window;
    useBand(f, 0, 0.3f);
    useBand(f, 2, 0.6f);
    w.eqController->setFocusedBand(2);
    // The selection change is delivered at once and time moves on by 400, so the panel has
    // followed the focus before positions are measured.
    w.eqController->deliverSelectionChanged();
    f.ui->advance(400);
    w.midiLearnActive.set(true);
    auto* learn = dynamic_cast<MidiLearnController*>(w.midiLearnOverlay);
    ASSERT_NE(learn, nullptr);
    ASSERT_NE(learn->bandChooser, nullptr);
    ASSERT_NE(learn->bandLabel, nullptr);
    // The overlay starts on the active band (no target chosen yet); the panel and the editor agree with it.
    EXPECT_EQ(learn->bandChooser->value.get(), w.eqController->focusedBand + 1);
    // Both checks are on the relation and not on a fixed number: the chooser is one above the
    // band, so 0 goes with -1 and 3 with band 2.
    EXPECT_EQ(w.boundBand, learn->bandChooser->value.get() - 1);
    const gui::BasicRect<float> label = KelMWindowFixture::windowFrame(*learn->bandLabel);
    const gui::BasicRect<float> panel = KelMWindowFixture::windowFrame(*w.bandControlsContainer);
    // Centres are compared, so the label may be narrower or wider than the panel; half a point
    // allows for rounding.
    EXPECT_NEAR((label.left + label.right) / 2.0f, (panel.left + panel.right) / 2.0f, 0.5f);
    // Vertical positions grow downwards, so the smaller centre is the higher one.
    EXPECT_LT((label.top + label.bottom) / 2.0f, (panel.top + panel.bottom) / 2.0f) << "raised over the panel";
    w.midiLearnActive.set(false);
}

// Choosing a band in use focuses it, one below the chosen number. A free band, or the entry for
// the active band, leaves no band focused. Only bands 1 and 3 are in use here, so 2 and 24 are
// free.
TEST(KelMWindowBehaviour, theMidiLearnChooserFocusesItsBandAndAFreeBandFocusesNone) {
    struct Case {
        const char* chosen;
        int value;
        int focused;
    };
    const Case kCases[] = {
        {"the active band", 0, -1}, {"band 1, used", 1, 0}, {"band 3, used", 3, 2},
        {"band 2, free", 2, -1},    {"band 24, free", 24, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.chosen);
        KelMWindowFixture f;
        KelMInterface& w = *f.window;
        useBand(f, 0, 0.3f);
        useBand(f, 2, 0.6f);
        w.eqController->setFocusedBand(0);
        w.midiLearnActive.set(true);
        auto* learn = dynamic_cast<MidiLearnController*>(w.midiLearnOverlay);
        ASSERT_NE(learn, nullptr);
        ASSERT_NE(learn->bandChooser, nullptr);
        // MIDI learn may have moved the focus when it started, so the first row focuses a band
        // again: the -1 it expects must come from the choice.
        if (c.value == 0) w.eqController->setFocusedBand(2);
        learn->bandChooser->value.set(c.value);
        // The value alone does not tell the window; the handler is called as the overlay would on
        // a choice.
        w.midiLearnBandChanged(learn);
        EXPECT_EQ(w.eqController->focusedBand, c.focused);
        w.midiLearnActive.set(false);
    }
}
