/*
 * Draws with Bitmap and its Canvas and checks the resulting pixels: blits, masks, fills, lines,
 * triangles, curve areas and graphs. The tests get their bitmaps from Pixels at a scale, so
 * drawing coordinates are in points while bitmap sizes, row and getPixel count pixels. Expected
 * values come from worked numbers, from a per-pixel model in the test, or from the same drawing
 * made another way, such as plain loops against vector ones. Which loops run is a setting outside
 * the bitmaps, so the tests that change it put it back: reference kernels off, wide graph kernels
 * on. The curve types below give the graph tests their shapes.
 */
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Curve.h"
#include "dravenlit/gui/Gradient.h"
#include "dravenlit/gui/Graph.h"
#include "dravenlit/gui/PixelFormat.h"
#include "dravenlit/gui/PixelKernels.h"
#include "dravenlit/gui/src/GraphKernels.h"
#include "dravenlit/gui/tests/BitmapFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace gui {
namespace {

using test::Pixels;

// Has the same value at all x, so a result can be worked out by hand for a whole row or column.
// Built with NaN, it also stands in for a curve that has no usable value anywhere.
struct ConstantCurve : Curve {
    explicit ConstantCurve(float v) : value(v) {}
    float valueAt(float) const override { return value; }
    float value;
};

struct SlopeCurve : Curve {
    float valueAt(float x) const override { return 5.0f + 0.3f * x; }
};

// Takes two paths: an opaque source at alpha 255, which is copied bit for bit, and an opaque
// source at alpha 128, which is blended.
TEST(Renderer, drawBitmapCopiesAnOpaqueSourceAndBlendsByAlpha) {
    Pixels p;
    auto source = p.noise(7, 5, 3);
    // The stored alpha byte is inverted, so masking it to zero makes the noise opaque. The loop
    // covers 7 x 5 = 35 pixels and relies on the rows lying one after the other without gaps.
    for (int i = 0; i < 35; ++i)
        source->pixels()[i] &= pixel::kColorMask;   // opaque
    // The cleared flag, together with alpha 255 and no mask, selects the plain copy; blitModel
    // states the same condition.
    source->transparent.set(false);
    auto b = p.bitmap(9, 9);
    // The rectangle is left, top, right, bottom with the last two exclusive: columns 1 to 7 and
    // rows 2 to 6, which is just the size of the source.
    b->drawBitmap(*source, {1, 2, 8, 7}, {0, 0}, 255);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(b->row(y + 2)[x + 1], source->row(y)[x]);
    EXPECT_EQ(b->getPixel(0, 0), (Color{255, 255, 255, 255}));

    auto white = p.bitmap(2, 1);
    auto black = p.bitmap(2, 1, {0, 0, 0, 255});
    black->transparent.set(false);
    // At alpha 128 the destination keeps 255 - 128 = 127 parts of 255. Black adds nothing, so
    // white ends at 127, and the result stays opaque.
    white->drawBitmap(*black, {0, 0, 2, 1}, {0, 0}, 128);
    EXPECT_EQ(white->getPixel(0, 0), (Color{127, 127, 127, 255}));
}

// The position is the point of the source that lands on the destination's top left corner. At
// scale 2 the destination covers pixels 2 to 5 each way, and source point (2, 1) is pixel (4, 2).
// Target pixel (5, 5) therefore reads column 5 - 2 + 4 = 7 and row 5 - 2 + 2 = 5.
TEST(Renderer, drawBitmapPlacesTheSourcePositionAtTheDestinationCorner) {
    Pixels p(2.0f);
    auto source = p.noise(8, 8, 5);
    auto b = p.bitmap(10, 10);
    b->clear();
    b->drawBitmap(*source, {1, 1, 3, 3}, {2, 1}, 255);   // points: source pixels (4, 2) land on (2, 2)
    EXPECT_EQ(b->row(2)[2], pixel::over(source->row(2)[4], pixel::kTransparent));
    EXPECT_EQ(b->row(5)[5], pixel::over(source->row(5)[7], pixel::kTransparent));
    EXPECT_EQ(b->row(6)[2], pixel::kTransparent) << "beyond the destination";
}

// Source and target differ as much as they can, black on white, so the red left over shows the
// weight directly. Mask alpha 0 keeps 255, 128 keeps 255 - 128 = 127, and 255 leaves 0. The colour
// of the mask plays no part.
TEST(Renderer, maskWeightsEachPixelByTheMaskAlpha) {
    Pixels p;
    auto source = p.bitmap(3, 1, {0, 0, 0, 255});
    auto mask = p.bitmap(3, 1);
    mask->row(0)[0] = mask->preparePixel({0, 0, 0, 0});
    mask->row(0)[1] = mask->preparePixel({0, 0, 0, 128});
    mask->row(0)[2] = mask->preparePixel({0, 0, 0, 255});
    auto b = p.bitmap(3, 1);
    b->drawBitmapWithMask(*source, {0, 0, 3, 1}, {0, 0}, *mask, {0, 0}, 255);
    EXPECT_EQ(b->getPixel(0, 0).red, 255);
    EXPECT_EQ(b->getPixel(1, 0).red, 127);
    EXPECT_EQ(b->getPixel(2, 0).red, 0);
}

// Blending with nothing must give back the stored bytes exactly. The noise background matters
// here: a blend that ran anyway and lost a unit to rounding would hardly show on plain white, but
// does on random values.
TEST(Renderer, everyOperationWithAlphaZeroChangesNothing) {
    Pixels p(1.5f);
    auto source = p.noise(20, 20, 11);
    const ConstantCurve curve(0.7f);
    Gradient clearGradient;
    clearGradient.addStop({255, 0, 0, 0}, 0.0f);
    clearGradient.addStop({0, 255, 0, 0}, 1.0f);
    const Color clear{255, 40, 40, 0};
    // The graph's colours are all opaque, so only the opacity of 0 passed to drawGraphs can keep
    // it from drawing. The gradient and the single colour above take the other way, with alpha 0
    // in the colours themselves.
    Canvas::GraphStyle style;
    style.graphs[0].curve = &curve;
    style.graphs[0].lineColor = {255, 0, 0, 255};
    style.graphs[0].aboveColor = {0, 255, 0, 255};
    style.graphs[0].belowColor = {0, 0, 255, 255};
    style.topColor = style.bottomColor = {9, 9, 9, 255};
    const std::pair<const char*, std::function<void(Bitmap&)>> operations[] = {
        {"fillRect", [&](Bitmap& b) { b.fillRect({0, 0, 20, 20}, clear); }},
        {"drawBitmap", [&](Bitmap& b) { b.drawBitmap(*source, {0, 0, 20, 20}, {0, 0}, 0); }},
        {"drawBitmapWithMask", [&](Bitmap& b) { b.drawBitmapWithMask(*source, {0, 0, 20, 20}, {}, *source, {}, 0); }},
        {"drawLine", [&](Bitmap& b) { b.drawLine({0, 0, 20, 20}, {1, 1}, {15, 9}, clear, 3); }},
        {"fillTriangle", [&](Bitmap& b) { b.fillTriangle({1, 1}, {15, 3}, {5, 12}, clear); }},
        {"fillCurveArea", [&](Bitmap& b) { b.fillCurveArea(curve, {0, 0, 20, 20}, {0, 0, 20, 20}, {}, clear, clear); }},
        {"blendPixel", [&](Bitmap& b) { b.blendPixel({3, 3}, clear); }},
        {"fillSpan", [&](Bitmap& b) { b.fillSpan(2, 0, 10, b.preparePixel(clear), 0, b.preparePixel(clear), 10); }},
        {"drawGraphs", [&](Bitmap& b) { b.drawGraphs(style, {0, 0, 20, 20}, {0, 0, 20, 20}, {}, 0, 0); }},
        {"fillGradient", [&](Bitmap& b) { b.fillGradient({0, 0, 20, 20}, clearGradient, 2); }},
        {"fillGradient horizontal", [&](Bitmap& b) { b.fillGradient({0, 0, 20, 20}, clearGradient, 1); }},
        {"canvas at opacity 0", [&](Bitmap& b) {
             // The colours and alphas given here are full; the canvas opacity alone has to
             // suppress the three calls.
             Canvas& c = b.getCanvas();
             c.opacity.set(0);
             c.fillRect({0, 0, 20, 20}, {1, 2, 3, 255});
             c.drawBitmap(*source, {0, 0, 20, 20}, {}, 255);
             c.drawLine({0, 0}, {10, 10}, {1, 2, 3, 255}, 2);
             c.opacity.set(255);
         }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        // A fresh bitmap for each operation keeps a failure in one from showing up under the name
        // of the next.
        auto b = p.noise(30, 30, 17);
        const auto before = Pixels::snapshot(*b);
        operation(*b);
        EXPECT_EQ(Pixels::snapshot(*b), before);
    }
}

// One drawing call with extreme input and, where it can be predicted, the single colour the bitmap
// must then have throughout.
struct HugeCase {
    const char* name;
    std::function<void(Bitmap&)> draw;
    Color everywhere;   // what every pixel holds afterwards; alpha 0: only that nothing failed
};

// 2e9 still fits an int, but at scale 3 it becomes 6e9, and a width from -2e9 to 2e9 is 4e9 at
// scale 1 already. Coordinates must therefore be limited while they are floats, since converting
// such a value to int is undefined in C++. Infinity and NaN need the same care.
TEST(Renderer, hugeAndNonFiniteCoordinatesStayWithinTheBitmap) {
    const float huge = 2e9f, inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const Color red{255, 0, 0, 255}, green{0, 255, 0, 255};
    // Both stops are the same green, so the expected colour does not depend on where in the
    // stretched gradient the bitmap falls.
    Gradient flat;
    flat.addStop(green, 0.0f);
    flat.addStop(green, 1.0f);
    const ConstantCurve curve(5.0f), notANumber(nan);
    // The style keeps the address of the curve and of the gradient, so both must outlive the
    // drawing; here they are locals of the test. The initializer's order is curve, above colour,
    // line colour, line gradient, below colour, line width, softness.
    auto graph = [&](const Curve& c, float width, float softness) {
        Canvas::GraphStyle style;
        style.graphs[0] = {&c, green, red, &flat, green, width, softness};
        style.topColor = style.bottomColor = green;
        return style;
    };
    const HugeCase cases[] = {
        {"fillRect of +-2e9", [&](Bitmap& b) { b.fillRect({-huge, -huge, huge, huge}, red); }, red},
        {"fillRect of +-infinity", [&](Bitmap& b) { b.fillRect({-inf, -inf, inf, inf}, red); }, red},
        {"fillRect with a NaN edge", [&](Bitmap& b) { b.fillRect({nan, 0, 5, 5}, red); }, {255, 255, 255, 255}},
        {"fillRect through a canvas clip of +-2e9",
         [&](Bitmap& b) {
             // The same rectangle through the canvas, whose own clip is just as large, so the
             // intersection of the two must not overflow either.
             Canvas& c = b.getCanvas();
             c.clip.set({-huge, -huge, huge, huge});
             c.fillRect({-huge, -huge, huge, huge}, red);
         },
         red},
        {"horizontal gradient", [&](Bitmap& b) { b.fillGradient({-huge, -huge, huge, huge}, flat, 1); }, green},
        {"vertical gradient", [&](Bitmap& b) { b.fillGradient({-huge, -huge, huge, huge}, flat, 2); }, green},
        {"graph over a huge area",
         [&](Bitmap& b) { b.drawGraphs(graph(curve, 1, 0), {-huge, -huge, huge, huge}, {-huge, -huge, huge, huge}, {}, 0, 255); },
         {}},
        {"vertical graph over a huge area",
         [&](Bitmap& b) { b.drawGraphs(graph(curve, 1, 0), {-huge, -huge, huge, huge}, {-huge, -huge, huge, huge}, {}, 1, 255); },
         {}},
        {"graph with an infinite line and softness",
         [&](Bitmap& b) { b.drawGraphs(graph(curve, inf, inf), {0, 0, 20, 20}, {0, 0, 20, 1e-30f}, {}, 0, 255); }, {}},
        {"graph of NaN with a NaN line width",
         [&](Bitmap& b) { b.drawGraphs(graph(notANumber, nan, nan), {0, 0, 20, 20}, {nan, nan, nan, nan}, {}, 0, 255); },
         {}},
        {"curve area over a huge area",
         [&](Bitmap& b) { b.fillCurveArea(curve, {-huge, -huge, huge, huge}, {-huge, -huge, huge, huge}, {}, green, green); },
         green},
        {"line of infinite width", [&](Bitmap& b) { b.drawLine({-huge, -huge, huge, huge}, {-huge, 5}, {huge, 5}, red, inf); }, {}},
        {"span gradient between far coordinates",
         [&](Bitmap& b) {
             // The gradient's two ends are 4294967295 apart, which an int cannot hold, so their
             // distance has to be computed in a wider type.
             b.fillSpan(3, 0, 10, b.preparePixel(red), std::numeric_limits<int>::min(), b.preparePixel(green),
                        std::numeric_limits<int>::max());
         },
         {}},
    };
    for (float scale : {1.0f, 3.0f})
        for (const HugeCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            Pixels p(scale);
            // The bitmap is 12 by 10 pixels at both scales and starts white, which is what the NaN
            // edge case expects to find unchanged.
            auto b = p.bitmap(12, 10);
            c.draw(*b);
            if (c.everywhere.alpha == 0) continue;
            for (int y = 0; y < b->height(); ++y)
                for (int x = 0; x < b->width(); ++x)
                    ASSERT_EQ(b->getPixel(x, y), c.everywhere) << x << ", " << y;
        }
}

/** The blit of one destination pixel as the pixel format states it: the source scaled by the coverage
    (colour div255(S x a), inverted alpha 255 - a + div255(a x S.A')) over the destination, or copied when
    an opaque source is drawn at full alpha without a mask. */
std::uint32_t blitModel(std::uint32_t d, std::uint32_t s, int coverage, bool copy) {
    if (copy) return s;
    const auto a = static_cast<std::uint32_t>(coverage);
    // The part of the destination that stays. With an opaque source, stored alpha 0, and coverage
    // 128 it is 255 - 128 + 0 = 127; with a fully clear source, stored alpha 255, it is 255 - 128
    // + 128 = 255, so the destination is kept whole.
    const std::uint32_t k = 255 - a + pixel::div255(a * pixel::storedAlpha(s));
    std::uint32_t out = 0;
    // The top byte is the inverted alpha and gets no share from the source here; it is only scaled
    // by k, which already holds the source's transparency. Over an opaque destination it is 0 and
    // remains 0.
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t colour = i < 3 ? pixel::div255(pixel::byteAt(s, i) * a) : 0;
        // Noise pixels can hold colour bytes larger than their alpha allows, so the sum may pass
        // 255. The cap keeps it from carrying into the next byte.
        out |= std::min<std::uint32_t>(colour + pixel::div255(pixel::byteAt(d, i) * k), 255) << (8 * i);
    }
    return out;
}

// Draws 400 random placements and works out each target pixel on its own with blitModel, including
// those that must stay as they were. Clipping, rounding to pixels, mask position and the loops
// themselves are thus checked together.
TEST(Renderer, blitsMatchAPerPixelModelOverRandomPlacements) {
    // The fixed seed lets a failing round be repeated.
    std::mt19937 random(2024);
    // Both ends are included: between(1, 14) is 1 plus a remainder of 0 to 13.
    auto between = [&](int low, int high) { return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1)); };
    // Eighths of a point: fractional, and exact in floats.
    auto fraction = [&](int low, int high) { return static_cast<float>(between(low * 8, high * 8)) / 8.0f; };
    const float scales[] = {1.0f, 1.5f, 2.0f, 3.0f};
    // 255 is listed twice to make the copy path more frequent. It needs alpha 255 (2 in 6), no
    // mask (1 in 2) and an opaque source (1 in 2), so about 33 of the 400 rounds reach it.
    const int alphas[] = {1, 77, 128, 254, 255, 255};
    for (int round = 0; round < 400; ++round) {
        // The scale repeats after 4 rounds and the choice of loops after 3, so within 12 rounds
        // each scale is drawn with both kinds of loops.
        const float scale = scales[round % 4];
        Pixels p(scale);
        auto target = p.noise(26, 21, static_cast<unsigned>(round));
        auto source = p.noise(between(1, 14), between(1, 12), static_cast<unsigned>(round + 1000));
        auto mask = p.noise(between(1, 10), between(1, 10), static_cast<unsigned>(round + 2000));
        source->transparent.set(random() % 2 == 0);
        const bool masked = random() % 2 == 0;
        const int alpha = alphas[random() % 6];
        // Corners reach beyond the bitmap on the left and top, the extent may carry the rectangle
        // past the other edges, and an extent of 0 gives an empty destination.
        const float left = fraction(-8, 12), top = fraction(-8, 10);
        const BasicRect<float> destination{left, top, left + fraction(0, 16), top + fraction(0, 14)};
        // Negative positions place the source or mask inside the destination, which leaves a strip
        // that nothing covers and that must keep its old pixels.
        const BasicPoint<float> sourcePosition{fraction(-3, 6), fraction(-3, 6)}, maskPosition{fraction(-4, 4), fraction(-4, 4)};
        const bool reference = round % 3 == 0;
        SCOPED_TRACE("round " + std::to_string(round) + " scale " + std::to_string(scale) + (masked ? " masked" : "") +
                     " alpha " + std::to_string(alpha) + (reference ? " plain loops" : " SSE loops"));

        const auto before = Pixels::snapshot(*target);
        // The setting is put back right after the drawing, before the assertions: a failing ASSERT
        // leaves the test function at once, and the tests after it would then run on the plain
        // loops.
        useReferenceRowKernels(reference);
        if (masked)
            target->drawBitmapWithMask(*source, destination, sourcePosition, *mask, maskPosition, alpha);
        else
            target->drawBitmap(*source, destination, sourcePosition, alpha);
        useReferenceRowKernels(false);

        // The rule for turning points into pixels: a fraction of a quarter or more rounds up. At
        // scale 1, 2.125 gives floor(2.875) = 2 and 2.25 gives floor(3.0) = 3.
        auto pixelOf = [scale](float v) { return static_cast<int>(std::floor(v * scale + 0.75f)); };
        const int x0 = pixelOf(destination.left), y0 = pixelOf(destination.top);
        const int x1 = pixelOf(destination.right), y1 = pixelOf(destination.bottom);
        // The target pixel on which the source's pixel (0, 0) falls. The difference is taken in
        // points and rounded once. At scale 1 with left 1.25 and position 0.125 this is pixel 1,
        // whereas rounding the two apart would give 2 - 0 = 2 and shift the image.
        const int ox = pixelOf(destination.left - sourcePosition.x), oy = pixelOf(destination.top - sourcePosition.y);
        const int mx = pixelOf(destination.left - maskPosition.x), my = pixelOf(destination.top - maskPosition.y);
        for (int y = 0; y < target->height(); ++y)
            for (int x = 0; x < target->width(); ++x) {
                const std::uint32_t old = before[static_cast<std::size_t>(y * target->width() + x)];
                std::uint32_t expected = old;
                const int sx = x - ox, sy = y - oy, kx = x - mx, ky = y - my;
                const bool inSource = sx >= 0 && sy >= 0 && sx < source->width() && sy < source->height();
                // Beyond the mask's edges nothing is drawn, as if the mask were clear there.
                // Without a mask the test passes for all pixels.
                const bool inMask = !masked || (kx >= 0 && ky >= 0 && kx < mask->width() && ky < mask->height());
                if (x >= x0 && x < x1 && y >= y0 && y < y1 && inSource && inMask) {
                    const std::uint32_t s = source->row(sy)[sx];
                    // The mask stores its alpha inverted, so it is turned back before it scales
                    // the call's alpha. With alpha 128 and a stored value of 127, the coverage is
                    // 128 x 128 / 255 = 64.
                    const int coverage = masked ? static_cast<int>(pixel::div255(static_cast<std::uint32_t>(alpha) *
                                                                                 (255 - pixel::storedAlpha(mask->row(ky)[kx]))))
                                                : alpha;
                    expected = blitModel(old, s, coverage, !masked && alpha == 255 && !source->transparent.get());
                }
                // Compares the stored value and not a Color, so a difference in the alpha byte
                // counts as well.
                ASSERT_EQ(target->row(y)[x], expected) << x << ", " << y;
            }
    }
}

