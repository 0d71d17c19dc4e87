/*
 * Holds a picture as rows of 32-bit pixels, in its own buffer or in borrowed memory, and draws
 * into it in software. Coordinates passed to the drawing methods are relative to the origin;
 * shapes are cut to the clip or, without one, to the picture, and the origin is added when the
 * buffer is reached. Fills and copies end in two function pointers set by the constructor. Tiling
 * and frame drawing are built on blit, and drawing with borders on both. The scope objects at the
 * end save origin and clip and put them back.
 */
#include "kv70/window/Picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "kv70/platform/SystemInfo.h"

namespace Zh::Rwo {

using Zbl::Point;
using Zbl::Rect;

namespace {

// Blends by the colour's top byte. An opaque colour is stored whole, while a partial one leaves
// the top byte of the result 0.
std::uint32_t blendColour(std::uint32_t destination, std::uint32_t colour) {
    const std::uint32_t a = colour >> 24;
    if (a == 0xFF) return colour;
    if (a == 0) return destination;
    // Counted from 256 so that the two weights add up to what the shift by 8 divides by: white at
    // alpha 128 over white gives (255 * 128 + 255 * 128) >> 8 = 255 and stays white.
    const std::uint32_t inverse = 256 - a;
    const auto channel = [&](int shift) {
        return ((((colour >> shift) & 0xFF) * a + ((destination >> shift) & 0xFF) * inverse) >> 8) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

// The variant for copied pictures: the result keeps the alpha of the source pixel, and the weights
// add up to 255, so its values differ slightly from those of blendColour. White at alpha 128 over
// white gives 254 here.
std::uint32_t blendCopied(std::uint32_t destination, std::uint32_t source) {
    const std::uint32_t a = source >> 24;
    if (a == 0xFF) return source;
    if (a == 0) return destination;
    const std::uint32_t inverse = 255 - a;
    const auto channel = [&](int shift) {
        return ((((destination >> shift) & 0xFF) * inverse + ((source >> shift) & 0xFF) * a) >> 8) << shift;
    };
    return (a << 24) | channel(16) | channel(8) | channel(0);
}

// Expects buffer coordinates that are already clipped on both sides; nothing is checked here. The
// row offsets are computed in 64 bits because row times width can exceed 32 bits.
void plainBlit(std::uint32_t* destination, std::int32_t destinationWidth, std::int32_t x, std::int32_t y,
               std::int32_t w, std::int32_t h, const std::uint32_t* source, std::int32_t sourceWidth, std::int32_t sx,
               std::int32_t sy, bool transparent) {
    for (std::int32_t row = 0; row < h; ++row) {
        std::uint32_t* to = destination + static_cast<std::int64_t>(y + row) * destinationWidth + x;
        const std::uint32_t* from = source + static_cast<std::int64_t>(sy + row) * sourceWidth + sx;
        if (transparent) {
            for (std::int32_t i = 0; i < w; ++i) to[i] = blendCopied(to[i], from[i]);
        } else {
            // memmove allows source and destination to overlap within a row, as when a picture is
            // copied onto itself.
            std::memmove(to, from, static_cast<std::size_t>(w) * 4);
        }
    }
}

// The C++ remainder takes the sign of the dividend; this one lies in 0 to modulus - 1 for a
// positive modulus. For example, -3 and 8 give 5, not -3.
std::int32_t floorMod(std::int32_t value, std::int32_t modulus) {
    const std::int32_t r = value % modulus;
    return r < 0 ? r + modulus : r;
}

} // namespace

Picture::Picture()
    : fillRoutine(fillRoutineFor(Zbl::systemInfo().processorFeatures)), blitRoutine(&plainBlit) {}

Picture::~Picture() {
    releaseBuffer();
}

// Frees only memory of its own: for attached pixels the buffer is null, so the borrowed memory is
// merely forgotten.
void Picture::releaseBuffer() {
    delete[] buffer;
    buffer = nullptr;
    pixels = nullptr;
    width = 0;
    height = 0;
    capacity = 0;
}

// Makes room for the pixels without setting the size or clearing the contents. A refused size
// leaves the picture as it was, but a failed allocation leaves it empty, because the old buffer
// goes first.
bool Picture::allocatePixels(std::int32_t w, std::int32_t h, bool exact) {
    // A size whose byte count does not fit the 32-bit capacity is refused, never wrapped.
    if (w < 0 || h < 0) return false;
    const std::uint64_t needed = static_cast<std::uint64_t>(kHeaderSize) +
                                 static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 4u;
    if (needed > std::numeric_limits<std::uint32_t>::max()) return false;
    // A larger buffer is reused unless an exact fit is asked for: going from 100 x 100 to 50 x 50
    // keeps the memory, and with exact set it is allocated anew.
    if (buffer == nullptr || (needed != capacity && (capacity < needed || exact))) {
        releaseBuffer();
        buffer = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(needed)];
        if (buffer == nullptr) return false;
        capacity = static_cast<std::uint32_t>(needed);
    }
    pixels = reinterpret_cast<std::uint32_t*>(buffer + kHeaderSize);
    return true;
}

// Origin and clip start afresh. The pixels are undefined afterwards, since a reused buffer still
// holds old data laid out for the old width.
bool Picture::resize(std::int32_t w, std::int32_t h, bool exact) {
    if (!allocatePixels(w, h, exact)) return false;
    width = w;
    height = h;
    origin = {0, 0};
    resetClip();
    return true;
}

// The memory stays the caller's and must hold size.x * size.y pixels for as long as the picture
// uses it.
void Picture::attachPixels(std::uint32_t* memory, Point size) {
    releaseBuffer();
    pixels = memory;
    width = size.x;
    height = size.y;
    origin = {0, 0};
    resetClip();
}

void Picture::clear(std::uint32_t colour) {
    if (pixels == nullptr) return;
    std::fill(pixels, pixels + static_cast<std::int64_t>(width) * height, colour);
}

void Picture::flipVertical() {
    if (pixels == nullptr) return;
    // Half the height is enough, as two rows change places at a time; with 5 rows the middle one
    // stays put.
    for (std::int32_t i = 0; i < height / 2; ++i)
        std::swap_ranges(pixels + static_cast<std::int64_t>(i) * width,
                         pixels + static_cast<std::int64_t>(i + 1) * width,
                         pixels + static_cast<std::int64_t>(height - 1 - i) * width);
}

// The frames of a vertical layout lie below one another and share the full width; otherwise they
// lie side by side. A frame count of 0 counts as 1, which also avoids a division by zero.
std::int32_t Picture::getFrameWidth() const {
    const std::int32_t frames = frameCount == 0 ? 1 : frameCount;
    return layout == kVerticalLayout ? width : width / frames;
}

std::int32_t Picture::getFrameHeight() const {
    const std::int32_t frames = frameCount == 0 ? 1 : frameCount;
    return layout == kVerticalLayout ? height / frames : height;
}

void Picture::setOrigin(Point point) {
    if (!clipActive) {
        origin = point;
        return;
    }
    // The clip is stored relative to the origin, so it moves the opposite way to stay on the same
    // pixels: when the origin goes from 0 to 10, a left edge of 30 becomes 20.
    Rect moved = clipRect;
    const std::int32_t dx = origin.x - point.x;
    const std::int32_t dy = origin.y - point.y;
    moved = {moved.left + dx, moved.top + dy, moved.right + dx, moved.bottom + dy};
    // Set before the clip, because setClipRect cuts to the picture as seen from the current
    // origin.
    origin = point;
    setClipRect(moved);
}

// Replaces the current clip rather than narrowing it. The rectangle is relative to the origin and
// is cut to the picture.
void Picture::setClipRect(const Rect& rect) {
    Rect clip{-origin.x, -origin.y, width - origin.x, height - origin.y};
    // With a positive origin this also takes away the negative coordinates: at origin 10 the left
    // edge rises from -10 to 0.
    clip.intersect(Rect{0, 0, width - origin.x, height - origin.y});
    clip.intersect(rect);
    clipRect = clip;
    clipActive = true;
}

void Picture::resetClip() {
    clipActive = false;
    clipRect = {0, 0, width, height};
}

Rect Picture::limits() const {
    // Without a clip the whole picture: clipRect would not follow an origin moved without a clip.
    if (clipActive) return clipRect;
    return {-origin.x, -origin.y, width - origin.x, height - origin.y};
}

// Accepts rectangles with swapped edges and hands them back swapped the same way. False means that
// nothing is visible; the offsets are then not written.
bool Picture::clipToClipRect(Rect& rect, std::int32_t* dx, std::int32_t* dy) const {
    const bool reversedX = rect.left > rect.right;
    const bool reversedY = rect.top > rect.bottom;
    if (reversedX) std::swap(rect.left, rect.right);
    if (reversedY) std::swap(rect.top, rect.bottom);
    const Rect before = rect;
    rect.intersect(limits());
    if (rect.isEmpty()) return false;
    // Zero or negative: a left edge of 5 cut to 12 gives -7. Callers subtract it to move their
    // source start by the same 7 pixels.
    if (dx != nullptr) *dx = before.left - rect.left;
    if (dy != nullptr) *dy = before.top - rect.top;
    if (reversedX) std::swap(rect.left, rect.right);
    if (reversedY) std::swap(rect.top, rect.bottom);
    return true;
}

void Picture::setPixel(std::int32_t x, std::int32_t y, std::uint32_t colour) {
    if (pixels == nullptr || !limits().contains(Point{x, y})) return;
    std::uint32_t* p = at(x, y);
    *p = blendColour(*p, colour);
}

void Picture::drawHorizontalLine(std::int32_t x, std::int32_t y, std::int32_t length, std::uint32_t colour) {
    fillRect(x, y, length, 1, colour);
}

void Picture::drawVerticalLine(std::int32_t x, std::int32_t y, std::int32_t length, std::uint32_t colour) {
    fillRect(x, y, 1, length, colour);
}

void Picture::drawRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t colour) {
    if (w <= 0 || h <= 0) return;
    // The horizontal lines take the corners and the vertical ones start a row further in, so no
    // corner is painted twice. The height checks keep a frame of one or two rows from drawing
    // more.
    const auto edges = [&] {
        drawHorizontalLine(x, y, w, colour);
        if (h > 1) drawHorizontalLine(x, y + h - 1, w, colour);
        if (h > 2) {
            drawVerticalLine(x, y + 1, h - 2, colour);
            drawVerticalLine(x + w - 1, y + 1, h - 2, colour);
        }
    };
    if (!clipActive) {
        edges();
        return;
    }
    const Rect whole{x, y, x + w, y + h};
    Rect clipped = whole;
    if (!clipToClipRect(clipped)) return;
    // Nothing was cut off, so the plain way will do.
    if (clipped == whole) {
        edges();
        return;
    }
    std::int32_t top = clipped.top;
    std::int32_t bottom = clipped.bottom;
    // From here on an edge is drawn only if it survived the clipping. Otherwise the border of the
    // clip would show up as an edge of the frame.
    if (clipped.top == whole.top) {
        drawHorizontalLine(clipped.left, clipped.top, clipped.width(), colour);
        ++top;
        // The single visible row is already painted; going on could paint it again as the bottom
        // edge.
        if (clipped.height() < 2) return;
    }
    if (clipped.bottom == whole.bottom) {
        drawHorizontalLine(clipped.left, clipped.bottom - 1, clipped.width(), colour);
        --bottom;
    }
    if (bottom <= top) return;
    if (clipped.left == whole.left) drawVerticalLine(clipped.left, top, bottom - top, colour);
    if (clipped.right == whole.right) drawVerticalLine(clipped.right - 1, top, bottom - top, colour);
}

void Picture::fillRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t colour) {
    if (pixels == nullptr || w <= 0 || h <= 0) return;
    Rect rect{x, y, x + w, y + h};
    rect.intersect(limits());
    if (rect.isEmpty()) return;
    // The rectangle is inside the limits by now, and adding the origin turns it into buffer
    // coordinates.
    fillRoutine(pixels, width, rect.left + origin.x, rect.top + origin.y, rect.width(), rect.height(), colour);
}

