/*
 * Paints on small in-memory canvases and reads the pixels back, so that a drawing call is checked
 * for what it paints and also for what it must leave black. Tables of cases drive the fills and
 * the lines, while the other tests work out the expected colour of a pixel from its place. Each
 * case starts from a new canvas, since paint and clip stay on a canvas from one call to the next.
 */
#include "platform/x11/Canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

using platform::x11::Canvas;
using platform::x11::Colour;
using platform::x11::Image;
using platform::x11::Point;
using platform::x11::Rect;
using platform::x11::Size;

namespace {

constexpr Colour kWhite = 0xFFFFFF;

/** The places of the pixels of a colour. */
std::vector<Point> pixelsOf(const Image& image, Colour colour) {
    std::vector<Point> places;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y) == colour) places.push_back({x, y});
    return places;
}

/** Whether exactly the pixels inside area have colour, and every other pixel is black. */
bool isExactly(const Image& image, const Rect& area, Colour colour) {
    // An empty area asks for an image that is black all over, since contains then holds for no
    // pixel.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y) != (area.contains({x, y}) ? colour : 0U)) return false;
    return true;
}

} // namespace

TEST(Canvas, startsBlackAndClippedToItsSize) {
    Canvas canvas(Size{7, 5});
    EXPECT_EQ(canvas.size(), (Size{7, 5}));
    EXPECT_EQ(canvas.clip(), Rect::at(0, 0, 7, 5));
    EXPECT_TRUE(isExactly(canvas.pixels(), Rect{}, 0));
}

struct FillCase {
    Rect clip;
    Rect area;
    Rect painted;
    const char* catches;
};
// Rect::at takes a place and a size, while the braces take left, top, right and bottom. In the
// second row the area at -5, -5 of 8 x 9 ends at right 3 and bottom 4, so {0, 0, 3, 4} is left of
// it. In the sixth, right 4 lies before left 5.
const FillCase kFills[] = {
    {Rect::at(0, 0, 10, 8), Rect::at(2, 3, 4, 2), Rect::at(2, 3, 4, 2), "right and bottom are exclusive"},
    {Rect::at(0, 0, 10, 8), Rect::at(-5, -5, 8, 9), Rect{0, 0, 3, 4}, "an area over the top left is cut"},
    {Rect::at(0, 0, 10, 8), Rect::at(8, 6, 50, 50), Rect{8, 6, 10, 8},
     "an area over the bottom right is cut"},
    {Rect::at(3, 2, 4, 3), Rect::at(0, 0, 10, 8), Rect::at(3, 2, 4, 3), "the clip rectangle cuts"},
    {Rect::at(-4, -4, 100, 100), Rect::at(0, 0, 10, 8), Rect::at(0, 0, 10, 8),
     "a clip beyond the canvas is cut"},
    {Rect::at(0, 0, 10, 8), Rect{5, 5, 4, 7}, Rect{}, "an inverted area paints nothing"},
    {Rect::at(0, 0, 10, 8), Rect::at(20, 20, 3, 3), Rect{}, "an area outside paints nothing"},
};

TEST(Canvas, fillsExactlyTheClippedArea) {
    for (const FillCase& c : kFills) {
        SCOPED_TRACE(c.catches);
        Canvas canvas(Size{10, 8});
        canvas.setClip(c.clip);
        canvas.fill(c.area, kWhite);
        EXPECT_TRUE(isExactly(canvas.pixels(), c.painted, kWhite));
    }
}

TEST(Canvas, keepsOnlyTheColourBitsOfAFill) {
    Canvas canvas(Size{2, 2});
    // The top byte 0xFF has to go, so that a pixel read back compares equal to a plain 24-bit
    // colour.
    canvas.fill(Rect::at(0, 0, 2, 2), 0xFF123456);
    EXPECT_EQ(canvas.pixels().at(1, 1), 0x123456U);
}

TEST(Canvas, framesInsideTheRectangle) {
    Canvas canvas(Size{10, 10});
    // The thickness of 2 grows inwards: the hole starts at 1 + 2 = 3 and 2 + 2 = 4 and measures 6
    // - 4 = 2 by 5 - 4 = 1.
    canvas.frame(Rect::at(1, 2, 6, 5), kWhite, 2);
    // Inside the 6 x 5 rectangle only its middle 2 x 1 stays black.
    const Image& image = canvas.pixels();
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool isInRectangle = Rect::at(1, 2, 6, 5).contains({x, y});
            const bool isInHole = Rect::at(3, 4, 2, 1).contains({x, y});
            EXPECT_EQ(image.at(x, y), isInRectangle && !isInHole ? kWhite : 0U) << x << "," << y;
        }
    }
}

TEST(Canvas, fillsAThickFrameOfASmallRectangleWhole) {
    Canvas canvas(Size{6, 6});
    // Borders of 5 overlap in a rectangle 3 wide, so there is no hole, and nothing may spill
    // outside.
    canvas.frame(Rect::at(1, 1, 3, 3), kWhite, 5);
    EXPECT_TRUE(isExactly(canvas.pixels(), Rect::at(1, 1, 3, 3), kWhite));
}

