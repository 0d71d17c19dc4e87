// Drawing in software where VSTGUI used GDI+: alpha shapes, texts in fonts, offscreen pictures.
#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/COffscreenContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

/** A white picture to draw on, with what was drawn read back. */
struct Picture {
    Picture(int pictureWidth, int pictureHeight, std::uint32_t fill = 0xFFFFFF)
        : width(pictureWidth), height(pictureHeight),
          pixels(static_cast<std::size_t>(pictureWidth * pictureHeight), fill),
          context(pixels.data(), pictureWidth, pictureHeight, pictureWidth) {}
    /** The smallest rectangle holding every pixel that is not the fill. */
    CRect inked(std::uint32_t fill = 0xFFFFFF) const {
        // Starts inside out, so that the first pixel found sets all four sides: a lone pixel at
        // (3, 4) gives {3, 4, 4, 5}. When nothing was drawn the box stays that way, with its left
        // side beyond its right.
        CRect box{width, height, 0, 0};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (pixels[static_cast<std::size_t>(y * width + x)] != fill)
                    box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                           std::max(box.bottom, y + 1)};
        return box;
    }
    int width;
    int height;
    // Must stay above the context, which is given the address of these pixels: members are built
    // in the order they are declared.
    std::vector<std::uint32_t> pixels;
    CDrawContext context;
};

