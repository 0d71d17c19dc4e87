/*
 * Decodes PNG files built in memory and checks the pixels, the transparency flag or the error
 * message that come out. A PngPlan holds the known samples and the layout of a file, encodePng
 * turns it into bytes, and expectPngSamples compares the decoded bitmap with the same plan, so a
 * plan has to be complete before it is encoded. Refusals go through pngDecodeFailure, which turns
 * the exception into text that a table can list. The tests share one piece of state, the
 * process-wide gamma factor: the expected values hold at 1.0, so a test that changes the factor
 * has to put it back.
 */
#include "dravenlit/gui/PNGFiler.h"

#include "dravenlit/gui/MemoryBitmap.h"
#include "dravenlit/gui/PixelFormat.h"
#include "dravenlit/gui/tests/BitmapFixture.h"
#include "dravenlit/gui/tests/PngBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <thread>

namespace gui {
namespace {

using test::encodePng;
using test::PngPlan;

// A "gAMA" whose exponent (0.99999) maps every byte to itself, so that samples come through unchanged.
constexpr std::int32_t kIdentityGamma = 45455;

// The standard fixes the sequence of mt19937, so a seed gives the same samples on every platform
// and a failing pixel can be reproduced.
std::vector<std::uint8_t> randomSamples(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> samples(count);
    for (auto& s : samples)
        s = static_cast<std::uint8_t>(random());
    return samples;
}

// Leaves a plan that the caller may still change before encoding it. The identity gamma is set
// here because expectPngSamples compares against the raw samples.
PngPlan pngPlanOf(std::uint32_t width, std::uint32_t height, std::uint8_t colorType, unsigned seed) {
    PngPlan plan;
    plan.width = width;
    plan.height = height;
    plan.colorType = colorType;
    // Three bytes per pixel for colour type 2 and four for any other type. Widening the width
    // first makes the whole product a size_t: 7 x 6 in RGBA gives 168 samples.
    plan.samples = randomSamples(std::size_t{width} * height * (colorType == 2 ? 3 : 4), seed);
    plan.gamma = kIdentityGamma;
    return plan;
}

// Goes through Bitmap::decode, so recognising the format is exercised along with the decoding.
// Exceptions pass through to the caller.
void decodeInto(Bitmap& bitmap, const std::string& bytes) {
    std::istringstream in(bytes);
    bitmap.decode(in);
}

/** The message of the EBitmap that decoding throws; "" when it decodes, "other" for anything else. */
std::string pngDecodeFailure(Bitmap& bitmap, const std::string& bytes) {
    // EBitmap has to be caught before the catch-all, or its message would be lost. "other" lets
    // the mutation test tell a proper refusal from an unexpected exception.
    try {
        decodeInto(bitmap, bytes);
    } catch (const EBitmap& e) {
        return e.what();
    } catch (...) {
        return "other";
    }
    return "";
}

/** The stored pixels that samples give through an identity gamma. */
void expectPngSamples(const Bitmap& bitmap, const PngPlan& plan, int rows) {
    // The samples lie row after row without filter bytes or padding. In an RGBA plan 7 wide, pixel
    // (2, 1) starts at (1 x 7 + 2) x 4 = 36.
    const std::size_t bpp = plan.colorType == 2 ? 3 : 4;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < static_cast<int>(plan.width); ++x) {
            const std::uint8_t* s =
                plan.samples.data() +
                (static_cast<std::size_t>(y) * plan.width + static_cast<std::size_t>(x)) * bpp;
            const Color c{s[0], s[1], s[2], bpp == 4 ? s[3] : std::uint8_t{255}};
            // Compares the stored form of the pixel, which preparePixel of the same bitmap also
            // gives. A fatal assertion leaves only this helper, so the calling test goes on after
            // a mismatch.
            ASSERT_EQ(bitmap.row(y)[x], bitmap.preparePixel(c)) << "pixel " << x << ", " << y;
        }
}

/** Sets the process-wide factor for one test and puts 1.0 back. */
struct ScopedPngGammaFactor {
    explicit ScopedPngGammaFactor(float factor) { EXPECT_TRUE(setPngGammaFactor(factor)); }
    // Goes back to 1.0 and not to the previous value, so an inner scope would also end the factor
    // of an outer one.
    ~ScopedPngGammaFactor() { setPngGammaFactor(1.0f); }
};

struct FilterCase {
    std::uint8_t colorType;
    // The list may be shorter than the six rows of the image; a single entry serves for all of
    // them.
    std::vector<std::uint8_t> filters;
    const char* catches;
    // Applied to the samples before encoding. A mask of 3 leaves only the values 0 to 3, so
    // neighbouring bytes are often equal and Paeth meets its ties. It stands last with a default
    // so that the other cases can omit it.
    std::uint8_t sampleMask = 0xFF;
};

TEST(PNGFiler, undoesEveryRowFilter) {
    const FilterCase cases[] = {
        {6, {0}, "none"},
        {6, {1}, "Sub adds the byte one pixel (4 bytes) to the left"},
        {6, {2}, "Up adds the byte above, zero above the first row"},
        {6, {3}, "Average adds (left + above) >> 1 without wrapping the sum"},
        {6, {4}, "Paeth picks left, above, upper left, ties in that order"},
        {2, {1}, "Sub in RGB: 3 bytes to the left"},
        {2, {3}, "Average in RGB"},
        {2, {4}, "Paeth in RGB"},
        {6, {4, 3, 2, 1, 0}, "each row its own filter, the row above already unfiltered"},
        {2, {0, 4, 1, 3, 2}, "mixed filters in RGB"},
        {6, {4}, "Paeth's ties among few distinct bytes: left before above before upper left", 3},
        {2, {4}, "Paeth's ties in RGB", 3},
    };
    test::Pixels pixels;
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.catches);
        PngPlan plan = pngPlanOf(7, 6, c.colorType, 11);
        plan.filters = c.filters;
        // Masking changes the plan itself, so the encoded file and the later comparison use the
        // same samples.
        for (auto& sample : plan.samples)
            sample &= c.sampleMask;
        auto bitmap = pixels.bitmap(1, 1);
        decodeInto(*bitmap, encodePng(plan));
        // The bitmap starts at 1 x 1, so these sizes show that the decode resized it. They are
        // asserted before expectPngSamples, which indexes rows and columns by the size of the
        // plan.
        ASSERT_EQ(bitmap->width(), 7);
        ASSERT_EQ(bitmap->height(), 6);
        expectPngSamples(*bitmap, plan, 6);
    }
}

