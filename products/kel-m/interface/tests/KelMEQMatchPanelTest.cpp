// The equaliser window's EQ match panel on the headless window: its states, the band filling with the
// engine's results (real ones from recorded spectra, or results put in place), the reference menu and files,
// and the instruction texts.
#include "products/kel-m/interface/tests/KelMWindowFixture.h"

#include "dravenlit/core/Folders.h"
#include "dravenlit/core/MeasurementSources.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/dsp/RealTimeFrequencyAnalyzer.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/Switch.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/interface/SpectrumPlotter.h"
#include "dravenlit/interface/SpectrumPresenter.h"
#include "dravenlit/plugin/StateHistory.h"
#include "products/kel-m/interface/KelMEQMatchPanel.h"
#include "products/kel-m/interface/tests/CaptureFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// A named namespace: a unity source compiles this file with the other window tests.
namespace eqmatchpaneltest {

using Panel = KelMInterface::EQMatchPanel;

/** A spectrum whose every update is a new measurement: flat, with the bins from `edge` on `boost` times
    louder. */
class Spectrum : public SpectrumSource {
public:
    // The source offers half this many bins, so 1024. At 44.1 kHz one bin spans 44100 / 2048,
    // about 21.5 Hz, which puts bin 100 near 2150 Hz.
    static constexpr std::int32_t kFftSize = 2048;
    // With the defaults the edge lies at 2048, is held to 1024, and the loop below does not run:
    // the spectrum stays flat. With an edge of 100 and a boost of 4, bins 0 to 99 keep the
    // magnitude and bins 100 to 1023 get four times as much.
    explicit Spectrum(float magnitude, std::int32_t edgeBin = kFftSize, float boost = 1.0f)
        : bins(static_cast<std::size_t>(kFftSize / 2), magnitude) {
        // The edge is held to the number of bins before the loop starts, so an edge beyond the
        // last bin means no boost rather than a write past the end of the vector.
        for (std::size_t b = static_cast<std::size_t>(std::min(edgeBin, kFftSize / 2)); b < bins.size(); ++b)
            bins[b] *= boost;
    }
    // The locks are empty because the tests change the data and call the presenters from one
    // thread; nobody writes the bins while they are being read.
    void lock() override {}
    void unlock() override {}
    const float* spectrumData() const override { return bins.data(); }
    std::int32_t spectrumSize() const override { return kFftSize; }
    // The tag is how a reader can tell a new measurement from one it has already taken. It changes
    // only when a test raises the serial, so an update without that step offers the old
    // measurement again.
    std::int32_t spectrumTag() const override { return serial; }

    std::vector<float> bins;
    std::int32_t serial = 0;
};

// The headless window with a spectrum of the test's own behind both the input curve and the
// reference curve, so a test decides how many frames each has seen. The base builds the window
// first and the two spectra follow, which is why the constructor can already hand out their
// addresses.
struct MatchWindow : KelMWindowFixture {
    MatchWindow() {
        // A reference 12 dB louder above about 2 kHz: the engine has a clear shelf to find.
        inputPresenter().setSpectrumSource(&input);
        referencePresenter().setSpectrumSource(&reference);
    }
    // The spectra are members of this struct and are destroyed before the base, which still owns
    // the window at that moment. Taking the sources away here keeps the presenters from holding
    // pointers to destroyed objects while the window closes.
    ~MatchWindow() {
        inputPresenter().setSpectrumSource(nullptr);
        referencePresenter().setSpectrumSource(nullptr);
    }
    // The presenters hold the addresses of this object's own spectra; a copy would have spectra no
    // presenter reads, and its destructor would detach those of the original.
    MatchWindow(const MatchWindow&) = delete;
    MatchWindow& operator=(const MatchWindow&) = delete;

    Panel& panel() const { return *window->eqMatchPanel; }
    EQController& editor() const { return window->editor(); }
    // Plotter 1 draws the main input and plotter 2 the reference; the indices match the analyser's
    // measurements 1 and 2, which the test of the input as reference compares with.
    SpectrumPresenter& inputPresenter() const { return window->spectrumPlotters[1]->spectrumPresenter(); }
    SpectrumPresenter& referencePresenter() const { return window->spectrumPlotters[2]->spectrumPresenter(); }
    gui::Button& button(Panel::Button which) const { return *panel().buttons[which]; }
    EQParameterSet& band(int k) const { return *plugin->bandSets.set(k); }
    // Tests compare this count before and after an action, so they need not know how many steps
    // building the window left behind.
    std::int32_t undoSteps() const { return plugin->undoHistory()->undoCount; }
    // Reads the first line of the label, where the panel puts the whole instruction as one text.
    std::string instruction() const { return panel().instructionLabel->line(0).text.get(); }

    /** The EQ Match button of the analyser panel, as the user clicks it. */
    void clickEQMatch() { window->controlClicked(window->eqMatchButton); }
    /** A press and release in the middle of the button. */
    static void click(gui::Button& b) {
        // The point is relative to the button itself, so the same helper works wherever the panel
        // places it, and also after its width has changed with the reference type.
        const gui::BasicPoint<float> middle{b.bounds().width() / 2.0f, b.bounds().height() / 2.0f};
        b.mouseDown(gui::kLeftButton, middle, 0);
        b.mouseUp(gui::kLeftButton, middle, 0);
    }
    /** frames new measurements of each source into its presenter. */
    void record(std::int32_t inputFrames, std::int32_t referenceFrames) {
        // Both sources advance side by side until the longer count is reached, and the shorter one
        // simply stops. record(8, 9) updates both eight times and then the reference once more;
        // record(9, 0) leaves the reference untouched.
        for (std::int32_t i = 0; i < std::max(inputFrames, referenceFrames); ++i) {
            if (i < inputFrames) {
                // The serial has to rise before the update: the presenter reads the tag during the
                // call, and an unchanged one would not stand for a new frame.
                ++input.serial;
                inputPresenter().update(40.0f);
            }
            if (i < referenceFrames) {
                ++reference.serial;
                referencePresenter().update(40.0f);
            }
        }
    }
    /** The main input as reference; the test's spectrum stands in for the main signal again. */
    void chooseInputReference() {
        // The order matters: choosing the input as reference points the reference presenter at the
        // analyser's main measurement, so the test's spectrum has to be put back afterwards or
        // record() would feed a source the presenter no longer reads.
        panel().setReferenceType(Panel::kInputReference);
        referencePresenter().setSpectrumSource(&reference);
    }
    /** Open (with its fade), the external spectrum as reference, nine frames of both: ready for "Match >". */
    void openAndRecord() {
        // The button toggles the panel, so this helper needs a closed panel to start from; on an
        // open one it would close it. The second it then waits is enough for the fade but stays
        // below the 4000 ms of the panel's first timer tick.
        clickEQMatch();
        ui->advance(1000);
        panel().setReferenceType(Panel::kExternalReference);
        // Outside match mode the window hands the external curve its analyser source: the test's stands in again.
        referencePresenter().setSpectrumSource(&reference);
        record(Panel::kReadyFrames, Panel::kReadyFrames);
        // Looks at the frame counts at once and enables the match button, where the user would
        // wait for the timer.
        panel().updateInstructions();
    }
    std::vector<bool> usedBands() const {
        // Records which bands are in use and nothing else. Two equal results therefore mean that
        // the same bands are taken, not that their frequencies or gains are the same.
        std::vector<bool> used;
        for (int k = 0; k < KelMInterface::kBandCount; ++k) used.push_back(band(k).used.entry());
        return used;
    }
    /** Match mode 2 with the given results in place of the engine's, the slider at count. */
    void matchWith(std::vector<AnalogFilterPrototype> found, int count) {
        // The mode goes through analysis before matching, as in the window. The results are
        // replaced after mode 2 is entered, because entering it makes the engine fill foundBands
        // itself and would overwrite anything placed there earlier. The slider is set before
        // applyMatchedBands, which takes its value as the number of bands wanted.
        editor().setMatchMode(1);
        editor().setMatchMode(2);
        panel().foundBands = std::move(found);
        panel().matchSlider->value.set(count);
        panel().applyMatchedBands();
    }

