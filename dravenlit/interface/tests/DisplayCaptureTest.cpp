// Renders the meter, a spectrum display and the piano headless and saves each as a PNG for a person to look
// at (DISPLAY_CAPTURE_DIR, else the temporary folder). What was checked on those captures is pinned here.
#include "DisplayFakes.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/gui/tests/PngFile.h"
#include "dravenlit/interface/FrequencySpectrumDisplay.h"
#include "dravenlit/interface/LevelMeterDisplay.h"
#include "dravenlit/interface/PianoDisplay.h"
#include "dravenlit/interface/SpectrumPlotter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace displays::testing {
void fillOutputStyle(LevelMeterDisplay::Style& style);
}

namespace {

using gui::testing::FakeInterface;

/** The bitmap composited over a dark window background, as a user sees it. */
gui::test::Image capture(const gui::Bitmap& bitmap) {
    gui::test::Image image{bitmap.width(), bitmap.height(), {}};
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            const gui::Color c = bitmap.getPixel(x, y);
            const auto over = [&](std::uint8_t v) { return static_cast<std::uint8_t>((v * c.alpha + 40 * (255 - c.alpha)) / 255); };
            image.rgba.insert(image.rgba.end(), {over(c.red), over(c.green), over(c.blue), 255});
        }
    return image;
}

std::string capturePath(const char* name) {
    const char* dir = std::getenv("DISPLAY_CAPTURE_DIR");
    return (std::filesystem::path(dir != nullptr ? dir : std::filesystem::temp_directory_path().string()) / name).string();
}

TEST(DisplayCapture, pianoShowsKeysUnderTheirPitchesWithATShapedHighlight) {
    FakeInterface ui;
    PianoDisplay piano(ui);
    piano.setSize(600.0f, 60.0f);
    piano.highlightedNote.set(64); // E4: a white key with a black key to its left only
    auto target = ui.createBitmap();
    target->setSize(600.0f, 60.0f);
    target->clear();
    piano.draw(target->getCanvas());
    ASSERT_TRUE(gui::test::writePng(capturePath("piano.png"), capture(*target)));
    // Looked at: white keys with black separators, black keys 60 % tall, darker areas beyond A0 and C8,
    // the E4 highlight as an inverted L (no black key on its right).
    const gui::BasicRect<float> e = piano.keyRect(64);
    const gui::Color foot = target->getPixel(static_cast<int>(e.left + e.right) / 2, 55);
    EXPECT_EQ(foot.red, 255);
    EXPECT_EQ(foot.green, 0);
    const gui::Color black = target->getPixel(static_cast<int>(piano.keyRect(61).left + 1.0f), 10);
    EXPECT_LT(black.red, 40);
}

TEST(DisplayCapture, spectrumDisplayShowsACurveOverTheGridWithLabels) {
    FakeInterface ui;
    FrequencySpectrumDisplay display(ui, nullptr);
    display.setSize(600.0f, 160.0f);
    display.gridColor.set(gui::Color{200, 200, 200, 255});
    display.scaleColor.set(gui::Color{220, 220, 220, 255});
    displays::testing::FakeSpectrum source(2048);
    SpectrumPlotter plotter(display, &source);
    plotter.lineColor.set(gui::Color{120, 200, 255, 255});
    plotter.fillColor.set(gui::Color{120, 200, 255, 90});
    display.addPlotter(plotter);
    plotter.visible.set(true);
    for (std::size_t k = 0; k < source.bins.size(); ++k)
        source.bins[k] = 0.3f / std::sqrt(static_cast<float>(k + 1)) * (k == 46 ? 6.0f : 1.0f);
    ++source.serial;
    display.updateSpectra(0.0f);
    display.updateSpectra(2000.0f);
    auto target = ui.createBitmap();
    target->setSize(600.0f, 160.0f);
    target->clear();
    display.draw(target->getCanvas());
    ASSERT_TRUE(gui::test::writePng(capturePath("spectrum.png"), capture(*target)));
    // Looked at: a falling pink-noise curve with a peak at 1 kHz, grid lines fading at the left edge, the
    // labels 20 … 20k along the bottom. The peak rises above its neighbours on screen.
    const auto yAt = [&](float hz) {
        const std::size_t i = static_cast<std::size_t>(display.frequencyToX(hz)) + SpectrumPlotter::kLeadValues;
        return plotter.graphValues()[i];
    };
    EXPECT_LT(yAt(990.0f), yAt(700.0f) - 10.0f);
    display.removePlotter(plotter);
}

