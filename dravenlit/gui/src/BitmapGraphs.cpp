// Curve graphs: each column (a pixel row for vertical graphs) is filled from top to bottom with the gradient
// above the first line, the anti-aliased line bands and the fills between and below them. The span walk
// composes the band pixels a vector at a time wherever they lie and runs the fills along memory, row by row,
// visiting only the fills that are not clear; the plain per-pixel walk is its reference.
#include "dravenlit/gui/Bitmap.h"

#include "dravenlit/gui/Curve.h"
#include "dravenlit/gui/Gradient.h"
#include "dravenlit/gui/GraphSampler.h"
#include "dravenlit/gui/PixelFormat.h"
#include "dravenlit/gui/PixelKernels.h"
#include "dravenlit/gui/src/Coverage.h"
#include "dravenlit/gui/src/GraphKernels.h"
#include "dravenlit/gui/src/HeldDrawing.h"
#include "dravenlit/gui/src/PixelKernelsSpan.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gui {
namespace {

std::uint32_t mix(std::uint32_t a, std::uint32_t b, int weightB) {
    std::uint32_t out = 0;
    const auto w = static_cast<std::uint32_t>(weightB);
    for (int k = 0; k < 4; ++k)
        out |= ((pixel::byteAt(a, k) * (256 - w) + pixel::byteAt(b, k) * w) >> 8) << (8 * k);
    return out;
}

using held::LineBand;

inline __m128 select(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// The rows of four coordinates: each limited to +-1e9 (a NaN to the lower end), then its floor as the
// truncation, one less where that rounded up (SSE2 has no floor).
inline __m128i floorIndex4(__m128 v) {
    const __m128 lowest = _mm_set1_ps(-1.0e9f), highest = _mm_set1_ps(1.0e9f);
    const __m128 limited =
        select(_mm_cmpgt_ps(v, highest), highest, select(_mm_cmpgt_ps(v, lowest), v, lowest));
    const __m128i truncated = _mm_cvttps_epi32(limited);
    return _mm_add_epi32(truncated, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(truncated), limited)));
}

// coverage::beyondEdge for four pixels at once (rows low, edges from s to e in each lane): lane by lane the
// same operations in the same order, hence the same bits.
inline __m128 beyondEdge4(__m128 low, __m128 s, __m128 e) {
    const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
    const __m128 span = _mm_sub_ps(e, s);
    const __m128 level = _mm_sub_ps(_mm_add_ps(low, one), _mm_mul_ps(_mm_add_ps(s, e), half));
    const __m128 lowEnd = _mm_add_ps(low, one);
    const auto integral = [&](__m128 u) {
        const __m128 t = _mm_sub_ps(u, low);
        const __m128 inside = _mm_sub_ps(_mm_add_ps(low, t), _mm_mul_ps(_mm_mul_ps(t, t), half));
        return select(_mm_cmple_ps(u, low), u,
                      select(_mm_cmpge_ps(u, lowEnd), _mm_add_ps(low, half), inside));
    };
    const __m128 ramp = _mm_div_ps(_mm_sub_ps(integral(e), integral(s)), span);
    const __m128 v = select(_mm_cmpgt_ps(span, _mm_set1_ps(1e-6f)), ramp, level);
    // A NaN fails the comparison: nothing covered.
    return _mm_and_ps(_mm_cmpgt_ps(v, _mm_setzero_ps()), _mm_min_ps(v, one));
}

// coverage::clampedInt(v, 0, 256) of each lane.
inline __m128i weight4(__m128 v) {
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(256.0f)));
}

// Lane p of both weight vectors as one 16-bit pair (a, b) in every 32-bit lane.
template <int p> inline __m128i weightPair(__m128i pairs) {
    return _mm_shuffle_epi32(pairs, _MM_SHUFFLE(p, p, p, p));
}

// Over compositing of four pixels, as pixel::over: the colours plus div255(D x S.A'), saturated per byte.
inline __m128i over4(__m128i d, __m128i s) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i k = _mm_srli_epi32(s, 24);
    const __m128i k16 = _mm_or_si128(k, _mm_slli_epi32(k, 16));
    const __m128i kLo = _mm_shuffle_epi32(k16, _MM_SHUFFLE(1, 1, 0, 0)),
                  kHi = _mm_shuffle_epi32(k16, _MM_SHUFFLE(3, 3, 2, 2));
    const auto div255 = [](__m128i x) {
        return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
    };
    const __m128i lo = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), kLo));
    const __m128i hi = div255(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), kHi));
    return _mm_adds_epu8(_mm_and_si128(s, _mm_set1_epi32(0x00FFFFFF)), _mm_packus_epi16(lo, hi));
}

// With AVX2 the band pixels go eight at a time and the long fill spans eight pixels a step.
const bool kWideAvailable = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
bool wideInUse = kWideAvailable;

/** A pixel of a line band: where it is and what it starts from. */
struct BandItem {
    const LineBand* bands; // the column's
    std::uint32_t* pixel;
    std::uint32_t start; // the colour the pixel starts from
    float share;         // the bottom colour's share of the fill below
    float row;
};

[[gnu::target("avx2")]] inline __m256 select8(__m256 mask, __m256 a, __m256 b) {
    return _mm256_blendv_ps(b, a, mask);
}

// The antiderivative in beyondEdge4, eight lanes wide. (Helpers, not lambdas: a lambda does not take its
// function's target.)
[[gnu::target("avx2")]] inline __m256 integral8(__m256 u, __m256 low) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 t = _mm256_sub_ps(u, low);
    const __m256 inside = _mm256_sub_ps(_mm256_add_ps(low, t), _mm256_mul_ps(_mm256_mul_ps(t, t), half));
    return select8(_mm256_cmp_ps(u, low, _CMP_LE_OQ), u,
                   select8(_mm256_cmp_ps(u, _mm256_add_ps(low, _mm256_set1_ps(1.0f)), _CMP_GE_OQ),
                           _mm256_add_ps(low, half), inside));
}

[[gnu::target("avx2")]] inline __m256i pixelSum8(__m256i pairs1, __m256i pairs2, __m256i w1, __m256i w2) {
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs1, w1), _mm256_madd_epi16(pairs2, w2)),
                             8);
}

[[gnu::target("avx2")]] inline __m256i div255x8(__m256i x) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// beyondEdge4 eight lanes wide (the same operations; the comparisons with the same NaN outcomes).
[[gnu::target("avx2")]] inline __m256 beyondEdge8(__m256 low, __m256 s, __m256 e) {
    const __m256 one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    const __m256 span = _mm256_sub_ps(e, s);
    const __m256 level = _mm256_sub_ps(_mm256_add_ps(low, one), _mm256_mul_ps(_mm256_add_ps(s, e), half));
    const __m256 ramp = _mm256_div_ps(_mm256_sub_ps(integral8(e, low), integral8(s, low)), span);
    const __m256 v = select8(_mm256_cmp_ps(span, _mm256_set1_ps(1e-6f), _CMP_GT_OQ), ramp, level);
    return _mm256_and_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ), _mm256_min_ps(v, one));
}

