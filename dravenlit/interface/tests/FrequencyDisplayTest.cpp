/*
 * Checks how the frequency axis maps log2 limits to points, which grid lines it asks for at a
 * given width, and how the piano keyboard lines up with that axis. Each test builds a fake
 * interface, sizes a display and reads back positions, recorded lines or pixels. The grid tests
 * draw through a subclass that stores the requested frequencies, so they count lines without
 * looking at pixels.
 */
#include "dravenlit/interface/FrequencyDisplay.h"
#include "dravenlit/interface/PianoDisplay.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/tests/FakeInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using gui::testing::FakeInterface;

/** Records the grid frequencies a display asks for. */
class GridRecorder : public FrequencyDisplay {
public:
    using FrequencyDisplay::FrequencyDisplay;
    // Stores the frequency instead of drawing it. The list grows over successive draws until a
    // test clears it.
    void drawGridLine(gui::Canvas&, int frequency) override { lines.push_back(frequency); }
    std::vector<int> lines;
};

struct AxisCase {
    float width;
    float inset;
    const char* catches;
};
constexpr AxisCase kAxes[] = {
    {800.0f, 0.0f, "the plain axis"},
    {600.0f, 12.5f, "the inset is kept at both ends"},
    {37.0f, 3.0f, "a narrow display"},
};

TEST(FrequencyDisplay, putsTheRangeEndsAtTheInsetAndTheLastPoint) {
    FakeInterface ui;
    FrequencyDisplay display(ui);
    for (const AxisCase& c : kAxes) {
        SCOPED_TRACE(c.catches);
        display.setSize(c.width, 100.0f);
        display.inset.set(c.inset);
        // The limits are stored as log2 of the frequency, hence exp2 before the mapping. With
        // width 600 and inset 12.5 the ends land at 12.5 and 600 - 12.5 - 1 = 586.5.
        EXPECT_NEAR(display.frequencyToX(std::exp2(display.minimumFrequency.get())), c.inset, 1e-3f);
        EXPECT_NEAR(display.frequencyToX(std::exp2(display.maximumFrequency.get())), c.width - c.inset - 1.0f, 2e-3f);
    }
}

// The switch lies at exactly 300 points: 299 gives 20 lines, five for each of four decades, and
// 300 gives 36, nine for each.
TEST(FrequencyDisplay, drawsNineOrFiveGridLinesPerDecadeByWidth) {
    FakeInterface ui;
    GridRecorder display(ui);
    auto bitmap = ui.createBitmap();
    bitmap->setSize(300.0f, 10.0f);
    display.setSize(299.0f, 10.0f);
    display.draw(bitmap->getCanvas());
    EXPECT_EQ(display.lines.size(), 20u);
    EXPECT_NE(std::find(display.lines.begin(), display.lines.end(), 85000), display.lines.end());
    EXPECT_EQ(std::find(display.lines.begin(), display.lines.end(), 20), display.lines.end());
    display.lines.clear();
    display.setSize(300.0f, 10.0f);
    display.draw(bitmap->getCanvas());
    EXPECT_EQ(display.lines.size(), 36u);
}

TEST(FrequencyDisplay, drawsNothingWithoutAnAxis) {
    FakeInterface ui;
    GridRecorder display(ui);
    auto bitmap = ui.createBitmap();
    bitmap->setSize(10.0f, 10.0f);
    display.setSize(2.5f, 10.0f); // axis 1.5 points
    display.draw(bitmap->getCanvas());
    display.setSize(300.0f, 10.0f);
    // Equal limits leave a span of zero to divide by, so this covers a wide display with no range,
    // after the narrow one above.
    display.maximumFrequency.set(display.minimumFrequency.get());
    display.draw(bitmap->getCanvas());
    EXPECT_TRUE(display.lines.empty());
    EXPECT_TRUE(std::isfinite(display.frequencyToX(1000.0f)));
}

// The expected values follow alpha times the square root of the scale, cut to an integer and
// capped at 255: 128 x 1.414 gives 181, while 200 x 1.732 = 346 gives 255.
TEST(FrequencyDisplay, scalesGridAlphaWithTheBackingScale) {
    EXPECT_EQ(scaledLineAlpha(128, 1.0f), 128);
    EXPECT_EQ(scaledLineAlpha(128, 2.0f), 181);
    EXPECT_EQ(scaledLineAlpha(128, 3.0f), 221);
    EXPECT_EQ(scaledLineAlpha(200, 3.0f), 255);
}

TEST(PianoDisplay, centresBlackKeysOnTheirPitchAndStartsOctavesHalfASemitoneEarly) {
    FakeInterface ui;
    PianoDisplay piano(ui);
    piano.setSize(700.0f, 40.0f);
    piano.inset.set(5.0f);
    piano.keyWidth();
    const gui::BasicRect<float> a = piano.keyRect(70);
    EXPECT_NEAR(a.left + piano.blackKeyWidth() / 2.0f, piano.frequencyToX(466.16f), 0.01f);
    // An octave is twelve semitones wide, so half a semitone is octaveWidth / 24.
    EXPECT_NEAR(piano.keyRect(60).left, piano.frequencyToX(261.63f) - piano.octaveWidth() / 24.0f, 0.01f);
    EXPECT_FLOAT_EQ(a.bottom, std::trunc(0.6f * 40.0f));
    EXPECT_FLOAT_EQ(piano.keyRect(62).bottom, 40.0f);
    EXPECT_NEAR(piano.keyRect(62).left - piano.keyRect(60).left, piano.octaveWidth() / 7.0f, 1e-3f);
}

TEST(PianoDisplay, rendersTheKeyboardAgainWhenItsLookChanges) {
    FakeInterface ui;
    PianoDisplay piano(ui);
    piano.setSize(400.0f, 30.0f);
    const gui::BasicRect<float> d = piano.keyRect(62);
    const int x = static_cast<int>((d.left + d.right) / 2.0f);
    // Row 25 lies below the black keys, which end at 0.6 x 30 = 18, so the sample hits the white
    // key alone.
    EXPECT_EQ(piano.keyboardBitmap().getPixel(x, 25), (gui::Color{255, 255, 255, 255}));
    piano.whiteKeyColor.set(gui::Color{250, 250, 240, 255});
    EXPECT_EQ(piano.keyboardBitmap().getPixel(x, 25), (gui::Color{250, 250, 240, 255}));
    EXPECT_LT(piano.keyboardBitmap().getPixel(2, 25).red, 230) << "left of A0 the white is darker";
}

} // namespace