/** A platform whose pixels hold red in the low byte. */
class RedFirstBitmap : public Bitmap {
public:
    using Bitmap::Bitmap;
    // Has to be the inverse of pixelToColor. Red 1, green 2, blue 3, alpha 4 become the bytes 1,
    // 2, 3, 4, which a little-endian machine reads as 0x04030201.
    void colorToPixel(std::uint8_t out[4], Color color) const override {
        out[0] = color.red;
        out[1] = color.green;
        out[2] = color.blue;
        out[3] = color.alpha;
    }
    // Takes red from the low byte: 0x04030201 gives red 1, green 2, blue 3, alpha 4.
    Color pixelToColor(std::uint32_t value) const override {
        return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    }
};

TEST(PNGFiler, writesPixelsInThePlatformsByteOrder) {
    test::Pixels pixels;
    RedFirstBitmap bitmap(pixels.backing);
    // RGB and RGBA both run, one after the other into the same bitmap, so the second decode starts
    // from the pixels of the first.
    for (std::uint8_t colorType : {std::uint8_t{2}, std::uint8_t{6}}) {
        const PngPlan plan = pngPlanOf(5, 4, colorType, 21);
        decodeInto(bitmap, encodePng(plan));
        expectPngSamples(bitmap, plan, 4);
    }
}

TEST(PNGFiler, leavesTheBytesOfAnUnknownFilter) {
    PngPlan plan = pngPlanOf(5, 3, 6, 12);
    // PNG defines the filter types 0 to 4. These are the first value past them and the largest
    // that the filter byte can hold.
    plan.filters = {5, 255};
    test::Pixels pixels;
    auto bitmap = pixels.bitmap(1, 1);
    decodeInto(*bitmap, encodePng(plan));
    expectPngSamples(*bitmap, plan, 3);
}

