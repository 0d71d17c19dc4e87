/*
 * Draws small scenes with the OpenGL renderer, reads the pixels back and compares them with worked
 * values or with the picture MemoryBitmap makes of the same calls. Whether a context is accepted
 * is tested apart, from plain strings and without a live context. The other tests share the
 * fixture's backing and renderer, and mostly run in one order: scale factor, beginFrame, drawing,
 * readFrame. Where pixels cannot tell a skipped call from one that leaves no trace, drawObserver
 * reports the draw calls. The last tests follow textures from the first draw of a bitmap to their
 * deletion by a later beginFrame.
 */
#include "dravenlit/gui/linux/AcceleratedRenderer.h"

#include "dravenlit/core/GraphicsSettings.h"
#include "dravenlit/gui/Curve.h"
#include "dravenlit/gui/MemoryBitmap.h"
#include "dravenlit/gui/linux/AcceleratedBitmap.h"
#include "dravenlit/gui/linux/LinuxCompatibleBitmap.h"
#include "dravenlit/gui/linux/tests/GlTestWindow.h"
#include "platform/x11/GlContext.h"
#include "platform/x11/Window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gui::test {
namespace {

// Enough for acceptance, so a row that uses this list can fail only on its version, its vendor or
// its mode.
constexpr const char* kRendererTestExtensions = "GL_ARB_multitexture GL_ARB_texture_non_power_of_two GL_EXT_bgra";

// The first three fields are the strings a context would report. The mode is kept as a plain
// number and wrapped in GraphicsAccelerationMode at the call, so that a row can set bits freely.
struct RendererContextCase {
    const char* version;
    const char* extensions;
    const char* vendor;
    std::int32_t mode;
    bool isUsable;
    const char* catches;
};

// Rows stay close to an accepted one, so that a failure points at one rule. The mode is read as
// bits: 0x13 is 0x10 plus 3 and accepts the refused vendor, while 0x0F has the four bits below
// 0x10 and does not. Versions are compared number by number: in 1.2.9 the minor number is 2, below
// the needed 3, whatever follows it.
constexpr RendererContextCase kRendererContextCases[] = {
    {"1.3", kRendererTestExtensions, "Mesa", 1, true, "OpenGL 1.3 is enough"},
    {"1.2", kRendererTestExtensions, "Mesa", 1, false, "1.2 has no texture combiners"},
    {"1.3.1", kRendererTestExtensions, "Mesa", 1, true, "a third number is allowed"},
    {"1.2.9", kRendererTestExtensions, "Mesa", 1, false, "the minor number, not the last, is compared"},
    {"0.9", kRendererTestExtensions, "Mesa", 1, false, "major below 1"},
    {"4.5 (Compatibility Profile) Mesa 22.3.6", kRendererTestExtensions, "Mesa", 1, true, "a later major version"},
    {"2.0", kRendererTestExtensions, "Mesa", 1, true, "major above 1 with minor 0"},
    {"OpenGL", kRendererTestExtensions, "Mesa", 1, false, "no numbers"},
    {"3", kRendererTestExtensions, "Mesa", 1, false, "a version needs two numbers"},
    {"2.1", "GL_ARB_multitexture", "Mesa", 1, false, "textures of the bitmaps' own sizes are needed"},
    {"2.1", "", "Mesa", 1, false, "no extensions at all"},
    {"1.3", kRendererTestExtensions, "Matrox Graphics Inc.", 1, false, "the refused vendor"},
    {"1.3", kRendererTestExtensions, "MATROX", 1, false, "upper case"},
    {"1.3", kRendererTestExtensions, "by mAtRoX", 1, false, "any case, anywhere in the name"},
    {"1.3", kRendererTestExtensions, "Matrox Graphics Inc.", 0x10, true, "bit 0x10 accepts any vendor"},
    {"1.3", kRendererTestExtensions, "Matrox Graphics Inc.", 0x13, true, "the frame-rate bits do not matter"},
    {"1.3", kRendererTestExtensions, "Matrox Graphics Inc.", 0x0F, false, "only bit 0x10 accepts it"},
    {"1.2", kRendererTestExtensions, "Mesa", 0x10, false, "bit 0x10 does not accept an old version"},
};

TEST(AcceleratedRendererContext, acceptsOpenGl13WithAnySizeOfTexturesAndNoRefusedVendor) {
    for (const RendererContextCase& c : kRendererContextCases) {
        // The loop runs many rows in one test, so the trace is what names the failing row in the
        // output.
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(AcceleratedRenderer::isContextUsable(c.version, c.extensions, c.vendor, GraphicsAccelerationMode{c.mode}),
                  c.isUsable);
    }
}

TEST(AcceleratedRendererContext, refusesAContextThatGivesNoStrings) {
    // This mode waives the vendor rule, so the last expectation shows that a null vendor is
    // refused for being null, not for its name.
    const GraphicsAccelerationMode mode{0x10};
    EXPECT_FALSE(AcceleratedRenderer::isContextUsable(nullptr, kRendererTestExtensions, "Mesa", mode));
    EXPECT_FALSE(AcceleratedRenderer::isContextUsable("2.1", nullptr, "Mesa", mode));
    EXPECT_FALSE(AcceleratedRenderer::isContextUsable("2.1", kRendererTestExtensions, nullptr, mode));
}

using AcceleratedRendererTest = GlRendererFixture;

/** A curve of one value everywhere. */
struct RendererTestLevel : Curve {
    explicit RendererTestLevel(float v) : level(v) {}
    float valueAt(float) const override { return level; }
    float level;
};

// Swings between 0.05 and 0.95 and repeats about every 31 units (2 pi / 0.2), so a span of 100
// holds some three waves. It stays above 0 and below 1, so no part of it is flattened by a limit
// at either end.
struct RendererTestSine : Curve {
    float valueAt(float x) const override { return 0.5f + 0.45f * std::sin(x * 0.2f); }
};

/** How many pixels of an image are not transparent black, and the box around them. */
struct RendererCoverage {
    int count = 0;
    // Starts inside out, so the first pixel found sets all four edges. Right and bottom are
    // exclusive. An image without any such pixel leaves the box inverted, so check the count
    // before relying on the box.
    BasicRect<int> box{1 << 20, 1 << 20, -1, -1};
};

RendererCoverage rendererCoverage(const Image& image) {
    RendererCoverage c;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) * 4;
            // Alpha counts too: an opaque black pixel is covered, which lets tests that draw in
            // black use this count.
            if (image.rgba[i] == 0 && image.rgba[i + 1] == 0 && image.rgba[i + 2] == 0 && image.rgba[i + 3] == 0) continue;
            ++c.count;
            c.box = {std::min(c.box.left, x), std::min(c.box.top, y), std::max(c.box.right, x + 1),
                     std::max(c.box.bottom, y + 1)};
        }
    return c;
}

