/*
 * Decodes pictures held in memory, PNG or 24-bit BMP, into 32-bit words with the top row first,
 * and draws them through a CDrawContext. setResources() has to name the table before a bitmap is
 * made from an id, because the constructor looks the id up and decodes at once. Decoded pixels
 * without an alpha channel have a zero top byte, the form that colour keys are compared in.
 */
#include "platform/vstgui/CBitmap.h"

#include "platform/vstgui/CDrawContext.h"

#include <png.h>

#include <atomic>
#include <bit>
#include <cstring>

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::uint16_t kBmpMagic = 0x4D42; // "BM"
// Far beyond any editor picture; keeps width x height x 4 away from overflow.
constexpr std::int64_t kLargestSide = 16384;
// A second limit, on the area: 2^26 pixels take 256 MiB at four bytes each. 8192 x 8192 just fits,
// while 16384 x 16384 passes the side limit but not this one.
constexpr std::int64_t kLargestPixels = std::int64_t{1} << 26;

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::atomic<const BitmapResource*> resourceTable{nullptr};
std::atomic<std::size_t> resourceCount{0};

// Puts the value together byte by byte, so the address needs no alignment. The caller must have
// checked that four bytes are there.
std::uint32_t le32(const unsigned char* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
}

std::uint16_t le16(const unsigned char* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

} // namespace

void CBitmap::setResources(std::span<const BitmapResource> resources) {
    resourceCount.store(0);
    resourceTable.store(resources.data());
    resourceCount.store(resources.size());
}

// The first entry with this id decides. An unknown id, or data that can't be decoded, returns
// before any size or pixels are set.
CBitmap::CBitmap(long id) : resourceId(id) {
    const BitmapResource* table = resourceTable.load();
    const std::size_t count = resourceCount.load();
    for (std::size_t i = 0; table != nullptr && i < count; ++i) {
        if (table[i].id != id) continue;
        std::optional<Decoded> decoded = read(table[i].data, table[i].size);
        if (!decoded) return;
        width = decoded->width;
        height = decoded->height;
        pixels = std::move(decoded->pixels);
        hasAlphaChannel = decoded->hasAlpha;
        findShownBox();
        return;
    }
}

CBitmap::CBitmap(int newWidth, int newHeight) {
    if (newWidth <= 0 || newHeight <= 0 || newWidth > kLargestSide || newHeight > kLargestSide) return;
    width = newWidth;
    height = newHeight;
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
}

void CBitmap::setTransparentColor(const CColor& color) {
    // The key has a zero top byte, so it matches only pixels whose top byte is zero too.
    hasColourKey = true;
    colourKey = std::uint32_t{color.red} << 16 | std::uint32_t{color.green} << 8 | color.blue;
}

// Makes draw() treat the picture as opaque. The top bytes are cleared as well, because blit()
// compares whole words and a leftover alpha would keep a pixel from matching the colour key.
void CBitmap::setNoAlpha() {
    if (!hasAlphaChannel) return;
    hasAlphaChannel = false;
    for (std::uint32_t& pixel : pixels)
        pixel &= 0xFFFFFFu;
}

// Finds the smallest rectangle around the pixels that aren't fully clear. It stays empty for a
// picture without alpha, but draw() reads it only when hasAlphaChannel is set.
void CBitmap::findShownBox() {
    shownBox = {};
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row =
            pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x)
            if ((row[x] >> 24) != 0) shownBox = shownBox.united({x, y, x + 1, y + 1});
    }
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, const CPoint& offset) {
    if (context == nullptr || !isLoaded()) return;
    if (hasAlphaChannel) {
        // Clear pixels change nothing: the part of the source outside the shown box is not visited.
        const CRect source{offset.x, offset.y, offset.x + dest.width(), offset.y + dest.height()};
        const CRect visible = source.intersected(shownBox);
        if (visible.isEmpty()) return;
        // Moves the visible part of the source back to where it lands. With dest 40 wide from 100,
        // offset.x 10 and a shown box over columns 14 to 30, part runs from 104 to 120 and reading
        // starts at column 14.
        const CRect part{dest.left + visible.left - offset.x, dest.top + visible.top - offset.y,
                         dest.left + visible.right - offset.x, dest.top + visible.bottom - offset.y};
        context->blitBlended(pixels.data(), width, height, part, {visible.left, visible.top}, true, 255);
        return;
    }
    // blit() copies words and knows nothing of the global alpha, so a translucent context has to
    // take the blending path.
    if (context->getGlobalAlpha() < 1.0f) {
        context->blitBlended(pixels.data(), width, height, dest, offset, false, 255);
        return;
    }
    context->blit(pixels.data(), width, height, dest, offset, hasColourKey ? &colourKey : nullptr);
}

void CBitmap::drawAlphaBlend(CDrawContext* context, const CRect& dest, const CPoint& offset,
                             unsigned char alpha) {
    if (context == nullptr || !isLoaded()) return;
    context->blitBlended(pixels.data(), width, height, dest, offset, hasAlphaChannel, alpha);
}

