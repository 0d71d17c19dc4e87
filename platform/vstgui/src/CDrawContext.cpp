/*
 * Draws shapes, text and bitmaps in software into a buffer of 32-bit pixels. Drawing calls add
 * origin to the coordinates they are given, and the steps beneath them work in target pixels.
 * Shapes end in blend(), which tests the clip for each pixel; text and bitmaps first cut their
 * rectangle to the clip and then write whole rows without further tests. That depends on clipRect
 * lying inside the target, which the constructor, setTarget() and setClipRect() see to.
 */
#include "platform/vstgui/CDrawContext.h"

#include "platform/x11/Font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

CRect CRect::intersected(const CRect& other) const {
    const CRect common{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                       std::min(bottom, other.bottom)};
    return common.isEmpty() ? CRect{} : common;
}

CRect CRect::united(const CRect& other) const {
    // When both are empty, this one comes back unchanged, so the result needn't be all zero.
    if (other.isEmpty()) return *this;
    if (isEmpty()) return other;
    return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
            std::max(bottom, other.bottom)};
}

namespace {

/** Steps per pixel side where an ellipse's edge crosses a pixel: 16 samples give 17 levels of coverage. */
constexpr int kEdgeSamples = 4;

// Mixes the three colour channels separately and leaves the top byte zero. Adding 127 before the
// division rounds to the nearest: 255 over 0 at alpha 128 gives 32767 / 255 = 128. The alpha must
// not exceed 255, or 255 - alpha would wrap.
std::uint32_t blendPixel(std::uint32_t under, std::uint32_t over, unsigned alpha) {
    const auto mix = [&](unsigned shift) {
        const unsigned a = (over >> shift) & 0xFFu;
        const unsigned b = (under >> shift) & 0xFFu;
        return ((a * alpha + b * (255u - alpha) + 127u) / 255u) << shift;
    };
    return mix(16) | mix(8) | mix(0);
}

} // namespace

CDrawContext::CDrawContext(std::uint32_t* target, int targetWidth, int targetHeight,
                           std::ptrdiff_t targetStride)
    : pixels(target), width(targetWidth), height(targetHeight),
      stride(targetStride), clipRect{0, 0, targetWidth, targetHeight} {}

CDrawContext::~CDrawContext() {
    if (font != nullptr) font->forget();
}

void CDrawContext::setTarget(std::uint32_t* target, int targetWidth, int targetHeight,
                             std::ptrdiff_t targetStride) {
    pixels = target;
    width = targetWidth;
    height = targetHeight;
    stride = targetStride;
    // A clip kept from a larger target would let the row loops write outside a smaller one.
    // Origin, pen, font and colours stay as they were.
    clipRect = {0, 0, width, height};
}

void CDrawContext::setGlobalAlpha(float alpha) {
    // std::clamp would pass a NaN through, and lround has no defined result for it, so anything
    // not finite counts as opaque.
    globalAlpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 1.0f;
    // The pixel loops use this integer form: an alpha of 0.5 becomes lround(127.5) = 128.
    globalAlpha255 = static_cast<unsigned>(std::lround(globalAlpha * 255.0f));
}

void CDrawContext::setClipRect(const CRect& clip) {
    // The clip is given in target pixels, without origin. Cutting it to the target is what allows
    // the row loops to write without bounds checks; a clip wholly outside becomes empty and
    // nothing is drawn.
    clipRect = clip.intersected({0, 0, width, height});
}

void CDrawContext::resetClipRect() {
    clipRect = {0, 0, width, height};
}

void CDrawContext::setLineWidth(int newWidth) {
    // With a width of 0 drawLine() would plot nothing at all.
    lineWidth = std::max(newWidth, 1);
}

void CDrawContext::plot(int x, int y, const CColor& color) {
    blend(x, y, color, 255);
}

// Takes target pixels, origin already added, and a coverage from 0 to 255.
void CDrawContext::blend(int x, int y, const CColor& color, unsigned coverage) {
    if (!clipRect.pointInside({x, y}) || pixels == nullptr) return;
    // The colour's alpha is scaled by the coverage and then by the global alpha, with rounding
    // each time. Alpha 128 with full coverage stays 128; a global alpha of 128 then makes it 64.
    const auto alpha = ((color.alpha * coverage + 127u) / 255u * globalAlpha255 + 127u) / 255u;
    if (alpha == 0) return;
    std::uint32_t& target = pixels[static_cast<std::ptrdiff_t>(y) * stride + x];
    const std::uint32_t over = std::uint32_t{color.red} << 16 | std::uint32_t{color.green} << 8 | color.blue;
    target = alpha >= 255 ? over : blendPixel(target, over, alpha);
}

