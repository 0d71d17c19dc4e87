/*
 * Reads and writes TGA images as 32-bit picture pixels. The reader takes the header, checks type,
 * depth and size against limits and the bytes left, and only then resizes the picture and converts
 * pixels through PixelReader, row by row or packet by packet. The writer produces uncompressed
 * 32-bit data stored bottom row first, which the reader turns upright again by the descriptor bit.
 */
#include <cstdint>
#include <vector>

#include "PictureDecodingLimits.h"
#include "kv70/platform/Stream.h"
#include "kv70/window/Picture.h"

namespace Zh::Rwo {

namespace {

constexpr std::uint8_t kUncompressed = 2;
constexpr std::uint8_t kRunLength = 10;
constexpr std::uint8_t kTopDown = 0x20;
constexpr std::int32_t kHeaderBytes = 18;

/** Turns the bytes of one pixel into a picture pixel; records alpha below 0xFF (32 bits) or a 16-bit 0. */
struct PixelReader {
    std::uint32_t bytes;
    bool swapped; // the stream's order is not the native little-endian one
    bool sawTransparent = false;

    std::uint32_t operator()(const std::uint8_t* p) {
        switch (bytes) {
        case 2: {
            // Stream bytes are combined by hand, so the result does not depend on the alignment of
            // p.
            std::uint32_t v = swapped ? (std::uint32_t{p[0]} << 8 | p[1]) : (std::uint32_t{p[1]} << 8 | p[0]);
            // The whole 16-bit value must be 0 to become a transparent pixel: 0x8000 has black
            // colour bits but gives opaque 0xFF000000.
            if (v == 0) {
                sawTransparent = true;
                return 0;
            }
            // Five-bit channels are widened by a shift of 3, so the brightest value is 248, not
            // 255: 0x7C00 becomes 0xFFF80000.
            const std::uint32_t r = ((v >> 10) & 0x1F) << 3;
            const std::uint32_t g = ((v >> 5) & 0x1F) << 3;
            const std::uint32_t b = (v & 0x1F) << 3;
            return 0xFF000000u | r << 16 | g << 8 | b;
        }
        case 3:
            // Three single bytes have no word order to swap: 0x10, 0x20, 0x30 give 0xFF302010 in
            // either stream order.
            return 0xFF000000u | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
        default: {
            const std::uint32_t v = swapped ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                               std::uint32_t{p[2]} << 8 | p[3])
                                            : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                                               std::uint32_t{p[1]} << 8 | p[0]);
            // The alpha is noted but the pixel is kept as stored.
            if ((v >> 24) != 0xFF) sawTransparent = true;
            return v;
        }
        }
    }
};

} // namespace

bool Picture::readTGA(Zbl::Stream& stream, bool detectTransparency) {
    const auto idLength = static_cast<std::uint8_t>(stream.readInt8());
    stream.readInt8(); // colour map type
    const auto imageType = static_cast<std::uint8_t>(stream.readInt8());
    stream.readInt16();
    stream.readInt16();
    stream.readInt8();
    stream.readInt16();
    stream.readInt16();
    const auto w = static_cast<std::uint16_t>(stream.readInt16());
    const auto h = static_cast<std::uint16_t>(stream.readInt16());
    const auto bits = static_cast<std::uint8_t>(stream.readInt8());
    const auto descriptor = static_cast<std::uint8_t>(stream.readInt8());
    // One test after the last header field covers all the reads above.
    if (!stream.isGood()) return false;
    if (imageType != kUncompressed && imageType != kRunLength) return false;
    if (bits != 16 && bits != 24 && bits != 32) return false;
    // The image ID lies between the header and the pixels.
    std::uint8_t id[255];
    // The length is a single byte, so the 255-byte buffer holds the longest ID. The bytes are read
    // just to reach the pixels.
    if (stream.read(id, idLength) != idLength) return false;
    const std::uint32_t bytes = bits / 8u;
    const std::int64_t pixelCount = std::int64_t{w} * h;
    if (w > kMaxDecodedSide || h > kMaxDecodedSide) return false;
    const std::int64_t remaining = stream.getStorage()->bytesRemaining();
    // A negative count skips this test. Otherwise a 100 by 50 picture at 24 bits needs 15000 bytes
    // still in the stream.
    if (imageType == kUncompressed && remaining >= 0 && remaining < pixelCount * bytes) return false;
    // The packed length cannot be worked out from the dimensions, so a pixels-per-byte limit is
    // used instead.
    if (imageType == kRunLength && !DETAIL::plausibleSize(stream, w, h, DETAIL::kTgaRunPixelsPerByte)) return false;

    // Nothing of the picture has been changed before this point, so a header refused above leaves
    // it as it was.
    if (detectTransparency) setTransparent(false);
    if (!resize(w, h, true)) return false;
    PixelReader convert{bytes, stream.getByteOrder() != Zbl::Stream::kNativeOrder};
    std::uint32_t* out = pixels;
    const std::uint32_t* const end = pixels + pixelCount;
    if (imageType == kUncompressed) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * bytes);
        for (std::uint32_t y = 0; y < h; ++y) {
            if (stream.read(row.data(), static_cast<std::uint32_t>(row.size())) != row.size()) return false;
            for (std::uint32_t x = 0; x < w; ++x) *out++ = convert(row.data() + x * bytes);
        }
    } else {
        std::uint8_t raw[128 * 4];
        while (out < end) {
            std::uint8_t head = 0;
            if (stream.read(&head, 1) != 1) return false;
            // Packets are cut at the picture's end.
            const std::uint32_t count = (head & 0x80) != 0 ? head - 127u : head + 1u;
            // With 3 pixels left and head 0x87, count is 8 and kept is 3, so out stops exactly at
            // end.
            const auto kept = static_cast<std::uint32_t>(std::min<std::int64_t>(count, end - out));
            if ((head & 0x80) != 0) {
                if (stream.read(raw, bytes) != bytes) return false;
                const std::uint32_t value = convert(raw);
                for (std::uint32_t i = 0; i < kept; ++i) *out++ = value;
            } else {
                // The full packet is read even when it is cut, so the stream stands after it.
                if (stream.read(raw, count * bytes) != count * bytes) return false;
                for (std::uint32_t i = 0; i < kept; ++i) *out++ = convert(raw + i * bytes);
            }
        }
    }
    if (detectTransparency && convert.sawTransparent) setTransparent(true);
    // Without the top-down bit the first stored row is the bottom one.
    if ((descriptor & kTopDown) == 0) flipVertical();
    return true;
}

std::int32_t Picture::writeTGA(Zbl::Stream& stream) {
    // The descriptor written below is 0, meaning bottom row first, so the picture is turned over
    // for the write and turned back afterwards.
    flipVertical();
    stream.writeInt8(0);
    stream.writeInt8(0);
    stream.writeInt8(static_cast<std::int8_t>(kUncompressed));
    stream.writeInt16(0);
    stream.writeInt16(0);
    stream.writeInt8(0);
    stream.writeInt16(0);
    stream.writeInt16(0);
    stream.writeInt16(static_cast<std::int16_t>(width));
    stream.writeInt16(static_cast<std::int16_t>(height));
    stream.writeInt8(32);
    stream.writeInt8(0);
    if (pixels != nullptr) stream.write(pixels, static_cast<std::uint32_t>(width * height * 4));
    flipVertical();
    // The size is computed from the dimensions, not counted from the stream: 10 by 5 pixels give
    // 18 + 200 = 218.
    return kHeaderBytes + width * height * 4;
}

} // namespace Zh::Rwo
