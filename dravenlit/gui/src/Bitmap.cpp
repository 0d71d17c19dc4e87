// Bitmap storage, the pixel format and the renderer's fills, blits, lines and triangles.
#include "dravenlit/gui/Bitmap.h"

#include "dravenlit/gui/Curve.h"
#include "dravenlit/gui/PixelFormat.h"
#include "dravenlit/gui/PixelKernels.h"
#include "dravenlit/gui/src/Coverage.h"
#include "dravenlit/gui/src/HeldDrawing.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace gui {
namespace {

constexpr float kPointEpsilon = 0.001f;
// Pixel coordinates far beyond any bitmap side, so that converted values keep their order; small enough that
// the difference of two of them (a width) and a bitmap side added to one still fit an int.
constexpr float kCoordinateLimit = 536870912.0f;

// Clamps before converting, since casting a float outside the range of int is undefined. The
// negated comparison sends NaN to the lowest value. floor() keeps negative positions in order:
// -0.25 gives -1, where a plain cast would give 0.
int toIndex(float v) {
    if (!(v > -kCoordinateLimit)) return -static_cast<int>(kCoordinateLimit);   // also NaN
    if (v > kCoordinateLimit) return static_cast<int>(kCoordinateLimit);
    return static_cast<int>(std::floor(v));
}

void putOver(std::uint32_t& destination, std::uint32_t prepared) {
    destination = pixel::over(prepared, destination);
}

} // namespace

Bitmap::Bitmap(DeviceBacking& deviceBacking)
    : transparent(this, false), backing(deviceBacking), canvas(std::make_unique<Canvas>(*this)) {
    backing.addListener(*this);
}

Bitmap::~Bitmap() {
    if (pixelData != nullptr) freePixels(pixelData);
    backing.removeListener(*this);
}

// Adding 0.75 before the floor means that a fraction of a quarter or more goes up: at scale 1,
// 10.2 becomes 10 and 10.25 becomes 11. Rectangles that share an edge in points get the same pixel
// edge, so they neither overlap nor leave a gap.
int Bitmap::toPixel(float points) const {
    return toIndex(points * backing.scaleFactor + 0.75f);
}

BasicRect<int> Bitmap::toPixels(const BasicRect<float>& rect) const {
    return {toPixel(rect.left), toPixel(rect.top), toPixel(rect.right), toPixel(rect.bottom)};
}

bool Bitmap::setSize(float pointWidth, float pointHeight) {
    return setPixelSize(toPixel(pointWidth), toPixel(pointHeight));
}

// Answers false for a size outside the limits and leaves the bitmap as it was. An equal size keeps
// pixels and name; any other size drops the old pixels, and the new ones hold no defined values
// until they are drawn.
bool Bitmap::setPixelSize(int newWidth, int newHeight) {
    if (newWidth == width() && newHeight == height()) return true;
    // The size is checked in 64 bits before anything is freed or allocated.
    if (newWidth < 0 || newHeight < 0 || newWidth > kMaximumSide || newHeight > kMaximumSide ||
        std::int64_t{newWidth} * std::int64_t{newHeight} > kMaximumPixels)
        return false;
    // Lines held by a batch belong to the old picture, so they are drawn before its memory goes.
    drawHeldNow();
    Hold hold(*this);
    if (pixelData != nullptr) freePixels(pixelData);
    pixelData = nullptr;
    const float scale = backing.scaleFactor;
    // The point size is replaced only if it no longer rounds to the new pixel size. With 21 pixels
    // at scale 2 it is 10.5; scale 1 then makes 11 pixels but keeps 10.5, and going back to scale
    // 2 gives 21 again. Always storing 11 would have made it 22.
    if (toPixel(pointRect.right) != newWidth) pointRect.right = static_cast<float>(newWidth) / scale;
    if (toPixel(pointRect.bottom) != newHeight) pointRect.bottom = static_cast<float>(newHeight) / scale;
    pixelBounds = {0, 0, newWidth, newHeight};
    // A bitmap with a zero side has no block at all, so pixelData can be null while the other side
    // is positive.
    if (newWidth > 0 && newHeight > 0) pixelData = allocatePixels();
    changed();
    // The name is what backingScaleChanged() uses to decide between reloading and resizing, and
    // the new pixels no longer come from a named image.
    name.clear();
    return true;
}