[[gnu::target("avx2")]] inline __m256i weight8(__m256 v) {
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(256.0f)));
}

// Ramps of lanes 0-3 and 4-7 in two 4 x 4 transposes, one register per ramp.
[[gnu::target("avx2")]] inline void loadRamps8(const BandItem* it, int k, __m256 ramps[4]) {
    __m128 a[4], b[4];
    for (int i = 0; i < 4; ++i) {
        a[i] = _mm_loadu_ps(&it[i].bands[k].upper0);
        b[i] = _mm_loadu_ps(&it[i + 4].bands[k].upper0);
    }
    _MM_TRANSPOSE4_PS(a[0], a[1], a[2], a[3]);
    _MM_TRANSPOSE4_PS(b[0], b[1], b[2], b[3]);
    for (int i = 0; i < 4; ++i)
        ramps[i] = _mm256_set_m128(b[i], a[i]);
}

/** BandPixels' compose for eight pixels: the SSE form's steps, each half of a register as one SSE register
    (the unpacking, multiply-adds and packing stay within halves, so pixel i stays in lane i). */
[[gnu::target("avx2")]] void composeWide(const BandItem* it, int count, int first, int last,
                                         std::uint32_t bottom, const std::uint32_t* below) {
    const __m256 one = _mm256_set1_ps(1.0f), full256 = _mm256_set1_ps(256.0f);
    // Gathered straight into registers: eight scalar stores read back as one vector would wait for each.
    static_assert(sizeof(BandItem) == 32, "items eight 32-bit words apart");
    const __m256i apart = _mm256_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56);
    const __m256 low = _mm256_i32gather_ps(&it[0].row, apart, 4),
                 t = _mm256_i32gather_ps(&it[0].share, apart, 4);
    const __m256 toBottom = _mm256_mul_ps(t, full256);
    const __m256 toBelow = _mm256_mul_ps(_mm256_sub_ps(one, t), full256);
    __m256i colour = _mm256_i32gather_epi32(reinterpret_cast<const int*>(&it[0].start), apart, 4);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bottoms = _mm256_set1_epi32(static_cast<int>(bottom));
    for (int k = first; k < last; ++k) {
        __m256 ramps[4];
        loadRamps8(it, k, ramps);
        const __m256 leading = beyondEdge8(low, ramps[0], ramps[1]);
        const __m256 trailing = beyondEdge8(low, ramps[2], ramps[3]);
        const __m256 c = _mm256_mul_ps(leading, _mm256_sub_ps(one, trailing));
        const __m256 whole = _mm256_cmp_ps(c, one, _CMP_NLT_UQ);
        const __m256 rest = _mm256_sub_ps(one, c);
        const __m256 raised =
            _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.7f), c),
                          _mm256_mul_ps(_mm256_set1_ps(0.3f), _mm256_sub_ps(one, _mm256_mul_ps(rest, rest))));
        const __m256 lineCover = select8(whole, c, raised);
        const __m256 belowCover = select8(
            whole, trailing, _mm256_mul_ps(_mm256_div_ps(_mm256_sub_ps(one, raised), rest), trailing));
        const __m256i wLine = weight8(_mm256_mul_ps(full256, lineCover));
        const __m256i wBottom = weight8(_mm256_mul_ps(toBottom, belowCover));
        const __m256i wBelow = weight8(_mm256_mul_ps(toBelow, belowCover));
        const __m256i most = _mm256_set1_epi32(256);
        const __m256i sum =
            _mm256_min_epi32(_mm256_add_epi32(_mm256_add_epi32(wLine, wBottom), wBelow), most);
        const __m256i wColour = _mm256_sub_epi32(most, sum);
        const __m256i startWeights = _mm256_or_si256(wColour, _mm256_slli_epi32(wBottom, 16));
        const __m256i bandWeights = _mm256_or_si256(wBelow, _mm256_slli_epi32(wLine, 16));
        const auto lineOf = [it, k](int i) { return static_cast<int>(it[i].bands[k].lineColor); };
        const __m256i lineColours = _mm256_setr_epi32(lineOf(0), lineOf(1), lineOf(2), lineOf(3), lineOf(4),
                                                      lineOf(5), lineOf(6), lineOf(7));
        const __m256i belows = _mm256_set1_epi32(static_cast<int>(below[k]));
        const __m256i c01 = _mm256_unpacklo_epi8(colour, bottoms),
                      c23 = _mm256_unpackhi_epi8(colour, bottoms);
        const __m256i l01 = _mm256_unpacklo_epi8(belows, lineColours),
                      l23 = _mm256_unpackhi_epi8(belows, lineColours);
        const __m256i p0 =
            pixelSum8(_mm256_unpacklo_epi8(c01, zero), _mm256_unpacklo_epi8(l01, zero),
                      _mm256_shuffle_epi32(startWeights, 0x00), _mm256_shuffle_epi32(bandWeights, 0x00));
        const __m256i p1 =
            pixelSum8(_mm256_unpackhi_epi8(c01, zero), _mm256_unpackhi_epi8(l01, zero),
                      _mm256_shuffle_epi32(startWeights, 0x55), _mm256_shuffle_epi32(bandWeights, 0x55));
        const __m256i p2 =
            pixelSum8(_mm256_unpacklo_epi8(c23, zero), _mm256_unpacklo_epi8(l23, zero),
                      _mm256_shuffle_epi32(startWeights, 0xAA), _mm256_shuffle_epi32(bandWeights, 0xAA));
        const __m256i p3 =
            pixelSum8(_mm256_unpackhi_epi8(c23, zero), _mm256_unpackhi_epi8(l23, zero),
                      _mm256_shuffle_epi32(startWeights, 0xFF), _mm256_shuffle_epi32(bandWeights, 0xFF));
        colour = _mm256_packus_epi16(_mm256_packs_epi32(p0, p1), _mm256_packs_epi32(p2, p3));
    }
    const auto pixelOf = [it](int i) { return static_cast<int>(*it[i].pixel); };
    const __m256i d = _mm256_setr_epi32(pixelOf(0), pixelOf(1), pixelOf(2), pixelOf(3), pixelOf(4),
                                        pixelOf(5), pixelOf(6), pixelOf(7));
    const __m256i k = _mm256_srli_epi32(colour, 24);
    const __m256i k16 = _mm256_or_si256(k, _mm256_slli_epi32(k, 16));
    const __m256i lo =
        div255x8(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_shuffle_epi32(k16, 0x50)));
    const __m256i hi =
        div255x8(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_shuffle_epi32(k16, 0xFA)));
    alignas(32) std::uint32_t out[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(out),
                       _mm256_adds_epu8(_mm256_and_si256(colour, _mm256_set1_epi32(0x00FFFFFF)),
                                        _mm256_packus_epi16(lo, hi)));
    for (int i = 0; i < count; ++i)
        *it[i].pixel = out[i];
}

