// The plain row loops: one pixel, one byte at a time, the arithmetic exactly as the pixel format states it.
#include "dravenlit/gui/PixelFormat.h"
#include "dravenlit/gui/PixelKernels.h"
#include "dravenlit/gui/src/Coverage.h"
#include "dravenlit/gui/src/PixelKernelsSpan.h"

namespace gui::scalar {
namespace {

using pixel::byteAt;
using pixel::div255;
using pixel::storedAlpha;

// The source's stored alpha is inverted: 0 is opaque, 255 clear. k is the share of the destination
// that stays: with alpha 128 over an opaque source it is 255 - 128 + 0 = 127. With alpha 0 it is
// 255 and the pixel comes back unchanged. alpha must lie in 0-255, or the unsigned subtraction
// wraps.
std::uint32_t overAlpha(std::uint32_t d, std::uint32_t s, std::uint32_t alpha) {
    const std::uint32_t k = 255 - alpha + div255(alpha * storedAlpha(s));
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        // Byte 3 takes no source term: multiplying the destination's stored alpha by k already
        // gives the combined one.
        const std::uint32_t colour = i < 3 ? div255(byteAt(s, i) * alpha) : 0;
        std::uint32_t v = colour + div255(byteAt(d, i) * k);
        // A colour byte larger than its alpha allows can push the sum past 255; unclamped, it
        // would carry into the next byte.
        if (v > 255) v = 255;
        out |= v << (8 * i);
    }
    return out;
}

} // namespace

void blendRowOver(std::uint32_t* dst, const std::uint32_t* src, int count) {
    for (int i = 0; i < count; ++i)
        dst[i] = pixel::over(src[i], dst[i]);
}

void blendRowOverAlpha(std::uint32_t* dst, const std::uint32_t* src, int count, int alpha) {
    for (int i = 0; i < count; ++i)
        dst[i] = overAlpha(dst[i], src[i], static_cast<std::uint32_t>(alpha));
}

void blendRowMasked(std::uint32_t* dst, const std::uint32_t* src, const std::uint32_t* mask, int count, int alpha) {
    for (int i = 0; i < count; ++i) {
        // The mask counts by its opacity: stored alpha 55 means 200, and with alpha 128 the
        // coverage is div255(25600) = 100.
        const std::uint32_t coverage = div255(static_cast<std::uint32_t>(alpha) * (255 - storedAlpha(mask[i])));
        dst[i] = overAlpha(dst[i], src[i], coverage);
    }
}

void fillRowOver(std::uint32_t* dst, int count, std::uint32_t colour) {
    for (int i = 0; i < count; ++i)
        dst[i] = pixel::over(colour, dst[i]);
}

// The index wraps at four, so firstColumn 6 starts at pattern[2]. A caller that splits a row must
// advance firstColumn by the pixels already done.
void fillRowPatternOver(std::uint32_t* dst, int count, const std::uint32_t pattern[4], int firstColumn) {
    for (int i = 0; i < count; ++i)
        dst[i] = pixel::over(pattern[(firstColumn + i) & 3], dst[i]);
}

void crossfadeRow(std::uint32_t* dst, const std::uint32_t* a, const std::uint32_t* b, int count, int weight) {
    // The weight runs 0-256, not 0-255, so the shift by 8 is exact at both ends: 0 gives a, 256
    // gives b. Bytes 100 and 200 at weight 64 give (19200 + 12800) >> 8 = 125.
    const auto c = static_cast<std::uint32_t>(weight);
    for (int i = 0; i < count; ++i) {
        std::uint32_t out = 0;
        for (int k = 0; k < 4; ++k)
            out |= ((byteAt(a[i], k) * (256 - c) + byteAt(b[i], k) * c) >> 8) << (8 * k);
        dst[i] = out;
    }
}

void blendRowMixOver(std::uint32_t* dst, const std::uint32_t* a, const std::uint32_t* b, int count, int weight) {
    const auto c = static_cast<std::uint32_t>(weight);
    for (int i = 0; i < count; ++i) {
        std::uint32_t mixed = 0;
        for (int k = 0; k < 4; ++k)
            mixed |= ((byteAt(a[i], k) * (256 - c) + byteAt(b[i], k) * c) >> 8) << (8 * k);
        // The stored alpha was mixed along with the colours, so one composite is enough.
        dst[i] = pixel::over(mixed, dst[i]);
    }
}

void blendRowSpanOver(std::uint32_t* dst, int count, const int* from, const std::int64_t* step, int row,
                      std::uint32_t a, std::uint32_t b) {
    for (int i = 0; i < count; ++i) {
        const std::uint32_t c = coverage::spanWeight(row, from[i], step[i]);
        std::uint32_t mixed = 0;
        for (int k = 0; k < 4; ++k)
            mixed |= ((byteAt(a, k) * (256 - c) + byteAt(b, k) * c) >> 8) << (8 * k);
        dst[i] = pixel::over(mixed, dst[i]);
    }
}

} // namespace gui::scalar
