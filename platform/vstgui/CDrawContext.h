#pragma once

#include "platform/vstgui/VstGuiTypes.h"

#include <cstddef>
#include <cstdint>

/** Drawing on a frame's pixel buffer (0x00RRGGBB, rows top first): lines and rectangles in the frame and fill
    colours at a line width, and the bitmap blits of CBitmap. Everything is clipped to the buffer and to the
    clip rectangle. Made for one paint on the interface thread; it does not own the pixels. */
class CDrawContext {
public:
    CDrawContext(std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride);

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    void setClipRect(const CRect& clip);
    CRect getClipRect() const { return clipRect; }
    void resetClipRect();
    /** Added to every coordinate drawn (a container's origin in the frame). */
    void setOffset(const CPoint& offset) { origin = offset; }
    CPoint getOffset() const { return origin; }

    void setLineWidth(int lineWidth);
    int getLineWidth() const { return lineWidth; }
    void setFrameColor(const CColor& color) { frameColor = color; }
    CColor getFrameColor() const { return frameColor; }
    void setFillColor(const CColor& color) { fillColor = color; }
    CColor getFillColor() const { return fillColor; }

    void moveTo(const CPoint& point) { pen = point; }
    /** A line in the frame colour from the pen, both ends included; the pen moves to point. */
    void lineTo(const CPoint& point);
    void drawLine(const CPoint& from, const CPoint& to);
    /** Stroked: an outline of the line width inside the rectangle; filled: the rectangle in the fill colour. */
    void drawRect(const CRect& rect, CDrawStyle style = kDrawStroked);
    void fillRect(const CRect& rect) { drawRect(rect, kDrawFilled); }

    /** Copies source pixels (0x00RRGGBB, rows top first) into dest, starting at sourceOffset in the source;
        with a key, source pixels of that colour are left out. Clipped to the source as well. */
    void blit(const std::uint32_t* source, int sourceWidth, int sourceHeight, const CRect& dest,
              const CPoint& sourceOffset, const std::uint32_t* colourKey);

    std::uint32_t pixelAt(int x, int y) const;

private:
    void plot(int x, int y, const CColor& color);
    void fillClipped(CRect rect, const CColor& color);

    std::uint32_t* pixels;
    int width;
    int height;
    std::ptrdiff_t stride;
    CRect clipRect;
    CPoint origin;
    CPoint pen;
    int lineWidth = 1;
    CColor frameColor = kBlackCColor;
    CColor fillColor = kWhiteCColor;
};
