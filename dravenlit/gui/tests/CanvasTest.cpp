/*
 * Checks the coordinates, opacity and pixels that Canvas produces for bitmaps, rectangles, dashed
 * lines, frames and stretched images. Geometry tests give a Canvas a RecordingOwner in place of a
 * renderer, set clip, origin or opacity, draw, and then read back the recorded calls. Pixel tests
 * draw through getCanvas() of a fixture bitmap and compare what landed in it. Most inputs sit in
 * tables whose catches text names the failing case through SCOPED_TRACE or documents it beside the
 * numbers.
 */
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/tests/BitmapFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace gui {
namespace {

using test::Pixels;

/** Records what the canvas hands its renderer. */
class RecordingOwner : public Canvas::Owner {
public:
    struct Call {
        BasicRect<float> rect;
        BasicPoint<float> position;
        int alpha;
    };
    // Returned by reference, so the value has to live in the owner. A test that needs another
    // scale sets the member before it draws.
    const float& backingScale() const override { return scale; }
    void drawBitmap(const Bitmap&, const BasicRect<float>& d, BasicPoint<float> s, int alpha) override {
        calls.push_back({d, s, alpha});
    }
    void drawBitmapWithMask(const Bitmap&, const BasicRect<float>& d, BasicPoint<float> s, const Bitmap&,
                            BasicPoint<float> m, int alpha) override {
        // A masked draw goes into both lists. Indices of calls and maskPositions therefore agree
        // only while an owner sees nothing but masked draws.
        calls.push_back({d, s, alpha});
        maskPositions.push_back(m);
    }
    void fillCurveArea(const Curve&, const BasicRect<float>&, const BasicRect<float>&, BasicPoint<float>, Color,
                       Color) override {}
    // Records nothing, so the dash tests pass only if horizontal and vertical lines arrive as
    // rectangles or bitmaps rather than through this call.
    void drawLine(const BasicRect<float>&, BasicPoint<float>, BasicPoint<float>, Color, float) override {}
    void drawGraphs(const Canvas::GraphStyle&, const BasicRect<float>&, const BasicRect<float>&, BasicPoint<float>,
                    int, int) override {}
    // Keeps just the colour's alpha, which lets a fill and a bitmap draw be compared through the
    // same field. The source position stays at zero.
    void fillRect(const BasicRect<float>& r, Color c) override { calls.push_back({r, {}, c.alpha}); }
    Color colorAt(BasicPoint<float>) override { return {}; }
    void blendPixel(BasicPoint<float>, Color) override {}

    float scale = 1.0f;
    std::vector<Call> calls;
    std::vector<BasicPoint<float>> maskPositions;
};

struct OpacityCase {
    int opacity, alpha, passed;
};
// The product is scaled back to 0..255: 128 x 128 / 255 = 64.25, passed on as 64, while 255 on
// either side leaves the other value unchanged.
constexpr OpacityCase kOpacities[] = {{128, 255, 128}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {128, 128, 64}};

TEST(Canvas, passesItsOpacityTimesTheAlphaToTheRenderer) {
    Pixels p;
    auto source = p.bitmap(4, 4);
    for (const OpacityCase& c : kOpacities) {
        // A fresh owner per case keeps calls[0] the bitmap and calls[1] the fill.
        RecordingOwner owner;
        Canvas canvas(owner);
        canvas.clip.set({0, 0, 100, 100});
        canvas.opacity.set(c.opacity);
        canvas.drawBitmap(*source, {0, 0, 4, 4}, {}, c.alpha);
        canvas.fillRect({0, 0, 4, 4}, {1, 2, 3, static_cast<std::uint8_t>(c.alpha)});
        // Two calls are expected even where the product is 0, so a fully transparent draw still
        // has to reach the renderer. The assertion also guards the indexing below.
        ASSERT_EQ(owner.calls.size(), 2u);
        EXPECT_EQ(owner.calls[0].alpha, c.passed) << c.opacity << " x " << c.alpha;
        EXPECT_EQ(owner.calls[1].alpha, c.passed) << c.opacity << " x " << c.alpha;
    }
}

TEST(Canvas, clipsAndMovesTheSourcePositionWithTheClippedEdge) {
    Pixels p;
    auto source = p.bitmap(4, 4);
    RecordingOwner owner;
    owner.scale = 2.0f;
    Canvas canvas(owner);
    // Set while the origin is still zero. Moving the origin afterwards carries the clip along, so
    // its left edge ends up at 10.3 + 2 = 12.3 and its top stays at 3.
    canvas.clip.set({2, 3, 50, 50});
    canvas.origin.set({10.3f, 0.0f});   // snapped to floor(20.6 + 0.75) / 2 = 10.5
    // The clip cuts 12.3 - 10.5 = 1.8 off the left and 3 off the top. Source and mask positions
    // must advance by the same amounts, or the visible part would show the wrong pixels: x goes
    // from 1 to 2.8 in the source and from 5 to 6.8 in the mask. The right edge, 10.5 + 8 = 18.5,
    // lies inside the clip and stays.
    canvas.drawBitmapWithMask(*source, {0, 0, 8, 8}, {1, 1}, *source, {5, 6}, 255);
    ASSERT_EQ(owner.calls.size(), 1u);
    const RecordingOwner::Call& call = owner.calls[0];
    // The clip is kept where it was relative to the unsnapped origin: shifted by 10.3 - 10.5.
    EXPECT_NEAR(call.rect.left, 10.5f + 1.8f, 1e-5f);
    EXPECT_NEAR(call.rect.top, 3.0f, 1e-5f);
    EXPECT_NEAR(call.rect.right, 10.5f + 8.0f, 1e-5f);
    EXPECT_NEAR(call.position.x, 1.0f + 1.8f, 1e-5f);
    EXPECT_NEAR(call.position.y, 4.0f, 1e-5f);
    EXPECT_NEAR(owner.maskPositions[0].x, 5.0f + 1.8f, 1e-5f);
    EXPECT_NEAR(owner.maskPositions[0].y, 9.0f, 1e-5f);
}

// One line from x0 to x1 and the low edges of the rectangles it should produce. The same numbers
// serve as y values for the vertical line.
struct DashCase {
    float x0, x1, dash;
    std::vector<float> starts;
    const char* catches;
};

TEST(Canvas, drawsDashesFromTheLowEndWithoutShorteningTheLast) {
    // A gap is as long as a dash, so starts lie two dash lengths apart: 0, 6, and then 12, which
    // is past the end at 10.
    const DashCase cases[] = {
        {0, 10, 3, {0, 6}, "dashes at 0 and 6, none at 12"},
        {10, 0, 3, {0, 6}, "either direction"},
        {0, 10, -3, {0, 6}, "a negative dash counts by its length"},
        {0, 10, 0, {0}, "no dash: one rectangle"},
        {5, 5, 2, {}, "an empty line with a dash draws nothing"},
        {1e8f, 1.0001e8f, 1e-3f, {}, "a dash too small for the coordinates ends instead of looping"},
    };
    for (const DashCase& c : cases) {
        SCOPED_TRACE(c.catches);
        RecordingOwner owner;
        Canvas canvas(owner);
        // Wide enough to hold the line at 1e8 as well, so no rectangle is trimmed and the recorded
        // edges are those of the dashes themselves.
        canvas.clip.set({-1e9f, -1e9f, 1e9f, 1e9f});
        canvas.drawHorizontalLine(c.x0, 4, c.x1, {1, 1, 1, 255}, 1, c.dash);
        // Floats near 1e8 are 8 apart, so adding 0.001 gives the same number again and a plain
        // loop would not end. The count is merely bounded here; the empty starts list does not
        // mean zero calls. Skipping on also leaves out the vertical line for this case.
        if (c.x0 == 1e8f) {
            EXPECT_LT(owner.calls.size(), 20000u);
            continue;
        }
        ASSERT_EQ(owner.calls.size(), c.starts.size());
        for (std::size_t i = 0; i < c.starts.size(); ++i) {
            EXPECT_EQ(owner.calls[i].rect.left, c.starts[i]);
            EXPECT_EQ(owner.calls[i].rect.top, 4.0f);
            EXPECT_EQ(owner.calls[i].rect.bottom, 5.0f);
        }
        // Undashed lines are left out because their one rectangle does not have a dash's length.
        // The others must end a full 3 after their last start, for example at 6 + 3 = 9.
        if (c.dash != 0.0f && !c.starts.empty()) {
            EXPECT_EQ(owner.calls.back().rect.right, c.starts.back() + 3.0f);
        }
        RecordingOwner vertical;
        Canvas verticalCanvas(vertical);
        verticalCanvas.clip.set({-1e9f, -1e9f, 1e9f, 1e9f});
        verticalCanvas.drawVerticalLine(4, c.x0, c.x1, {1, 1, 1, 255}, 1, c.dash);
        ASSERT_EQ(vertical.calls.size(), c.starts.size());
        for (std::size_t i = 0; i < c.starts.size(); ++i)
            EXPECT_EQ(vertical.calls[i].rect.top, c.starts[i]);
    }
}

TEST(Canvas, frameRectCoversEachCornerOnce) {
    for (float scale : {1.0f, 1.5f, 2.0f, 3.0f}) {
        Pixels p(scale);
        auto b = p.bitmap(static_cast<int>(40 * scale), static_cast<int>(40 * scale));
        // Half transparency makes overlap visible: a corner painted by two sides would come out as
        // a third shade, which opaque black would hide. The frame lies outside the given
        // rectangle, so with thickness 2 its outer corner is at 8, 8, and the sample at 10, 9 is
        // on the top side, away from the corner.
        b->getCanvas().frameRect({10, 10, 30, 25}, {0, 0, 0, 128}, 2.0f);
        // Every pixel is white or the one shade a single half-transparent layer gives.
        const Color frame = b->getPixel(b->toPixel(10), b->toPixel(9));
        for (int y = 0; y < b->height(); ++y)
            for (int x = 0; x < b->width(); ++x) {
                const Color c = b->getPixel(x, y);
                ASSERT_TRUE(c == frame || c == (Color{255, 255, 255, 255})) << scale << ": " << x << ", " << y;
            }
        EXPECT_EQ(b->getPixel(b->toPixel(8), b->toPixel(8)), frame) << "the corner is drawn";
    }
}

struct StretchPointCase {
    BasicPoint<float> point, expected;
    const char* catches;
};

TEST(Canvas, mapsPointsOfAStretchedImageBackIntoIt) {
    Pixels p;
    auto b = p.bitmap(30, 12);   // cap: min(30 / 3, 12) = 10 across, min(12 / 3, 30) = 4 down
    // Trailing caps are measured from the far edges: 95 is 5 short of 100, giving 30 - 5 = 25, and
    // 58 is 2 short of 60, giving 12 - 2 = 10. In the middle, 25 lies 15 past the leading cap, and
    // 15 modulo the tile width of 10 gives 10 + 5 = 15.
    const StretchPointCase cases[] = {
        {{5, 2}, {5, 2}, "inside the leading caps"},
        {{95, 58}, {25, 10}, "inside the trailing caps"},
        {{10, 4}, {10, 4}, "the first middle point"},
        {{25, 10}, {15, 4 + std::fmod(6.0f, 4.0f)}, "the middle tiles repeat"},
    };
    for (const StretchPointCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const BasicPoint<float> q = Canvas::stretchedSourcePoint(c.point, *b, {0, 0, 100, 60}, 0.0f);
        EXPECT_FLOAT_EQ(q.x, c.expected.x);
        EXPECT_FLOAT_EQ(q.y, c.expected.y);
    }
}

TEST(Canvas, stretchesThreeSlicesWithTheCapsUnscaled) {
    Pixels p;
    auto source = p.bitmap(9, 3);
    // A separate red level per column lets the result tell which source column it came from.
    for (int x = 0; x < 9; ++x)
        for (int y = 0; y < 3; ++y)
            source->row(y)[x] = source->preparePixel({static_cast<std::uint8_t>(x * 20), 0, 0, 255});
    source->transparent.set(false);
    auto b = p.bitmap(20, 3, {0, 0, 0, 255});
    // The middle has 20 - 3 - 3 = 14 pixels to fill: four whole tiles of three and a last one cut
    // to two, which is why column 4 is followed directly by 6.
    b->getCanvas().drawStretchedBitmap(*source, {0, 0, 9, 3}, {0, 0, 20, 3}, 255, 0.0f);
    // Caps of 3 pixels at both ends, the middle three pixels repeated between.
    const int expectedColumn[20] = {0, 1, 2, 3, 4, 5, 3, 4, 5, 3, 4, 5, 3, 4, 5, 3, 4, 6, 7, 8};
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(b->getPixel(x, 1).red, expectedColumn[x] * 20) << x;
}

TEST(Canvas, stretchesOverHugeDestinationsOnlyWithinTheClip) {
    Pixels p;
    auto source = p.bitmap(4, 3);   // caps of one row, a middle of one row: positions beyond 2^24 stop advancing
    // Red encodes the column and green the row, so a pixel taken from a wrong place in either
    // direction differs.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            source->row(y)[x] = source->preparePixel({static_cast<std::uint8_t>(x * 20), static_cast<std::uint8_t>(y * 50), 0, 255});
    source->transparent.set(false);
    struct Case {
        BasicRect<float> destination;
        int rowBelowTheCap;   // source row of bitmap row y: 0 above the cap, else 1
        const char* catches;
    };
    // In the last case the height of 6e38 exceeds the largest float and becomes infinite, and the
    // edges cannot be converted to int, so tile positions have to be limited to the clip first.
    const Case cases[] = {
        {{0, 0, 4, 2e7f}, 1, "tall: the top cap, then the middle row"},
        {{0, -1e7f, 4, 1e7f}, 1, "starting far above the clip"},
        {{0, -3e38f, 4, 3e38f}, 1, "beyond any int"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        auto b = p.bitmap(4, 20, {0, 0, 0, 255});
        b->getCanvas().drawStretchedBitmap(*source, {0, 0, 4, 3}, c.destination, 255, 0.0f);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 4; ++x) {
                // Only the first destination has its top cap in the bitmap, on row 0. The others
                // start far above, so row 0 already belongs to the repeated middle. The bottom
                // caps lie well below the 20 rows.
                const int sourceRow = c.destination.top == 0.0f && y == 0 ? 0 : c.rowBelowTheCap;
                ASSERT_EQ(b->row(y)[x], source->row(sourceRow)[x]) << x << ", " << y;
            }
    }
    // Wide as well, and only the tiles inside the clip reach the renderer.
    RecordingOwner owner;
    Canvas canvas(owner);
    canvas.clip.set({0, 5, 30, 15});
    canvas.drawStretchedBitmap(*source, {0, 0, 4, 3}, {0, 0, 2e7f, 2e7f}, 255, 0.0f);
    // The clip is 30 by 10, so small tiles inside it stay under this bound, whereas walking the
    // whole destination would take millions of calls.
    EXPECT_LT(owner.calls.size(), 200u);
    for (const RecordingOwner::Call& call : owner.calls) {
        EXPECT_GE(call.rect.top, 5.0f);
        EXPECT_LE(call.rect.bottom, 15.0f);
        EXPECT_LE(call.rect.right, 30.0f);
    }
}

} // namespace
} // namespace gui