// When source and target overlap, a plain walk may read pixels it has already written: moving
// right by one while walking left to right would smear the first pixel along the row. The expected
// image is drawn from an untouched copy, where this cannot happen.
TEST(Renderer, drawingABitmapOntoItselfReadsItsOldPixels) {
    struct Shift {
        BasicPoint<float> to;
        int alpha;
        bool transparent, masked;
    };
    // The shifts go both ways on both axes, since an order of walking that suits one direction
    // spoils the other. The two opaque entries at alpha 255 take the copy path, the others blend,
    // and the masked ones read the old pixels twice, as source and as mask.
    const Shift shifts[] = {
        {{1, 1}, 255, true, false},  {{-2, 0}, 255, true, false}, {{3, -1}, 200, true, false},
        {{0, 2}, 255, false, false}, {{5, 0}, 255, false, false}, {{1, 3}, 255, true, true},
        {{-1, -2}, 128, true, true},
    };
    for (const Shift& shift : shifts)
        for (bool reference : {false, true}) {
            SCOPED_TRACE(std::to_string(shift.to.x) + ", " + std::to_string(shift.to.y) + " alpha " +
                         std::to_string(shift.alpha) + (shift.masked ? " masked" : "") +
                         (reference ? " plain loops" : " SSE loops"));
            Pixels p;
            auto self = p.noise(37, 23, 31);
            self->transparent.set(shift.transparent);
            // Both copies must be made before the first drawing call, while self still holds its
            // original pixels: one is drawn on, the other is only read.
            auto expected = p.bitmap(37, 23);
            expected->copyFrom(*self);
            auto original = p.bitmap(37, 23);
            original->copyFrom(*self);
            // The whole bitmap moved by the shift. What leaves the bitmap is clipped, and the
            // strip uncovered on the other side keeps its old pixels.
            const BasicRect<float> target = BasicRect<float>{0, 0, 37, 23}.offsetBy(shift.to);
            useReferenceRowKernels(reference);
            if (shift.masked) {
                self->drawBitmapWithMask(*self, target, {}, *self, {}, shift.alpha);
                expected->drawBitmapWithMask(*original, target, {}, *original, {}, shift.alpha);
            } else {
                self->drawBitmap(*self, target, {}, shift.alpha);
                expected->drawBitmap(*original, target, {}, shift.alpha);
            }
            useReferenceRowKernels(false);
            EXPECT_EQ(Pixels::snapshot(*self), Pixels::snapshot(*expected));
        }
}

