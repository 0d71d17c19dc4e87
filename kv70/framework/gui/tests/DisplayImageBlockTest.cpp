// The analysis display's image block: zeroed images on cache lines, spread over a page modulo 4 KiB so that
// no image lies just ahead of another, and refusals of what it cannot lay out.
#include "kv70/framework/gui/DisplayImageBlock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace display_image_block_test {

using Qaln::GUI::DisplayImageBlock;

// Checks where a DisplayImageBlock puts its images by reducing each address to its offset within a
// page. The layout test walks the images of blocks of several counts and sizes, comparing each
// offset with the spread and then with the offsets of the images before it. The other tests give
// the spread themselves, release the block, or ask for layouts it refuses. They share no state, as
// each case makes its own block.
std::uintptr_t inPage(const float* image) {
    return reinterpret_cast<std::uintptr_t>(image) % DisplayImageBlock::kPageBytes;
}

TEST(DisplayImageBlock, laysOutZeroedImagesOnCacheLinesSpreadOverAPage) {
    for (const std::int32_t count : {1, 2, 5, 8}) {
        SCOPED_TRACE(count);
        // 320 x 128 is the display's size; 3 floats leave the last group part-filled.
        for (const std::int32_t floats : {3, 320 * 128}) {
            DisplayImageBlock block;
            ASSERT_TRUE(block.allocate(count, floats));
            ASSERT_EQ(block.count(), count);
            // Image k is expected at k times this spread with no modulo taken, so even the last
            // image must start within the page.
            const std::uintptr_t spread = DisplayImageBlock::evenSpread(count);
            // Rounds up to whole groups of four: 3 becomes 6 & ~3 = 4, while 40960 stays as it is.
            // The loop below reads up to this count, so the filler floats must be zero too.
            const std::int32_t padded = (floats + 3) & ~3;
            for (std::int32_t k = 0; k < count; ++k) {
                const float* image = block.image(k);
                ASSERT_NE(image, nullptr);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image) % DisplayImageBlock::kLineBytes, 0u);
                EXPECT_EQ(inPage(image), static_cast<std::uintptr_t>(k) * spread);
                for (std::int32_t i = 0; i < padded; ++i)
                    ASSERT_EQ(image[i], 0.0f) << "image " << k << " at " << i;
                if (k > 0) {
                    EXPECT_GE(image, block.image(k - 1) + padded) << "images do not overlap";
                }
                for (std::int32_t other = 0; other < k; ++other) {
                    // The distance counts forward round the page. Offsets 1024 and 512 are 512
                    // apart one way and 3584 the other, so a lower and an upper bound together
                    // hold both directions.
                    const std::uintptr_t ahead = (inPage(image) - inPage(block.image(other))) % 4096u;
                    EXPECT_GE(ahead, 448u) << k << " lies just ahead of " << other << " modulo 4 KiB";
                    EXPECT_LE(ahead, 4096u - 448u) << k << " lies just behind " << other;
                }
            }
            EXPECT_EQ(block.image(count), nullptr);
            EXPECT_EQ(block.image(-1), nullptr);
        }
    }
}

TEST(DisplayImageBlock, takesAGivenSpreadAndReleasesItsImages) {
    DisplayImageBlock block;
    // 1008 is 63 x 16, so images keep to 16 bytes but not to 64. The last one starts at 4 x 1008 =
    // 4032, still inside the page.
    ASSERT_TRUE(block.allocate(5, 1000, 1008));
    for (std::int32_t k = 0; k < 5; ++k)
        EXPECT_EQ(inPage(block.image(k)), k * 1008u % DisplayImageBlock::kPageBytes);
    block.release();
    EXPECT_EQ(block.count(), 0);
    EXPECT_EQ(block.image(0), nullptr);
}

struct RefusedCase {
    std::int32_t count;
    std::int32_t floats;
    std::size_t spreadBytes;
    const char* catches;
};
// Each row breaks one rule and keeps the other values acceptable, so a refusal can be traced to
// that rule.
constexpr RefusedCase kRefused[] = {
    {0, 100, 0, "no images"},
    {DisplayImageBlock::kMaximumImages + 1, 100, 0, "more images than the block holds"},
    {2, -1, 0, "a negative size"},
    {2, 100, 8, "a spread that leaves an image off 16 bytes"},
    {2, 100, DisplayImageBlock::kPageBytes, "a spread of a whole page"},
};

TEST(DisplayImageBlock, refusesWhatItCannotLayOutAndDropsItsOldImages) {
    for (const RefusedCase& c : kRefused) {
        SCOPED_TRACE(c.catches);
        DisplayImageBlock block;
        // The block must hold images first; otherwise a count of 0 after the refusal would prove
        // nothing about dropping them.
        ASSERT_TRUE(block.allocate(3, 64));
        EXPECT_FALSE(block.allocate(c.count, c.floats, c.spreadBytes));
        EXPECT_EQ(block.count(), 0);
        EXPECT_EQ(block.image(0), nullptr);
    }
}

} // namespace display_image_block_test
