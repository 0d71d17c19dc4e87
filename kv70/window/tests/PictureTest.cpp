/*
 * Checks drawing into a Picture pixel by pixel, and also its buffer handling and the saved form of
 * its properties. A drawing test paints a target in a known colour, draws on it and compares
 * pixelAt with values worked out by hand or with a second picture that shows the same scene uncut.
 * Origin, clip, borders and frame count are state held in the picture, so the setters have to run
 * before the draw call they should affect. Single operations share one table of cases, while
 * clamped lines, antialiasing and nine-part drawing have tests of their own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kv70/platform/Stream.h"
#include "kv70/window/Picture.h"

using namespace Zh::Rwo;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;

namespace {

// The three colour bytes differ from each other, so swapped channels would show in a result.
constexpr std::uint32_t kBackground = 0xFF102030;

/** A picture of w x h pixels of one colour. */
void paint(Picture& picture, std::int32_t w, std::int32_t h, std::uint32_t colour) {
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(picture.resize(w, h, true));
    picture.clear(colour);
}

/** The coordinates of every pixel that is not the background. */
std::vector<Point> touched(const Picture& picture) {
    // Points come out row by row and from left to right within a row, and the expected lists have
    // to use that order. A pixel drawn in exactly the background colour is not found.
    std::vector<Point> points;
    for (std::int32_t y = 0; y < picture.getHeight(); ++y)
        for (std::int32_t x = 0; x < picture.getWidth(); ++x)
            if (picture.pixelAt(x, y) != kBackground) points.push_back({x, y});
    return points;
}

// One drawing operation and what it must leave behind: draw gets a fresh 16 x 16 target filled
// with kBackground, check gets the same target afterwards, and catches names the case in a failure
// message.
struct DrawCase {
    const char* catches;
    std::function<void(Picture& target)> draw;
    std::function<void(const Picture& target)> check;
};

