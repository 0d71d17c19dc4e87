/*
 * Checks a level meter, the delegate that connects its sources and a numeric level label against a
 * fake user interface. Levels live in FakeLevel objects that the meter and the label hold by
 * pointer. A test changes one, calls animate, draw or updateText so that the control takes it in,
 * and then reads back positions, repaint counts or text. Positions grow downwards, so on the
 * decibel scale a louder level has a smaller position.
 */
#include "dravenlit/interface/LevelMeterDisplay.h"

#include "DisplayFakes.h"
#include "dravenlit/dsp/SpeakerSets.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/interface/ChannelLayoutLevelMeterDelegate.h"
#include "dravenlit/interface/LevelMeterLabel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace displays::testing {

/** The equaliser's output meter style: 8 x 3 point segments, its three gradients. */
inline void fillOutputStyle(LevelMeterDisplay::Style& style) {
    style.segmentPicture->setSize(8.0f, 3.0f);
    style.segmentPicture->clear();
    // Only the top two of the three points are filled; the third stays as cleared and forms the
    // gap between stacked segments. Clearing has to come first, or it would wipe the red.
    style.segmentPicture->getCanvas().fillRect({0.0f, 0.0f, 8.0f, 2.0f}, gui::Color{255, 0, 0, 255});
    style.addStandardGradients();
}

} // namespace displays::testing