std::uint32_t* Bitmap::allocatePixels() {
    return new std::uint32_t[static_cast<std::size_t>(width()) * static_cast<std::size_t>(height())];
}

void Bitmap::freePixels(std::uint32_t* block) {
    delete[] block;
}

void Bitmap::pixelsChanged(const BasicRect<int>&) {}

void Bitmap::update() {
    UpdatedObject::update();
    changedEvent.fire(this);
}

void Bitmap::propertyChanged(AbstractProperty& property) {
    if (&property == &transparent) changed();
}

// A bitmap without a name keeps its size in points and gets a new pixel size: 100 points go from
// 100 to 200 pixels when the scale goes from 1 to 2. A named one keeps its pixels for now, has its
// point size worked out from them, and is then reloaded.
void Bitmap::backingScaleChanged() {
    if (name.empty()) {
        setPixelSize(toPixel(pointRect.right), toPixel(pointRect.bottom));
        return;
    }
    pointRect.right = static_cast<float>(width()) / backing.scaleFactor;
    pointRect.bottom = static_cast<float>(height()) / backing.scaleFactor;
    reloadImage();
}

// Makes the form the blends work on: colour bytes multiplied by alpha, and the top byte holding
// 255 - alpha, so 0 is opaque and 255 is fully transparent. A colour byte of 200 at alpha 128 is
// stored as 100, with 127 on top.
std::uint32_t Bitmap::preparePixel(Color color) const {
    std::uint8_t bytes[4];
    colorToPixel(bytes, color);
    const std::uint32_t a = color.alpha;
    std::uint32_t out = (255 - a) << 24;
    for (int i = 0; i < 3; ++i)
        out |= pixel::div255(bytes[i] * a) << (8 * i);
    return out;
}

// Undoes preparePixel(), though not exactly, as the division cuts: the stored 100 at alpha 128
// reads as 199, not 200. At alpha 0 and 255 the colour bytes are taken as they are, which also
// avoids dividing by zero.
Color Bitmap::readPixel(std::uint32_t stored) const {
    const std::uint32_t a = 255 - pixel::storedAlpha(stored);
    std::uint32_t value = a << 24;
    for (int i = 0; i < 3; ++i) {
        std::uint32_t c = pixel::byteAt(stored, i);
        // A colour byte above its alpha (not a premultiplied pixel) reads as 255, not as a wrapped byte.
        if (a >= 1 && a <= 254) c = std::min<std::uint32_t>(c * 255 / a, 255);
        value |= c << (8 * i);
    }
    return pixelToColor(value);
}

Color Bitmap::getPixel(int x, int y) const {
    // Reading is not a change of the picture: what a batch holds is part of it.
    const_cast<Bitmap*>(this)->drawHeldNow();
    // A position outside the bitmap reads as a default Color.
    if (x < 0 || y < 0 || x >= width() || y >= height()) return {};
    return readPixel(row(y)[x]);
}

void Bitmap::plotPixel(int x, int y, Color color) {
    drawHeldNow();
    if (x < 0 || y < 0 || x >= width() || y >= height()) return;
    putOver(row(y)[x], preparePixel(color));
    pixelsChanged({x, y, x + 1, y + 1});
}

void Bitmap::clear() {
    drawHeldNow();
    Hold hold(*this);
    // When pixelData is null one side is zero, so the count is zero and nothing is written.
    std::fill_n(pixelData, static_cast<std::size_t>(width()) * static_cast<std::size_t>(height()), pixel::kTransparent);
    // Without this flag drawRows() would copy the cleared pixels over its destination instead of
    // blending them.
    transparent.set(true);
    pixelsChanged(pixelBounds);
    name.clear();
}

