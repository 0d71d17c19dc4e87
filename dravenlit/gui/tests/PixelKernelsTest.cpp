/*
 * Runs the SSE row kernels on generated pixels and holds them to the scalar ones byte for byte. A
 * Rows object makes its inputs and a destination row between guards from a seed, and kKernels
 * adapts kernels of different signatures to one function type. The first test copies a Rows before
 * running, so that both kernels start from equal data, and then compares the whole storage. Two
 * further tests run SSE kernels alone, where the right result is known without a reference.
 */
#include "dravenlit/gui/PixelKernels.h"
#include "dravenlit/gui/src/Coverage.h"
#include "dravenlit/gui/src/PixelKernelsSpan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace gui {
namespace {

// Four 32-bit pixels fill one SSE register, so counts around multiples of 4 leave different
// remainders: 15 leaves 3 pixels over, 16 none, 17 one.
constexpr int kCounts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 63, 255, 256, 257};
// Both ends and both sides of the middle: the weight a + (a >> 7) used below steps from 127 to 129
// between alpha 127 and 128, and reaches 256 at 255.
constexpr int kAlphas[] = {0, 1, 127, 128, 254, 255};
constexpr std::uint32_t kGuard = 0xDEADBEEFu;
// Has to exceed the largest row offset, 3: the row starts at kPad + offset, which leaves 8 -
// offset guards behind it, at least 5.
constexpr int kPad = 8;

/** Rows of pixels at every misalignment, with guard pixels around the destination. Each source row is exactly
    its offset plus count pixels long, so that a read beyond the count shows under a sanitizer. */
struct Rows {
    /** opaque: the pattern has no alpha; runs: the source is runs of opaque, transparent and other pixels, as
        a picture's inside and its empty corners. */
    enum class Pattern { random, opaque, runs };

    // sourceOffset has to be 0 to 3, as maskOffset is 3 minus it and must not go negative. For 0
    // the second row starts at 1 and the mask at 3, so the inputs differ in alignment.
    Rows(int count, int rowOffset, int sourceOffset, bool validOnly, unsigned seed, Pattern patternKind = Pattern::random)
        : storage(static_cast<std::size_t>(count + 2 * kPad), kGuard), srcOffset(sourceOffset),
          otherOffset((sourceOffset + 1) & 3), maskOffset(3 - sourceOffset), offset(rowOffset) {
        std::mt19937 engine(seed);
        auto random = [&engine] { return static_cast<std::uint32_t>(engine()); };
        auto pixel = [&]() -> std::uint32_t {
            const std::uint32_t v = random();
            if (!validOnly) return v;
            // Premultiplied: every colour byte at most the alpha; some fully opaque or transparent.
            const std::uint32_t a = (v & 3) == 0 ? 255 : ((v & 3) == 1 ? 0 : (v >> 24));
            // The top byte holds 255 minus alpha: opaque gives 0x00, transparent gives 0xFF000000
            // with zero colours.
            std::uint32_t out = (255 - a) << 24;
            // Scaling by the alpha keeps a colour byte within it: 200 at alpha 128 becomes 200 *
            // 128 / 255 = 100.
            for (int i = 0; i < 3; ++i)
                out |= ((random() & 0xFF) * a / 255) << (8 * i);
            return out;
        };
        for (int i = 0; i < count; ++i)
            storage[static_cast<std::size_t>(kPad + rowOffset + i)] = pixel();
        // Also fills the pixels before rowStart, so a test may read count pixels from the vector's
        // start as well.
        auto fill = [&](std::vector<std::uint32_t>& row, int rowStart) {
            row.resize(static_cast<std::size_t>(rowStart + count));
            for (auto& p : row) p = pixel();
        };
        fill(src, srcOffset);
        if (patternKind == Pattern::runs)
            for (std::size_t i = 0; i < src.size();) {
                // One number gives the run's length, 1 to 11, and its kind: 25 makes 25 % 11 + 1 =
                // 4 pixels of kind 25 % 4 = 1, opaque ones.
                const std::uint32_t v = random();
                const std::size_t end = std::min(src.size(), i + 1 + v % 11);
                // Kind 2 has no alpha but colour bytes, which an invalid source still adds.
                for (; i < end; ++i)
                    src[i] = v % 4 == 0   ? 0xFF000000u
                             : v % 4 == 1 ? random() & 0x00FFFFFFu
                             : v % 4 == 2 ? 0xFF000000u | (random() & 0x00FFFFFFu)
                                          : pixel();
            }
        fill(other, otherOffset);
        fill(mask, maskOffset);
        for (auto& p : pattern) p = patternKind == Pattern::opaque ? random() & 0x00FFFFFFu : pixel();
    }
    // The pointers are worked out from the offsets at each call, so a copied Rows points into its
    // own vectors.
    std::uint32_t* dst() { return storage.data() + kPad + offset; }
    const std::uint32_t* source() const { return src.data() + srcOffset; }
    const std::uint32_t* second() const { return other.data() + otherOffset; }
    const std::uint32_t* coverage() const { return mask.data() + maskOffset; }

