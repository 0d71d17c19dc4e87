/*
 * Turns drawing requests in a control's own coordinates into calls on the owner that does the
 * painting. Nearly everything passes through placement(), which rounds the origin to device pixels
 * and shifts the clip to match; shapes are then cut to that clip, moved by the origin and faded by
 * the canvas opacity. Frames and dashed or solid straight lines are built from fillRect, and
 * stretched bitmaps are broken into unscaled pieces for drawBitmap. The clip, origin and opacity
 * are shared state read afresh on each call, so they must be set before drawing.
 */
#include "dravenlit/gui/Canvas.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/PixelFormat.h"
#include "dravenlit/gui/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace gui {
namespace {

// A dash no longer than this, or one that is not a number, gives a solid line.
constexpr float kNoDash = 1.1920929e-7f;
// Extents that differ by no more than this count as equal, which is what ends the slicing in
// drawStretchedBitmap.
constexpr float kSameExtent = 0.001f;

// Scales the alpha by opacity / 255, so alpha 128 at opacity 128 becomes about 64. The opacity
// must already lie in 0..255, as it is not clamped here.
Color withOpacity(Color color, int opacity) {
    color.alpha = static_cast<std::uint8_t>(pixel::div255(color.alpha * static_cast<std::uint32_t>(opacity)));
    return color;
}

int combinedAlpha(int opacity, int alpha) {
    return static_cast<int>(pixel::div255(static_cast<std::uint32_t>(std::clamp(opacity, 0, 255)) *
                                          static_cast<std::uint32_t>(std::clamp(alpha, 0, 255))));
}

// The cap of a slice along one axis, before snapping: a third of the source, at most the bitmap's other side.
float sliceCap(float sourceExtent, float otherSide, float minimumCap, float destinationExtent) {
    // With a source of 30, another side of 20 and no minimum, the cap is 10. A destination of 12
    // lowers it to 6: the half-destination limit comes last and beats the minimum, so that the two
    // caps can't overlap.
    float cap = std::min(sourceExtent / 3.0f, otherSide);
    cap = std::max(cap, minimumCap);
    return std::min(cap, destinationExtent / 2.0f);
}

// Maps a destination coordinate back to the source along one axis. For a source of 30 with caps of
// 10 stretched to 100, 5 stays 5, 95 becomes 25 (measured from the far end), and 47 wraps within
// the middle to fmod(37, 10) + 10 = 17.
float stretchedAxis(float v, float extent, float otherSide, float minimumCap, float destinationExtent) {
    const float cap = sliceCap(extent, otherSide, minimumCap, destinationExtent);
    if (v < cap) return v;
    if (v >= destinationExtent - cap) return extent - (destinationExtent - v);
    return std::fmod(v - cap, extent - 2.0f * cap) + cap;
}

/** The middle tiles of a stretched image: tiles start at from + i x step and end at to. Only those that reach
    into low..high are walked, from the first of them and counted by index, so that a float position that stops
    advancing (beyond 2^24) cannot stall the walk. */
struct Tiles {
    Tiles(float from, float to, float step, float low, float high) : size(step) {
        const double lowest = std::max<double>(from, low), highest = std::min<double>(to, high);
        // Written as negations so that a comparison with NaN also leaves the count at zero.
        if (!(highest > lowest) || !(step > 0.0f)) return;
        // Steps back to the tile holding the lowest visible position. From 10 to 90 in steps of 10
        // with 35..60 visible, start is 30 and the count 3, giving tiles at 30, 40 and 50.
        start = from + std::floor((lowest - from) / step) * step;
        // Bounded so that the conversion stays defined for any clip.
        count = static_cast<std::int64_t>(std::min(std::ceil((highest - start) / step), 1e15));
    }
    // Computed from the index in double each time, so rounding errors do not add up from tile to
    // tile.
    float at(std::int64_t i) const { return static_cast<float>(start + static_cast<double>(i) * size); }

    double start = 0.0, size;
    std::int64_t count = 0;
};

} // namespace