TEST_F(AcceleratedRendererTest, initializesOnTheTestServersMesaContext) {
    // The temporary strings behind c_str() live until the end of the full expression, which is
    // long enough for the call.
    EXPECT_TRUE(AcceleratedRenderer::isContextUsable(glString(GL_VERSION).c_str(), glString(GL_EXTENSIONS).c_str(),
                                                     glString(GL_VENDOR).c_str(), graphicsAccelerationMode()))
        << glString(GL_VERSION) << " by " << glString(GL_VENDOR) << " (" << glString(GL_RENDERER) << ")";
    EXPECT_TRUE(renderer->bindEntryPoints());
    // Without it a full-window picture takes three times as long on Mesa's software rasteriser.
    EXPECT_TRUE(renderer->hasCopyProgram());
    // A second renderer on the same context starts from the state it sets, whatever the first one left.
    AcceleratedRenderer second(backing);
    EXPECT_TRUE(second.initialize());
}

TEST_F(AcceleratedRendererTest, fillsTheRectanglesPixelsAtTheDisplayScale) {
    backing.setScaleFactor(1.5f);
    beginFrame(32, 32);
    // Edges floor(e x 1.5 + 0.75): 1 -> 2, 3 -> 5, 1 -> 2, 2 -> 3.
    renderer->fillRect({1.0f, 1.0f, 3.0f, 2.0f}, {200, 100, 50, 255});
    const Image frame = readFrame(32, 32);
    const RendererCoverage c = rendererCoverage(frame);
    // Columns 2 to 4 of row 2 make 3 pixels. The count and the box together show a filled
    // rectangle: the box alone would also fit one with holes.
    EXPECT_EQ(c.count, 3);
    EXPECT_EQ(c.box, (BasicRect<int>{2, 2, 5, 3}));
    EXPECT_EQ(at(frame, 3, 2), (std::array<int, 4>{200, 100, 50, 255}));
}

TEST_F(AcceleratedRendererTest, compositesPremultipliedColoursOverTheFrame) {
    beginFrame(16, 16);
    renderer->fillRect({0, 0, 16, 16}, {255, 255, 255, 255});
    // The colour is passed unscaled, with blue at 255 beside alpha 128. Blue then gets 128 from
    // this fill and 127 from the white behind it, 255 again, and alpha adds up to 255 in the same
    // way.
    renderer->fillRect({0, 0, 8, 16}, {0, 0, 255, 128});
    renderer->fillRect({8, 0, 16, 16}, {200, 100, 50, 0});
    const Image frame = readFrame(16, 16);
    // Over white: 255 x (1 - 128/255) = 127 for red and green, blue 255.
    const std::array<int, 4> half = at(frame, 2, 2);
    // One step of tolerance, because the exact rounding of a blend is left to the OpenGL
    // implementation.
    EXPECT_NEAR(half[0], 127, 1);
    EXPECT_NEAR(half[1], 127, 1);
    EXPECT_EQ(half[2], 255);
    EXPECT_EQ(half[3], 255);
    EXPECT_EQ(at(frame, 12, 2), (std::array<int, 4>{255, 255, 255, 255})) << "alpha 0 changes nothing";
}