// The expected colour, worked out apart from the context: each channel is blended by itself and
// rounded to the nearest value. Blue over white at 128 gives 0x7F7FFF.
std::uint32_t mixed(std::uint32_t over, std::uint32_t under, unsigned alpha) {
    std::uint32_t out = 0;
    for (const unsigned shift : {16u, 8u, 0u}) {
        const unsigned a = over >> shift & 0xFF, b = under >> shift & 0xFF;
        out |= ((a * alpha + b * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

TEST(CDrawContext, blendsRectanglesAndLinesByTheirAlphaTimesTheGlobalAlpha) {
    struct Case {
        std::uint8_t alpha;
        float global;
        unsigned expected;
        const char* catches;
    };
    // The third value is the alpha that must result from the two before it: 255 * 0.5 = 127.5
    // rounds up to 128, and 200 * 0.5 is 100.
    const Case cases[] = {
        {255, 1.0f, 255, "opaque replaces"},
        {128, 1.0f, 128, "the colour's alpha"},
        {255, 0.5f, 128, "the global alpha alone"},
        {200, 0.5f, 100, "both multiply"},
        {255, 0.0f, 0, "a global alpha of 0 draws nothing"},
        {0, 1.0f, 0, "an alpha of 0 draws nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Picture picture(8, 8);
        picture.context.setGlobalAlpha(c.global);
        picture.context.setFillColor({0, 0, 255, c.alpha});
        picture.context.fillRect({1, 1, 4, 4});
        EXPECT_EQ(picture.context.pixelAt(2, 2), mixed(0x0000FF, 0xFFFFFF, c.expected));
        EXPECT_EQ(picture.context.pixelAt(4, 4), 0xFFFFFFu) << "right and bottom are outside";
        picture.context.setFrameColor({255, 0, 0, c.alpha});
        // Lines take the frame colour, not the fill colour, and this one runs along the bottom
        // row, clear of the rectangle.
        picture.context.drawLine({0, 7}, {7, 7});
        EXPECT_EQ(picture.context.pixelAt(5, 7), mixed(0xFF0000, 0xFFFFFF, c.expected));
    }
}

TEST(CDrawContext, fillsAndStrokesEllipsesInsideTheirRectangleWithSmoothedEdges) {
    Picture filled(40, 30);
    filled.context.setFillColor(kBlackCColor);
    filled.context.fillEllipse({5, 5, 35, 25});
    EXPECT_EQ(filled.context.pixelAt(20, 15), 0u) << "the centre is covered";
    EXPECT_EQ(filled.context.pixelAt(5, 5), 0xFFFFFFu) << "the corners of the rectangle are not";
    EXPECT_EQ(filled.context.pixelAt(34, 24), 0xFFFFFFu);
    EXPECT_EQ(filled.inked(), (CRect{5, 5, 35, 25})) << "nothing outside the rectangle, every side reached";
    // Left and right, top and bottom mirror each other.
    for (int y = 5; y < 25; ++y)
        for (int x = 5; x < 20; ++x)
            ASSERT_EQ(filled.context.pixelAt(x, y), filled.context.pixelAt(39 - x, y)) << x << "," << y;
    // Pixels that are neither black nor white are those the ellipse covers only in part.
    int partial = 0;
    for (const std::uint32_t p : filled.pixels)
        partial += p != 0 && p != 0xFFFFFFu;
    EXPECT_GT(partial, 20) << "the edge is smoothed by coverage";

    Picture ring(40, 40);
    ring.context.setFrameColor({255, 0, 0, 255});
    ring.context.setLineWidth(3);
    // The line width of 3 grows inwards from the rectangle's edge, so at the top of column 20 row
    // 1 is solid red and row 5 is untouched.
    ring.context.drawEllipse({0, 0, 40, 40});
    EXPECT_EQ(ring.context.pixelAt(20, 20), 0xFFFFFFu) << "a stroke leaves the inside";
    EXPECT_EQ(ring.context.pixelAt(20, 1), 0xFF0000u) << "inside the line width at the top";
    EXPECT_EQ(ring.context.pixelAt(20, 5), 0xFFFFFFu) << "and no wider";

    Picture both(20, 20);
    both.context.setFillColor({0, 255, 0, 255});
    both.context.setFrameColor({255, 0, 0, 255});
    both.context.drawEllipse({0, 0, 20, 20}, kDrawFilledAndStroked);
    EXPECT_EQ(both.context.pixelAt(10, 10), 0x00FF00u);
    // White and the green fill both have a full green channel, so a value below 255 here can only
    // come from the red stroke.
    const std::uint32_t edge = both.context.pixelAt(10, 0);
    EXPECT_EQ(edge >> 16 & 0xFF, 0xFFu) << "the stroke lies over the fill's edge";
    EXPECT_LT(edge >> 8 & 0xFF, 0xFFu) << "and covers the fill there";
}

// The tests that draw or measure text skip themselves when no font can be loaded, since they would
// fail for a reason outside the drawing code.
bool haveFonts() {
    return kNormalFont->getPlatformFont() != nullptr;
}

TEST(CDrawContext, drawsTextAlignedInItsRectangleAndClippedToIt) {
    if (!haveFonts()) GTEST_SKIP() << "no font";
    Picture picture(200, 40);
    picture.context.setFont(kNormalFont);
    picture.context.setFontColor(kBlackCColor);
    const int width = picture.context.getStringWidth("Population");
    EXPECT_GT(width, 30);
    EXPECT_EQ(picture.context.getStringWidth("Pop") + picture.context.getStringWidth("ulation"), width)
        << "widths add up: the pen advances character by character";
    struct Case {
        CHoriTxtAlign align;
        int expectedLeft;
        const char* catches;
    };
    // The rectangle runs from 10 to 190. A text 60 pixels wide would start at 10, at 10 + 120 / 2
    // = 70 when centred, and at 130 when set to the right.
    const Case cases[] = {
        {kLeftText, 10, "left: at the rectangle's left"},
        {kCenterText, 10 + (180 - width) / 2, "centred"},
        {kRightText, 190 - width, "right: ending at the right"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Picture shown(200, 40);
        shown.context.setFont(kNormalFont);
        shown.context.setFontColor(kBlackCColor);
        shown.context.drawString("Population", CRect{10, 5, 190, 35}, false, c.align);
        const CRect ink = shown.inked();
        // Some slack is needed, as the ink of a glyph need not begin exactly where the pen stands.
        EXPECT_NEAR(ink.left, c.expectedLeft, 2);
        // The rectangle's middle is (5 + 35) / 2 = 20. The ink is not even around it, because the
        // p's hang below the baseline.
        EXPECT_NEAR((ink.top + ink.bottom) / 2, 20, 4) << "centred on the height";
    }
    Picture clipped(200, 40);
    clipped.context.setFont(kNormalFontBig);
    clipped.context.setFontColor(kBlackCColor);
    // Only 30 pixels wide and 10 high; the same word was already measured as wider than 30 in
    // kNormalFont.
    clipped.context.drawString("Population", CRect{10, 15, 40, 25}, false, kLeftText);
    const CRect ink = clipped.inked();
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 40) << "a text wider than its rectangle is cut at it";
    EXPECT_GE(ink.top, 15);
    EXPECT_LE(ink.bottom, 25);
}

TEST(CDrawContext, measuresAndDrawsInTwoFontsOfTheirOwnSizes) {
    if (!haveFonts()) GTEST_SKIP() << "no font";
    CFontDesc small("Sans", 9);
    CFontDesc large("Serif", 18, kBoldFace);
    // Declared after the fonts, so it is destroyed before them: its context is still set to the
    // large font at the end of the test.
    Picture picture(300, 60);
    picture.context.setFont(&small);
    const int smallWidth = picture.context.getStringWidth("display  X: pan");
    picture.context.setFont(&large);
    const int largeWidth = picture.context.getStringWidth("display  X: pan");
    // Twice the size and bold. Asking for only half as wide again leaves room for the two faces to
    // differ in their proportions.
    EXPECT_GT(largeWidth, smallWidth * 3 / 2);
    // The one reference left is the font's own from its creation, so setting another font must
    // have released the context's.
    EXPECT_EQ(small.getNbReference(), 1) << "the context let go of the font it no longer draws with";
    picture.context.setFontColor({200, 0, 0, 255});
    picture.context.drawString("Help", CPoint{20, 40});
    const CRect ink = picture.inked();
    EXPECT_LE(ink.bottom, 40 + large.getDescent()) << "the point is on the baseline";
    // The capital must rise more than 8 pixels above the baseline at y = 40.
    EXPECT_LT(ink.top, 40 - 8);
    EXPECT_GE(ink.left, 19);
    bool seenRed = false;
    for (const std::uint32_t p : picture.pixels)
        seenRed |= p == 0xC80000u;
    EXPECT_TRUE(seenRed) << "fully covered pixels take the font colour";
}

TEST(CDrawContext, drawsTheSharedFontsOnTwoInterfaceThreadsAtOnce) {
    if (!haveFonts()) GTEST_SKIP() << "no font";
    // Two editors of one host on two threads: each renders its own glyphs (the thread sanitizer's to check).
    const auto draw = [] {
        Picture picture(200, 20);
        picture.context.setFont(kNormalFont);
        picture.context.setFontColor(kBlackCColor);
        // Runs through all the ASCII letters and the few signs between Z and a, so that many
        // different glyphs are needed on both threads at the same time.
        for (char c = 'A'; c <= 'z'; ++c) {
            const char text[2] = {c, '\0'};
            picture.context.drawString(text, CRect{0, 0, 200, 20}, false, kLeftText);
        }
        return picture.context.getStringWidth("Crowd");
    };
    int widths[2] = {};
    // Each thread writes its own element, so the results need no lock.
    std::thread other([&] { widths[1] = draw(); });
    // Runs here while the other thread is drawing.
    widths[0] = draw();
    // The other thread's width may be read only after it has ended.
    other.join();
    EXPECT_EQ(widths[0], widths[1]);
}

TEST(COffscreenContext, drawsAwayFromTheFrameAndCopiesThePictureIntoAContext) {
    // Made without a frame, so only the size and the background colour given here shape the
    // picture.
    COffscreenContext offscreen(nullptr, 30, 20, {10, 20, 30, 255});
    EXPECT_EQ(offscreen.getWidth(), 30);
    EXPECT_EQ(offscreen.pixelAt(29, 19), 0x0A141Eu) << "filled with its background";
    offscreen.setFillColor({255, 0, 0, 255});
    offscreen.fillRect({0, 0, 10, 10});
    Picture screen(50, 50, 0);
    // The destination is 30 x 20, just the size of the picture. Screen pixel (20, 20) shows (15,
    // 15), which lies outside the red square.
    offscreen.copyFrom(&screen.context, {5, 5, 35, 25});
    EXPECT_EQ(screen.context.pixelAt(5, 5), 0xFF0000u);
    EXPECT_EQ(screen.context.pixelAt(20, 20), 0x0A141Eu);
    EXPECT_EQ(screen.context.pixelAt(35, 25), 0u) << "the destination's right and bottom are outside";
    Picture part(50, 50, 0);
    // With the offset (5, 5), pixel (0, 0) shows (5, 5) of the picture, still red, and pixel (5,
    // 5) shows (10, 10), the first one past the square.
    offscreen.copyFrom(&part.context, {0, 0, 10, 10}, {5, 5});
    EXPECT_EQ(part.context.pixelAt(0, 0), 0xFF0000u) << "from the source offset";
    EXPECT_EQ(part.context.pixelAt(5, 5), 0x0A141Eu);
    Picture moved(50, 50, 0);
    // A 4 x 4 piece across the corner of the red square. Placed at (40, 40), it shows (9, 9) at
    // (41, 41) and (11, 11) at (43, 43), and it ends before (44, 44).
    CRect source{8, 8, 12, 12};
    offscreen.copyTo(&moved.context, source, {40, 40});
    EXPECT_EQ(moved.context.pixelAt(41, 41), 0xFF0000u);
    EXPECT_EQ(moved.context.pixelAt(43, 43), 0x0A141Eu);
    EXPECT_EQ(moved.context.pixelAt(44, 44), 0u);

    auto* bitmap = new CBitmap(4, 4);
    {
        // Lives in a block of its own, so that it is gone before the bitmap's references are
        // counted.
        COffscreenContext inBitmap(&screen.context, bitmap, true);
        inBitmap.setFillColor(kWhiteCColor);
        inBitmap.fillRect({1, 1, 2, 2});
    }
    // Index 5 is row 1, column 1 of a picture 4 wide, the single pixel that was filled.
    EXPECT_EQ(bitmap->getPixels()[5], 0xFFFFFFu) << "drawn into the bitmap itself";
    // Just the reference from new is left, so the context kept none, and the forget below gives
    // back the last.
    EXPECT_EQ(bitmap->getNbReference(), 1);
    bitmap->forget();
}

} // namespace