void CDrawContext::drawPoint(const CPoint& point, const CColor& color) {
    plot(point.x + origin.x, point.y + origin.y, color);
}

void CDrawContext::fillClipped(CRect rect, const CColor& color) {
    // plot() tests the clip again, but cutting first keeps a huge rectangle from looping over
    // pixels that can't be seen.
    rect = rect.intersected(clipRect);
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            plot(x, y, color);
}

void CDrawContext::lineTo(const CPoint& point) {
    // The pen is kept without origin, because drawLine() adds it.
    drawLine(pen, point);
    pen = point;
}

void CDrawContext::drawLine(const CPoint& from, const CPoint& to) {
    int x0 = from.x + origin.x, y0 = from.y + origin.y;
    const int x1 = to.x + origin.x, y1 = to.y + origin.y;
    // Bresenham's line, with dy kept negative so that one error term serves all directions. From
    // (0, 0) to (4, 2), error starts at 4 - 2 = 2 and the path is (0, 0), (1, 1), (2, 1), (3, 2),
    // (4, 2).
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        // A wider line grows to the right and downwards from its one-pixel path.
        for (int wy = 0; wy < lineWidth; ++wy)
            for (int wx = 0; wx < lineWidth; ++wx)
                plot(x0 + wx, y0 + wy, frameColor);
        // Tested after plotting, so both ends are drawn and a line between equal points is a
        // single dot.
        if (x0 == x1 && y0 == y1) break;
        // Both tests below must see the error from before either step. When both pass, the path
        // moves diagonally.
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
    // The fill covers the whole rectangle, including the part under the frame, so a translucent
    // frame colour blends over fillColor.
    if (style != kDrawStroked) fillClipped(r, fillColor);
    if (style == kDrawFilled) return;
    // The frame lies inside the rectangle, so its width can't be more than the rectangle's own
    // sides.
    const int w = std::min({lineWidth, r.width(), r.height()});
    fillClipped({r.left, r.top, r.right, r.top + w}, frameColor);
    fillClipped({r.left, r.bottom - w, r.right, r.bottom}, frameColor);
    fillClipped({r.left, r.top + w, r.left + w, r.bottom - w}, frameColor);
    fillClipped({r.right - w, r.top + w, r.right, r.bottom - w}, frameColor);
}

void CDrawContext::drawEllipse(const CRect& rect, CDrawStyle style) {
    CRect r = rect;
    r.offset(origin.x, origin.y);
    if (r.isEmpty()) return;
    const double cx = (r.left + r.right) / 2.0;
    const double cy = (r.top + r.bottom) / 2.0;
    const double rx = r.width() / 2.0;
    const double ry = r.height() / 2.0;
    const double inner = std::max(0, lineWidth);
    const bool isFilled = style != kDrawStroked;
    const bool isStroked = style != kDrawFilled;
    // A point is inside an ellipse of radii a, b when (x/a)^2 + (y/b)^2 <= 1.
    const auto inside = [&](double x, double y, double a, double b) {
        // A line wider than the radius leaves no inner ellipse. Answering false makes every sample
        // part of the stroke and avoids dividing by zero.
        if (a <= 0.0 || b <= 0.0) return false;
        const double u = (x - cx) / a;
        const double v = (y - cy) / b;
        return u * u + v * v <= 1.0;
    };
    const CRect shown = r.intersected(clipRect);
    for (int y = shown.top; y < shown.bottom; ++y) {
        for (int x = shown.left; x < shown.right; ++x) {
            unsigned fillHits = 0;
            unsigned strokeHits = 0;
            for (int sy = 0; sy < kEdgeSamples; ++sy) {
                for (int sx = 0; sx < kEdgeSamples; ++sx) {
                    // Samples sit in the middle of their cells, at 1/8, 3/8, 5/8 and 7/8 of the
                    // pixel.
                    const double px = x + (sx + 0.5) / kEdgeSamples;
                    const double py = y + (sy + 0.5) / kEdgeSamples;
                    if (!inside(px, py, rx, ry)) continue;
                    // Between the outer ellipse and the one smaller by the line width lies the
                    // stroke; with no stroke wanted, the fill reaches the outer edge.
                    if (isStroked && !inside(px, py, rx - inner, ry - inner))
                        ++strokeHits;
                    else
                        ++fillHits;
                }
            }
            constexpr unsigned kAll = kEdgeSamples * kEdgeSamples;
            // The share of samples hit becomes the coverage: 8 of 16 give 8 * 255 / 16 = 127. A
            // pixel on the inner edge of the stroke gets both colours, each by its own share.
            if (isFilled && fillHits + (isStroked ? 0 : strokeHits) > 0)
                blend(x, y, fillColor, (fillHits + (isStroked ? 0 : strokeHits)) * 255u / kAll);
            if (isStroked && strokeHits > 0) blend(x, y, frameColor, strokeHits * 255u / kAll);
        }
    }
}

