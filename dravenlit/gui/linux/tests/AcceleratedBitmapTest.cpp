/*
 * Checks which parts of a bitmap are sent to its OpenGL texture, and when. The fixture records the
 * rectangle of each upload through the texture list's hook; a test changes pixels, draws, and
 * compares the record with the rectangles it expects. Drawing is what triggers an upload, so
 * changes pile up in the bitmap's dirty list until the next draw. The table of cases skips drawing
 * and reads that list directly, while other tests read back texels or the finished frame.
 */
#include "dravenlit/gui/linux/AcceleratedBitmap.h"

#include "dravenlit/gui/linux/LinuxCompatibleBitmap.h"
#include "dravenlit/gui/linux/tests/GlTestWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace gui::test {
namespace {

using PixelRect = BasicRect<int>;

/** A drawn bitmap of 64 x 64 pixels whose uploads are counted. */
class AcceleratedBitmapTest : public GlRendererFixture {
protected:
    // Ends with the first whole upload done and struck from the record, so that a test sees just
    // the uploads it causes itself.
    void SetUp() override {
        GlRendererFixture::SetUp();
        // A skip or fatal failure in the base's SetUp returns from that function alone, so this
        // one has to stop by itself before it uses the renderer.
        if (IsSkipped() || HasFatalFailure()) return;
        // The hook ignores which bitmap was sent: a second bitmap or a mask counts as well.
        renderer->textureList()->uploaded = [this](const AcceleratedBitmap&, const PixelRect& r) { uploads.push_back(r); };
        bitmap = std::make_unique<LinuxCompatibleBitmap>(backing);
        bitmap->setPixelSize(64, 64);
        bitmap->fillRect({0, 0, 64, 64}, {10, 20, 30, 255});
        beginFrame(64, 64);
        draw();
        uploads.clear();
    }
    void TearDown() override {
        // The bitmap has a texture, so it goes before the base class tears down.
        bitmap.reset();
        GlRendererFixture::TearDown();
    }

    void draw() { renderer->drawBitmap(*bitmap, {0, 0, 64, 64}, {0, 0}, 255); }
    std::vector<PixelRect> dirty() const { return {bitmap->dirtyRectangles().begin(), bitmap->dirtyRectangles().end()}; }

    /** The texture's pixels as OpenGL holds them (BGRA bytes, as in memory). */
    /** The texels in the bitmap's stored form: the texture holds true alpha, the bitmap its inverse. */
    std::vector<std::uint32_t> texturePixels() const {
        // Sized for the fixture's 64 x 64 texture: glGetTexImage writes the whole level, so a test
        // that has resized the bitmap must not call this.
        std::vector<std::uint32_t> out(64 * 64);
        glBindTexture(GL_TEXTURE_2D, bitmap->textureName());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
        // Turns alpha a into 255 - a and leaves the colour alone: an opaque texel 0xFF0A141E
        // becomes 0x000A141E.
        for (std::uint32_t& texel : out)
            texel ^= 0xFF000000u;
        return out;
    }

    std::unique_ptr<LinuxCompatibleBitmap> bitmap;
    // In order of upload; tests clear it between their steps.
    std::vector<PixelRect> uploads;
};

TEST_F(AcceleratedBitmapTest, isUploadedWholeOnceAndNotAgainWhileUnchanged) {
    LinuxCompatibleBitmap other(backing);
    other.setPixelSize(5, 7);
    other.clear();
    renderer->drawBitmap(other, {0, 0, 5, 7}, {0, 0}, 255);
    renderer->drawBitmap(other, {10, 0, 15, 7}, {0, 0}, 255);
    beginFrame(64, 64);
    renderer->drawBitmap(other, {0, 0, 5, 7}, {0, 0}, 255);
    // Two draws in one frame and a third in the next share a single upload.
    EXPECT_EQ(uploads, (std::vector<PixelRect>{{0, 0, 5, 7}}));
    EXPECT_EQ(other.uploadState(), AcceleratedBitmap::UploadState::current);
}

TEST_F(AcceleratedBitmapTest, sendsOnlyTheRectangleOfOneChange) {
    const std::uint32_t before = bitmap->pixels()[0];
    bitmap->fillRect({8, 4, 20, 10}, {255, 0, 0, 255});
    // A pixel changed without telling: only what was reported reaches the texture.
    bitmap->pixels()[0] = bitmap->preparePixel({0, 255, 0, 255});
    EXPECT_EQ(bitmap->uploadState(), AcceleratedBitmap::UploadState::dirtyRects);
    draw();
    EXPECT_EQ(uploads, (std::vector<PixelRect>{{8, 4, 20, 10}}));
    const std::vector<std::uint32_t> texture = texturePixels();
    // Row 4, column 8 is the rectangle's first pixel; row 9, column 19 below is its last, as right
    // and bottom are exclusive.
    EXPECT_EQ(texture[4 * 64 + 8], bitmap->preparePixel({255, 0, 0, 255}));
    EXPECT_EQ(texture[9 * 64 + 19], bitmap->preparePixel({255, 0, 0, 255}));
    EXPECT_EQ(texture[0], before);
    uploads.clear();
    // With nothing new reported, a second draw sends nothing, and the silently changed pixel still
    // stays behind.
    draw();
    EXPECT_TRUE(uploads.empty());
}

/** A bitmap whose changes are reported by hand, as a renderer of its own would report them. */
struct AcceleratedBitmapTestReporter final : AcceleratedBitmap {
    using AcceleratedBitmap::AcceleratedBitmap;
    using AcceleratedBitmap::pixelsChanged;
    void colorToPixel(std::uint8_t out[4], Color color) const override {
        out[0] = color.blue;
        out[1] = color.green;
        out[2] = color.red;
        out[3] = color.alpha;
    }
    // Reverses colorToPixel on the word its bytes form in little-endian memory: red 1, green 2,
    // blue 3, alpha 255 are stored as 3, 2, 1, 255 and read as 0xFF010203, whose bits 16 to 23
    // give red 1.
    Color pixelToColor(std::uint32_t value) const override {
        return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 24)};
    }
};