TEST_F(AcceleratedRendererTest, blendPixelFillsOnePointSquare) {
    backing.setScaleFactor(2.0f);
    beginFrame(32, 32);
    renderer->blendPixel({3.0f, 4.0f}, {10, 200, 30, 255});
    const RendererCoverage c = rendererCoverage(readFrame(32, 32));
    // One point at scale 2 is 2 x 2 pixels. The far edges follow the same rule as the near ones:
    // floor(4 x 2 + 0.75) = 8 and floor(5 x 2 + 0.75) = 10.
    EXPECT_EQ(c.count, 4);
    // floor(3 x 2 + 0.75) = 6, floor(4 x 2 + 0.75) = 8.
    EXPECT_EQ(c.box, (BasicRect<int>{6, 8, 8, 10}));
}

TEST_F(AcceleratedRendererTest, colorAtIsTransparentBlackWhateverWasDrawn) {
    beginFrame(16, 16);
    // White everywhere, so a renderer that read the frame back would give another answer than
    // transparent black.
    renderer->fillRect({0, 0, 16, 16}, {255, 255, 255, 255});
    EXPECT_EQ(renderer->colorAt({4.0f, 4.0f}), (Color{0, 0, 0, 0}));
    EXPECT_EQ(renderer->colorAt({-100.0f, 1e9f}), (Color{0, 0, 0, 0}));
}

TEST_F(AcceleratedRendererTest, drawsNothingBeyondTheFrameOrBeforeIt) {
    // A renderer of its own, because the test needs one on which beginFrame has not been called
    // yet.
    AcceleratedRenderer fresh(backing);
    ASSERT_TRUE(fresh.initialize());
    int draws = 0;
    // Counts calls instead of pixels: drawing outside the frame leaves no pixels even when it
    // reaches OpenGL, so only the count shows that it was dropped earlier.
    fresh.drawObserver = [&](const AcceleratedRenderer::DrawCall&) { ++draws; };
    fresh.fillRect({0, 0, 10, 10}, {255, 0, 0, 255});
    EXPECT_EQ(draws, 0) << "no frame begun";
    fresh.beginFrame({0, 0, 16, 16});
    fresh.fillRect({20, 0, 30, 10}, {255, 0, 0, 255});
    fresh.drawLine({-10, -10, -1, -1}, {-5, -5}, {-2, -2}, {255, 0, 0, 255}, 1.0f);
    EXPECT_EQ(draws, 0) << "outside the frame";

    // A renderer whose context was refused has no entry points; drawn into all the same, it must not crash.
    AcceleratedRenderer refused(backing);
    refused.drawObserver = [&](const AcceleratedRenderer::DrawCall&) { ++draws; };
    LinuxCompatibleBitmap bitmap(backing);
    bitmap.setPixelSize(4, 4);
    bitmap.clear();
    refused.beginFrame({0, 0, 16, 16});
    refused.drawBitmapWithMask(bitmap, {0, 0, 4, 4}, {0, 0}, bitmap, {0, 0}, 255);
    EXPECT_EQ(draws, 0);
    // A name of 0 means that no texture was made for the bitmap either, although it has pixels.
    EXPECT_EQ(bitmap.textureName(), 0U);
}

struct RendererShortLineCase {
    BasicPoint<float> to;
    bool isDrawn;
    const char* catches;
};

TEST_F(AcceleratedRendererTest, aLineShorterThanAHundredthOfAPointDrawsNothing) {
    // At scale 2 a hundredth of a point is two hundredths of a pixel: the limit is in points.
    backing.setScaleFactor(2.0f);
    // The lines start at (10, 10), so the lengths are 0.009 and 0.012 points on either side of the
    // limit of 0.01. At scale 2 the shorter one is 0.018 pixels long: a limit of 0.01 taken in
    // pixels would let it through, and the first rows would fail.
    const RendererShortLineCase cases[] = {
        {{10.009f, 10.0f}, false, "along x"},
        {{10.0f, 10.009f}, false, "along y"},
        {{10.0f, 10.0f}, false, "no extent at all"},
        {{9.991f, 10.0f}, false, "drawn backwards"},
        {{10.012f, 10.0f}, true, "just beyond the limit"},
        {{10.0f, 9.988f}, true, "just beyond it, upwards"},
    };
    for (const RendererShortLineCase& c : cases) {
        SCOPED_TRACE(c.catches);
        beginFrame(32, 32);
        int draws = 0;
        renderer->drawObserver = [&](const AcceleratedRenderer::DrawCall&) { ++draws; };
        renderer->drawLine({0, 0, 16, 16}, {10.0f, 10.0f}, c.to, {0, 0, 0, 255}, 1.0f);
        // The observer refers to a counter that ends with this pass of the loop, so it is removed
        // before the renderer can call it again.
        renderer->drawObserver = nullptr;
        EXPECT_EQ(draws > 0, c.isDrawn);
        // Lines beyond the limit are judged by their draw call alone. For the others the frame is
        // read as well, to show that nothing arrived by another way.
        if (!c.isDrawn) {
            EXPECT_EQ(rendererCoverage(readFrame(32, 32)).count, 0);
        }
    }
}