TEST(PNGFiler, joinsImageDataAcrossChunks) {
    PngPlan plan = pngPlanOf(16, 16, 6, 13);
    // Paeth predicts from the left and upper neighbours, so a byte lost or doubled at a chunk
    // border spoils the pixels after it too and cannot go unnoticed.
    plan.filters = {4};
    plan.level = 0; // stored blocks: the chunk borders fall inside rows and inside block headers
    // Sixteen rows of 1 + 64 bytes make 1040, plus a few for the zlib framing. A size of 1 splits
    // even the zlib header, 7 drifts against the row length of 65, and 1023 and 1025 leave a short
    // second chunk.
    for (std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{1023}, std::size_t{1025}}) {
        SCOPED_TRACE(size);
        plan.idatSize = size;
        test::Pixels pixels;
        auto bitmap = pixels.bitmap(1, 1);
        decodeInto(*bitmap, encodePng(plan));
        expectPngSamples(*bitmap, plan, 16);
    }
}

struct GammaCase {
    // Empty means that the file has no gAMA chunk, which is not the same as a chunk holding 0.
    std::optional<std::int32_t> gamma;
    std::uint8_t sample;
    std::uint8_t expected;
    const char* catches;
};
// The exponents fit 1 / (gAMA / 100000 x 2.2): 50000 gives 1 / 1.1 = 0.90909. The result 255 x
// (sample / 255)^exponent is truncated, not rounded: without a gAMA, 200 becomes 199.51 and is
// stored as 199. That is also why the identity exponent lies just below 1, since 128 then becomes
// slightly more than 128 and stays 128 after truncation.
const GammaCase kPngGammaCases[] = {
    {std::nullopt, 64, 63, "no gAMA: exponent 1.0101010"},
    {std::nullopt, 200, 199, "no gAMA, a high byte"},
    {std::nullopt, 1, 0, "no gAMA truncates 0.996 to 0"},
    {std::nullopt, 128, 127, "no gAMA at the middle"},
    {std::nullopt, 254, 253, "no gAMA just below white"},
    {std::nullopt, 0, 0, "black stays"},
    {std::nullopt, 255, 255, "white stays"},
    {50000, 128, 136, "gAMA 50000: exponent 0.90909 lightens"},
    {45455, 128, 128, "gAMA 45455: exponent 0.99999 keeps"},
    {0, 64, 63, "a gAMA of 0 is ignored, not an infinite exponent"},
    {-45455, 64, 63, "a negative gAMA is ignored"},
};

TEST(PNGFiler, mapsColourBytesThroughTheGammaOfTheFile) {
    test::Pixels pixels;
    for (const GammaCase& c : kPngGammaCases) {
        SCOPED_TRACE(c.catches);
        PngPlan plan;
        plan.colorType = 2;
        // One RGB pixel, which relies on the default size of a plan being 1 x 1. Equal channels
        // let one expected value check that all three go through the table.
        plan.samples = {c.sample, c.sample, c.sample};
        plan.gamma = c.gamma;
        auto bitmap = pixels.bitmap(1, 1);
        decodeInto(*bitmap, encodePng(plan));
        EXPECT_EQ(bitmap->getPixel(0, 0), (Color{c.expected, c.expected, c.expected, 255}));
    }
}

