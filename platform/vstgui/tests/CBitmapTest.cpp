/*
 * Checks how bitmaps are read from BMP and PNG bytes and drawn with a colour key or alpha, and how
 * a drawing context strokes and fills. Two helpers build files in memory whose colours are
 * computed from the pixel's coordinates, so one colour tells which source pixel landed where.
 * Reading is tested with whole files, with files that each carry one known fault and must be
 * refused, and with randomly edited ones that may decode or not but must stay consistent. The
 * tests that load by id register their resources first and clear the registration at the end.
 */
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CDrawContext.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

void put32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value) {
    // Lowest byte first, as BMP stores its numbers: 54 becomes 36 00 00 00 in hexadecimal.
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

/** A 24-bit BMP file whose pixel (x, y) is 0xRRGGBB = x << 16 | y << 8 | 0x5A; height < 0: top-down rows. */
std::vector<unsigned char> bmpFile(int width, int height) {
    const int rows = height < 0 ? -height : height;
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16, a
    // width of 4 needs 12 and gets no padding.
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    // The pixels follow a file header of 14 bytes and an info header of 40, hence the 54 here and
    // below. Fields that are not set stay 0, among them the compression.
    std::vector<unsigned char> bytes(54 + static_cast<std::size_t>(rowBytes * rows), 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
    put32(bytes, 10, 54);
    put32(bytes, 14, 40);
    put32(bytes, 18, static_cast<std::uint32_t>(width));
    // The sign is kept in the file: a negative height is how BMP marks top-down rows.
    put32(bytes, 22, static_cast<std::uint32_t>(height));
    bytes[26] = 1;
    bytes[28] = 24;
    for (int y = 0; y < rows; ++y) {
        // Bottom-up files start with the lowest row: of 3 rows, y = 0 is stored as file row 2.
        const int fileRow = height < 0 ? y : rows - 1 - y;
        for (int x = 0; x < width; ++x) {
            unsigned char* p = bytes.data() + 54 + fileRow * rowBytes + 3 * x;
            // The bytes of a pixel are stored as blue, green, red.
            p[0] = 0x5A;
            p[1] = static_cast<unsigned char>(y);
            p[2] = static_cast<unsigned char>(x);
        }
    }
    return bytes;
}

TEST(CBitmap, readsBottomUpAndTopDownRowsOfEveryPadding) {
    // Widths 1, 2, 3 and 4 give 1, 2, 3 and 0 bytes of padding; 87 gives 3 again on a longer row.
    for (const int width : {1, 2, 3, 4, 5, 87}) {
        for (const int height : {3, -3}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            const std::vector<unsigned char> file = bmpFile(width, height);
            const auto decoded = CBitmap::readBmp(file.data(), file.size());
            ASSERT_TRUE(decoded);
            ASSERT_EQ(decoded->width, width);
            // The decoded height is positive for both row orders, and row 0 of the pixels is the
            // top one.
            ASSERT_EQ(decoded->height, 3);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(decoded->pixels[static_cast<std::size_t>(y * width + x)],
                              static_cast<std::uint32_t>(x << 16 | y << 8 | 0x5A));
        }
    }
}

TEST(CBitmap, refusesAResourceWhoseSizesDoNotFitItsBytes) {
    struct Mutation {
        const char* catches;
        void (*apply)(std::vector<unsigned char>&);
    };
    // Each entry breaks one thing in a valid 5 x 3 file of 102 bytes, which is 54 of headers and
    // three rows of 16. Four rows, for instance, would need 118 bytes. The least height,
    // 0x80000000, is a case of its own because its negation does not fit in 32 bits.
    const Mutation mutations[] = {
        {"the last row's padding is cut off", [](std::vector<unsigned char>& b) { b.pop_back(); }},
        {"a header without pixels", [](std::vector<unsigned char>& b) { b.resize(54); }},
        {"a cut header", [](std::vector<unsigned char>& b) { b.resize(40); }},
        {"not BM", [](std::vector<unsigned char>& b) { b[0] = 'X'; }},
        {"more rows than the bytes hold", [](std::vector<unsigned char>& b) { put32(b, 22, 4); }},
        {"a width that overflows its rows", [](std::vector<unsigned char>& b) { put32(b, 18, 0x7FFFFFFF); }},
        {"the least height", [](std::vector<unsigned char>& b) { put32(b, 22, 0x80000000u); }},
        {"no width", [](std::vector<unsigned char>& b) { put32(b, 18, 0); }},
        {"eight bits", [](std::vector<unsigned char>& b) { b[28] = 8; }},
        {"compressed", [](std::vector<unsigned char>& b) { b[30] = 1; }},
        {"pixels past the end", [](std::vector<unsigned char>& b) { put32(b, 10, 0xFFFFFFF0u); }},
        {"pixels inside the header", [](std::vector<unsigned char>& b) { put32(b, 10, 20); }},
        {"an info header longer than the file", [](std::vector<unsigned char>& b) { put32(b, 14, 0x10000); }},
    };
    for (const Mutation& m : mutations) {
        SCOPED_TRACE(m.catches);
        // Built anew for each entry, so that the faults do not add up.
        std::vector<unsigned char> file = bmpFile(5, 3);
        m.apply(file);
        // Copied to a block of exactly its size: a read past it is the sanitizer's to see.
        std::vector<unsigned char> exact(file);
        EXPECT_FALSE(CBitmap::readBmp(exact.data(), exact.size()));
    }
    // A null pointer must be refused even when the size given with it looks big enough.
    EXPECT_FALSE(CBitmap::readBmp(nullptr, 100));
}

TEST(CBitmap, survivesMutatedResources) {
    // The seed is fixed, so a round that fails comes back with the same bytes on the next run.
    std::mt19937 random(4242u);
    const std::vector<unsigned char> original = bmpFile(7, -5);
    for (int round = 0; round < 20000; ++round) {
        std::vector<unsigned char> file = original;
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e)
            file[random() % file.size()] = static_cast<unsigned char>(random());
        // About one round in four also cuts the file, to any length from 0 up to its full size.
        if (random() % 4 == 0) file.resize(random() % (file.size() + 1));
        const auto decoded = CBitmap::readBmp(file.data(), file.size());
        if (decoded) {
            // Either answer is allowed, as an edit may touch only a colour. What must hold is that
            // a decoded picture has exactly as many pixels as its width and height say.
            ASSERT_EQ(decoded->pixels.size(),
                      static_cast<std::size_t>(decoded->width) * static_cast<std::size_t>(decoded->height));
        }
    }
}

TEST(CBitmap, loadsRegisteredResourcesByIdAndDrawsFramesWithAColourKey) {
    std::vector<unsigned char> file = bmpFile(4, 6);
    // Ids are tied to the bytes here; 501 is the only one registered, so 502 below must not load.
    const BitmapResource resources[] = {{501, file.data(), file.size()}};
    CBitmap::setResources(resources);
    auto* bitmap = new CBitmap(501);
    ASSERT_TRUE(bitmap->isLoaded());
    const CBitmap missing(502);
    EXPECT_FALSE(missing.isLoaded());

    // A colour that the picture does not contain, so that pixels left untouched can be told apart.
    std::vector<std::uint32_t> pixels(8 * 8, 0x123456);
    CDrawContext context(pixels.data(), 8, 8, 8);
    // The second frame of two of 3 rows each, drawn at (2, 2), with the key set to the colour of pixel (1,
    // 3).
    bitmap->setTransparentColor({1, 3, 0x5A, 255});
    // The offset is added to the position inside the destination: (5, 4) shows source pixel (3 +
    // 0, 2 + 3) = (3, 5), which is 0x03055A. In the same way (3, 2) shows (1, 3), the key colour.
    bitmap->draw(&context, {2, 2, 6, 5}, {0, 3});
    EXPECT_EQ(context.pixelAt(2, 2), 0x00035Au) << "row 3 of the source lands on the top row";
    EXPECT_EQ(context.pixelAt(3, 2), 0x123456u) << "the key colour is left out";
    EXPECT_EQ(context.pixelAt(5, 4), 0x03055Au);
    EXPECT_EQ(context.pixelAt(2, 5), 0x123456u) << "nothing below the destination";
    // Only column 2 of the destination lies inside this clip, so (3, 2) keeps its old colour while
    // (2, 2) takes source pixel (0, 0).
    context.setClipRect({0, 0, 3, 8});
    bitmap->setNoTransparency();
    bitmap->draw(&context, {2, 2, 6, 5}, {0, 0});
    EXPECT_EQ(context.pixelAt(3, 2), 0x123456u) << "clipped";
    EXPECT_EQ(context.pixelAt(2, 2), 0x00005Au);
    // The bitmap is counted by reference, so it is let go with forget and not deleted directly.
    bitmap->forget();
    // Leaves no resource registered for the tests that follow.
    CBitmap::setResources({});
}

/** A PNG file of width x height written by libpng: pixel (x, y) has red x * 16, green y * 16, blue 0x5A and
    alpha (x + y) * 20 (opaque formats drop the alpha). */
std::vector<unsigned char> pngFile(int width, int height, png_uint_32 format) {
    // Formats without alpha get 255 here, so that dropping the channel later does not change their
    // colours. In very wide pictures the values wrap to a byte, which does not matter where only
    // the size is tested.
    std::vector<png_byte> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (const int channel :
                 {x * 16, y * 16, 0x5A, (format & PNG_FORMAT_FLAG_ALPHA) != 0 ? (x + y) * 20 : 255})
                rgba.push_back(static_cast<png_byte>(channel));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // The writer converts from the RGBA rows to the file's format: written once as RGBA, then re-read.
    png_alloc_size_t size = 0;
    // With no buffer, libpng only reports the size needed; the second call writes the file.
    EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr), 0);
    std::vector<unsigned char> bytes(size);
    EXPECT_NE(png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr), 0);
    // The second call sets the size to the bytes really written, so the vector is cut to them.
    bytes.resize(size);
    if (format == PNG_FORMAT_RGBA) return bytes;
    // For the other formats the RGBA file is read back in the format asked for, and those rows are
    // written as a new file.
    png_image again{};
    again.version = PNG_IMAGE_VERSION;
    EXPECT_NE(png_image_begin_read_from_memory(&again, bytes.data(), bytes.size()), 0);
    again.format = format;
    std::vector<png_byte> converted(PNG_IMAGE_SIZE(again));
    // libpng takes a background colour for when it removes alpha. The rows are opaque in that
    // case, so the black does not show in the result.
    const png_color black{0, 0, 0};
    EXPECT_NE(png_image_finish_read(&again, &black, converted.data(), 0, nullptr), 0);
    png_alloc_size_t convertedSize = 0;
    EXPECT_NE(png_image_write_to_memory(&again, nullptr, &convertedSize, 0, converted.data(), 0, nullptr), 0);
    std::vector<unsigned char> out(convertedSize);
    EXPECT_NE(png_image_write_to_memory(&again, out.data(), &convertedSize, 0, converted.data(), 0, nullptr),
              0);
    out.resize(convertedSize);
    png_image_free(&again);
    return out;
}

