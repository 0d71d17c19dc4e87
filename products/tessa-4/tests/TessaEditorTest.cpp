/*
 * Drives the editor's form without a window and checks both directions of its traffic. Values set
 * in the plug-in reach the form through idle; knob turns and clicks on the form reach the plug-in,
 * and the scripted host records the automation they send. Tests therefore change one side, call
 * idle where the form has to take values up, and read the other side. The remaining tests cover
 * what the form draws or opens: meters, labels, response curves, the chart's zoom, the manual and
 * the rendered picture.
 */
#include "products/tessa-4/TessaEditor.h"
#include "products/tessa-4/tests/TessaTesting.h"

#include "platform/settings/SettingsStore.h"
#include "platform/vcl/Shell.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using namespace tessa4;
using tessa4::testing::Instance;
using tessa4::testing::normalisedFrequency;
using tessa4::testing::normalisedGain;
using vst2::testing::ScriptedHost;

/** The form headless on its software canvas, fed by a plug-in under the scripted host as the bridge's idle
    feeds it. */
class TessaForm : public ::testing::Test {
protected:
    // Hands over the program and the values first, because UpdateControls then brings the controls
    // into line with what the form was given. A test that reads a knob, image or curve after
    // fx.set has to call this in between.
    void idle() {
        form.setProgram(fx.effect->getProgram());
        form.setValues(fx.effect->currentValues());
        form.UpdateControls();
    }
    // Goes through the whole record so that the last value sent for the index wins. Parameter
    // values lie between 0 and 1, so -1 can only mean that nothing was sent.
    float sent(int index) const {
        float last = -1.0f;
        for (const auto& [i, v] : host.automations())
            if (i == index) last = v;
        return last;
    }
    // k has to be a channel parameter, below kChannelParameters: the same parameter of the right
    // channel lies exactly that many indices further on.
    void setBoth(int k, float v) {
        fx.set(k, v);
        fx.set(k + kChannelParameters, v);
    }

    // Members are built in this order and destroyed in reverse. The form takes fx.effect in its
    // constructor, so it has to stay below fx.
    ScriptedHost host;
    Instance fx;
    TPluginEditorWindow form{fx.effect};
};

// In link mode a knob stands at the mean of the two channels, and turning it adds the same amount
// to both. From 0.8 and 0.6 the knob shows 70; turned to 90 it adds 0.2 and sends 1.0 and 0.8. At
// 95 the left value would be 1.05 and is held at 1.0, while the right one goes on to 0.85.
TEST_F(TessaForm, turnsBothChannelsInLinkModeKeepingTheirDifference) {
    fx.set(kGain1, 0.8f);
    fx.set(kGain1 + kChannelParameters, 0.6f);
    idle();
    EXPECT_EQ(form.knob(kGain1).Position, 70) << "the knob shows the mean";
    struct Case {
        int position;
        float left, right;
    };
    for (const Case& c : {Case{90, 1.0f, 0.8f}, Case{95, 1.0f, 0.85f}}) {
        SCOPED_TRACE(c.position);
        // Without this, sent could return a value recorded for the case before.
        host.clearCalls();
        form.knob(kGain1).setPosition(c.position);
        EXPECT_NEAR(sent(kGain1), c.left, 1e-6);
        EXPECT_NEAR(sent(kGain1 + kChannelParameters), c.right, 1e-6);
    }
    form.ParameterClick(2);
    idle();
    EXPECT_EQ(form.editMode(), 2);
    EXPECT_EQ(form.knob(kGain1).Position, 85) << "mode 2 shows the right channel";
    host.clearCalls();
    form.knob(kGain1).setPosition(40);
    // One single call in the record proves that the left channel is left alone in mode 2; checking
    // the right value would not show that.
    EXPECT_EQ(host.automations().size(), 1u);
    EXPECT_NEAR(sent(kGain1 + kChannelParameters), 0.4f, 1e-6);
}