TEST(PNGFiler, gammaFactorMultipliesTheExponentAndRefusesNonsense) {
    PngPlan plan;
    plan.colorType = 2;
    plan.samples = {128, 128, 128};
    plan.gamma = kIdentityGamma;
    test::Pixels pixels;
    auto bitmap = pixels.bitmap(1, 1);
    {
        // The block ends the life of this object before the second decode, which needs the factor
        // 1.0 again.
        const ScopedPngGammaFactor doubled(2.0f);
        // NaN needs a case of its own because every ordered comparison with it is false, so a test
        // such as "factor <= 0" would let it through.
        for (float refused :
             {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
            EXPECT_FALSE(setPngGammaFactor(refused)) << refused;
        // A refused value must leave the factor in force untouched, not reset it to a default.
        EXPECT_EQ(pngGammaFactor(), 2.0f);
        decodeInto(*bitmap, encodePng(plan));
        EXPECT_EQ(bitmap->getPixel(0, 0).red, 64) << "exponent 2: 255 x (128 / 255)^2 = 64.25";
    }
    // The file and its gAMA are the same as before and only the factor differs, so a table kept by
    // gAMA alone would still give 64 here.
    decodeInto(*bitmap, encodePng(plan));
    EXPECT_EQ(bitmap->getPixel(0, 0).red, 128) << "the table is rebuilt for the factor 1.0";
}

TEST(PNGFiler, marksTheBitmapTransparentWhenAnyAlphaIsBelow255) {
    struct Case {
        std::uint8_t colorType;
        std::uint8_t lastAlpha;
        bool expected;
        const char* catches;
    };
    const Case cases[] = {
        {2, 255, false, "RGB is opaque"},
        {6, 255, false, "RGBA with every alpha 255 is opaque"},
        {6, 254, true, "one alpha of 254, in the last pixel, makes it transparent"},
        {6, 0, true, "alpha 0"},
    };
    test::Pixels pixels;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        PngPlan plan = pngPlanOf(3, 2, c.colorType, 14);
        // Alpha is each fourth byte from index 3. Setting all of them to 255 leaves the last pixel
        // as the only one that can make the image transparent.
        if (c.colorType == 6)
            for (std::size_t i = 3; i < plan.samples.size(); i += 4)
                plan.samples[i] = 255;
        // In RGBA the last sample is the alpha of the last pixel, index 23 of 24 here, so a scan
        // that stops early would miss it. In RGB it is a blue value and stays as it is.
        plan.samples.back() = c.colorType == 6 ? c.lastAlpha : plan.samples.back();
        auto bitmap = pixels.bitmap(3, 2, {0, 0, 0, 0});
        // Starts from the opposite of the expected flag, so a decode that leaves the flag alone
        // fails in either direction.
        bitmap->transparent.set(!c.expected);
        decodeInto(*bitmap, encodePng(plan));
        EXPECT_EQ(bitmap->transparent.get(), c.expected);
        expectPngSamples(*bitmap, plan, 2);
    }
}

// Replaces the IHDR of an encoded plan and keeps the chunks after it. The signature takes 8 bytes
// and the IHDR chunk 25: length 4, type 4, data 13, CRC 4. The cut is made in the plan's own
// encoding, so the new header may have any content.
std::string withHeader(const PngPlan& plan, const std::string& header) {
    return test::pngSignature() + test::pngChunk("IHDR", header) + encodePng(plan).substr(8 + 25);
}

TEST(PNGFiler, refusesFilesItCannotDecodeWithTheirMessage) {
    PngPlan good = pngPlanOf(4, 4, 6, 15);
    const std::string file = encodePng(good);
    // Works on a copy of the good plan, so the change made for one case does not reach the next.
    auto variant = [&](auto change) {
        PngPlan plan = good;
        change(plan);
        return encodePng(plan);
    };
    const std::string afterHeader = file.substr(8 + 25);
    // The gAMA chunk follows the header because pngPlanOf sets a gamma. It takes 16 bytes: length
    // 4, type 4, value 4, CRC 4.
    const std::string gammaChunk = file.substr(8 + 25, 16);
    struct Case {
        std::string bytes;
        const char* message;
        const char* catches;
    };
    // The message depends on how far reading gets. Without a full signature no decoder takes the
    // stream, a complete header with values outside the supported set is "Unsupported", and a
    // broken chunk structure or missing data is "Invalid". In the case of the cut image data, 12
    // bytes are the IEND chunk and the other 20 come off the chunk before it.
    const Case cases[] = {
        {variant([](PngPlan& p) { p.interlace = 1; }), "Unsupported PNG format", "interlaced"},
        {variant([](PngPlan& p) { p.bitDepth = 16; }), "Unsupported PNG format", "16-bit samples"},
        {variant([](PngPlan& p) { p.colorType = 3; }), "Unsupported PNG format", "a palette"},
        {variant([](PngPlan& p) { p.colorType = 0; }), "Unsupported PNG format", "grey"},
        {variant([](PngPlan& p) { p.colorType = 4; }), "Unsupported PNG format", "grey with alpha"},
        {variant([](PngPlan& p) { p.bitDepth = 4; }), "Unsupported PNG format", "4-bit samples"},
        {variant([](PngPlan& p) { p.width = 0; }), "Unsupported PNG format", "no width"},
        {variant([](PngPlan& p) { p.height = 0; }), "Unsupported PNG format", "no height"},
        {"Hello, world: plain text, not an image", "Unknown file format", "no decoder knows it"},
        {"", "Unknown file format", "an empty stream"},
        {file.substr(0, 7), "Unknown file format", "a signature cut short"},
        {file.substr(0, 8), "Invalid PNG image", "the signature alone"},
        {file.substr(0, 8 + 25), "Invalid PNG image",
         "the file ends after the header, before the first IDAT"},
        {file.substr(0, 8 + 25) + gammaChunk + test::pngChunk("IEND", ""), "Invalid PNG image",
         "IEND before the first IDAT"},
        {file.substr(0, file.size() - 12 - 20), "Invalid PNG image", "the image data cut short"},
        {test::pngSignature() + test::pngChunk("gAMA", "1234") + afterHeader, "Invalid PNG image",
         "the first chunk is not IHDR"},
    };
    test::Pixels pixels;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        auto bitmap = pixels.bitmap(2, 2);
        EXPECT_EQ(pngDecodeFailure(*bitmap, c.bytes), c.message);
    }
}