// The right and bottom edges are exclusive, so pixel (3, 3) stays black. White at alpha 128 over
// black gives 255 x 128 / 255 = 128.
TEST(Renderer, fillRectSetsOpaqueColoursAndBlendsOthers) {
    Pixels p;
    auto b = p.bitmap(4, 4, {0, 0, 0, 255});
    b->fillRect({1, 1, 3, 3}, {10, 20, 30, 255});
    EXPECT_EQ(b->getPixel(1, 1), (Color{10, 20, 30, 255}));
    EXPECT_EQ(b->getPixel(3, 3), (Color{0, 0, 0, 255}));
    b->fillRect({0, 0, 1, 1}, {255, 255, 255, 128});
    EXPECT_EQ(b->getPixel(0, 0), (Color{128, 128, 128, 255}));
}

// Coverage of each row at one column.
std::vector<int> columnCoverage(const Bitmap& b, int x) {
    std::vector<int> rows;
    // Black with coverage c leaves 255 - c of white, so the subtraction gives the coverage back:
    // red 128 reads as 127.
    for (int y = 0; y < b.height(); ++y)
        rows.push_back(255 - b.getPixel(x, y).red);
    return rows;
}

// The ends and the width are in points, the column and the rows in pixels, so the same line
// touches other rows when the scale changes.
struct LineCase {
    float scale;
    BasicPoint<float> from, to;
    float width;
    int column;
    std::vector<std::pair<int, int>> rows;   // row, coverage (0-255) of black on white; others 0
    const char* catches;
};