void Bitmap::copyFrom(const Bitmap& other) {
    if (&other == this) return;
    // Held lines of both bitmaps are drawn first: the other's must be in the memory copied below,
    // and this one's must not land on top of the copy later.
    const_cast<Bitmap&>(other).drawHeldNow();
    drawHeldNow();
    Hold hold(*this);
    if (!setPixelSize(other.width(), other.height())) return;
    if (pixelData != nullptr)
        std::memcpy(pixelData, other.pixelData,
                    static_cast<std::size_t>(width()) * static_cast<std::size_t>(height()) * sizeof(std::uint32_t));
    transparent.set(other.transparent.get());
    // Needed even after setPixelSize(), which returns early and reports nothing when the sizes
    // were already equal.
    changed();
}

// Takes over the block, which must have room for width() * height() pixels and be one that
// freePixels() can release. The present picture is copied into it. If there is none, the block's
// own contents become the picture.
void Bitmap::movePixels(std::uint32_t* block) {
    if (block == nullptr || block == pixelData) return;
    // Held lines go into the old memory now, so that the copy includes them.
    drawHeldNow();
    if (pixelData != nullptr) {
        std::memcpy(block, pixelData,
                    static_cast<std::size_t>(width()) * static_cast<std::size_t>(height()) * sizeof(std::uint32_t));
        freePixels(pixelData);
    }
    pixelData = block;
}

// One canvas is shared by all callers, and each call puts its clip back to the whole bitmap and
// its origin to zero. Settings made through an earlier reference are lost.
Canvas& Bitmap::getCanvas() {
    canvas->clip.set(pointRect);
    const BasicPoint<float> o = canvas->origin.get();
    if (std::fabs(o.x) > kPointEpsilon || std::fabs(o.y) > kPointEpsilon) canvas->origin.set({0.0f, 0.0f});
    return *canvas;
}

// The renderer.

void Bitmap::drawBitmap(const Bitmap& source, const BasicRect<float>& destination, BasicPoint<float> sourcePosition,
                        int alpha) {
    drawRows(source, nullptr, destination, sourcePosition, {}, alpha);
}

void Bitmap::drawBitmapWithMask(const Bitmap& source, const BasicRect<float>& destination,
                                BasicPoint<float> sourcePosition, const Bitmap& mask, BasicPoint<float> maskPosition,
                                int alpha) {
    drawRows(source, &mask, destination, sourcePosition, maskPosition, alpha);
}