void CDrawContext::setFont(const CFontRef newFont, const long& size, const long& style) {
    CFontRef chosen = newFont != nullptr ? newFont : kNormalFont;
    // A size of 0 or less together with a negative style keeps the font as it is. Otherwise
    // whichever of the two isn't given is taken from the chosen font.
    if (size > 0 || style >= 0) {
        // VSTGUI's override of a shared font's size or face: a font of the context's own.
        chosen = new CFontDesc(chosen->getName(), size > 0 ? static_cast<CCoord>(size) : chosen->getSize(),
                               style >= 0 ? style : chosen->getStyle());
    } else {
        chosen->remember();
    }
    // The old font is released last: newFont may be that same font, and this context may be its
    // only holder. Either branch above leaves exactly one reference for the context, which the
    // destructor gives back.
    if (font != nullptr) font->forget();
    font = chosen;
}

const platform::x11::Font* CDrawContext::currentFont() const {
    return (font != nullptr ? font : kNormalFont)->getPlatformFont();
}

CCoord CDrawContext::getStringWidth(const char* text) {
    return (font != nullptr ? font : kNormalFont)->getStringWidth(text);
}

void CDrawContext::drawString(const char* text, const CPoint& point, bool /*antialias*/) {
    const platform::x11::Font* face = currentFont();
    if (face == nullptr || text == nullptr) return;
    // The point is the left end of the baseline, not the top-left corner of the text.
    int penX = point.x + origin.x;
    const int baseline = point.y + origin.y;
    const unsigned inkAlpha = fontColor.alpha;
    // Full ink and global alpha make a pixel's alpha its coverage, exactly as the general rounding gives it.
    const bool isOpaqueInk = inkAlpha == 255u && globalAlpha255 == 255u;
    const std::uint32_t ink =
        std::uint32_t{fontColor.red} << 16 | std::uint32_t{fontColor.green} << 8 | fontColor.blue;
    for (const char* at = text; *at != '\0'; ++at) {
        // Texts are Latin-1 bytes: each byte is its own code point.
        const platform::x11::Font::Glyph& glyph = face->glyph(static_cast<unsigned char>(*at));
        const int left = penX + glyph.left;
        // glyph.top counts upwards from the baseline: with the baseline at 20 and a top of 9, the
        // glyph starts at row 11.
        const int top = baseline - glyph.top;
        const CRect shown = CRect{left, top, left + glyph.width, top + glyph.height}.intersected(clipRect);
        if (pixels != nullptr)
            for (int y = shown.top; y < shown.bottom; ++y) {
                // The glyph's rows are inside the clip already: blend as blend() does, without its checks.
                std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
                // Starts at the first visible column. For a glyph 8 wide at 10, clipped to start
                // at 13, the third row begins at 2 * 8 + 3 = 19. A glyph wholly outside the clip
                // has no rows and never gets here.
                const auto* coverage = &glyph.coverage[static_cast<std::size_t>((y - top) * glyph.width + (shown.left - left))];
                for (int x = shown.left; x < shown.right; ++x, ++coverage) {
                    if (*coverage == 0) continue;
                    const unsigned alpha = isOpaqueInk ? unsigned{*coverage}
                                                       : ((inkAlpha * *coverage + 127u) / 255u * globalAlpha255 + 127u) / 255u;
                    if (alpha == 0) continue;
                    row[x] = alpha >= 255 ? ink : blendPixel(row[x], ink, alpha);
                }
            }
        // The pen moves on even when the glyph was clipped away, so the following ones keep their
        // places.
        penX += glyph.advance;
    }
}

