/*
 * Lets drawing go into pixels in memory. These are either the object's own picture, filled with a
 * colour or copied from a bitmap, or the pixels of a bitmap it holds; setTarget points the base
 * context at them, and copyFrom and copyTo blit them into another context.
 */
#include "platform/vstgui/COffscreenContext.h"

#include "platform/vstgui/CBitmap.h"

#include <algorithm>

namespace {

constexpr long kLargestPictureSide = 16384;

// Held to 1..16384, so the picture has at least one pixel and a bounded size: 0 becomes 1, 20000
// becomes 16384.
int side(long value) {
    return static_cast<int>(std::clamp(value, 1L, kLargestPictureSide));
}

// Packs 0x00RRGGBB and drops alpha: red 1, green 2, blue 3 give 0x010203.
std::uint32_t rgbOf(const CColor& color) {
    return std::uint32_t{color.red} << 16 | std::uint32_t{color.green} << 8 | color.blue;
}

} // namespace

COffscreenContext::COffscreenContext(CFrame* owner, long pictureWidth, long pictureHeight,
                                     const CColor backgroundColor)
    : CDrawContext(nullptr, 0, 0, 0), frame(owner),
      picture(static_cast<std::size_t>(side(pictureWidth)) * static_cast<std::size_t>(side(pictureHeight)),
              rgbOf(backgroundColor)) {
    setTarget(picture.data(), side(pictureWidth), side(pictureHeight), side(pictureWidth));
}

COffscreenContext::COffscreenContext(CDrawContext* /*context*/, CBitmap* source, bool drawInBitmap)
    : CDrawContext(nullptr, 0, 0, 0) {
    // Without a loaded bitmap the target is a single black pixel, so the context still has a
    // buffer.
    if (source == nullptr || !source->isLoaded()) {
        picture.assign(1, 0);
        setTarget(picture.data(), 1, 1, 1);
        return;
    }
    if (drawInBitmap) {
        // Drawn on, the bitmap's pixels are the picture's: opaque from now on.
        source->setNoAlpha();
        source->remember();
        bitmap = source;
        setTarget(source->getPixels(), source->getWidth(), source->getHeight(), source->getWidth());
        return;
    }
    const std::uint32_t* from = source->getPixels();
    picture.assign(from, from + static_cast<std::ptrdiff_t>(source->getWidth()) * source->getHeight());
    // Clears the top byte, which leaves the copy in the same layout as rgbOf.
    if (source->hasAlpha())
        for (std::uint32_t& pixel : picture)
            pixel &= 0xFFFFFFu;
    setTarget(picture.data(), source->getWidth(), source->getHeight(), source->getWidth());
}

COffscreenContext::~COffscreenContext() {
    // Gives back the reference taken when drawing straight into a bitmap, whose pixels had to
    // outlive this context.
    if (bitmap != nullptr) bitmap->forget();
}

void COffscreenContext::copyFrom(CDrawContext* context, CRect destRect, CPoint srcOffset) {
    if (context == nullptr) return;
    context->blit(getPixels(), getWidth(), getHeight(), destRect, srcOffset, nullptr);
}

void COffscreenContext::copyTo(CDrawContext* context, CRect& srcRect, CPoint destOffset) {
    if (context == nullptr) return;
    const CRect dest{destOffset.x, destOffset.y, destOffset.x + srcRect.width(),
                     destOffset.y + srcRect.height()};
    context->blit(getPixels(), getWidth(), getHeight(), dest, {srcRect.left, srcRect.top}, nullptr);
}