// Goes straight to the routine without clipping, origin or a check for missing pixels: the
// rectangle must be in buffer coordinates and lie inside the picture.
void Picture::callFillRoutine(const Rect& rect, std::uint32_t colour) {
    fillRoutine(pixels, width, rect.left, rect.top, rect.width(), rect.height(), colour);
}

void Picture::invertRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    if (pixels == nullptr || w <= 0 || h <= 0) return;
    Rect rect{x, y, x + w, y + h};
    rect.intersect(limits());
    for (std::int32_t row = rect.top; row < rect.bottom; ++row) {
        std::uint32_t* p = at(rect.left, row);
        // Flips the three colour bytes and leaves the top byte alone; inverting the same area
        // twice restores it.
        for (std::int32_t i = 0; i < rect.width(); ++i) p[i] ^= 0x00FFFFFFu;
    }
}

// Steps along the longer axis and lets an integer error term decide when the other one moves. The
// end point is not drawn: (0,0) to (4,2) sets (0,0), (1,1), (2,1) and (3,2). A line whose two
// points coincide draws nothing.
void Picture::drawLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour) {
    if (pixels == nullptr) return;
    const Rect box = limits();
    bool clamped = false;
    bool minorEndClamped = false;
    // Clamps one axis to [min, max); false when the segment lies wholly outside it.
    const auto clampAxis = [&](std::int32_t start, std::int32_t& end, std::int32_t min, std::int32_t max,
                               bool& endClamped) {
        if ((start < min && end < min) || (start >= max && end >= max)) return false;
        if (start < min || start >= max) clamped = true;
        endClamped = false;
        if (end < min) {
            // The end moves to the first position outside the box, so the loop stops as soon as
            // the line has left it instead of walking on to a far end point.
            end = min - 1;
            endClamped = true;
        } else if (end >= max) {
            end = max;
            endClamped = true;
        }
        clamped = clamped || endClamped;
        return true;
    };
    // Taken from the end points as given, not from the clamped ones, so clipping does not change
    // the slope.
    const std::int32_t dx = x1 - x0;
    const std::int32_t dy = y1 - y0;
    const std::int32_t ax = std::abs(dx);
    const std::int32_t ay = std::abs(dy);
    const std::int32_t sx = dx < 0 ? -1 : 1;
    const std::int32_t sy = dy < 0 ? -1 : 1;
    std::int32_t endX = x1;
    std::int32_t endY = y1;
    bool xEndClamped = false;
    bool yEndClamped = false;
    if (!clampAxis(x0, endX, box.left, box.right, xEndClamped)) return;
    if (!clampAxis(y0, endY, box.top, box.bottom, yEndClamped)) return;
    std::int32_t x = x0;
    std::int32_t y = y0;
    if (ay < ax) {
        minorEndClamped = yEndClamped;
        const std::int32_t stopX = clamped ? endX : x1;
        std::int32_t e = 2 * ay - ax;
        for (;;) {
            setPixel(x, y, colour);
            x += sx;
            if (x == stopX) break;
            if (e >= 0) {
                y += sy;
                e += 2 * ay - 2 * ax;
                // Ends the walk only when the clamped end lies outside the box. An end inside is
                // often reached on this axis before the line is complete.
                if (minorEndClamped && y == endY) break;
            } else {
                e += 2 * ay;
            }
        }
    } else if (dy != 0) {
        minorEndClamped = xEndClamped;
        const std::int32_t stopY = clamped ? endY : y1;
        // The same steps with the axes exchanged; diagonals of exactly 45 degrees come here as
        // well.
        std::int32_t e = 2 * ax - ay;
        while (y != stopY) {
            setPixel(x, y, colour);
            if (e >= 0) {
                x += sx;
                e += 2 * ax - 2 * ay;
                if (minorEndClamped && x == endX) break;
            } else {
                e += 2 * ax;
            }
            y += sy;
        }
    }
}