TEST(CBitmap, readsPngFilesOfEveryColourTypeAndKeepsTheirAlpha) {
    struct Case {
        png_uint_32 format;
        bool hasAlpha;
        const char* catches;
    };
    const Case cases[] = {
        {PNG_FORMAT_RGBA, true, "straight alpha kept, channels in place"},
        {PNG_FORMAT_RGB, false, "a file without alpha reads opaque, its top byte clear"},
        {PNG_FORMAT_GA, true, "grey with alpha spreads the grey to every channel"},
        {PNG_FORMAT_GRAY, false, "grey alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        const std::vector<unsigned char> file = pngFile(5, 4, c.format);
        const auto decoded = CBitmap::read(file.data(), file.size());
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->width, 5);
        ASSERT_EQ(decoded->height, 4);
        EXPECT_EQ(decoded->hasAlpha, c.hasAlpha);
        // The bottom right pixel, (4, 3): red 4 * 16 = 0x40, green 3 * 16 = 0x30, blue 0x5A and
        // alpha (4 + 3) * 20 = 140. Alpha sits in the top byte.
        const std::uint32_t corner = decoded->pixels[static_cast<std::size_t>(3 * 5 + 4)];
        if (c.hasAlpha)
            EXPECT_EQ(corner >> 24, 140u);
        else
            EXPECT_EQ(corner >> 24, 0u);
        // A grey file has lost the single channels, so all that is asked of it is that red and
        // blue are equal.
        if ((c.format & PNG_FORMAT_FLAG_COLOR) != 0)
            EXPECT_EQ(corner & 0xFFFFFFu, 0x40305Au);
        else
            EXPECT_EQ((corner >> 16 & 0xFF), (corner & 0xFF)) << "grey";
    }
}

