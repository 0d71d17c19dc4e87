/*
 * Computes the same image steps as the scalar kernels, four floats at a time with SSE2, behind a
 * table of the same shape. Float buffers must start on 16 bytes and image strides must be
 * multiples of four floats, because the loads and stores are aligned ones; the output pixels need
 * no alignment. Leftover values are handled in three ways: through a tail loop, by working on into
 * the padding, or by storing just the lanes that are wanted. The blur runs over the rows first and
 * then the columns, and its gain is taken in the column pass for both.
 */
#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "kv70/framework/gui/DisplayKernels.h"

namespace Qaln::GUI::sse {

namespace {

// Both constants match the scalar kernels', so that either set shows the same levels.
constexpr float kSilenceDb = -120.0f;
constexpr float kOnsetDropDb = 10.0f;
// The natural logarithm of 0.1, -2.302585, times this gives -20 dB.
constexpr float kDbPerNeper = 8.6858896380650365f; // 20 / ln 10

// Picks lane by lane. The mask's lanes must be all ones or all zeros, as the comparisons leave
// them, since the bits of both values are merged.
__m128 select(__m128 mask, __m128 ifTrue, __m128 ifFalse) {
    return _mm_or_ps(_mm_and_ps(mask, ifTrue), _mm_andnot_ps(mask, ifFalse));
}

// The natural logarithm of four positive floats: the exponent apart, a polynomial in the mantissa around 1
// (the single-precision minimax one of the Cephes library), within a few units in the last place. Inlined, so
// that the polynomial's long chain of one group overlaps the next group's.
[[gnu::always_inline]] inline __m128 logarithm(__m128 x) {
    x = _mm_max_ps(x, _mm_set1_ps(1.17549435e-38f)); // no denormal: the exponent is read from the bits
    __m128i bits = _mm_castps_si128(x);
    // The maximum above also lifts negative lanes, so the sign bit is clear and the shift leaves
    // the biased exponent alone. For 8 that is 130, and 130 - 127 = 3.
    __m128i exponent = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0x7f));
    // The mantissa bits get the exponent of 0.5, so 8 leaves 0.5 here.
    bits = _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007fffff)), _mm_set1_epi32(0x3f000000));
    x = _mm_castsi128_ps(bits); // mantissa in [0.5, 1)
    // One more, because the mantissa was taken from [0.5, 1) and not [1, 2): 8 is 0.5 · 2^4.
    __m128 e = _mm_add_ps(_mm_cvtepi32_ps(exponent), _mm_set1_ps(1.0f));
    const __m128 below = _mm_cmplt_ps(x, _mm_set1_ps(0.707106781186547524f));
    // Kept before 1 is taken off: adding it afterwards gives 2x - 1 for the small mantissas, and
    // their exponent drops by one to match. For 8 this leaves x = 0 and e = 3.
    const __m128 doubled = _mm_and_ps(x, below);
    x = _mm_sub_ps(x, _mm_set1_ps(1.0f));
    e = _mm_sub_ps(e, _mm_and_ps(_mm_set1_ps(1.0f), below));
    x = _mm_add_ps(x, doubled); // mantissa in [√½, √2) less 1
    const __m128 z = _mm_mul_ps(x, x);
    // Written out: a loop over a table of the factors is kept as one, reading the table back from the stack.
    __m128 y = _mm_set1_ps(7.0376836292e-2f);
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(-1.1514610310e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(1.1676998740e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(-1.2420140846e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(1.4249322787e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(-1.6668057665e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(2.0000714765e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(-2.4999993993e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(3.3333331174e-1f));
    // The logarithm of 1 + x is put together as x - x²/2 + x³ · P(x), with P the polynomial just
    // evaluated; this is its last term.
    y = _mm_mul_ps(_mm_mul_ps(y, x), z);
    // ln 2 is split into 0.693359375 and this small correction. The large part has so few bits
    // that its product with e is exact, and it is added last so that the small terms are not
    // rounded away early.
    y = _mm_add_ps(y, _mm_mul_ps(e, _mm_set1_ps(-2.12194440e-4f)));
    y = _mm_sub_ps(y, _mm_mul_ps(z, _mm_set1_ps(0.5f)));
    x = _mm_add_ps(x, y);
    return _mm_add_ps(x, _mm_mul_ps(e, _mm_set1_ps(0.693359375f)));
}

// Turns four rows into four columns in place. Doing it twice restores the first layout, which the
// row blur relies on to write its blocks back.
void transpose(__m128& a, __m128& b, __m128& c, __m128& d) {
    _MM_TRANSPOSE4_PS(a, b, c, d);
}

[[gnu::always_inline]] inline __m128 decibels(__m128 factors, __m128 column) {
    const __m128 value = _mm_mul_ps(factors, column);
    const __m128 zero = _mm_cmpeq_ps(value, _mm_setzero_ps());
    // The logarithm is computed for the zero lanes too, from the smallest normal float, and the
    // mask then replaces that result.
    return select(zero, _mm_set1_ps(kSilenceDb), _mm_mul_ps(logarithm(value), _mm_set1_ps(kDbPerNeper)));
}

} // namespace

void levelsToDb(float* column, const float* factors, std::int32_t count) {
    // A count of 15 gives 8 here and 12 below: one pass of eight, one group of four, and three
    // single values at the end. The single loads clear the upper lanes, and just the lowest lane
    // is stored.
    const std::int32_t pairs = count & ~7;
    const std::int32_t whole = count & ~3;
    // Two groups a pass: the logarithm is one long dependent chain, and a second chain fills its waits.
    for (std::int32_t r = 0; r < pairs; r += 8) {
        const __m128 first = decibels(_mm_load_ps(factors + r), _mm_load_ps(column + r));
        const __m128 second = decibels(_mm_load_ps(factors + r + 4), _mm_load_ps(column + r + 4));
        _mm_store_ps(column + r, first);
        _mm_store_ps(column + r + 4, second);
    }
    for (std::int32_t r = pairs; r < whole; r += 4)
        _mm_store_ps(column + r, decibels(_mm_load_ps(factors + r), _mm_load_ps(column + r)));
    // The tail, one lane at a time through the same arithmetic.
    for (std::int32_t r = whole; r < count; ++r)
        _mm_store_ss(column + r, decibels(_mm_load_ss(factors + r), _mm_load_ss(column + r)));
}

// Works as the scalar one does, in place, with peak holding the raw levels of the previous column,
// or null to compare with nothing.
void columnLevels(float* column, float* peak, std::int32_t count, float low, float high) {
    const float range = high - low;
    const std::int32_t whole = count & ~3;
    const __m128 lowest = _mm_set1_ps(low);
    const __m128 highest = _mm_set1_ps(high);
    const __m128 span = _mm_set1_ps(range);
    const __m128 drop = _mm_set1_ps(kOnsetDropDb);
    // With low equal to high the division would be 0 / 0, so the whole column becomes 0 instead.
    const bool empty = range == 0.0f;
    for (std::int32_t r = 0; r < whole; r += 4) {
        __m128 value = _mm_load_ps(column + r);
        if (peak != nullptr) {
            // Read before the next line overwrites it with this column's level.
            const __m128 stored = _mm_load_ps(peak + r);
            _mm_store_ps(peak + r, value);
            // An equal level counts as not risen: -20 after -20 is shown as -30.
            value = select(_mm_cmpgt_ps(value, stored), value, _mm_sub_ps(stored, drop));
        }
        value = _mm_min_ps(_mm_max_ps(value, lowest), highest);
        _mm_store_ps(column + r, empty ? _mm_setzero_ps() : _mm_div_ps(_mm_sub_ps(value, lowest), span));
    }
    // The last one to three values follow the same steps, peak included.
    for (std::int32_t r = whole; r < count; ++r) {
        float value = column[r];
        if (peak != nullptr) {
            const float stored = peak[r];
            peak[r] = value;
            if (!(value > stored)) value = stored - kOnsetDropDb;
        }
        value = std::min(std::max(value, low), high);
        column[r] = empty ? 0.0f : (value - low) / range;
    }
}

// There is no tail loop: a count of 10 reads and writes 12 floats, so all three buffers must reach
// up to the next multiple of four.
void morph(const float* previous, const float* decay, float* shown, std::int32_t count, float m) {
    const __m128 keep = _mm_set1_ps(1.0f - m);
    const __m128 take = _mm_set1_ps(m);
    for (std::int32_t i = 0; i < count; i += 4)
        _mm_store_ps(shown + i, _mm_add_ps(_mm_mul_ps(_mm_load_ps(previous + i), keep),
                                           _mm_mul_ps(_mm_load_ps(decay + i), take)));
}

// Whole groups of four here as well, so the buffers need the same room past count. Each value is
// shown · (live · first + second): 0.8 and 0.5 with factors 1 and 0.25 give 0.6.
void combine(const float* live, const float* shown, float* combined, std::int32_t count, float first,
             float second) {
    const __m128 f1 = _mm_set1_ps(first);
    const __m128 f2 = _mm_set1_ps(second);
    for (std::int32_t i = 0; i < count; i += 4) {
        const __m128 s = _mm_load_ps(shown + i);
        _mm_store_ps(combined + i,
                     _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_load_ps(live + i), f1), s), _mm_mul_ps(s, f2)));
    }
}

namespace {

// Four rows at once, one row a lane: blocks of four values are turned so that a vector holds one column of
// the four rows, the recursion runs down the block, and the block is turned back. Groups of four rows go side
// by side, the other groups' work filling the waits of each group's chain of multiplies and adds.
template <int groups>
void blurRowGroups(float* image, std::int32_t width, std::int32_t stride, const BlurCoefficients& c) {
    float* rows[4 * groups];
    // Lane r of a group's vectors belongs to its row r throughout.
    for (int r = 0; r < 4 * groups; ++r)
        rows[r] = image + static_cast<std::ptrdiff_t>(r) * stride;
    const __m128 b = _mm_set1_ps(c.b);
    const __m128 edge = _mm_set1_ps(c.edge);
    // The columns from here to width, up to three, are gathered one at a time. A width of 10 has
    // blocks at 0 and 4 and single columns 8 and 9.
    const std::int32_t whole = width & ~3;
    // Collects column k of a group's four rows, the layout a transposed block has, so that single
    // columns and blocks can hand y on to each other.
    auto gather = [&](int g, std::int32_t k) {
        float* const* four = rows + 4 * g;
        return _mm_setr_ps(four[0][k], four[1][k], four[2][k], four[3][k]);
    };
    auto scatter = [&](int g, std::int32_t k, __m128 v) {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, v);
        for (int lane = 0; lane < 4; ++lane)
            rows[4 * g + lane][k] = lanes[lane];
    };
    // Forward.
    __m128 y[groups];
    // The zeros are placeholders: column 0 takes the edge factor and does not read y.
    for (int g = 0; g < groups; ++g)
        y[g] = _mm_setzero_ps();
    for (std::int32_t k = 0; k < whole; k += 4) {
        for (int g = 0; g < groups; ++g) {
            float* const* four = rows + 4 * g;
            __m128 v0 = _mm_load_ps(four[0] + k), v1 = _mm_load_ps(four[1] + k);
            __m128 v2 = _mm_load_ps(four[2] + k), v3 = _mm_load_ps(four[3] + k);
            transpose(v0, v1, v2, v3);
            // After the turn v0 to v3 are columns k to k + 3. The first one continues from the
            // last column of the block before, kept in y; column 0 has none before it and is
            // scaled by the edge.
            v0 = k == 0 ? _mm_mul_ps(v0, edge) : _mm_add_ps(v0, _mm_mul_ps(b, y[g]));
            v1 = _mm_add_ps(v1, _mm_mul_ps(b, v0));
            v2 = _mm_add_ps(v2, _mm_mul_ps(b, v1));
            v3 = _mm_add_ps(v3, _mm_mul_ps(b, v2));
            // Carried into the next block, or into the single columns after the last one.
            y[g] = v3;
            transpose(v0, v1, v2, v3);
            _mm_store_ps(four[0] + k, v0), _mm_store_ps(four[1] + k, v1);
            _mm_store_ps(four[2] + k, v2), _mm_store_ps(four[3] + k, v3);
        }
    }
    for (int g = 0; g < groups; ++g) {
        for (std::int32_t k = whole; k < width; ++k) {
            const __m128 x = gather(g, k);
            y[g] = k == 0 ? _mm_mul_ps(x, edge) : _mm_add_ps(x, _mm_mul_ps(b, y[g]));
            scatter(g, k, y[g]);
        }
        // Backward: the tail past the whole blocks first.
        y[g] = _mm_mul_ps(gather(g, width - 1), edge);
        // Written back at once, because with a width divisible by four this column lies in the
        // last block, which loads it again from memory.
        scatter(g, width - 1, y[g]);
        // Does nothing when width is a multiple of four, as width - 2 is then already below whole.
        for (std::int32_t k = width - 2; k >= whole; --k) {
            y[g] = _mm_add_ps(gather(g, k), _mm_mul_ps(b, y[g]));
            scatter(g, k, y[g]);
        }
    }
    // Blocks run from right to left and y holds the column just right of the block. For widths
    // under four the loop does not run, the single columns having done the whole row.
    for (std::int32_t k = whole - 4; k >= 0; k -= 4) {
        for (int g = 0; g < groups; ++g) {
            float* const* four = rows + 4 * g;
            __m128 v0 = _mm_load_ps(four[0] + k), v1 = _mm_load_ps(four[1] + k);
            __m128 v2 = _mm_load_ps(four[2] + k), v3 = _mm_load_ps(four[3] + k);
            transpose(v0, v1, v2, v3);
            // The row's last column already has its edge factor and no right neighbour, so it is
            // left as loaded. With a width of 8 this is the block at 4, where k + 3 is 7; with a
            // width of 10 column 7 takes its share of column 8.
            if (k + 3 != width - 1) v3 = _mm_add_ps(v3, _mm_mul_ps(b, y[g]));
            v2 = _mm_add_ps(v2, _mm_mul_ps(b, v3));
            v1 = _mm_add_ps(v1, _mm_mul_ps(b, v2));
            v0 = _mm_add_ps(v0, _mm_mul_ps(b, v1));
            y[g] = v0;
            transpose(v0, v1, v2, v3);
            _mm_store_ps(four[0] + k, v0), _mm_store_ps(four[1] + k, v1);
            _mm_store_ps(four[2] + k, v2), _mm_store_ps(four[3] + k, v3);
        }
    }
}

// Vectors four columns each, n side by side, down the rows and back up, the gain taken on the way back: the
// recursion of one vector waits on its multiply and add each row, and the strip's other vectors fill the
// waits, with whole cache lines read at a time.
template <int n>
void blurColumns(float* image, std::int32_t stride, std::int32_t height, const BlurCoefficients& c) {
    // Each lane is a column of its own, so unlike the row pass this one needs no turning of
    // blocks. It expects a height of at least 1, which blur checks.
    const __m128 b = _mm_set1_ps(c.b);
    const __m128 edge = _mm_set1_ps(c.edge);
    const __m128 gain = _mm_set1_ps(c.gain);
    __m128 y[n];
    for (int v = 0; v < n; ++v) {
        y[v] = _mm_mul_ps(_mm_load_ps(image + 4 * v), edge);
        _mm_store_ps(image + 4 * v, y[v]);
    }
    for (std::int32_t k = 1; k < height; ++k) {
        float* row = image + static_cast<std::ptrdiff_t>(k) * stride;
        for (int v = 0; v < n; ++v) {
            y[v] = _mm_add_ps(_mm_load_ps(row + 4 * v), _mm_mul_ps(b, y[v]));
            _mm_store_ps(row + 4 * v, y[v]);
        }
    }
    float* last = image + static_cast<std::ptrdiff_t>(height - 1) * stride;
    for (int v = 0; v < n; ++v) {
        // y still holds the last row from the way down, so it need not be loaded again.
        y[v] = _mm_mul_ps(y[v], edge);
        // Memory takes the value with the gain and y keeps it without: the row above must add b
        // times the unscaled value, or the gain would build up from row to row.
        _mm_store_ps(last + 4 * v, _mm_mul_ps(y[v], gain));
    }
    for (std::int32_t k = height - 2; k >= 0; --k) {
        float* row = image + static_cast<std::ptrdiff_t>(k) * stride;
        for (int v = 0; v < n; ++v) {
            // The row in memory still holds the result of the way down; it is read here before its
            // final value replaces it.
            y[v] = _mm_add_ps(_mm_load_ps(row + 4 * v), _mm_mul_ps(b, y[v]));
            _mm_store_ps(row + 4 * v, _mm_mul_ps(y[v], gain));
        }
    }
}

// For the up to three rows that fill no group of four. It leaves the gain out, as the grouped rows
// do, because the column pass applies it.
void blurOneRow(float* row, std::int32_t width, const BlurCoefficients& c) {
    row[0] = row[0] * c.edge;
    for (std::int32_t k = 1; k < width; ++k)
        row[k] = row[k] + c.b * row[k - 1];
    row[width - 1] = row[width - 1] * c.edge;
    for (std::int32_t k = width - 2; k >= 0; --k)
        row[k] = row[k] + c.b * row[k + 1];
}

} // namespace