/** The pixels of the line bands, four (eight with AVX2) at a time wherever they lie, with the arithmetic of
    the per-pixel walk: the same coverages to the bit, then the same integer blend. */
class BandPixels {
public:
    using Item = BandItem;

    BandPixels(int firstBand, int lastBand, std::uint32_t bottomColour, const std::uint32_t* belowColours)
        : first(firstBand), last(lastBand), bottom(bottomColour), below(belowColours) {}
    ~BandPixels() { flush(); }
    BandPixels(const BandPixels&) = delete;
    BandPixels& operator=(const BandPixels&) = delete;

    void add(const Item& item) {
        items[count++] = item;
        if (count == capacity) flush();
    }

    void flush() {
        if (count == 0) return;
        for (int i = count; i < capacity; ++i)
            items[i] = items[0];
        if (capacity == 8)
            composeWide(items, count, first, last, bottom, below);
        else
            compose();
        count = 0;
    }

private:
    void compose() {
        const Item* it = items;
        const __m128 one = _mm_set1_ps(1.0f), full256 = _mm_set1_ps(256.0f);
        const __m128 low = _mm_set_ps(it[3].row, it[2].row, it[1].row, it[0].row);
        const __m128 t = _mm_set_ps(it[3].share, it[2].share, it[1].share, it[0].share);
        const __m128 toBottom = _mm_mul_ps(t, full256);
        const __m128 toBelow = _mm_mul_ps(_mm_sub_ps(one, t), full256);
        __m128i colour = _mm_set_epi32(static_cast<int>(it[3].start), static_cast<int>(it[2].start),
                                       static_cast<int>(it[1].start), static_cast<int>(it[0].start));
        const __m128i zero = _mm_setzero_si128();
        const __m128i bottoms = _mm_set1_epi32(static_cast<int>(bottom));
        for (int k = first; k < last; ++k) {
            // The four ramps of each lane's band, one per register.
            __m128 upper0 = _mm_loadu_ps(&it[0].bands[k].upper0),
                   upper1 = _mm_loadu_ps(&it[1].bands[k].upper0),
                   lower0 = _mm_loadu_ps(&it[2].bands[k].upper0),
                   lower1 = _mm_loadu_ps(&it[3].bands[k].upper0);
            _MM_TRANSPOSE4_PS(upper0, upper1, lower0, lower1);
            const __m128 leading = beyondEdge4(low, upper0, upper1);
            const __m128 trailing = beyondEdge4(low, lower0, lower1);
            // coverage::band
            const __m128 c = _mm_mul_ps(leading, _mm_sub_ps(one, trailing));
            const __m128 whole = _mm_cmpnlt_ps(c, one);
            const __m128 rest = _mm_sub_ps(one, c);
            const __m128 raised =
                _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.7f), c),
                           _mm_mul_ps(_mm_set1_ps(0.3f), _mm_sub_ps(one, _mm_mul_ps(rest, rest))));
            const __m128 lineCover = select(whole, c, raised);
            const __m128 belowCover =
                select(whole, trailing, _mm_mul_ps(_mm_div_ps(_mm_sub_ps(one, raised), rest), trailing));
            const __m128i wLine = weight4(_mm_mul_ps(full256, lineCover));
            const __m128i wBottom = weight4(_mm_mul_ps(toBottom, belowCover));
            const __m128i wBelow = weight4(_mm_mul_ps(toBelow, belowCover));
            const __m128i most = _mm_set1_epi32(256);
            __m128i sum = _mm_add_epi32(_mm_add_epi32(wLine, wBottom), wBelow);
            const __m128i over = _mm_cmpgt_epi32(sum, most);
            sum = _mm_or_si128(_mm_and_si128(over, most), _mm_andnot_si128(over, sum));
            const __m128i wColour = _mm_sub_epi32(most, sum);
            // Per pixel colour x wColour + bottom x wBottom and below x wBelow + line x wLine, byte by byte
            // in 32-bit lanes (the sums reach 3 x 255 x 256): each a 16-bit pair of bytes times a pair of
            // weights.
            const __m128i startWeights = _mm_or_si128(wColour, _mm_slli_epi32(wBottom, 16));
            const __m128i bandWeights = _mm_or_si128(wBelow, _mm_slli_epi32(wLine, 16));
            const __m128i lines = _mm_set_epi32(
                static_cast<int>(it[3].bands[k].lineColor), static_cast<int>(it[2].bands[k].lineColor),
                static_cast<int>(it[1].bands[k].lineColor), static_cast<int>(it[0].bands[k].lineColor));
            const __m128i belows = _mm_set1_epi32(static_cast<int>(below[k]));
            const __m128i c01 = _mm_unpacklo_epi8(colour, bottoms), c23 = _mm_unpackhi_epi8(colour, bottoms);
            const __m128i l01 = _mm_unpacklo_epi8(belows, lines), l23 = _mm_unpackhi_epi8(belows, lines);
            const auto pixelSum = [&](__m128i pairs1, __m128i pairs2, __m128i w1, __m128i w2) {
                return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs1, w1), _mm_madd_epi16(pairs2, w2)),
                                      8);
            };
            const __m128i p0 = pixelSum(_mm_unpacklo_epi8(c01, zero), _mm_unpacklo_epi8(l01, zero),
                                        weightPair<0>(startWeights), weightPair<0>(bandWeights));
            const __m128i p1 = pixelSum(_mm_unpackhi_epi8(c01, zero), _mm_unpackhi_epi8(l01, zero),
                                        weightPair<1>(startWeights), weightPair<1>(bandWeights));
            const __m128i p2 = pixelSum(_mm_unpacklo_epi8(c23, zero), _mm_unpacklo_epi8(l23, zero),
                                        weightPair<2>(startWeights), weightPair<2>(bandWeights));
            const __m128i p3 = pixelSum(_mm_unpackhi_epi8(c23, zero), _mm_unpackhi_epi8(l23, zero),
                                        weightPair<3>(startWeights), weightPair<3>(bandWeights));
            // Each byte at most 255, as the walk's min (the shifted sums are far below 2^15).
            colour = _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
        }
        const __m128i d = _mm_set_epi32(static_cast<int>(*it[3].pixel), static_cast<int>(*it[2].pixel),
                                        static_cast<int>(*it[1].pixel), static_cast<int>(*it[0].pixel));
        alignas(16) std::uint32_t out[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(out), over4(d, colour));
        // The padding lanes repeat the first pixel: only the real ones are written.
        for (int i = 0; i < count; ++i)
            *it[i].pixel = out[i];
    }

    Item items[8] = {};
    int capacity = wideInUse ? 8 : 4;
    int count = 0;
    int first, last; // the bands composed, first to last - 1
    std::uint32_t bottom;
    const std::uint32_t* below;
};