// Walks along the longer axis and spreads the colour's alpha over the two pixels nearest to the
// exact line. Both end points are drawn, unlike in drawLine.
void Picture::drawAntialiasedLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                  std::uint32_t colour) {
    if (pixels == nullptr) return;
    if (clipActive) {
        const Rect bounds{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1};
        if (!bounds.intersects(clipRect)) return;
    }
    const bool xMajor = std::abs(x1 - x0) >= std::abs(y1 - y0);
    std::int32_t majorStart = xMajor ? x0 : y0, majorEnd = xMajor ? x1 : y1;
    std::int32_t minorStart = xMajor ? y0 : x0, minorEnd = xMajor ? y1 : x1;
    // Ordered so that the loop can count upwards; the minor ends swap along to keep the same line.
    if (majorStart > majorEnd) {
        std::swap(majorStart, majorEnd);
        std::swap(minorStart, minorEnd);
    }
    const std::int64_t d = majorEnd - majorStart;
    // The longer extent is 0, so both points coincide. Returning here also keeps the divisions
    // below from dividing by zero.
    if (d == 0) return;
    const std::int64_t m = minorEnd - minorStart;
    const std::uint32_t w = colour >> 24;
    const std::uint32_t rgb = colour & 0x00FFFFFFu;
    const auto plot = [&](std::int64_t major, std::int64_t minor, std::int64_t alpha) {
        const auto a = static_cast<std::uint32_t>(alpha) << 24;
        if (xMajor)
            setPixel(static_cast<std::int32_t>(major), static_cast<std::int32_t>(minor), rgb | a);
        else
            setPixel(static_cast<std::int32_t>(minor), static_cast<std::int32_t>(major), rgb | a);
    };
    // The ends get about half the alpha, rounded up in steps of 1/d: a length of 4 gives 2/4, a
    // length of 5 gives 3/5, and a length of 1 the full value.
    const std::int64_t endAlpha = w * (d - d / 2) / d;
    plot(majorStart, minorStart, endAlpha);
    plot(majorEnd, minorEnd, endAlpha);
    for (std::int64_t i = majorStart + 1; i < majorEnd; ++i) {
        // The exact minor position times d, which avoids fractions. From (0,0) to (4,1) at i = 1
        // it is 1, so with alpha 255 row 0 gets 255 * 3 / 4 = 191 and row 1 gets 63.
        std::int64_t a = minorStart * d + m * (i - majorStart);
        std::int64_t shift = 0;
        if (a < 0) {
            // Integer division rounds towards zero, so a negative position is first raised by
            // whole pixels and lowered again afterwards. With a = -3 and d = 4 the shift is 1,
            // giving j = -1 and a rest of 1, that is -0.75.
            shift = (-a + d - 1) / d;
            a += shift * d;
        }
        const std::int64_t j = a / d - shift;
        const std::int64_t rest = a % d;
        plot(i, j, w * (d - rest) / d);
        plot(i, j + 1, w * rest / d);
    }
}

