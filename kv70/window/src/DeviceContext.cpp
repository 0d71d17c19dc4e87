/*
 * Draws pictures onto a surface that is bound to a context for a time, either a window's during
 * painting or a bitmap in memory. drawPicture() copies the part of a picture that needs
 * repainting, while drawPictureFrame() copies one frame or a part of it. Both hand the pixels to
 * the surface's putPixels(); the memory surface clips them to its bitmap. Surfaces and paint
 * records are borrowed, so they must stay alive until unbind().
 */
#include "kv70/window/DeviceContext.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "kv70/window/Picture.h"

namespace Zh::Rwo {

namespace DETAIL {

namespace {
std::atomic<std::int64_t> putOnWindows{0};

// Writes the low byte first whatever the machine's own order: 0x11223344 becomes 44 33 22 11.
void writeWord(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void writeHalf(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

constexpr std::uint32_t kPixelsPerMetre = 1000;
} // namespace

std::int64_t pixelsPutOnWindows() {
    return putOnWindows.load(std::memory_order_relaxed);
}

void countPixelsPutOnWindows(std::int64_t count) {
    putOnWindows.fetch_add(count, std::memory_order_relaxed);
}

// Writes the 32-bit bitmap header into the start of the picture's buffer, from its current width
// and height.
void fillBitmapHeader(Picture& picture) {
    std::uint8_t* header = picture.getBuffer();
    // Pixels attached from another owner have no header area.
    if (header == nullptr) return;
    const auto width = static_cast<std::uint32_t>(picture.getWidth());
    const auto height = static_cast<std::uint32_t>(picture.getHeight());
    std::memset(header, 0, Picture::kHeaderSize);
    writeWord(header + 0, Picture::kHeaderSize);
    writeWord(header + 4, width);
    // A negative height marks rows stored from the top down. A height of 2 is written as
    // 0xFFFFFFFE.
    writeWord(header + 8, static_cast<std::uint32_t>(-static_cast<std::int64_t>(height))); // top-down
    writeHalf(header + 12, 1);
    writeHalf(header + 14, 32);
    writeWord(header + 16, 0); // BI_RGB
    // Size of the pixels alone, at 4 bytes each: 24 for a picture of 3 by 2.
    writeWord(header + 20, width * height * 4);
    writeWord(header + 24, kPixelsPerMetre);
    writeWord(header + 28, kPixelsPerMetre);
}

} // namespace DETAIL

// The context's surface pointer sits in a shared cell, so anyone holding a copy of the cell sees
// null once the context is unbound.
DeviceContext::DeviceContext() : cell(std::make_shared<DETAIL::PaintSurface*>(nullptr)) {}

DeviceContext::~DeviceContext() {
    unbind();
}

void DeviceContext::bind(DETAIL::PaintSurface* surface, const DETAIL::PaintRecord* paintRecord) {
    hdc = surface;
    *cell = surface;
    // Each binding starts with the origin at zero; an offset from an earlier one does not carry
    // over.
    originX = 0;
    originY = 0;
    paint = paintRecord;
}

void DeviceContext::unbind() {
    hdc = nullptr;
    *cell = nullptr;
    paint = nullptr;
}

// Needs a paint record as well as a surface, and returns 0 when nothing is put.
std::int32_t DeviceContext::drawPicture(Picture& picture) {
    if (paint == nullptr || hdc == nullptr || picture.getPixels() == nullptr) return 0;
    const std::int32_t width = picture.getWidth();
    const std::int32_t height = picture.getHeight();
    Zbl::Rect area = paint->rcPaint;
    // A paint rectangle whose right or bottom edge is 0 stands for the whole picture.
    if (area.right == 0 || area.bottom == 0) area = {0, 0, width, height};
    DETAIL::fillBitmapHeader(picture);
    // Cuts the area to the picture: for one of 100 by 50, {-10, 20, 200, 80} becomes {0, 20, 100,
    // 50}.
    area = {std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, width), std::min(area.bottom, height)};
    if (area.right <= area.left || area.bottom <= area.top) return 0;
    hdc->putPixels(picture.getPixels(), width, height, {area.left, area.top}, area);
    return height;
}

/** Puts pixels into the bitmap, copied as they are. */
class PictureDC::MemorySurface : public DETAIL::PaintSurface {
public:
    explicit MemorySurface(Picture& target) : bitmap(target) {}
    std::int32_t putPixels(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                           Zbl::Point destination, const Zbl::Rect& source) override {
        // Both rectangles cut to their pictures, by the same amounts.
        Zbl::Rect from = source;
        Zbl::Point to = destination;
        // A negative start on either side moves both starts by the larger shortfall, which keeps
        // pixels and places matched. Ten pixels put at x = -3 begin with source column 3 at x = 0.
        const std::int32_t cutLeft = std::max({0, -from.left, -to.x});
        const std::int32_t cutTop = std::max({0, -from.top, -to.y});
        from.left += cutLeft;
        from.top += cutTop;
        to.x += cutLeft;
        to.y += cutTop;
        // All three right-hand limits are in source columns. In that example, with a bitmap 10
        // wide, they are 10, 10 and 13, so 7 columns remain.
        const std::int32_t w = std::min({from.right, width, from.left + bitmap.getWidth() - to.x}) - from.left;
        const std::int32_t h = std::min({from.bottom, height, from.top + bitmap.getHeight() - to.y}) - from.top;
        if (w <= 0 || h <= 0) return 0;
        // Copied row by row because the two pictures may differ in width. The offsets are widened
        // first so that large pictures do not overflow 32 bits.
        for (std::int32_t row = 0; row < h; ++row)
            std::memcpy(bitmap.getPixels() + static_cast<std::ptrdiff_t>(to.y + row) * bitmap.getWidth() + to.x,
                        pixels + static_cast<std::ptrdiff_t>(from.top + row) * width + from.left,
                        static_cast<std::size_t>(w) * 4);
        return h;
    }

private:
    Picture& bitmap;
};

// A zero or negative size still gets a bitmap of at least one pixel. If allocation fails, the
// context stays unbound and has no bitmap.
PictureDC::PictureDC(std::int32_t w, std::int32_t h) : bitmap(std::make_unique<Picture>()), width(w), height(h) {
    if (!bitmap->resize(std::max(w, 1), std::max(h, 1), true)) {
        bitmap.reset();
        return;
    }
    bitmap->clear(0);
    surface = std::make_unique<MemorySurface>(*bitmap);
    bind(surface.get());
}

// Unbinds here because the surface is destroyed before the base destructor runs, and the shared
// cell would point at it until then.
PictureDC::~PictureDC() {
    unbind();
}

// Draws at x and y plus the context's origin. For a picture with several frames, sourceRect is
// relative to the chosen frame, not to the whole strip.
void PictureDC::drawPictureFrame(std::int32_t x, std::int32_t y, const Picture& picture, std::int32_t frameIndex,
                                 const Zbl::Rect* sourceRect) {
    if (picture.getPixels() == nullptr || hdc == nullptr) return;
    Zbl::Rect source = sourceRect != nullptr ? *sourceRect : Zbl::Rect{0, 0, picture.getWidth(), picture.getHeight()};
    const std::int32_t frames = picture.getFrameCount();
    if (frames > 1) {
        // Out-of-range indexes go to the nearest frame. With four 16 by 16 frames in a vertical
        // strip, index 9 becomes 3 and the source is {0, 48, 16, 64}.
        const std::int32_t index = std::max(0, std::min(frameIndex, frames - 1));
        const bool isVertical = picture.getLayout() == PictureProperties::kVerticalLayout;
        const std::int32_t frameWidth = picture.getFrameWidth();
        const std::int32_t frameHeight = picture.getFrameHeight();
        if (sourceRect == nullptr) source = {0, 0, frameWidth, frameHeight};
        const Zbl::Point step = isVertical ? Zbl::Point{0, index * frameHeight} : Zbl::Point{index * frameWidth, 0};
        source = {source.left + step.x, source.top + step.y, source.right + step.x, source.bottom + step.y};
    }
    hdc->putPixels(picture.getPixels(), picture.getWidth(), picture.getHeight(), {x + originX, y + originY}, source);
}

// Passes the bitmap to the caller; later drawing here does nothing. The surface goes first because
// it refers to the bitmap. The result is null if the constructor could not allocate one.
std::unique_ptr<Picture> PictureDC::detachBitmap() {
    unbind();
    surface.reset();
    return std::move(bitmap);
}

} // namespace Zh::Rwo