/** One stored pixel over count pixels, as pixel::over (and the row loops' fillRowOver): the colour plus
    div255(D x A'), saturated per byte. */
[[gnu::target("avx2")]] void fillRowOverWide(std::uint32_t* dst, int count, std::uint32_t colour) {
    int i = 0;
    // To a 32-byte boundary one pixel at a time.
    while (i < count && (reinterpret_cast<std::uintptr_t>(dst + i) & 31) != 0) {
        dst[i] = pixel::over(colour, dst[i]);
        ++i;
    }
    const __m256i s = _mm256_set1_epi32(static_cast<int>(colour));
    if (pixel::storedAlpha(colour) == 0) {
        for (; i + 8 <= count; i += 8)
            _mm256_store_si256(reinterpret_cast<__m256i*>(dst + i), s);
    } else {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i k = _mm256_set1_epi16(static_cast<short>(pixel::storedAlpha(colour)));
        const __m256i bias = _mm256_set1_epi16(128), by257 = _mm256_set1_epi16(257);
        const __m256i colourBytes = _mm256_and_si256(s, _mm256_set1_epi32(0x00FFFFFF));
        for (; i + 8 <= count; i += 8) {
            const __m256i d = _mm256_load_si256(reinterpret_cast<const __m256i*>(dst + i));
            // div255 as (t x 257) >> 16 with t = p + 128; unpacking and packing both stay within each half.
            const __m256i lo = _mm256_mulhi_epu16(
                _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), k), bias), by257);
            const __m256i hi = _mm256_mulhi_epu16(
                _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), k), bias), by257);
            _mm256_store_si256(reinterpret_cast<__m256i*>(dst + i),
                               _mm256_adds_epu8(colourBytes, _mm256_packus_epi16(lo, hi)));
        }
    }
    for (; i < count; ++i)
        dst[i] = pixel::over(colour, dst[i]);
}

} // namespace

bool wideGraphKernels() {
    return wideInUse;
}

void useWideGraphKernels(bool wide) {
    wideInUse = wide && kWideAvailable;
}