// The one path behind both bitmap draws; mask may be null. The destination is clipped to this
// bitmap, the source and the mask in turn, so the row loop needs no bounds checks.
void Bitmap::drawRows(const Bitmap& source, const Bitmap* mask, const BasicRect<float>& destination,
                      BasicPoint<float> sourcePosition, BasicPoint<float> maskPosition, int alpha) {
    alpha = std::clamp(alpha, 0, 255);
    if (alpha == 0) return;
    drawHeldNow();
    const_cast<Bitmap&>(source).drawHeldNow();
    if (mask != nullptr) const_cast<Bitmap*>(mask)->drawHeldNow();
    BasicRect<int> d = toPixels(destination);
    if (d.isEmpty()) return;
    d = intersect(d, pixelBounds);
    // The place in this bitmap where the source's pixel 0,0 falls, so source pixel = destination
    // pixel - offset. At scale 1, a left edge of 10 with source position 4 gives 6, and column 10
    // reads source column 4.
    const int ox = toPixel(destination.left - sourcePosition.x), oy = toPixel(destination.top - sourcePosition.y);
    d = intersect(d, source.bounds().offsetBy({ox, oy}));
    int mx = 0, my = 0;
    if (mask != nullptr) {
        mx = toPixel(destination.left - maskPosition.x);
        my = toPixel(destination.top - maskPosition.y);
        d = intersect(d, mask->bounds().offsetBy({mx, my}));
    }
    if (d.isEmpty()) return;
    const RowKernels& kernels = rowKernels();
    const int count = d.width();
    // A bitmap drawn onto itself would read rows (and pixels within a row) it has already written, and the SSE
    // and plain loops would disagree: the part read is copied first.
    std::vector<std::uint32_t> sourceCopy, maskCopy;
    // Copies only the clipped part, packed with count pixels to a row. Rows in a copy are
    // therefore counted from d.top, without the offsets used for the bitmaps themselves.
    auto copyOf = [&](const Bitmap& from, int dx, int dy, std::vector<std::uint32_t>& copy) {
        copy.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(d.height()));
        for (int y = d.top; y < d.bottom; ++y)
            std::memcpy(copy.data() + static_cast<std::ptrdiff_t>(y - d.top) * count, from.row(y - dy) + (d.left - dx),
                        static_cast<std::size_t>(count) * sizeof(std::uint32_t));
    };
    if (&source == this) copyOf(source, ox, oy, sourceCopy);
    if (mask == this) copyOf(*mask, mx, my, maskCopy);
    // A narrow picture down a tall bitmap (a grid line) meets a new cache line and page at every row; rows
    // a few ahead are asked for while this one is blended.
    constexpr int kRowsAhead = 8;
    // Sixteen pixels of four bytes are 64 bytes, the size of one cache line.
    const bool narrow = count <= 16;
    for (int y = d.top; y < d.bottom; ++y) {
        std::uint32_t* out = row(y) + d.left;
        if (narrow && y + kRowsAhead < d.bottom)
            _mm_prefetch(reinterpret_cast<const char*>(row(y + kRowsAhead) + d.left), _MM_HINT_T0);
        const std::uint32_t* in = sourceCopy.empty() ? source.row(y - oy) + (d.left - ox)
                                                     : sourceCopy.data() + static_cast<std::ptrdiff_t>(y - d.top) * count;
        // The order of the cases matters. The masked kernel takes alpha as well, so it comes
        // first. The plain copy at the end is reached only at full alpha for a source not marked
        // transparent, and it overwrites the stored alpha bytes too.
        if (mask != nullptr)
            kernels.blendRowMasked(out, in,
                                   maskCopy.empty() ? mask->row(y - my) + (d.left - mx)
                                                    : maskCopy.data() + static_cast<std::ptrdiff_t>(y - d.top) * count,
                                   count, alpha);
        else if (alpha < 255)
            kernels.blendRowOverAlpha(out, in, count, alpha);
        else if (source.transparent.get())
            kernels.blendRowOver(out, in, count);
        else
            std::memmove(out, in, static_cast<std::size_t>(count) * sizeof(std::uint32_t));
    }
    pixelsChanged(d);
}

void Bitmap::fillRect(const BasicRect<float>& rect, Color color) {
    if (rect.isEmpty()) return;   // also a NaN edge, which would map to the lowest pixel
    BasicRect<int> d = toPixels(rect);
    if (d.isEmpty() || color.alpha == 0) return;
    d = intersect(d, pixelBounds);
    if (d.isEmpty()) return;
    // Held lines were asked for earlier and must lie under this fill. They are left waiting when
    // the fill turns out to touch nothing.
    drawHeldNow();
    const std::uint32_t prepared = preparePixel(color);
    const int count = d.width();
    for (int y = d.top; y < d.bottom; ++y) {
        // An opaque colour replaces what is there, so the old pixels need not be read.
        if (color.alpha == 255)
            std::fill_n(row(y) + d.left, count, prepared);
        else
            rowKernels().fillRowOver(row(y) + d.left, count, prepared);
    }
    pixelsChanged(d);
}

Color Bitmap::colorAt(BasicPoint<float> point) {
    return getPixel(toPixel(point.x), toPixel(point.y));
}