void CDrawContext::drawString(const char* text, const CRect& rect, const short opaque,
                              const CHoriTxtAlign hAlign) {
    if (text == nullptr || rect.isEmpty()) return;
    // Comes before the font is looked up, so the background is filled even when there is no face
    // to draw with.
    if (opaque != 0) fillRect(rect);
    const platform::x11::Font* face = currentFont();
    if (face == nullptr) return;
    const int textWidth = getStringWidth(text);
    int x = rect.left;
    // A text 40 wide in a rectangle 100 wide starts 30 from the left. A text wider than the
    // rectangle starts left of it and loses about the same at both ends.
    if (hAlign == kCenterText) x = rect.left + (rect.width() - textWidth) / 2;
    if (hAlign == kRightText) x = rect.right - textWidth;
    // Centres the face's line height, then goes down to the baseline: height 20, face height 14
    // and ascent 11 put it 3 + 11 = 14 below the top.
    const int baseline = rect.top + (rect.height() - face->height()) / 2 + face->ascent();
    // The text stays inside its rectangle, as a layout rectangle clips.
    CRect inside = rect;
    inside.offset(origin.x, origin.y);
    // The clip is in target pixels, so inside had origin added; x and baseline don't, because the
    // other drawString() adds it. The caller's clip is put back afterwards.
    const CRect clip = clipRect;
    clipRect = clipRect.intersected(inside);
    drawString(text, CPoint{x, baseline});
    clipRect = clip;
}

void CDrawContext::blitBlended(const std::uint32_t* source, int sourceWidth, int sourceHeight,
                               const CRect& dest, const CPoint& sourceOffset, bool hasAlpha, int alpha) {
    if (source == nullptr || pixels == nullptr) return;
    // The constant and the global alpha become one factor up front, so the loops scale each pixel
    // only once.
    const auto constant = (static_cast<unsigned>(std::clamp(alpha, 0, 255)) * globalAlpha255 + 127u) / 255u;
    if (constant == 0) return;
    CRect target = dest;
    target.offset(origin.x, origin.y);
    // Cuts the target to where the source has pixels, so an offset or size beyond the picture is
    // never read. With dest from 50 to 80, an x offset of 10 and a source 25 wide, the picture
    // lies from 40 to 65 and 50 to 65 is covered.
    const CRect covered = target.intersected({target.left - sourceOffset.x, target.top - sourceOffset.y,
                                              target.left - sourceOffset.x + sourceWidth,
                                              target.top - sourceOffset.y + sourceHeight});
    const CRect shown = covered.intersected(clipRect);
    const int count = shown.width();
    for (int y = shown.top; y < shown.bottom; ++y) {
        const std::uint32_t* row =
            source + static_cast<std::ptrdiff_t>(y - target.top + sourceOffset.y) * sourceWidth +
            (shown.left - target.left + sourceOffset.x);
        std::uint32_t* out = pixels + static_cast<std::ptrdiff_t>(y) * stride + shown.left;
        if (hasAlpha && constant == 255u) {
            // The pixels' own alpha alone: clear runs are passed eight at a time (the test vectorises).
            for (int x = 0; x < count;) {
                if (x + 8 <= count) {
                    std::uint32_t any = 0;
                    for (int k = 0; k < 8; ++k)
                        any |= row[x + k];
                    // The combined top byte is zero only when all eight alphas are. Otherwise one
                    // pixel is handled and the test repeats from the next, so a clear run may
                    // begin at any column.
                    if ((any >> 24) == 0) {
                        x += 8;
                        continue;
                    }
                }
                const unsigned a = row[x] >> 24;
                // Opaque pixels are stored without reading the target; the mask keeps alpha out of
                // its top byte.
                if (a == 255u)
                    out[x] = row[x] & 0xFFFFFFu;
                else if (a != 0)
                    out[x] = blendPixel(out[x], row[x], a);
                ++x;
            }
            continue;
        }
        for (int x = 0; x < count; ++x) {
            const unsigned own = hasAlpha ? row[x] >> 24 : 255u;
            const unsigned a = (own * constant + 127u) / 255u;
            if (a == 0) continue;
            out[x] = a >= 255 ? row[x] & 0xFFFFFFu : blendPixel(out[x], row[x], a);
        }
    }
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
        // Without a key whole words are copied, top byte included, and the global alpha plays no
        // part.
        if (colourKey == nullptr) {
            std::copy_n(row, count, out);
            continue;
        }
        // Held in a local because out points to the same type: read through the pointer, the key
        // might change with each store.
        const std::uint32_t key = *colourKey;
        // A select rather than a skipped store: the loop vectorises.
        for (int x = 0; x < count; ++x)
            out[x] = row[x] != key ? row[x] : out[x];
    }
}

std::uint32_t CDrawContext::pixelAt(int x, int y) const {
    // Takes target pixels and ignores both origin and clip. Outside the target the answer is 0,
    // the same as for a black pixel.
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return pixels[static_cast<std::ptrdiff_t>(y) * stride + x];
}