TEST(Renderer, drawLineCoversRowsByTheirExactArea) {
    // A line's centre lies half a pixel below its y, after scaling. Width 2 at y = 10.25 spans
    // 9.75 to 11.75: a quarter of row 9 (63), all of row 10 and three quarters of row 11 (191). At
    // scale 2, y = 5 has its centre at 10.5 and width 1 becomes 2, spanning 9.5 to 11.5.
    const LineCase cases[] = {
        {1.0f, {0, 10}, {20, 10}, 1.0f, 5, {{10, 255}}, "width 1 at y = 10 fills row 10 only"},
        {1.0f, {20, 10}, {0, 10}, 1.0f, 5, {{10, 255}}, "drawn backwards"},
        {1.0f, {0, 10.5f}, {20, 10.5f}, 1.0f, 5, {{10, 127}, {11, 127}}, "half way: two half rows"},
        {1.0f, {0, 10.25f}, {20, 10.25f}, 2.0f, 5, {{9, 63}, {10, 255}, {11, 191}}, "width 2 at a quarter"},
        {2.0f, {0, 5}, {10, 5}, 1.0f, 5, {{9, 127}, {10, 255}, {11, 127}}, "scale 2 doubles the width"},
        {1.0f, {0.5f, 10}, {20, 10}, 1.0f, 0, {{10, 127}}, "the first pixel counts its covered part"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.catches);
        Pixels p(c.scale);
        auto b = p.bitmap(static_cast<int>(20 * c.scale), 24);
        // The clip is larger than the bitmap at either scale, so it takes no part in the result.
        b->drawLine({0, 0, 100, 100}, c.from, c.to, {0, 0, 0, 255}, c.width);
        std::vector<int> expected(24, 0);
        for (auto [row, coverage] : c.rows)
            expected[static_cast<std::size_t>(row)] = coverage;
        EXPECT_EQ(columnCoverage(*b, c.column), expected);
    }
}

// The first line is about 0.007 points long and the second has an end that is not a number; both
// must leave the bitmap unchanged.
TEST(Renderer, drawLineIgnoresTinyLinesAndKeepsToItsClip) {
    Pixels p;
    auto b = p.bitmap(20, 20);
    const auto before = Pixels::snapshot(*b);
    b->drawLine({0, 0, 20, 20}, {5, 5}, {5.005f, 5.005f}, {0, 0, 0, 255}, 2);
    b->drawLine({0, 0, 20, 20}, {5, 5}, {std::nanf(""), 9}, {0, 0, 0, 255}, 2);
    EXPECT_EQ(Pixels::snapshot(*b), before);
    // The line enters and leaves outside the bitmap and crosses the clip's right edge at x = 10
    // with y = 3 + 14 x 60 / 120 = 10. Near x = 5 it passes through row 10, which proves that the
    // part inside the clip was drawn.
    b->drawLine({0, 0, 10, 20}, {-50, 3}, {70, 17}, {0, 0, 0, 255}, 3);
    for (int y = 0; y < 20; ++y)
        for (int x = 10; x < 20; ++x)
            ASSERT_EQ(b->getPixel(x, y), (Color{255, 255, 255, 255})) << x << ", " << y;
    EXPECT_NE(b->getPixel(5, 10), (Color{255, 255, 255, 255}));
}