TEST(CBitmap, refusesCutAndCorruptPngFiles) {
    const std::vector<unsigned char> file = pngFile(6, 6, PNG_FORMAT_RGBA);
    struct Mutation {
        const char* catches;
        std::vector<unsigned char> (*apply)(std::vector<unsigned char>);
    };
    const Mutation mutations[] = {
        {"cut inside the pixels",
         [](std::vector<unsigned char> b) {
             // The closing IEND chunk takes 12 bytes, so 20 bytes also remove the checksum of the
             // pixel data and its last 4 bytes.
             b.resize(b.size() - 20);
             return b;
         }},
        {"the signature alone",
         [](std::vector<unsigned char> b) {
             // A PNG signature is 8 bytes long, so no chunk is left behind it.
             b.resize(8);
             return b;
         }},
        {"cut inside the header",
         [](std::vector<unsigned char> b) {
             // The signature, then the length and type of the header chunk, then the width: the
             // cut falls just before the height.
             b.resize(20);
             return b;
         }},
        {"a header whose checksum fails",
         [](std::vector<unsigned char> b) {
             // This byte belongs to the height, and the checksum stored behind the header is left
             // as it was.
             b[20] ^= 0x40;
             return b;
         }},
    };
    for (const Mutation& m : mutations) {
        SCOPED_TRACE(m.catches);
        const std::vector<unsigned char> exact = m.apply(file);
        // Both ways in must refuse the file: the PNG reader itself, and read, which takes PNG
        // bytes as well.
        EXPECT_FALSE(CBitmap::readPng(exact.data(), exact.size()));
        EXPECT_FALSE(CBitmap::read(exact.data(), exact.size()));
    }
    EXPECT_FALSE(CBitmap::readPng(nullptr, 100));
    // A whole, valid file wider than any editor picture: the side limit that keeps sizes from overflowing.
    const std::vector<unsigned char> widest = pngFile(16384, 1, PNG_FORMAT_RGBA);
    // The limit is inclusive: 16384 pixels across still decode, one more does not.
    EXPECT_TRUE(CBitmap::readPng(widest.data(), widest.size()));
    const std::vector<unsigned char> tooWide = pngFile(16385, 1, PNG_FORMAT_RGBA);
    EXPECT_FALSE(CBitmap::readPng(tooWide.data(), tooWide.size()));
}