void Picture::blit(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const Picture& source,
                   std::int32_t sx, std::int32_t sy) {
    if (pixels == nullptr || source.pixels == nullptr || w <= 0 || h <= 0) return;
    // The source block is limited to the source picture; the destination moves with what is cut off.
    if (sx < 0) {
        // A source start of -3 moves the destination 3 to the right and makes the block 3
        // narrower.
        x -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        y -= sy;
        h += sy;
        sy = 0;
    }
    w = std::min(w, source.width - sx);
    h = std::min(h, source.height - sy);
    if (w <= 0 || h <= 0) return;
    Rect rect{x, y, x + w, y + h};
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    if (!clipToClipRect(rect, &dx, &dy)) return;
    // The offsets are zero or negative, so subtracting them skips the source pixels that belong to
    // the clipped part. Whether pixels are blended or copied is decided by the source picture.
    blitRoutine(pixels, width, rect.left + origin.x, rect.top + origin.y, rect.width(), rect.height(), source.pixels,
                source.width, sx - dx, sy - dy, source.transparent);
}

// Fills the area with repeats of one block of the source. The pattern is anchored at the corner of
// the unclipped area, so painting just a part of it lines up with painting the whole.
void Picture::tile(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const Picture& source,
                   std::int32_t tileX, std::int32_t tileY, std::int32_t tileW, std::int32_t tileH) {
    if (pixels == nullptr || w <= 0 || h <= 0 || tileW <= 0 || tileH <= 0) return;
    Rect rect{x, y, x + w, y + h};
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    if (!clipToClipRect(rect, &dx, &dy)) return;
    // Finds the column of the block that falls on the first visible pixel: with 7 pixels cut off
    // and a block width of 5, drawing starts 2 columns into the block.
    const std::int32_t startX = tileX + floorMod(-dx, tileW);
    std::int32_t py = tileY + floorMod(-dy, tileH);
    for (std::int32_t top = rect.top; top < rect.bottom;) {
        // The first band may begin inside the block and is then shorter; later ones start at its
        // top, and the last is cut at the end of the area. Columns work the same way.
        const std::int32_t bandHeight = std::min(tileY + tileH - py, rect.bottom - top);
        std::int32_t px = startX;
        for (std::int32_t left = rect.left; left < rect.right;) {
            const std::int32_t blockWidth = std::min(tileX + tileW - px, rect.right - left);
            blit(left, top, blockWidth, bandHeight, source, px, py);
            left += blockWidth;
            px = tileX;
        }
        top += bandHeight;
        py = tileY;
    }
}