void blur(float* image, std::int32_t width, std::int32_t stride, std::int32_t height,
          const BlurCoefficients& c) {
    if (width <= 0 || height <= 0) return;
    // Rows go by eight, then four, then one: a height of 15 takes rows 0 to 7 together, 8 to 11
    // together, and 12 to 14 singly.
    const std::int32_t rowPairs = height & ~7;
    const std::int32_t rowGroups = height & ~3;
    for (std::int32_t y = 0; y < rowPairs; y += 8)
        blurRowGroups<2>(image + static_cast<std::ptrdiff_t>(y) * stride, width, stride, c);
    for (std::int32_t y = rowPairs; y < rowGroups; y += 4)
        blurRowGroups<1>(image + static_cast<std::ptrdiff_t>(y) * stride, width, stride, c);
    for (std::int32_t y = rowGroups; y < height; ++y)
        blurOneRow(image + static_cast<std::ptrdiff_t>(y) * stride, width, c);
    // The columns cover the stride, padding included, so no partial vector is needed at the right
    // border. A stride of 28 gives one strip of 16 and three vectors at 16, 20 and 24. Padding
    // stays out of the visible columns, since the row pass stops at width.
    const std::int32_t strips = stride & ~15;
    for (std::int32_t x = 0; x < strips; x += 16)
        blurColumns<4>(image + x, stride, height, c);
    for (std::int32_t x = strips; x < stride; x += 4)
        blurColumns<1>(image + x, stride, height, c);
}