// The expected rectangles are compared in list order too: a united rectangle keeps the place of
// the one it grew from.
struct BitmapDirtyCase {
    std::vector<PixelRect> changes;
    std::vector<PixelRect> expected;
    const char* catches;
};

TEST_F(AcceleratedBitmapTest, keepsAtMostThreeRectanglesUnitedByLeastAddedArea) {
    // Areas behind the second case: {40, 0, 42, 2} united with the first rectangle spans 42 x 2 =
    // 84, with the second 32 x 12 = 384, with the third 22 x 22 = 484. Below three rectangles, two
    // are united when their union is no larger than both areas together: the adjacent pair gives
    // 16 against 8 + 8.
    const BitmapDirtyCase cases[] = {
        {{{0, 0, 2, 2}, {10, 10, 12, 12}, {20, 20, 22, 22}},
         {{0, 0, 2, 2}, {10, 10, 12, 12}, {20, 20, 22, 22}},
         "disjoint rectangles far apart stay apart"},
        {{{0, 0, 2, 2}, {10, 10, 12, 12}, {20, 20, 22, 22}, {40, 0, 42, 2}},
         {{0, 0, 42, 2}, {10, 10, 12, 12}, {20, 20, 22, 22}},
         "a fourth is united with the rectangle whose union with it is smallest (84 against 384 and 484)"},
        {{{0, 0, 8, 2}, {30, 30, 32, 32}, {50, 50, 52, 52}, {10, 0, 12, 2}},
         {{0, 0, 12, 2}, {30, 30, 32, 32}, {50, 50, 52, 52}},
         "the smallest union, not the nearest rectangle or the first"},
        {{{0, 0, 4, 2}, {0, 2, 4, 4}}, {{0, 0, 4, 4}}, "adjacent rectangles add no area: united"},
        {{{0, 0, 10, 10}, {2, 2, 4, 4}}, {{0, 0, 10, 10}}, "a rectangle inside another"},
        {{{0, 0, 4, 4}, {30, 30, 32, 32}, {2, 0, 6, 4}},
         {{0, 0, 6, 4}, {30, 30, 32, 32}},
         "overlapping rectangles whose union is smaller than both (24 against 16 + 16): united"},
        {{{0, 0, 2, 2}, {0, 3, 2, 5}}, {{0, 0, 2, 2}, {0, 3, 2, 5}},
         "a union larger than both apart (10 against 4 + 4): kept apart"},
        {{{5, 5, 5, 9}, {0, 0, 2, 2}}, {{0, 0, 2, 2}}, "an empty rectangle is replaced"},
        {{{0, 0, 2, 2}, {7, 7, 3, 3}}, {{0, 0, 2, 2}}, "an empty new rectangle is ignored"},
        {{{0, 0, 2, 2}, {10, 0, 12, 2}, {20, 0, 22, 2}, {9, 9, 9, 9}},
         {{0, 0, 2, 2}, {10, 0, 12, 2}, {20, 0, 22, 2}},
         "an empty fourth leaves the three as they are"},
    };
    for (const BitmapDirtyCase& c : cases) {
        SCOPED_TRACE(c.catches);
        AcceleratedBitmapTestReporter reporter(backing);
        reporter.setPixelSize(64, 64);
        reporter.clear();
        reporter.pixelsChanged({1, 1, 2, 2});
        EXPECT_TRUE(reporter.dirtyRectangles().empty()) << "nothing is recorded before the first upload";
        // Binding makes the first upload, so changes are recorded from here on. No draw follows,
        // which would empty the list before it is read.
        reporter.bindTexture(renderer->textureList());
        for (const PixelRect& r : c.changes)
            reporter.pixelsChanged(r);
        EXPECT_EQ(std::vector<PixelRect>(reporter.dirtyRectangles().begin(), reporter.dirtyRectangles().end()), c.expected);
        EXPECT_EQ(reporter.uploadState(), AcceleratedBitmap::UploadState::dirtyRects);
    }
}

