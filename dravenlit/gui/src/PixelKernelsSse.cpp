// The row loops with SSE2 intrinsics: four pixels a step, each pixel's bytes widened to 16-bit lanes (two
// pixels per register), the destination 16-byte aligned in the main loop; head and tail use the plain loops.
#include "dravenlit/gui/PixelKernels.h"
#include "dravenlit/gui/src/Coverage.h"
#include "dravenlit/gui/src/PixelKernelsSpan.h"

#include <emmintrin.h>

#include <cstdint>

namespace gui::sse {
namespace {

// Pixels before the destination reaches 16-byte alignment, at most count.
inline int headCount(const std::uint32_t* dst, int count) {
    const auto misalignment = static_cast<int>((reinterpret_cast<std::uintptr_t>(dst) >> 2) & 3);
    const int head = misalignment == 0 ? 0 : 4 - misalignment;
    return head < count ? head : count;
}

// (t + (t >> 8)) >> 8 equals (t x 257) >> 16 for every 16-bit t: one high multiply instead of two shifts and an add.
inline __m128i div255(__m128i p) {
    const __m128i t = _mm_add_epi16(p, _mm_set1_epi16(128));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}

// Lanes 3 and 7 (the alpha of each of the two pixels) copied into all four lanes of their pixel.
inline __m128i broadcastAlpha(__m128i x) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

inline __m128i alphaLanes() {
    return _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
}

// Two pixels: colour div255(S x a), k = 255 - a + div255(a x S.A'), result colour + div255(D x k), unpacked.
inline __m128i overAlpha2(__m128i d, __m128i s, __m128i a) {
    const __m128i scaledSource = div255(_mm_mullo_epi16(s, a));
    const __m128i k = _mm_add_epi16(_mm_sub_epi16(_mm_set1_epi16(255), a), broadcastAlpha(scaledSource));
    const __m128i colour = _mm_andnot_si128(alphaLanes(), scaledSource);
    return _mm_add_epi16(colour, div255(_mm_mullo_epi16(d, k)));
}

inline __m128i evenBytes() {
    return _mm_set1_epi16(0x00FF);
}

// The odd lane of each pixel (its byte 3 when the odd bytes 1 and 3 sit in 16-bit lanes) copied into both lanes.
inline __m128i broadcastOddLane(__m128i odd) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(odd, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
}

// Four pixels over, the even bytes (0, 2) and the odd ones (1, 3) of each pixel in 16-bit lanes of one register
// each, which needs no unpacking to two registers and no packing back; the saturating add clamps sums above 255
// as the plain loop does.
inline __m128i over4(__m128i d, __m128i s) {
    const __m128i k = broadcastOddLane(_mm_srli_epi16(s, 8));
    const __m128i even = div255(_mm_mullo_epi16(_mm_and_si128(d, evenBytes()), k));
    const __m128i odd = div255(_mm_mullo_epi16(_mm_srli_epi16(d, 8), k));
    const __m128i colour = _mm_and_si128(s, _mm_set1_epi32(0x00FFFFFF));
    return _mm_adds_epu8(colour, _mm_or_si128(even, _mm_slli_epi16(odd, 8)));
}

// Four mixed pixels, their even and odd bytes in 16-bit lanes (at most 255 each), composited over D: the sums
// saturate at 255 as in the plain loop.
inline __m128i mixedOver4(__m128i d, __m128i mixEven, __m128i mixOdd) {
    const __m128i k = broadcastOddLane(mixOdd);
    const __m128i largest = _mm_set1_epi16(255);
    const __m128i colourOfOdd = _mm_set1_epi32(0x000000FF);   // byte 1 kept, the alpha lane cleared
    const __m128i sumEven = _mm_add_epi16(mixEven, div255(_mm_mullo_epi16(_mm_and_si128(d, evenBytes()), k)));
    const __m128i sumOdd = _mm_add_epi16(_mm_and_si128(mixOdd, colourOfOdd), div255(_mm_mullo_epi16(_mm_srli_epi16(d, 8), k)));
    return _mm_or_si128(_mm_min_epi16(sumEven, largest), _mm_slli_epi16(_mm_min_epi16(sumOdd, largest), 8));
}

inline __m128i load(const std::uint32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void store(std::uint32_t* p, __m128i v) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}

} // namespace

void blendRowOver(std::uint32_t* dst, const std::uint32_t* src, int count) {
    const int head = headCount(dst, count);
    scalar::blendRowOver(dst, src, head);
    // Pictures are mostly opaque insides and empty corners: four of either take a copy or nothing.
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i zero = _mm_setzero_si128();
    int i = head;
    for (; i + 4 <= count; i += 4) {
        const __m128i s = load(src + i);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, alpha)) == 0xFFFF) continue;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alpha), zero)) == 0xFFFF)
            store(dst + i, s);
        else
            store(dst + i, over4(_mm_load_si128(reinterpret_cast<const __m128i*>(dst + i)), s));
    }
    scalar::blendRowOver(dst + i, src + i, count - i);
}

