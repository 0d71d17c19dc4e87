/*
 * Draws rectangles, gradients, lines, glyphs and images into a block of 32-bit pixels in memory,
 * row by row, with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The drawing calls
 * share the pixels and one clip rectangle, which stays inside the image, so cutting an area to the
 * clip is also the bounds check for the writes. Connection's paint fills such a canvas with the
 * window's background, hands it to onPaint and then sends the rows to the server.
 */
#include "platform/x11/Canvas.h"

#include "platform/x11/Font.h"
#include "platform/x11/src/TextDecoding.h"

#include <algorithm>
#include <cstdlib>

namespace platform::x11 {

namespace {

Rect intersection(const Rect& a, const Rect& b) {
    Rect both{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    // Areas that miss each other give inverted edges; they become the one empty Rect, over which
    // the callers' row loops do nothing.
    if (both.isEmpty()) return {};
    return both;
}

std::uint32_t channel(Colour colour, int shift) {
    return (colour >> shift) & 0xFFU;
}

/** a / 255 of source over 1 - a / 255 of target, each channel rounded. */
std::uint32_t blend(std::uint32_t target, Colour source, unsigned alpha) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        // Adding 127 rounds to nearest: source 255 over target 0 at alpha 128 gives 32767 / 255 =
        // 128. With alpha at most 255 the result stays within 255, so no channel spills into the
        // next.
        const std::uint32_t mixed =
            (channel(source, shift) * alpha + channel(target, shift) * (255U - alpha) + 127U) / 255U;
        out |= mixed << shift;
    }
    return out;
}

} // namespace

Canvas::Canvas(Size size) {
    image.width = std::max(size.width, 0);
    image.height = std::max(size.height, 0);
    image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), 0U);
    clipArea = Rect::at(0, 0, image.width, image.height);
}

void Canvas::setClip(const Rect& clip) {
    // Replaces the previous clip instead of narrowing it.
    clipArea = intersection(clip, Rect::at(0, 0, image.width, image.height));
}

void Canvas::fill(const Rect& area, Colour colour) {
    const Rect inside = intersection(area, clipArea);
    const std::uint32_t pixel = colour & 0xFFFFFFU;
    for (int y = inside.top; y < inside.bottom; ++y) {
        auto row = image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width;
        std::fill(row + inside.left, row + inside.right, pixel);
    }
}

void Canvas::fillVerticalGradient(const Rect& area, Colour top, Colour bottom) {
    const Rect inside = intersection(area, clipArea);
    if (inside.isEmpty()) return;
    // A one-row area would divide by zero below; with 1 it takes the top colour.
    const int span = std::max(area.height() - 1, 1);
    for (int y = inside.top; y < inside.bottom; ++y) {
        // The first row is the top colour and the last the bottom one, whatever the clip shows of them.
        const int step = y - area.top;
        Colour colour = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const int from = static_cast<int>(channel(top, shift));
            const int to = static_cast<int>(channel(bottom, shift));
            // Division truncates toward zero, so half a divisor is added with the sign of the
            // change: 0 to 255 over three rows gives 128 in the middle, 255 to 0 gives 127.
            const int value = from + ((to - from) * step * 2 + (to >= from ? span : -span)) / (2 * span);
            colour |= static_cast<Colour>(std::clamp(value, 0, 255)) << shift;
        }
        fill(Rect{inside.left, y, inside.right, y + 1}, colour);
    }
}

void Canvas::frame(const Rect& area, Colour colour, int thickness) {
    if (area.isEmpty() || thickness <= 0) return;
    // Half the size, rounded up, keeps a thick border inside the area: width 5 with thickness 10
    // gives 3.
    const int across = std::min(thickness, (area.width() + 1) / 2);
    const int down = std::min(thickness, (area.height() + 1) / 2);
    fill(Rect{area.left, area.top, area.right, area.top + down}, colour);
    fill(Rect{area.left, area.bottom - down, area.right, area.bottom}, colour);
    fill(Rect{area.left, area.top + down, area.left + across, area.bottom - down}, colour);
    fill(Rect{area.right - across, area.top + down, area.right, area.bottom - down}, colour);
}

// Bresenham's algorithm, both ends drawn: (0,0) to (3,1) sets (0,0), (1,0), (2,1), (3,1).
void Canvas::line(Point from, Point to, Colour colour) {
    const std::uint32_t pixel = colour & 0xFFFFFFU;
    const int dx = std::abs(to.x - from.x);
    const int dy = -std::abs(to.y - from.y);
    const int stepX = from.x < to.x ? 1 : -1;
    const int stepY = from.y < to.y ? 1 : -1;
    int error = dx + dy;
    Point at = from;
    for (;;) {
        // Points outside the clip are skipped but still walked, so clipping does not shift the
        // line.
        if (clipArea.contains(at)) image.pixels[static_cast<std::size_t>(at.y * image.width + at.x)] = pixel;
        if (at == to) break;
        // Taken once, so that both tests judge the same error and a diagonal step can move both
        // axes.
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            at.x += stepX;
        }
        if (twice <= dx) {
            error += dx;
            at.y += stepY;
        }
    }
}

int Canvas::text(const Font& font, Point baseline, const std::string& text, Colour colour) {
    int pen = baseline.x;
    // The loop has no step of its own: it relies on nextCharacter to move position on.
    for (std::size_t position = 0; position < text.size();) {
        const Font::Glyph& glyph = font.glyph(nextCharacter(text, position));
        const int left = pen + glyph.left;
        const int top = baseline.y - glyph.top;
        const Rect inside = intersection(Rect::at(left, top, glyph.width, glyph.height), clipArea);
        for (int y = inside.top; y < inside.bottom; ++y) {
            for (int x = inside.left; x < inside.right; ++x) {
                const unsigned coverage =
                    glyph.coverage[static_cast<std::size_t>((y - top) * glyph.width + (x - left))];
                if (coverage == 0) continue;
                std::uint32_t& target = image.pixels[static_cast<std::size_t>(y * image.width + x)];
                target = blend(target, colour, coverage);
            }
        }
        // Clipped glyphs advance the pen too, so the returned x does not depend on the clip.
        pen += glyph.advance;
    }
    return pen;
}

void Canvas::drawImage(const Image& source, Point topLeft) {
    const Rect inside = intersection(Rect::at(topLeft.x, topLeft.y, source.width, source.height), clipArea);
    for (int y = inside.top; y < inside.bottom; ++y) {
        // Skips the source columns cut off at the left: topLeft.x of -3 with the clip at 0 starts
        // at column 3.
        const auto from = source.pixels.begin() + static_cast<std::ptrdiff_t>(y - topLeft.y) * source.width +
                          (inside.left - topLeft.x);
        std::transform(from, from + inside.width(),
                       image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width + inside.left,
                       [](std::uint32_t pixel) { return pixel & 0xFFFFFFU; });
    }
}

} // namespace platform::x11
