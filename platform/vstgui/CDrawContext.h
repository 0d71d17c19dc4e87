#pragma once

#include "platform/vstgui/CFont.h"
#include "platform/vstgui/VstGuiTypes.h"

#include <cstddef>
#include <cstdint>

/** Drawing on a frame's pixel buffer (0x00RRGGBB, rows top first), in software where VSTGUI used GDI+: lines,
    rectangles, ellipses and points in the frame and fill colours at a line width, blended by each colour's
    alpha and the global alpha; texts in a font and font colour; and the bitmap blits of CBitmap
   (colour-keyed, or blended by the pixels' own alpha and a constant one). Everything is clipped to the buffer
   and to the clip rectangle. Made for one paint on the interface thread; it does not own the pixels (an
   offscreen context does). */
class CDrawContext {
public:
    CDrawContext(std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride);
    virtual ~CDrawContext();
    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;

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
    /** Multiplies the alpha of everything drawn from now on: 0 (nothing) to 1 (as drawn). */
    void setGlobalAlpha(float alpha);
    float getGlobalAlpha() const { return globalAlpha; }

    /** The context holds a reference to the font; size above 0 or style 0 and above make a font of their own
        from its family (VSTGUI's override). Null: the normal font. */
    void setFont(const CFontRef font, const long& size = 0, const long& style = -1);
    CFontRef getFont() const { return font; }
    void setFontColor(const CColor& color) { fontColor = color; }
    CColor getFontColor() const { return fontColor; }
    /** The pen's advance over a text of Latin-1 bytes in the current font. */
    CCoord getStringWidth(const char* text);
    /** A text in the font colour, aligned in rect and centred on its height, clipped to rect; opaque fills
        rect with the fill colour first. */
    void drawString(const char* text, const CRect& rect, const short opaque = false,
                    const CHoriTxtAlign hAlign = kCenterText);
    /** A text starting at point on its baseline. */
    void drawString(const char* text, const CPoint& point, bool antialias = true);

    void moveTo(const CPoint& point) { pen = point; }
    /** A line in the frame colour from the pen, both ends included; the pen moves to point. */
    void lineTo(const CPoint& point);
    void drawLine(const CPoint& from, const CPoint& to);
    /** Stroked: an outline of the line width inside the rectangle; filled: the rectangle in the fill colour.
     */
    void drawRect(const CRect& rect, CDrawStyle style = kDrawStroked);
    void fillRect(const CRect& rect) { drawRect(rect, kDrawFilled); }
    /** The ellipse inside rect, edges smoothed: filled in the fill colour, stroked at the line width in the
        frame colour inside rect. */
    void drawEllipse(const CRect& rect, CDrawStyle style = kDrawStroked);
    void fillEllipse(const CRect& rect) { drawEllipse(rect, kDrawFilled); }
    void drawPoint(const CPoint& point, const CColor& color);

    /** Copies source pixels (0x00RRGGBB, rows top first) into dest, starting at sourceOffset in the source;
        with a key, source pixels of that colour are left out. Clipped to the source as well. */
    void blit(const std::uint32_t* source, int sourceWidth, int sourceHeight, const CRect& dest,
              const CPoint& sourceOffset, const std::uint32_t* colourKey);
    /** As blit, blended: each source pixel's alpha (0xAARRGGBB; hasAlpha false: opaque) times alpha (0..255)
        times the global alpha. */
    void blitBlended(const std::uint32_t* source, int sourceWidth, int sourceHeight, const CRect& dest,
                     const CPoint& sourceOffset, bool hasAlpha, int alpha);

    std::uint32_t pixelAt(int x, int y) const;
    /** The pixels drawn on (0x00RRGGBB), rows stride pixels apart. */
    std::uint32_t* getPixels() const { return pixels; }
    std::ptrdiff_t getStride() const { return stride; }

protected:
    /** For an offscreen context: the pixels it owns, once they exist. */
    void setTarget(std::uint32_t* target, int targetWidth, int targetHeight, std::ptrdiff_t targetStride);

private:
    void plot(int x, int y, const CColor& color);
    /** Blends color at coverage 0..255 (alpha and global alpha applied on top). */
    void blend(int x, int y, const CColor& color, unsigned coverage);
    void fillClipped(CRect rect, const CColor& color);
    const platform::x11::Font* currentFont() const;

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
    CColor fontColor = kWhiteCColor;
    float globalAlpha = 1.0f;
    unsigned globalAlpha255 = 255; // the global alpha as 0 .. 255, for the pixel loops
    CFontRef font = nullptr;
};
