/*
 * Compares the SSE2 fill routines with the scalar ones, which serve as the reference: both start
 * from copies of the same random pixels and must end with identical results. Runs are tried first,
 * then rectangles, then the choice of routine from the processor's feature bits and one blend
 * through Picture. The generators have fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kv70/window/Picture.h"
#include "kv70/window/PictureFill.h"

using namespace Zh::Rwo;

namespace {

// Fills the space around each run, so that a write before its start or past its end changes a
// known value.
constexpr std::uint32_t kGuard = 0xDEADBEEF;
constexpr std::uint32_t kGuards = 8;

std::vector<std::uint32_t> randomPixels(std::size_t count, std::mt19937& random) {
    std::vector<std::uint32_t> pixels(count);
    for (std::uint32_t& p : pixels) p = static_cast<std::uint32_t>(random());
    return pixels;
}

TEST(PictureFill, givesThePlainRoutinesPixelsOverEveryRunLengthAlphaAndAlignment) {
    const std::uint32_t lengths[] = {0, 1, 31, 32, 33, 255, 1000};
    const std::uint32_t alphas[] = {0, 1, 0x80, 0xFE, 0xFF};
    std::mt19937 random(0x50494331);
    for (const std::uint32_t length : lengths) {
        for (const std::uint32_t alpha : alphas) {
            for (std::uint32_t offset = 0; offset < 4; ++offset) {
                SCOPED_TRACE(testing::Message() << "length " << length << " alpha " << alpha << " offset " << offset);
                const std::uint32_t colour = alpha << 24 | (static_cast<std::uint32_t>(random()) & 0xFFFFFF);
                // Guards on both sides; the run starts offset pixels past a 16-byte boundary.
                alignas(16) static std::uint32_t plain[1024 + 2 * kGuards + 4];
                // The longest case fits: 8 guards, an offset of at most 3 and 1000 pixels end at
                // index 1011 of 1044. Being static, both blocks keep old contents between rounds
                // and are therefore refilled each time.
                alignas(16) static std::uint32_t packed[1024 + 2 * kGuards + 4];
                const std::vector<std::uint32_t> start = randomPixels(length, random);
                for (std::uint32_t* block : {plain, packed}) {
                    std::fill(block, block + std::size(plain), kGuard);
                    std::copy(start.begin(), start.end(), block + kGuards + offset);
                }
                scalar::fillRun(plain + kGuards + offset, length, colour);
                sse2::fillRun(packed + kGuards + offset, length, colour);
                // Compares the whole blocks, guards included; the two loops after it then catch a
                // stray write that both routines share.
                for (std::size_t i = 0; i < std::size(plain); ++i) ASSERT_EQ(packed[i], plain[i]) << "pixel " << i;
                for (std::uint32_t i = 0; i < kGuards + offset; ++i) ASSERT_EQ(packed[i], kGuard);
                for (std::size_t i = kGuards + offset + length; i < std::size(packed); ++i)
                    ASSERT_EQ(packed[i], kGuard);
            }
        }
    }
}

TEST(PictureFill, fillsRectanglesRowByRowOrAsOneRunAlike) {
    struct Area {
        std::int32_t x, y, w, h;
        const char* catches;
    };
    const Area areas[] = {{3, 2, 40, 5, "rows narrower than the picture"},
                          {0, 1, 64, 3, "full rows as one run"},
                          {5, 7, 50, 1, "one row"},
                          {1, 0, 1, 9, "a column"}};
    std::mt19937 random(7);
    for (const Area& a : areas) {
        // One colour each with partial, full and zero alpha.
        for (const std::uint32_t colour : {0x80FF8000u, 0xFF123456u, 0x00FFFFFFu}) {
            SCOPED_TRACE(a.catches);
            const std::vector<std::uint32_t> start = randomPixels(64 * 10, random);
            std::vector<std::uint32_t> plain = start;
            std::vector<std::uint32_t> packed = start;
            scalar::fill(plain.data(), 64, a.x, a.y, a.w, a.h, colour);
            sse2::fill(packed.data(), 64, a.x, a.y, a.w, a.h, colour);
            EXPECT_EQ(packed, plain);
            for (std::int32_t y = 0; y < 10; ++y) {
                for (std::int32_t x = 0; x < 64; ++x) {
                    const bool inside = x >= a.x && x < a.x + a.w && y >= a.y && y < a.y + a.h;
                    const auto i = static_cast<std::size_t>(y * 64 + x);
                    if (!inside) {
                        // Checking the scalar result is enough, as the packed one has just been
                        // compared with it pixel for pixel.
                        ASSERT_EQ(plain[i], start[i]);
                    }
                }
            }
        }
    }
}

TEST(PictureFill, choosesThePackedRoutineForEitherSseBit) {
    // Either bit alone must select the packed routine, and no bits the scalar one.
    EXPECT_EQ(fillRoutineFor(0), &scalar::fill);
    EXPECT_EQ(fillRoutineFor(0x2), &sse2::fill);
    EXPECT_EQ(fillRoutineFor(0x8), &sse2::fill);
    Picture picture;
    ASSERT_TRUE(picture.resize(40, 1, true));
    picture.clear(0xFF0000FF);
    picture.callFillRoutine({0, 0, 40, 1}, 0x40FF0000);
    // Alpha 0x40 is 64: red becomes 255 * 64 / 256 = 63, or 0x3F, and blue 255 * 192 / 256 = 191,
    // or 0xBF, both rounded down. The top byte ends as 0 although the pixel was opaque before.
    EXPECT_EQ(picture.pixelAt(39, 0), 0x003F00BFu);
}

} // namespace
