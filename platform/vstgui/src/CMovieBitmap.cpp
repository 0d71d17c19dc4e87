/*
 * Draws one picture out of a vertical strip, picked by the control's value. Mouse input is
 * switched off in the constructor, and each draw works the row out afresh.
 */
#include "platform/vstgui/CMovieBitmap.h"

#include "platform/vstgui/CBitmap.h"

#include <algorithm>

CMovieBitmap::CMovieBitmap(const CRect& bitmapSize, CControlListener* bitmapListener, long bitmapTag,
                           int frames, CCoord frameHeight, CBitmap* bitmap, const CPoint& bitmapOffset)
    : CControl(bitmapSize, bitmapListener, bitmapTag, bitmap), subPixmaps(std::max(frames, 1)),
      heightOfOneImage(frameHeight), offset(bitmapOffset) {
    setMouseEnabled(false);
}

// Rounds to the nearest frame: with 5 frames, 0.6 gives 0.6 * 4 + 0.5 = 2.9, so frame 2.
int CMovieBitmap::frameOfValue() const {
    const float shown = std::clamp(value, 0.0f, 1.0f);
    return std::clamp(static_cast<int>(shown * static_cast<float>(subPixmaps - 1) + 0.5f), 0, subPixmaps - 1);
}

void CMovieBitmap::draw(CDrawContext* context) {
    if (background != nullptr)
        background->draw(context, size, {offset.x, offset.y + frameOfValue() * heightOfOneImage});
    setDirty(false);
}
