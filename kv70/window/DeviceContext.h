#pragma once

#include <cstdint>
#include <memory>

#include "kv70/platform/Geometry.h"

namespace Zh::Rwo {

class Picture;

namespace DETAIL {

/** What a device context draws on (its HDC): a window being painted, or a memory picture. Puts the source
    rectangle of a picture's pixels (rows top-down) with its top-left at the destination. */
class PaintSurface {
public:
    virtual ~PaintSurface() = default;
    virtual std::int32_t putPixels(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                                   Zbl::Point destination, const Zbl::Rect& source) = 0;
};

/** The paint in progress (PAINTSTRUCT): the area to paint, in client pixels. */
struct PaintRecord {
    Zbl::Rect rcPaint;
};

/** Pixels put on windows by the device contexts of this module, process-wide (a seam for tests of what a
    paint puts). */
std::int64_t pixelsPutOnWindows();
void countPixelsPutOnWindows(std::int64_t count);

/** Fills a picture's 40-byte header area as a top-down 32-bit BITMAPINFOHEADER of its size. */
void fillBitmapHeader(Picture& picture);

} // namespace DETAIL

/** A window's drawing context: bound while the window paints (the paint event's payload) or by
    acquireDeviceContext; copies the back-buffer picture to the screen. Interface thread only. */
class DeviceContext {
public:
    DeviceContext();
    virtual ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    void bind(DETAIL::PaintSurface* surface, const DETAIL::PaintRecord* paintRecord = nullptr);
    void unbind();
    DETAIL::PaintSurface* getHdc() const { return hdc; }
    /** The slot that always holds the currently bound surface (null while unbound). */
    std::shared_ptr<DETAIL::PaintSurface*> getSharedCell() const { return cell; }
    const DETAIL::PaintRecord* getPaintRecord() const { return paint; }
    Zbl::Point getOrigin() const { return {originX, originY}; }
    void setOrigin(Zbl::Point origin) {
        originX = origin.x;
        originY = origin.y;
    }

    /** Shows the paint area of the picture (the window's full-size back buffer, one to one); the whole picture
        when the area's right or bottom edge is 0. Only while painting and with pixels: else 0. Answers the
        scan lines given. */
    std::int32_t drawPicture(Picture& picture);

protected:
    DETAIL::PaintSurface* hdc = nullptr;
    std::int32_t originX = 0;
    std::int32_t originY = 0;
    std::shared_ptr<DETAIL::PaintSurface*> cell;
    const DETAIL::PaintRecord* paint = nullptr;
};

/** A memory context over a picture of its own (the bitmap), used to make a bitmap of a picture. */
class PictureDC : public DeviceContext {
public:
    PictureDC(std::int32_t width, std::int32_t height);
    ~PictureDC() override;

    /** Frame frameIndex of the picture (limited to the last of a strip), or the source rectangle of it, at
        (x, y) plus the origin. Nothing for a picture without pixels. */
    void drawPictureFrame(std::int32_t x, std::int32_t y, const Picture& picture, std::int32_t frameIndex,
                          const Zbl::Rect* sourceRect = nullptr);
    /** Unbinds and hands the bitmap over; null once handed over. */
    std::unique_ptr<Picture> detachBitmap();
    const Picture* getBitmap() const { return bitmap.get(); }

private:
    class MemorySurface;
    std::unique_ptr<MemorySurface> surface;
    std::unique_ptr<Picture> bitmap;
    std::int32_t width;
    std::int32_t height;
};

} // namespace Zh::Rwo
