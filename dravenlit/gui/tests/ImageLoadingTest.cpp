/*
 * Checks how a bitmap loads an image by name and fits its pixels to the display scale. The loading
 * tests build small PNG files in memory, put them in the process-wide table of embedded files and
 * let loadImage choose between the plain file and its _2x partner. The rescaling tests go round
 * the decoder: decodedPixels sets raw stored pixels, rescaleFromFileScale converts them in place,
 * and the result is compared with values worked out in the test. The display scale sits in the
 * backing held by Pixels, which therefore has to exist before the bitmap and outlive it.
 */
#include "dravenlit/core/Resources.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/PNGFiler.h"
#include "dravenlit/gui/tests/BitmapFixture.h"
#include "dravenlit/gui/tests/PngBuilder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace gui {
namespace {

using test::Pixels;

// Samples pass unchanged through this "gAMA", so that the pixels show the rescaling alone.
constexpr std::int32_t kUnchangedGamma = 45455;
// The two files differ in colour, so a single pixel tells which of them was loaded, whatever its
// size after rescaling.
constexpr Color kPlainColour{10, 200, 30, 255};
constexpr Color kDoubleColour{200, 20, 100, 255};

// Encodes a square of one colour. Colour type 2 is PNG's RGB without alpha, so each pixel takes
// exactly three samples and the alpha of the given colour is not stored; a side of 20 makes 1200
// samples.
std::string solidPng(std::uint32_t side, Color colour) {
    test::PngPlan plan;
    plan.width = plan.height = side;
    plan.colorType = 2;
    for (std::uint32_t i = 0; i < side * side; ++i)
        plan.samples.insert(plan.samples.end(), {colour.red, colour.green, colour.blue});
    plan.gamma = kUnchangedGamma;
    return test::encodePng(plan);
}

/** Files in the process-wide table for one test, removed afterwards. */
class EmbeddedImages {
public:
    EmbeddedImages() = default;
    // Not copyable: the destructor of a copy would take the files out of the table while the first
    // object still counts on them.
    EmbeddedImages(const EmbeddedImages&) = delete;
    EmbeddedImages& operator=(const EmbeddedImages&) = delete;
    // Runs as well when a failed ASSERT leaves the test early, so no file leaks into the next
    // test. A name added twice is listed twice and removed twice, so removal has to accept a name
    // that is already gone.
    ~EmbeddedImages() {
        for (const std::string& name : names)
            removeEmbeddedFile(name);
    }
    // Adding a name again replaces its bytes, which the reload test uses to swap a good file for a
    // broken one.
    void add(const std::string& name, std::string bytes) {
        setEmbeddedFile(name, std::move(bytes));
        names.push_back(name);
    }

private:
    std::vector<std::string> names;
};

// One choice of file: the scale of the display, which files exist, and the size in pixels and the
// colour the loaded bitmap must then have.
struct ResolutionCase {
    float scale;
    bool plainExists;
    bool doubleExists;
    int pixels;
    Color colour;
    const char* catches;
};
// Both files stand for 20 x 20 points, as 20 or as 40 pixels, so the expected size is 20 times the
// scale whichever is used: 30 at 1.5, 60 at 3. The colour alone shows the choice. In the first row
// 40 pixels become 30 by dropping to three quarters; in the sixth row 20 become 30 by growing half
// as large again.
constexpr ResolutionCase kResolutions[] = {
    {1.5f, true, true, 30, kDoubleColour, "the double file, reduced 4:3"},
    {1.0f, true, true, 20, kPlainColour, "at scale 1 the plain file wins when it exists"},
    {2.0f, true, true, 40, kDoubleColour, "at scale 2 the double file as it is"},
    {3.0f, true, true, 60, kDoubleColour, "at scale 3 the double file, enlarged"},
    {1.0f, false, true, 20, kDoubleColour, "only the double file: halved at scale 1"},
    {1.5f, true, false, 30, kPlainColour, "only the plain file: enlarged 2:3"},
    {2.0f, true, false, 40, kPlainColour, "only the plain file at scale 2"},
    {3.0f, true, false, 60, kPlainColour, "only the plain file at scale 3"},
};

TEST(ImageLoading, picksTheResolutionForTheDisplayScale) {
    for (const ResolutionCase& c : kResolutions) {
        SCOPED_TRACE(c.catches);
        EmbeddedImages images;
        if (c.plainExists) images.add("ImageLoadingKnob.png", solidPng(20, kPlainColour));
        if (c.doubleExists) images.add("ImageLoadingKnob_2x.png", solidPng(40, kDoubleColour));
        Pixels pixels(c.scale);
        MemoryBitmap bitmap(pixels.backing);
        // The plain name is asked for even where only the _2x file exists; finding the partner is
        // the loader's work.
        bitmap.loadImage("ImageLoadingKnob.png");
        EXPECT_EQ(bitmap.width(), c.pixels);
        EXPECT_EQ(bitmap.height(), c.pixels);
        EXPECT_FLOAT_EQ(bitmap.pointBounds().right, 20.0f);
        EXPECT_FLOAT_EQ(bitmap.pointBounds().bottom, 20.0f);
        EXPECT_EQ(bitmap.imageName(), "ImageLoadingKnob.png") << "the name without _2x";
        EXPECT_FALSE(bitmap.transparent.get());
        // Samples the falling diagonal at both ends and in the middle: for 30 pixels (0, 29), (15,
        // 14) and (29, 0). This reaches two opposite corners, where a rescale that stops short
        // would leave other colours.
        for (int at : {0, c.pixels / 2, c.pixels - 1})
            EXPECT_EQ(bitmap.getPixel(at, c.pixels - 1 - at), c.colour) << at;
    }
}

TEST(ImageLoading, reportsOneChangePerLoad) {
    EmbeddedImages images;
    // Only a double file, shown at 1.5, so the load has to decode 4 x 4 pixels and then reduce
    // them to 3 x 3. Without that second step a single change would prove nothing.
    images.add("ImageLoadingOnce_2x.png", solidPng(4, kDoubleColour));
    Pixels pixels(1.5f);
    MemoryBitmap bitmap(pixels.backing);
    struct ChangeCounter {
        void count() { ++changes; }
        int changes = 0;
    } counter;
    bitmap.changedEvent.add(NotifyEvent::bind(counter, &ChangeCounter::count));
    bitmap.loadImage("ImageLoadingOnce.png");
    EXPECT_EQ(counter.changes, 1) << "decode and rescale inside one update hold";
}

// The two failures come from different stages: a name with no file is an EResource, bytes that no
// decoder knows are an EBitmap. After either one the bitmap must be unlocked, since a hold left
// behind would keep it from reporting later changes.
TEST(ImageLoading, refusesMissingAndBrokenFilesAndReleasesItsHold) {
    EmbeddedImages images;
    images.add("ImageLoadingBroken.png", "not an image at all");
    Pixels pixels;
    MemoryBitmap bitmap(pixels.backing);
    EXPECT_THROW(bitmap.loadImage("ImageLoadingNowhere.png"), EResource);
    EXPECT_FALSE(bitmap.isLocked());
    // Written as try and catch because the message is checked too; EXPECT_THROW would look at the
    // type only.
    try {
        bitmap.loadImage("ImageLoadingBroken.png");
        ADD_FAILURE() << "loaded";
    } catch (const EBitmap& e) {
        EXPECT_STREQ(e.what(), "Unknown file format");
    }
    EXPECT_FALSE(bitmap.isLocked());
    EXPECT_EQ(bitmap.imageName(), "");
}

TEST(ImageLoading, loadsTheImageAgainWhenTheDisplayScaleChanges) {
    // Held by pointer so that the files can be taken away in the middle of the test, while the
    // bitmap lives on.
    auto images = std::make_unique<EmbeddedImages>();
    images->add("ImageLoadingReload.png", solidPng(20, kPlainColour));
    images->add("ImageLoadingReload_2x.png", solidPng(40, kDoubleColour));
    Pixels pixels(1.0f);
    MemoryBitmap bitmap(pixels.backing);
    bitmap.loadImage("ImageLoadingReload.png");
    ASSERT_EQ(bitmap.getPixel(0, 0), kPlainColour);
    // No second loadImage call follows: the change of scale alone must make the bitmap fetch its
    // image again by the remembered name.
    pixels.backing.setScaleFactor(2.0f);
    EXPECT_EQ(bitmap.width(), 40);
    EXPECT_FLOAT_EQ(bitmap.pointBounds().right, 20.0f);
    EXPECT_EQ(bitmap.getPixel(0, 0), kDoubleColour) << "the double file, not the plain one enlarged";
    EXPECT_EQ(bitmap.imageName(), "ImageLoadingReload.png");
    // A double file that now fails after its header: the decode has resized the bitmap when it gives up.
    images->add("ImageLoadingReload_2x.png", solidPng(7, kPlainColour).substr(0, 8 + 25));
    // The 33 bytes kept are the 8-byte PNG signature and the 25-byte header chunk (4 length, 4
    // type, 13 data, 4 checksum), which announce 7 x 7 pixels. A width of 40 afterwards shows that
    // the resize to 7 was taken back.
    pixels.backing.setScaleFactor(1.5f);
    EXPECT_EQ(bitmap.width(), 40) << "a failed reload keeps the previous pixels";
    // The old 40 pixels are now read at the new scale: 40 / 1.5 is about 26.7 points instead of
    // 20.
    EXPECT_FLOAT_EQ(bitmap.pointBounds().right, 40.0f / 1.5f);
    EXPECT_EQ(bitmap.getPixel(39, 39), kDoubleColour);
    EXPECT_EQ(bitmap.imageName(), "ImageLoadingReload.png");
    images.reset();
    pixels.backing.setScaleFactor(3.0f);
    EXPECT_EQ(bitmap.width(), 40) << "a file gone missing keeps the pixels too";
    EXPECT_EQ(bitmap.getPixel(0, 0), kDoubleColour);
}

TEST(ImageLoading, halvesADoubleFileByAveragingBlocks) {
    // Only the double file at scale 1; each stored byte of a 2 x 2 block is summed and shifted right by 2.
    test::PngPlan plan;
    plan.width = plan.height = 2;
    plan.colorType = 2;
    // Grey pixels in row order, 10 and 20 above, 30 and 41 below. Their sum is 101, so the shift
    // has a remainder of 1 to drop.
    plan.samples = {10, 10, 10, 20, 20, 20, 30, 30, 30, 41, 41, 41};
    plan.gamma = kUnchangedGamma;
    EmbeddedImages images;
    images.add("ImageLoadingBlocks_2x.png", test::encodePng(plan));
    Pixels pixels(1.0f);
    MemoryBitmap bitmap(pixels.backing);
    bitmap.loadImage("ImageLoadingBlocks.png");
    ASSERT_EQ(bitmap.width(), 1);
    EXPECT_EQ(bitmap.getPixel(0, 0), Color::grey(25)) << "(10 + 20 + 30 + 41) >> 2, not rounded to 26";
}

/** A bitmap at the scale holding the given stored pixels, as a decode leaves them. */
std::unique_ptr<MemoryBitmap> decodedPixels(Pixels& pixels, int width, int height,
                                            const std::vector<std::uint32_t>& stored) {
    auto bitmap = std::make_unique<MemoryBitmap>(pixels.backing);
    // The size is given in pixels, not points, because a freshly decoded file has not been fitted
    // to the display yet. The list must hold exactly width times height values in row order: the
    // copy goes by the list's length and does not look at the bitmap's.
    bitmap->setPixelSize(width, height);
    std::copy(stored.begin(), stored.end(), bitmap->pixels());
    return bitmap;
}

// The generator starts from a fixed seed, so a failure shows the same pixels on each run. All four
// bytes are random, which makes a mix-up between channels or neighbours visible.
std::vector<std::uint32_t> randomStored(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint32_t> stored(static_cast<std::size_t>(count));
    for (auto& p : stored)
        p = static_cast<std::uint32_t>(random());
    return stored;
}

// The weighted mean of up to four stored pixels, taken for each of the four bytes apart and cut
// off, not rounded: bytes 10 and 13 with weights 1 and 1 over 2 give 23 / 2 = 11. The weights must
// not add up to more than the divisor, or a result above 255 would run into the next byte.
// Operands that are not needed get weight 0.
std::uint32_t bytewise(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t wa,
                       std::uint32_t wb, std::uint32_t wc, std::uint32_t wd, std::uint32_t divisor) {
    std::uint32_t out = 0;
    for (int i = 0; i < 32; i += 8)
        out |= ((wa * ((a >> i) & 0xFF) + wb * ((b >> i) & 0xFF) + wc * ((c >> i) & 0xFF) +
                 wd * ((d >> i) & 0xFF)) /
                divisor)
               << i;
    return out;
}

TEST(ImageLoading, enlargesEachBlockOfFourToNine) {
    // At 1.5 a plain file's 2 x 2 blocks become 3 x 3: corners copied, edge midpoints the mean of two, the
    // centre the mean of four, each byte on its own and truncated.
    Pixels pixels(1.5f);
    const std::vector<std::uint32_t> stored = randomStored(16, 31);
    auto bitmap = decodedPixels(pixels, 4, 4, stored);
    bitmap->rescaleFromFileScale(1.0f);
    ASSERT_EQ(bitmap->width(), 6);
    ASSERT_EQ(bitmap->height(), 6);
    EXPECT_FLOAT_EQ(bitmap->pointBounds().right, 4.0f);
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 2; ++bx) {
            // Finds a pixel of the current 2 x 2 block in the 4-pixel-wide source: for block (1,
            // 0) the lower right pixel has index (0 + 1) * 4 + 2 + 1 = 7.
            const auto at = [&](int x, int y) {
                return stored[static_cast<std::size_t>((2 * by + y) * 4 + 2 * bx + x)];
            };
            const std::uint32_t a = at(0, 0), b = at(1, 0), c = at(0, 1), d = at(1, 1);
            const std::uint32_t expected[3][3] = {
                {a, bytewise(a, b, 0, 0, 1, 1, 0, 0, 2), b},
                {bytewise(a, c, 0, 0, 1, 1, 0, 0, 2), bytewise(a, b, c, d, 1, 1, 1, 1, 4),
                 bytewise(b, d, 0, 0, 1, 1, 0, 0, 2)},
                {c, bytewise(c, d, 0, 0, 1, 1, 0, 0, 2), d},
            };
            // Target blocks are 3 pixels apart where source blocks are 2 apart, so block (1, 1)
            // fills the pixels from (3, 3) to (5, 5).
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x)
                    EXPECT_EQ(bitmap->row(3 * by + y)[3 * bx + x], expected[y][x])
                        << "block " << bx << ", " << by << " pixel " << x << ", " << y;
        }
}

