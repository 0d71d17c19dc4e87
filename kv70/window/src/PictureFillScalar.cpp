/*
 * Fills rectangles of 32-bit pixels with a solid or blended colour one pixel at a time, and picks
 * between this routine and the SSE2 one, which uses fillRun here for short runs and unaligned
 * ends.
 */
#include "kv70/window/PictureFill.h"

namespace Zh::Rwo::scalar {

void fillRun(std::uint32_t* run, std::uint32_t count, std::uint32_t colour) {
    const std::uint32_t a = colour >> 24;
    if (a == 0) return;
    if (a == 0xFF) {
        for (std::uint32_t i = 0; i < count; ++i) run[i] = colour;
        return;
    }
    // The weights add up to 256, so the shift divides exactly: with a = 128, 200 over 100 gives
    // (25600 + 12800) >> 8 = 150. Blended pixels end with alpha 0, as in the SSE2 loop.
    const std::uint32_t inverse = 256 - a;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t d = run[i];
        const std::uint32_t r = (((colour >> 16) & 0xFF) * a + ((d >> 16) & 0xFF) * inverse) >> 8;
        const std::uint32_t g = (((colour >> 8) & 0xFF) * a + ((d >> 8) & 0xFF) * inverse) >> 8;
        const std::uint32_t b = ((colour & 0xFF) * a + (d & 0xFF) * inverse) >> 8;
        run[i] = (r << 16) | (g << 8) | b;
    }
}

void fill(std::uint32_t* pixels, std::int32_t pictureWidth, std::int32_t x, std::int32_t y, std::int32_t w,
          std::int32_t h, std::uint32_t colour) {
    if (w <= 0 || h <= 0) return;
    std::uint32_t* first = pixels + static_cast<std::int64_t>(y) * pictureWidth + x;
    // Full-width rows are contiguous and become one run. Nothing is clipped, so the rectangle must
    // lie inside the picture.
    if (h >= 2 && w < pictureWidth) {
        for (std::int32_t row = 0; row < h; ++row)
            fillRun(first + static_cast<std::int64_t>(row) * pictureWidth, static_cast<std::uint32_t>(w), colour);
    } else {
        fillRun(first, static_cast<std::uint32_t>(w) * static_cast<std::uint32_t>(h), colour);
    }
}

} // namespace Zh::Rwo::scalar

namespace Zh::Rwo {

FillRoutine fillRoutineFor(std::int32_t processorFeatures) {
    constexpr std::int32_t kSse = 0x2;
    constexpr std::int32_t kSse2 = 0x8;
    return (processorFeatures & (kSse | kSse2)) != 0 ? &sse2::fill : &scalar::fill;
}

} // namespace Zh::Rwo
