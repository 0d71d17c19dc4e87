/*
 * Turns PNG bytes into pixels, draws such pictures onto a canvas and looks up fonts. Pixels are
 * 32-bit words with red, green and blue in the low 24 bits and a top byte that decodePng() clears,
 * so transparency comes from the key colour and opacity given to drawPicture(), not from the
 * picture. Fonts stay in a cache for the life of the program.
 */
#include "platform/vcl/Graphics.h"

#include <png.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace vcl {

std::optional<Image> decodePng(const unsigned char* bytes, std::size_t size) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (bytes == nullptr || png_image_begin_read_from_memory(&image, bytes, size) == 0) return std::nullopt;
    // Bytes in the order B, G, R, A read as 0xAARRGGBB in a little-endian word.
    image.format = PNG_FORMAT_BGRA;
    // Checked before the buffer is sized: at the limit of 8192 by 8192 it takes 256 MiB. Leaving
    // early must free what the begin call allocated.
    if (image.width == 0 || image.height == 0 || image.width > 8192 || image.height > 8192) {
        png_image_free(&image);
        return std::nullopt;
    }
    Image out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    for (auto& p : out.pixels)
        p &= 0x00FFFFFFu;
    return out;
}

void drawPicture(Canvas& canvas, const Image& source, Point topLeft, std::optional<Colour> key, int opacity,
                 const Rect& clip) {
    if (opacity <= 0) return;
    Image& target = canvas.pixels();
    const Rect c = canvas.clip();
    // Intersects the picture, both clips and the target. With topLeft.x at -3, left becomes 0 and
    // drawing starts at source column 3.
    const int left = std::max({topLeft.x, clip.left, c.left, 0});
    const int top = std::max({topLeft.y, clip.top, c.top, 0});
    const int right = std::min({topLeft.x + source.width, clip.right, c.right, target.width});
    const int bottom = std::min({topLeft.y + source.height, clip.bottom, c.bottom, target.height});
    if (right <= left || bottom <= top) return;
    const bool isKeyed = key.has_value();
    const std::uint32_t keyColour = isKeyed ? (*key & 0xFFFFFFu) : 0;
    for (int y = top; y < bottom; ++y) {
        // Offset by topLeft.x so that one x serves both rows: with topLeft.x 10, from[12] is
        // source column 2.
        const std::uint32_t* from = &source.pixels[static_cast<std::size_t>((y - topLeft.y) * source.width)] - topLeft.x;
        std::uint32_t* to = &target.pixels[static_cast<std::size_t>(y * target.width)];
        if (!isKeyed && opacity >= 255) {
            std::copy(from + left, from + right, to + left);
            continue;
        }
        for (int x = left; x < right; ++x) {
            const std::uint32_t p = from[x] & 0xFFFFFFu;
            if (isKeyed && p == keyColour) continue;
            if (opacity >= 255) {
                to[x] = p;
                continue;
            }
            const std::uint32_t q = to[x];
            std::uint32_t mixed = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const int a = static_cast<int>((p >> shift) & 0xFF), b = static_cast<int>((q >> shift) & 0xFF);
                // Adding 127 rounds to the nearest step: 0x10 over 0 at opacity 128 gives (2048 +
                // 127) / 255 = 8.
                mixed |= static_cast<std::uint32_t>((a * opacity + b * (255 - opacity) + 127) / 255) << shift;
            }
            to[x] = mixed;
        }
    }
}

const platform::x11::Font* fontOf(const std::string& family, int pixelHeight) {
    static std::map<std::pair<std::string, int>, std::unique_ptr<platform::x11::Font>> fonts;
    auto& slot = fonts[{family, pixelHeight}];
    // A failed search leaves the slot empty, so the next call searches again.
    if (!slot) slot = platform::x11::Font::find(family, pixelHeight);
    return slot.get();
}

} // namespace vcl