// The arguments are the column, the first row, the row after the last, and then two colours, each
// followed by the coordinate at which it applies. Equal opaque colours must arrive unchanged,
// without the rounding of a gradient.
TEST(Renderer, fillSpanWritesEqualOpaqueColoursAndSkipsTransparentOnes) {
    Pixels p;
    auto b = p.noise(4, 8, 2);
    const auto before = Pixels::snapshot(*b);
    b->fillSpan(1, 0, 8, pixel::kTransparent, 0, pixel::kTransparent, 8);
    EXPECT_EQ(Pixels::snapshot(*b), before);
    const std::uint32_t red = b->preparePixel({255, 0, 0, 255});
    b->fillSpan(1, 2, 6, red, 0, red, 8);
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(b->row(y)[1], y >= 2 && y < 6 ? red : before[static_cast<std::size_t>(y * 4 + 1)]) << y;
    b->fillSpan(2, -5, 50, red, 0, red, 8);   // beyond the bitmap: clipped
    // Column 9 lies outside the four columns, so the call must be dropped and not write into
    // another row.
    b->fillSpan(9, 0, 8, red, 0, red, 8);
    EXPECT_EQ(b->row(7)[2], red);
}

TEST(Renderer, fillSpanRunsAGradientBetweenItsCoordinates) {
    Pixels p;
    auto b = p.bitmap(1, 11, {0, 0, 0, 255});
    // The rows end before 11, so row 10 is the last and meets the second colour's coordinate
    // exactly. Row 5 is fixed at 126, so a change in how the gradient rounds shows up here.
    b->fillSpan(0, 0, 11, b->preparePixel({0, 0, 0, 255}), 0, b->preparePixel({255, 255, 255, 255}), 10);
    EXPECT_EQ(b->getPixel(0, 0).red, 0);
    EXPECT_EQ(b->getPixel(0, 5).red, 126);
    EXPECT_EQ(b->getPixel(0, 10).red, 255);
}

// The curve's value is the strength of the column: 0.5 turns white over black into 127. Values
// above 1 count as 1, so 7.0 gives plain white instead of overflowing.
TEST(Renderer, fillCurveAreaScalesEachColumnByTheCurve) {
    Pixels p;
    auto b = p.bitmap(4, 4, {0, 0, 0, 255});
    const ConstantCurve half(0.5f);
    b->fillCurveArea(half, {0, 0, 4, 4}, {0, 0, 4, 4}, {}, {255, 255, 255, 255}, {255, 255, 255, 255});
    EXPECT_EQ(b->getPixel(2, 2).red, 127);
    const ConstantCurve beyond(7.0f);
    b->fillCurveArea(beyond, {0, 0, 4, 4}, {0, 0, 4, 4}, {}, {255, 255, 255, 255}, {255, 255, 255, 255});
    EXPECT_EQ(b->getPixel(2, 2).red, 255);
}

// Value 9 with width 1 fills row 9 alone, the same placement as drawLine has. Above means smaller
// y, so row 2 takes the above colour and row 15 the below colour.
TEST(Renderer, graphOfAConstantCurveFillsEveryColumnAlike) {
    Pixels p;
    auto b = p.bitmap(8, 20, {0, 0, 0, 255});
    const ConstantCurve curve(9.0f);
    b->getCanvas().drawGraph(curve, {0, 0, 8, 20}, {0, 0}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, 1.0f, 0);
    for (int x = 0; x < 8; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(b->getPixel(x, 9), (Color{255, 0, 0, 255})) << "the line, one row";
        EXPECT_EQ(b->getPixel(x, 8).red, 0);
        EXPECT_EQ(b->getPixel(x, 10).red, 0);
        EXPECT_EQ(b->getPixel(x, 2), (Color{0, 255, 0, 255})) << "above: the above colour";
        EXPECT_EQ(b->getPixel(x, 15), (Color{0, 0, 255, 255})) << "below: the below colour";
        EXPECT_EQ(b->getPixel(x, 5), b->getPixel(0, 5));
    }
    // With orientation 1 the value is measured along x: 9 becomes column 9, and the above side is
    // the one to its left.
    auto v = p.bitmap(20, 8, {0, 0, 0, 255});
    v->getCanvas().drawGraph(curve, {0, 0, 20, 8}, {0, 0}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, 1.0f, 1);
    EXPECT_EQ(v->getPixel(9, 3), (Color{255, 0, 0, 255})) << "vertical graphs exchange the axes";
    EXPECT_EQ(v->getPixel(2, 3), (Color{0, 255, 0, 255}));
}

// Lets a test write its curve as a lambda.
struct FunctionCurve : Curve {
    explicit FunctionCurve(std::function<float(float)> f) : function(std::move(f)) {}
    float valueAt(float x) const override { return function(x); }
    std::function<float(float)> function;
};