TEST(ImageLoading, repeatsPixelsForWholeScales) {
    struct Case {
        float scale;
        float fileScale;
        int factor;
        const char* catches;
    };
    const Case cases[] = {
        {3.0f, 1.0f, 3, "a plain file at scale 3: each pixel 3 x 3"},
        {2.0f, 1.0f, 2, "a plain file at scale 2: each pixel 2 x 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Pixels pixels(c.scale);
        const std::vector<std::uint32_t> stored = randomStored(6, 32);
        auto bitmap = decodedPixels(pixels, 3, 2, stored);
        bitmap->rescaleFromFileScale(c.fileScale);
        ASSERT_EQ(bitmap->width(), 3 * c.factor);
        ASSERT_EQ(bitmap->height(), 2 * c.factor);
        EXPECT_FLOAT_EQ(bitmap->pointBounds().right, 3.0f);
        // Whole-number division leads each target pixel back to its source; the 3 is the source's
        // width. With factor 3, pixel (7, 4) comes from column 2 of row 1, which is index 1 * 3 +
        // 2 = 5.
        for (int y = 0; y < bitmap->height(); ++y)
            for (int x = 0; x < bitmap->width(); ++x)
                EXPECT_EQ(bitmap->row(y)[x],
                          stored[static_cast<std::size_t>(y / c.factor * 3 + x / c.factor)]);
    }
}

// With equal scales for file and display nothing may be computed at all; random bytes would reveal
// even a rounding step.
TEST(ImageLoading, keepsPixelsDrawnForTheDisplayScale) {
    Pixels pixels(2.0f);
    const std::vector<std::uint32_t> stored = randomStored(6, 33);
    auto bitmap = decodedPixels(pixels, 3, 2, stored);
    bitmap->rescaleFromFileScale(2.0f);
    EXPECT_EQ(Pixels::snapshot(*bitmap), stored);
}

struct EdgeCase {
    std::vector<std::uint32_t> line; // grey levels of the 8 source lines
    std::vector<std::uint32_t> reduced;
    const char* catches;
};
// Four source lines a, b, c, d become three: (3a + b) / 4, (wb + (4 - w)c) / 4 and (c + 3d) / 4,
// where w is normally 2 and moves to 3 or 1 beside a strong edge. Second row, second group 0, 100,
// 255, 255: 100 / 4 = 25, then with w = 3 (300 + 255) / 4 = 138, then 255. Third row, second group
// 0, 0, 200, 40: with w = 1 the middle is 600 / 4 = 150.
const EdgeCase kEdgeCases[] = {
    {{0, 8, 16, 24, 32, 40, 48, 56},
     {2, 12, 22, 34, 44, 54},
     "no neighbours differ by more than 16: weights 3, 2, 1 in quarters"},
    {{0, 0, 0, 0, 0, 100, 255, 255},
     {0, 0, 0, 25, 138, 255},
     "a strong edge inside the second group, its left neighbour the strongest: the middle line leans left "
     "(3)"},
    {{0, 0, 0, 0, 0, 0, 200, 40},
     {0, 0, 0, 0, 150, 80},
     "the strongest neighbour right of the edge: the middle line leans right (1)"},
    {{0, 0, 200, 40, 40, 40, 40, 40},
     {0, 150, 80, 40, 40, 40},
     "an edge in the first group: the edge before the first line counts as strongest"},
    {{0, 0, 0, 0, 0, 200, 0, 0},
     {0, 0, 0, 50, 100, 0},
     "two edges of equal strength are their mean, not above it: weight 2"},
};

// Puts one level from 0 to 255 into the three low bytes and leaves the top byte 0: 100 gives
// 0x00646464.
std::uint32_t opaqueGrey(std::uint32_t level) {
    return level | level << 8 | level << 16;
}

// Each case runs along x and along y, so the horizontal and the vertical reduction must both find
// the edges. Across the pattern the pixels are equal, so the 4 lines there shrink to 3 without
// changing a value.
TEST(ImageLoading, reducesADoubleFileAtScaleOneAndAHalfAroundItsEdges) {
    for (const EdgeCase& c : kEdgeCases) {
        SCOPED_TRACE(c.catches);
        for (bool alongRows : {false, true}) {
            SCOPED_TRACE(alongRows ? "rows" : "columns");
            // 8 lines of 4 identical pixels each, as columns or as rows.
            const int width = alongRows ? 4 : 8, height = alongRows ? 8 : 4;
            std::vector<std::uint32_t> stored;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    stored.push_back(opaqueGrey(c.line[static_cast<std::size_t>(alongRows ? y : x)]));
            Pixels pixels(1.5f);
            auto bitmap = decodedPixels(pixels, width, height, stored);
            bitmap->rescaleFromFileScale(2.0f);
            ASSERT_EQ(bitmap->width(), alongRows ? 3 : 6);
            ASSERT_EQ(bitmap->height(), alongRows ? 6 : 3);
            EXPECT_FLOAT_EQ(bitmap->pointBounds().right, static_cast<float>(width) / 2.0f);
            for (int y = 0; y < bitmap->height(); ++y)
                for (int x = 0; x < bitmap->width(); ++x)
                    EXPECT_EQ(bitmap->row(y)[x],
                              opaqueGrey(c.reduced[static_cast<std::size_t>(alongRows ? y : x)]))
                        << x << ", " << y;
        }
    }
}

TEST(ImageLoading, keepsAUniformImageUniformAtEverySizeAndScale) {
    // Every rule is a weighted mean of source pixels: a wrong weight sum, or a source index beyond an
    // odd-sized edge, shows as a changed byte (or, under AddressSanitizer, as a read outside the pixels).
    constexpr std::uint32_t kUniform = 0x40C08020u;
    // Covers 4 display scales, 2 file scales and 81 sizes, odd and even, down to a single pixel.
    // The four bytes of the uniform value differ, so bytes swapped between channels would show as
    // well.
    for (float scale : {1.0f, 1.5f, 2.0f, 3.0f})
        for (float fileScale : {1.0f, 2.0f})
            for (int width = 1; width <= 9; ++width)
                for (int height = 1; height <= 9; ++height) {
                    SCOPED_TRACE(::testing::Message()
                                 << scale << " / " << fileScale << ", " << width << " x " << height);
                    Pixels pixels(scale);
                    auto bitmap = decodedPixels(
                        pixels, width, height,
                        std::vector<std::uint32_t>(static_cast<std::size_t>(width * height), kUniform));
                    bitmap->rescaleFromFileScale(fileScale);
                    // The expected size is the scaled size plus 0.75, cut off. Width 5 from a
                    // double file at 1.5 is 3.75 + 0.75 = 4.5, so 4; width 1 at half size is 0.5 +
                    // 0.75 = 1.25, so 1 and never 0.
                    const float f = scale / fileScale;
                    ASSERT_EQ(bitmap->width(), static_cast<int>(static_cast<float>(width) * f + 0.75f));
                    ASSERT_EQ(bitmap->height(), static_cast<int>(static_cast<float>(height) * f + 0.75f));
                    EXPECT_FLOAT_EQ(bitmap->pointBounds().right, static_cast<float>(width) / fileScale);
                    for (std::uint32_t p : Pixels::snapshot(*bitmap))
                        ASSERT_EQ(p, kUniform);
                }
}

// The source of 12000 x 1 pixels is itself accepted and small in memory; only the tripled width
// goes beyond the limit. The refusal must leave size and pixels as they were, so a caller can
// still use the decoded image.
TEST(ImageLoading, refusesARescaleBeyondTheLargestBitmap) {
    Pixels pixels(3.0f);
    const std::vector<std::uint32_t> stored = randomStored(12000, 34);
    auto bitmap = decodedPixels(pixels, 12000, 1, stored);
    try {
        bitmap->rescaleFromFileScale(1.0f);
        ADD_FAILURE() << "36000 pixels wide";
    } catch (const EBitmap& e) {
        EXPECT_STREQ(e.what(), "Image too large for the display scale");
    }
    EXPECT_EQ(bitmap->width(), 12000);
    EXPECT_EQ(Pixels::snapshot(*bitmap), stored) << "the decoded pixels stay";
}

} // namespace
} // namespace gui