void blendRowOverAlpha(std::uint32_t* dst, const std::uint32_t* src, int count, int alpha) {
    const int head = headCount(dst, count);
    scalar::blendRowOverAlpha(dst, src, head, alpha);
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_set1_epi16(static_cast<short>(alpha));
    int i = head;
    for (; i + 4 <= count; i += 4) {
        const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i s = load(src + i);
        const __m128i lo = overAlpha2(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), a);
        const __m128i hi = overAlpha2(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), a);
        store(dst + i, _mm_packus_epi16(lo, hi));
    }
    scalar::blendRowOverAlpha(dst + i, src + i, count - i, alpha);
}

void blendRowMasked(std::uint32_t* dst, const std::uint32_t* src, const std::uint32_t* mask, int count, int alpha) {
    const int head = headCount(dst, count);
    scalar::blendRowMasked(dst, src, mask, head, alpha);
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_set1_epi16(static_cast<short>(alpha));
    const __m128i full = _mm_set1_epi16(255);
    int i = head;
    for (; i + 4 <= count; i += 4) {
        const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i s = load(src + i);
        const __m128i m = load(mask + i);
        // Per pixel coverage div255(alpha x mask alpha), in all four lanes of its pixel.
        const __m128i coverageLo =
            div255(_mm_mullo_epi16(a, _mm_sub_epi16(full, broadcastAlpha(_mm_unpacklo_epi8(m, zero)))));
        const __m128i coverageHi =
            div255(_mm_mullo_epi16(a, _mm_sub_epi16(full, broadcastAlpha(_mm_unpackhi_epi8(m, zero)))));
        const __m128i lo = overAlpha2(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), coverageLo);
        const __m128i hi = overAlpha2(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), coverageHi);
        store(dst + i, _mm_packus_epi16(lo, hi));
    }
    scalar::blendRowMasked(dst + i, src + i, mask + i, count - i, alpha);
}

void fillRowOver(std::uint32_t* dst, int count, std::uint32_t colour) {
    const std::uint32_t pattern[4] = {colour, colour, colour, colour};
    fillRowPatternOver(dst, count, pattern, 0);
}

void fillRowPatternOver(std::uint32_t* dst, int count, const std::uint32_t pattern[4], int firstColumn) {
    const int head = headCount(dst, count);
    scalar::fillRowPatternOver(dst, head, pattern, firstColumn);
    const int phase = firstColumn + head;
    // The pattern rotated to the first aligned pixel; it repeats every step of four.
    const __m128i s = _mm_set_epi32(static_cast<int>(pattern[(phase + 3) & 3]), static_cast<int>(pattern[(phase + 2) & 3]),
                                    static_cast<int>(pattern[(phase + 1) & 3]), static_cast<int>(pattern[phase & 3]));
    int i = head;
    // Opaque colours replace the pixels: stored without reading them.
    if (((pattern[0] | pattern[1] | pattern[2] | pattern[3]) >> 24) == 0) {
        for (; i + 4 <= count; i += 4)
            store(dst + i, s);
        scalar::fillRowPatternOver(dst + i, count - i, pattern, firstColumn + i);
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i colour = _mm_and_si128(s, _mm_set1_epi32(0x00FFFFFF));
    const __m128i kLo = broadcastAlpha(_mm_unpacklo_epi8(s, zero));
    const __m128i kHi = broadcastAlpha(_mm_unpackhi_epi8(s, zero));
    for (; i + 4 <= count; i += 4) {
        const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i lo = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), kLo));
        const __m128i hi = div255(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), kHi));
        store(dst + i, _mm_adds_epu8(colour, _mm_packus_epi16(lo, hi)));
    }
    scalar::fillRowPatternOver(dst + i, count - i, pattern, firstColumn + i);
}