TEST(CBitmap, survivesMutatedPngFiles) {
    std::mt19937 random(1911u);
    const std::vector<unsigned char> original = pngFile(9, 7, PNG_FORMAT_RGBA);
    int decodedCount = 0;
    for (int round = 0; round < 5000; ++round) {
        std::vector<unsigned char> file = original;
        const int edits = 1 + static_cast<int>(random() % 4);
        // The 8 bytes of the signature are spared, so that the edits reach the chunks and do not
        // end at the first check.
        for (int e = 0; e < edits; ++e)
            file[8 + random() % (file.size() - 8)] = static_cast<unsigned char>(random());
        // Cuts to a length between 8 and the full size, so the signature survives here too.
        if (random() % 4 == 0) file.resize(8 + random() % (file.size() - 7));
        const auto decoded = CBitmap::read(file.data(), file.size());
        // A refusal is a good outcome; only decoded pictures are counted and checked.
        if (!decoded) continue;
        ++decodedCount;
        ASSERT_EQ(decoded->pixels.size(),
                  static_cast<std::size_t>(decoded->width) * static_cast<std::size_t>(decoded->height));
    }
    // Edits that land in checked chunks are refused; a few in ancillary places still decode.
    EXPECT_LT(decodedCount, 5000);
}

TEST(CBitmap, drawsAPngResourceBlendedByItsAlphaAndAConstantAlpha) {
    const std::vector<unsigned char> file = pngFile(4, 4, PNG_FORMAT_RGBA);
    const BitmapResource resources[] = {{130, file.data(), file.size()}};
    CBitmap::setResources(resources);
    auto* bitmap = new CBitmap(130);
    ASSERT_TRUE(bitmap->isLoaded());
    EXPECT_TRUE(bitmap->hasAlpha());
    std::vector<std::uint32_t> pixels(4 * 4, 0xFFFFFF);
    CDrawContext context(pixels.data(), 4, 4, 4);
    bitmap->draw(&context, {0, 0, 4, 4});
    EXPECT_EQ(context.pixelAt(0, 0), 0xFFFFFFu) << "alpha 0 leaves the white";
    // (3, 3): red 48, green 48, blue 0x5A at alpha 120 over white.
    const auto mixed = [](unsigned over, unsigned alpha) {
        // The 127 rounds to the nearest whole number: 48 at alpha 120 over white is (5760 + 34425
        // + 127) / 255 = 158.
        return (over * alpha + 255 * (255 - alpha) + 127) / 255;
    };
    EXPECT_EQ(context.pixelAt(3, 3), mixed(48, 120) << 16 | mixed(48, 120) << 8 | mixed(0x5A, 120));
    // Back to white, or the next blend would start from the picture already drawn.
    std::fill(pixels.begin(), pixels.end(), 0xFFFFFFu);
    bitmap->drawAlphaBlend(&context, {0, 0, 4, 4}, {}, 128);
    // The two alphas multiply first, with their own rounding: (120 * 128 + 127) / 255 = 60. The
    // pixel is then blended once with 60, which brings 48 over white to 206.
    const unsigned half = (120 * 128 + 127) / 255;
    EXPECT_EQ(context.pixelAt(3, 3), mixed(48, half) << 16 | mixed(48, half) << 8 | mixed(0x5A, half));
    std::fill(pixels.begin(), pixels.end(), 0xFFFFFFu);
    context.setGlobalAlpha(0.0f);
    bitmap->draw(&context, {0, 0, 4, 4});
    EXPECT_EQ(context.pixelAt(3, 3), 0xFFFFFFu) << "a global alpha of 0 draws nothing";
    bitmap->forget();
    CBitmap::setResources({});
}

