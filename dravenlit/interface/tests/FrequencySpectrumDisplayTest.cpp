/*
 * Checks the frequency display without a real window: a fake interface stands in for the platform,
 * and its clock moves only when a test advances it. The axis is logarithmic, with both range ends
 * held as base-2 logarithms of hertz, so a difference of 1 is one octave. The tests set a size
 * first, because positions, label density and plot resolution follow from it, and then read back
 * labels, line alpha, readout text or range. Plotters are added by reference and removed again
 * before the test ends.
 */
#include "dravenlit/interface/FrequencySpectrumDisplay.h"

#include "DisplayFakes.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/interface/SpectrumPlotter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using gui::testing::FakeInterface;

/** Records the alpha of every grid line drawn through the canvas. */
class AlphaProbe : public gui::Canvas::Owner {
public:
    const float& backingScale() const override { return scale; }
    // A grid line reaches the canvas as a bitmap, not through drawLine, so this is the one call
    // that records. It keeps the left edge and the alpha, and the remaining overrides exist to
    // satisfy the interface.
    void drawBitmap(const gui::Bitmap&, const gui::BasicRect<float>& d, gui::BasicPoint<float>, int alpha) override {
        drawn.push_back({d.left, alpha});
    }
    void drawBitmapWithMask(const gui::Bitmap&, const gui::BasicRect<float>&, gui::BasicPoint<float>, const gui::Bitmap&,
                            gui::BasicPoint<float>, int) override {}
    void fillCurveArea(const gui::Curve&, const gui::BasicRect<float>&, const gui::BasicRect<float>&,
                       gui::BasicPoint<float>, gui::Color, gui::Color) override {}
    void drawLine(const gui::BasicRect<float>&, gui::BasicPoint<float>, gui::BasicPoint<float>, gui::Color, float) override {}
    void drawGraphs(const gui::Canvas::GraphStyle&, const gui::BasicRect<float>&, const gui::BasicRect<float>&,
                    gui::BasicPoint<float>, int, int) override {}
    void fillRect(const gui::BasicRect<float>&, gui::Color) override {}
    gui::Color colorAt(gui::BasicPoint<float>) override { return {}; }
    void blendPixel(gui::BasicPoint<float>, gui::Color) override {}

    // A member because backingScale() returns a reference, which must stay valid after the call.
    float scale = 1.0f;
    std::vector<std::pair<float, int>> drawn;
};