    std::vector<std::uint32_t> storage;
    std::vector<std::uint32_t> src, other, mask;
    std::uint32_t pattern[4] = {};
    int srcOffset, otherOffset, maskOffset, offset;
};

using Kernel = void (*)(std::uint32_t* dst, const Rows& rows, int count, int alpha, bool reference);

struct KernelCase {
    const char* name;
    Kernel run;
    Rows::Pattern pattern = Rows::Pattern::random;
};

// The lambdas capture nothing and so convert to plain function pointers; those for kernels without
// an alpha ignore it. Pattern starts of srcOffset + 5 run from 5 to 8 and so meet each remainder
// modulo 4.
const KernelCase kKernels[] = {
    {"blendRowOver",
     [](std::uint32_t* d, const Rows& r, int n, int, bool ref) {
         (ref ? scalar::blendRowOver : sse::blendRowOver)(d, r.source(), n);
     }},
    {"blendRowOver runs of opaque and transparent pixels",
     [](std::uint32_t* d, const Rows& r, int n, int, bool ref) {
         (ref ? scalar::blendRowOver : sse::blendRowOver)(d, r.source(), n);
     },
     Rows::Pattern::runs},
    {"blendRowOverAlpha",
     [](std::uint32_t* d, const Rows& r, int n, int a, bool ref) {
         (ref ? scalar::blendRowOverAlpha : sse::blendRowOverAlpha)(d, r.source(), n, a);
     }},
    {"blendRowMasked",
     [](std::uint32_t* d, const Rows& r, int n, int a, bool ref) {
         (ref ? scalar::blendRowMasked : sse::blendRowMasked)(d, r.source(), r.coverage(), n, a);
     }},
    {"fillRowOver",
     [](std::uint32_t* d, const Rows& r, int n, int, bool ref) {
         (ref ? scalar::fillRowOver : sse::fillRowOver)(d, n, r.pattern[0]);
     }},
    {"fillRowPatternOver",
     [](std::uint32_t* d, const Rows& r, int n, int, bool ref) {
         (ref ? scalar::fillRowPatternOver : sse::fillRowPatternOver)(d, n, r.pattern, r.srcOffset + 5);
     }},
    {"fillRowPatternOver opaque (stored without reading)",
     [](std::uint32_t* d, const Rows& r, int n, int, bool ref) {
         (ref ? scalar::fillRowPatternOver : sse::fillRowPatternOver)(d, n, r.pattern, r.srcOffset + 5);
     },
     Rows::Pattern::opaque},
    {"crossfadeRow",
     [](std::uint32_t* d, const Rows& r, int n, int a, bool ref) {
         (ref ? scalar::crossfadeRow : sse::crossfadeRow)(d, r.source(), r.second(), n, a + (a >> 7));
     }},
    {"blendRowMixOver",
     [](std::uint32_t* d, const Rows& r, int n, int a, bool ref) {
         (ref ? scalar::blendRowMixOver : sse::blendRowMixOver)(d, r.source(), r.second(), n, a + (a >> 7));
     }},
    {"blendRowSpanOver",
     [](std::uint32_t* d, const Rows& r, int n, int a, bool ref) {
         // Span starts around the row (before, at and after it) and lengths from empty to long, so that the
         // weights run from clamped at 0 through the ramp to clamped at 256.
         std::vector<int> from(static_cast<std::size_t>(n));
         std::vector<std::int64_t> step(static_cast<std::size_t>(n));
         for (int i = 0; i < n; ++i) {
             const std::uint32_t v = r.source()[i], u = r.second()[i];
             // Some far off, for products beyond 2^31 and 2^32.
             const int far[4] = {-10000, 10000, -300, 0};
             // Five of the eight remainders add nothing and leave the start near the row: at alpha
             // 128 it lies between 88 and 151. The other three shift it by -10000, 10000 or -300.
             from[static_cast<std::size_t>(i)] = a - 40 + static_cast<int>(v % 64) + far[(v >> 8) % 8 < 4 ? (v >> 8) % 8 : 3];
             // The second argument lies from 2 below the start to 67 above it, so empty and
             // reversed spans come up as well.
             step[static_cast<std::size_t>(i)] =
                 coverage::spanStep(from[static_cast<std::size_t>(i)], from[static_cast<std::size_t>(i)] - 2 + static_cast<int>(u % 70));
         }
         (ref ? scalar::blendRowSpanOver : sse::blendRowSpanOver)(d, n, from.data(), step.data(), a, r.pattern[1],
                                                                  r.pattern[2]);
     }},
};