// Ctrl sends 0.5 for both channels at the press. Shift then refines the dial from 100 to 1000
// steps: the middle becomes 500, and 50 pixels upwards, where y falls, give 550 and a value of
// 0.55.
TEST_F(TessaForm, returnsACtrlClickedKnobToTheMiddleAndRefinesItWithShift) {
    fx.set(kFreq1 + 2, 0.9f);
    fx.set(kFreq1 + 2 + kChannelParameters, 0.9f);
    idle();
    vcl::TDIBDial& dial = form.knob(kFreq1 + 2);
    // The point is taken from the dial's own position, so the mouse events find this knob wherever
    // the form places it.
    const vcl::Point inside{dial.Left + 24, dial.Top + 24};
    form.mouseDown(vcl::TMouseButton::mbLeft, {false, true}, inside);
    form.mouseUp(vcl::TMouseButton::mbLeft, {false, true}, inside);
    EXPECT_EQ(sent(kFreq1 + 2), 0.5f);
    EXPECT_EQ(sent(kFreq1 + 2 + kChannelParameters), 0.5f);
    EXPECT_EQ(form.valueLabel(kFreq1 + 2).Caption, "948.6");
    form.mouseDown(vcl::TMouseButton::mbLeft, {true, false}, inside);
    form.mouseMove({true, false}, {inside.x, inside.y - 50});
    form.mouseUp(vcl::TMouseButton::mbLeft, {true, false}, {inside.x, inside.y - 50});
    EXPECT_EQ(dial.Max, 1000);
    EXPECT_EQ(dial.Position, 550) << "50 pixels move 50 of 1000";
    EXPECT_NEAR(sent(kFreq1 + 2), 0.55f, 1e-6);
}

TEST_F(TessaForm, comparesTwoSlotsAndRecallsTheProgramsFactoryValues) {
    fx.dispatch(effSetProgram, 0, 1);
    idle();
    // A copy of the values, not a view of them, since the plug-in's values change several times
    // before the comparisons below.
    const auto before = fx.effect->currentValues();
    // The first click switches to slot B, which has not been used yet and so holds program 0's
    // factory values; the second click brings slot A back with program 1 as it was left.
    form.ABcompareClick();
    idle();
    EXPECT_EQ(form.activeSlotIndex(), 1);
    EXPECT_EQ(fx.get(kOn1), factoryValue(0, kOn1)) << "slot B holds Full Reset";
    form.ABcompareClick();
    idle();
    EXPECT_EQ(fx.effect->currentValues(), before) << "twice restores the settings of before";

    form.knob(kGain1 + 1).setPosition(10);
    form.SwitchClick(kOn1 + 4);
    idle();
    // Guards the recall check: if the knob and the switch had changed nothing, the factory values
    // would be found below even with a recall that does nothing.
    EXPECT_NE(fx.effect->currentValues(), before);
    form.RecallSwitchClick();
    idle();
    for (int i = 0; i < kParameterCount; ++i)
        EXPECT_EQ(fx.get(i), factoryValue(1, i)) << i;
    EXPECT_EQ(form.activeSlot(), fx.effect->currentValues()) << "every parameter taken up again";

    // Reset puts gains at 0.5, which is 0 dB, and turns bands and slopes off. The frequency is
    // compared with program 1's value because reset must not fall back on program 0.
    form.ResetClick();
    idle();
    EXPECT_EQ(fx.get(kGain1), 0.5f);
    EXPECT_EQ(fx.get(kOn1), 0.0f);
    EXPECT_EQ(fx.get(kLowSlope), 0.0f);
    EXPECT_EQ(fx.get(kFreq1), factoryValue(1, kFreq1)) << "nothing else changes";
}

// Each switch and each selector position has its own lit image, shown at opacity 255 and hidden at
// 0. Switch4 belongs to band 3, at kOn1 + 2. Slope positions count down in quarters from 1.0, so
// position 1 is 0.75 and position 4 is 0.
TEST_F(TessaForm, togglesSwitchesAndSelectsSlopesThroughThePlugIn) {
    idle();
    EXPECT_EQ(form.image("Switch4").Opacity, 0);
    form.SwitchClick(kOn1 + 2);
    idle();
    EXPECT_EQ(fx.get(kOn1 + 2), 1.0f);
    EXPECT_EQ(form.image("Switch4").Opacity, 255);
    form.LowSlopeClick(1);
    form.EQTypeClick(3);
    idle();
    EXPECT_EQ(fx.get(kLowSlope), 0.75f);
    EXPECT_EQ(form.image("LowSlope1").Opacity, 255);
    EXPECT_EQ(form.image("LowSlope4").Opacity, 0);
    EXPECT_EQ(form.image("EQType3").Opacity, 255);
    EXPECT_EQ(form.image("EQType2").Opacity, 0);
}

