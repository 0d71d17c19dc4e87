#pragma once

#include <cstdint>

// The rectangle fill under every fill, span and outline of a picture, once plain and once with SSE2 (which every
// x86-64 processor has, and which also serves the SSE feature bit). Both give the same pixels: an opaque colour
// is stored, alpha 0 changes nothing, any other alpha a gives (colour * a + destination * (256 - a)) >> 8 per
// colour channel and alpha 0. The packed code runs only for runs of kPackedRunMinimum pixels and more.
namespace Zh::Rwo {

inline constexpr std::int32_t kPackedRunMinimum = 32;

/** pixels: the picture's first pixel, pictureWidth pixels a row; the rectangle lies inside the picture. Two or
    more rows narrower than the picture are filled row by row, anything else as one run of w * h pixels. */
using FillRoutine = void (*)(std::uint32_t* pixels, std::int32_t pictureWidth, std::int32_t x, std::int32_t y,
                             std::int32_t w, std::int32_t h, std::uint32_t colour);

namespace scalar {
void fillRun(std::uint32_t* run, std::uint32_t count, std::uint32_t colour);
void fill(std::uint32_t* pixels, std::int32_t pictureWidth, std::int32_t x, std::int32_t y, std::int32_t w,
          std::int32_t h, std::uint32_t colour);
} // namespace scalar

namespace sse2 {
void fillRun(std::uint32_t* run, std::uint32_t count, std::uint32_t colour);
void fill(std::uint32_t* pixels, std::int32_t pictureWidth, std::int32_t x, std::int32_t y, std::int32_t w,
          std::int32_t h, std::uint32_t colour);
} // namespace sse2

/** The fill for a processor feature word: SSE2 with bit 0x2 or 0x8, else the plain one. */
FillRoutine fillRoutineFor(std::int32_t processorFeatures);

} // namespace Zh::Rwo