// Draws each case with the plain walk first and then with the span walk, and demands the same
// pixels to the last bit. The plain walk serves as the definition of the right picture.
TEST(Renderer, graphsDrawnBySpansMatchThePlainPixelWalk) {
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    const FunctionCurve gentle([](float x) { return 9.0f + 4.0f * std::sin(x * 0.3f); });
    // Rises or falls by up to 10 x 1.7 = 17 points for each point of x, so the line covers many
    // rows in a single column.
    const FunctionCurve steep([](float x) { return 12.0f + 10.0f * std::sin(x * 1.7f); });
    const FunctionCurve flat([](float) { return 9.4f; });
    const FunctionCurve step([](float x) { return x < 10.0f ? 3.0f : 17.5f; });
    const FunctionCurve holes([nan](float x) { return x > 6.0f && x < 9.0f ? nan : 14.0f + 0.4f * x; });
    const FunctionCurve lower([](float x) { return 15.0f + 3.0f * std::sin(x * 0.45f); });
    const FunctionCurve crossing([](float x) { return 6.0f + 0.6f * x; });
    Gradient heights({255, 255, 0, 255}, {255, 128, 0, 180}, 0.5f, {255, 0, 0, 255});
    const Color clear{0, 0, 0, 0}, opaqueBlue{20, 40, 200, 255}, paleRed{250, 120, 120, 140}, green{30, 200, 60, 255};

    struct GraphLook {
        const Curve* curve;
        float lineWidth;
        float softness;
        const Gradient* lineGradient;
    };
    // The fill colour is used above the first graph and, when there are two, below the second, so
    // changing one argument alters both outer fills.
    auto style = [&](GraphLook first, const GraphLook* second, Color top, Color fill, Color bottom) {
        Canvas::GraphStyle s;
        s.topColor = top;
        s.bottomColor = bottom;
        s.graphCount = second != nullptr ? 2 : 1;
        s.graphs[0] = {first.curve, fill, {240, 240, 255, 255}, first.lineGradient, paleRed, first.lineWidth, first.softness};
        if (second != nullptr)
            s.graphs[1] = {second->curve, {90, 60, 140, 120}, green, second->lineGradient, fill, second->lineWidth,
                           second->softness};
        return s;
    };
    // One graph with a hard white line (none for width 0) and its own four fill colours.
    auto single = [&](const Curve* curve, float lineWidth, Color top, Color aboveColour, Color belowColour,
                      Color bottom) {
        Canvas::GraphStyle s;
        s.topColor = top;
        s.bottomColor = bottom;
        s.graphs[0] = {curve, aboveColour, {240, 240, 255, 255}, nullptr, belowColour, lineWidth, 0.0f};
        return s;
    };
    // Two lines of no width, the span between them filled: the band a dynamic filter spans in the editor.
    auto between = [&](const Curve* upper, const Curve* lowerCurve, Color outside) {
        Canvas::GraphStyle s;
        s.topColor = s.bottomColor = outside;
        s.graphCount = 2;
        // The area between the two graphs is coloured by the first one's below colour and the
        // second one's above colour. Their alphas differ, 150 and 100, so the band is not one flat
        // colour that a wrong position would leave unnoticed.
        s.graphs[0] = {upper, outside, clear, nullptr, {30, 200, 60, 150}, 0.0f, 0.0f};
        s.graphs[1] = {lowerCurve, {30, 200, 60, 100}, clear, nullptr, outside, 0.0f, 0.0f};
        return s;
    };
    const GraphLook thinLower{&lower, 1.0f, 0.0f, nullptr}, softLower{&lower, 2.0f, 1.5f, &heights};
    const GraphLook softCrossing{&crossing, 1.5f, 3.0f, nullptr};
    // Clip and area are in points and may differ: the area places the graph, the clip limits what
    // is drawn of it.
    struct Case {
        const char* name;
        float scale;
        Canvas::GraphStyle style;
        BasicRect<float> clip;
        BasicRect<float> area;
        int orientation;
        int opacity;
    };
    const BasicRect<float> whole{0, 0, 24, 24};
    const Case cases[] = {
        {"one hard line", 1.0f, style({&gentle, 1.0f, 0.0f, nullptr}, nullptr, opaqueBlue, paleRed, clear), whole, whole, 0, 255},
        {"one soft wide line", 2.0f, style({&gentle, 3.0f, 2.5f, &heights}, nullptr, clear, paleRed, opaqueBlue), whole, whole, 0, 255},
        {"steep slopes", 2.0f, style({&steep, 1.5f, 1.0f, nullptr}, &softLower, opaqueBlue, paleRed, clear), whole, whole, 0, 255},
        {"flat at a fraction", 1.5f, style({&flat, 0.5f, 0.0f, nullptr}, &thinLower, clear, clear, clear), whole, whole, 0, 200},
        {"a jump between columns", 2.0f, style({&step, 2.0f, 1.0f, nullptr}, &softLower, opaqueBlue, paleRed, green), whole, whole, 0, 255},
        {"holes where the curve is not a number", 1.0f, style({&holes, 1.0f, 0.5f, nullptr}, nullptr, paleRed, clear, green), whole, whole, 0, 255},
        {"second graph crossing the first", 2.0f, style({&gentle, 1.0f, 0.5f, nullptr}, &softCrossing, paleRed, opaqueBlue, clear), whole, whole, 0, 255},
        {"very soft edges", 3.0f, style({&gentle, 1.0f, 12.0f, &heights}, &softLower, opaqueBlue, paleRed, green), whole, whole, 0, 90},
        {"vertical, one graph", 2.0f, style({&gentle, 1.5f, 1.0f, &heights}, nullptr, opaqueBlue, paleRed, clear), whole, whole, 1, 255},
        {"vertical, steep and crossing", 1.5f, style({&steep, 1.0f, 2.0f, nullptr}, &softCrossing, clear, paleRed, green), whole, whole, 1, 255},
        {"vertical, clipped inside", 2.0f, style({&gentle, 2.0f, 1.0f, nullptr}, &softLower, paleRed, opaqueBlue, green), {3.5f, 2.25f, 17, 15}, whole, 1, 255},
        {"clip through the bands", 2.0f, style({&gentle, 2.0f, 1.0f, nullptr}, &softLower, paleRed, opaqueBlue, green), {3.5f, 8.25f, 17, 15}, whole, 0, 255},
        {"clip beyond the bitmap", 1.5f, style({&steep, 1.0f, 1.0f, nullptr}, &thinLower, opaqueBlue, paleRed, green), {-7, -5, 40, 33}, {-7, -5, 40, 33}, 0, 255},
        {"area apart from the clip", 2.0f, style({&gentle, 1.0f, 1.0f, &heights}, &softLower, opaqueBlue, paleRed, green), {0, 4, 24, 20}, {2, -6, 20, 40}, 0, 255},
        {"infinitely soft edges", 2.0f, style({&gentle, 2.0f, inf, nullptr}, &softLower, opaqueBlue, paleRed, green), whole, whole, 0, 255},
        {"an infinitely wide line", 1.0f, style({&gentle, inf, 1.0f, nullptr}, &thinLower, opaqueBlue, paleRed, green), whole, whole, 0, 255},
        {"one line, no fills", 2.0f, style({&steep, 1.0f, 0.0f, nullptr}, nullptr, clear, clear, clear), whole, whole, 0, 255},
        {"one soft line, no fills, clipped", 1.5f, style({&gentle, 1.0f, 1.5f, &heights}, nullptr, clear, clear, clear), {2.5f, 4.25f, 19, 16}, whole, 0, 180},
        {"a fill without a line", 2.0f, style({&holes, 0.0f, 0.0f, nullptr}, nullptr, clear, paleRed, opaqueBlue), whole, whole, 0, 255},
        {"vertical, clip beyond the bitmap", 1.0f, style({&gentle, 1.0f, 0.0f, nullptr}, &softLower, clear, paleRed, opaqueBlue), {-3, -9, 30, 31}, whole, 1, 255},
        // Fills that leave the rest clear: the walk visits only the drawn fill; the bands go on their own.
        {"only the fill between two bare curves", 3.0f, between(&gentle, &lower, clear), whole, whole, 0, 255},
        {"only the fill between, the lower curve crossing the upper", 2.0f, between(&flat, &crossing, clear), whole, whole, 0, 220},
        {"only the fill between, vertical", 2.0f, between(&gentle, &lower, clear), whole, whole, 1, 255},
        {"only the fill below a bare curve, clipped at a line", 3.0f, single(&steep, 0.0f, clear, clear, paleRed, opaqueBlue), {0, 0, 24, 13.5f}, whole, 0, 255},
        {"only the fill above a bare curve, clipped at a line", 2.0f, single(&gentle, 0.0f, paleRed, opaqueBlue, clear, clear), {0, 9.25f, 24, 24}, {0, 9.25f, 24, 24}, 0, 255},
        {"a line with only the fill below it", 3.0f, single(&holes, 1.0f, clear, clear, paleRed, opaqueBlue), whole, whole, 0, 255},
        {"a vertical line with only the fill above it", 2.0f, single(&steep, 1.5f, opaqueBlue, paleRed, clear, clear), whole, whole, 1, 255},
    };
    // The span walk's band pixels and long fills go four lanes wide, or eight where the processor has AVX2:
    // each is compared with the plain walk.
    useWideGraphKernels(true);
    // Asked only after the wide kernels were requested: the answer is false where the processor
    // cannot run them, and the eight lane pass is then skipped.
    const bool eightAvailable = wideGraphKernels();
    enum class Walk { plain, fourLanes, eightLanes };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pixels p(c.scale);
        const int size = static_cast<int>(24.0f * c.scale);
        std::vector<std::uint32_t> plain;
        // Plain has to come first, because its image is kept for the other two to be compared
        // with.
        for (const Walk walk : {Walk::plain, Walk::fourLanes, Walk::eightLanes}) {
            if (walk == Walk::eightLanes && !eightAvailable) continue;
            // The same seed for each walk gives the same background, so a difference can only come
            // from the drawing.
            auto b = p.noise(size, size, 77);
            const auto before = Pixels::snapshot(*b);
            useReferenceRowKernels(walk == Walk::plain);
            useWideGraphKernels(walk == Walk::eightLanes);
            b->drawGraphs(c.style, c.clip, c.area, {1.5f, 0.5f}, c.orientation, c.opacity);
            useReferenceRowKernels(false);
            useWideGraphKernels(true);
            const auto image = Pixels::snapshot(*b);
            // Guards against a case that passes because neither walk drew anything.
            EXPECT_NE(image, before) << "the graph draws something";
            if (walk == Walk::plain) {
                plain = image;
                continue;
            }
            const auto mismatch = std::mismatch(plain.begin(), plain.end(), image.begin());
            if (mismatch.first != plain.end()) {
                // Turns the index back into a place: with 48 pixels to a row, index 100 is column
                // 4 of row 2.
                const auto at = static_cast<int>(mismatch.first - plain.begin());
                ADD_FAILURE() << (walk == Walk::fourLanes ? "four" : "eight") << " lanes: first difference at "
                              << at % size << ", " << at / size << ": plain " << std::hex << *mismatch.first
                              << ", spans " << *mismatch.second;
            }
        }
    }
}