TEST(Picture, drawsEachOperationWithItsOwnBlendingAndLimits) {
    Picture strip; // four frames stacked, each 2 x 2 of the colour 0xFF000000 + frame
    paint(strip, 2, 8, 0);
    strip.setFrameCount(4);
    // Frame f covers rows 2f and 2f + 1 and carries its index in the lowest byte, so a drawn pixel
    // tells which frame it came from.
    for (std::int32_t f = 0; f < 4; ++f) strip.fillRect(0, 2 * f, 2, 2, 0xFF000000u + static_cast<std::uint32_t>(f));
    // translucent and plain hold the same pixel and differ only in the transparent mark, so the
    // two copy cases below show what that mark alone changes.
    Picture translucent;
    paint(translucent, 1, 1, 0x40FFFFFF);
    translucent.setTransparent(true);
    Picture plain;
    paint(plain, 1, 1, 0x40FFFFFF);
    Picture bordered;
    paint(bordered, 6, 6, 0xFFFFFFFF);
    bordered.setTopBottomBorders(true);
    bordered.setLeftRightBorders(true);
    // Top 4 plus bottom 3 makes 7 border rows in a frame of 6, which leaves no room for a middle
    // part.
    bordered.setTopBorder(4);
    bordered.setBottomBorder(3);

    // The lambdas with [&] refer to the pictures above, which therefore have to outlive the table.
    const DrawCase cases[] = {
        {"a colour weighs the destination by 256 - a and leaves alpha 0",
         [](Picture& p) {
             p.clear(0xFF0000FF);
             // With a = 0x40 = 64, red gives 255 * 64 / 256 = 63 = 0x3F and the blue below keeps
             // 255 * 192 / 256 = 191 = 0xBF, both rounded down.
             p.fillRect(0, 0, 1, 1, 0x40FF0000);
         },
         [](const Picture& p) { EXPECT_EQ(p.pixelAt(0, 0), 0x003F00BFu); }},
        {"a transparent copy weighs the destination by 255 - a and keeps a",
         [&](Picture& p) {
             // Black below adds nothing to the colour, so each channel is the source's share
             // alone: 255 * 64 / 256 rounds down to 63 = 0x3F.
             p.clear(0xFF000000);
             p.blit(0, 0, 1, 1, translucent, 0, 0);
         },
         [](const Picture& p) { EXPECT_EQ(p.pixelAt(0, 0), 0x403F3F3Fu); }},
        {"a copy from a picture not marked transparent keeps the source's alpha",
         [&](Picture& p) {
             p.clear(0xFF000000);
             p.blit(0, 0, 1, 1, plain, 0, 0);
         },
         [](const Picture& p) { EXPECT_EQ(p.pixelAt(0, 0), 0x40FFFFFFu); }},
        {"a line leaves out its last point",
         [](Picture& p) { p.drawLine(0, 0, 3, 0, 0xFFFFFFFF); },
         [](const Picture& p) { EXPECT_EQ(touched(p), (std::vector<Point>{{0, 0}, {1, 0}, {2, 0}})); }},
        {"a line from a point to itself draws nothing",
         [](Picture& p) { p.drawLine(2, 2, 2, 2, 0xFFFFFFFF); },
         [](const Picture& p) { EXPECT_TRUE(touched(p).empty()); }},
        {"with a clip, nothing left of the origin is drawn",
         [](Picture& p) {
             p.setOrigin({10, 10});
             // The clip reaches past the origin on every side, so it does not itself exclude point
             // (-1, 0). That point would be pixel (9, 10), inside the picture, and still has to be
             // dropped.
             p.setClipRect({-20, -20, 20, 20});
             p.setPixel(-1, 0, 0xFFFFFFFF);
             p.setPixel(0, 0, 0xFFFFFFFF);
         },
         [](const Picture& p) { EXPECT_EQ(touched(p), (std::vector<Point>{{10, 10}})); }},
        {"a frame index past the strip draws the last frame",
         [&](Picture& p) { p.drawPicture(1, 1, strip, 7); },
         [](const Picture& p) {
             // Four pixels show that one 2 x 2 frame is copied and not the whole strip; their low
             // byte 3 shows that index 7 was held to the last frame.
             EXPECT_EQ(touched(p), (std::vector<Point>{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
             EXPECT_EQ(p.pixelAt(2, 2), 0xFF000003u);
         }},
        {"nine-part drawing with borders larger than the frame draws nothing",
         [&](Picture& p) { p.drawPictureInRect({0, 0, 12, 12}, bordered, 0); },
         [](const Picture& p) { EXPECT_TRUE(touched(p).empty()); }},
        {"moving the origin under a clip keeps the same pixels clipped",
         [](Picture& p) {
             p.setClipRect({2, 2, 5, 5});
             // The clip was set while the origin was still (0, 0). It stays on pixels 2 to 4 in
             // both directions, 3 x 3 = 9 pixels, although the origin then moves by (2, 1).
             p.setOrigin({2, 1});
             p.fillRect(-10, -10, 40, 40, 0xFFFFFFFF);
         },
         [](const Picture& p) {
             const std::vector<Point> points = touched(p);
             ASSERT_EQ(points.size(), 9u);
             EXPECT_EQ(points.front(), (Point{2, 2}));
             EXPECT_EQ(points.back(), (Point{4, 4}));
         }},
        {"a state saver restores origin and clip",
         [](Picture& p) {
             p.setClipRect({0, 0, 8, 8});
             {
                 // With the origin at (4, 4), point (1, 1) is pixel (5, 5). The saver then narrows
                 // the clip to the single pixel at that origin, so the large fill reaches only (4,
                 // 4).
                 DrawOriginScope scope(p, {4, 4});
                 p.setPixel(1, 1, 0xFFFFFFFF);
                 PictureStateSaver saver(p, {0, 0, 1, 1});
                 p.fillRect(0, 0, 9, 9, 0xFFFFFFFF);
             }
             // Both guards have ended, the saver before the scope, as C++ destroys locals in
             // reverse order. Pixel (9, 9) lies outside the 8 x 8 clip from the start of the case
             // and has to be dropped again.
             p.setPixel(9, 9, 0xFFFFFFFF);
         },
         [](const Picture& p) { EXPECT_EQ(touched(p), (std::vector<Point>{{4, 4}, {5, 5}})); }},
        {"an outline cut by the clip keeps only the edges that survived",
         [](Picture& p) {
             p.setClipRect({0, 0, 4, 20});
             // The outline spans columns 1 to 6 and rows 1 to 4. The clip ends before column 4, so
             // the right edge at column 6 vanishes, and no false edge may appear at column 3 in
             // rows 2 and 3.
             p.drawRect(1, 1, 6, 4, 0xFFFFFFFF);
         },
         [](const Picture& p) {
             EXPECT_EQ(touched(p), (std::vector<Point>{{1, 1}, {2, 1}, {3, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 4},
                                                       {3, 4}}));
         }},
        {"invert flips the colour bits and keeps alpha",
         [](Picture& p) { p.invertRect(0, 0, 1, 1); },
         [](const Picture& p) { EXPECT_EQ(p.pixelAt(0, 0), 0xFFEFDFCFu); }},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // Each case gets its own target, so an origin or clip left set by one case can't reach the
        // next.
        Picture target;
        paint(target, 16, 16, kBackground);
        c.draw(target);
        c.check(target);
    }
}

// A line that leaves the picture has to light the same pixels as if it were drawn in full and then
// cut. Restarting the steps at the cut end could round differently and shift pixels. Each line is
// drawn three times: cut by the picture's edge, uncut in a large picture, and cut by a clip.
TEST(Picture, drawsClampedLinesAsTheSamePixelsOfTheUnclippedLine) {
    struct Line {
        std::int32_t x0, y0, x1, y1;
    };
    // The first two are one line in both directions; the others add steep, flat and exactly
    // horizontal ones.
    const Line lines[] = {{-5, -3, 25, 12}, {25, 12, -5, -3}, {3, -20, 9, 40}, {15, 2, -30, 9},
                          {-2, 5, 5, 5},    {4, 30, 6, -30},  {-40, -1, 40, 17}};
    for (const Line& l : lines) {
        SCOPED_TRACE(testing::Message() << l.x0 << "," << l.y0 << " - " << l.x1 << "," << l.y1);
        Picture clipped;
        paint(clipped, 16, 16, kBackground);
        clipped.drawLine(l.x0, l.y0, l.x1, l.y1, 0xFFFFFFFF);
        Picture large; // the same picture inside a larger one, with nothing to clamp
        paint(large, 160, 160, kBackground);
        // No coordinate lies outside -40 to 40, so with this origin the lines stay on pixels 30 to
        // 110 of the 160 x 160 picture.
        large.setOrigin({70, 70});
        large.drawLine(l.x0, l.y0, l.x1, l.y1, 0xFFFFFFFF);
        for (std::int32_t y = 0; y < 16; ++y)
            for (std::int32_t x = 0; x < 16; ++x) ASSERT_EQ(clipped.pixelAt(x, y), large.pixelAt(x + 70, y + 70));
        Picture boxed; // a clip inside the picture clamps the same way
        paint(boxed, 16, 16, kBackground);
        boxed.setClipRect({3, 2, 12, 13});
        boxed.drawLine(l.x0, l.y0, l.x1, l.y1, 0xFFFFFFFF);
        for (std::int32_t y = 0; y < 16; ++y)
            for (std::int32_t x = 0; x < 16; ++x)
                ASSERT_EQ(boxed.pixelAt(x, y), Rect({3, 2, 12, 13}).contains(Point{x, y}) ? clipped.pixelAt(x, y)
                                                                                          : kBackground);
    }
}

TEST(Picture, drawsAnAntialiasedLineWithHalfWeightEndsAndSplitCoverage) {
    Picture p;
    paint(p, 8, 8, 0);
    // The line drops 2 rows over 4 columns, so at odd columns it runs midway between two rows and
    // its weight is split. The full-weight pixel keeps alpha 0xFF, while the blended ones end with
    // alpha 0.
    p.drawAntialiasedLine(0, 0, 4, 2, 0xFF0000FF);
    // Alpha 0xFF * (4 - 2) / 4 = 0x7F at both ends: (0xFF * 0x7F) >> 8 = 0x7E in blue.
    EXPECT_EQ(p.pixelAt(0, 0), 0x0000007Eu);
    EXPECT_EQ(p.pixelAt(4, 2), 0x0000007Eu);
    // i = 2: A = 4, j = 1, remainder 0: all of the weight on row 1.
    EXPECT_EQ(p.pixelAt(2, 1), 0xFF0000FFu);
    // i = 1: A = 2, j = 0: halves 0x7F on rows 0 and 1.
    EXPECT_EQ(p.pixelAt(1, 0), 0x0000007Eu);
    EXPECT_EQ(p.pixelAt(1, 1), 0x0000007Eu);
}

TEST(Picture, tilesAndStretchesNinePartsWithCornersOnceAndEdgesRepeated) {
    Picture source; // 3 x 3 frame: corners 1..4, edges 5..8, centre 9
    paint(source, 3, 3, 0);
    // Each value marks one part of the frame, so a pixel in the result names the part it was taken
    // from.
    const std::uint32_t grid[3][3] = {{1, 5, 2}, {6, 9, 7}, {3, 8, 4}};
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 3; ++x) source.setPixel(x, y, 0xFF000000u | grid[y][x]);
    source.setTopBottomBorders(true);
    source.setLeftRightBorders(true);
    source.setTopBorder(1);
    source.setBottomBorder(1);
    source.setLeftBorder(1);
    source.setRightBorder(1);
    Picture p;
    // One column and one row larger than the 5 x 4 area drawn, so that drawing past its right or
    // bottom edge shows in the two background checks.
    paint(p, 6, 5, kBackground);
    // Borders of 1 take 2 of the 5 columns and 2 of the 4 rows, which leaves 3 x 2 pixels for the
    // repeated centre.
    p.drawPictureInRect({0, 0, 5, 4}, source, 0);
    const std::uint32_t expected[4][5] = {{1, 5, 5, 5, 2}, {6, 9, 9, 9, 7}, {6, 9, 9, 9, 7}, {3, 8, 8, 8, 4}};
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 5; ++x) EXPECT_EQ(p.pixelAt(x, y), 0xFF000000u | expected[y][x]) << x << "," << y;
    EXPECT_EQ(p.pixelAt(5, 0), kBackground);
    EXPECT_EQ(p.pixelAt(0, 4), kBackground);

    Picture clipped; // a clip keeps the phase of the repetition
    paint(clipped, 6, 5, kBackground);
    const Rect clip{2, 1, 5, 3};
    clipped.drawPictureInRect({0, 0, 5, 4}, source, 0, &clip);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(clipped.pixelAt(x, y), clip.contains(Point{x, y}) ? p.pixelAt(x, y) : kBackground);
}

TEST(Picture, keepsItsBufferForTheSameSizeAndRefusesSizesBeyondThirtyTwoBits) {
    Picture p;
    ASSERT_TRUE(p.resize(10, 10, false));
    const std::uint8_t* buffer = p.getBuffer();
    // 10 * 10 pixels of 4 bytes make 400, and 40 bytes stand before the pixels: 440 in all.
    EXPECT_EQ(p.getCapacity(), 440u);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(p.getPixels()), buffer + 40);
    EXPECT_TRUE(p.resize(10, 10, false));
    EXPECT_EQ(p.getBuffer(), buffer);
    EXPECT_TRUE(p.resize(5, 5, false));
    EXPECT_EQ(p.getCapacity(), 440u) << "a smaller size keeps the block without exact";
    EXPECT_FALSE(p.resize(40000, 40000, false)) << "6.4 GB do not fit the 32-bit capacity";
    // 32768 * 32768 * 4 is exactly 2^32, so a wrapped sum would be accepted with room for the
    // header area and no pixels.
    EXPECT_FALSE(p.resize(32768, 32768, false)) << "4 GiB plus the header area wrap to 40 bytes";
    EXPECT_FALSE(p.resize(-1, 4, false));
}