TEST_F(AcceleratedRendererTest, aHorizontalLineDrawnLeftwardsCoversThePixelsOneFurtherOn) {
    beginFrame(48, 16);
    renderer->drawLine({0, 0, 48, 16}, {10.3f, 7.0f}, {30.6f, 7.0f}, {255, 255, 255, 255}, 1.0f);
    const Image rightwards = readFrame(48, 16);
    beginFrame(48, 16);
    renderer->drawLine({0, 0, 48, 16}, {30.6f, 7.0f}, {10.3f, 7.0f}, {255, 255, 255, 255}, 1.0f);
    const Image leftwards = readFrame(48, 16);
    // Two empty frames would also match when shifted, so the line must be there first. It is 20.3
    // pixels long and has to touch more than 20.
    ASSERT_GT(rendererCoverage(rightwards).count, 20);
    saveForLooking(rightwards, "gui-gl-line-rightwards");
    // Column x of the leftward line is column x - 1 of the rightward one. Column 0 has no partner
    // and is checked below to be empty.
    for (int y = 0; y < 16; ++y)
        for (int x = 1; x < 48; ++x)
            ASSERT_EQ(at(leftwards, x, y), at(rightwards, x - 1, y)) << "at " << x << ", " << y;
    for (int y = 0; y < 16; ++y)
        EXPECT_EQ(at(leftwards, 0, y)[3], 0);
}

TEST_F(AcceleratedRendererTest, aLineCoversTheRowOfItsCentreFully) {
    beginFrame(32, 16);
    renderer->drawLine({0, 0, 32, 16}, {4.0f, 6.0f}, {28.0f, 6.0f}, {255, 255, 255, 255}, 1.0f);
    const Image frame = readFrame(32, 16);
    EXPECT_EQ(at(frame, 16, 6), (std::array<int, 4>{255, 255, 255, 255}));
    // The neighbouring rows may get some smoothing, but less than half coverage, so the line still
    // reads as one row.
    EXPECT_LT(at(frame, 16, 5)[3], 128);
    EXPECT_LT(at(frame, 16, 7)[3], 128);
}

TEST_F(AcceleratedRendererTest, aConstantCurveFillEmitsOnlyItsFirstAndLastColumns) {
    beginFrame(100, 40);
    std::vector<int> counts;
    // One entry for each draw call, so the size of the list is the number of calls and each value
    // the vertices of one of them.
    renderer->drawObserver = [&](const AcceleratedRenderer::DrawCall& call) { counts.push_back(call.vertexCount); };
    const RendererTestLevel level(0.6f);
    renderer->fillCurveArea(level, {0, 0, 100, 40}, {0, 0, 100, 40}, {0, 0}, {255, 0, 0, 255}, {0, 0, 255, 255});
    ASSERT_EQ(counts.size(), 1U);
    EXPECT_EQ(counts[0], 4) << "two vertices for each of two columns";
    const Image frame = readFrame(100, 40);
    // Every column has the same gradient, at 0.6 of the colours: trunc(255 x 0.6) = 153.
    for (int x = 0; x < 100; x += 11) {
        // With vertices at the two ends only, the columns between are interpolated. Both ends have
        // the same colours, so the columns must be equal exactly, without a tolerance.
        EXPECT_EQ(at(frame, x, 0), at(frame, 50, 0)) << "column " << x;
        EXPECT_EQ(at(frame, x, 39), at(frame, 50, 39)) << "column " << x;
    }
    // The middle of the first row lies half a pixel below the edge, so a linear fade over 40 rows
    // gives about 153 x (1 - 0.5 / 40) = 151 there, not 153. The tolerance covers that and the
    // rounding.
    EXPECT_NEAR(at(frame, 50, 0)[0], 153, 4);
    EXPECT_NEAR(at(frame, 50, 39)[2], 153, 4);

    // Emptied so that the size checked next counts the second fill alone. That fill goes over the
    // same frame, which does no harm, as only its vertices are looked at.
    counts.clear();
    const RendererTestSine sine;
    renderer->fillCurveArea(sine, {0, 0, 100, 40}, {0, 0, 100, 40}, {0, 0}, {255, 0, 0, 255}, {0, 0, 255, 255});
    ASSERT_EQ(counts.size(), 1U);
    EXPECT_GT(counts[0], 4) << "a curve that bends emits more columns";
    // 202 is two vertices for each of the 101 column positions from 0 to 100, which is what a fill
    // that skips none would emit.
    EXPECT_LT(counts[0], 2 * 101) << "but not every column";
    renderer->drawObserver = nullptr;
}

