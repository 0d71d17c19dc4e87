#include "kv70/window/PictureFill.h"

#include <emmintrin.h>

#include <cstdint>

namespace Zh::Rwo::sse2 {

void fillRun(std::uint32_t* run, std::uint32_t count, std::uint32_t colour) {
    const std::uint32_t a = colour >> 24;
    if (a == 0) return;
    if (count < static_cast<std::uint32_t>(kPackedRunMinimum)) {
        scalar::fillRun(run, count, colour);
        return;
    }
    // Up to the first 16-byte boundary with the plain loop, so that the packed loop stores aligned.
    std::uint32_t head = static_cast<std::uint32_t>((16 - (reinterpret_cast<std::uintptr_t>(run) & 15)) & 15) / 4;
    scalar::fillRun(run, head, colour);
    std::uint32_t* p = run + head;
    std::uint32_t left = count - head;
    if (a == 0xFF) {
        const __m128i value = _mm_set1_epi32(static_cast<int>(colour));
        // A cache line a step.
        for (; left >= 16; left -= 16, p += 16) {
            _mm_store_si128(reinterpret_cast<__m128i*>(p), value);
            _mm_store_si128(reinterpret_cast<__m128i*>(p + 4), value);
            _mm_store_si128(reinterpret_cast<__m128i*>(p + 8), value);
            _mm_store_si128(reinterpret_cast<__m128i*>(p + 12), value);
        }
        for (; left >= 4; left -= 4, p += 4) _mm_store_si128(reinterpret_cast<__m128i*>(p), value);
    } else {
        // 16-bit lanes b, g, r, alpha per pixel: colour * a and 256 - a, with 0 in the alpha lanes so that the
        // result's alpha is 0. The sums stay below 255 * 256 and fit the lanes.
        const auto c = [&](int shift) { return static_cast<short>(((colour >> shift) & 0xFF) * a); };
        const auto inv = static_cast<short>(256 - a);
        const __m128i weighted = _mm_setr_epi16(c(0), c(8), c(16), 0, c(0), c(8), c(16), 0);
        const __m128i inverse = _mm_setr_epi16(inv, inv, inv, 0, inv, inv, inv, 0);
        const __m128i zero = _mm_setzero_si128();
        for (; left >= 4; left -= 4, p += 4) {
            const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
            __m128i low = _mm_unpacklo_epi8(d, zero);
            __m128i high = _mm_unpackhi_epi8(d, zero);
            low = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(low, inverse), weighted), 8);
            high = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(high, inverse), weighted), 8);
            _mm_store_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(low, high));
        }
    }
    scalar::fillRun(p, left, colour);
}

void fill(std::uint32_t* pixels, std::int32_t pictureWidth, std::int32_t x, std::int32_t y, std::int32_t w,
          std::int32_t h, std::uint32_t colour) {
    if (w <= 0 || h <= 0) return;
    std::uint32_t* first = pixels + static_cast<std::int64_t>(y) * pictureWidth + x;
    if (h >= 2 && w < pictureWidth) {
        for (std::int32_t row = 0; row < h; ++row)
            fillRun(first + static_cast<std::int64_t>(row) * pictureWidth, static_cast<std::uint32_t>(w), colour);
    } else {
        fillRun(first, static_cast<std::uint32_t>(w) * static_cast<std::uint32_t>(h), colour);
    }
}

} // namespace Zh::Rwo::sse2