    Spectrum input{0.01f};
    // From bin 100 on this is 0.04 against the input's 0.01, a factor of 4 or 20 * log10(4), about
    // 12.04 dB. Below the edge both are equal, so the difference is a single step.
    Spectrum reference{0.01f, 100, 4.0f};
};

// Takes the engine's units: the frequency in Hz, the gain as a linear factor and the plain Q. The
// bands keep log2 of the frequency and the gain in dB, so 100 Hz with a gain of 1 is expected back
// as about 6.644 and 0.
AnalogFilterPrototype found(AnalogFilterPrototype::Shape shape, std::int32_t order, double hz, float gain, float q) {
    AnalogFilterPrototype p;
    p.shape = shape;
    p.order = order;
    p.frequency = hz;
    p.gain = gain;
    p.q = q;
    return p;
}

gui::BasicRect<float> frameOf(const gui::Control& c) {
    return KelMWindowFixture::windowFrame(c);
}

TEST(KelMEQMatchPanel, isBuiltHiddenWithItsControlsAtTheirPlaces) {
    MatchWindow f;
    Panel& p = f.panel();
    EXPECT_EQ(p.parent.get(), &f.root());
    EXPECT_EQ(p.opacity.get(), 0);
    EXPECT_EQ(p.picture().width(), 322) << "EQMatchBackground.png";
    EXPECT_EQ(p.hitThreshold.get(), 128);
    EXPECT_FALSE(p.refreshTimer->isRunning());
    EXPECT_EQ(p.referenceType, Panel::kNoReference);
    EXPECT_TRUE(p.referencePath.empty());

    // The window centres the panel on the analyser button; the rest is in window points of the reference width.
    const float dx = frameOf(p).left - 496.0f;
    EXPECT_EQ(frameOf(p).top, 382.0f);
    struct Place {
        const char* what;
        const gui::Control* control;
        gui::BasicRect<float> frame;
        std::string text;
    };
    // The row of buttons shares one height, which is taken from the match button instead of being
    // written down; the test then proves that the others agree with it, not what the height is.
    const float h = f.button(Panel::kMatch).bounds().height();
    // Some frames overlap on purpose: Match and Finish share one place, Analyze covers the input
    // record button and the slider lies within the reference button. They belong to different
    // modes and are shown in turn.
    const std::vector<Place> places{
        {"input record", &f.button(Panel::kInputRecord), {517, 461, 547, 461 + h}, ""},
        {"reference record", &f.button(Panel::kReferenceRecord), {669, 461, 699, 461 + h}, ""},
        {"reference", &f.button(Panel::kReference), {577, 461, 699, 461 + h}, "(Reference)"},
        {"match", &f.button(Panel::kMatch), {729, 461, 797, 461 + h}, "Match >"},
        {"analyze", &f.button(Panel::kAnalyze), {517, 461, 585, 461 + h}, "< Analyze"},
        {"finish", &f.button(Panel::kFinish), {729, 461, 797, 461 + h}, "Finish"},
        {"cancel", &f.button(Panel::kCancel), {791, 400, 807, 416}, ""},
        {"status icon", p.statusIcon, {516, 410, 548, 442}, ""},
        {"instructions", p.instructionLabel, {556, 406, 790, 454}, ""},
        {"captions", p.labelsImage, {520, 487, 794, 496}, ""},
        {"slider", p.matchSlider, {598, 464, 698, 480}, ""},
        {"count", p.bandCountLabel, {704, 464, 724, 480}, ""},
        {"input record label", p.recordLabels[0], {553, 461, 577, 483}, ""},
        {"reference record label", p.recordLabels[1], {722, 461, 729, 483}, ""},
    };
    for (const Place& place : places) {
        const gui::BasicRect<float> r = frameOf(*place.control);
        EXPECT_EQ(r.left - dx, place.frame.left) << place.what;
        EXPECT_EQ(r.top, place.frame.top) << place.what;
        EXPECT_EQ(r.width(), place.frame.width()) << place.what;
        EXPECT_EQ(r.height(), place.frame.height()) << place.what;
        EXPECT_EQ(KelMWindowFixture::textOf(*place.control), place.text) << place.what;
        // Being a child of the panel matters beyond the position: the controls then fade, move and
        // hide together with it.
        EXPECT_EQ(place.control->parent.get(), &p) << place.what;
    }
    EXPECT_TRUE(f.button(Panel::kInputRecord).on.get());
    EXPECT_TRUE(f.button(Panel::kReferenceRecord).on.get());
    EXPECT_EQ(p.matchSlider->maximum.get(), 24);
    EXPECT_EQ(f.button(Panel::kReference).labelIdleOpacity.get(), 128);
    EXPECT_EQ(f.button(Panel::kCancel).labelIdleOpacity.get(), 128);
    // The button opens the very menu the panel keeps, which lets other tests set a choice on
    // referenceMenu and then just click the button.
    EXPECT_EQ(f.button(Panel::kReference).popupMenu.get(), p.referenceMenu.get());
    EXPECT_EQ(f.button(Panel::kCancel).toolTip.get(),
              "Click the Cancel button to exit EQ Match mode right away without making changes.");
    EXPECT_EQ(f.button(Panel::kFinish).toolTip.get(),
              "Click the Finish button to approve the curves added by the EQ Match engine and close the EQ Match "
              "panel.");
}

TEST(KelMEQMatchPanel, theEQMatchButtonOpensTheAnalysisAndCancelClosesIt) {
    MatchWindow f;
    Panel& p = f.panel();
    KelMPlugin& core = *f.plugin;
    // Post-processing, zooming and the lowest frequency are first set to something the analysis
    // has to change. Without that, the checks after opening could pass although the panel did
    // nothing.
    core.analyzer.showPostProcessing.selectValue(false);
    ASSERT_EQ(core.analyzer.externalSpectrum.entry(), -1);
    f.editor().zoomable.set(true);
    f.editor().minimumFrequency.set(6.0f);

    f.clickEQMatch();
    ASSERT_EQ(f.editor().matchMode, 1);
    f.ui->advance(1000); // the fade
    EXPECT_EQ(p.opacity.get(), 255);
    for (int b : {Panel::kInputRecord, Panel::kReferenceRecord, Panel::kReference, Panel::kMatch})
        EXPECT_TRUE(p.buttons[static_cast<std::size_t>(b)]->visible.get()) << b;
    // Analyze and Finish belong to matching and have to stay hidden here, since they lie over
    // controls of the analysing state.
    for (int b : {Panel::kAnalyze, Panel::kFinish}) EXPECT_FALSE(p.buttons[static_cast<std::size_t>(b)]->visible.get()) << b;
    EXPECT_TRUE(p.labelsImage->visible.get());
    EXPECT_FALSE(p.matchSlider->visible.get());
    EXPECT_FALSE(p.bandCountLabel->visible.get());
    EXPECT_TRUE(p.refreshTimer->isRunning());
    EXPECT_EQ(p.refreshTimer->interval.get(), 4000);
    EXPECT_TRUE(core.analyzer.showPostProcessing.entry());
    EXPECT_EQ(core.analyzer.externalSpectrum.entry(), -2) << "none becomes the side chain";
    EXPECT_FALSE(f.editor().zoomable.get());
    EXPECT_EQ(f.editor().minimumFrequency.get(), f.editor().minimumFrequency.lowest()) << "the whole range";
    EXPECT_TRUE(f.button(Panel::kInputRecord).on.get());
    // The button was on while the panel was hidden; opening without a reference switches it off,
    // and the reference presenter stops being live with it.
    EXPECT_FALSE(f.button(Panel::kReferenceRecord).on.get()) << "no reference chosen yet";
    EXPECT_TRUE(f.inputPresenter().live.get());
    EXPECT_FALSE(f.referencePresenter().live.get());
    EXPECT_FALSE(f.button(Panel::kMatch).enabled.get());
    EXPECT_EQ(f.button(Panel::kMatch).opacity.get(), 128);

    f.ui->advance(4000); // the timer's first tick: still no audio, so it looks again every half second
    EXPECT_EQ(p.refreshTimer->interval.get(), 500);

    MatchWindow::click(f.button(Panel::kCancel));
    // The mode changes with the click itself, but the picture still has to fade, so the opacity is
    // read only after another second.
    EXPECT_EQ(f.editor().matchMode, 0);
    f.ui->advance(1000);
    EXPECT_EQ(p.opacity.get(), 0);
    EXPECT_TRUE(f.editor().zoomable.get());
    EXPECT_FALSE(p.refreshTimer->isRunning());
}

TEST(KelMEQMatchPanel, matchIsEnabledOnlyWithNineFramesInBothSpectra) {
    struct Case {
        std::int32_t input;
        std::int32_t reference;
        bool enabled;
    };
    // The limit is tried from both sides: one frame short in either spectrum is enough to refuse,
    // nine in both is enough to allow, and more than nine stays allowed. Each case gets its own
    // window because frames add up in the presenters.
    for (const Case c : {Case{0, 0, false}, Case{8, 9, false}, Case{9, 8, false}, Case{9, 9, true}, Case{20, 12, true}}) {
        MatchWindow f;
        f.clickEQMatch();
        f.panel().setReferenceType(Panel::kExternalReference);
        f.record(c.input, c.reference);
        // Makes sure each update counted as exactly one frame. If the presenters dropped or
        // doubled frames, the cases around nine would test something other than the limit.
        ASSERT_EQ(f.inputPresenter().accumulatedFrames(), c.input);
        ASSERT_EQ(f.referencePresenter().accumulatedFrames(), c.reference);
        // Unlike openAndRecord(), this test does not call updateInstructions(): the first timer
        // tick after 4000 ms has to notice the frames by itself.
        f.ui->advance(4000); // the panel's timer looks
        EXPECT_EQ(f.button(Panel::kMatch).enabled.get(), c.enabled) << c.input << " / " << c.reference;
        EXPECT_EQ(f.button(Panel::kMatch).opacity.get(), c.enabled ? 255 : 128) << c.input << " / " << c.reference;
    }
}

TEST(KelMEQMatchPanel, foundFilterOrdersBecomeTheBandSlopes) {
    // Each order adds 6 dB per octave, so order 4 gives Slope24 and order 16 gives Slope96. Orders
    // without a slope of their own, here 7, 10 and 0, fall back to Slope12 instead of the nearest
    // one.
    const std::vector<std::pair<std::int32_t, EQFilter::Slope>> orders{
        {1, EQFilter::Slope6},  {2, EQFilter::Slope12}, {3, EQFilter::Slope18},  {4, EQFilter::Slope24},
        {5, EQFilter::Slope30}, {6, EQFilter::Slope36}, {8, EQFilter::Slope48},  {12, EQFilter::Slope72},
        {16, EQFilter::Slope96}, {7, EQFilter::Slope12}, {10, EQFilter::Slope12}, {0, EQFilter::Slope12}};
    MatchWindow f;
    // The twelve results need twelve free bands; one left in use by the window's start state would
    // shift the others or leave a result without a place.
    for (int k = 0; k < KelMInterface::kBandCount; ++k) f.band(k).used.selectValue(false);
    std::vector<AnalogFilterPrototype> results;
    for (const auto& [order, slope] : orders)
        results.push_back(found(AnalogFilterPrototype::HighPass, order, 100.0, 1.0f, 0.70710677f));
    f.matchWith(results, static_cast<int>(orders.size()));
    // The loop below indexes appliedBands by result, so a missing entry has to end the test here.
    ASSERT_EQ(f.panel().appliedBands.size(), orders.size());
    for (std::size_t i = 0; i < orders.size(); ++i) {
        // Entry i of appliedBands is the band that took result i, which ties the slope back to the
        // order it came from.
        const EQParameterSet& set = f.band(f.panel().appliedBands[i]);
        EXPECT_EQ(set.slope.entry(), orders[i].second) << "order " << orders[i].first;
        EXPECT_EQ(set.shape.entry(), AnalogFilterPrototype::HighPass);
        EXPECT_TRUE(set.used.entry());
        EXPECT_TRUE(set.enabled.entry());
        EXPECT_EQ(set.stereoPlacement.entry(), StereoPlacement::stereo);
        EXPECT_EQ(set.speakers.entry(), 1);
        EXPECT_FLOAT_EQ(set.frequency.value(), std::log2(100.0f));
        EXPECT_FLOAT_EQ(set.gain.value(), 0.0f);
    }
}

TEST(KelMEQMatchPanel, shelvesAndTiltsMapTheirQOntoTheBandRangeAndTheRestCountFromButterworth) {
    using P = AnalogFilterPrototype;
    struct Case {
        P::Shape shape;
        float q;
        double bandQ;
    };
    // Spreads the five octaves of Q from 0.125 to 4 evenly, on a logarithmic scale, over 0.025 to
    // 40. For 0.5, log2(8 * 0.5) is 2, the exponent 2 * 2 / 5 - 1 is -0.2, and 40 to that power is
    // about 0.478. For 1 the exponent is 0.2 and the result about 2.09.
    const auto shelf = [](double q) { return std::pow(40.0, 2.0 * std::log2(8.0 * q) / 5.0 - 1.0); };
    // The shapes outside the shelf and tilt group divide by 0.7071 instead, so a bell with Q
    // 0.7071 becomes 1 and one with Q 2 becomes about 2.83. Both rules agree at 0.7071, where the
    // shelf exponent is 0 as well.
    const std::vector<Case> cases{
        {P::LowShelf, 0.125f, 0.025},        // the engine's narrowest shelf Q is the band's lowest
        {P::HighShelf, 4.0f, 40.0},          // and its widest the band's highest
        {P::LowShelfCentred, 0.5f, shelf(0.5)}, {P::HighShelfCentred, 1.0f, shelf(1.0)},
        {P::TiltShelf, 2.0f, shelf(2.0)},    {P::FlatTilt, 0.3f, shelf(0.3)},
        {P::Bell, 0.70710677f, 1.0},         {P::Bell, 2.0f, 2.0 / 0.70710677},
        {P::HighPass, 0.5f, 0.5 / 0.70710677}, {P::Notch, 3.0f, 3.0 / 0.70710677},
    };
    MatchWindow f;
    for (int k = 0; k < KelMInterface::kBandCount; ++k) f.band(k).used.selectValue(false);
    std::vector<AnalogFilterPrototype> results;
    for (const Case& c : cases) results.push_back(found(c.shape, 2, 1000.0, 2.0f, c.q));
    f.matchWith(results, static_cast<int>(cases.size()));
    ASSERT_EQ(f.panel().appliedBands.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const EQParameterSet& set = f.band(f.panel().appliedBands[i]);
        // The parameter keeps Q on a scale of its own, so it is converted before comparing. The
        // tolerance is relative, since one absolute limit would be too coarse at 0.025 or too
        // strict at 40.
        EXPECT_NEAR(set.q.valueToPlain(set.q.value()), cases[i].bandQ, cases[i].bandQ * 1e-4)
            << "shape " << cases[i].shape << " Q " << cases[i].q;
        // The linear gain of 2 becomes about 6.02 dB for every shape in the table, including the
        // high pass and the notch.
        EXPECT_NEAR(set.gain.value(), 20.0 * std::log10(2.0), 1e-4);
        EXPECT_FLOAT_EQ(set.dynamicRange.value(), 0.0f);
    }
}

TEST(KelMEQMatchPanel, theSliderFreesTheLastBandsAndTakesTheFirstFreeOnesAgain) {
    MatchWindow f;
    // Band 1 alone is in use, which leaves a gap near the start: the results have to step over it
    // instead of overwriting the user's band or stopping there.
    for (int k = 0; k < KelMInterface::kBandCount; ++k) f.band(k).used.selectValue(k == 1);
    std::vector<AnalogFilterPrototype> results;
    for (int i = 0; i < 6; ++i)
        results.push_back(found(AnalogFilterPrototype::Bell, 2, 200.0 * (i + 1), 1.5f, 1.0f));
    f.matchWith(results, 5);
    EXPECT_EQ(f.panel().appliedBands, (std::vector<std::int32_t>{0, 2, 3, 4, 5})) << "band 1 was in use";

    // Going from 5 to 3 gives back the bands of the last two results, 4 and 5. Results are dropped
    // from the end of the list, so the first three stay where they are.
    f.panel().matchSlider->value.set(3);
    f.panel().matchSliderChanged();
    EXPECT_EQ(f.panel().appliedBands, (std::vector<std::int32_t>{0, 2, 3}));
    EXPECT_FALSE(f.band(4).used.entry());
    EXPECT_FALSE(f.band(5).used.entry());
    EXPECT_TRUE(f.band(3).used.entry());
    // Band 3 holds the third result, 200 * 3 = 600 Hz, because band 1 was skipped.
    EXPECT_FLOAT_EQ(f.band(3).frequency.value(), std::log2(600.0f)) << "the kept bands keep their results";

    // Indices count from 0, so this is band 5 to the user. The panel freed it a moment ago and
    // must not assume it can have it back.
    f.band(4).used.selectValue(true); // the user took band 5 meanwhile
    f.panel().matchSlider->value.set(5);
    f.panel().matchSliderChanged();
    // Results four and five are placed anew: index 4 is taken by now, so they go to 5 and 6 while
    // the first three bands keep their places.
    EXPECT_EQ(f.panel().appliedBands, (std::vector<std::int32_t>{0, 2, 3, 5, 6}));
    EXPECT_EQ(f.panel().bandCountLabel->line(0).text.get(), "5");
    EXPECT_EQ(f.panel().bandCountLabel->line(0).color.get(), (gui::Color{243, 175, 68, 255}));

    // The slider may ask for more than was found. The label still shows the 9 that was asked for,
    // and its colour changes from the one for a full count to the one for a partial count.
    f.panel().matchSlider->value.set(9);
    f.panel().matchSliderChanged();
    EXPECT_EQ(f.panel().appliedBands.size(), 6u) << "only six were found";
    EXPECT_EQ(f.panel().bandCountLabel->line(0).text.get(), "9");
    EXPECT_EQ(f.panel().bandCountLabel->line(0).color.get(), (gui::Color{171, 166, 173, 255}));
}

TEST(KelMEQMatchPanel, withAllBandsInUseMatchFillsNothingAndTheCountTurnsRed) {
    MatchWindow f;
    for (int k = 0; k < KelMInterface::kBandCount; ++k) f.band(k).used.selectValue(true);
    // The used flags cannot show a change here, since they are all set already. The frequencies
    // are kept to prove that no band was overwritten.
    std::vector<float> frequencies;
    for (int k = 0; k < KelMInterface::kBandCount; ++k) frequencies.push_back(f.band(k).frequency.value());
    f.openAndRecord();
    ASSERT_TRUE(f.button(Panel::kMatch).enabled.get());
    MatchWindow::click(f.button(Panel::kMatch));
    ASSERT_EQ(f.editor().matchMode, 2);
    // Shows that the engine did find something, so the empty appliedBands below comes from the
    // lack of free bands and not from a lack of results.
    ASSERT_FALSE(f.panel().foundBands.empty()) << "the reference's shelf is found";
    EXPECT_TRUE(f.panel().appliedBands.empty());
    for (int k = 0; k < KelMInterface::kBandCount; ++k) EXPECT_EQ(f.band(k).frequency.value(), frequencies[static_cast<std::size_t>(k)]);
    // The label repeats the slider's value even though nothing was placed; the colour alone tells
    // the user that no band was free.
    EXPECT_EQ(f.panel().bandCountLabel->line(0).text.get(), std::to_string(f.panel().matchSlider->value.get()));
    EXPECT_EQ(f.panel().bandCountLabel->line(0).color.get(), (gui::Color{233, 77, 77, 255}));
    EXPECT_TRUE(f.panel().bandCountLabel->visible.get());
    EXPECT_TRUE(f.panel().matchSlider->visible.get());
    EXPECT_FALSE(f.panel().labelsImage->visible.get());
}

TEST(KelMEQMatchPanel, cancelLeavesTheBandsAsTheyWereWithoutUndoStepAndFinishStoresOne) {
    for (const bool finish : {false, true}) {
        MatchWindow f;
        const std::vector<bool> before = f.usedBands();
        f.openAndRecord();
        // Counted after opening and recording, so whatever those do to the history does not enter
        // the comparison.
        const std::int32_t steps = f.undoSteps();
        MatchWindow::click(f.button(Panel::kMatch));
        ASSERT_FALSE(f.panel().appliedBands.empty()) << "the reference's shelf is found";
        EXPECT_NE(f.usedBands(), before);
        const std::int32_t first = f.panel().appliedBands.front();
        EXPECT_TRUE(f.band(first).used.entry());
        // Half of the 12 dB step is enough here: the engine may share the boost among several
        // bands, and the test is about keeping or removing them, not about accuracy.
        EXPECT_GT(f.band(first).gain.value(), 6.0f) << "a boost of about 12 dB";
        // The matched bands are in use and audible as a preview, but they are not a step in the
        // history until the user finishes.
        EXPECT_EQ(f.undoSteps(), steps);

        MatchWindow::click(f.button(finish ? Panel::kFinish : Panel::kCancel));
        EXPECT_EQ(f.editor().matchMode, 0);
        if (finish) {
            EXPECT_EQ(f.undoSteps(), steps + 1);
            EXPECT_TRUE(f.band(first).used.entry());
            // Telling the window again that the mode changed runs the same handling as at the end
            // of matching. The panel must know by then that its bands are already stored.
            f.editor().spectrumModeChanged().fire(&f.editor()); // as the spectrum grab tells it
            EXPECT_EQ(f.undoSteps(), steps + 1) << "the kept bands are stored once";
        } else {
            EXPECT_EQ(f.undoSteps(), steps);
            EXPECT_EQ(f.usedBands(), before);
            EXPECT_TRUE(f.panel().appliedBands.empty());
        }
    }
}

TEST(KelMEQMatchPanel, analyzeFreesTheMatchedBandsAndARematchLeavesEarlierOnes) {
    MatchWindow f;
    const std::vector<bool> before = f.usedBands();
    f.openAndRecord();
    MatchWindow::click(f.button(Panel::kMatch));
    ASSERT_FALSE(f.panel().appliedBands.empty());
    // Going back to analysis gives up the preview: the matched bands are freed and the recorded
    // frames are dropped, so nine new ones are needed before the next match.
    MatchWindow::click(f.button(Panel::kAnalyze));
    EXPECT_EQ(f.editor().matchMode, 1);
    EXPECT_EQ(f.usedBands(), before);
    EXPECT_EQ(f.inputPresenter().accumulatedFrames(), 0) << "recording again from the start";
    EXPECT_TRUE(f.button(Panel::kReferenceRecord).on.get()) << "a return from matching keeps the record buttons";

    // Finish, then a second session: neither its match nor a cancel before it removes the bands of the first.
    f.record(Panel::kReadyFrames, Panel::kReadyFrames);
    MatchWindow::click(f.button(Panel::kMatch));
    MatchWindow::click(f.button(Panel::kFinish));
    // Lets the panel fade out before the next session opens it again.
    f.ui->advance(1000);
    // The state every later cancel has to return to: the start state together with the bands the
    // first session kept.
    const std::vector<bool> afterFirst = f.usedBands();
    ASSERT_NE(afterFirst, before);
    const std::int32_t steps = f.undoSteps();
    // This session ends before matching and so made no bands. If the panel still remembered those
    // of the finished session, the cancel would remove them here.
    f.openAndRecord();
    MatchWindow::click(f.button(Panel::kCancel));
    EXPECT_EQ(f.usedBands(), afterFirst) << "cancelled before matching";
    EXPECT_EQ(f.undoSteps(), steps);
    f.openAndRecord();
    MatchWindow::click(f.button(Panel::kMatch));
    // The second match has to take further free bands beside those of the first session. The
    // cancel that follows then frees just these.
    EXPECT_NE(f.usedBands(), afterFirst);
    MatchWindow::click(f.button(Panel::kCancel));
    EXPECT_EQ(f.usedBands(), afterFirst) << "cancelled after matching";
    f.openAndRecord();
    // Clicking the analyser's button on an open panel closes it without Finish, and has to leave
    // bands and history as a cancel does.
    f.clickEQMatch(); // closed with the analyser's button
    EXPECT_EQ(f.usedBands(), afterFirst);
    EXPECT_EQ(f.undoSteps(), steps) << "no step for bands this session did not make";
}

TEST(KelMEQMatchPanel, resultsThatAreNotFiniteOrNotPositiveAreSkipped) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    using P = AnalogFilterPrototype;
    MatchWindow f;
    for (int k = 0; k < KelMInterface::kBandCount; ++k) f.band(k).used.selectValue(false);
    // Only the first and the last of the eight can be used. The six between fail for a frequency
    // that is NaN, negative or zero, an infinite gain, or a Q that is zero or NaN. The last has a
    // gain of 0, which is allowed: it counts as silence and not as a broken result.
    f.matchWith({found(P::Bell, 2, 500.0, 2.0f, 1.0f), found(P::Bell, 2, kNaN, 2.0f, 1.0f),
                 found(P::Bell, 2, 800.0, kInfinity, 1.0f), found(P::Bell, 2, 900.0, 2.0f, 0.0f),
                 found(P::Bell, 2, -50.0, 2.0f, 1.0f), found(P::Bell, 2, 0.0, 2.0f, 1.0f),
                 found(P::Bell, 2, 700.0, 2.0f, static_cast<float>(kNaN)),
                 found(P::HighShelfCentred, 2, 4000.0, 0.0f, 1.0f)},
                8);
    // A skipped result uses up no band: the last of the eight lands in band 1, directly after the
    // first.
    ASSERT_EQ(f.panel().appliedBands, (std::vector<std::int32_t>{0, 1}));
    EXPECT_FLOAT_EQ(f.band(0).frequency.value(), std::log2(500.0f));
    EXPECT_FLOAT_EQ(f.band(1).frequency.value(), std::log2(4000.0f));
    EXPECT_FLOAT_EQ(f.band(1).gain.value(), f.band(1).gain.minimum()) << "a silent gain is -180 dB, held in range";
    // Looks at every band, not just the two filled ones, because a NaN written before a result was
    // rejected would stay behind in a band that looks free.
    for (int k = 0; k < KelMInterface::kBandCount; ++k)
        for (const AbstractPluginParameter* p :
             {static_cast<AbstractPluginParameter*>(&f.band(k).frequency), static_cast<AbstractPluginParameter*>(&f.band(k).gain),
              static_cast<AbstractPluginParameter*>(&f.band(k).q)})
            EXPECT_TRUE(std::isfinite(p->value())) << p->name();
    EXPECT_EQ(f.panel().bandCountLabel->line(0).color.get(), (gui::Color{171, 166, 173, 255}))
        << "two usable of eight wanted";
}