TEST(CDrawContext, strokesAnOutlineInsideTheRectangleAtItsLineWidth) {
    std::vector<std::uint32_t> pixels(10 * 10, 0);
    CDrawContext context(pixels.data(), 10, 10, 10);
    context.setFrameColor(kWhiteCColor);
    context.drawRect({2, 2, 8, 7});
    int white = 0;
    for (const std::uint32_t p : pixels)
        white += p == 0xFFFFFFu;
    // The top and bottom rows have 6 pixels each, and the two sides add the 3 rows between them:
    // 18 in all. A stroke lying outside the rectangle or counting a corner twice would change the
    // sum.
    EXPECT_EQ(white, 2 * 6 + 2 * 3) << "a one-pixel ring of 6 x 5";
    // The right and bottom edges are exclusive: (7, 6) is the last corner of the ring, and (8, 7)
    // is already outside.
    EXPECT_EQ(context.pixelAt(7, 6), 0xFFFFFFu);
    EXPECT_EQ(context.pixelAt(8, 7), 0u);
    EXPECT_EQ(context.pixelAt(4, 4), 0u) << "not filled";
    context.setFillColor({255, 0, 0, 128});
    context.fillRect({0, 0, 1, 1});
    // 255 at alpha 128 over 0 gives 128, which is 0x80.
    EXPECT_EQ(context.pixelAt(0, 0), 0x800000u) << "half the red over black";
    context.setFrameColor({0, 255, 0, 255});
    context.drawLine({0, 9}, {9, 0});
    // The line joins points whose x and y add up to 9, so (5, 4) lies on it.
    EXPECT_EQ(context.pixelAt(5, 4), 0x00FF00u);
}

} // namespace
