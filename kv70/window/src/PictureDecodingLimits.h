#pragma once

#include <cstdint>

#include "kv70/platform/Stream.h"
#include "kv70/window/Picture.h"

namespace Zh::Rwo::DETAIL {

// The most pixels one input byte can carry in each format, so that a header claiming a picture its data could
// never fill is refused before the picture is allocated: deflate expands at most 1032 times and a 1-bit row
// holds 8 pixels a byte; a Huffman-coded JPEG spends at least one bit on every 8 x 8 block; a TGA run packet
// of a 16-bit pixel is three bytes for at most 128 pixels.
inline constexpr std::int64_t kPngPixelsPerByte = 8 * 1032;
inline constexpr std::int64_t kJpegPixelsPerByte = 8 * 64;
inline constexpr std::int64_t kTgaRunPixelsPerByte = 43;

/** Whether a w x h picture is within the decoders' side limit and could come from what the stream still holds
    (unknown extents are not held against it). */
inline bool plausibleSize(Zbl::Stream& stream, std::int64_t w, std::int64_t h, std::int64_t pixelsPerByte) {
    if (w < 0 || h < 0 || w > Picture::kMaxDecodedSide || h > Picture::kMaxDecodedSide) return false;
    const std::int64_t remaining = stream.getStorage() != nullptr ? stream.getStorage()->bytesRemaining() : -1;
    return remaining < 0 || w * h <= (remaining + 1) * pixelsPerByte;
}

} // namespace Zh::Rwo::DETAIL