// Repeats the table's second case through fillRect and a real draw, so that the rectangles
// fillRect reports and the uploads made from the list are covered as well.
TEST_F(AcceleratedBitmapTest, aFourthDisjointChangeLeavesThreeRectanglesAndUploadsThem) {
    const std::vector<PixelRect> changes = {{0, 0, 2, 2}, {10, 10, 12, 12}, {20, 20, 22, 22}, {40, 0, 42, 2}};
    for (const PixelRect& r : changes)
        bitmap->fillRect({static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                          static_cast<float>(r.bottom)},
                         {1, 2, 3, 255});
    // The fourth is united with the rectangle whose union with it is smallest, the first one.
    EXPECT_EQ(dirty(), (std::vector<PixelRect>{{0, 0, 42, 2}, {10, 10, 12, 12}, {20, 20, 22, 22}}));
    draw();
    EXPECT_EQ(uploads, (std::vector<PixelRect>{{0, 0, 42, 2}, {10, 10, 12, 12}, {20, 20, 22, 22}}));
    // The draw has used up the list; a rectangle left in it would be sent again.
    EXPECT_TRUE(dirty().empty());
}

TEST_F(AcceleratedBitmapTest, sendsTheWholeImageAgainAfterAChangeOfTheWholeBitmap) {
    bitmap->fillRect({0, 0, 4, 4}, {1, 2, 3, 255});
    // Makes the whole image due, which also drops the rectangle recorded by the fill above.
    bitmap->transparent.set(true);
    EXPECT_EQ(bitmap->uploadState(), AcceleratedBitmap::UploadState::whole);
    bitmap->fillRect({0, 0, 4, 4}, {1, 2, 3, 255});
    EXPECT_TRUE(dirty().empty()) << "nothing is recorded while the whole image is due";
    draw();
    EXPECT_EQ(uploads, (std::vector<PixelRect>{{0, 0, 64, 64}}));
    uploads.clear();
    // A new size makes the whole image due again, now 16 x 8; the larger area that draw() asks for
    // does not widen the upload.
    bitmap->setPixelSize(16, 8);
    bitmap->clear();
    draw();
    EXPECT_EQ(uploads, (std::vector<PixelRect>{{0, 0, 16, 8}}));
}

TEST_F(AcceleratedBitmapTest, sendsOnlyWhatLiesInsideTheBitmapOfAChangeReportedBeyondIt) {
    // A renderer's operation may report a rectangle that reaches beyond the pixels (drawLine reports its clip).
    bitmap->drawLine({-20, -20, 200, 30}, {2, 2}, {30, 2}, {0, 0, 0, 255}, 1.0f);
    draw();
    // The reported clip {-20, -20, 200, 30} cut to 64 x 64 pixels: left, top and right come from
    // the bitmap, the bottom 30 from the clip.
    EXPECT_EQ(uploads, (std::vector<PixelRect>{{0, 0, 64, 30}}));
}

TEST_F(AcceleratedBitmapTest, masksAreUploadedOnTheSecondUnitAndWeightTheBitmap) {
    LinuxCompatibleBitmap mask(backing);
    mask.setPixelSize(64, 64);
    mask.clear();
    // Opaque on the left half, transparent on the right. The mask's black must not darken the
    // result: its alpha alone weights the bitmap.
    mask.fillRect({0, 0, 32, 64}, {0, 0, 0, 255});
    bitmap->fillRect({0, 0, 64, 64}, {200, 100, 50, 255});
    beginFrame(64, 64);
    renderer->drawBitmapWithMask(*bitmap, {0, 0, 64, 64}, {0, 0}, mask, {0, 0}, 255);
    renderer->fillRect({0, 60, 4, 64}, {9, 9, 9, 255});   // the units are back as fills expect them
    const Image frame = readFrame(64, 64);
    EXPECT_EQ(at(frame, 10, 10), (std::array<int, 4>{200, 100, 50, 255}));
    // The bitmap adds nothing here, so the pixel stays as beginFrame left it.
    EXPECT_EQ(at(frame, 40, 10), (std::array<int, 4>{0, 0, 0, 0})) << "where the mask is transparent";
    EXPECT_EQ(at(frame, 1, 62), (std::array<int, 4>{9, 9, 9, 255}));
    // The fill after the masked draw uses no bitmap and so adds no upload.
    EXPECT_EQ(uploads.size(), 2U) << "the bitmap's change and the whole mask";
}

} // namespace
} // namespace gui::test
