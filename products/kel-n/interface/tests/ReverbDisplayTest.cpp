/*
 * Checks the reverb display's own behaviour on top of the general EQ controller: the decay scale's
 * labels, the decay factor of each column, the limits on band curves, the dimming of one EQ while
 * the other is hovered, and where new bands go. Tests set bands through the fixture, let the
 * display recompute by a render or an update call, then read its public state. Two numberings run
 * through the cases: curves 0 to 5 are decay bands and 6 to 11 post bands, while result curve 0 is
 * the post sum and 1 the decay sum.
 */
#include "products/kel-n/interface/ReverbDisplay.h"

#include "ReverbFixture.h"

#include "dravenlit/gui/Control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using kelntest::ReverbFixture;
using kelntest::Shape;

TEST(ReverbDisplayScale, labelsEveryOctaveFrom200To12PercentForEachDisplayRange) {
    const std::vector<std::string> expected{"200%", "100%", "50%", "25%", "12%"};
    for (const float range : {9.0f, 18.0f, 30.0f}) {
        SCOPED_TRACE(range);
        ReverbFixture f;
        f.display.gainRange.set(range);
        // The labels are read after a render, so that they reflect the range just set.
        f.render();
        std::vector<std::string> texts;
        for (const auto& l : f.display.decayLabels())
            texts.push_back(l.text);
        EXPECT_EQ(texts, expected);
        const float h = f.display.plotHeight();
        // The fixture's scale runs from 2.0 to 0.125, and log2(2 / 0.125) = 4. The first label
        // therefore sits at the top of the plot and the fifth exactly one plot height below it.
        EXPECT_FLOAT_EQ(f.display.decayPixelsPerOctave, h / 4.0f) << "four octaves over the plot's height";
        ASSERT_EQ(f.display.decayLabels().size(), 5u);
        EXPECT_FLOAT_EQ(f.display.decayLabels().front().y, f.display.topMargin.get() + f.display.inset.get());
        EXPECT_FLOAT_EQ(f.display.decayLabels().back().y,
                        f.display.topMargin.get() + f.display.inset.get() + h);
    }
}

TEST(ReverbDisplayScale, factorsOrStepsThatLeaveNothingToWalkDrawNoLabels) {
    struct Case {
        float maximum, minimum;
        const char* catches;
    };
    const Case cases[] = {
        {1.0f, 0.0625f, "the step falls back to log2 of the maximum, 0: the loop would never end"},
        {0.5f, 0.03125f, "a negative step walks upwards for ever"},
        {2.0f, 2.0f, "no span: the grid ratio divides by zero"},
        {0.5f, 2.0f, "a maximum below the minimum"},
        {0.0f, 0.125f, "a factor of 0 has no logarithm"},
        {2.0f, -1.0f, "nor has a negative one"},
    };
    // Each pair is tried twice: on the static function alone, and through a display that has to
    // render with it, where neither labels nor scale lines may appear. A loop that failed to end
    // would hang the test here instead of failing an expectation.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_TRUE(ReverbDisplay::decayLabelValues(c.maximum, c.minimum, 18).empty());
        ReverbFixture f;
        f.display.maximumDecayFactor.set(c.maximum);
        f.display.minimumDecayFactor.set(c.minimum);
        f.render();
        EXPECT_TRUE(f.display.decayLabels().empty());
        EXPECT_TRUE(f.display.decayScaleLines.empty());
    }
    EXPECT_TRUE(ReverbDisplay::decayLabelValues(2.0f, 0.125f, 0).empty()) << "no range, no grid to follow";
}