void Bitmap::drawGraphs(const Canvas::GraphStyle& style, const BasicRect<float>& clip,
                        const BasicRect<float>& area, BasicPoint<float> sourcePosition, int orientation,
                        int opacity) {
    BasicRect<int> clipPx = toPixels(clip);
    if (clipPx.isEmpty()) return;
    clipPx = intersect(clipPx, pixelBounds);
    if (clipPx.isEmpty()) return;
    const int graphCount = std::clamp(style.graphCount, 1, 2);
    for (int g = 0; g < graphCount; ++g)
        if (style.graphs[g].curve == nullptr) return;
    const BasicRect<int> areaPx = toPixels(area);
    const float scale = backing.scaleFactor;
    const bool vertical = orientation == 1;
    const auto opacityByte = static_cast<std::uint32_t>(std::clamp(opacity, 0, 255));
    auto prepare = [&](Color c) {
        c.alpha = static_cast<std::uint8_t>(pixel::div255(c.alpha * opacityByte));
        return preparePixel(c);
    };
    const std::uint32_t top = prepare(style.topColor), bottom = prepare(style.bottomColor);
    std::uint32_t above[2] = {}, below[2] = {};
    for (int g = 0; g < graphCount; ++g) {
        above[g] = prepare(style.graphs[g].aboveColor);
        below[g] = prepare(style.graphs[g].belowColor);
    }
    // Columns run along the major axis, rows along the minor one (exchanged for vertical graphs).
    const int ox = toPixel(clip.left - sourcePosition.x), oy = toPixel(clip.top - sourcePosition.y);
    const int columnFrom = vertical ? clipPx.top : clipPx.left,
              columnTo = vertical ? clipPx.bottom : clipPx.right;
    const int rowFrom = vertical ? clipPx.left : clipPx.top, rowTo = vertical ? clipPx.right : clipPx.bottom;
    const int areaTop = vertical ? areaPx.left : areaPx.top,
              areaBottom = vertical ? areaPx.right : areaPx.bottom;
    const float areaHeight = static_cast<float>(std::max(areaBottom - areaTop, 1));
    float widthPx[2] = {}, softPx[2] = {};
    std::vector<GraphSampler> samplers;
    for (int g = 0; g < graphCount; ++g) {
        widthPx[g] = std::max(style.graphs[g].lineWidth * scale, 0.0f);
        softPx[g] = std::max(style.graphs[g].softness * scale, 0.0f);
        samplers.emplace_back(*style.graphs[g].curve, widthPx[g], softPx[g], columnFrom, columnTo,
                              vertical ? oy : ox, vertical ? ox : oy, scale);
    }

    using held::Column;
    std::uint32_t lineColors[2] = {};
    for (int g = 0; g < graphCount; ++g)
        lineColors[g] = prepare(style.graphs[g].lineColor);
    const RowKernels& kernels = rowKernels();
    const bool plainWalk = kernels.blendRowOver == &scalar::blendRowOver;
    // Inside a batch a graph along the rows is laid out now and drawn with the others, band by band of rows.
    if (!heldDrawing) heldDrawing = std::make_unique<held::Drawing>();
    held::Drawing& drawing = *heldDrawing;
    const bool holding = drawing.depth > 0 && !vertical && !plainWalk;
    if (!holding) drawHeldNow();
    held::GraphLayer& layer = holding ? drawing.nextLayer() : drawing.scratch;
    layer.clipPx = clipPx;
    layer.graphCount = graphCount;
    layer.vertical = vertical;
    layer.columnFrom = columnFrom;
    layer.columnTo = columnTo;
    layer.rowFrom = rowFrom;
    layer.rowTo = rowTo;
    layer.stripShift = holding ? drawing.stripShift : 30;   // one strip for a graph drawn at once
    std::vector<Column>& columns = drawing.columns;
    columns.resize(static_cast<std::size_t>(columnTo - columnFrom));
    layer.bands.resize(columns.size() * static_cast<std::size_t>(graphCount));
    const auto bandsOf = [&](std::size_t column) {
        return &layer.bands[column * static_cast<std::size_t>(graphCount)];
    };
    // Four columns a step: the ramps of each graph in lanes (lane by lane the operations of one column),
    // then the rows that part the regions.
    for (int column = columnFrom; column < columnTo; column += 4) {
        const int n = std::min(columnTo - column, 4);
        Column* block = &columns[static_cast<std::size_t>(column - columnFrom)];
        alignas(16) int upperRow[2][4] = {}, lowerRow[2][4] = {};
        for (int g = 0; g < graphCount; ++g) {
            const GraphSampler& sampler = samplers[static_cast<std::size_t>(g)];
            alignas(16) float y[4] = {}, rise[4] = {}, fall[4] = {};
            for (int i = 0; i < n; ++i) {
                y[i] = sampler.centre(column + i);
                sampler.slopes(column + i, rise[i], fall[i]);
            }
            const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
            const __m128 width = _mm_set1_ps(widthPx[g]), halfSoft = _mm_set1_ps(softPx[g] / 2.0f);
            const __m128 vy = _mm_load_ps(y), vRise = _mm_load_ps(rise), vFall = _mm_load_ps(fall);
            const __m128 stretchUp = _mm_sqrt_ps(_mm_add_ps(one, _mm_mul_ps(vRise, vRise)));
            const __m128 stretchDown = _mm_sqrt_ps(_mm_add_ps(one, _mm_mul_ps(vFall, vFall)));
            const __m128 yt =
                _mm_sub_ps(vy, _mm_div_ps(_mm_add_ps(_mm_mul_ps(width, stretchUp), vRise), two));
            const __m128 yb =
                _mm_add_ps(vy, _mm_div_ps(_mm_add_ps(_mm_mul_ps(width, stretchDown), vFall), two));
            __m128 upper0 = _mm_sub_ps(yt, _mm_mul_ps(halfSoft, stretchUp));
            __m128 upper1 = _mm_add_ps(yt, vRise);
            __m128 lower0 = _mm_sub_ps(yb, vFall);
            __m128 lower1 = _mm_add_ps(yb, _mm_mul_ps(halfSoft, stretchDown));
            _mm_store_si128(reinterpret_cast<__m128i*>(upperRow[g]), floorIndex4(upper0));
            _mm_store_si128(reinterpret_cast<__m128i*>(lowerRow[g]), floorIndex4(lower1));
            _MM_TRANSPOSE4_PS(upper0, upper1, lower0, lower1);
            const __m128 ramps[4] = {upper0, upper1, lower0, lower1};
            for (int i = 0; i < n; ++i) {
                LineBand& b = bandsOf(static_cast<std::size_t>(column - columnFrom + i))[g];
                _mm_storeu_ps(&b.upper0, ramps[i]);
                b.lineColor = lineColors[g];
                if (const Gradient* gradient = style.graphs[g].lineGradient) {
                    const ColorF c = gradient->colorAt((y[i] - static_cast<float>(areaTop)) / areaHeight);
                    b.lineColor = prepare({static_cast<std::uint8_t>(coverage::clampedInt(c.red, 0, 255)),
                                           static_cast<std::uint8_t>(coverage::clampedInt(c.green, 0, 255)),
                                           static_cast<std::uint8_t>(coverage::clampedInt(c.blue, 0, 255)),
                                           static_cast<std::uint8_t>(coverage::clampedInt(c.alpha, 0, 255))});
                }
            }
        }
        for (int i = 0; i < n; ++i) {
            Column& col = block[i];
            int cursor = rowFrom;
            col.aboveEnd = std::clamp(upperRow[0][i], rowFrom, rowTo);
            for (int g = 0; g < graphCount; ++g) {
                cursor = std::max(cursor, std::min(upperRow[g][i], rowTo));
                col.bandStart[g] = cursor;
                col.bandEnd[g] = std::max(cursor, std::min(lowerRow[g][i] + 1, rowTo));
                cursor = col.bandEnd[g];
            }
            col.belowStart = cursor;
            // The gradient between the lines starts where band 0 ends without the clip: a graph drawn in
            // parts gets the pixels of one drawn whole.
            col.betweenFrom = std::max(upperRow[0][i], lowerRow[0][i] + 1);
            if (graphCount == 2) col.betweenStep = coverage::spanStep(col.betweenFrom, upperRow[1][i]);
        }
    }
    // The fills above the first and below the last line change by row only. One between two clear colours is
    // clear at every row (each byte mixes two equal bytes): the span walk needs no table for it.
    const bool aboveClear = top == pixel::kTransparent && above[0] == pixel::kTransparent;
    const bool belowClear = below[graphCount - 1] == pixel::kTransparent && bottom == pixel::kTransparent;
    const std::int64_t areaStep = coverage::spanStep(areaTop, areaBottom);
    std::vector<std::uint32_t>& aboveByRow = layer.aboveByRow;
    std::vector<std::uint32_t>& belowByRow = layer.belowByRow;
    aboveByRow.clear();
    belowByRow.clear();
    for (int r = rowFrom; r < rowTo; ++r) {
        const auto w = static_cast<int>(coverage::spanWeight(r, areaTop, areaStep));
        if (plainWalk || !aboveClear) aboveByRow.push_back(mix(top, above[0], w));
        if (plainWalk || !belowClear) belowByRow.push_back(mix(below[graphCount - 1], bottom, w));
    }

    // The fill above line g that a band pixel starts from, and the bottom colour's share of the fill below a
    // line: both change by row only.
    auto bandStart = [&](int g, int r) {
        const float offset = static_cast<float>(r - areaTop);
        return mix(top, above[g], coverage::clampedInt(offset * 255.0f / areaHeight, 0, 255));
    };
    auto bottomShare = [&](int r) {
        return std::clamp(static_cast<float>(r - areaTop) / areaHeight, 0.0f, 1.0f);
    };
    // Bands g up to lastBand (exclusive) over the colour the pixel starts from.
    auto composeBands = [&](const Column& col, int g, int r, int lastBand, std::uint32_t colour, float t) {
        for (int k = g; k < lastBand; ++k) {
            const LineBand& bk = bandsOf(static_cast<std::size_t>(&col - columns.data()))[k];
            const coverage::Band cov = coverage::band(coverage::beyondEdge(r, bk.upper0, bk.upper1),
                                                      coverage::beyondEdge(r, bk.lower0, bk.lower1));
            const auto c = static_cast<std::uint32_t>(coverage::clampedInt(256.0f * cov.line, 0, 256));
            const auto e1 = static_cast<std::uint32_t>(coverage::clampedInt(t * 256.0f * cov.below, 0, 256));
            const auto e2 =
                static_cast<std::uint32_t>(coverage::clampedInt((1.0f - t) * 256.0f * cov.below, 0, 256));
            const std::uint32_t rest = 256 - std::min<std::uint32_t>(c + e1 + e2, 256);
            std::uint32_t out = 0;
            for (int byte = 0; byte < 4; ++byte) {
                const std::uint32_t v =
                    (pixel::byteAt(colour, byte) * rest + pixel::byteAt(bottom, byte) * e1 +
                     pixel::byteAt(below[k], byte) * e2 + pixel::byteAt(bk.lineColor, byte) * c) >>
                    8;
                out |= std::min<std::uint32_t>(v, 255) << (8 * byte);
            }
            colour = out;
        }
        return colour;
    };
    auto bandPixel = [&](const Column& col, int g, int r) {
        return composeBands(col, g, r, graphCount, bandStart(g, r), bottomShare(r));
    };
    // Every colour the span between the lines can take, by weight.
    std::vector<std::uint32_t> betweenByWeight;
    const bool betweenClear = below[0] == pixel::kTransparent && above[1] == pixel::kTransparent;
    if (graphCount == 2 && (plainWalk || !betweenClear))
        for (int w = 0; w <= 256; ++w)
            betweenByWeight.push_back(mix(below[0], above[1], w));
    enum class Region { aboveLine, band0, between, band1, belowLine };
    auto regionOf = [&](const Column& col, int r) {
        if (r < col.aboveEnd) return Region::aboveLine;
        if (r < col.bandEnd[0]) return Region::band0;
        if (graphCount == 2 && r < col.bandStart[1]) return Region::between;
        if (graphCount == 2 && r < col.bandEnd[1]) return Region::band1;
        return Region::belowLine;
    };
    auto colourOf = [&](const Column& col, Region region, int r) {
        switch (region) {
        case Region::aboveLine:
            return aboveByRow[static_cast<std::size_t>(r - rowFrom)];
        case Region::band0:
            return bandPixel(col, 0, r);
        case Region::between:
            return betweenByWeight[coverage::spanWeight(r, col.betweenFrom, col.betweenStep)];
        case Region::band1:
            return bandPixel(col, 1, r);
        case Region::belowLine:
            break;
        }
        return belowByRow[static_cast<std::size_t>(r - rowFrom)];
    };
    // The plain row loops come with the plain per-pixel walk: together they are the reference that the span
    // walk is compared with, byte for byte.
    if (plainWalk) {
        if (vertical) {
            // Memory runs along the rows of a column here.
            for (int column = columnFrom; column < columnTo; ++column) {
                const Column& col = columns[static_cast<std::size_t>(column - columnFrom)];
                std::uint32_t* line = row(column);
                for (int r = rowFrom; r < rowTo; ++r)
                    line[r] = pixel::over(colourOf(col, regionOf(col, r), r), line[r]);
            }
        } else {
            // Row by row in memory order. The columns of a row that lie above the first or below the last
            // line share one colour; those between the lines are gathered and composited as runs too.
            std::vector<std::uint32_t> run(static_cast<std::size_t>(columnTo - columnFrom));
            auto columnAt = [&](int column) -> const Column& {
                return columns[static_cast<std::size_t>(column - columnFrom)];
            };
            for (int r = rowFrom; r < rowTo; ++r) {
                std::uint32_t* line = row(r);
                int column = columnFrom;
                while (column < columnTo) {
                    const Region region = regionOf(columnAt(column), r);
                    if (region == Region::band0 || region == Region::band1) {
                        line[column] = pixel::over(colourOf(columnAt(column), region, r), line[column]);
                        ++column;
                        continue;
                    }
                    int end = column + 1;
                    while (end < columnTo && regionOf(columnAt(end), r) == region)
                        ++end;
                    if (region == Region::between) {
                        for (int c = column; c < end; ++c)
                            run[static_cast<std::size_t>(c - column)] = colourOf(columnAt(c), region, r);
                        kernels.blendRowOver(line + column, run.data(), end - column);
                    } else {
                        const std::uint32_t fill =
                            (region == Region::aboveLine ? aboveByRow
                                                         : belowByRow)[static_cast<std::size_t>(r - rowFrom)];
                        // Graphs over another picture mostly leave the fills clear: those change nothing.
                        if (fill != pixel::kTransparent)
                            kernels.fillRowOver(line + column, end - column, fill);
                    }
                    column = end;
                }
            }
        }
        pixelsChanged(clipPx);
        return;
    }

    // The span walk. Down a column the regions follow each other at four rows (the band 1 rows repeat band
    // 0's end for a single graph); a pixel's region is the number of those rows at or above it.
    std::vector<int>& limits = layer.limits;
    limits.resize(static_cast<std::size_t>(columnTo - columnFrom) * 4);
    for (int column = columnFrom; column < columnTo; ++column) {
        const Column& col = columns[static_cast<std::size_t>(column - columnFrom)];
        int* t = &limits[static_cast<std::size_t>(column - columnFrom) * 4];
        t[0] = col.aboveEnd;
        t[1] = col.bandEnd[0];
        t[2] = graphCount == 2 ? col.bandStart[1] : col.bandEnd[0];
        t[3] = graphCount == 2 ? col.bandEnd[1] : col.bandEnd[0];
    }
    // Per row the colour band pixels start from and the bottom colour's share, over the rows that bands
    // reach.
    int bandFrom = rowTo, bandTo = rowFrom;
    for (std::size_t i = 0; i < limits.size(); i += 4) {
        bandFrom = std::min(bandFrom, limits[i]);
        bandTo = std::max(bandTo, limits[i + 3]);
    }
    layer.bandFrom = bandFrom;
    layer.bandTo = bandTo;
    layer.shareByRow.clear();
    for (int g = 0; g < graphCount; ++g)
        layer.startByRow[g].clear();
    for (int r = bandFrom; r < bandTo; ++r) {
        for (int g = 0; g < graphCount; ++g)
            layer.startByRow[g].push_back(bandStart(g, r));
        layer.shareByRow.push_back(bottomShare(r));
    }
    layer.bottom = bottom;
    layer.below[0] = below[0];
    layer.below[1] = below[1];
    layer.betweenTop = below[0];
    layer.betweenEnd = above[1];
    // The columns whose band g reaches into each strip of rows, in column order.
    const int shift = layer.stripShift;
    layer.firstStrip = rowFrom >> shift;
    const int strips = ((rowTo - 1) >> shift) - layer.firstStrip + 1;
    for (int g = 0; g < graphCount; ++g) {
        std::vector<int>& start = layer.stripStart[g];
        std::vector<int>& listed = layer.stripColumns[g];
        if (strips == 1) {
            // A graph drawn at once: one list of the columns that have band pixels.
            listed.clear();
            for (int column = columnFrom; column < columnTo; ++column) {
                const int* t = &limits[static_cast<std::size_t>(column - columnFrom) * 4];
                if (t[2 * g] < t[2 * g + 1]) listed.push_back(column);
            }
            start.assign({0, static_cast<int>(listed.size())});
            continue;
        }
        start.assign(static_cast<std::size_t>(strips) + 1, 0);
        const int first = layer.firstStrip;
        const int* rows = limits.data() + 2 * g;
        const int n = columnTo - columnFrom;
        int* counts = start.data() + 1;
        for (int c = 0; c < n; ++c) {
            const int a = rows[4 * c], b = rows[4 * c + 1];
            if (a >= b) continue;
            const int k0 = (a >> shift) - first, k1 = ((b - 1) >> shift) - first;
            ++counts[k0];
            for (int k = k0 + 1; k <= k1; ++k)   // mostly none: a band seldom crosses a strip's edge
                ++counts[k];
        }
        for (int k = 0; k < strips; ++k)
            counts[k] += start[static_cast<std::size_t>(k)];
        listed.resize(static_cast<std::size_t>(start.back()));
        std::vector<int>& cursorList = layer.listEnd;   // free until the fills' lists below
        cursorList.assign(start.begin(), start.end() - 1);
        int* cursor = cursorList.data();
        int* out = listed.data();
        for (int c = 0; c < n; ++c) {
            const int a = rows[4 * c], b = rows[4 * c + 1];
            if (a >= b) continue;
            const int k0 = (a >> shift) - first, k1 = ((b - 1) >> shift) - first;
            out[cursor[k0]++] = columnFrom + c;
            for (int k = k0 + 1; k <= k1; ++k)
                out[cursor[k]++] = columnFrom + c;
        }
    }
    auto allClear = [](const std::vector<std::uint32_t>& fills) {
        return std::all_of(fills.begin(), fills.end(),
                           [](std::uint32_t v) { return v == pixel::kTransparent; });
    };
    // Which fills draw anything: the walk below visits only those, and looks only at the rows that end them.
    const bool aboveDrawn = !aboveClear && !allClear(aboveByRow);
    const bool belowDrawn = !belowClear && !allClear(belowByRow);
    const bool betweenDrawn = graphCount == 2 && !betweenClear && !allClear(betweenByWeight);
    layer.aboveDrawn = aboveDrawn;
    layer.belowDrawn = belowDrawn;
    layer.betweenDrawn = betweenDrawn;
    if (vertical) {
        drawGraphRows(layer, rowFrom, rowTo);
        if (!aboveDrawn && !betweenDrawn && !belowDrawn) {
            pixelsChanged(clipPx);
            return;
        }
        std::vector<std::uint32_t> run(static_cast<std::size_t>(rowTo - rowFrom));
        // A column lies along memory: each fill is one run, and the fills above and below come straight
        // from their tables.
        for (int column = columnFrom; column < columnTo; ++column) {
            const Column& col = columns[static_cast<std::size_t>(column - columnFrom)];
            const int* t = &limits[static_cast<std::size_t>(column - columnFrom) * 4];
            std::uint32_t* line = row(column);
            if (aboveDrawn) kernels.blendRowOver(line + rowFrom, aboveByRow.data(), t[0] - rowFrom);
            if (betweenDrawn) {
                for (int r = t[1]; r < t[2]; ++r)
                    run[static_cast<std::size_t>(r - t[1])] =
                        betweenByWeight[coverage::spanWeight(r, col.betweenFrom, col.betweenStep)];
                kernels.blendRowOver(line + t[1], run.data(), t[2] - t[1]);
            }
            if (belowDrawn)
                kernels.blendRowOver(line + t[3], belowByRow.data() + (t[3] - rowFrom), rowTo - t[3]);
        }
        pixelsChanged(clipPx);
        return;
    }
    if (aboveDrawn || betweenDrawn || belowDrawn) {
        // The between fill's start and step per column, packed for the walk along a row.
        layer.betweenFrom.clear();
        layer.betweenStep.clear();
        if (betweenDrawn)
            for (const Column& col : columns) {
                layer.betweenFrom.push_back(col.betweenFrom);
                layer.betweenStep.push_back(col.betweenStep);
            }
        // Along a row a drawn fill starts or ends only at columns where one of the rows that bound it
        // differs from the previous column's; those columns are listed per row once (a smooth graph gives
        // few), and the row is then walked from one listed column to the next.
        int watched[4] = {}, watchedCount = 0;
        if (aboveDrawn) watched[watchedCount++] = 0;
        if (betweenDrawn) {
            watched[watchedCount++] = 1;
            watched[watchedCount++] = 2;
        }
        if (belowDrawn) watched[watchedCount++] = 3;
        const int rowCount = rowTo - rowFrom;
        std::vector<int>& listStart = layer.listStart;
        listStart.assign(static_cast<std::size_t>(rowCount) + 1, 0);
        auto forEachChange = [&](auto&& visit) {
            for (int column = columnFrom + 1; column < columnTo; ++column) {
                const int* t = &limits[static_cast<std::size_t>(column - columnFrom) * 4];
                const int* previous = t - 4;
                for (int w = 0; w < watchedCount; ++w) {
                    const int k = watched[w];
                    const int a = std::min(previous[k], t[k]), b = std::max(previous[k], t[k]);
                    for (int r = a; r < b; ++r)
                        visit(r - rowFrom, column);
                }
            }
        };
        forEachChange([&](int r, int) { ++listStart[static_cast<std::size_t>(r) + 1]; });
        for (int r = 0; r < rowCount; ++r)
            listStart[static_cast<std::size_t>(r) + 1] += listStart[static_cast<std::size_t>(r)];
        std::vector<int>& changes = layer.changes;
        changes.resize(static_cast<std::size_t>(listStart.back()));
        std::vector<int>& listEnd = layer.listEnd;
        listEnd.assign(listStart.begin(), listStart.end() - 1);
        forEachChange([&](int r, int column) {
            int& end = listEnd[static_cast<std::size_t>(r)];
            // Columns arrive in order; one that several rows move at is listed once.
            if (end > listStart[static_cast<std::size_t>(r)] &&
                changes[static_cast<std::size_t>(end) - 1] == column)
                return;
            changes[static_cast<std::size_t>(end++)] = column;
        });
    }
    if (holding) {
        // Bounded, so that a batch of very many graphs does not hold their tables without end.
        constexpr std::size_t kMostHeldBytes = std::size_t{16} << 20;
        drawing.heldBytes += layer.bytes();
        if (drawing.heldBytes >= kMostHeldBytes) drawHeld();
        return;   // drawn, and reported, with the batch
    }
    drawGraphRows(layer, rowFrom, rowTo);
    pixelsChanged(clipPx);
}