TEST(PNGFiler, refusesAStreamWithoutThePngSignature) {
    test::Pixels pixels;
    auto bitmap = pixels.bitmap(2, 2);
    const auto before = test::Pixels::snapshot(*bitmap);
    std::string file = encodePng(pngPlanOf(4, 4, 6, 16));
    // Spoils the "P" of the signature. PNGFiler is called directly, because through Bitmap::decode
    // a stream that no decoder recognises ends in "Unknown file format" instead.
    file[1] = 'p';
    std::istringstream in(file);
    PNGFiler filer(*bitmap);
    try {
        filer.read(in);
        // Without this a read that returns normally would skip the handler and its message check.
        ADD_FAILURE() << "decoded";
    } catch (const EBitmap& e) {
        EXPECT_STREQ(e.what(), "Invalid PNG signature");
    }
    EXPECT_EQ(test::Pixels::snapshot(*bitmap), before) << "the bitmap is not touched";
}

TEST(PNGFiler, checksTheHeaderAndChunkLengthsBeforeAllocating) {
    const PngPlan plan = pngPlanOf(4, 4, 6, 17);
    // Builds only the 13 data bytes of an IHDR, so the cases can lengthen, shorten or wrap them
    // with a false chunk length.
    auto headerOf = [&](std::uint32_t width, std::uint32_t height) {
        PngPlan p = plan;
        p.width = width;
        p.height = height;
        return test::pngHeaderData(p);
    };
    const std::string file = encodePng(plan);
    const std::string rest = file.substr(8 + 25);
    const std::string gammaChunk = rest.substr(0, 16);
    struct Case {
        std::string bytes;
        const char* message;
        // True where the header itself is refused, so the old pixels must survive. In the other
        // cases a valid 4 x 4 header has been read before the bad chunk, and the bitmap may
        // already have changed.
        bool beforeResize;
        const char* catches;
    };
    // The third argument of pngChunk states a length that differs from the data. The header data
    // starts at offset 16, and 16 + 0xFFFFFFF3 wraps to 3 in 32 bits, which would look like a
    // position inside the file. Sides of 0xFFFFFFFF are -1 as 32-bit ints, and their product 1
    // would pass a pixel limit. With 16384 x 16384 each side is allowed and only the product,
    // 268435456, is too large.
    const Case cases[] = {
        {test::pngSignature() + test::pngChunk("IHDR", headerOf(4, 4) + "x") + rest, "Invalid PNG image",
         true, "IHDR of 14 bytes"},
        {test::pngSignature() + test::pngChunk("IHDR", headerOf(4, 4).substr(0, 12)) + rest,
         "Invalid PNG image", true, "IHDR of 12 bytes"},
        {withHeader(plan, headerOf(16385, 1)), "Unsupported PNG format", true, "a side beyond 16384"},
        {withHeader(plan, headerOf(1, 16385)), "Unsupported PNG format", true, "a height beyond 16384"},
        {withHeader(plan, headerOf(16384, 16384)), "Unsupported PNG format", true,
         "more pixels than a bitmap takes"},
        {withHeader(plan, headerOf(0x80000000u, 1)), "Unsupported PNG format", true,
         "a width that is negative as an int"},
        {withHeader(plan, headerOf(0xFFFFFFFFu, 0xFFFFFFFFu)), "Unsupported PNG format", true,
         "sides whose product overflows 32 and 64-bit int arithmetic"},
        {test::pngSignature() + test::pngChunk("IHDR", headerOf(4, 4), 0xFFFFFFF3u) + rest,
         "Invalid PNG image", true, "an IHDR length that wraps the position in 32 bits"},
        {file.substr(0, 8 + 25) + gammaChunk + test::pngChunk("IDAT", "abc", 1u << 30) +
             test::pngChunk("IEND", ""),
         "Invalid PNG image", false, "an IDAT longer than the stream"},
        {file.substr(0, 8 + 25) + test::pngChunk("tEXt", "a", 0x7FFFFFFFu) + rest, "Invalid PNG image", false,
         "a skipped chunk longer than the stream"},
        {file.substr(0, 8 + 25) + test::pngChunk("tEXt", "a", 0x80000000u) + rest, "Invalid PNG image", false,
         "a chunk length beyond the PNG limit"},
    };
    test::Pixels pixels;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        auto bitmap = pixels.bitmap(3, 3, {1, 2, 3, 255});
        const auto before = test::Pixels::snapshot(*bitmap);
        EXPECT_EQ(pngDecodeFailure(*bitmap, c.bytes), c.message);
        if (c.beforeResize) {
            EXPECT_EQ(test::Pixels::snapshot(*bitmap), before) << "the bitmap is not touched";
        }
    }
}

