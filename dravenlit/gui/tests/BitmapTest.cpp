/*
 * Checks a bitmap's pixel format, its blending arithmetic, how point sizes become pixel sizes,
 * which sizes it refuses, when it reports a change and what its canvas resets. Tables of cases
 * drive several tests, with each row's text put into the failure trace. Bitmaps come from a Pixels
 * object or are built on its backing, whose scale factor decides how many pixels a point covers. A
 * size goes in as points, becomes whole pixels by floor(points * scale + 0.75), and is read back
 * as pixels / scale.
 */
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/PixelFormat.h"
#include "dravenlit/gui/tests/BitmapFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace gui {
namespace {

using test::Pixels;

// The first row by hand: 200 * 128 / 255 rounds to 100 (0x64), alpha is kept as 255 - 128 = 0x7F,
// and reading back gives 100 * 255 / 128 = 199.2, cut to 199. A translucent colour therefore need
// not survive the round trip.
struct FormatCase {
    Color written;
    std::uint32_t stored;   // 0xA'RRGGBB
    Color readBack;
    const char* catches;
};
constexpr FormatCase kFormat[] = {
    {{200, 100, 50, 128}, 0x7F643219u, {199, 99, 49, 128}, "premultiplied, inverted alpha, truncated read-back"},
    {{10, 20, 30, 255}, 0x000A141Eu, {10, 20, 30, 255}, "opaque: bytes as they are, A' = 0"},
    {{10, 20, 30, 0}, 0xFF000000u, {0, 0, 0, 0}, "transparent: colour 0, A' = 255"},
    {{255, 255, 255, 1}, 0xFE010101u, {255, 255, 255, 1}, "alpha 1 divides back up"},
    {{255, 128, 0, 254}, 0x01FE7F00u, {255, 127, 0, 254}, "alpha 254"},
};

TEST(Bitmap, storesColoursPremultipliedWithInvertedAlpha) {
    Pixels p;
    auto b = p.bitmap(1, 1);
    for (const FormatCase& c : kFormat) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(b->preparePixel(c.written), c.stored);
        b->pixels()[0] = b->preparePixel(c.written);
        EXPECT_EQ(b->getPixel(0, 0), c.readBack);
        // The stored bytes in memory order: blue, green, red, inverted alpha.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(b->pixels());
        EXPECT_EQ(bytes[3], 255 - c.written.alpha);
    }
}

TEST(Bitmap, div255RoundsExactly) {
    // 65025 is 255 * 255, so the loop covers the whole range that a product of two bytes can take.
    for (std::uint32_t p = 0; p <= 65025; ++p)
        ASSERT_EQ(pixel::div255(p), static_cast<std::uint32_t>(std::lround(p / 255.0))) << p;
}

TEST(Bitmap, overOfAnOpaqueSourceReplacesAndOverTransparentYieldsTheSource) {
    Pixels p;
    auto b = p.bitmap(1, 1);
    const std::uint32_t sources[] = {b->preparePixel({1, 2, 3, 255}), b->preparePixel({200, 100, 50, 128}),
                                     b->preparePixel({9, 9, 9, 1}), pixel::kTransparent};
    const std::uint32_t destinations[] = {b->preparePixel({255, 255, 255, 255}), b->preparePixel({40, 50, 60, 70})};
    // Of the sources only the first has alpha 255, so it alone must hide the destination
    // completely.
    for (std::uint32_t d : destinations)
        EXPECT_EQ(pixel::over(sources[0], d), sources[0]);
    for (std::uint32_t s : sources)
        EXPECT_EQ(pixel::over(s, pixel::kTransparent), s);
    for (std::uint32_t d : destinations)
        EXPECT_EQ(pixel::over(pixel::kTransparent, d), d) << "transparent over anything changes nothing";
}