Canvas::Placement Canvas::placement() const {
    const float scale = owner.backingScale();
    const BasicPoint<float> o = origin.get();
    // A fraction of a device pixel from 0.25 upwards rounds up: at scale 1, 10.2 snaps to 10 and
    // 10.3 to 11.
    const BasicPoint<float> snapped{std::floor(scale * o.x + 0.75f) / scale, std::floor(scale * o.y + 0.75f) / scale};
    // The clip moves the opposite way to the snapping, so that adding the snapped origin later
    // puts it exactly where the unsnapped origin had it.
    return {snapped, clip.get().offsetBy(o - snapped)};
}

void Canvas::drawBitmap(const Bitmap& bitmap, const BasicRect<float>& rect, BasicPoint<float> sourcePosition,
                        int alpha) {
    const Placement p = placement();
    const BasicRect<float> r = intersect(rect, p.workingClip);
    // What the clip cuts off at the left and top is skipped in the source too. If the rectangle
    // starts at 10 and the clip at 25, the source position advances by 15 and the picture stays in
    // place.
    owner.drawBitmap(bitmap, r.offsetBy(p.snappedOrigin), sourcePosition + (r.topLeft() - rect.topLeft()),
                     combinedAlpha(opacity.get(), alpha));
}

void Canvas::drawBitmapWithMask(const Bitmap& bitmap, const BasicRect<float>& rect, BasicPoint<float> sourcePosition,
                                const Bitmap& mask, BasicPoint<float> maskPosition, int alpha) {
    const Placement p = placement();
    const BasicRect<float> r = intersect(rect, p.workingClip);
    // Bitmap and mask advance by the same shift, otherwise clipping would slide one against the
    // other.
    const BasicPoint<float> shift = r.topLeft() - rect.topLeft();
    owner.drawBitmapWithMask(bitmap, r.offsetBy(p.snappedOrigin), sourcePosition + shift, mask, maskPosition + shift,
                             combinedAlpha(opacity.get(), alpha));
}

void Canvas::fillRect(const BasicRect<float>& rect, Color color) {
    const Placement p = placement();
    owner.fillRect(intersect(rect, p.workingClip).offsetBy(p.snappedOrigin), withOpacity(color, opacity.get()));
}

// The frame lies outside the rectangle. The side strips own the corners and no two strips overlap,
// so a translucent colour is not blended twice.
void Canvas::frameRect(const BasicRect<float>& rect, Color color, float width) {
    fillRect({rect.left, rect.top - width, rect.right, rect.top}, color);
    fillRect({rect.right, rect.top - width, rect.right + width, rect.bottom + width}, color);
    fillRect({rect.left, rect.bottom, rect.right, rect.bottom + width}, color);
    fillRect({rect.left - width, rect.top - width, rect.left, rect.bottom + width}, color);
}

void Canvas::drawHorizontalLine(float x0, float y, float x1, Color color, float thickness, float dash) {
    const float low = std::min(x0, x1), high = std::max(x0, x1);
    if (!(std::fabs(dash) > kNoDash)) {
        // The solid form runs one thickness past the end: 0 to 10 with thickness 1 covers 0 to 11.
        fillRect({low, y, high + thickness, y + thickness}, color);
        return;
    }
    // A negative dash counts by its length; a start that no longer advances (a dash too small for the line's
    // coordinates) ends the line instead of looping.
    const float step = 2.0f * std::fabs(dash);
    // Dashes and gaps have equal length, and the last dash is not cut at the end: a dash of 3 over
    // 0..8 fills 0..3 and 6..9.
    for (float start = low; start < high; start += step) {
        fillRect({start, y, start + std::fabs(dash), y + thickness}, color);
        if (!(start + step > start)) break;
    }
}

void Canvas::drawVerticalLine(float x, float y0, float y1, Color color, float thickness, float dash) {
    const float low = std::min(y0, y1), high = std::max(y0, y1);
    if (!(std::fabs(dash) > kNoDash)) {
        fillRect({x, low, x + thickness, high + thickness}, color);
        return;
    }
    // Same dash rules as the horizontal line, applied along y.
    const float step = 2.0f * std::fabs(dash);
    for (float start = low; start < high; start += step) {
        fillRect({x, start, x + thickness, start + std::fabs(dash)}, color);
        if (!(start + step > start)) break;
    }
}