void Bitmap::blendPixel(BasicPoint<float> point, Color color) {
    plotPixel(toPixel(point.x), toPixel(point.y), color);
}

// Fills from..to, the end not included, on row position when horizontal and on column position
// otherwise. The colours are already prepared; c1 and c2 are where the gradient has each of them.
// The touched area is not reported here, so the caller must do that.
void Bitmap::fillSpan(int position, int from, int to, std::uint32_t color1, int c1, std::uint32_t color2, int c2,
                      bool horizontal) {
    if (from >= to) return;
    // A stored alpha of 255 is fully transparent, so two such colours would change nothing.
    if (pixel::storedAlpha(color1) == 255 && pixel::storedAlpha(color2) == 255) return;
    drawHeldNow();
    // Clipped here as well: a span beyond the bitmap touches nothing.
    const int extent = horizontal ? width() : height();
    if (position < 0 || position >= (horizontal ? height() : width())) return;
    const int first = std::max(from, 0), last = std::min(to, extent);
    if (first >= last) return;
    // The next pixel of a vertical span is one whole row further on.
    const std::ptrdiff_t stride = horizontal ? 1 : width();
    std::uint32_t* p = horizontal ? row(position) + first : pixelData + static_cast<std::ptrdiff_t>(first) * stride + position;
    // One colour needs no gradient, and c1 and c2 are then not used.
    if (color1 == color2) {
        const bool opaque = pixel::storedAlpha(color1) == 0;
        for (int i = first; i < last; ++i, p += stride)
            *p = opaque ? color1 : pixel::over(color1, *p);
        return;
    }
    // Positions beyond c1..c2 take the nearer end's colour rather than wrapping bytes.
    const std::int64_t step = coverage::spanStep(c1, c2);
    for (int i = first; i < last; ++i, p += stride) {
        // The weight is out of 256 and is taken from c1, not from the clipped start, so clipping
        // does not shift the gradient. With a weight of 64, bytes 200 and 100 mix to (200 * 192 +
        // 100 * 64) >> 8 = 175.
        const std::uint32_t v = coverage::spanWeight(i, c1, step);
        std::uint32_t c = 0;
        for (int k = 0; k < 4; ++k)
            c |= ((pixel::byteAt(color1, k) * (256 - v) + pixel::byteAt(color2, k) * v) >> 8) << (8 * k);
        *p = pixel::over(c, *p);
    }
}

// The curve's value at each column sets how strongly that column is painted, while the colour runs
// from topColor at the area's top to bottomColor at its bottom. The gradient depends on area and
// not on clip, so a partial repaint gives the same colours.
void Bitmap::fillCurveArea(const Curve& curve, const BasicRect<float>& clip, const BasicRect<float>& area,
                           BasicPoint<float> sourcePosition, Color topColor, Color bottomColor) {
    BasicRect<int> d = toPixels(clip);
    if (d.isEmpty()) return;
    d = intersect(d, pixelBounds);
    if (d.isEmpty()) return;
    drawHeldNow();
    const float scale = backing.scaleFactor;
    // Turns a bitmap column back into the curve's own position: (x - dx) / scale, in points.
    const int dx = toPixel(clip.left - sourcePosition.x);
    const int g1 = toPixel(area.top), g2 = toPixel(area.bottom);
    const std::uint32_t top = preparePixel(topColor), bottom = preparePixel(bottomColor);
    // Each column is a span gradient between its scaled colours; done row by row, the same blend for every
    // column of a row, so that memory is walked in order.
    const int count = d.width();
    std::vector<std::uint32_t> tops(static_cast<std::size_t>(count)), bottoms(static_cast<std::size_t>(count));
    for (int x = d.left; x < d.right; ++x) {
        const float value = curve.valueAt(static_cast<float>(x - dx) / scale);
        // Values are limited to 0..1, and NaN fails the comparison and counts as 0. A value of 0.5
        // gives 127, as the cast cuts 127.5.
        const auto v = static_cast<std::uint32_t>(255.0f * (value > 0.0f ? std::min(value, 1.0f) : 0.0f));
        tops[static_cast<std::size_t>(x - d.left)] = pixel::scaled(top, v);
        bottoms[static_cast<std::size_t>(x - d.left)] = pixel::scaled(bottom, v);
    }
    const RowKernels& kernels = rowKernels();
    const std::int64_t step = coverage::spanStep(g1, g2);
    for (int y = d.top; y < d.bottom; ++y)
        kernels.blendRowMixOver(row(y) + d.left, tops.data(), bottoms.data(), count,
                                static_cast<int>(coverage::spanWeight(y, g1, step)));
    pixelsChanged(d);
}

