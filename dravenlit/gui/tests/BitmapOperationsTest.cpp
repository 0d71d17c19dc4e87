/*
 * Checks the pixel operations of MemoryBitmap: crossfading, rotating, mirroring, colorizing,
 * fading, stretching and gradient fills. Seeded noise or flat colours from Pixels go in, and the
 * result is compared with the source pixels, with a reference formula or with numbers worked out
 * by hand. Comparisons through row, pixels and snapshot look at stored words and must match bit
 * for bit, while getPixel is used where the colour or alpha itself is the point. The crossfade
 * tests over areas and shared bitmaps use one reference function, mixed, for the expected words.
 */
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Gradient.h"
#include "dravenlit/gui/PixelFormat.h"
#include "dravenlit/gui/tests/BitmapFixture.h"

#include <gtest/gtest.h>


namespace gui {
namespace {

using test::Pixels;

TEST(BitmapOperations, crossfadeEndsGiveEitherImageExactly) {
    Pixels p;
    auto a = p.noise(13, 7, 1), b = p.noise(13, 7, 2);
    MemoryBitmap out(p.backing);
    out.crossfade(*a, *b, 0, nullptr);
    EXPECT_EQ(Pixels::snapshot(out), Pixels::snapshot(*a));
    out.crossfade(*a, *b, 255, nullptr);
    EXPECT_EQ(Pixels::snapshot(out), Pixels::snapshot(*b));
    out.crossfade(*a, *b, 128, nullptr);
    EXPECT_TRUE(out.transparent.get());
    // A weight of 128 becomes the fraction 129 of 256, which leaves 127 for a. The same rule turns
    // 255 into 256, so the far end gives b without a rounding loss.
    const std::uint32_t mixed = out.row(3)[4];
    EXPECT_EQ(pixel::byteAt(mixed, 1),
              (pixel::byteAt(a->row(3)[4], 1) * 127 + pixel::byteAt(b->row(3)[4], 1) * 129) >> 8);
}

// The expected size is that of the area both images and the rectangle share; left and top say
// where this area starts in the sources. The rectangle counts only when limited is set, otherwise
// a null pointer is passed.
struct CrossfadeArea {
    int aWidth, aHeight, bWidth, bHeight;
    bool limited;
    BasicRect<float> rect;
    int width, height, left, top;
    const char* catches;
};
// Right and bottom are exclusive. The rectangle 2, 3, 7, 100 is cut at a's height of 8, which
// leaves 7 - 2 = 5 by 8 - 3 = 5; 2, 2, 9, 9 is cut by a b of 4 x 4 to 2 x 2.
constexpr CrossfadeArea kAreas[] = {
    {10, 8, 6, 12, false, {}, 6, 8, 0, 0, "b narrower and taller: the common area only"},
    {10, 8, 20, 20, false, {}, 10, 8, 0, 0, "b larger: a's area"},
    {10, 8, 10, 8, true, {2, 3, 7, 100}, 5, 5, 2, 3, "a rectangle within a"},
    {10, 8, 4, 4, true, {2, 2, 9, 9}, 2, 2, 2, 2, "a rectangle beyond b"},
    {10, 8, 10, 8, true, {5, 5, 5, 9}, 0, 0, 0, 0, "an empty rectangle: empty result"},
    {10, 8, 0, 0, false, {}, 0, 0, 0, 0, "an empty b: nothing to blend"},
};

/** Each byte of the crossfade of two stored pixels, as the fraction w + (w >> 7) of b. */
std::uint32_t mixed(std::uint32_t a, std::uint32_t b, int weight) {
    // The shift adds 1 from weight 128 upwards: 77 stays 77, 128 becomes 129 and 255 becomes 256.
    const std::uint32_t f = static_cast<std::uint32_t>(weight + (weight >> 7));
    std::uint32_t out = 0;
    // The two fractions add up to 256, so a byte's sum is at most 255 x 256 and still fits in
    // eight bits after the shift; no byte can carry into the next.
    for (int k = 0; k < 4; ++k)
        out |= ((pixel::byteAt(a, k) * (256 - f) + pixel::byteAt(b, k) * f) >> 8) << (8 * k);
    return out;
}

TEST(BitmapOperations, crossfadeOfDifferentSizesBlendsTheCommonAreaOnly) {
    for (int weight : {0, 77, 128, 255})
        for (const CrossfadeArea& c : kAreas) {
            SCOPED_TRACE(std::string(c.catches) + ", weight " + std::to_string(weight));
            Pixels p;
            auto a = p.noise(c.aWidth, c.aHeight, 3);
            // The empty b is a bitmap that was never given a size.
            auto b = c.bWidth > 0 ? p.noise(c.bWidth, c.bHeight, 4) : std::make_unique<MemoryBitmap>(p.backing);
            MemoryBitmap out(p.backing);
            out.crossfade(*a, *b, weight, c.limited ? &c.rect : nullptr);
            ASSERT_EQ(out.width(), c.width);
            ASSERT_EQ(out.height(), c.height);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    ASSERT_EQ(out.row(y)[x], mixed(a->row(c.top + y)[c.left + x], b->row(c.top + y)[c.left + x], weight))
                        << x << ", " << y;
        }
}

TEST(BitmapOperations, crossfadeIntoOneOfItsSourcesReadsTheOldPixels) {
    for (int weight : {0, 100, 255}) {
        SCOPED_TRACE(weight);
        Pixels p;
        auto a = p.noise(9, 9, 5), b = p.noise(9, 9, 6);
        // Taken before the call, because the destination is also a source and its old pixels are
        // gone afterwards.
        const auto oldA = Pixels::snapshot(*a), oldB = Pixels::snapshot(*b);
        const BasicRect<float> part{1, 1, 9, 9};
        a->crossfade(*a, *b, weight, &part);
        ASSERT_EQ(a->width(), 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // The rectangle starts at 1, 1 and the old rows were 9 wide, so the result's first
                // pixel comes from old index 10, although the result's own rows are 8 wide.
                const auto i = static_cast<std::size_t>((y + 1) * 9 + x + 1);
                ASSERT_EQ(a->row(y)[x], mixed(oldA[i], oldB[i], weight)) << x << ", " << y;
            }
        const auto newA = Pixels::snapshot(*a);
        // The first call only read b, so oldB still describes it. The new a has rows of 8 and b
        // rows of 9, hence the two different index formulas below.
        b->crossfade(*a, *b, weight, nullptr);   // b as the second source; the smaller a limits the area
        ASSERT_EQ(b->width(), 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(b->row(y)[x], mixed(newA[static_cast<std::size_t>(y * 8 + x)],
                                              oldB[static_cast<std::size_t>(y * 9 + x)], weight))
                    << x << ", " << y;
    }
}

TEST(BitmapOperations, rotationByZeroReproducesTheImage) {
    // Odd and even sizes put the centre of rotation on a pixel or between two, and the fractional
    // scale adds positions that are not whole points. Any of them could shift the result by a
    // pixel if rounded badly.
    for (float scale : {1.0f, 1.5f, 2.0f, 3.0f})
        for (int size : {1, 2, 7, 16}) {
            SCOPED_TRACE(std::to_string(scale) + " x " + std::to_string(size));
            Pixels p(scale);
            auto source = p.noise(size, size + 3, 7);
            auto out = p.bitmap(size, size + 3);
            out->drawRotated(*source, 0.0f);
            EXPECT_EQ(Pixels::snapshot(*out), Pixels::snapshot(*source));
            // The destination was made with an opaque fill, so the rotation itself has to set
            // this.
            EXPECT_TRUE(out->transparent.get());
        }
}

// Bit 1 of the mode flips left and right and bit 2 flips top and bottom, so 3 does both and 0
// copies. In a 9 x 6 image with mode 3, column 3 of row 5 comes from column 8 - 3 = 5 of row 0.
TEST(BitmapOperations, copyMirroredFlipsEachAxis) {
    Pixels p;
    auto source = p.noise(9, 6, 8);
    for (int i = 0; i < 54; ++i)
        source->pixels()[i] &= pixel::kColorMask;   // opaque: mirroring copies exactly
    MemoryBitmap mirrored(p.backing);
    mirrored.copyMirrored(*source, 3);
    EXPECT_EQ(mirrored.row(0)[0], source->row(5)[8]);
    EXPECT_EQ(mirrored.row(5)[3], source->row(0)[5]);
    MemoryBitmap plain(p.backing);
    plain.copyMirrored(*source, 0);
    EXPECT_EQ(Pixels::snapshot(plain), Pixels::snapshot(*source));
    plain.copyMirrored(*source, 1);
    EXPECT_EQ(plain.row(2)[0], source->row(2)[8]);
    // The bitmap is already flipped left to right, so flipping it top to bottom in place gives
    // both flips relative to the source.
    plain.copyMirrored(plain, 2);   // in place
    EXPECT_EQ(plain.row(5)[0], source->row(0)[8]);
}

TEST(BitmapOperations, mirroringBothAxesEqualsRotatingByHalfATurn) {
    for (float scale : {1.0f, 1.5f, 2.0f, 3.0f})
        for (auto [width, height] : {std::pair{9, 6}, {1, 1}, {4, 7}}) {
            SCOPED_TRACE(std::to_string(scale) + ": " + std::to_string(width) + " x " + std::to_string(height));
            Pixels p(scale);
            auto source = p.noise(width, height, 12);
            for (int i = 0; i < width * height; ++i)
                source->pixels()[i] &= pixel::kColorMask;   // opaque: mirroring copies exactly
            MemoryBitmap mirrored(p.backing);
            mirrored.copyMirrored(*source, 3);
            auto rotated = p.bitmap(width, height);
            // As a float the angle is not exactly half a turn, so the sampling has to absorb this
            // small error and still hit the same whole pixels.
            rotated->drawRotated(*source, 3.14159265358979f);
            EXPECT_EQ(Pixels::snapshot(*rotated), Pixels::snapshot(mirrored));
        }
}

TEST(BitmapOperations, colorizeKeepsOrReplacesAsItsModeSays) {
    Pixels p;
    auto source = p.noise(6, 6, 9);
    MemoryBitmap out(p.backing);
    // In mode 2 the colour scales the source: white keeps each pixel and a fully transparent
    // colour leaves nothing.
    out.colorize(*source, {255, 255, 255, 255}, 2);
    // Up to premultiplying the read colour again.
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(out.pixels()[i], source->preparePixel(source->readPixel(source->pixels()[i]))) << i;
    out.colorize(*source, {0, 0, 0, 0}, 2);
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(out.pixels()[i], pixel::kTransparent) << i;
    auto grey = p.bitmap(3, 1);
    for (int x = 0; x < 3; ++x)
        grey->row(0)[x] = grey->preparePixel(Color::grey(static_cast<std::uint8_t>(40 + 80 * x)));
    // Mode 0 keeps the lightness of the source, so greys of 40, 120 and 200 come out unchanged
    // whatever the theme, even a transparent one.
    for (Color theme : {Color{255, 0, 0, 255}, Color{10, 200, 90, 255}, Color{0, 0, 0, 0}}) {
        out.colorize(*grey, theme, 0);
        for (int x = 0; x < 3; ++x) {
            const Color c = out.getPixel(x, 0);
            EXPECT_TRUE(c.red == c.green && c.green == c.blue) << "pixel " << x;
            EXPECT_EQ(c.red, 40 + 80 * x);
        }
    }
    // Mode 1 uses the lightness of the colour, (255 + 0) / 2, as a lower bound: the grey of 40 is
    // raised to it, while 200 is lighter already and stays.
    out.colorize(*grey, {255, 0, 0, 255}, 1);
    // Lightness raised to the colour's 127.5; its levels round to 128 and 127.
    EXPECT_EQ(out.getPixel(0, 0), (Color{128, 127, 127, 255}));
    EXPECT_EQ(out.getPixel(2, 0), Color::grey(200));
}

TEST(BitmapOperations, horizontalFadeRampsAlphaAndLeavesPixelsBeyondTheSourceTransparent) {
    Pixels p;
    auto source = p.bitmap(4, 2, {200, 100, 0, 255});
    MemoryBitmap out(p.backing);
    out.copyWithHorizontalFade(*source, {1, 0, 7, 2}, true);
    ASSERT_EQ(out.width(), 6);
    // The ramp spans all six columns of the rectangle, not just the three that the source covers,
    // so alpha rises by 255 / 5 = 51 per column.
    const int alphas[6] = {0, 51, 102, 0, 0, 0};   // columns 3 .. 5 lie beyond the source
    for (int x = 0; x < 6; ++x) {
        const Color c = out.getPixel(x, 1);
        EXPECT_EQ(c.alpha, alphas[x]) << x;
        if (x >= 3) {
            EXPECT_EQ(out.row(1)[x], pixel::kTransparent) << x;
        }
    }
    EXPECT_EQ(out.getPixel(2, 0).red, 200);
    // A single column has no span to divide by and takes the value at the start of the ramp: 0
    // when fading in, 255 when fading out.
    for (bool fadeIn : {true, false}) {
        out.copyWithHorizontalFade(*source, {0, 0, 1, 2}, fadeIn);
        ASSERT_EQ(out.width(), 1);
        EXPECT_EQ(out.getPixel(0, 0).alpha, fadeIn ? 0 : 255);
    }
}

TEST(BitmapOperations, stretchRegionStepsByWholePixels) {
    Pixels p;
    auto source = p.noise(8, 4, 10);
    MemoryBitmap out(p.backing);
    // Each step is 8 / 4 = 2 source pixels across and 4 / 2 = 2 down, and pixels are picked, not
    // averaged.
    out.stretchRegion(*source, {0, 0, 8, 4}, {4, 2});
    ASSERT_EQ(out.width(), 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(out.row(y)[x], source->row(2 * y)[2 * x]);
    out.stretchRegion(*source, {3, 1, 4, 2}, {9, 1});
    ASSERT_EQ(out.width(), 9);
    for (int x = 0; x < 9; ++x)
        EXPECT_EQ(out.row(0)[x], source->row(1)[3]) << "one pixel stretched to any width";
    const auto before = Pixels::snapshot(out);
    // Right is 9 in a source 8 wide, so the call is refused as a whole rather than cut; out keeps
    // both its size and its pixels.
    out.stretchRegion(*source, {0, 0, 9, 4}, {4, 2});
    out.stretchRegion(*source, {0, 0, 8, 4}, {0, 2});
    EXPECT_EQ(Pixels::snapshot(out), before) << "a region beyond the source or an empty size does nothing";
}

TEST(BitmapOperations, gradientPositionsRunFromTheRectangleInBothDirections) {
    Gradient ramp;
    ramp.addStop({0, 0, 0, 255}, 0.0f);
    ramp.addStop({200, 200, 200, 255}, 1.0f);
    struct Case {
        int direction;
        BasicRect<float> rect;
        int expected[4];   // red of columns (rows) 0 .. 3 before dithering
        const char* catches;
    };
    // Rising positions are (x - left) / width: with the rectangle from -4 to 4, column 0 is at 4 /
    // 8 and gives 100. Falling ones are 1 - (x + 1 - left) / width, so the last pixel is at 0; row
    // 0 of the last case is at 1 - 5 / 8 and gives 75.
    const Case cases[] = {
        {1, {0, 0, 4, 4}, {0, 50, 100, 150}, "rising: 0, 0.25, 0.5, 0.75"},
        {0, {0, 0, 4, 4}, {150, 100, 50, 0}, "falling: 0.75 .. 0"},
        {1, {-4, 0, 4, 4}, {100, 125, 150, 175}, "partly outside: positions from the rectangle's first pixel"},
        {3, {0, 0, 4, 4}, {0, 50, 100, 150}, "vertical rising"},
        {2, {0, -4, 4, 4}, {75, 50, 25, 0}, "vertical falling, partly outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Pixels p;
        auto b = p.bitmap(4, 4);
        b->fillGradient(c.rect, ramp, c.direction);
        const bool vertical = c.direction >= 2;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                // i runs along the gradient and j across it, so all four pixels across must have
                // the same level.
                const int x = vertical ? j : i, y = vertical ? i : j;
                // The dither adds less than one step.
                EXPECT_EQ(b->getPixel(x, y).red, c.expected[i]) << x << ", " << y;
            }
    }
}

TEST(BitmapOperations, gradientDitherSpreadsFractionsOverTheMatrix) {
    Gradient flat;
    flat.addStop({100, 100, 100, 255}, 0.0f);
    flat.addStop({101, 100, 100, 255}, 1.0f);
    Pixels p;
    auto b = p.bitmap(4, 4);
    b->fillGradient({0, 0, 4, 4}, flat, 1);   // red 100 + x / 4 before the dither of (y, x)
    // The fractions lost by truncation add up to 4 x (0 + 0.25 + 0.5 + 0.75) = 6 over the sixteen
    // pixels. Without dithering the sum would be 0 when cutting off and 8 when rounding halves up.
    int raised = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            raised += b->getPixel(x, y).red - 100;
    EXPECT_EQ(raised, 6) << "(0 + 1 + 2 + 3) / 4 of the sixteen matrix thresholds";
}

} // namespace
} // namespace gui