TEST_F(TessaForm, fillsTheMetersTwoPixelsPerDecibelAndHoldsThePeaks) {
    // The rows build on each other because the readout holds the highest level seen so far. The
    // bar spans 80 pixels from -40 dB up to 0 dB: 0.5 is -6.02 dB, and 33.98 dB above the bottom
    // at two pixels each gives 68.
    struct Case {
        float left, right;
        int leftHeight, rightHeight;
        const char* readout;
    };
    const Case cases[] = {
        {1e-20f, 1e-20f, 0, 0, "  -oo | -oo"},
        {1.0f, 0.01f, 80, 0, " 0.00 | -40.0"},
        {0.5f, 0.1f, 68, 40, " 0.00 | -20.0"}, // the peaks hold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readout);
        form.UpdateMeter(c.left, c.right);
        EXPECT_EQ(form.meterHeight(0), c.leftHeight);
        EXPECT_EQ(form.meterHeight(1), c.rightHeight);
        // The image covers the unlit part of the meter, so its height is what the lit part leaves
        // of 80 pixels.
        EXPECT_EQ(form.image("Meter_L").Height, 80 - c.leftHeight);
        EXPECT_EQ(form.meterLabel().Caption, c.readout);
    }
    form.UpdateMeter(1e6f, 1e-20f); // +120 dB
    EXPECT_EQ(form.meterLabel().Caption, "  99+ | -20.0");
    // A click forgets the held peaks. The silent update after it is needed to show that: silence
    // alone would have left 99+ and -20.0 standing.
    form.MeterLabelClick();
    form.UpdateMeter(1e-20f, 1e-20f);
    EXPECT_EQ(form.meterLabel().Caption, "  -oo | -oo");
}