/** One graph over the whole frame, its line at row 20 (value 20 - 0.5 + 0.5). */
Canvas::GraphStyle rendererTestGraph(const Curve& curve, Color below, Color bottom) {
    Canvas::GraphStyle style;
    style.topColor = {0, 0, 80, 255};
    style.graphCount = 1;
    // The colour above the line repeats topColor, which makes the upper area a single colour and
    // lets row 19 be compared exactly.
    style.graphs[0] = {&curve, {0, 0, 80, 255}, {255, 255, 255, 255}, nullptr, below, 1.0f, 0.0f};
    style.bottomColor = bottom;
    return style;
}

TEST_F(AcceleratedRendererTest, aGraphWhoseBelowColourIsItsBottomColourFillsItsLowerAreaWithOneColour) {
    const RendererTestLevel level(20.0f);
    std::vector<AcceleratedRenderer::DrawCall> calls;
    renderer->drawObserver = [&](const AcceleratedRenderer::DrawCall& call) { calls.push_back(call); };

    beginFrame(64, 48);
    renderer->drawGraphs(rendererTestGraph(level, {0, 120, 0, 255}, {0, 120, 0, 255}), {0, 0, 64, 48}, {0, 0, 64, 48},
                         {0, 0}, 0, 255);
    // Stops the test when nothing was drawn, since front() of an empty vector is undefined. The
    // first call is the one examined because the band below the line is drawn first.
    ASSERT_FALSE(calls.empty());
    EXPECT_FALSE(calls.front().hasColorArray) << "the band below the line is drawn with one colour";
    EXPECT_EQ(calls.front().vertexCount, 4) << "a straight graph emits its first and last columns only";
    const Image uniform = readFrame(64, 48);
    for (int y = 22; y < 48; ++y)
        for (int x = 0; x < 64; x += 7)
            ASSERT_EQ(at(uniform, x, y), (std::array<int, 4>{0, 120, 0, 255})) << "at " << x << ", " << y;
    // The line: one row at its value, as the software renderer draws it.
    EXPECT_EQ(at(uniform, 30, 20), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(at(uniform, 30, 19), (std::array<int, 4>{0, 0, 80, 255}));
    EXPECT_EQ(at(uniform, 30, 21), (std::array<int, 4>{0, 120, 0, 255}));

    calls.clear();
    beginFrame(64, 48);
    renderer->drawGraphs(rendererTestGraph(level, {0, 120, 0, 255}, {0, 0, 0, 255}), {0, 0, 64, 48}, {0, 0, 64, 48},
                         {0, 0}, 0, 255);
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(calls.front().hasColorArray) << "a gradient below the line needs the colour array";
    const Image gradient = readFrame(64, 48);
    // A linear fade from 120 at row 20 to 0 at row 48 gives about 100 at row 24 and 15 at row 44.
    // The margin of 20 proves a gradient without fixing its exact steps.
    EXPECT_GT(at(gradient, 30, 24)[1], at(gradient, 30, 44)[1] + 20) << "darker towards the bottom colour";
    renderer->drawObserver = nullptr;
}

/** The software renderer's picture of a scene of the same size and scale. */
template <class Draw> Image softwarePicture(float scale, int width, int height, Draw draw) {
    Pixels p(scale);
    MemoryBitmap b(p.backing);
    b.setPixelSize(width, height);
    b.clear();
    draw(static_cast<Canvas::Owner&>(b));
    return imageOf(b);
}

TEST_F(AcceleratedRendererTest, verticalGraphsInATallFrameMatchTheSoftwareRenderer) {
    // Vertical graphs have a column per pixel row: a frame taller than wide needs room for all of them.
    constexpr int kWidth = 24, kHeight = 180;
    const RendererTestSine sine;
    struct Across : Curve {
        explicit Across(const Curve& c) : inner(c) {}
        // Turns 0.05 to 0.95 into 4.7 to 17.3, so the line stays inside the 24 pixels of width at
        // every row.
        float valueAt(float x) const override { return 4.0f + 14.0f * inner.valueAt(x); }
        const Curve& inner;
    } across(sine);
    Canvas::GraphStyle style;
    style.topColor = {20, 20, 40, 255};
    style.graphCount = 1;
    style.graphs[0] = {&across, {40, 40, 90, 255}, {250, 220, 120, 255}, nullptr, {90, 30, 30, 255}, 1.5f, 0.5f};
    style.bottomColor = {10, 0, 0, 255};
    auto draw = [&](Canvas::Owner& owner) {
        // The 1 asks for vertical graphs, where the horizontal ones above pass 0.
        owner.drawGraphs(style, {0, 0, kWidth, kHeight}, {0, 0, kWidth, kHeight}, {0, 0}, 1, 255);
    };
    beginFrame(kWidth, kHeight);
    draw(*renderer);
    const Image actual = readFrame(kWidth, kHeight);
    saveForLooking(actual, "gui-gl-vertical-graph");
    const Image expected = softwarePicture(1.0f, kWidth, kHeight, draw);
    // Graphs: the tolerance of the golden scene of curves and graphs.
    const Difference d = compare(actual, expected, 96, "gui-gl-vertical-graph");
    EXPECT_EQ(d.beyondTolerance, 0) << "largest " << d.largest << "; difference image: " << d.where;
    EXPECT_LE(d.mean, 3.9);
}

TEST_F(AcceleratedRendererTest, drawsBitmapsOnlyWhereTheyHavePixels) {
    Pixels p;
    LinuxCompatibleBitmap empty(backing);
    // This one has pixels but is not a LinuxCompatibleBitmap, so the renderer has no texture to
    // draw it from and must skip it. Its pixels are clear and would not show anyway, which is why
    // the draws are counted.
    MemoryBitmap software(p.backing);
    software.setPixelSize(4, 4);
    software.clear();
    beginFrame(16, 16);
    int draws = 0;
    renderer->drawObserver = [&](const AcceleratedRenderer::DrawCall&) { ++draws; };
    // Without pixels its texture would be incomplete, which OpenGL draws as if untextured: a black box.
    renderer->drawBitmap(empty, {0, 0, 8, 8}, {0, 0}, 255);
    renderer->drawBitmap(software, {0, 0, 8, 8}, {0, 0}, 255);
    renderer->drawObserver = nullptr;
    EXPECT_EQ(draws, 0);
    EXPECT_EQ(rendererCoverage(readFrame(16, 16)).count, 0);
    EXPECT_EQ(empty.textureName(), 0U);
}

TEST_F(AcceleratedRendererTest, drawsABitmapAtItsSourcePositionWithinItsBounds) {
    LinuxCompatibleBitmap bitmap(backing);
    bitmap.setPixelSize(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            bitmap.row(y)[x] = bitmap.preparePixel({static_cast<std::uint8_t>(60 * x), static_cast<std::uint8_t>(100 * y), 7, 255});
    beginFrame(16, 16);
    // Source point (1, 1) lands on (5, 5); the destination reaches beyond the bitmap, which limits it.
    renderer->drawBitmap(bitmap, {5, 5, 12, 12}, {1, 1}, 255);
    const Image frame = readFrame(16, 16);
    // From source (1, 1) a 4 x 3 bitmap has 3 x 2 pixels left, so the box ends at (8, 7) and not
    // at (12, 12). Frame pixel (7, 6) shows source pixel (3, 2): red 60 x 3 = 180, green 100 x 2 =
    // 200.
    const RendererCoverage c = rendererCoverage(frame);
    EXPECT_EQ(c.box, (BasicRect<int>{5, 5, 8, 7}));
    EXPECT_EQ(at(frame, 5, 5), (std::array<int, 4>{60, 100, 7, 255}));
    EXPECT_EQ(at(frame, 7, 6), (std::array<int, 4>{180, 200, 7, 255}));
}

struct BitmapCoverCase {
    bool isTransparent;
    int alpha;
    const char* catches;
};

constexpr BitmapCoverCase kBitmapCoverCases[] = {
    {false, 255, "an opaque bitmap at full alpha is copied, its odd pixel too, as the software renderer copies it"},
    {true, 255, "a transparent bitmap is blended"},
    {false, 128, "an opaque bitmap below full alpha is blended"},
    {false, 0, "alpha 0 leaves the frame"},
};

TEST_F(AcceleratedRendererTest, bitmapsCoverTheFrameAsInTheSoftwareRenderer) {
    constexpr int kSide = 8;
    for (const BitmapCoverCase& c : kBitmapCoverCases) {
        SCOPED_TRACE(c.catches);
        Pixels p;
        // Fills either kind of bitmap through its base class. Each stores the pixels through its
        // own preparePixel, so both hold the same colours whatever their formats.
        auto fill = [&](Bitmap& b) {
            b.setPixelSize(4, 4);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    b.row(y)[x] = b.preparePixel({static_cast<std::uint8_t>(40 * x), 90, static_cast<std::uint8_t>(50 * y), 255});
            // A pixel the bitmap's mark does not own up to.
            b.row(1)[2] = b.preparePixel({0, 0, 200, 128});
            b.transparent.set(c.isTransparent);
        };
        LinuxCompatibleBitmap bitmap(backing);
        MemoryBitmap software(p.backing);
        fill(bitmap);
        fill(software);
        // The red ground shows whether a pixel was copied or blended: red remains under the half
        // transparent pixel only when it is blended.
        auto draw = [&](Canvas::Owner& owner, const Bitmap& b) {
            owner.fillRect({0, 0, kSide, kSide}, {255, 0, 0, 255});
            owner.drawBitmap(b, {2, 2, 6, 6}, {0, 0}, c.alpha);
        };
        beginFrame(kSide, kSide);
        draw(*renderer, bitmap);
        const Image actual = readFrame(kSide, kSide);
        const Image expected = softwarePicture(1.0f, kSide, kSide, [&](Canvas::Owner& o) { draw(o, software); });
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const std::array<int, 4> a = at(actual, x, y), e = at(expected, x, y);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(a[static_cast<std::size_t>(k)], e[static_cast<std::size_t>(k)], 1) << x << ", " << y;
                // The frame's alpha is never shown: a copied pixel leaves 1 there, as an opaque one should.
                if (e[3] == 255) {
                    EXPECT_EQ(a[3], 255) << x << ", " << y;
                }
            }
    }
}

struct TileFrameCase {
    int opacity;   // of the gradient; 0: the picture alone
    const char* catches;
};

// The order matters, because textures are kept from one frame to the next: the first row draws the
// picture with a new texture, the second with the one already made, and the gradient is first
// drawn in the third.
constexpr TileFrameCase kTileFrameCases[] = {
    {0, "the picture alone, its whole tiles copied with red and blue in place"},
    {0, "again, its texture in use (llvmpipe's copy of a program that forces alpha 1 exchanged them)"},
    {255, "a gradient at full alpha over part tiles"},
    {200, "a gradient scaled by its alpha"},
    {128, "half"},
    {37, "faint"},
    {1, "the faintest"},
};

TEST_F(AcceleratedRendererTest, bitmapsOverManyTilesBlendAsInTheSoftwareRenderer) {
    // In a window of the OpenGL window's own configuration (no depth or stencil buffer), where Mesa's
    // software rasteriser takes its fast paths, swapped as the window swaps. Larger than the rasteriser's
    // tiles (64 pixels), at odd places, so that whole tiles and part tiles are drawn: an opaque picture, then
    // a translucent gradient (alpha 0 to 255) over it, a frame for each case with the textures of the frames
    // before. The top right tile has the picture alone in every frame.
    constexpr int kWidth = kWindowWidth, kHeight = kWindowHeight;
    // Must stay alive while the window is made, since the window style takes a plain pointer into
    // it.
    const std::optional<platform::x11::GlVisual> visual = platform::x11::chooseGlVisual(*connection);
    ASSERT_TRUE(visual.has_value());
    platform::x11::WindowStyle style;
    style.frame = platform::x11::Rect::at(0, 0, kWidth, kHeight);
    style.visualInfo = visual->visualInfo.get();
    platform::x11::Window bare(*connection, style);
    std::unique_ptr<platform::x11::GlContext> context =
        platform::x11::GlContext::create(*connection, bare.id(), visual->configId);
    ASSERT_TRUE(context != nullptr && context->makeCurrent());
    // Texture names and drawing state belong to a context, so the new context gets a renderer of
    // its own.
    AcceleratedRenderer own(backing);
    ASSERT_TRUE(own.initialize());

    Pixels p;
    auto fillPicture = [](Bitmap& b) {
        b.setPixelSize(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                b.row(y)[x] = b.preparePixel({static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                              static_cast<std::uint8_t>((x + y) % 256), 255});
        b.transparent.set(false);
    };
    auto fillGradient = [](Bitmap& b) {
        b.setPixelSize(150, 110);
        for (int y = 0; y < 110; ++y)
            for (int x = 0; x < 150; ++x)
                b.row(y)[x] = b.preparePixel({250, static_cast<std::uint8_t>(2 * y),
                                              static_cast<std::uint8_t>(x),
                                              static_cast<std::uint8_t>(std::min(255, x * 2))});
        b.transparent.set(true);
    };
    LinuxCompatibleBitmap picture(backing), gradient(backing);
    MemoryBitmap softwarePictureBitmap(p.backing), softwareGradient(p.backing);
    fillPicture(picture);
    fillPicture(softwarePictureBitmap);
    fillGradient(gradient);
    fillGradient(softwareGradient);
    for (const TileFrameCase& c : kTileFrameCases) {
        SCOPED_TRACE(c.catches);
        const int opacity = c.opacity;
        auto draw = [&](Canvas::Owner& owner, const Bitmap& under, const Bitmap& over) {
            owner.drawBitmap(under, {0, 0, kWidth, kHeight}, {0, 0}, 255);
            if (opacity == 0) return;
            // The rectangle has exactly the gradient's 150 x 110 pixels. The next one starts at
            // source column 20 and shows the remaining 130. They overlap from (70, 100) to (163,
            // 119), where the gradient is blended over itself.
            owner.drawBitmap(over, {13, 9, 163, 119}, {0, 0}, opacity);
            owner.drawBitmap(over, {70, 100, 200, 150}, {20, 0}, opacity);
        };
        own.beginFrame({0, 0, kWidth, kHeight});
        draw(own, picture, gradient);
        // Read before the swap, because the contents of the back buffer are undefined after it.
        const Image actual = readFrame(kWidth, kHeight);
        context->swapBuffers();
        const Image expected = softwarePicture(1.0f, kWidth, kHeight, [&](Canvas::Owner& o) {
            draw(o, softwarePictureBitmap, softwareGradient);
        });
        const Difference d = compare(actual, expected, 1, "gui-gl-tiles-" + std::to_string(opacity));
        EXPECT_EQ(d.beyondTolerance, 0) << "largest " << d.largest << "; difference image: " << d.where;
        if (opacity == 128)
            std::printf("the frame at half opacity: %s\n", saveForLooking(actual, "gui-gl-tiles").c_str());
    }
    context->release();
    // Making the second context current displaced the fixture's on this thread, so it is put back
    // for whatever the fixture still does.
    EXPECT_TRUE(window->makeCurrent());
}

TEST_F(AcceleratedRendererTest, texturesOfDestroyedBitmapsAreDeletedAtTheNextFrame) {
    auto bitmap = std::make_unique<LinuxCompatibleBitmap>(backing);
    bitmap->setPixelSize(8, 8);
    bitmap->clear();
    beginFrame(16, 16);
    renderer->drawBitmap(*bitmap, {0, 0, 8, 8}, {0, 0}, 255);
    // Noted while the bitmap lives, as the name is needed to ask OpenGL about the texture after
    // the bitmap is gone.
    const GLuint name = bitmap->textureName();
    ASSERT_NE(name, 0U);
    EXPECT_EQ(renderer->textureList()->liveNames(), std::vector<std::uint32_t>{name});
    EXPECT_TRUE(glIsTexture(name));
    bitmap.reset();
    EXPECT_TRUE(glIsTexture(name)) << "a dying bitmap makes no OpenGL call";
    EXPECT_TRUE(renderer->textureList()->liveNames().empty());
    // Destruction only moves the name from the live list to the pending one. The next beginFrame,
    // on the thread that has the context, deletes what is pending.
    EXPECT_EQ(renderer->textureList()->pendingNames(), std::vector<std::uint32_t>{name});
    beginFrame(16, 16);
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_TRUE(renderer->textureList()->pendingNames().empty());
}

TEST_F(AcceleratedRendererTest, bitmapsMayDieOnAnotherThreadWhileFramesAreDrawn) {
    constexpr int kBitmaps = 40;
    std::vector<std::unique_ptr<LinuxCompatibleBitmap>> bitmaps;
    std::vector<GLuint> names;
    beginFrame(16, 16);
    for (int i = 0; i < kBitmaps; ++i) {
        bitmaps.push_back(std::make_unique<LinuxCompatibleBitmap>(backing));
        bitmaps.back()->setPixelSize(2, 2);
        bitmaps.back()->clear();
        // Drawing is what gives a bitmap its texture. Without this the bitmaps would have nothing
        // to hand over when they die.
        renderer->drawBitmap(*bitmaps.back(), {0, 0, 2, 2}, {0, 0}, 255);
        names.push_back(bitmaps.back()->textureName());
    }
    // The listeners of the device backing are the interface thread's: the bitmaps die there, one at a time,
    // while this thread begins frames.
    std::thread interfaceThread([&] {
        // Empties the pointers but leaves the vector's size alone. The drawing thread does not
        // touch the vector until the join.
        for (auto& b : bitmaps)
            b.reset();
    });
    // Each beginFrame may empty the pending list while the other thread is adding to it, and that
    // overlap is what the test exercises.
    for (int frame = 0; frame < 200; ++frame)
        beginFrame(16, 16);
    interfaceThread.join();
    // Bitmaps that died after the loop's last frame are still pending at the join, so one more
    // frame is needed before all names can be expected gone.
    beginFrame(16, 16);
    for (const GLuint name : names)
        EXPECT_FALSE(glIsTexture(name)) << name;
    EXPECT_TRUE(renderer->textureList()->liveNames().empty());
}

TEST_F(AcceleratedRendererTest, texturesOutliveTheRendererForTheBitmapsThatHoldThem) {
    auto bitmap = std::make_unique<LinuxCompatibleBitmap>(backing);
    bitmap->setPixelSize(2, 2);
    bitmap->clear();
    beginFrame(16, 16);
    renderer->drawBitmap(*bitmap, {0, 0, 2, 2}, {0, 0}, 255);
    // A weak pointer watches the list without keeping it alive. A shared one would be a holder
    // itself, and the last expectation could not be met.
    const std::weak_ptr<TextureList> list = renderer->textureList();
    // Ends the fixture's own renderer, so nothing after this line may draw or begin a frame.
    renderer.reset();
    EXPECT_FALSE(list.expired()) << "the bitmap still holds the list";
    bitmap.reset();
    EXPECT_TRUE(list.expired()) << "the last holder deletes it";
}

} // namespace
} // namespace gui::test
