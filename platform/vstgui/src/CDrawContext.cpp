#include "platform/vstgui/CDrawContext.h"

#include <algorithm>
#include <cstdlib>

CRect CRect::intersected(const CRect& other) const {
    const CRect common{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                       std::min(bottom, other.bottom)};
    return common.isEmpty() ? CRect{} : common;
}

CRect CRect::united(const CRect& other) const {
    if (other.isEmpty()) return *this;
    if (isEmpty()) return other;
    return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
            std::max(bottom, other.bottom)};
}

CDrawContext::CDrawContext(std::uint32_t* target, int targetWidth, int targetHeight, std::ptrdiff_t targetStride)
    : pixels(target), width(targetWidth), height(targetHeight), stride(targetStride),
      clipRect{0, 0, targetWidth, targetHeight} {}

void CDrawContext::setClipRect(const CRect& clip) {
    clipRect = clip.intersected({0, 0, width, height});
}

void CDrawContext::resetClipRect() {
    clipRect = {0, 0, width, height};
}

void CDrawContext::setLineWidth(int newWidth) {
    lineWidth = std::max(newWidth, 1);
}

void CDrawContext::plot(int x, int y, const CColor& color) {
    if (!clipRect.pointInside({x, y}) || color.alpha == 0) return;
    std::uint32_t& target = pixels[static_cast<std::ptrdiff_t>(y) * stride + x];
    if (color.alpha == 255) {
        target = std::uint32_t{color.red} << 16 | std::uint32_t{color.green} << 8 | color.blue;
        return;
    }
    const auto mix = [&](unsigned shift, std::uint8_t channel) {
        const unsigned under = (target >> shift) & 0xFFu;
        return ((channel * color.alpha + under * (255u - color.alpha) + 127u) / 255u) << shift;
    };
    target = mix(16, color.red) | mix(8, color.green) | mix(0, color.blue);
}

void CDrawContext::fillClipped(CRect rect, const CColor& color) {
    rect = rect.intersected(clipRect);
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            plot(x, y, color);
}

void CDrawContext::lineTo(const CPoint& point) {
    drawLine(pen, point);
    pen = point;
}

void CDrawContext::drawLine(const CPoint& from, const CPoint& to) {
    int x0 = from.x + origin.x, y0 = from.y + origin.y;
    const int x1 = to.x + origin.x, y1 = to.y + origin.y;
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        // A wider line grows to the right and downwards from its one-pixel path.
        for (int wy = 0; wy < lineWidth; ++wy)
            for (int wx = 0; wx < lineWidth; ++wx)
                plot(x0 + wx, y0 + wy, frameColor);
        if (x0 == x1 && y0 == y1) break;
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += sx;
        }
        if (twice <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

void CDrawContext::drawRect(const CRect& rect, CDrawStyle style) {
    CRect r = rect;
    r.offset(origin.x, origin.y);
    if (r.isEmpty()) return;
    if (style != kDrawStroked) fillClipped(r, fillColor);
    if (style == kDrawFilled) return;
    const int w = std::min({lineWidth, r.width(), r.height()});
    fillClipped({r.left, r.top, r.right, r.top + w}, frameColor);
    fillClipped({r.left, r.bottom - w, r.right, r.bottom}, frameColor);
    fillClipped({r.left, r.top + w, r.left + w, r.bottom - w}, frameColor);
    fillClipped({r.right - w, r.top + w, r.right, r.bottom - w}, frameColor);
}

void CDrawContext::blit(const std::uint32_t* source, int sourceWidth, int sourceHeight, const CRect& dest,
                        const CPoint& sourceOffset, const std::uint32_t* colourKey) {
    if (source == nullptr) return;
    CRect target = dest;
    target.offset(origin.x, origin.y);
    // The part of dest that the source covers, then the part of that inside the clip.
    const CRect covered = target.intersected({target.left - sourceOffset.x, target.top - sourceOffset.y,
                                              target.left - sourceOffset.x + sourceWidth,
                                              target.top - sourceOffset.y + sourceHeight});
    const CRect shown = covered.intersected(clipRect);
    for (int y = shown.top; y < shown.bottom; ++y) {
        const std::uint32_t* row =
            source + static_cast<std::ptrdiff_t>(y - target.top + sourceOffset.y) * sourceWidth +
            (shown.left - target.left + sourceOffset.x);
        std::uint32_t* out = pixels + static_cast<std::ptrdiff_t>(y) * stride + shown.left;
        const int count = shown.width();
        if (colourKey == nullptr) {
            std::copy_n(row, count, out);
            continue;
        }
        const std::uint32_t key = *colourKey;
        // A select rather than a skipped store: the loop vectorises.
        for (int x = 0; x < count; ++x)
            out[x] = row[x] != key ? row[x] : out[x];
    }
}

std::uint32_t CDrawContext::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return pixels[static_cast<std::ptrdiff_t>(y) * stride + x];
}