void crossfadeRow(std::uint32_t* dst, const std::uint32_t* a, const std::uint32_t* b, int count, int weight) {
    const int head = headCount(dst, count);
    scalar::crossfadeRow(dst, a, b, head, weight);
    const __m128i zero = _mm_setzero_si128();
    const __m128i wb = _mm_set1_epi16(static_cast<short>(weight));
    const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - weight));
    int i = head;
    for (; i + 4 <= count; i += 4) {
        const __m128i va = load(a + i);
        const __m128i vb = load(b + i);
        // At most 255 x 256 per lane: the unsigned sum fits 16 bits.
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wa),
                                                        _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), wb)), 8);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), wa),
                                                        _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), wb)), 8);
        store(dst + i, _mm_packus_epi16(lo, hi));
    }
    scalar::crossfadeRow(dst + i, a + i, b + i, count - i, weight);
}

void blendRowMixOver(std::uint32_t* dst, const std::uint32_t* a, const std::uint32_t* b, int count, int weight) {
    const int head = headCount(dst, count);
    scalar::blendRowMixOver(dst, a, b, head, weight);
    const __m128i wb = _mm_set1_epi16(static_cast<short>(weight));
    const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - weight));
    const __m128i even = evenBytes();
    int i = head;
    for (; i + 4 <= count; i += 4) {
        const __m128i va = load(a + i);
        const __m128i vb = load(b + i);
        // At most 255 x 256 per lane: the unsigned sum fits 16 bits.
        const __m128i mixEven = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(va, even), wa),
                                                             _mm_mullo_epi16(_mm_and_si128(vb, even), wb)), 8);
        const __m128i mixOdd = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(va, 8), wa),
                                                            _mm_mullo_epi16(_mm_srli_epi16(vb, 8), wb)), 8);
        store(dst + i, mixedOver4(_mm_load_si128(reinterpret_cast<const __m128i*>(dst + i)), mixEven, mixOdd));
    }
    scalar::blendRowMixOver(dst + i, a + i, b + i, count - i, weight);
}

void blendRowSpanOver(std::uint32_t* dst, int count, const int* from, const std::int64_t* step, int row,
                      std::uint32_t a, std::uint32_t b) {
    const int head = headCount(dst, count);
    scalar::blendRowSpanOver(dst, head, from, step, row, a, b);
    const __m128i va = _mm_set1_epi32(static_cast<int>(a)), vb = _mm_set1_epi32(static_cast<int>(b));
    const __m128i aEven = _mm_and_si128(va, evenBytes()), aOdd = _mm_srli_epi16(va, 8);
    const __m128i bEven = _mm_and_si128(vb, evenBytes()), bOdd = _mm_srli_epi16(vb, 8);
    int i = head;
    for (; i + 4 <= count; i += 4) {
        // The weights as the plain loop computes them (64-bit products), then each in both lanes of its pixel.
        const __m128i w = _mm_set_epi32(static_cast<int>(coverage::spanWeight(row, from[i + 3], step[i + 3])),
                                        static_cast<int>(coverage::spanWeight(row, from[i + 2], step[i + 2])),
                                        static_cast<int>(coverage::spanWeight(row, from[i + 1], step[i + 1])),
                                        static_cast<int>(coverage::spanWeight(row, from[i], step[i])));
        const __m128i packed = _mm_packs_epi32(w, w);
        const __m128i wb = _mm_unpacklo_epi16(packed, packed);
        const __m128i wa = _mm_sub_epi16(_mm_set1_epi16(256), wb);
        const __m128i mixEven = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(aEven, wa), _mm_mullo_epi16(bEven, wb)), 8);
        const __m128i mixOdd = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(aOdd, wa), _mm_mullo_epi16(bOdd, wb)), 8);
        store(dst + i, mixedOver4(_mm_load_si128(reinterpret_cast<const __m128i*>(dst + i)), mixEven, mixOdd));
    }
    scalar::blendRowSpanOver(dst + i, count - i, from + i, step + i, row, a, b);
}

} // namespace gui::sse

namespace gui {
namespace {

constexpr RowKernels kSseKernels{sse::blendRowOver,       sse::blendRowOverAlpha, sse::blendRowMasked,
                                 sse::fillRowOver,        sse::fillRowPatternOver, sse::crossfadeRow,
                                 sse::blendRowMixOver};
constexpr RowKernels kReferenceKernels{scalar::blendRowOver,       scalar::blendRowOverAlpha, scalar::blendRowMasked,
                                       scalar::fillRowOver,        scalar::fillRowPatternOver, scalar::crossfadeRow,
                                       scalar::blendRowMixOver};
const RowKernels* activeKernels = &kSseKernels;

} // namespace

const RowKernels& rowKernels() {
    return *activeKernels;
}

void useReferenceRowKernels(bool useReference) {
    activeKernels = useReference ? &kReferenceKernels : &kSseKernels;
}

} // namespace gui