TEST(KelMEQMatchPanel, withTheInputAsReferenceOnlyOneOfTheTwoRecords) {
    MatchWindow f;
    f.clickEQMatch();
    // Called directly and not through chooseInputReference(), which would put the test's spectrum
    // back and hide the source this test wants to see.
    f.panel().setReferenceType(Panel::kInputReference);
    EXPECT_EQ(f.button(Panel::kReference).label(0).text.get(), "Input");
    // The button is narrower than the 122 points it has without a reference or with a file.
    EXPECT_EQ(f.button(Panel::kReference).bounds().width(), 90.0f);
    EXPECT_FALSE(f.button(Panel::kInputRecord).on.get());
    EXPECT_TRUE(f.button(Panel::kReferenceRecord).on.get());
    EXPECT_EQ(f.referencePresenter().spectrumSource(), &f.window->spectrumAnalyzer->measurement(1))
        << "the reference records the main signal";

    // Both curves would record the same signal at the same time and show no difference to match,
    // so switching one on switches the other off. Each presenter's live flag follows its button.
    MatchWindow::click(f.button(Panel::kInputRecord));
    EXPECT_TRUE(f.button(Panel::kInputRecord).on.get());
    EXPECT_FALSE(f.button(Panel::kReferenceRecord).on.get());
    EXPECT_TRUE(f.inputPresenter().live.get());
    EXPECT_FALSE(f.referencePresenter().live.get());
    MatchWindow::click(f.button(Panel::kReferenceRecord));
    EXPECT_FALSE(f.button(Panel::kInputRecord).on.get());
    EXPECT_TRUE(f.button(Panel::kReferenceRecord).on.get());

    // Back to the external spectrum: the side chain feeds the reference again and both may record.
    f.panel().setReferenceType(Panel::kExternalReference);
    EXPECT_EQ(f.referencePresenter().spectrumSource(), &f.window->spectrumAnalyzer->measurement(2));
    EXPECT_EQ(f.button(Panel::kReference).label(0).text.get(), "Side Chain");
    // With two separate signals the exclusion no longer applies: switching the input on leaves the
    // reference recording.
    MatchWindow::click(f.button(Panel::kInputRecord));
    EXPECT_TRUE(f.button(Panel::kInputRecord).on.get());
    EXPECT_TRUE(f.button(Panel::kReferenceRecord).on.get());
}