void Bitmap::drawGraphRows(const held::GraphLayer& layer, int from, int to) {
    from = std::max(from, layer.rowFrom);
    to = std::min(to, layer.rowTo);
    if (from >= to) return;
    const int columnFrom = layer.columnFrom, columnTo = layer.columnTo;
    const std::vector<int>& limits = layer.limits;
    const bool vertical = layer.vertical;
    const std::ptrdiff_t stride = pixelBounds.right;
    const int shift = layer.stripShift;
    const bool whole = from == layer.rowFrom && to == layer.rowTo;
    // The line bands' pixels, gathered a vector at a time. No other region has them, so they need not be
    // visited in the order of the fills.
    const auto graphs = static_cast<std::size_t>(layer.graphCount);
    for (int g = 0; g < layer.graphCount; ++g) {
        BandPixels pixels(g, layer.graphCount, layer.bottom, layer.below);
        // Locals throughout: the composed pixels are stored through pointers the compiler cannot tell apart
        // from these tables.
        const int* start = layer.stripStart[g].data();
        const int* listed = layer.stripColumns[g].data();
        const LineBand* bands = layer.bands.data();
        const int* rows = limits.data() + 2 * g;
        const std::uint32_t* starts = layer.startByRow[g].data();
        const float* shares = layer.shareByRow.data();
        const int bandFrom = layer.bandFrom;
        std::uint32_t* const pixels0 = pixelData;
        for (int s = from >> shift; s <= (to - 1) >> shift; ++s) {
            const auto strip = static_cast<std::size_t>(s - layer.firstStrip);
            const int low = std::max(from, s << shift), high = std::min(to, (s + 1) << shift);
            for (int i = start[strip], n = start[strip + 1]; i < n; ++i) {
                const int column = listed[i];
                const auto c = static_cast<std::size_t>(column - columnFrom);
                const LineBand* columnBands = bands + c * graphs;
                std::uint32_t* at =
                    vertical ? pixels0 + static_cast<std::ptrdiff_t>(column) * stride : pixels0 + column;
                const std::ptrdiff_t step = vertical ? 1 : stride;
                // Down the columns of a wide bitmap each row is another cache line, which the hardware does
                // not fetch ahead: the lines a few columns on are asked for here, once per line's width. A
                // strip of a batch is in the cache already.
                constexpr int kAhead = 48;
                if (whole && !vertical && (c & 15) == 0 && column + kAhead < columnTo) {
                    const int* later = rows + 4 * (c + kAhead);
                    for (int r = std::max(later[0], low), e = std::min(later[1], high); r < e; ++r)
                        _mm_prefetch(reinterpret_cast<const char*>(at + kAhead + r * stride), _MM_HINT_T0);
                }
                for (int r = std::max(rows[4 * c], low), e = std::min(rows[4 * c + 1], high); r < e; ++r)
                    pixels.add({columnBands, at + r * step, starts[r - bandFrom], shares[r - bandFrom],
                                static_cast<float>(r)});
            }
        }
    }
    if (vertical || !(layer.aboveDrawn || layer.betweenDrawn || layer.belowDrawn)) return;
    const RowKernels& kernels = rowKernels();
    const auto fill = [&kernels](std::uint32_t* at, int count, std::uint32_t colour) {
        if (wideInUse && count >= 16)
            fillRowOverWide(at, count, colour);
        else
            kernels.fillRowOver(at, count, colour);
    };
    for (int r = from; r < to; ++r) {
        std::uint32_t* line = row(r);
        const auto i = static_cast<std::size_t>(r - layer.rowFrom);
        const int* change = layer.changes.data() + layer.listStart[i];
        const int* changeEnd = layer.changes.data() + layer.listEnd[i];
        int column = columnFrom;
        while (column < columnTo) {
            const int end = change != changeEnd ? *change++ : columnTo;
            const int* t = &limits[static_cast<std::size_t>(column - columnFrom) * 4];
            if (layer.aboveDrawn && r < t[0]) {
                if (layer.aboveByRow[i] != pixel::kTransparent)
                    fill(line + column, end - column, layer.aboveByRow[i]);
            } else if (layer.betweenDrawn && r >= t[1] && r < t[2]) {
                const auto at = static_cast<std::size_t>(column - columnFrom);
                sse::blendRowSpanOver(line + column, end - column, layer.betweenFrom.data() + at,
                                      layer.betweenStep.data() + at, r, layer.betweenTop, layer.betweenEnd);
            } else if (layer.belowDrawn && r >= t[3]) {
                if (layer.belowByRow[i] != pixel::kTransparent)
                    fill(line + column, end - column, layer.belowByRow[i]);
            }
            column = end;
        }
    }
}