// Draws one frame, or a part of it, at its own size. A source rectangle is relative to the frame;
// without one the whole frame is taken.
void Picture::drawPicture(std::int32_t x, std::int32_t y, const Picture& source, std::int32_t frame,
                          const Rect* sourceRect) {
    Rect region = sourceRect != nullptr ? *sourceRect : Rect{0, 0, source.width, source.height};
    if (source.frameCount > 1) {
        // A frame number out of range picks the nearest existing frame.
        frame = std::clamp(frame, 0, source.frameCount - 1);
        const std::int32_t fw = source.getFrameWidth();
        const std::int32_t fh = source.getFrameHeight();
        if (sourceRect == nullptr) region = {0, 0, fw, fh};
        const std::int32_t ox = source.layout == kVerticalLayout ? 0 : frame * fw;
        // With 4 frames stacked in a height of 80, frame 2 starts at row 40.
        const std::int32_t oy = source.layout == kVerticalLayout ? frame * fh : 0;
        region = {region.left + ox, region.top + oy, region.right + ox, region.bottom + oy};
        if (region.left >= source.width || region.top >= source.height) return;
    }
    blit(x, y, region.width(), region.height(), source, region.left, region.top);
}

// Fits a picture with borders to a rectangle: corners are copied unchanged, while edges and middle
// are tiled. Without border flags the picture is just drawn at its own size from the top left
// corner.
void Picture::drawPictureInRect(const Rect& destination, const Picture& source, std::int32_t frame,
                                const Rect* clip) {
    const Rect& area = clip != nullptr ? *clip : destination;
    if (source.borderFlags == 0) {
        if (clip != nullptr) {
            // Lives until the end of this block, so the narrower clip covers the drawing and is
            // then undone.
            PictureStateSaver saver(*this, *clip);
            drawPicture(destination.left, destination.top, source, frame);
        } else {
            drawPicture(destination.left, destination.top, source, frame);
        }
        return;
    }
    const bool wholeSize = destination.width() == source.width && destination.height() == source.height;
    if (wholeSize && (clip == nullptr || (clip->width() == source.width && clip->height() == source.height))) {
        drawPicture(area.left, area.top, source, frame);
        return;
    }
    const std::int32_t fw = source.getFrameWidth();
    const std::int32_t fh = source.getFrameHeight();
    std::int32_t fx = 0;
    std::int32_t fy = 0;
    if (source.frameCount > 1) {
        frame = std::clamp(frame, 0, source.frameCount - 1);
        (source.layout == kVerticalLayout ? fy : fx) = frame * (source.layout == kVerticalLayout ? fh : fw);
    }
    const bool sides = (source.borderFlags & kLeftRightBorders) != 0;
    const bool ends = (source.borderFlags & kTopBottomBorders) != 0;
    const std::int32_t l = sides ? source.leftBorder : 0;
    const std::int32_t r = sides ? source.rightBorder : 0;
    const std::int32_t t = ends ? source.topBorder : 0;
    const std::int32_t b = ends ? source.bottomBorder : 0;
    // What remains of the frame between the borders is the block to repeat. A frame 20 wide with
    // borders of 6 leaves 8, so a destination of 50 has 38 to fill: four full blocks and one of 6.
    const std::int32_t cw = fw - l - r;
    const std::int32_t ch = fh - t - b;
    if (cw <= 0 || ch <= 0) return;
    // Cuts everything below to the area. This matters when the destination is narrower than its
    // borders, where the corners would reach beyond it.
    PictureStateSaver saver(*this, area);
    const Rect& d = destination;
    // May be zero or negative in a small destination; tile then returns without drawing.
    const std::int32_t innerWidth = d.width() - l - r;
    const std::int32_t middleHeight = d.height() - t - b;
    if (t > 0) {
        if (l > 0) blit(d.left, d.top, l, t, source, fx, fy);
        tile(d.left + l, d.top, innerWidth, t, source, fx + l, fy, cw, t);
        if (r > 0) blit(d.right - r, d.top, r, t, source, fx + fw - r, fy);
    }
    // The side strips cover only the rows between the top and bottom borders, so they do not
    // overlap the corners.
    if (l > 0) tile(d.left, d.top + t, l, middleHeight, source, fx, fy + t, l, ch);
    tile(d.left + l, d.top + t, innerWidth, middleHeight, source, fx + l, fy + t, cw, ch);
    if (r > 0) tile(d.right - r, d.top + t, r, middleHeight, source, fx + fw - r, fy + t, r, ch);
    if (b > 0) {
        if (l > 0) blit(d.left, d.bottom - b, l, b, source, fx, fy + fh - b);
        tile(d.left + l, d.bottom - b, innerWidth, b, source, fx + l, fy + fh - b, cw, b);
        if (r > 0) blit(d.right - r, d.bottom - b, r, b, source, fx + fw - r, fy + fh - b);
    }
}