TEST(Canvas, shadesAGradientFromTheTopColourToTheBottomColour) {
    Canvas canvas(Size{3, 5});
    canvas.fillVerticalGradient(Rect::at(0, 0, 3, 5), 0x000000, 0xFF8040);
    const Image& image = canvas.pixels();
    EXPECT_EQ(image.at(0, 0), 0x000000U);
    EXPECT_EQ(image.at(2, 4), 0xFF8040U);
    // Row 2 of 0..4 is half-way: each channel within one step of the mean.
    const std::uint32_t middle = image.at(1, 2);
    // Half of 0xFF is 127.5, which may become 0x7F or 0x80, hence the tolerance of one; 0x80 and
    // 0x40 halve to 0x40 and 0x20.
    EXPECT_NEAR(static_cast<int>(middle >> 16), 0x80, 1);
    EXPECT_NEAR(static_cast<int>((middle >> 8) & 0xFF), 0x40, 1);
    EXPECT_NEAR(static_cast<int>(middle & 0xFF), 0x20, 1);
    for (int y = 1; y < 5; ++y)
        EXPECT_GE(image.at(0, y) >> 16, image.at(0, y - 1) >> 16);
}

TEST(Canvas, shadesAClippedGradientAsTheWholeWouldBe) {
    Canvas whole(Size{1, 9});
    whole.fillVerticalGradient(Rect::at(0, 0, 1, 9), 0xFFFFFF, 0x000000);
    Canvas clipped(Size{1, 9});
    // The clip must not change the shading: rows 3 to 5 keep the colours they have in the full 9
    // rows, so a partial repaint joins its surroundings without a seam.
    clipped.setClip(Rect::at(0, 3, 1, 3));
    clipped.fillVerticalGradient(Rect::at(0, 0, 1, 9), 0xFFFFFF, 0x000000);
    for (int y = 0; y < 9; ++y)
        EXPECT_EQ(clipped.pixels().at(0, y), y >= 3 && y < 6 ? whole.pixels().at(0, y) : 0U) << y;
}

struct LineCase {
    Point from;
    Point to;
    const char* catches;
};
constexpr LineCase kLines[] = {
    {{0, 0}, {9, 0}, "horizontal"},         {{3, 8}, {3, 1}, "vertical, upwards"},
    {{0, 0}, {7, 7}, "diagonal"},           {{0, 0}, {9, 4}, "shallow"},
    {{9, 1}, {0, 6}, "shallow, leftwards"}, {{2, 0}, {5, 9}, "steep"},
    {{6, 9}, {1, 0}, "steep, backwards"},   {{4, 4}, {4, 4}, "a single point"},
};

TEST(Canvas, drawsALineOfOnePixelPerStepNearTheIdealLine) {
    for (const LineCase& c : kLines) {
        SCOPED_TRACE(c.catches);
        Canvas canvas(Size{10, 10});
        canvas.line(c.from, c.to, kWhite);
        const auto pixels = pixelsOf(canvas.pixels(), kWhite);
        const int dx = c.to.x - c.from.x;
        const int dy = c.to.y - c.from.y;
        // The longer axis gets one pixel a step with both ends included: {0, 0} to {9, 4} has 9
        // steps and 10 pixels.
        const int steps = std::max(std::abs(dx), std::abs(dy));
        ASSERT_EQ(static_cast<int>(pixels.size()), steps + 1);
        std::map<int, int> perMajor;
        for (const Point& p : pixels) {
            // Along the major axis one pixel a step, each within half a pixel of the ideal line.
            const bool isShallow = std::abs(dx) >= std::abs(dy);
            ++perMajor[isShallow ? p.x : p.y];
            // For a single point dx and dy are 0, and the division below would give no number.
            if (steps == 0) continue;
            const double t = isShallow ? static_cast<double>(p.x - c.from.x) / dx
                                       : static_cast<double>(p.y - c.from.y) / dy;
            // For {0, 0} to {9, 4} at x = 3, t is 1/3 and the ideal y is 1.33, so y = 1 is
            // accepted and y = 2 is not. The 1e-9 admits an exact half despite rounding in the
            // doubles.
            const double ideal = isShallow ? c.from.y + t * dy : c.from.x + t * dx;
            EXPECT_LE(std::abs((isShallow ? p.y : p.x) - ideal), 0.5 + 1e-9) << p.x << "," << p.y;
        }
        for (const auto& [major, count] : perMajor)
            EXPECT_EQ(count, 1) << major;
        EXPECT_EQ(canvas.pixels().at(c.from.x, c.from.y), kWhite);
        EXPECT_EQ(canvas.pixels().at(c.to.x, c.to.y), kWhite);
    }
}

TEST(Canvas, clipsALineThatLeavesTheCanvas) {
    Canvas canvas(Size{10, 10});
    canvas.setClip(Rect::at(0, 0, 5, 10));
    // Both ends lie outside the canvas, so the line must be cut and not dropped: columns 0 to 4 of
    // row 3 remain.
    canvas.line({-20, 3}, {40, 3}, kWhite);
    EXPECT_TRUE(isExactly(canvas.pixels(), Rect::at(0, 3, 5, 1), kWhite));
}

TEST(Canvas, drawsAnImageCutToTheClip) {
    Image source;
    source.width = 4;
    source.height = 3;
    for (int i = 0; i < 12; ++i)
        source.pixels.push_back(0x010101U * static_cast<std::uint32_t>(i + 1));
    Canvas canvas(Size{5, 5});
    canvas.setClip(Rect::at(0, 1, 5, 4));
    canvas.drawImage(source, {-1, 0});
    const Image& image = canvas.pixels();
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Drawn at x = -1, the image loses its first column: canvas column 0 shows source
            // column 1, and canvas column 3 would need source column 4, which does not exist.
            const int sx = x + 1;
            const bool isDrawn = y >= 1 && y < 3 && sx < 4;
            EXPECT_EQ(image.at(x, y), isDrawn ? source.at(sx, y) : 0U) << x << "," << y;
        }
    }
}
