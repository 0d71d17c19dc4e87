#pragma once

#include <cstdint>

/** The row loops of the software renderer, on stored pixels (`dravenlit/gui/PixelFormat.h`). Free functions
    without state; any alignment of any row (the loops take four pixels a step once the destination is 16-byte
    aligned); a count of 0 or less touches nothing; nothing beyond count pixels is read or written. Results are
    byte for byte those of the plain loops in `gui::scalar`, which the tests and benchmarks compare with.

    `gui::blendRowOver` and the other unqualified names are the SSE loops (the inline namespace `sse`). */
namespace gui {

inline namespace sse {

/** D := (S with alpha byte 0) + div255(D x S.A'), saturated. */
void blendRowOver(std::uint32_t* dst, const std::uint32_t* src, int count);
/** The source scaled by alpha (0-255) first: colour div255(S x a), inverted alpha k = 255 - a + div255(a x
    S.A'); D := colour + div255(D x k), saturated. Alpha 0 leaves D as it is. */
void blendRowOverAlpha(std::uint32_t* dst, const std::uint32_t* src, int count, int alpha);
/** As blendRowOverAlpha with the coverage div255(alpha x (255 - M.A')) of each mask pixel. */
void blendRowMasked(std::uint32_t* dst, const std::uint32_t* src, const std::uint32_t* mask, int count, int alpha);
/** One stored pixel over every pixel of the row. */
void fillRowOver(std::uint32_t* dst, int count, std::uint32_t pixel);
/** pattern[(firstColumn + i) & 3] over pixel i: the four dithered variants of one gradient colour. */
void fillRowPatternOver(std::uint32_t* dst, int count, const std::uint32_t pattern[4], int firstColumn);
/** All four bytes: (a x (256 - weight) + b x weight) >> 8, weight 0-256. */
void crossfadeRow(std::uint32_t* dst, const std::uint32_t* a, const std::uint32_t* b, int count, int weight);
/** The blend of a and b as crossfadeRow, composited over D: one row of column gradients. */
void blendRowMixOver(std::uint32_t* dst, const std::uint32_t* a, const std::uint32_t* b, int count, int weight);

} // namespace sse

namespace scalar {

void blendRowOver(std::uint32_t* dst, const std::uint32_t* src, int count);
void blendRowOverAlpha(std::uint32_t* dst, const std::uint32_t* src, int count, int alpha);
void blendRowMasked(std::uint32_t* dst, const std::uint32_t* src, const std::uint32_t* mask, int count, int alpha);
void fillRowOver(std::uint32_t* dst, int count, std::uint32_t pixel);
void fillRowPatternOver(std::uint32_t* dst, int count, const std::uint32_t pattern[4], int firstColumn);
void crossfadeRow(std::uint32_t* dst, const std::uint32_t* a, const std::uint32_t* b, int count, int weight);
void blendRowMixOver(std::uint32_t* dst, const std::uint32_t* a, const std::uint32_t* b, int count, int weight);

} // namespace scalar

/** The row loops the renderer calls: the SSE set, or the plain one for reference images and for measuring the
    whole renderer on it. Interface thread. */
struct RowKernels {
    decltype(&sse::blendRowOver) blendRowOver;
    decltype(&sse::blendRowOverAlpha) blendRowOverAlpha;
    decltype(&sse::blendRowMasked) blendRowMasked;
    decltype(&sse::fillRowOver) fillRowOver;
    decltype(&sse::fillRowPatternOver) fillRowPatternOver;
    decltype(&sse::crossfadeRow) crossfadeRow;
    decltype(&sse::blendRowMixOver) blendRowMixOver;
};

const RowKernels& rowKernels();
/** true: the renderer uses the plain loops until set back. */
void useReferenceRowKernels(bool useReference);

} // namespace gui
