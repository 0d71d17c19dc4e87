#pragma once

#include "platform/x11/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::x11 {

class Font;

/** Rows of 32-bit pixels 0x??RRGGBB that their owner keeps (the top byte is not shown), top first, stride
    pixels apart. */
struct PixelRows {
    const std::uint32_t* first = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;

    const std::uint32_t* row(int y) const { return first + static_cast<std::ptrdiff_t>(y) * stride; }
};

/** 32-bit pixels 0x00RRGGBB, rows top first. */
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    PixelRows rows() const { return {pixels.data(), width, height, width}; }
};

/** What a window paints on: a pixel buffer of the window's size that goes to the screen when onPaint
    returns. Drawing is clipped to the buffer and to the clip rectangle. */
class Canvas {
public:
    explicit Canvas(Size size);

    Size size() const { return {image.width, image.height}; }
    void setClip(const Rect& clip);
    Rect clip() const { return clipArea; }

    void fill(const Rect& area, Colour colour);
    /** Top colour shading to bottom colour. */
    void fillVerticalGradient(const Rect& area, Colour top, Colour bottom);
    /** An outline of the given thickness inside the rectangle. */
    void frame(const Rect& area, Colour colour, int thickness = 1);
    /** A one-pixel line, both ends included. */
    void line(Point from, Point to, Colour colour);
    /** A text on a baseline, blended by glyph coverage. Returns the pen's end x. */
    int text(const Font& font, Point baseline, const std::string& text, Colour colour);
    void drawImage(const Image& source, Point topLeft);

    const Image& pixels() const { return image; }
    Image& pixels() { return image; }

private:
    Image image;
    Rect clipArea;
};

} // namespace platform::x11
