// The display as a person sees it, saved as PNG captures (DISPLAY_CAPTURE_DIR, else the temporary folder)
// with the Linux layer's real texts; what was looked at in them is pinned below each.
#include "products/kel-n/interface/ReverbDisplay.h"

#include "ReverbFixture.h"

#include "dravenlit/interface/SpectrumPlotter.h"
#include "dravenlit/interface/tests/DisplayFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using kelntest::ReverbFixture;
using kelntest::Shape;

/** The reverb's window display (830 × 280) with three decay bands, two post bands and the input spectrum
    feeding the snapshots for two seconds of frames at 25 per second. */
struct CaptureScene {
    CaptureScene() : f(830.0f, 280.0f, true), source(2048), input(f.display, &source) {
        // Room for the top label and the frequency scale, the level labels at the right, as in the window.
        f.display.topMargin.set(12.0f);
        f.display.gainBottomReserve.set(20);
        f.display.bottomMargin.set(20.0f);
        f.display.levelLabelAlignment.set(gui::Alignment::right);
        f.useDecayBand(0, Shape::LowShelfCentred, 150.0f, 0.6f);
        f.useDecayBand(1, Shape::Bell, 2000.0f, -0.8f);
        f.useDecayBand(2, Shape::HighShelfCentred, 9000.0f, -1.4f);
        f.usePostBand(0, Shape::HighPass, 40.0f, 0.0f);
        f.usePostBand(1, Shape::Bell, 3500.0f, 4.0f);
        f.display.decayTime.set(2000.0f);
        f.display.addPlotter(input);
        for (std::size_t k = 0; k < source.bins.size(); ++k) {
            const float peak = k == 12 || k == 180 ? 6.0f : 1.0f;
            source.bins[k] = 0.25f / std::sqrt(static_cast<float>(k + 1)) * peak;
        }
        f.display.updateSpectra(0.0f);
        for (int frame = 0; frame < 50; ++frame) {
            ++source.serial;
            f.display.updateSpectra(40.0f);
        }
    }
    ~CaptureScene() { f.display.removePlotter(input); }
    ReverbFixture f;
    displays::testing::FakeSpectrum source;
    SpectrumPlotter input;
};

bool isDecayBlue(gui::Color c) {
    return c.alpha > 40 && c.blue > c.red + 40;
}

TEST(ReverbDisplayCapture, showsTheDecayScaleBothEQsAndTheSinkingSnapshots) {
    CaptureScene scene;
    ReverbDisplay& d = scene.f.display;
    const auto shown = scene.f.render();
    ASSERT_TRUE(kelntest::writeCapture(*shown, "reverb-display.png"));
    // Looked at: the blue percent labels 200% ... 12% down the left edge and "Decay Rate EQ" under them at
    // the top left, "Post EQ" and the dB labels at the right; the decay sum (blue, rising at the low shelf,
    // dipping at 2 kHz and falling towards the highs) and the post curve with its low cut; behind them a fan
    // of faint warm snapshot lines, the older ones lower and softer.
    for (const auto& label : d.decayLabels()) {
        bool blue = false;
        for (int x = static_cast<int>(label.box.left); x < static_cast<int>(label.box.right) && !blue; ++x)
            for (int y = static_cast<int>(label.box.top); y < static_cast<int>(label.box.bottom) && !blue; ++y)
                blue = isDecayBlue(shown->getPixel(x, y));
        EXPECT_TRUE(blue) << label.text << " is drawn in the decay colour in its box";
        EXPECT_LT(label.box.bottom, label.y) << label.text << " stands above its line";
    }
    int taken = 0;
    for (int i = 0; i < ReverbDisplay::kSnapshotCount; ++i)
        taken += d.snapshot(i).age >= 0 ? 1 : 0;
    EXPECT_EQ(taken, 10) << "two seconds at 25 frames: a snapshot every 200 ms";

    d.showDecaySnapshots.set(false);
    const auto without = scene.f.render();
    int differing = 0;
    for (int y = 0; y < without->height(); ++y)
        for (int x = 40; x < without->width() - 40; ++x)
            differing += shown->getPixel(x, y) != without->getPixel(x, y) ? 1 : 0;
    EXPECT_GT(differing, 2000) << "the snapshots cover a visible part of the plot";
}

TEST(ReverbDisplayCapture, hoveringTheDecaySumDimsThePostEQ) {
    CaptureScene scene;
    ReverbDisplay& d = scene.f.display;
    const auto plain = scene.f.render();
    d.hoveredResultCurve = ReverbDisplay::kDecayResultCurve;
    d.updateLayerAlphas();
    const auto dimmed = scene.f.render();
    ASSERT_TRUE(kelntest::writeCapture(*dimmed, "reverb-display-decay-hovered.png"));
    // Looked at: the same scene with "Post EQ", the dB labels and the post curve faded; the decay labels,
    // title and sum stay bright.
    const auto alphaSum = [](const gui::Bitmap& b, int x0, int x1, int y0, int y1) {
        long sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                sum += b.getPixel(x, y).alpha;
        return sum;
    };
    const int w = plain->width();
    const int titleY = d.postTitleY.get();
    EXPECT_LT(alphaSum(*dimmed, w - 60, w, titleY, titleY + 12),
              alphaSum(*plain, w - 60, w, titleY, titleY + 12))
        << "the Post EQ title dims";
    const int decayY = d.decayTitleY.get();
    EXPECT_EQ(alphaSum(*dimmed, 0, 80, decayY, decayY + 12), alphaSum(*plain, 0, 80, decayY, decayY + 12))
        << "the Decay Rate EQ title stays";
}

TEST(ReverbDisplayCapture, aSnapshotOfAgeZeroIsDrawnFullyTransparent) {
    CaptureScene scene;
    ReverbDisplay& d = scene.f.display;
    // Every other snapshot empty: only the one just taken could show.
    d.clearSnapshots();
    d.updateSnapshots(200.0f);
    ASSERT_EQ(d.snapshot(0).age, 0);
    const auto young = scene.f.render();
    d.clearSnapshots();
    const auto none = scene.f.render();
    for (int y = 0; y < young->height(); ++y)
        for (int x = 0; x < young->width(); ++x)
            ASSERT_EQ(young->getPixel(x, y), none->getPixel(x, y)) << x << "," << y;
}

} // namespace