void colourMap(const float* image, std::int32_t width, std::int32_t stride, std::int32_t height,
               std::uint32_t* pixels, std::int32_t pixelStride, const ColourMapping& mapping) {
    const std::int32_t d = mapping.dominant;
    const __m128 dominantFactor = _mm_set1_ps(mapping.weights[d]);
    const __m128 scale = _mm_set1_ps(mapping.scale);
    const __m128 full = _mm_set1_ps(255.0f);
    const __m128 zero = _mm_setzero_ps();
    __m128 weights[3];
    __m128 bases[3];
    for (int channel = 0; channel < 3; ++channel) {
        weights[channel] = _mm_set1_ps(mapping.weights[channel]);
        bases[channel] = _mm_set1_ps(mapping.bases[channel]);
    }
    // Gives a channel's level as four integers. The conversion cuts the fraction off as the scalar
    // cast does: 137.5 becomes 137.
    auto level = [&](__m128 cd, int channel) {
        const __m128 c = channel == d ? cd : _mm_mul_ps(weights[channel], cd);
        return _mm_cvttps_epi32(
            _mm_min_ps(_mm_add_ps(_mm_max_ps(_mm_mul_ps(c, full), zero), bases[channel]), full));
    };
    // Groups that start before this lie wholly inside the row and are stored in one go.
    const std::int32_t whole = width & ~3;
    for (std::int32_t y = 0; y < height; ++y) {
        const float* row = image + static_cast<std::ptrdiff_t>(y) * stride;
        std::uint32_t* out = pixels + static_cast<std::ptrdiff_t>(y) * pixelStride;
        // The row's last group may reach into the stride's padding: its lanes past width are not stored.
        for (std::int32_t x = 0; x < width; x += 4) {
            const __m128 cd = _mm_mul_ps(_mm_mul_ps(_mm_load_ps(row + x), dominantFactor), scale);
            __m128i pixel = _mm_set1_epi32(static_cast<int>(0xFF000000u));
            // Channel 0 goes to bits 16 to 23, channel 1 to bits 8 to 15 and channel 2 to the
            // lowest eight, under an alpha of 255.
            pixel = _mm_or_si128(pixel, _mm_slli_epi32(level(cd, 0), 16));
            pixel = _mm_or_si128(pixel, _mm_slli_epi32(level(cd, 1), 8));
            pixel = _mm_or_si128(pixel, level(cd, 2));
            if (x < whole) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), pixel);
            } else {
                // With a width of 6 the group at 4 passes through this buffer and just its first
                // two lanes are copied, so the pixels after the row's end stay as they were.
                alignas(16) std::uint32_t lanes[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(lanes), pixel);
                for (std::int32_t lane = 0; x + lane < width; ++lane)
                    out[x + lane] = lanes[lane];
            }
        }
    }
}

// The entries are matched by position, so their order must follow the fields of DisplayKernelSet,
// as in the scalar table.
const DisplayKernelSet kernels = {"sse", levelsToDb, columnLevels, morph, combine, blur, colourMap};

} // namespace Qaln::GUI::sse