// Works along the axis on which the line is longer, so the slope is never steeper than 1 and each
// step covers a short run across the line.
void Bitmap::drawLine(const BasicRect<float>& clip, BasicPoint<float> from, BasicPoint<float> to, Color color,
                      float width) {
    BasicRect<int> clipPx = toPixels(clip);
    if (clipPx.isEmpty() || color.alpha == 0) return;
    clipPx = intersect(clipPx, pixelBounds);
    if (clipPx.isEmpty()) return;
    const float scale = backing.scaleFactor;
    const BasicPoint<float> p0{from.x * scale, from.y * scale}, p1{to.x * scale, to.y * scale};
    const bool majorIsX = std::fabs(p1.x - p0.x) >= std::fabs(p1.y - p0.y);
    float a0 = majorIsX ? p0.x : p0.y, b0 = majorIsX ? p0.y : p0.x;
    float a1 = majorIsX ? p1.x : p1.y, b1 = majorIsX ? p1.y : p1.x;
    // A line this short on its longer axis is not drawn. The test also keeps a zero from the
    // division below.
    if (!(std::fabs(a1 - a0) >= 0.01f)) return;   // also refuses NaN ends
    const float slope = (b1 - b0) / (a1 - a0);
    float start = a0, end = a1, minorStart = b0;
    // Turns a backward line round to run forward. The shift by one pixel keeps the rule that the
    // first pixel is painted and the last is not: 4 to 10 paints 4..9, and 10 to 4 paints 5..10.
    // The minor position moves by one slope to match.
    if (a1 < a0) {
        start = a1 + 1.0f;
        end = a0 + 1.0f;
        minorStart = b1 + slope;
    }
    // Half the thickness as measured across the major axis, which grows with the slant, plus half
    // of the soft edge. At scale 1 with width 1, a level line gives 0.5 and a diagonal one 0.707 +
    // 0.5 = 1.207.
    const float half = width * 0.5f * scale * std::sqrt(slope * slope + 1.0f) + std::fabs(slope) * 0.5f;
    // Each pixel's coverage depends on its own position only: a batch may draw the line strip by strip.
    if (heldDrawing && heldDrawing->depth > 0) {
        // The order entry stores the index the line is about to get, so it must be pushed before
        // the line is.
        heldDrawing->order.push_back({true, heldDrawing->lines.size()});
        heldDrawing->lines.push_back(
            {clipPx, start, minorStart, end, slope, half, preparePixel(color), majorIsX});
        return;
    }
    // Outside a batch, lines still held are drawn first so that the order of drawing is kept.
    drawHeldNow();
    drawLineAlongMajor(clipPx, start, minorStart, end, slope, half, preparePixel(color), majorIsX);
    pixelsChanged(clipPx);
}

