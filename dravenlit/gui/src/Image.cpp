/*
 * Shows a bitmap in a control: shifted, stretched whole, or centred with its outer columns
 * stretched to fill the sides. draw and alphaAt use the same geometry, one from picture to control
 * and the other back, so a change to one needs the other changed too. updateOpaque runs again
 * after a change of picture, size or mode to work out whether the picture leaves part of the
 * control bare.
 */
#include "dravenlit/gui/Image.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>
#include <cmath>

namespace gui {

namespace {

constexpr float kCoverTolerance = 0.001f;
constexpr int kDefaultStripCap = 32;

bool sameWithin(float a, float b) {
    return std::fabs(a - b) <= kCoverTolerance;
}

} // namespace

Image::Image(UserInterface& owningInterface, Bitmap* picture) : Control(owningInterface), bitmap(picture) {
    // A bitmap passed in stays the caller's and must outlive its use here; one made here is owned
    // and gets the change listener.
    if (bitmap == nullptr) {
        ownBitmap = owningInterface.createBitmap();
        bitmap = ownBitmap.get();
        bitmap->changedEvent.add(NotifyEvent::bind(*this, &Image::imageChanged));
    }
    const BasicRect<float>& pictureSize = bitmap->pointBounds();
    setSize(pictureSize.width(), pictureSize.height());
}

Image::~Image() = default;

void Image::imageChanged() {
    const Hold hold(*this);
    if (stretchMode.get() == StretchMode::fitControl) {
        const BasicRect<float>& pictureSize = bitmap->pointBounds();
        setSize(pictureSize.width(), pictureSize.height());
    }
    // Needed even when the size stays the same, because the new picture may differ in
    // transparency.
    updateOpaque();
    invalidateRect(bounds());
}

void Image::propertyChanged(AbstractProperty& property) {
    if (&property == &stretchMode) {
        updateOpaque();
        invalidateRect(bounds());
    } else if (&property == &stretchCap || &property == &offset) {
        // Neither property enters the opacity test, so a redraw is enough.
        invalidateRect(bounds());
    }
    Control::propertyChanged(property);
}

void Image::resized() {
    Control::resized();
    updateOpaque();
}

void Image::updateOpaque() {
    const BasicRect<float>& b = bounds();
    const BasicRect<float>& p = bitmap->pointBounds();
    bool covered = false;
    // A picture not loaded yet covers nothing, whatever its transparent mark says.
    if (!bitmap->transparent.get() && bitmap->pixels() != nullptr && !p.isEmpty()) {
        // The part of the picture inside the control after the source shift; if its four edges
        // meet the control's, nothing is bare.
        const BasicRect<float> shown =
            intersect(BasicRect<float>{p.left - sourceOffset.x, p.top - sourceOffset.y,
                                       p.right - sourceOffset.x, p.bottom - sourceOffset.y},
                      b);
        const StretchMode mode = stretchMode.get();
        if (sameWithin(shown.left, b.left) && sameWithin(shown.top, b.top) &&
            sameWithin(shown.right, b.right) && sameWithin(shown.bottom, b.bottom)) {
            covered = true;
        } else if (mode == StretchMode::stretch) {
            covered = true;
        } else if (mode != StretchMode::fitControl && mode != StretchMode::clip) {
            // The side strips fill the width but not the height: a picture 40 high in a control 60
            // high leaves bare rows.
            covered = sameWithin(p.height(), b.height());
        }
    }
    opaque.set(covered);
}

BasicPoint<float> Image::centredPosition() const {
    const BasicRect<float>& p = bitmap->pointBounds();
    // The offset is a lower limit, not a shift: a picture 100 wide in a control 300 wide sits at
    // 100, or at 120 with offset 120. With offset 0, one wider than the control starts at its left
    // edge.
    return {std::max((bounds().width() - p.width()) / 2.0f, offset.get().x),
            std::max((bounds().height() - p.height()) / 2.0f, offset.get().y)};
}

void Image::draw(Canvas& canvas) {
    const BasicRect<float>& p = bitmap->pointBounds();
    switch (stretchMode.get()) {
    case StretchMode::fitControl:
    case StretchMode::clip:
        canvas.drawBitmap(
            *bitmap,
            {-sourceOffset.x, -sourceOffset.y, p.width() - sourceOffset.x, p.height() - sourceOffset.y},
            {0, 0}, 255);
        return;
    case StretchMode::stretch:
        canvas.drawStretchedBitmap(*bitmap, p, bounds(), 255, stretchCap.get());
        return;
    default:
        break;
    }
    const BasicPoint<float> at = centredPosition();
    const float right = at.x + p.width(), bottom = at.y + p.height();
    canvas.drawBitmap(*bitmap, {at.x, at.y, right, bottom}, {0, 0}, 255);
    int cap = static_cast<int>(stretchCap.get());
    if (cap == 0) cap = kDefaultStripCap;
    // The end cap is an integer quarter: the default cap of 32 gives 8, and 30 gives 7.
    const float strip = static_cast<float>(cap), endCap = static_cast<float>(cap / 4);
    if (at.x > 0.0f)
        canvas.drawStretchedBitmap(*bitmap, {0, 0, strip, p.height()}, {0, at.y, at.x, bottom}, 255, endCap);
    if (right < bounds().width())
        canvas.drawStretchedBitmap(*bitmap, {p.width() - strip, 0, p.width(), p.height()},
                                   {right, at.y, bounds().width(), bottom}, 255, endCap);
}

int Image::alphaAt(BasicPoint<float> point) const {
    const BasicRect<float>& p = bitmap->pointBounds();
    BasicPoint<float> sample;
    switch (stretchMode.get()) {
    case StretchMode::fitControl:
    case StretchMode::clip:
        sample = {point.x + sourceOffset.x, point.y + sourceOffset.y};
        break;
    case StretchMode::stretch:
        sample = Canvas::stretchedSourcePoint(point, *bitmap, bounds(), stretchCap.get());
        break;
    default: {
        // x is limited to the picture but y is not. The inner maximum keeps the upper limit from
        // going negative for an empty picture, which std::clamp does not allow.
        const BasicPoint<float> at = centredPosition();
        // The side strips hit like the picture's edge columns they are stretched from.
        sample = {std::clamp(point.x - at.x, 0.0f, std::max(p.width() - 1.0f, 0.0f)), point.y - at.y};
        break;
    }
    }
    return bitmap->colorAt(sample).alpha;
}

} // namespace gui