TEST(PixelKernels, sseMatchesTheReferenceAtEveryCountAlignmentAndAlpha) {
    unsigned seed = 1;
    for (const KernelCase& kernel : kKernels)
        for (bool validOnly : {true, false})
            for (int count : kCounts)
                for (int offset = 0; offset < 4; ++offset)
                    for (int alpha : kAlphas) {
                        SCOPED_TRACE(std::string(kernel.name) + " count " + std::to_string(count) + " offset " +
                                     std::to_string(offset) + " alpha " + std::to_string(alpha) +
                                     (validOnly ? " premultiplied" : " any bytes"));
                        // The source offset is one ahead of the destination's, modulo 4, so the
                        // two rows never share an alignment. Each case has its own seed, yet every
                        // run of the test repeats the same pixels.
                        Rows fast(count, offset, (offset + 1) & 3, validOnly, ++seed, kernel.pattern);
                        Rows plain = fast;
                        kernel.run(fast.dst(), fast, count, alpha, false);
                        kernel.run(plain.dst(), plain, count, alpha, true);
                        // The guards around the row are in the compared storage too.
                        ASSERT_EQ(fast.storage, plain.storage);
                        // Equal storage alone would pass if both kernels overwrote the same
                        // neighbour, so the pixels next to the row are checked for themselves.
                        ASSERT_EQ(fast.storage[kPad + offset - 1], kGuard);
                        ASSERT_EQ(fast.storage[static_cast<std::size_t>(kPad + offset + count)], kGuard);
                    }
}

TEST(PixelKernels, alphaZeroAndTransparentSourcesLeaveTheRowAlone) {
    Rows rows(37, 1, 0, true, 99);
    const std::vector<std::uint32_t> before = rows.storage;
    // 0xFF000000 is a pixel of alpha 0; it serves here as a mask without coverage and as a source.
    const std::vector<std::uint32_t> transparent(40, 0xFF000000u);
    sse::blendRowOverAlpha(rows.dst(), rows.source(), 37, 0);
    sse::blendRowMasked(rows.dst(), rows.src.data(), rows.mask.data(), 37, 0);
    sse::blendRowMasked(rows.dst(), rows.src.data(), transparent.data(), 37, 255);
    sse::blendRowOver(rows.dst(), transparent.data(), 37);
    sse::fillRowOver(rows.dst(), 37, 0xFF000000u);
    // The calls work on one row in turn, so a change that one of them leaves behind shows here.
    EXPECT_EQ(rows.storage, before);
}

TEST(PixelKernels, crossfadeEndsGiveEitherRowExactly) {
    Rows rows(29, 2, 0, false, 5);
    sse::crossfadeRow(rows.dst(), rows.src.data(), rows.other.data(), 29, 0);
    EXPECT_TRUE(std::equal(rows.dst(), rows.dst() + 29, rows.src.data()));
    // The row holds the first source by now, so this call has to replace it all; the full weight
    // is 256, not 255.
    sse::crossfadeRow(rows.dst(), rows.src.data(), rows.other.data(), 29, 256);
    EXPECT_TRUE(std::equal(rows.dst(), rows.dst() + 29, rows.other.data()));
}

} // namespace
} // namespace gui