TEST(PNGFiler, aFailedDecodeKeepsTheSizeAndLeavesTransparentPixels) {
    PngPlan plan = pngPlanOf(8, 8, 2, 18);
    // Stored (level 0): after the zlib header (2 bytes) and the block header (5), the scanlines of 25 bytes.
    const std::string packed = test::zlibPacked(test::pngScanlines(plan), 0);
    // The start holds the signature, the header and the gAMA chunk, 49 bytes in all, so the cases
    // can append image data of their own.
    const std::string start = encodePng(plan).substr(0, 8 + 25 + 16), end = test::pngChunk("IEND", "");
    struct Case {
        std::string bytes;
        // Counts complete rows only. Rows from this index on must be transparent, including one
        // that arrived in part.
        int decodedRows;
        const char* catches;
    };
    // The first case keeps 7 bytes of framing, three rows of 25 and 10 bytes of the fourth. In the
    // last case 40 - 7 = 33 bytes hold one whole row and 8 bytes of the next; PNG wants its IDAT
    // chunks in succession, so the data after the tEXt must not be used. The garbage fails at
    // once, since the low four bits of "g" are 7 where zlib needs 8 for deflate.
    const Case cases[] = {
        {start + test::pngChunk("IDAT", packed.substr(0, 7 + 3 * 25 + 10)) + end, 3,
         "the image data ends inside the fourth row"},
        {start + end, 0, "no image data at all"},
        {start + test::pngChunk("IDAT", "garbage, not a zlib stream") + end, 0, "inflate refuses the data"},
        {start + test::pngChunk("IDAT", packed.substr(0, 40)) + test::pngChunk("tEXt", "x") +
             test::pngChunk("IDAT", packed.substr(40)) + end,
         1, "another chunk between the image data"},
    };
    test::Pixels pixels;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // A bitmap of the same size keeps its memory through the resize: its old bytes must not show.
        auto bitmap = pixels.bitmap(8, 8, {9, 9, 9, 255});
        // A complete RGB file would leave this flag false, so the check for true below can only
        // pass if the failure path sets it.
        bitmap->transparent.set(false);
        EXPECT_EQ(pngDecodeFailure(*bitmap, c.bytes), "Invalid PNG image");
        ASSERT_EQ(bitmap->width(), 8);
        ASSERT_EQ(bitmap->height(), 8);
        expectPngSamples(*bitmap, plan, c.decodedRows);
        for (int y = c.decodedRows; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(bitmap->row(y)[x], pixel::kTransparent) << x << ", " << y;
        EXPECT_TRUE(bitmap->transparent.get());
        // The exception leaves the decoder in the middle of its work, and a hold left behind would
        // keep the bitmap locked for later users.
        EXPECT_FALSE(bitmap->isLocked()) << "the update holds are released";
    }
}