// A batch holds graphs along the rows and lines back and draws them strip by strip of rows, and a graph may be
// drawn in parts by its clip: both must give the pixels of every call drawn whole, in order. The bitmap is tall
// enough for several strips, the graphs overlap each other and cross the strips' edges.
TEST(Renderer, graphsHeldByABatchOrDrawnInPartsMatchThemDrawnWhole) {
    const FunctionCurve wave([](float x) { return 60.0f + 45.0f * std::sin(x * 0.05f); });
    const FunctionCurve steep([](float x) { return 80.0f + 70.0f * std::sin(x * 0.4f); });
    const FunctionCurve below([](float x) { return 105.0f + 30.0f * std::sin(x * 0.07f); });
    const Color clear{0, 0, 0, 0};
    Canvas::GraphStyle filledLine;   // a spectrum: a line with the fill below it fading to the bottom
    filledLine.graphs[0] = {&wave, clear, {240, 240, 255, 200}, nullptr, {120, 200, 255, 90}, 1.0f, 0.0f};
    filledLine.bottomColor = {20, 40, 200, 30};
    Canvas::GraphStyle bare;   // a band's line without fills
    bare.graphs[0] = {&steep, clear, {255, 120, 60, 230}, nullptr, clear, 1.5f, 0.5f};
    Canvas::GraphStyle between;   // the shading between a dynamic band's two curves
    between.graphCount = 2;
    between.graphs[0] = {&wave, clear, clear, nullptr, {30, 200, 60, 150}, 0.0f, 0.0f};
    between.graphs[1] = {&below, {30, 200, 60, 100}, clear, nullptr, clear, 0.0f, 0.0f};
    const BasicRect<float> whole{0, 0, 300, 150};
    // One entry of the drawing sequence, which the direct, the batched and the divided runs all go
    // through in the same order.
    struct Step {
        const Canvas::GraphStyle* style;   // null: a line or a fill
        BasicRect<float> clip;
        int orientation;
    };
    const Step steps[] = {
        {&filledLine, whole, 0},
        {&between, {10, 20, 290, 140}, 0},
        {nullptr, {}, 0},   // two lines, one steep, then a fill, which draws what is held first
        {&bare, {0, 5, 300, 150}, 0},
        {&filledLine, {40, 0, 250, 150}, 1},   // vertical graphs are drawn at once
        {&between, whole, 0},
    };
    const auto draw = [&](Bitmap& b, const Step& s, BasicRect<float> clip) {
        if (s.style != nullptr) {
            // The source position belongs to the clip's top left corner, so a part whose clip
            // starts further down must move it by the same distance. A clip cut from top 20 to
            // 26.5 turns (0.5, 0) into (0.5, 6.5); without this the curve would start anew in each
            // part. For the whole clip the shift is zero.
            b.drawGraphs(*s.style, clip, whole, BasicPoint<float>{0.5f, 0.0f} + (clip.topLeft() - s.clip.topLeft()),
                         s.orientation, 230);
            return;
        }
        b.drawLine(whole, {3.0f, 2.0f}, {297.0f, 141.0f}, {255, 255, 0, 200}, 1.5f);
        b.drawLine(whole, {150.0f, 1.0f}, {160.0f, 148.0f}, {0, 255, 255, 255}, 2.0f);
        // At alpha 120 the pixels underneath show through, so filling before the held graphs and
        // lines are drawn would change the picture.
        b.fillRect({100, 30, 180, 95}, {200, 30, 90, 120});
    };
    const auto drawAll = [&](Bitmap& b) {
        for (const Step& s : steps)
            draw(b, s, s.clip);
    };
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "eight lanes where available" : "four lanes");
        useWideGraphKernels(wide);
        Pixels p(2.0f);
        auto drawn = p.noise(600, 300, 5);
        drawAll(*drawn);
        const auto expected = Pixels::snapshot(*drawn);

        auto held = p.noise(600, 300, 5);
        held->beginBatch();
        held->beginBatch();   // pairs nest: only the outer end draws
        drawAll(*held);
        held->endBatch();
        // Taken between the two ends. The last step is a graph along the rows and is still held
        // here, so the snapshot must differ from the finished picture; equality would mean that
        // the inner end had already drawn it.
        const auto before = Pixels::snapshot(*held);
        held->endBatch();
        EXPECT_EQ(Pixels::snapshot(*held), expected) << "held by a batch";
        EXPECT_NE(before, expected) << "held until the batch ended";

        // Reading a pixel while the batch is open sees what is held.
        auto read = p.noise(600, 300, 5);
        read->beginBatch();
        drawAll(*read);
        // In points this is (155.5, 61), inside the filled rectangle and within the area of the
        // graphs held after it.
        EXPECT_EQ(read->getPixel(311, 122), drawn->getPixel(311, 122));
        read->endBatch();
        EXPECT_EQ(Pixels::snapshot(*read), expected) << "read during the batch";

        // Each call cut into bands of rows by its clip, at edges that fall inside the line bands.
        auto parts = p.noise(600, 300, 5);
        for (const Step& s : steps) {
            if (s.style == nullptr || s.orientation != 0) {
                draw(*parts, s, s.clip);
                continue;
            }
            // 13.25 points are 26.5 pixels, so the cuts fall on whole and half pixels in turn.
            // Multiples of 13.25 are exact in floats, so the bottom of one band equals the top of
            // the next, and both round to the same row. A row drawn twice would show, because the
            // graphs are partly transparent.
            for (float top = 0.0f; top < 150.0f; top += 13.25f) {
                const BasicRect<float> band = intersect(s.clip, BasicRect<float>{0, top, 300, top + 13.25f});
                // Some bands miss the step's clip altogether: with a clip starting at 20, the band
                // from 0 to 13.25 is empty.
                if (!band.isEmpty()) draw(*parts, s, band);
            }
        }
        const auto image = Pixels::snapshot(*parts);
        const auto mismatch = std::mismatch(expected.begin(), expected.end(), image.begin());
        if (mismatch.first != expected.end()) {
            const auto at = static_cast<int>(mismatch.first - expected.begin());
            ADD_FAILURE() << "drawn in parts: first difference at " << at % 600 << ", " << at / 600 << ": whole "
                          << std::hex << *mismatch.first << ", parts " << *mismatch.second;
        }
    }
    // The last pass of the loop leaves the wide kernels off.
    useWideGraphKernels(true);
}