// Slices the height first. Each band it passes to itself has the same height in source and
// destination, up to rounding, so the inner calls go on to the width, where plain drawBitmap calls
// do the work.
void Canvas::drawStretchedBitmap(const Bitmap& bitmap, const BasicRect<float>& src, const BasicRect<float>& dst,
                                 int alpha, float minimumCap) {
    if (bitmap.pixels() == nullptr || !(dst.width() != 0.0f) || !(dst.height() != 0.0f)) return;
    const float scale = bitmap.deviceBacking().scaleFactor;
    const Placement p = placement();
    // Cuts the cap down to whole device pixels of the bitmap, so seams don't fall inside a pixel:
    // at scale 2, 6.8 becomes 6.5.
    auto snap = [scale](float cap) { return std::trunc(cap * scale) / scale; };
    if (std::fabs(src.height() - dst.height()) > kSameExtent) {
        const float cap =
            snap(sliceCap(src.height(), bitmap.pointBounds().right, minimumCap, dst.height()));
        // At least 1, so that the tiles still advance when the caps use up the whole source.
        const float middle = std::max(src.height() - 2.0f * cap, 1.0f);
        drawStretchedBitmap(bitmap, {src.left, src.top, src.right, src.top + cap},
                            {dst.left, dst.top, dst.right, dst.top + cap}, alpha, 0.0f);
        drawStretchedBitmap(bitmap, {src.left, src.bottom - cap, src.right, src.bottom},
                            {dst.left, dst.bottom - cap, dst.right, dst.bottom}, alpha, 0.0f);
        const Tiles tiles(dst.top + cap, dst.bottom - cap, middle, p.workingClip.top, p.workingClip.bottom);
        for (std::int64_t i = 0; i < tiles.count; ++i) {
            // The last tile is shortened to meet the bottom cap. With a cap of 10, a middle of 12
            // and a destination 100 high starting at 0, the seventh tile starts at 82 and is 8
            // high.
            const float y = tiles.at(i), h = std::min(dst.bottom - cap - y, middle);
            drawStretchedBitmap(bitmap, {src.left, src.top + cap, src.right, src.top + cap + h},
                                {dst.left, y, dst.right, y + h}, alpha, 0.0f);
        }
        return;
    }
    if (std::fabs(src.width() - dst.width()) <= kSameExtent) {
        drawBitmap(bitmap, dst, src.topLeft(), alpha);
        return;
    }
    // The heights agree from here on, so the same slicing is repeated for columns.
    const float cap = snap(sliceCap(src.width(), bitmap.pointBounds().bottom, minimumCap, dst.width()));
    const float middle = std::max(src.width() - 2.0f * cap, 1.0f);
    drawBitmap(bitmap, {dst.left, dst.top, dst.left + cap, dst.bottom}, src.topLeft(), alpha);
    drawBitmap(bitmap, {dst.right - cap, dst.top, dst.right, dst.bottom}, {src.right - cap, src.top}, alpha);
    const Tiles tiles(dst.left + cap, dst.right - cap, middle, p.workingClip.left, p.workingClip.right);
    for (std::int64_t i = 0; i < tiles.count; ++i) {
        const float x = tiles.at(i), w = std::min(dst.right - cap - x, middle);
        drawBitmap(bitmap, {x, dst.top, x + w, dst.bottom}, {src.left + cap, src.top}, alpha);
    }
}

// Slices each half on its own, so the artwork around the bitmap's centre line is kept whole as
// well as the outer ends. A bitmap 60 wide and at least 10 high, drawn 100 wide at scale 1, keeps
// 10 on either side of the centre unrepeated.
void Canvas::drawHalvesStretched(const Bitmap& bitmap, const BasicRect<float>& rect, int alpha) {
    const BasicRect<float>& whole = bitmap.pointBounds();
    const float sourceMiddle = whole.right / 2.0f;
    const float middle = rect.left + rect.width() / 2.0f;
    drawStretchedBitmap(bitmap, {0.0f, 0.0f, sourceMiddle, whole.bottom}, {rect.left, rect.top, middle, rect.bottom},
                        alpha, 0.0f);
    drawStretchedBitmap(bitmap, {sourceMiddle, 0.0f, whole.right, whole.bottom},
                        {middle, rect.top, rect.right, rect.bottom}, alpha, 0.0f);
}