TEST(KelMEQMatchPanel, theInstructionsFollowTheStateVerbatim) {
    const std::string runs = "You can freely stop and restart the analysis. Click Match when ready.";
    struct Case {
        const char* what;
        std::int32_t type;
        std::int32_t inputFrames;
        std::int32_t referenceFrames;
        // Right after opening, no frames means that none have come yet; after the first tick it
        // means that no audio is running. The first two cases differ in nothing else, yet expect
        // different texts and icons.
        bool afterFirstTick;
        std::string text;
        bool error;
    };
    const std::vector<Case> cases{
        {"just opened", Panel::kNoReference, 0, 0, false,
         "EQ Match is analyzing the input signal. Click the Reference button to choose the reference spectrum to "
         "use.",
         false},
        {"no audio", Panel::kNoReference, 0, 0, true,
         "To start EQ Match, first run audio through the plug-in to use as the input signal, or to save as a "
         "future reference spectrum.",
         true},
        {"audio, no reference", Panel::kNoReference, 9, 0, true,
         "Click the Reference button to choose a reference spectrum, or save the input signal as a future "
         "reference spectrum.",
         false},
        {"side chain, no audio", Panel::kExternalReference, 0, 0, true,
         "Run audio through the plug-in to start EQ Match, and make sure that the side chain input is connected "
         "and receiving audio.",
         true},
        {"side chain silent", Panel::kExternalReference, 9, 0, true,
         "EQ Match is analyzing the input signal. Make sure the side chain is connected and receiving audio to use "
         "it as the reference signal.",
         false},
        {"side chain ready", Panel::kExternalReference, 9, 9, true,
         "EQ Match is analyzing the input and reference signal. " + runs, false},
        {"input as reference, recording it", Panel::kInputReference, 0, 0, true,
         "Run audio through the plug-in to use as the reference signal.", false},
        {"input as reference, recorded", Panel::kInputReference, 0, 9, true,
         "EQ Match is analyzing the reference signal. When ready, click the input record button to start "
         "analyzing the input signal.",
         false},
    };
    for (const Case& c : cases) {
        MatchWindow f;
        f.clickEQMatch();
        // Each reference type is set up in its own way: the input type needs the test's spectrum
        // put back, the external type is simply chosen, and without a reference the reference
        // recording is set by hand.
        if (c.type == Panel::kInputReference) f.chooseInputReference();
        if (c.type == Panel::kExternalReference) f.panel().setReferenceType(c.type);
        // Index 1 is the reference. The cases without a reference all have no reference frames, so
        // this switches its recording off.
        if (c.type == Panel::kNoReference) f.panel().setRecording(1, c.referenceFrames > 0);
        f.record(c.inputFrames, c.referenceFrames);
        if (c.afterFirstTick) f.ui->advance(4000);
        f.panel().updateInstructions();
        EXPECT_EQ(f.instruction(), c.text) << c.what;
        // The images are compared by name, which tells whether the error icon or the normal one is
        // shown without looking at pixels.
        EXPECT_EQ(f.panel().statusIcon->picture().imageName(),
                  f.window->sharedImage(c.error ? KelMInterface::kEQMatchError : KelMInterface::kEQMatchIcon).imageName())
            << c.what;
    }

    // From here one window goes through a whole session with the input as reference: record the
    // reference, stop, record the input, stop. The text depends on what is recorded as well as on
    // what is recording, so the steps build on each other.
    MatchWindow f;
    f.clickEQMatch();
    f.chooseInputReference();
    f.record(0, 9);
    MatchWindow::click(f.button(Panel::kReferenceRecord)); // the reference is recorded, now neither records
    f.panel().updateInstructions();
    EXPECT_EQ(f.instruction(), "Click the input record button to start analyzing the input signal.");
    f.record(9, 0);
    MatchWindow::click(f.button(Panel::kInputRecord)); // restarts the input
    // Starting the recording clears the earlier input frames, so nine new ones are needed before
    // the text mentions matching again.
    f.record(9, 0);
    f.panel().updateInstructions();
    EXPECT_EQ(f.instruction(), "EQ Match is analyzing the input signal. " + runs);
    MatchWindow::click(f.button(Panel::kInputRecord));
    f.panel().updateInstructions();
    EXPECT_EQ(f.instruction(), "Click the input or reference record button to start analysis. Or click Match when ready.");

    f.panel().setReferenceType(Panel::kExternalReference);
    f.record(9, 9);
    f.panel().updateInstructions();
    ASSERT_TRUE(f.button(Panel::kMatch).enabled.get());
    MatchWindow::click(f.button(Panel::kMatch));
    // No call to updateInstructions() here: entering the match mode has to change the text by
    // itself.
    EXPECT_EQ(f.instruction(),
              "Drag the slider to adjust the number of bands used to approximate the measured difference curve. "
              "Click Finish when ready.");
}