namespace {

using displays::testing::FakeLevel;
using gui::testing::FakeInterface;

TEST(LevelDisplay, placesTheWarpedMeterScale) {
    FakeInterface ui;
    LevelMeterDisplay meter(ui, nullptr);
    meter.setSize(10.0f, 120.0f);
    meter.useMeterScale();
    meter.origin.set(2.0f);
    meter.scale.set(106.0f / 90.0f);
    EXPECT_NEAR(meter.levelToPosition(0.0f), 2.0f, 1e-4f);
    // The scale is warped: -48 dB lies 72 of the 90 units from the origin, at 2 + 72 * 106 / 90 =
    // 86.8, where a linear scale would give about 58.5. The ends stay put, 0 dB at 2 and -90 dB at
    // 2 + 106 = 108.
    EXPECT_NEAR(meter.levelToPosition(-48.0f), 2.0f + 72.0f * 106.0f / 90.0f, 1e-3f);
    EXPECT_NEAR(meter.levelToPosition(-90.0f), 108.0f, 1e-3f);
    EXPECT_NEAR(meter.positionToLevel(meter.levelToPosition(-20.0f)), -20.0f, 1e-3f);
    EXPECT_NEAR(meterPointsPerUnit(), 106.0f / 90.0f, 1e-6f);
}

// order[j] is the channel shown at position j and groups[j] its block, so both lists need one item
// per channel. Layout 5 shows channels 0, 4 and 1 in block 0, then 2 and 3 in block 1.
struct OrderCase {
    std::int32_t layout;
    std::vector<int> order;
    std::vector<int> groups;
};

TEST(LevelMeterDisplay, showsEachLayoutsChannelsInItsOrderAndBlocks) {
    FakeInterface ui;
    LevelMeterDisplay meter(ui, nullptr);
    const OrderCase cases[] = {
        {0, {0}, {0}},
        {5, {0, 4, 1, 2, 3}, {0, 0, 0, 1, 1}},
        {9, {0, 2, 6, 3, 1, 4, 5}, {0, 0, 0, 0, 0, 1, 1}},
        {14, {0, 8, 1, 2, 3, 4, 5, 9, 6, 7}, {0, 0, 0, 1, 1, 2, 2, 3, 4, 4}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.layout);
        meter.channelLayout.set(c.layout);
        // Fatal on a mismatch, because the loop below runs to the meter's count and could index
        // past the expected lists.
        ASSERT_EQ(meter.channelCount(), static_cast<int>(c.order.size()));
        for (int j = 0; j < meter.channelCount(); ++j) {
            EXPECT_EQ(meter.channelIndex(j), c.order[static_cast<std::size_t>(j)]);
            EXPECT_EQ(meter.channelGroup(j), c.groups[static_cast<std::size_t>(j)]);
        }
    }
}

TEST(LevelMeterDisplay, countsLeadingSourcesWithoutALayout) {
    FakeInterface ui;
    LevelMeterDisplay meter(ui, nullptr);
    FakeLevel a, b, d;
    meter.channelLayout.set(LevelMeterDisplay::kAsManyAsSources);
    meter.setSource(0, &a);
    meter.setSource(1, &b);
    meter.setSource(3, &d);
    EXPECT_EQ(meter.channelCount(), 2) << "a source after a gap is not shown";
}

TEST(LevelMeterDisplay, neverLightsTheRedSegmentBelowZeroDecibels) {
    FakeInterface ui;
    LevelMeterDisplay::Style style(ui);
    displays::testing::fillOutputStyle(style);
    LevelMeterDisplay meter(style, nullptr);
    meter.setSize(8.0f, 120.0f);
    meter.useMeterScale();
    meter.origin.set(8.5f); // between segment edges, as the equaliser's is
    meter.scale.set(106.0f / 90.0f);
    auto target = ui.createBitmap();
    target->setSize(8.0f, 120.0f);
    meter.draw(target->getCanvas());
    ASSERT_FALSE(meter.boundaries().empty()) << "the stops at 0 record a boundary at the origin";
    const float redSegmentBottom = meter.boundaries().front().position;
    EXPECT_NEAR(meter.boundaries().front().level, 0.0f, 1e-3f);
    // A bar for -0.5 dB must end at or below the red segment's bottom edge, and one for 0.5 dB at
    // least a whole segment higher. Exactly 0 dB still leaves red dark. Bar ends therefore move in
    // whole segments and do not follow the level's own position, which here falls inside a
    // segment.
    EXPECT_GE(meter.barEnd(-0.5f), redSegmentBottom);
    EXPECT_LE(meter.barEnd(0.5f), redSegmentBottom - meter.segmentSize.get());
    EXPECT_GE(meter.barEnd(0.0f), redSegmentBottom);
}

TEST(LevelMeterDisplay, repaintsOnlyWhenALevelMoves) {
    FakeInterface ui;
    LevelMeterDisplay::Style style(ui);
    displays::testing::fillOutputStyle(style);
    LevelMeterDisplay meter(style, nullptr);
    // Ten bars of 8 points and nine one-point gaps, 89 in all.
    meter.setSize(8.0f * 10 + 9, 120.0f);
    meter.channelLayout.set(14);
    // Sized once and not grown afterwards, because the meter keeps pointers into it.
    std::vector<FakeLevel> levels(10);
    for (int c = 0; c < 10; ++c) {
        levels[static_cast<std::size_t>(c)].set(-20.0f);
        meter.setSource(c, &levels[static_cast<std::size_t>(c)]);
    }
    meter.animate();
    // Read after the first animate, which takes in the starting levels. Fifty more calls with
    // steady levels add nothing, and one changed channel among ten adds exactly one request.
    const auto first = meter.repaintRequests();
    for (int i = 0; i < 50; ++i) meter.animate();
    EXPECT_EQ(meter.repaintRequests(), first);
    levels[7].levels[0] = -19.0f;
    meter.animate();
    EXPECT_EQ(meter.repaintRequests(), first + 1);
}

TEST(LevelMeterDisplay, drawsNothingUnderTwoPoints) {
    FakeInterface ui;
    LevelMeterDisplay::Style style(ui);
    displays::testing::fillOutputStyle(style);
    LevelMeterDisplay meter(style, nullptr);
    meter.setSize(1.0f, 120.0f);
    auto target = ui.createBitmap();
    target->setSize(8.0f, 120.0f);
    meter.draw(target->getCanvas());
    EXPECT_EQ(meter.barRenders(), 0);
    meter.setSize(8.0f, 120.0f);
    meter.scale.set(0.0f);
    meter.draw(target->getCanvas());
    EXPECT_EQ(meter.barRenders(), 0);
}

TEST(LevelMeterDisplay, resetsLevelsWhenTheInterpretationChangesAndPeaksOnAPressAboveTheOrigin) {
    FakeInterface ui;
    LevelMeterDisplay meter(ui, nullptr);
    meter.setSize(10.0f, 100.0f);
    meter.origin.set(20.0f);
    FakeLevel a;
    meter.setSource(0, &a);
    meter.levelInterpretation.set(LevelInterpretation::gainReduction);
    EXPECT_EQ(meter.entry(0).level, 0.0f);
    // With the origin at 20, y = 50 lies below it and resets nothing, while y = 10 lies above it
    // and resets the source once.
    meter.mouseDown(0, {5.0f, 50.0f}, 0);
    EXPECT_EQ(a.resets, 0);
    meter.mouseDown(0, {5.0f, 10.0f}, 0);
    EXPECT_EQ(a.resets, 1);
}

TEST(ChannelLayoutLevelMeterDelegate, connectsTheLayoutsChannels) {
    FakeInterface ui;
    LevelMeterDisplay meter(ui, nullptr);
    std::vector<FakeLevel> sources(20);
    ChannelLayoutLevelMeterDelegate delegate(
        [&](std::int32_t channel, std::int32_t kind) { return &sources[static_cast<std::size_t>(channel * 2 + kind)]; }, 0,
        meter, 1);
    delegate.channelLayoutChanged(5);
    EXPECT_EQ(meter.channelLayout.get(), 5);
    // The lookup puts channel 4 at items 4 * 2 + 0 = 8 and 4 * 2 + 1 = 9. Entries go by channel,
    // not by drawing position: position 4 of layout 5 shows channel 3, which would give item 6.
    // The layout has five channels, so entry 5 stays empty.
    EXPECT_EQ(meter.entry(4).source, &sources[8]);
    EXPECT_EQ(meter.entry(4, true).source, &sources[9]);
    EXPECT_EQ(meter.entry(5).source, nullptr);
}

TEST(LevelMeterDisplay, picksSpeakerLabelCells) {
    EXPECT_EQ(LevelMeterDisplay::speakerLabelCell(chl::kLeftBit | 30, 1), 2);
    EXPECT_EQ(LevelMeterDisplay::speakerLabelCell(chl::kRightBit | 110, 5), 7);
    EXPECT_EQ(LevelMeterDisplay::speakerLabelCell(chl::kRightBit | chl::kTopBit | 45, 13), 10);
    EXPECT_EQ(LevelMeterDisplay::speakerLabelCell(chl::kCentreChannelBit, 4), 14);
    EXPECT_EQ(LevelMeterDisplay::speakerLabelCell(chl::kCentreChannelBit | 180, 9), 13);
    EXPECT_EQ(LevelMeterDisplay::speakerLabelCell(chl::kLfeBit, 6), 15);
}

struct ColourCase {
    float level;
    float range;
    gui::Color expected;
    const char* catches;
};

TEST(LevelMeterLabel, blendsTowardsTheClipColour) {
    FakeInterface ui;
    LevelMeterLabel label(ui, nullptr);
    const gui::Color white{255, 255, 255, 255}, orange{255, 186, 0, 255}, red{255, 0, 0, 255};
    // With a range of 0 there is no orange zone, and white turns to red just above 0. With 6 the
    // zone runs from -6 to 6 with orange in the middle. At -3 green is (255 + 186) / 2 = 220.5 and
    // blue 127.5; both fractions are dropped.
    const ColourCase cases[] = {
        {0.0004f, 0.0f, white, "within the margin stays white"},
        {0.0006f, 0.0f, red, "just above the clip level"},
        {-6.0f, 6.0f, white, "the bottom of the warning zone"},
        {0.0f, 6.0f, orange, "the clip level is orange"},
        {6.0f, 6.0f, red, "from the top of the zone on"},
        {12.0f, 6.0f, red, "beyond it"},
        {-3.0f, 6.0f, gui::Color{255, 220, 127, 255}, "halfway between white and orange"},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.catches);
        label.warningRange.set(c.range);
        EXPECT_EQ(label.colorFor(c.level), c.expected);
    }
}

TEST(LevelMeterLabel, throttlesTheNumberButShowsAColourChangeAtOnce) {
    FakeInterface ui;
    LevelMeterLabel label(ui, nullptr);
    FakeLevel level;
    label.source = &level;
    level.set(-10.0f);
    label.updateText();
    const std::string first = label.line(0).text.get();
    EXPECT_EQ(first, "-10") << "decimals drop from 10 dB on";
    level.set(-12.0f);
    // 100 ms and then 60 more make 160, just past the 150 ms limit, so the same -12 is first held
    // back and then shown.
    ui.advance(100);
    label.updateText();
    EXPECT_EQ(label.line(0).text.get(), first) << "within 150 ms";
    ui.advance(60);
    label.updateText();
    EXPECT_EQ(label.line(0).text.get(), "-12");
    level.set(1.0f);
    label.updateText();
    EXPECT_EQ(label.line(0).text.get(), "+1.0") << "a colour change shows at once";
    level.set(-180.0f);
    label.levelOffset.set(6.0f);
    ui.advance(200);
    label.updateText();
    EXPECT_EQ(label.line(0).text.get(), "-INF");
    label.clicked();
    EXPECT_EQ(level.resets, 1);
}

} // namespace