// Goes one pixel at a time along the major axis and blends the short run across the line there.
// All positions are in pixels and the colour is already prepared.
void Bitmap::drawLineAlongMajor(BasicRect<int> clipPx, float start, float minorStart, float end, float slope,
                                float half, std::uint32_t prepared, bool majorIsX) {
    const int majorLow = majorIsX ? clipPx.left : clipPx.top, majorHigh = majorIsX ? clipPx.right : clipPx.bottom;
    const int minorLow = majorIsX ? clipPx.top : clipPx.left, minorHigh = majorIsX ? clipPx.bottom : clipPx.right;
    const int first = toIndex(start), last = toIndex(end);
    const float ramp = std::fabs(slope);
    // The last pixel is included because it may be partly covered. When the end falls exactly on a
    // pixel boundary its share is 0 and nothing is painted there.
    for (int i = std::max(first, majorLow); i <= last && i < majorHigh; ++i) {
        // The share of this pixel that lies between the two ends: a start at 2.25 covers 0.75 of
        // pixel 2, so v is 191.25. If both ends fall in one pixel, the share is the line's length.
        float v = 255.0f;
        if (first == last)
            v = (end - start) * 255.0f;
        else if (i == first)
            v = (static_cast<float>(first) + 1.0f - start) * 255.0f;
        else if (i == last)
            v = (end - static_cast<float>(last)) * 255.0f;
        // Worked out afresh from i and not added up from step to step, so starting at another clip
        // edge gives the same result.
        const float m = (static_cast<float>(i) - start) * slope + minorStart + 0.5f;
        const float low = m - half, high = m + half;
        const int jEnd = std::min(toIndex(high), minorHigh - 1);
        for (int j = std::max(toIndex(low), minorLow); j <= jEnd; ++j) {
            const float l = coverage::beyondEdge(j, low, low + ramp);
            const float u = coverage::beyondEdge(j, high - ramp, high);
            // This is l * (1 - u): inside the lower edge and not yet past the upper one. With l =
            // 1, u = 0.25 and full v it is 191.
            const int c = coverage::clampedInt((l - u * l) * v, 0, 255);
            if (c <= 0) continue;
            // The major position is the column for a flat line and the row for a steep one.
            std::uint32_t& target = majorIsX ? row(j)[i] : row(i)[j];
            putOver(target, pixel::scaled(prepared, static_cast<std::uint32_t>(std::min(c, 255))));
        }
    }
}

// Neither draws held lines nor reports the pixel as changed; fillTriangle() does both around its
// calls.
void Bitmap::plotStored(int x, int y, std::uint32_t prepared, int coverageByte) {
    if (x < 0 || y < 0 || x >= width() || y >= height() || coverageByte <= 0) return;
    putOver(row(y)[x], coverageByte >= 255 ? prepared : pixel::scaled(prepared, static_cast<std::uint32_t>(coverageByte)));
}

