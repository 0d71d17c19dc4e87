#pragma once

#include <cstdint>

/** A row loop of the graph renderer beside the public ones (`dravenlit/gui/PixelKernels.h`), with the same
    rules: any alignment, nothing beyond count pixels touched, the SSE loop byte for byte the plain one. */
namespace gui {

inline namespace sse {

/** Pixel i gets the colour between a and b at weight coverage::spanWeight(row, from[i], step[i]) (0-256, mixed
    as crossfadeRow), composited over it: one row of a fill whose span gradient runs down each column from its
    own start. */
void blendRowSpanOver(std::uint32_t* dst, int count, const int* from, const std::int64_t* step, int row,
                      std::uint32_t a, std::uint32_t b);

} // namespace sse

namespace scalar {

void blendRowSpanOver(std::uint32_t* dst, int count, const int* from, const std::int64_t* step, int row,
                      std::uint32_t a, std::uint32_t b);

} // namespace scalar

} // namespace gui