/** A folder of the test's own, removed at the end. */
struct TemporaryFolder {
    TemporaryFolder() {
        // The folder's name joins the run's seed and the test's name, so tests do not share files.
        // The test's name exists only while a test runs, so the object has to be created inside a
        // test body.
        path = std::filesystem::temp_directory_path() /
               ("kelm-eqmatch-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(path);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        // This overload reports failure through the error code. The throwing one could end the
        // whole test program from within a destructor, just because a file could not be removed.
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
    std::filesystem::path path;
};

TEST(KelMEQMatchPanel, referenceFilesAreSavedLoadedAndRefusedWithTheirMessages) {
    // Declared before the window so that it is destroyed after it: the files stay in place as long
    // as the window may use them.
    TemporaryFolder folder;
    MatchWindow f;
    f.clickEQMatch();
    // The headless window makes its menus as fakes, so the cast holds here. A click on the button
    // then opens the menu and at once takes the items listed in pick.
    auto& menu = static_cast<gui::testing::FakePopupMenu&>(*f.panel().referenceMenu);
    // Index 5 is right only while the files section has exactly one entry, its placeholder; each
    // further saved file in the menu would move the save item down by one.
    const int saveItem = 5; // Input, External, separator, the files (or their placeholder), separator, save

    // Nothing recorded: no dialog, only the message.
    f.ui->chosenFile = folder.file("never.spectrum");
    menu.pick = {saveItem};
    MatchWindow::click(f.button(Panel::kReference));
    ASSERT_EQ(f.ui->boxes.size(), 1u);
    EXPECT_EQ(f.ui->boxes.back(), Panel::kNoInputText);
    EXPECT_FALSE(std::filesystem::exists(folder.file("never.spectrum")));

    f.record(Panel::kReadyFrames, 0);
    const std::string saved = folder.file("Bright Mix.v2.spectrum");
    f.ui->chosenFile = saved;
    // The choice in pick is still the save item, so each further click on the button saves again,
    // to whatever path chosenFile holds at that time.
    MatchWindow::click(f.button(Panel::kReference));
    EXPECT_EQ(f.ui->boxes.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(saved));

    // The folders in this path do not exist, so the file cannot be created. The message has to
    // name the full path, as the user may have picked the wrong place.
    f.ui->chosenFile = folder.file("missing/folder/x.spectrum");
    MatchWindow::click(f.button(Panel::kReference));
    ASSERT_EQ(f.ui->boxes.size(), 2u);
    EXPECT_EQ(f.ui->boxes.back(), std::string{Panel::kSaveFailedText} + folder.file("missing/folder/x.spectrum"));

    // The file as reference: the name with its inner dot, the wide button, ready at once.
    f.panel().referenceFileChosen(frameworkPathOf(saved));
    EXPECT_EQ(f.panel().referenceType, Panel::kFileReference);
    // Only the last extension is taken off, so "Bright Mix.v2.spectrum" keeps its ".v2".
    EXPECT_EQ(f.button(Panel::kReference).label(0).text.get(), "Bright Mix.v2");
    EXPECT_EQ(f.button(Panel::kReference).bounds().width(), 122.0f);
    // The reference was not recorded in this test, so these frames come from the file. Together
    // with the nine input frames they make matching possible at once.
    EXPECT_GE(f.referencePresenter().accumulatedFrames(), Panel::kReadyFrames);
    EXPECT_FALSE(f.button(Panel::kReferenceRecord).on.get()) << "the file is not recorded over";
    f.panel().updateInstructions();
    EXPECT_EQ(f.instruction(),
              "EQ Match is analyzing the input signal. You can freely stop and restart the analysis. Click Match "
              "when ready.");
    EXPECT_TRUE(f.button(Panel::kMatch).enabled.get());

    // A file that is not a spectrum changes nothing.
    const std::string broken = folder.file("broken.spectrum");
    std::FILE* out = std::fopen(broken.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("not a spectrum", out);
    // Closing writes the buffered text to the disk; without it the panel could find an empty file
    // instead of one with wrong content.
    std::fclose(out);
    f.panel().referenceFileChosen(broken);
    ASSERT_EQ(f.ui->boxes.size(), 3u);
    EXPECT_EQ(f.ui->boxes.back(), std::string{Panel::kLoadFailedText} + broken);
    // The type, label and path still describe the earlier file: a file has to be read successfully
    // before it may replace the reference in use.
    EXPECT_EQ(f.panel().referenceType, Panel::kFileReference);
    EXPECT_EQ(f.button(Panel::kReference).label(0).text.get(), "Bright Mix.v2");
    EXPECT_EQ(f.panel().referencePath, frameworkPathOf(saved));
}

TEST(KelMEQMatchPanel, theReferenceMenuOffersInputExternalTheFilesAndSave) {
    MatchWindow f;
    f.clickEQMatch();
    auto& menu = static_cast<gui::testing::FakePopupMenu&>(*f.panel().referenceMenu);
    menu.pick = {0};
    MatchWindow::click(f.button(Panel::kReference));
    EXPECT_EQ(f.panel().referenceType, Panel::kInputReference) << "picking Input";

    // An empty pick opens the menu and closes it without a choice. The entries can then be read in
    // the state they have after Input was chosen.
    menu.pick = {};
    MatchWindow::click(f.button(Panel::kReference));
    std::vector<std::string> texts;
    for (int i = 0; i < menu.count(); ++i) texts.push_back(menu.item(i)->text.get());
    EXPECT_EQ(texts, (std::vector<std::string>{"Input", "External: Side Chain", "-", "(No Saved Reference Spectrums)",
                                               "-", "Save Input As Reference Spectrum"}));
    // The tick shows the reference in use, so it has to sit on Input after the first pick and not
    // on the external spectrum.
    EXPECT_TRUE(menu.item(0)->ticked.get());
    EXPECT_FALSE(menu.item(1)->ticked.get());
    // The placeholder stands in for the list of files and is disabled, since there is nothing to
    // choose.
    EXPECT_FALSE(menu.item(3)->enabled.get());

    menu.pick = {1};
    MatchWindow::click(f.button(Panel::kReference));
    EXPECT_EQ(f.panel().referenceType, Panel::kExternalReference);
    EXPECT_EQ(f.button(Panel::kReference).label(0).text.get(), "Side Chain");
}

/** The panel in both states, painted with the window and saved zoomed: the captions under the buttons while
    analysing, the slider with its count while matching. */
TEST(KelMEQMatchPanel, capturesTheAnalyseAndMatchStates) {
    MatchWindow f;
    f.openAndRecord();
    f.ui->advance(1000);
    // Paints the whole window and cuts the panel out of it, because the panel lets the window
    // behind it show through. The saved picture is enlarged by 2, but the returned bitmap is not,
    // so one pixel is one panel point in the checks below.
    const auto paintPanel = [&](const char* name) {
        auto whole = f.ui->createBitmap();
        whole->setSize(f.root().bounds().width(), f.root().bounds().height());
        gui::Control::paintTree(f.root(), whole->getCanvas());
        const gui::BasicRect<float> r = frameOf(f.panel());
        auto part = f.ui->createBitmap();
        part->setSize(r.width(), r.height());
        part->getCanvas().drawBitmap(*whole, {0.0f, 0.0f, r.width(), r.height()}, r.topLeft(), 255);
        EXPECT_TRUE(kelmtest::writeCapture(*part, name, 2));
        return part;
    };
    // Has to be painted before the click on Match, as both states share one panel and the first
    // picture could not be made afterwards.
    const std::unique_ptr<gui::Bitmap> analysing = paintPanel("kelm-eqmatch-analyse.png");
    MatchWindow::click(f.button(Panel::kMatch));
    f.ui->advance(1000);
    const std::unique_ptr<gui::Bitmap> matching = paintPanel("kelm-eqmatch-match.png");

    // In panel points: what a user looks for in each picture.
    const auto brightest = [](const gui::Bitmap& b, gui::BasicRect<float> r) {
        int most = 0;
        for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y)
            for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x) {
                const gui::Color c = b.getPixel(x, y);
                most = std::max(most, (c.red + c.green + c.blue) / 3);
            }
        return most;
    };
    // These rectangles are the window places from the layout test less the panel's corner at 496,
    // 382: the captions at 520, 487 become 24, 105 and the slider at 598, 464 becomes 102, 82.
    const gui::BasicRect<float> captions{24, 105, 298, 114};   // EQMatchLabels under the buttons
    const gui::BasicRect<float> slider{102, 82, 202, 98};      // the match slider's track
    const gui::BasicRect<float> instructions{60, 24, 294, 72}; // the text beside the icon
    const gui::BasicRect<float> icon{20, 28, 52, 60};
    // The background is not black, so the two pictures are compared with each other, with a margin
    // of 20, instead of against a fixed brightness.
    EXPECT_GT(brightest(*analysing, captions), brightest(*matching, captions) + 20) << "captions only while analysing";
    EXPECT_GT(brightest(*analysing, instructions), 90) << "the instructions are readable";
    EXPECT_GT(brightest(*matching, instructions), 90);
    EXPECT_GT(brightest(*analysing, icon), 90) << "the status icon shows";
    const gui::BasicRect<float> cancel{295, 18, 311, 34};
    // Lies inside the Match button, which spans 233 to 301 here, so the button's edges cannot pass
    // for bright text.
    const gui::BasicRect<float> matchText{245, 84, 289, 96};
    EXPECT_GT(brightest(*analysing, cancel), 90) << "the cancel cross shows in both states";
    EXPECT_GT(brightest(*matching, cancel), 90);
    EXPECT_GT(brightest(*analysing, matchText), 200) << "Match > is enabled, its text white";
    int sliderChange = 0;
    for (int y = static_cast<int>(slider.top); y < static_cast<int>(slider.bottom); ++y)
        for (int x = static_cast<int>(slider.left); x < static_cast<int>(slider.right); ++x)
            if (analysing->getPixel(x, y) != matching->getPixel(x, y)) ++sliderChange;
    // The area has 100 by 16, so 1600 pixels. An eighth of them has to differ, far more than small
    // differences along edges would give.
    EXPECT_GT(sliderChange, 200) << "the slider replaces the reference button while matching";
}

} // namespace eqmatchpaneltest