// Splits the triangle at its middle corner into an upper and a lower part, each bounded by one
// left and one right edge. Edge pixels are blended by coverage and the inside is filled as spans.
void Bitmap::fillTriangle(BasicPoint<float> a, BasicPoint<float> b, BasicPoint<float> c, Color color) {
    if (color.alpha == 0 || pixelData == nullptr) return;
    drawHeldNow();
    const float scale = backing.scaleFactor;
    BasicPoint<float> v[3] = {{a.x * scale, a.y * scale}, {b.x * scale, b.y * scale}, {c.x * scale, c.y * scale}};
    for (const auto& p : v)
        if (!(std::fabs(p.x) < kCoordinateLimit && std::fabs(p.y) < kCoordinateLimit)) return;
    // From here on the corners run from top to bottom. A NaN would have broken the ordering the
    // sort relies on, so such corners were refused above.
    std::sort(std::begin(v), std::end(v), [](const auto& p, const auto& q) { return p.y < q.y; });
    const BasicPoint<float> apex = v[0];
    BasicPoint<float> left = v[1], right = v[2];
    // With y downwards a positive cross product puts the second vertex on the left.
    if ((left.x - apex.x) * (right.y - apex.y) - (left.y - apex.y) * (right.x - apex.x) > 0.0f) std::swap(left, right);
    // The side holding the middle corner changes its edge there, while the other side runs
    // straight from top to bottom.
    const bool leftIsMiddle = left.y <= right.y;
    const BasicPoint<float> middle = leftIsMiddle ? left : right, lowest = leftIsMiddle ? right : left;
    const std::uint32_t prepared = preparePixel(color);
    int touchedLeft = width(), touchedRight = -1, touchedTop = -1, touchedBottom = -1;

    // The slope is the change in x for each row, so an edge must end lower than it starts.
    struct Edge {
        BasicPoint<float> from, to;
        float slope() const { return (to.x - from.x) / (to.y - from.y); }
        float xAt(float y) const { return from.x + (y - from.y) * slope(); }
    };
    // Draws the rows from rowFrom up to but not including rowTo. The earlier of the two parts and
    // the later one use it with different edges.
    auto drawRows = [&](const Edge& l, const Edge& r, int rowFrom, int rowTo) {
        // A level edge has no rows of its own, and its slope would divide by zero.
        if (!(l.to.y - l.from.y > 0.0f) || !(r.to.y - r.from.y > 0.0f)) return;
        const float sl = std::fabs(l.slope()), sr = std::fabs(r.slope());
        for (int y = std::max(rowFrom, 0); y < std::min(rowTo, height()); ++y) {
            const float yf = static_cast<float>(y);
            // The stretch of x that the edge crosses within this row, centred on its position: an
            // edge moving 3 pixels a row is softened over 3 pixels.
            const float l0 = l.xAt(yf) - sl * 0.5f, l1 = l0 + sl;
            const float r0 = r.xAt(yf) - sr * 0.5f, r1 = r0 + sr;
            const int jl0 = toIndex(l0), jl1 = toIndex(l1), jr0 = toIndex(r0), jr1 = toIndex(r1);
            auto edgePixel = [&](int j) {
                const coverage::Band band = coverage::band(coverage::beyondEdge(j, l0, l1), coverage::beyondEdge(j, r0, r1));
                plotStored(j, y, prepared, coverage::clampedInt(band.line * 255.0f, 0, 255));
            };
            // Near a corner the two stretches can overlap, so the right end is the greater of
            // both.
            const int from = std::max(jl0, 0), to = std::min(std::max(jl1, jr1), width() - 1);
            if (from > to) continue;
            // At least one whole pixel lies between the soft edges, so that part can be filled at
            // full strength. Otherwise each pixel is measured against both edges at once.
            if (jl1 + 1 < jr0) {
                for (int j = from; j <= std::min(jl1, to); ++j) edgePixel(j);
                fillSpan(y, jl1 + 1, jr0, prepared, 0, prepared, 1, true);
                for (int j = std::max(jr0, from); j <= to; ++j) edgePixel(j);
            } else {
                for (int j = from; j <= to; ++j) edgePixel(j);
            }
            // The touched rectangle does not include its right and bottom ends, hence the added
            // one.
            touchedLeft = std::min(touchedLeft, from);
            touchedRight = std::max(touchedRight, to + 1);
            if (touchedTop < 0) touchedTop = y;
            touchedBottom = y + 1;
        }
    };
    // Both parts round their limits up in the same way, so no row is blended twice or left out
    // where they meet. With the apex at 2.3 and the middle at 5.0, the upper part draws rows 3 and
    // 4 and the lower one starts at 5.
    const int apexRow = toIndex(std::ceil(apex.y)), middleRow = toIndex(std::ceil(middle.y)),
              lowestRow = toIndex(std::ceil(lowest.y));
    drawRows({apex, left}, {apex, right}, apexRow, middleRow);
    if (leftIsMiddle)
        drawRows({left, right}, {apex, right}, middleRow, lowestRow);
    else
        drawRows({apex, left}, {right, left}, middleRow, lowestRow);
    // Stays quiet when no row was drawn, as the rectangle then still has its starting values.
    if (touchedTop >= 0) pixelsChanged({touchedLeft, touchedTop, touchedRight, touchedBottom});
}

} // namespace gui