struct SizeCase {
    float scale;
    float pointWidth;
    int pixelWidth;
    float storedPointWidth;
    const char* catches;
};
constexpr SizeCase kSizes[] = {
    {1.0f, 10.0f, 10, 10.0f, "scale 1"},
    {1.5f, 10.0f, 15, 10.0f, "floor(15 + 0.75): the point size that maps stays"},
    {1.0f, 10.3f, 11, 11.0f, "10.3 points round up to 11 pixels and 11 points"},
    {2.0f, 10.3f, 21, 10.5f, "floor(20.6 + 0.75) at scale 2"},
    {3.0f, 0.2f, 1, 1.0f / 3.0f, "floor(0.6 + 0.75) at scale 3"},
    {1.5f, 0.1f, 0, 0.0f, "below a pixel: empty"},
};

TEST(Bitmap, mapsPointsToPixelsAtEachScale) {
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(c.catches);
        Pixels p(c.scale);
        MemoryBitmap b(p.backing);
        // A size that comes to zero pixels is still accepted: 0.1 * 1.5 + 0.75 = 0.9 floors to 0,
        // and the bitmap then has no pixel memory.
        ASSERT_TRUE(b.setSize(c.pointWidth, c.pointWidth));
        EXPECT_EQ(b.width(), c.pixelWidth);
        EXPECT_EQ(b.height(), c.pixelWidth);
        EXPECT_FLOAT_EQ(b.pointBounds().right, c.storedPointWidth);
        EXPECT_EQ(b.pixels() == nullptr, c.pixelWidth == 0);
    }
}

TEST(Bitmap, pointToPixelFloorsNegativeValuesExactly) {
    Pixels p(1.5f);
    MemoryBitmap b(p.backing);
    EXPECT_EQ(b.toPixel(-1.0f), -1);   // floor(-0.75)
    EXPECT_EQ(b.toPixel(-0.5f), 0);    // floor(0)
    // -0.51 * 1.5 + 0.75 = -0.015. A plain cast to int would cut this to 0; a true floor gives -1.
    EXPECT_EQ(b.toPixel(-0.51f), -1);
}

struct RefusedSize {
    int width, height;
    const char* catches;
};
// 65536 * 65536 is 2^32 and 46341 * 46341 is 2147488281, just past the largest int, so testing a
// 32-bit product alone would not catch them.
constexpr RefusedSize kRefused[] = {
    {-1, 10, "negative width"},
    {10, -5, "negative height"},
    {Bitmap::kMaximumSide + 1, 1, "side limit: one side too long"},
    {65536, 65536, "side limit: sides whose product would wrap 32 bits to 0"},
    {46341, 46341, "side limit: sides whose product would wrap to a negative int"},
    {std::numeric_limits<int>::max(), 2, "side limit: a side far beyond it"},
    {Bitmap::kMaximumSide, Bitmap::kMaximumSide, "pixel-count limit: each side allowed, the area not"},
    {Bitmap::kMaximumSide, static_cast<int>(Bitmap::kMaximumPixels / Bitmap::kMaximumSide) + 1,
     "pixel-count limit: one row more than the largest area"},
    {static_cast<int>(Bitmap::kMaximumPixels / Bitmap::kMaximumSide) + 1, Bitmap::kMaximumSide,
     "pixel-count limit: one column more, the other way round"},
};

TEST(Bitmap, refusesSizesBeyondItsBoundsAndKeepsItsPixels) {
    Pixels p;
    auto b = p.bitmap(3, 2, {1, 2, 3, 255});
    // The address must not move: a refused size has to be turned down before the old pixels are
    // let go.
    const std::uint32_t* before = b->pixels();
    for (const RefusedSize& c : kRefused) {
        SCOPED_TRACE(c.catches);
        EXPECT_FALSE(b->setPixelSize(c.width, c.height));
        EXPECT_EQ(b->width(), 3);
        EXPECT_EQ(b->height(), 2);
        EXPECT_EQ(b->pixels(), before);
        EXPECT_EQ(b->getPixel(2, 1), (Color{1, 2, 3, 255}));
    }
    // Comparisons with NaN are false, and converting an out-of-range float to int is undefined, so
    // these have to be caught while the size is still a float.
    for (float v : {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f, std::numeric_limits<float>::infinity()})
        EXPECT_FALSE(b->setSize(v, 10.0f)) << v;
    EXPECT_EQ(b->width(), 3);
}