// The renderer reads sample buffers directly instead of through valueAt: the same graph behind a curve that
// only forwards valueAt must give the same pixels, wherever the columns fall on the buffer.
TEST(Renderer, graphsOfSampleBuffersMatchTheSameSamplesReadThroughTheCurve) {
    // Hides the Graph behind another type, so the renderer can only ask for values one at a time.
    // It keeps a reference, so the graph has to live longer.
    struct Forwarding : Curve {
        explicit Forwarding(const Graph& g) : graph(g) {}
        float valueAt(float x) const override { return graph.valueAt(x); }
        const Graph& graph;
    };
    const float nan = std::nanf("");
    std::vector<float> wave, holes, single{11.3f};
    for (int i = 0; i < 40; ++i) {
        wave.push_back(12.0f + 7.0f * std::sin(static_cast<float>(i) * 0.7f));
        // Puts a single NaN at samples 4, 13, 22 and 31, so there are numbers on both sides of
        // each gap.
        holes.push_back(i % 9 == 4 ? nan : 6.0f + 0.45f * static_cast<float>(i));
    }
    const struct {
        const char* name;
        const std::vector<float>* samples;
        int offset;
        float scale;
        float lineWidth;
        BasicPoint<float> source; // columns before and beyond the buffer repeat its end samples
    } cases[] = {
        {"within the buffer", &wave, 4, 2.0f, 1.0f, {1.5f, 0.5f}},
        {"before its start, fractional scale", &wave, 0, 1.5f, 2.0f, {-6.25f, 0.0f}},
        {"beyond its end, wide window", &wave, 30, 3.0f, 4.0f, {3.0f, 1.0f}},
        {"samples that are not numbers", &holes, 2, 2.0f, 1.0f, {0.0f, 0.0f}},
        {"one sample", &single, 0, 2.0f, 1.5f, {-2.0f, 0.0f}},
        {"a scale of one, a fractional source", &wave, 1, 1.0f, 1.0f, {0.3f, 0.0f}},
        {"a scale of four, columns between samples", &wave, 3, 4.0f, 1.0f, {0.125f, 0.0f}},
        {"no samples", nullptr, 0, 2.0f, 1.0f, {0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Graph graph;
        graph.offset = c.offset;
        graph.samples = c.samples;
        const Forwarding forwarding(graph);
        Pixels p(c.scale);
        const int size = static_cast<int>(24.0f * c.scale);
        std::vector<std::uint32_t> images[2];
        for (int k = 0; k < 2; ++k) {
            Canvas::GraphStyle s;
            s.topColor = {20, 40, 200, 255};
            s.bottomColor = {30, 200, 60, 255};
            // The first image reads the Graph itself, the second the forwarding curve. The cast is
            // needed because the two pointer types have no common type in a conditional expression
            // until one of them is a Curve pointer.
            s.graphs[0] = {k == 0 ? static_cast<const Curve*>(&graph) : &forwarding, {250, 120, 120, 140},
                           {240, 240, 255, 255}, nullptr, {90, 60, 140, 120}, c.lineWidth, 0.5f};
            auto b = p.noise(size, size, 5);
            b->drawGraphs(s, {0, 0, 24, 24}, {0, 0, 24, 24}, c.source, 0, 255);
            images[k] = Pixels::snapshot(*b);
        }
        const auto mismatch = std::mismatch(images[0].begin(), images[0].end(), images[1].begin());
        if (mismatch.first != images[0].end()) {
            const auto at = static_cast<int>(mismatch.first - images[0].begin());
            ADD_FAILURE() << "first difference at " << at % size << ", " << at / size << ": " << std::hex
                          << *mismatch.first << " read directly, " << *mismatch.second << " through valueAt";
        }
    }
}

// colorAt takes points. Four pixels at scale 2 are two points, so x = 2 is the first place
// outside, while 1.6 is 3.2 pixels and still falls in the last pixel.
TEST(Renderer, colorAtOutsideTheBitmapIsTransparentBlack) {
    Pixels p(2.0f);
    auto b = p.bitmap(4, 4, {1, 2, 3, 255});
    EXPECT_EQ(b->colorAt({-1, 0}), Color{});
    EXPECT_EQ(b->colorAt({2, 0}), Color{});
    EXPECT_EQ(b->colorAt({1.6f, 1.6f}), (Color{1, 2, 3, 255}));
}

// The slanted side runs along x + y = 20 through (10, 10), so that pixel must be a blend, while
// (5, 5) is well inside and (17, 17) well outside. The exact edge value is left open.
TEST(Renderer, fillTriangleCoversItsInteriorAndBlendsItsEdges) {
    Pixels p;
    auto b = p.bitmap(20, 20);
    b->fillTriangle({2, 2}, {18, 2}, {2, 18}, {0, 0, 0, 255});
    EXPECT_EQ(b->getPixel(5, 5), (Color{0, 0, 0, 255}));
    EXPECT_EQ(b->getPixel(17, 17), (Color{255, 255, 255, 255}));
    const int edge = b->getPixel(10, 10).red;
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);
    const auto before = Pixels::snapshot(*b);
    b->fillTriangle({2, 2}, {18, 2}, {10, 2}, {0, 0, 0, 255});   // no height
    // A corner this far away drops the whole triangle; the part that would cross the bitmap is not
    // drawn.
    b->fillTriangle({1e30f, 2}, {18, 2}, {2, 18}, {0, 0, 0, 255});
    EXPECT_EQ(Pixels::snapshot(*b), before);
}

} // namespace
} // namespace gui