// The values are octaves, not factors: they start at log2(2) = 1 and go down by 1/3 to log2(0.5) =
// -1, which is six steps and so seven values. Over the usual four octaves the same grid would give
// 6 / 4 = 1.5 labels per octave, which is not whole, and the step is one octave instead.
TEST(ReverbDisplayScale, aGridThatDividesTheOctavesEvenlyTakesItsStep) {
    // 200 % to 50 % is two octaves; an 18 dB range has six grid intervals: three labels per octave.
    const std::vector<float> v = ReverbDisplay::decayLabelValues(2.0f, 0.5f, 18);
    ASSERT_EQ(v.size(), 7u);
    EXPECT_NEAR(v[1], 1.0f - 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(v.back(), -1.0f, 1e-5f);
}

TEST(ReverbDisplayScale, labelTextsRoundByTheirSize) {
    struct Case {
        float factor;
        const char* text;
    };
    // Small percentages lose their fraction instead of rounding up: 12.5 becomes 12% and 17.68
    // becomes 17%. Large ones go to a coarser step, so 141.42 becomes 140%.
    const Case cases[] = {{2.0f, "200%"},  {1.0f, "100%"},       {0.5f, "50%"},        {0.25f, "25%"},
                          {0.125f, "12%"}, {1.4142135f, "140%"}, {0.35355339f, "35%"}, {0.17677669f, "17%"}};
    for (const Case& c : cases)
        EXPECT_EQ(ReverbDisplay::decayLabelText(c.factor), c.text) << c.factor;
}

TEST(ReverbDisplayDecayFactors, areExactlyOneWithoutADecayBandAndFollowTheSumOtherwise) {
    // 601 columns: the factors (width + 4) are not a multiple of four long.
    ReverbFixture f(601.0f);
    f.usePostBand(0, Shape::Bell, 1000.0f, 12.0f);
    f.display.updateDecayFactors();
    ASSERT_EQ(f.display.decayFactors.size(), 605u);
    for (const float x : f.display.decayFactors)
        ASSERT_EQ(x, 1.0f) << "a post band does not count";

    struct Case {
        float rate;
        float factor;
        const char* catches;
    };
    // The factor is 10^(0.3 × octaves), which is close to a power of two but not equal to it: one
    // octave gives 1.9953, not 2. The expected values have to keep that difference, as the
    // tolerance is 1e-4.
    const Case cases[] = {{0.0f, 1.0f, "a sum of 0 is the factor 1"},
                          {1.0f, 1.9952623f, "+1 octave: 10^0.3"},
                          {-1.0f, 0.5011872f, "-1 octave: 10^-0.3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        f.useDecayBand(0, Shape::Bell, 1000.0f, c.rate);
        f.display.updateDecayFactors();
        ASSERT_EQ(f.display.decayFactors.size(), 605u);
        // The factors begin with margin columns left of the plot, so a screen x needs kMargin
        // added before it can index them.
        const auto column = static_cast<std::size_t>(f.decayCurve(0).handleX) + EQController::kMargin;
        EXPECT_NEAR(f.display.decayFactors[column], c.factor, 1e-4f);
        EXPECT_NEAR(f.display.decayFactors.front(), 1.0f, 1e-3f) << "far from the band nothing changes";
    }
    f.decayCurve(0).setEnableState(0);
    // Setting the enable state directly is followed by an explicit invalidation, as useDecayBand
    // does it. This test is about the computed values; the next one covers the display noticing an
    // edit by itself.
    f.display.invalidateDecayFactors();
    f.display.updateDecayFactors();
    EXPECT_EQ(f.display.decayFactors[300], 1.0f) << "a disabled band counts no more";
}

TEST(ReverbDisplayDecayFactors, followAnEditOfADecayBandOnTheNextFrame) {
    ReverbFixture f;
    f.useDecayBand(0, Shape::Bell, 1000.0f, 1.0f);
    // This first frame has to compute the factors for +1 octave. Without it the second check could
    // pass on a first computation and would not show that an edit makes existing factors stale.
    f.display.updateSpectra(40.0f);
    const auto column = static_cast<std::size_t>(f.decayCurve(0).handleX) + EQController::kMargin;
    EXPECT_NEAR(f.display.decayFactors[column], 1.9952623f, 1e-4f);
    // A parameter notice, as the window passes it on: no one marks the factors stale by hand.
    f.decay[0]->rate.setValue(-1.0f, 0);
    f.decayCurve(0).setValue(EQController::kGain, f.decay[0]->rate.value(), 0);
    f.display.updateSpectra(40.0f);
    EXPECT_NEAR(f.display.decayFactors[column], 0.5011872f, 1e-4f);
}

TEST(ReverbDisplayCurves, aNotchDrawsATwelfthOfItsResponseAndStillReachesTheBottom) {
    ReverbFixture f;
    f.useDecayBand(0, Shape::Notch, 1000.0f, 0.0f);
    f.useDecayBand(1, Shape::Bell, 1000.0f, 0.0f);
    EXPECT_FLOAT_EQ(f.decayCurve(0).responseScale(), 1.0f / 12.0f);
    EXPECT_FLOAT_EQ(f.decayCurve(1).responseScale(), 0.5f);
    f.decayCurve(0).updateGraph();
    const auto column = static_cast<std::size_t>(f.decayCurve(0).handleX) + EQController::kMargin;
    // y grows downwards, so "greater or equal" means at or below the line. -3 octaves is
    // log2(0.125), the lower end of the fixture's scale, and the notch has to get there even with
    // its response scaled to a twelfth.
    EXPECT_GE(f.decayCurve(0).curveGraph[column], f.display.decayLine().y(-3.0f)) << "below the 12.5 % line";
}

// The limit depends on the band's shape, so the shape is set first and the same 0.9 is then given
// to both bands: the shelf holds 0.5, the bell 0.9.
TEST(ReverbDisplayCurves, aShelfQStopsAtTheMiddleOfItsRange) {
    ReverbFixture f;
    f.useDecayBand(0, Shape::LowShelfCentred, 200.0f, 0.5f);
    f.decayCurve(0).setValue(EQController::kQ, 0.9f, 2);
    EXPECT_FLOAT_EQ(f.decayCurve(0).value(EQController::kQ), 0.5f);
    f.useDecayBand(1, Shape::Bell, 200.0f, 0.5f);
    f.decayCurve(1).setValue(EQController::kQ, 0.9f, 2);
    EXPECT_FLOAT_EQ(f.decayCurve(1).value(EQController::kQ), 0.9f) << "a bell keeps its whole range";
}

TEST(ReverbDisplayCurves, postBandsHaveSlopesOnlyAsCuts) {
    ReverbFixture f;
    f.usePostBand(0, Shape::HighPass, 80.0f, 0.0f);
    f.postCurve(0).setValue(EQController::kSlope, 3.0f, 2); // 48 dB/oct
    EXPECT_EQ(f.postCurve(0).slope(), EQFilter::Slope48);
    f.usePostBand(1, Shape::Bell, 80.0f, 3.0f);
    // The bell is given the same value as the cut above, yet its slope still reads as 12 dB per
    // octave.
    f.postCurve(1).setValue(EQController::kSlope, 3.0f, 2);
    EXPECT_EQ(f.postCurve(1).slope(), EQFilter::Slope12);
}

TEST(ReverbDisplayLayers, dimTheEQThatThePointerIsNotOver) {
    struct Case {
        int hoveredCurve;
        int hoveredBand;
        int decay, post;
        const char* state;
    };
    // Band 7 is post band 1 (6 + 1) and band 2 is a decay band; -1 stands for nothing hovered. One
    // fixture serves all the cases, so each sets both inputs again, and the last one shows that
    // both layers return to full alpha.
    const Case cases[] = {{0, -1, 110, 255, "the Post EQ sum hovered"},
                          {1, -1, 255, 110, "the decay sum hovered"},
                          {-1, 7, 110, 255, "a post band hovered"},
                          {-1, 2, 255, 110, "a decay band hovered"},
                          {-1, -1, 255, 255, "nothing hovered"}};
    ReverbFixture f;
    f.useDecayBand(2, Shape::Bell, 500.0f, 0.5f);
    f.usePostBand(1, Shape::Bell, 3000.0f, 6.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        f.display.hoveredResultCurve = c.hoveredCurve;
        f.display.setHoveredBand(c.hoveredBand);
        f.display.updateLayerAlphas();
        EXPECT_EQ(f.display.decayLayerAlpha, c.decay);
        EXPECT_EQ(f.display.postLayerAlpha.get(), c.post);
        // The alphas asked for a single band or a result curve have to agree with their layer, or
        // parts of one EQ would dim differently.
        EXPECT_EQ(f.display.resultCurveAlphaForBand(f.decayCurve(2)), c.decay);
        EXPECT_EQ(f.display.resultCurveAlphaForBand(f.postCurve(1)), c.post);
        EXPECT_EQ(f.display.resultCurveAlpha(*f.display.resultCurves()[1]), c.decay);
        EXPECT_EQ(f.display.resultCurveAlpha(*f.display.resultCurves()[0]), c.post);
    }
}

TEST(ReverbDisplayLayers, hoveringTheDecaySumDimsThePostEQAndTheRangeSelectorFollows) {
    ReverbFixture f;
    gui::Control selector(f.ui);
    f.display.rangeSelector = &selector;
    f.useDecayBand(0, Shape::Bell, 1000.0f, 1.0f);
    f.render();
    // On the decay sum, far from every handle.
    const float x = f.display.frequencyToX(40.0f);
    // Taking y from the drawn graph puts the pointer right on the curve. At 40 Hz it is well away
    // from the band's handle at 1 kHz, which could otherwise be hovered in its place.
    const float y = f.display.resultCurves()[1]->graph[static_cast<std::size_t>(x) + EQController::kMargin];
    f.display.mouseEntered();
    f.display.mouseMove({x, y}, 0);
    // Unlike in the test above, updateLayerAlphas is not called here: the mouse events alone have
    // to bring the alphas and the selector's opacity up to date.
    EXPECT_EQ(f.display.hoveredResultCurve, 1);
    EXPECT_EQ(f.display.postLayerAlpha.get(), 110);
    EXPECT_EQ(selector.opacity.get(), 110);
    f.display.mouseExited();
    EXPECT_EQ(f.display.postLayerAlpha.get(), 255);
    EXPECT_EQ(f.display.decayLayerAlpha, 255);
    EXPECT_EQ(selector.opacity.get(), 255);
    // The selector is declared after the fixture and so is destroyed before it; the display must
    // not keep a pointer to it.
    f.display.rangeSelector = nullptr;
}

TEST(ReverbDisplayBands, aClickInTheLowestFifthMakesADecayBandAndADragDoesNot) {
    struct Case {
        float fraction;
        int flags;
        bool decay;
        const char* catches;
    };
    // 200 points high: 160 is exactly 80 %.
    const Case cases[] = {{0.8f, 0, true, "exactly 80 % of the height already counts"},
                          {0.9f, 0, true, "further down too"},
                          {0.795f, 0, false, "just above it the base's choice: a post band"},
                          {0.8f, 1, false, "a band made by a drag is not forced onto the decay curve"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // A fresh fixture for each case leaves every band unused, so the index returned depends on
        // the click alone. At this height 0.795 is y = 159, one point above the limit.
        ReverbFixture f(600.0f, 200.0f);
        const int band = f.display.createBandAt({300.0f, c.fraction * 200.0f}, c.flags, -1);
        ASSERT_GE(band, 0);
        EXPECT_EQ(band < ReverbDisplay::kBandsPerEQ, c.decay) << "band " << band;
        EXPECT_EQ(f.display.curves()[static_cast<std::size_t>(band)]->enableState(), 1);
    }
    ReverbFixture f(600.0f, 200.0f);
    f.display.mouseDown(0, {300.0f, 160.0f}, gui::kMouseDoubleClick);
    f.display.mouseUp(0, {300.0f, 160.0f}, 0);
    EXPECT_EQ(f.decayCurve(0).enableState(), 1) << "a double click at 80 % makes the first decay band";
    // The bound parameter has to change along with the curve. The first post band keeps the state
    // 2, unused, which shows that the double click made no second band.
    EXPECT_EQ(f.decay[0]->state.entry(), ItemEnableState::enabled);
    EXPECT_EQ(f.postCurve(0).enableState(), 2);
}

TEST(ReverbDisplayBands, aDecayBandCreatedFromTheDecaySumGetsTheLargerProximityQ) {
    ReverbFixture f;
    f.useDecayBand(0, Shape::Bell, 1000.0f, 0.5f);
    f.usePostBand(0, Shape::Bell, 1000.0f, 6.0f);
    const float x = f.display.frequencyToX(1400.0f);
    // The qualified call runs the base class's version on the same display, which gives the value
    // to compare with. Only result curve 1, the decay sum, is raised by 2.5; for the post sum both
    // versions must agree.
    EXPECT_FLOAT_EQ(f.display.gainProximityFactor(x, 1),
                    2.5f * f.display.EQController::gainProximityFactor(x, 1));
    EXPECT_FLOAT_EQ(f.display.gainProximityFactor(x, 0), f.display.EQController::gainProximityFactor(x, 0));
}

} // namespace