TEST(Bitmap, clearMakesEveryPixelTransparentBlack) {
    Pixels p;
    auto b = p.bitmap(5, 3, {200, 10, 10, 255});
    // Set to false first, so that the true below can only come from clear().
    b->transparent.set(false);
    b->clear();
    EXPECT_TRUE(b->transparent.get());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(b->getPixel(x, y), Color{});
}

TEST(Bitmap, getPixelOutsideTheBoundsIsTransparentAndPlotOutsideChangesNothing) {
    Pixels p;
    auto b = p.bitmap(2, 2, {9, 9, 9, 255});
    const auto before = Pixels::snapshot(*b);
    // One step beyond each of the four edges; x = 2 and y = 2 are the first column and row
    // outside.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 2}}) {
        EXPECT_EQ(b->getPixel(x, y), Color{});
        b->plotPixel(x, y, {255, 0, 0, 255});
    }
    EXPECT_EQ(Pixels::snapshot(*b), before);
}

TEST(Bitmap, reportsOneChangePerOperation) {
    Pixels p;
    auto source = p.bitmap(4, 4, {1, 2, 3, 128});
    MemoryBitmap b(p.backing);
    struct Counter {
        void count() { ++changes; }
        int changes = 0;
    } counter;
    b.changedEvent.add(NotifyEvent::bind(counter, &Counter::count));
    b.copyFrom(*source);   // size, pixels and the transparent flag: one notification
    EXPECT_EQ(counter.changes, 1);
    // The copy has already given b the 4 x 4 size and the source's flag, so this can alter pixel
    // values at most, which is not counted as a change.
    b.crossfade(*source, *source, 10, nullptr);
    EXPECT_EQ(counter.changes, 1) << "same size, same flag: nothing to report";
    b.setPixelSize(2, 2);
    EXPECT_EQ(counter.changes, 2);
}

TEST(Bitmap, followsTheBackingScaleAtItsPointSize) {
    Pixels p(1.0f);
    MemoryBitmap b(p.backing);
    b.setSize(10.0f, 4.0f);
    // There is no second setSize: the bitmap itself has to react to the new scale. From its 10 x 4
    // points, 10 * 1.5 + 0.75 floors to 15 and 4 * 1.5 + 0.75 to 6.
    p.backing.setScaleFactor(1.5f);
    EXPECT_EQ(b.width(), 15);
    EXPECT_EQ(b.height(), 6);
    EXPECT_FLOAT_EQ(b.pointBounds().right, 10.0f);
    p.backing.setScaleFactor(3.0f);
    EXPECT_EQ(b.width(), 30);
}

TEST(Bitmap, getCanvasResetsClipAndOriginButKeepsOpacity) {
    Pixels p(2.0f);
    MemoryBitmap b(p.backing);
    b.setSize(8.0f, 5.0f);
    Canvas& c = b.getCanvas();
    c.clip.set({1, 1, 2, 2});
    c.origin.set({3.0f, 0.0f});
    c.opacity.set(77);
    // The same canvas is handed out again, so a caller cannot count on an earlier clip or origin,
    // while an earlier opacity still applies.
    Canvas& again = b.getCanvas();
    EXPECT_EQ(&again, &c);
    EXPECT_EQ(c.clip.get(), (BasicRect<float>{0, 0, 8, 5}));
    EXPECT_EQ(c.origin.get(), (BasicPoint<float>{0, 0}));
    EXPECT_EQ(c.opacity.get(), 77);
}

} // namespace
} // namespace gui