std::optional<CBitmap::Decoded> CBitmap::read(const unsigned char* data, std::size_t size) {
    // The signature, not a name or a type, picks the decoder. The size is tested before memcmp so
    // that short data isn't read past its end; such data goes on to readBmp(), which has its own
    // length check.
    if (data != nullptr && size >= sizeof kPngSignature &&
        std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0)
        return readPng(data, size);
    return readBmp(data, size);
}

std::optional<CBitmap::Decoded> CBitmap::readPng(const unsigned char* data, std::size_t size) {
    if (data == nullptr || size < sizeof kPngSignature) return std::nullopt;
    // libpng's simplified reader checks every chunk against the bytes given and reports, never longjmps out.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, data, size) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Has to be read here: format describes the file only until it is overwritten below with the
    // layout wanted for the output.
    const bool hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    if (image.width == 0 || image.height == 0 || image.width > kLargestSide || image.height > kLargestSide ||
        std::int64_t{image.width} * image.height > kLargestPixels) {
        png_image_free(&image);
        return std::nullopt;
    }
    // BGRA bytes are 0xAARRGGBB words on the little-endian machines the plug-ins run on.
    static_assert(std::endian::native == std::endian::little);
    image.format = PNG_FORMAT_BGRA;
    Decoded decoded;
    decoded.width = static_cast<int>(image.width);
    decoded.height = static_cast<int>(image.height);
    decoded.hasAlpha = hasAlpha;
    decoded.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    // A row stride of 0 means tightly packed rows, which is how pixels was sized. The background
    // may be null because the output keeps its alpha. When the read succeeds libpng releases its
    // own state, so only the early exits free it.
    if (png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    // For a file without alpha libpng fills the top byte with 255. Clearing it gives the same
    // words as readBmp().
    if (!hasAlpha)
        for (std::uint32_t& pixel : decoded.pixels)
            pixel &= 0xFFFFFFu;
    return decoded;
}

// Accepts only uncompressed 24-bit pictures with one plane. Every size and offset comes from the
// data, so each is checked before it is used to reach further bytes.
std::optional<CBitmap::Decoded> CBitmap::readBmp(const unsigned char* data, std::size_t size) {
    if (data == nullptr || size < kFileHeaderSize + kInfoHeaderSize) return std::nullopt;
    if (le16(data) != kBmpMagic) return std::nullopt;
    const std::uint32_t pixelOffset = le32(data + 10);
    const unsigned char* info = data + kFileHeaderSize;
    const std::uint32_t infoSize = le32(info);
    // The subtraction can't wrap, since size is at least 54 by now. Longer info headers are let
    // through; their extra fields are not read.
    if (infoSize < kInfoHeaderSize || infoSize > size - kFileHeaderSize) return std::nullopt;
    const auto width = static_cast<std::int32_t>(le32(info + 4));
    const auto signedHeight = static_cast<std::int32_t>(le32(info + 8));
    const std::uint16_t planes = le16(info + 12);
    const std::uint16_t bitsPerPixel = le16(info + 14);
    const std::uint32_t compression = le32(info + 16);
    if (planes != 1 || bitsPerPixel != 24 || compression != 0) return std::nullopt;
    // A height of the least int32 has no positive counterpart.
    if (width <= 0 || signedHeight == 0 || signedHeight == INT32_MIN) return std::nullopt;
    const bool isTopDown = signedHeight < 0;
    const std::int64_t height = isTopDown ? -static_cast<std::int64_t>(signedHeight) : signedHeight;
    if (width > kLargestSide || height > kLargestSide || width * height > kLargestPixels) return std::nullopt;
    // Rows are padded to four bytes: every row, padding included, must lie inside the file.
    const std::int64_t rowBytes = (static_cast<std::int64_t>(width) * 3 + 3) / 4 * 4;
    // The pixels can't start inside the headers, and an offset beyond the end would make the
    // subtraction in the next check wrap.
    if (pixelOffset < kFileHeaderSize + infoSize || pixelOffset > size) return std::nullopt;
    // A row of 5 pixels has 15 bytes, padded to 16, so ten such rows need 160 bytes after
    // pixelOffset.
    if (rowBytes * height > static_cast<std::int64_t>(size - pixelOffset)) return std::nullopt;

    Decoded decoded;
    decoded.width = width;
    decoded.height = static_cast<int>(height);
    decoded.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::int64_t y = 0; y < height; ++y) {
        // A positive height means that the bottom row is stored first: of ten rows, output row 0
        // is then file row 9.
        const std::int64_t fileRow = isTopDown ? y : height - 1 - y;
        const unsigned char* row = data + pixelOffset + fileRow * rowBytes;
        std::uint32_t* out = decoded.pixels.data() + y * width;
        for (std::int32_t x = 0; x < width; ++x) {
            const unsigned char* bgr = row + 3 * x;
            // The file stores blue, green, red.
            out[x] = std::uint32_t{bgr[2]} << 16 | std::uint32_t{bgr[1]} << 8 | bgr[0];
        }
    }
    return decoded;
}