// The point is measured from the destination's top left corner. Each axis passes the bitmap's
// other dimension as the cap limit, as the drawing does.
BasicPoint<float> Canvas::stretchedSourcePoint(BasicPoint<float> point, const Bitmap& bitmap,
                                               const BasicRect<float>& destination, float minimumCap) {
    const float w = bitmap.pointBounds().right, h = bitmap.pointBounds().bottom;
    return {stretchedAxis(point.x, w, h, minimumCap, destination.width()),
            stretchedAxis(point.y, h, w, minimumCap, destination.height())};
}

void Canvas::drawGraphs(const GraphStyle& style, const BasicRect<float>& rect, BasicPoint<float> sourcePosition,
                        int orientation) {
    const Placement p = placement();
    const BasicRect<float> clipped = intersect(rect, p.workingClip);
    // The unclipped rectangle goes along because the clipped one no longer tells the full extent.
    // The opacity is passed on separately instead of being folded into the style's colours.
    owner.drawGraphs(style, clipped.offsetBy(p.snappedOrigin), rect.offsetBy(p.snappedOrigin),
                     sourcePosition + (clipped.topLeft() - rect.topLeft()), orientation, opacity.get());
}

void Canvas::drawGraph(const Curve& curve, const BasicRect<float>& rect, BasicPoint<float> sourcePosition,
                       Color lineColor, Color aboveColor, Color belowColor, float lineWidth, int orientation) {
    GraphStyle style;
    style.topColor = aboveColor;
    style.graphCount = 1;
    // The style only points to the caller's curve, without copying it.
    style.graphs[0].curve = &curve;
    style.graphs[0].aboveColor = aboveColor;
    style.graphs[0].lineColor = lineColor;
    style.graphs[0].belowColor = belowColor;
    style.graphs[0].lineWidth = lineWidth;
    style.graphs[0].softness = 0.0f;
    style.bottomColor = belowColor;
    drawGraphs(style, rect, sourcePosition, orientation);
}

void Canvas::drawLine(BasicPoint<float> from, BasicPoint<float> to, Color color, float width) {
    const Placement p = placement();
    // The end points go through uncut, since moving them to the clip edge could change the slope;
    // the clip travels as a rectangle instead.
    owner.drawLine(p.workingClip.offsetBy(p.snappedOrigin), from + p.snappedOrigin, to + p.snappedOrigin,
                   withOpacity(color, opacity.get()), width);
}

void Canvas::fillCurveArea(const Curve& curve, const BasicRect<float>& rect, const BasicRect<float>& area,
                           BasicPoint<float> sourcePosition, Color topColor, Color bottomColor) {
    const Placement p = placement();
    const BasicRect<float> clipped = intersect(rect, p.workingClip);
    owner.fillCurveArea(curve, clipped.offsetBy(p.snappedOrigin), area.offsetBy(p.snappedOrigin),
                        sourcePosition + (clipped.topLeft() - rect.topLeft()), withOpacity(topColor, opacity.get()),
                        withOpacity(bottomColor, opacity.get()));
}

void Canvas::drawText(Text& text, BasicPoint<float> point, int alpha) {
    const Bitmap& rendered = text.bitmap();
    // The point's y is not the bitmap's top edge; the baseline offset leads from one to the other.
    // The rectangle takes the bitmap's own size, so text is never stretched.
    const float top = point.y + text.baselineOffset();
    const BasicRect<float>& size = rendered.pointBounds();
    drawBitmap(rendered, {point.x, top, point.x + size.right, top + size.bottom}, {0.0f, 0.0f}, alpha);
}

} // namespace gui