TEST(DisplayCapture, meterShowsLitSegmentsUpToTheLevelAndRedAboveZero) {
    // The equaliser's output meter as its window sets it up (linear, 4 points per dB, the origin 16 points
    // down), four channels, at backing scale 2 so that the segments can be judged.
    FakeInterface ui;
    ui.backing().setScaleFactor(2.0f);
    LevelMeterDisplay::Style style(ui);
    displays::testing::fillOutputStyle(style);
    // A shaded red LED: lighter on top, darker below, a transparent gap row.
    style.segmentPicture->getCanvas().fillRect({0.0f, 0.0f, 8.0f, 1.0f}, gui::Color{255, 96, 96, 255});
    style.segmentPicture->getCanvas().fillRect({0.0f, 1.0f, 8.0f, 2.0f}, gui::Color{160, 0, 0, 255});
    LevelMeterDisplay meter(style, nullptr);
    meter.setSize(35.0f, 240.0f);
    meter.channelLayout.set(-1);
    meter.origin.set(16.0f);
    displays::testing::FakeLevel sources[4];
    const float levels[4] = {-40.0f, -12.0f, -0.5f, 3.0f};
    for (int c = 0; c < 4; ++c) {
        sources[c].levels[0] = levels[c];
        sources[c].levels[1] = levels[c];
        meter.setSource(c, &sources[c]);
    }
    meter.animate();
    auto target = ui.createBitmap();
    target->setSize(35.0f, 240.0f);
    target->clear();
    meter.draw(target->getCanvas());
    ASSERT_TRUE(gui::test::writePng(capturePath("meter.png"), capture(*target)));

    // Looked at: four bars 8 points wide with one-point gaps, lit from the bottom up to -40, -12, -0.5 and
    // +3 dB; the lit segments run from green through yellow-green to yellow at the origin, each with its
    // lighter top row and a dark gap row; the unlit segments are faint grey; only the +3 dB bar shows red, in
    // the four segments between its level and the origin. (A meter on the threshold meter's warped scale ends
    // at 0 dB, where the warp curve stops: a level above is clamped to 0 dB and lights nothing above the
    // origin. The equaliser's output meter is linear.)
    const int s = 2; // device pixels per point
    const auto at = [&](int channel, float y, float row) {
        return target->getPixel((channel * 9 + 4) * s, static_cast<int>((y + row) * s));
    };
    ASSERT_FALSE(meter.boundaries().empty());
    // The boundary is the top of the segment that holds the origin; the segments above it are the red ones.
    const float seg = meter.segmentSize.get();
    const float redBottom = meter.boundaries().front().position;
    EXPECT_NEAR(meter.boundaries().front().level, 0.0f, 1e-3f);
    EXPECT_LE(redBottom, 16.0f);
    EXPECT_GT(redBottom + seg, 16.0f);
    const float redTop = redBottom - seg;
    // The red segment: the picture's shading kept (the top row lighter), hue red.
    const gui::Color redLight = at(3, redTop, 0.25f), redDark = at(3, redTop, 1.25f);
    EXPECT_GT(redLight.red, 200);
    EXPECT_LT(redLight.green, 120);
    EXPECT_LT(std::abs(redLight.green - redLight.blue), 12);
    EXPECT_GT(redDark.red, 100);
    EXPECT_LT(redDark.green, 20);
    EXPECT_GT(redLight.red, redDark.red);
    // Below the boundary yellow, on the -0.5 dB bar from the segment under the origin's on.
    const gui::Color yellow = at(3, redBottom, 1.25f);
    EXPECT_GT(yellow.red, 100);
    EXPECT_GT(yellow.green, 60);
    EXPECT_LT(yellow.blue, 20);
    EXPECT_EQ(at(2, redBottom + seg, 1.25f), at(3, redBottom + seg, 1.25f));
    // -0.5 dB leaves the red segments unlit: faint grey, as on the quiet bars.
    const gui::Color unlit = at(2, redTop, 1.25f);
    EXPECT_EQ(unlit, at(0, redTop, 1.25f));
    EXPECT_LT(std::max({unlit.red, unlit.green, unlit.blue}) - std::min({unlit.red, unlit.green, unlit.blue}), 8);
    EXPECT_LT(unlit.red, 80);
    // The -40 dB bar is unlit just above its level and lit green below it.
    const float end40 = meter.barEnd(-40.0f);
    const gui::Color above40 = at(0, end40 - seg, 1.25f);
    const gui::Color below40 = at(0, end40, 1.25f);
    EXPECT_LT(std::abs(above40.red - unlit.red), 16);
    EXPECT_GT(below40.green, below40.red);
    EXPECT_GT(below40.green, 40);
    // The gap row of every segment stays dark; the one-point gaps between bars show only the faint unlit.
    const gui::Color gapRow = at(3, redTop, 2.25f);
    EXPECT_LT(gapRow.red, 60);
    const gui::Color between = target->getPixel(8 * s, static_cast<int>((redBottom + 1.25f) * s));
    EXPECT_LT(between.green, 60);
    EXPECT_EQ(meter.barRenders(), 1);
}

} // namespace