TEST(PNGFiler, survivesMutatedFiles) {
    // Valid files of each kind the decoder takes; every mutation of them must end in pixels or EBitmap.
    std::vector<std::string> seeds;
    {
        PngPlan plan = pngPlanOf(13, 9, 6, 19);
        plan.filters = {0, 1, 2, 3, 4};
        seeds.push_back(encodePng(plan));
        // Small chunks give the mutations several IDAT lengths and borders to hit.
        plan.idatSize = 40;
        plan.gamma = 50000;
        seeds.push_back(encodePng(plan));
        PngPlan rgb = pngPlanOf(9, 7, 2, 20);
        rgb.filters = {4, 3};
        rgb.gamma.reset();
        seeds.push_back(encodePng(rgb));
        rgb.level = 0;
        seeds.push_back(encodePng(rgb));
    }
    // The fixed seed lets a failing round, whose number the assertion prints, come up again with
    // the same build.
    std::mt19937 random(20240611);
    test::Pixels pixels;
    // One bitmap serves all rounds, so whatever a refused file leaves behind is the starting state
    // of the next decode.
    auto bitmap = pixels.bitmap(1, 1);
    int decoded = 0, refused = 0;
    for (int round = 0; round < 6000; ++round) {
        std::string bytes = seeds[random() % seeds.size()];
        const int mutations = 1 + static_cast<int>(random() % 4);
        // Truncating at 0 or erasing can empty the file, and the modulo by its size below would
        // then divide by zero.
        for (int m = 0; m < mutations && !bytes.empty(); ++m) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 6) {
            case 0:
                bytes[at] = static_cast<char>(random());
                break;
            case 1:
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
                break;
            case 2:
                bytes.resize(at);
                break;
            case 3:
                bytes.insert(at, 1 + random() % 8, static_cast<char>(random()));
                break;
            case 4:
                // Near the end, erase removes only the bytes that are left, so the count needs no
                // limit.
                bytes.erase(at, 1 + random() % 8);
                break;
            // Up to four bytes in a row become 0xFF or 0x7F, which can turn a length into
            // 0x7FFFFFFF or 0xFFFFFFFF. The bound on the index matters when the position falls in
            // the last three bytes.
            default:
                // A chunk length or header field with an extreme value.
                for (int i = 0; i < 4 && at + static_cast<std::size_t>(i) < bytes.size(); ++i)
                    bytes[at + static_cast<std::size_t>(i)] = random() % 2 == 0 ? '\xFF' : '\x7F';
                break;
            }
        }
        const std::string failure = pngDecodeFailure(*bitmap, bytes);
        // Anything but EBitmap fails here, for example a std::bad_alloc from a size taken out of
        // the file unchecked.
        ASSERT_NE(failure, "other") << "round " << round;
        (failure.empty() ? decoded : refused) += 1;
        ASSERT_FALSE(bitmap->isLocked());
        // Holds after refusals too: a bitmap that reports a size must have memory behind it.
        if (bitmap->width() > 0 && bitmap->height() > 0) {
            ASSERT_NE(bitmap->pixels(), nullptr);
        }
    }
    // The two counts guard the test itself. If every round were refused, or none, the mutations
    // would exercise only one of the paths.
    EXPECT_GT(decoded, 0) << "some mutations leave a decodable file";
    EXPECT_GT(refused, 0);
}

TEST(PNGFiler, threadsDecodingWithDifferentGammaEachSeeTheirOwnTable) {
    // Two files whose exponents differ make every decode of the one rebuild the table the other uses.
    PngPlan identity;
    identity.width = 64;
    identity.height = 4;
    identity.colorType = 2;
    identity.samples.assign(64 * 4 * 3, 128);
    identity.gamma = kIdentityGamma;
    PngPlan lighter = identity;
    lighter.gamma = 50000;
    const std::string files[2] = {encodePng(identity), encodePng(lighter)};
    // The sample 128 stays 128 under the identity gamma and becomes 136 under 50000, so a single
    // pixel shows which table was applied.
    const std::uint8_t expected[2] = {128, 136};
    // Both threads add to this count, hence the atomic. The one assertion on it runs in the main
    // thread after the joins.
    std::atomic<int> wrong{0};
    auto decodeMany = [&](int which) {
        // Each thread has a fixture and a bitmap of its own, so the two decodes meet only in what
        // the decoder itself shares.
        test::Pixels own;
        auto bitmap = own.bitmap(1, 1);
        for (int i = 0; i < 300; ++i) {
            decodeInto(*bitmap, files[which]);
            // Checks the whole image and not one pixel, because the other thread may replace the
            // table while the rows are being converted.
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 64; ++x)
                    if (bitmap->getPixel(x, y).green != expected[which]) wrong.fetch_add(1);
        }
    };
    std::thread first(decodeMany, 0), second(decodeMany, 1);
    // The lambda refers to locals of this test, so both threads have to end before those go out of
    // scope and before the count is read.
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace gui