TEST(PictureProperties, writesThe33ByteRecordAndReadsItBack) {
    PictureProperties written;
    written.setTransparent(true);
    written.setHorizontalFrames(true);
    written.setFrameCount(5);
    written.setLeftRightBorders(true);
    written.setLeftBorder(3);
    written.setRightBorder(4);
    written.setTopBottomBorders(true);
    // Switching these borders on and off again has to clear their own flag and leave the left and
    // right one set.
    written.setTopBottomBorders(false);
    Zh::Zbl::MemoryStream stream;
    ASSERT_TRUE(stream.storage().openGrowingByFactor(Zh::Zbl::IStorage::kReadWrite, 0, 1.0f));
    ASSERT_TRUE(written.write(stream));
    ASSERT_EQ(stream.tell(), 33);
    // Writing leaves the position at 33, so reading needs a seek back to the start.
    stream.getStorage()->seek(0, Zh::Zbl::IStorage::kFromStart);
    PictureProperties read;
    ASSERT_TRUE(read.read(stream));
    EXPECT_TRUE(read.isTransparent());
    EXPECT_EQ(read.getLayout(), 2);
    EXPECT_EQ(read.getFrameCount(), 5);
    EXPECT_EQ(read.getBorderFlags(), PictureProperties::kLeftRightBorders);
    EXPECT_EQ(read.getLeftBorder(), 3);
    EXPECT_EQ(read.getRightBorder(), 4);
}

} // namespace