TEST(FrequencySpectrumDisplay, labelsAnEightHundredPointScaleByDensity) {
    FakeInterface ui;
    FrequencySpectrumDisplay display(ui, nullptr);
    display.setSize(800.0f, 200.0f);
    std::vector<std::string> texts;
    for (const auto& label : display.scaleLabels()) texts.push_back(label.text);
    // At this width just the digits 1, 2 and 5 of each decade are labelled; 30 or 70 Hz would
    // stand too close to their neighbours.
    const std::vector<std::string> expected = {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"};
    EXPECT_EQ(texts, expected) << "10 Hz sits at x 0 and is not labelled";
    display.setSize(3000.0f, 200.0f);
    EXPECT_GT(display.scaleLabels().size(), expected.size()) << "a denser scale labels more digits";
}

TEST(FrequencySpectrumDisplay, fadesGridLinesNearTheEdges) {
    FakeInterface ui;
    FrequencySpectrumDisplay display(ui, nullptr);
    display.setSize(800.0f, 100.0f);
    AlphaProbe probe;
    gui::Canvas canvas(probe);
    canvas.clip.set({0.0f, 0.0f, 800.0f, 100.0f});
    // 10 Hz at x = 10: a range starting just below it.
    const float perOctave = display.axisLength() / (display.maximumFrequency.get() - display.minimumFrequency.get());
    // Solves for the lower end: with perOctave points to an octave, 10 points are 10 / perOctave
    // octaves, so starting that far below log2(10) puts 10 Hz at x = 10.
    display.minimumFrequency.set(std::log2(10.0f) - 10.0f / perOctave);
    // The upper end moves by the same amount. The span stays as it was, so the perOctave computed
    // above still holds.
    display.maximumFrequency.set(display.minimumFrequency.get() + display.axisLength() / perOctave);
    ASSERT_NEAR(display.frequencyToX(10.0f), 10.0f, 1e-3f);
    display.drawGridLine(canvas, 10);
    ASSERT_EQ(probe.drawn.size(), 1u);
    EXPECT_EQ(probe.drawn[0].second, 35);
    display.drawGridLine(canvas, 1000);
    EXPECT_EQ(probe.drawn[1].second, 128) << "away from the edges the line is whole";
}

TEST(FrequencySpectrumDisplay, formatsTheReadout) {
    FakeInterface ui;
    FrequencySpectrumDisplay display(ui, nullptr);
    display.setSize(800.0f, 100.0f);
    // Goes from hertz to a position, which readoutText turns back into hertz, so the expected
    // texts also need that round trip to be exact enough to print 440.0 and 2500.
    const auto at = [&](float hz) { return display.frequencyToX(hz); };
    EXPECT_EQ(display.readoutText(at(440.0f)), "440.0 Hz");
    EXPECT_EQ(display.readoutText(at(2500.0f)), "2500 Hz");
}

TEST(FrequencySpectrumDisplay, showsTheReadoutOnlyAfterTheMouseRestsAwayFromTheEnds) {
    FakeInterface ui;
    FrequencySpectrumDisplay display(ui, nullptr);
    display.setSize(800.0f, 100.0f);
    display.showMouseFrequency.set(true);
    display.mouseMove({10.0f, 50.0f}, 0);
    // Far longer than the rest time tested below, so it is the position near the axis end that
    // keeps the readout hidden here.
    ui.advance(500);
    EXPECT_FALSE(display.isReadoutShowing()) << "within 25 points of the axis end";
    display.mouseMove({400.0f, 50.0f}, 0);
    ui.advance(50);
    EXPECT_FALSE(display.isReadoutShowing());
    // Together with the 50 ms before, the mouse has now rested for 110 ms: the delay must end
    // somewhere after 50 and no later than 110.
    ui.advance(60);
    EXPECT_TRUE(display.isReadoutShowing());
    EXPECT_EQ(display.readoutAlpha(), 255) << "without an animator the fade applies at once";
    display.mouseExited();
    EXPECT_FALSE(display.isReadoutShowing());
}

TEST(FrequencySpectrumDisplay, zoomsNeverNarrowerThanTwoOctavesNorBeyondItsLimits) {
    FakeInterface ui;
    FrequencySpectrumDisplay display(ui, nullptr);
    display.setSize(800.0f, 100.0f);
    // The range a new display starts with serves as the outer limit for all the zooming below, so
    // it has to be read before the first wheel turn.
    const float low = display.minimumFrequency.get();
    const float high = display.maximumFrequency.get();
    display.zoomable.set(true);
    // One point above the bottom edge of a display 100 points high, which the next line confirms
    // to be inside the strip that takes the wheel.
    const gui::BasicPoint<float> strip{400.0f, 99.0f};
    ASSERT_TRUE(display.isInSpectrumStrip(strip));
    // Twenty turns are more than enough to reach the narrowest range. A turn that can no longer
    // narrow it still returns true, so the wheel stays taken.
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(display.scrollBySpeed(strip, 0, 1.0f, 1));
    EXPECT_NEAR(display.maximumFrequency.get() - display.minimumFrequency.get(), 2.0f, 1e-4f);
    // Calls the range setter directly, without the wheel: the two-octave minimum and the upper
    // limit have to hold on this path too.
    display.setRangeAround(16.0f, 0.5f, 1.0f);
    EXPECT_LE(display.maximumFrequency.get(), high);
    EXPECT_NEAR(display.maximumFrequency.get() - display.minimumFrequency.get(), 2.0f, 1e-4f);
    // The opposite direction widens the range again, and repeated turns must stop at the starting
    // ends instead of running past them.
    for (int i = 0; i < 20; ++i) display.scrollBySpeed(strip, 0, -1.0f, 1);
    EXPECT_GE(display.minimumFrequency.get(), low);
    EXPECT_LE(display.maximumFrequency.get(), high);
    // A double click in the strip puts both ends back exactly, whatever zoom came before.
    display.mouseDown(0, strip, gui::kMouseDoubleClick);
    EXPECT_FLOAT_EQ(display.minimumFrequency.get(), low);
    EXPECT_FLOAT_EQ(display.maximumFrequency.get(), high);
    display.zoomable.set(false);
    EXPECT_FALSE(display.scrollBySpeed(strip, 0, 1.0f, 1)) << "without zooming the wheel is not taken";
}

TEST(FrequencySpectrumDisplay, locksSourcesOnlyAroundUpdates) {
    FakeInterface ui;
    FrequencySpectrumDisplay display(ui, nullptr);
    display.setSize(600.0f, 100.0f);
    displays::testing::FakeSpectrum source(2048);
    SpectrumPlotter plotter(display, &source);
    // The display is given a reference to a local. The plotter is declared after the display and
    // so is destroyed before it, which is why the test removes it at the end.
    display.addPlotter(plotter);
    plotter.visible.set(true);
    source.fill(0.5f);
    EXPECT_TRUE(display.updateSpectra(20.0f));
    EXPECT_EQ(source.locks, source.unlocks);
    // One value per point of width: the display is 600 points wide.
    EXPECT_EQ(plotter.spectrumPresenter().resolution.get(), 600);
    auto target = ui.createBitmap();
    target->setSize(600.0f, 100.0f);
    // Taken after the update, which locks by design, so that a difference afterwards can come from
    // drawing alone.
    const int locks = source.locks;
    display.draw(target->getCanvas());
    EXPECT_EQ(source.locks, locks) << "drawing never locks";
    display.removePlotter(plotter);
}

TEST(FrequencySpectrumDisplay, drawsNothingWithoutALevelRangeOrAxis) {
    FakeInterface ui;
    FrequencySpectrumDisplay display(ui, nullptr);
    display.setSize(600.0f, 100.0f);
    display.minimumLevel.set(0.0f); // empty level range
    // With both ends of the level range equal there is nothing to scale by, and the level falls on
    // the bottom edge, y = 100, instead of dividing by zero.
    EXPECT_FLOAT_EQ(display.levelToY(-10.0f), 100.0f);
    displays::testing::FakeSpectrum source(2048);
    SpectrumPlotter plotter(display, &source);
    display.addPlotter(plotter);
    source.fill(1.0f);
    EXPECT_FALSE(display.updateSpectra(20.0f));
    display.setSize(1.5f, 100.0f);
    display.minimumLevel.set(-60.0f);
    EXPECT_FALSE(display.updateSpectra(20.0f));
    auto target = ui.createBitmap();
    target->setSize(2.0f, 100.0f);
    // Nothing is checked after this call: the point is that drawing on an axis this short returns
    // normally.
    display.draw(target->getCanvas());
    display.removePlotter(plotter);
}

} // namespace