void Bitmap::beginBatch() {
    if (!heldDrawing) heldDrawing = std::make_unique<held::Drawing>();
    // Strips of 128 to 256 KiB: every layer of a strip finds its rows in the cache the first one brought in.
    if (heldDrawing->depth++ == 0) {
        int shift = 3;
        while (shift < 30 && (std::int64_t{2} << shift) * width() <= 65536)
            ++shift;
        heldDrawing->stripShift = shift;
    }
}

void Bitmap::endBatch() {
    if (!heldDrawing || heldDrawing->depth == 0) return;
    if (--heldDrawing->depth == 0) drawHeldNow();
}

void Bitmap::drawHeldNow() {
    if (heldDrawing && !heldDrawing->empty()) drawHeld();
}

void Bitmap::drawHeld() {
    held::Drawing& drawing = *heldDrawing;
    const auto clipOf = [&drawing](const held::Drawing::Item& item) {
        return item.isLine ? drawing.lines[item.index].clipPx : drawing.layers[item.index]->clipPx;
    };
    int top = height(), bottom = 0;
    for (const held::Drawing::Item& item : drawing.order) {
        const BasicRect<int> c = clipOf(item);
        top = std::min(top, c.top);
        bottom = std::max(bottom, c.bottom);
    }
    const int stripRows = 1 << drawing.stripShift;
    for (int from = top >> drawing.stripShift << drawing.stripShift; from < bottom; from += stripRows) {
        const int to = from + stripRows;
        for (const held::Drawing::Item& item : drawing.order) {
            if (!item.isLine) {
                drawGraphRows(*drawing.layers[item.index], from, to);
                continue;
            }
            const held::Line& l = drawing.lines[item.index];
            BasicRect<int> c = l.clipPx;
            c.top = std::max(c.top, from);
            c.bottom = std::min(c.bottom, to);
            if (c.top < c.bottom)
                drawLineAlongMajor(c, l.start, l.minorStart, l.end, l.slope, l.half, l.prepared, l.majorIsX);
        }
    }
    for (const held::Drawing::Item& item : drawing.order)
        pixelsChanged(clipOf(item));
    drawing.order.clear();
    drawing.lines.clear();
    drawing.layerCount = 0;
    drawing.heldBytes = 0;
}

} // namespace gui