TEST_F(TessaForm, writesKnobLabelsInFiveCharactersWithoutATrailingPoint) {
    struct Case {
        int k;
        double v;
        const char* text;
    };
    // Texts are cut to five characters. 1000 would end in its decimal point, which becomes a
    // space, while 20000 fills the five places without one.
    const Case cases[] = {
        {kFreqLowCut, 1.0, "1000 "}, {kFreqHighCut, 1.0, "20000"}, {kGain1, 0.0, "-20.0"},
        {kGain1, 0.5, "0.000"},      {kQ1, 0.5, "3.162"},          {kFreq1, 0.0, "20.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(form.editBoxText(c.k, c.v), c.text) << c.k;
    EXPECT_EQ(form.valueLabel(kFreqLowCut).Caption, "20.00") << "FormCreate shows the value for 0";
}

// With each section flat, a curve is the output gain alone, so 10 dB has to show at each point of
// both series. The second half puts a band at 1 kHz with a value of 0.8, which is 40 * 0.8 - 20 =
// 12 dB.
TEST_F(TessaForm, drawsFlatCurvesAtTheOutputGainAndABandAtItsExactGain) {
    setBoth(kGainOut, normalisedGain(10.0));
    idle();
    form.RefreshResponses();
    for (int i = 0; i < ResponseCurves::kPoints; ++i) {
        EXPECT_NEAR(form.chart().series(0).data()[static_cast<std::size_t>(i)].y, 10.0, 1e-4) << i;
        EXPECT_NEAR(form.chart().series(1).data()[static_cast<std::size_t>(i)].y, 10.0, 1e-4) << i;
    }
    setBoth(kGainOut, 0.5f);
    setBoth(kFreq1 + 2, normalisedFrequency(kFreq1 + 2, 1000.0));
    setBoth(kGain1 + 2, 0.8f);
    fx.set(kOn1 + 2, 1.0f);
    idle();
    const auto& curve = form.chart().series(0).data();
    std::size_t nearest = 0;
    // Uses the same measure of distance as the curve's own code, so both pick the same point. In
    // 300 points from 10 Hz to 20 kHz that is the one at about 996 Hz, which carries the exact
    // gain although it is not the centre.
    for (std::size_t i = 0; i < curve.size(); ++i)
        if (std::fabs(1000.0 / curve[i].x - 1.0) < std::fabs(1000.0 / curve[nearest].x - 1.0)) nearest = i;
    EXPECT_NEAR(curve[nearest].y, 12.0, 1e-5);
    // Setting one point to the exact gain must not leave it below a neighbour, so no point may
    // rise above 12 dB.
    for (const auto& p : curve)
        EXPECT_LE(p.y, 12.0 + 1e-5);
    EXPECT_NEAR(form.chart().series(1).data()[nearest].y, 12.0, 1e-5);
}

TEST_F(TessaForm, marksOnlyTheSectionsAParameterAffects) {
    struct Case {
        int index;
        std::vector<int> sections;
    };
    const Case cases[] = {
        {kGain1 + 2, {3}},        {kFreq1 + 2 + kChannelParameters, {10}}, {kQLowCut, {0}},
        {kFreqHighCut, {6}},      {kLowShelf, {1, 8}},                      {kOn1 + 4, {5, 12}},
        {kHighSlope, {6, 13}},    {kEqType, {1, 2, 3, 4, 5, 8, 9, 10, 11, 12}}, {kGainOut, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // A fresh object for each case, since flag only adds marks and those of the case before
        // would still be set.
        ResponseCurves curves;
        curves.flag(c.index);
        std::vector<int> marked;
        for (int s = 0; s < ResponseCurves::kSections; ++s)
            if (curves.isFlagged(s)) marked.push_back(s);
        EXPECT_EQ(marked, c.sections);
    }
}

TEST_F(TessaForm, zoomsTheChartInsideItsRangeAndKeepsTheRangeForAnEmptyOrInvertedOne) {
    struct Case {
        double minimum, maximum;
        double shownMin, shownMax;
        const char* catches;
    };
    // The order of the rows matters: the last two are refused and so have to show the 5 to 20 kHz
    // range that the third one left.
    const Case cases[] = {
        {1000.0, 2000.0, 1000.0, 2000.0, "300 points inside 1 to 2 kHz"},
        {25000.0, 30000.0, 10000.0, 20000.0, "a zoom starting at 20 kHz or above"},
        {5000.0, 40000.0, 5000.0, 20000.0, "the top held at 20 kHz"},
        {1500.0, 1500.0, 5000.0, 20000.0, "an empty range keeps the one before"},
        {3000.0, 1000.0, 5000.0, 20000.0, "an inverted range keeps the one before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Sets the axis as a zoom drag would; Chart1Zoom then corrects the axis and recomputes the
        // points for the range that results.
        form.chart().BottomAxis.SetMinMax(c.minimum, c.maximum);
        form.Chart1Zoom();
        EXPECT_NEAR(form.chart().BottomAxis.Minimum, c.shownMin, 1e-6);
        EXPECT_NEAR(form.chart().BottomAxis.Maximum, c.shownMax, 1e-6);
        const auto& points = form.chart().series(0).data();
        ASSERT_EQ(points.size(), 300u);
        EXPECT_NEAR(points.front().x, c.shownMin, 1e-6);
        EXPECT_NEAR(points.back().x, c.shownMax, 1e-6 * c.shownMax);
    }
    form.AutoScaleClick();
    EXPECT_EQ(form.displayScale().Caption, "Auto Scale");
    EXPECT_TRUE(form.chart().LeftAxis.Automatic);
    form.AutoScaleClick();
    EXPECT_EQ(form.displayScale().Caption, "Fixed Scale");
    EXPECT_EQ(form.chart().LeftAxis.Minimum, -20.1);
}

TEST_F(TessaForm, opensOnlyAnExistingPdfManualAndAWebAddress) {
    std::vector<std::string> opened;
    // Records the target in place of opening it. The hook holds a reference to opened, so it has
    // to be removed before that local goes away.
    vcl::setShellOpenHookForTesting([&](const std::string& target) {
        opened.push_back(target);
        return true;
    });
    // The process number keeps test processes that run at the same time out of each other's
    // folders.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tessa4-manual-" + std::to_string(getpid()));
    // A folder whose name ends in .pdf shows that the ending alone is not enough to have it
    // opened.
    std::filesystem::create_directories(root / "folder.pdf");
    std::ofstream(root / "Manual.pdf") << "%PDF-1.4";
    std::ofstream(root / "script.sh") << "#!/bin/sh";
    // Has to come before the key is created, so that the key is written below this temporary root
    // and not in the user's settings.
    platform::setSettingsRootForTesting((root / "registry").string());
    auto key = platform::SettingsKey::create(platform::Hive::machine, "Software\\Vostrand Audio\\Tessa-4");
    ASSERT_TRUE(key);
    struct Case {
        std::string path;
        bool isOpened;
        const char* catches;
    };
    const Case cases[] = {
        {(root / "Manual.pdf").string(), true, "an existing PDF file"},
        {(root / "missing.pdf").string(), false, "a missing file"},
        {(root / "folder.pdf").string(), false, "a folder"},
        {(root / "script.sh").string(), false, "no PDF file"},
        {"--help.pdf", false, "an option, not a file"},
        {"", false, "no path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        opened.clear();
        ASSERT_TRUE(key->writeText("Manual", c.path));
        form.UsersManualClick();
        EXPECT_EQ(opened, c.isOpened ? std::vector<std::string>{c.path} : std::vector<std::string>{});
    }
    opened.clear();
    form.LogoClick();
    ASSERT_EQ(opened.size(), 1u);
    // rfind with start position 0 looks at the beginning of the text alone, so this is a test for
    // the prefix.
    EXPECT_EQ(opened[0].rfind("https://", 0), 0u);
    vcl::setShellOpenHookForTesting({});
    platform::setSettingsRootForTesting(std::nullopt);
    std::filesystem::remove_all(root);
}

TEST_F(TessaForm, paintsTheChassisKnobsLabelsSelectorsMetersAndCurves) {
    fx.dispatch(effSetProgram, 0, 1);
    // The right channel's curve is raised by 8 dB. Lying on top of each other, one line would hide
    // the other and its colour count would fail.
    fx.set(kGainOut + kChannelParameters, normalisedGain(8.0)); // the curves apart
    idle();
    form.UpdateMeter(0.5f, 0.25f);
    const vcl::Image shot = form.render();
    const std::string path = platform::x11::testing::saveCapture(shot, "tessa4-form");
    EXPECT_FALSE(path.empty());
    using platform::x11::testing::countPixels;
    // The curves: green and red lines in the chart's plotting area.
    const vcl::Rect plot = form.chart().plotArea();
    EXPECT_GT(countPixels(shot, plot, 0x00C800, 10), 200);
    EXPECT_GT(countPixels(shot, plot, 0xFF0000, 10), 200);
    // Every knob shows its face, and its label text on the label's dark ground.
    for (int k = 0; k < TPluginEditorWindow::kKnobs; ++k) {
        const vcl::TDIBDial& dial = form.knob(k);
        EXPECT_GT(countPixels(shot, dial.bounds(), 0x000000, 20), 0) << "the knob's keyed corners show the chassis";
        const vcl::TLabel& label = form.valueLabel(k);
        EXPECT_GT(countPixels(shot, label.bounds(), 0xFFFFE1, 60), 4) << k;
    }
    // The lit selectors: program 1's low slope 48 dB/oct and link mode.
    EXPECT_GT(countPixels(shot, form.image("LowSlope0").bounds(), 0xFFAA14, 60), 20);
    EXPECT_EQ(countPixels(shot, form.image("LowSlope4").bounds(), 0xFFAA14, 60), 0);
    EXPECT_GT(countPixels(shot, form.image("Parameter0").bounds(), 0xFFAA14, 60), 20);
    // The meters: -6 dB lights 68 of 80 pixels, -12 dB 56.
    EXPECT_EQ(form.image("Meter_L").Height, 12);
    EXPECT_EQ(form.image("Meter_R").Height, 24);
}

} // namespace