// Saves only the origin and the clip, not the pixels. It keeps a reference, so the picture must
// outlive the saver.
PictureStateSaver::PictureStateSaver(Picture& picture)
    : target(picture), savedOrigin(picture.getOrigin()), savedClipActive(picture.isClipActive()),
      savedClip(picture.getClipRect()) {}

PictureStateSaver::PictureStateSaver(Picture& picture, const Rect& rect) : PictureStateSaver(picture) {
    Rect clip = rect;
    // setClipRect would replace the clip, so the saved one is intersected here: nested savers can
    // only narrow the area. Without an active clip the saved rectangle means nothing and is
    // ignored.
    if (savedClipActive) clip.intersect(savedClip);
    target.setClipRect(clip);
}

PictureStateSaver::~PictureStateSaver() {
    // The origin goes back first. setOrigin shifts an active clip, and the saved clip is relative
    // to the saved origin, so the other order would leave it in the wrong place.
    target.setOrigin(savedOrigin);
    if (savedClipActive)
        target.setClipRect(savedClip);
    else
        target.resetClip();
}

DrawOriginScope::DrawOriginScope(Picture& picture, Point offset) : PictureStateSaver(picture) {
    // The offset is added to the origin in force, so nested scopes add up. An active clip stays on
    // its pixels, less whatever setClipRect cuts off.
    target.setOrigin({savedOrigin.x + offset.x, savedOrigin.y + offset.y});
}

} // namespace Zh::Rwo
