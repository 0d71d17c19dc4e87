#pragma once

#include <cstdint>

#include "kv70/platform/Geometry.h"
#include "kv70/window/PictureFill.h"
#include "kv70/window/PictureProperties.h"

namespace Zh::Zbl {
class Stream;
}

namespace Zh::Rwo {

/** Copies a w * h block of source pixels onto destination pixels (both a row of the given widths); a
    transparent source blends by its alpha, any other is copied as it is. */
using BlitRoutine = void (*)(std::uint32_t* destination, std::int32_t destinationWidth, std::int32_t x,
                             std::int32_t y, std::int32_t w, std::int32_t h, const std::uint32_t* source,
                             std::int32_t sourceWidth, std::int32_t sx, std::int32_t sy, bool transparent);

/** A rectangle of 0xAARRGGBB pixels in memory, rows top-down, with a drawing origin, an optional clip and the
    toolkit's drawing operations. Its own pixels follow a 40-byte header area that the device context fills
    when it shows the picture. Every coordinate is relative to the origin. Owned by its creator (a window's
    back buffer, the picture manager); interface thread only. */
class Picture : public PictureProperties {
public:
    static constexpr std::int32_t kHeaderSize = 40;
    /** The largest width and height any decoder accepts. */
    static constexpr std::int32_t kMaxDecodedSide = 16384;

    Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    ~Picture() override;
    /** Makes room for w * h pixels (contents undefined); width and height are left to the caller. A new block
        is taken when the size differs and is larger, or differs at all with exact. False, and no pixels, when
        no block can be had. */
    virtual bool allocatePixels(std::int32_t w, std::int32_t h, bool exact);

    /** allocatePixels, then the size; origin and clip reset. */
    bool resize(std::int32_t w, std::int32_t h, bool exact);
    /** Draws into memory of another owner, which the picture never frees. */
    void attachPixels(std::uint32_t* memory, Zbl::Point size);
    void clear(std::uint32_t colour);
    void flipVertical();

    std::int32_t getWidth() const { return width; }
    std::int32_t getHeight() const { return height; }
    std::uint32_t* getPixels() { return pixels; }
    const std::uint32_t* getPixels() const { return pixels; }
    /** The owned block: the header area followed by the pixels; null without own pixels. */
    std::uint8_t* getBuffer() { return buffer; }
    std::uint32_t getCapacity() const { return capacity; }
    std::int32_t getHeaderSize() const { return kHeaderSize; }
    /** The pixel at absolute picture coordinates (origin not applied); the caller keeps inside the picture. */
    std::uint32_t pixelAt(std::int32_t x, std::int32_t y) const { return pixels[y * width + x]; }
    std::int32_t getFrameWidth() const;
    std::int32_t getFrameHeight() const;

    // Origin and clip.
    Zbl::Point getOrigin() const { return origin; }
    void setOrigin(Zbl::Point point);
    void resetOrigin() { setOrigin({0, 0}); }
    void setClipRect(const Zbl::Rect& rect);
    void resetClip();
    bool isClipActive() const { return clipActive; }
    /** What drawing may reach, in origin coordinates: the clip, or without one the whole picture. */
    Zbl::Rect getDrawableRect() const { return limits(); }
    const Zbl::Rect& getClipRect() const { return clipRect; }
    /** Normalises rect and cuts it to the clip; false when nothing is left. dx and dy receive the amounts cut
        off at the left and top, 0 or negative. */
    bool clipToClipRect(Zbl::Rect& rect, std::int32_t* dx = nullptr, std::int32_t* dy = nullptr) const;

    // Drawing, in origin coordinates.
    void setPixel(std::int32_t x, std::int32_t y, std::uint32_t colour);
    void drawHorizontalLine(std::int32_t x, std::int32_t y, std::int32_t length, std::uint32_t colour);
    void drawVerticalLine(std::int32_t x, std::int32_t y, std::int32_t length, std::uint32_t colour);
    void drawRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t colour);
    void fillRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t colour);
    void invertRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
    /** Bresenham: the first point is drawn, the last is not. */
    void drawLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour);
    void drawAntialiasedLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                             std::uint32_t colour);
    /** Copies the w * h block at absolute (sx, sy) of source to (x, y). */
    void blit(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const Picture& source, std::int32_t sx,
              std::int32_t sy);
    void tile(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const Picture& source,
              std::int32_t tileX, std::int32_t tileY, std::int32_t tileW, std::int32_t tileH);
    /** One frame of a frame strip (the frame index limited to the last frame), or a part of it. */
    void drawPicture(std::int32_t x, std::int32_t y, const Picture& source, std::int32_t frame,
                     const Zbl::Rect* sourceRect = nullptr);
    /** Nine-part drawing of a frame into destination: corners once, edges and centre repeated. */
    void drawPictureInRect(const Zbl::Rect& destination, const Picture& source, std::int32_t frame,
                           const Zbl::Rect* clip = nullptr);
    /** The chosen fill routine over rect (absolute picture coordinates, inside the picture). */
    void callFillRoutine(const Zbl::Rect& rect, std::uint32_t colour);
    FillRoutine getFillRoutine() const { return fillRoutine; }

    // Decoding and TGA.
    /** Tries PNG, JPEG and TGA in turn, rewinding the storage between the attempts. */
    bool load(Zbl::Stream& stream, bool detectTransparency);
    bool readPNG(Zbl::Stream& stream, bool detectTransparency);
    bool readJPEG(Zbl::Stream& stream, bool detectTransparency);
    bool readTGA(Zbl::Stream& stream, bool detectTransparency);
    /** An uncompressed 32-bit TGA, bottom-up; answers the bytes written (18 + width * height * 4). */
    std::int32_t writeTGA(Zbl::Stream& stream);

private:
    /** The rectangle drawing may reach: the clip, or the whole picture in origin coordinates. */
    Zbl::Rect limits() const;
    void releaseBuffer();
    std::uint32_t* at(std::int32_t x, std::int32_t y) { return pixels + (y + origin.y) * width + origin.x + x; }

    FillRoutine fillRoutine;
    BlitRoutine blitRoutine;
    std::uint8_t* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t capacity = 0;
    bool clipActive = false;
    Zbl::Rect clipRect;
    Zbl::Point origin;
};

/** Keeps a picture's origin and clip and clips to a rectangle (within the kept clip) while it lives. */
class PictureStateSaver {
public:
    PictureStateSaver(Picture& picture, const Zbl::Rect& rect);
    ~PictureStateSaver();
    PictureStateSaver(const PictureStateSaver&) = delete;
    PictureStateSaver& operator=(const PictureStateSaver&) = delete;

protected:
    explicit PictureStateSaver(Picture& picture);
    Picture& target;
    Zbl::Point savedOrigin;
    bool savedClipActive;
    Zbl::Rect savedClip;
};

/** Keeps a picture's origin and clip and moves the origin by an offset while it lives. */
class DrawOriginScope : public PictureStateSaver {
public:
    DrawOriginScope(Picture& picture, Zbl::Point offset);
};

} // namespace Zh::Rwo
