/*
 * Builds small Targa images in memory and checks which of them readTarga and readTargaFile accept
 * and which pixels come back. A test describes an image with Header, targa() turns that into bytes
 * whose pixels count upwards, and TempFile puts such bytes on disk for the file reader. Tables
 * cover the accepted pixel layouts and the refusals. A seeded loop of random changes then checks
 * that an image taken from damaged bytes is fully held by them.
 */
#include "bridge/library/TargaTexture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using bridge::readTarga;
using bridge::readTargaFile;
using bridge::TargaImage;

namespace {

// The start values describe an image that is accepted: 2 by 2 pixels of 3 bytes, 12 pixel bytes in
// all. A refusal case changes only what it is about. Designated initialisers must follow the order
// of these fields.
struct Header {
    std::uint8_t idLength = 0;
    std::uint8_t colourMapType = 0;
    std::uint8_t imageType = 2;
    int width = 2;
    int height = 2;
    int bitsPerPixel = 24;
};

/** A Targa file: the header and pixelBytes bytes counting up from 1, so that every pixel's order shows. */
std::vector<std::uint8_t> targa(const Header& h, std::size_t pixelBytes) {
    // These 12 bytes, the two sizes of 2 bytes each and the last two single bytes make up the
    // 18-byte header.
    std::vector<std::uint8_t> bytes{h.idLength, h.colourMapType, h.imageType, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Sizes are stored low byte first: a width of 8192 (0x2000) becomes 0x00, 0x20.
    bytes.push_back(static_cast<std::uint8_t>(h.width & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(h.width >> 8));
    bytes.push_back(static_cast<std::uint8_t>(h.height & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(h.height >> 8));
    bytes.push_back(static_cast<std::uint8_t>(h.bitsPerPixel));
    bytes.push_back(0x20);
    for (std::size_t i = 0; i < pixelBytes; ++i) bytes.push_back(static_cast<std::uint8_t>(i + 1));
    return bytes;
}

// Each factor is widened before the multiplication, because the product of two large sides would
// overflow an int. A 3 by 2 image of 24 bits gives 3 * 2 * 3 = 18.
std::size_t fullSize(const Header& h) {
    return static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height) *
           static_cast<std::size_t>(h.bitsPerPixel / 8);
}

// Keeps a file on disk for as long as the object lives. The name holds only the process id and the
// test's name, so one test must not have two of them alive at once: they would share a file.
class TempFile {
public:
    explicit TempFile(const std::vector<std::uint8_t>& bytes)
        : path(std::filesystem::temp_directory_path() /
               ("targa-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".tga")) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() {
        // The overload with an error code does not throw when the removal fails, as a destructor
        // must not.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    // A copy would remove the file while the other object still needs it.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::filesystem::path path;
};

} // namespace

TEST(TargaTexture, takesUncompressedTrueColourWithRedAndBlueSwapped) {
    struct Case {
        int bitsPerPixel;
        std::vector<std::uint8_t> firstPixels;
        const char* catches;
    };
    const Case cases[] = {
        {24, {3, 2, 1, 6, 5, 4}, "three-byte pixels, blue-green-red in the file"},
        {32, {3, 2, 1, 4, 7, 6, 5, 8}, "four-byte pixels keep their alpha in place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        const Header h{.width = 3, .height = 2, .bitsPerPixel = c.bitsPerPixel};
        const std::optional<TargaImage> image = readTarga(targa(h, fullSize(h)));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 3);
        EXPECT_EQ(image->height, 2);
        EXPECT_EQ(image->bytesPerPixel, c.bitsPerPixel / 8);
        ASSERT_EQ(image->pixels.size(), fullSize(h));
        EXPECT_EQ(std::vector<std::uint8_t>(image->pixels.begin(), image->pixels.begin() + std::ssize(c.firstPixels)),
                  c.firstPixels);
        // At 24 bits the last pixel is 16, 17, 18 in the file and 18, 17, 16 after the swap, so
        // the last byte is 18 - 2 = 16. At 32 bits the last byte is the alpha, which stays in
        // place as 24.
        EXPECT_EQ(image->pixels.back(), c.bitsPerPixel == 24 ? fullSize(h) - 2 : fullSize(h))
            << "the last pixel's first byte is its red";
    }
}

TEST(TargaTexture, refusesEveryImageItDoesNotDraw) {
    struct Case {
        Header header;
        long pixelBytes;   // negative: that many fewer than the image needs
        const char* catches;
    };
    // The format rows carry all the pixel bytes their size needs, for example 2 * 2 * 2 = 8 at 16
    // bits, so they are refused for the format and not for missing data. The two rows with huge
    // sizes carry only 64 bytes, which keeps the test small.
    const Case cases[] = {
        {{.bitsPerPixel = 16}, 8, "16 bits per pixel"},
        {{.bitsPerPixel = 8}, 4, "8 bits per pixel"},
        {{.imageType = 10}, 12, "run-length encoded true colour (type 10)"},
        {{.imageType = 1}, 12, "a colour-mapped image"},
        {{.colourMapType = 1}, 12, "a colour map before the pixels"},
        {{.idLength = 4}, 12, "an image id that moves the pixels"},
        {{.width = 0}, 0, "zero width"},
        {{.height = 0}, 0, "zero height"},
        {{}, -1, "the last pixel's last byte is missing"},
        {{}, -12, "no pixels at all"},
        {{.width = 65535, .height = 65535, .bitsPerPixel = 32}, 64, "a size far larger than the file"},
        {{.width = 8192, .height = 4096, .bitsPerPixel = 32}, 64, "a size beyond what an icon may claim"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // With the default 12-byte image, -1 leaves 11 pixel bytes and -12 leaves none.
        const std::size_t count = c.pixelBytes < 0 ? fullSize(c.header) - static_cast<std::size_t>(-c.pixelBytes)
                                                   : static_cast<std::size_t>(c.pixelBytes);
        const std::vector<std::uint8_t> bytes = targa(c.header, count);
        EXPECT_FALSE(readTarga(bytes));
        const TempFile file(bytes);
        EXPECT_FALSE(readTargaFile(file.path.string()));
    }
    EXPECT_FALSE(readTarga({})) << "no header";
    EXPECT_FALSE(readTargaFile("/nonexistent/icon_f.tga"));
}

TEST(TargaTexture, readsAFileWithBytesBeyondItsPixels) {
    const Header h{.width = 4, .height = 4};
    const TempFile file(targa(h, fullSize(h) + 26));   // a footer, as newer files carry
    const std::optional<TargaImage> image = readTargaFile(file.path.string());
    ASSERT_TRUE(image);
    // The result holds the 4 * 4 * 3 = 48 bytes of the image, without the 26 that follow them.
    EXPECT_EQ(image->pixels.size(), fullSize(h));
}

TEST(TargaTexture, theShippedIconIsA32By32TrueColourImage) {
    const std::optional<TargaImage> icon = readTargaFile(BRIDGE_LIBRARY_ICON_PATH);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    EXPECT_EQ(icon->bytesPerPixel, 3);
}

TEST(TargaTexture, neverTakesMangledBytesThatDoNotHoldTheirImage) {
    const Header good{.width = 5, .height = 3};
    const std::vector<std::uint8_t> original = targa(good, fullSize(good));
    // The fixed seed repeats the same sequence on each run, so a round number in a failure message
    // leads back to the same bytes.
    std::mt19937 random(20261217);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::uint8_t> bytes = original;
        const int mutations = 1 + static_cast<int>(random() % 4);
        for (int m = 0; m < mutations; ++m) {
            switch (random() % 4) {
            case 0:   // any byte, the header's above all
                // The limit of 24 covers the 18 header bytes and the first 6 pixel bytes, so three
                // hits in four change the header. An earlier change may have emptied the buffer,
                // and a remainder by zero is undefined.
                if (!bytes.empty()) bytes[random() % std::min<std::size_t>(bytes.size(), 24)] = static_cast<std::uint8_t>(random());
                break;
            case 1:
                if (!bytes.empty()) bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
                break;
            // The new length runs from 0 to the present size; the + 1 also keeps the divisor above
            // zero when the buffer is already empty.
            case 2: bytes.resize(random() % (bytes.size() + 1)); break;
            default: bytes.resize(bytes.size() + random() % 64, static_cast<std::uint8_t>(random())); break;
            }
        }
        const std::optional<TargaImage> image = readTarga(bytes);
        // A refusal is a valid outcome for changed bytes. Only accepted images have to meet the
        // conditions below.
        if (!image) continue;
        ++accepted;
        // An ASSERT, because the next lines index the header bytes.
        ASSERT_GE(bytes.size(), 18u);
        EXPECT_EQ(bytes[0], 0) << "round " << round;
        EXPECT_EQ(bytes[1], 0) << "round " << round;
        EXPECT_EQ(bytes[2], 2) << "round " << round;
        ASSERT_TRUE(image->bytesPerPixel == 3 || image->bytesPerPixel == 4) << "round " << round;
        ASSERT_GT(image->width, 0);
        ASSERT_GT(image->height, 0);
        const std::size_t needed = static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) *
                                   static_cast<std::size_t>(image->bytesPerPixel);
        EXPECT_EQ(image->pixels.size(), needed) << "round " << round;
        EXPECT_GE(bytes.size(), 18 + needed) << "round " << round << ": pixels the bytes do not hold";
    }
    // Without this, a reader that refused everything would pass the loop with no condition ever
    // checked.
    EXPECT_GT(accepted, 0) << "the mutations left no readable image: the table above covers refusals";
}
