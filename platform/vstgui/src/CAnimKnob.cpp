/*
 * Shows a knob as one image out of a vertical strip of equally tall ones, and turns vertical drags
 * into values. A press opens an edit and stores its height and value, moves compute from that
 * start, and the release closes the edit.
 */
#include "platform/vstgui/CAnimKnob.h"

#include "platform/vstgui/CBitmap.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kKitDragPixels = 200.0f;
}

CAnimKnob::CAnimKnob(const CRect& knobSize, CControlListener* knobListener, long knobTag, int frames,
                     int frameHeight, CBitmap* bitmap, const CPoint& bitmapOffset)
    : CControl(knobSize, knobListener, knobTag, bitmap), subPixmaps(std::max(frames, 1)),
      heightOfOneImage(frameHeight), offset(bitmapOffset) {}

int CAnimKnob::frameOfValue() const {
    const float span = vmax - vmin;
    // A range of zero width shows image 0 instead of dividing by zero. With 64 images and a range
    // of 0 to 1, the value 0.5 gives 31.5, rounded to image 32.
    const float normalized = span != 0.0f ? (value - vmin) / span : 0.0f;
    const auto shown = static_cast<int>(
        std::lround(std::clamp(normalized, 0.0f, 1.0f) * static_cast<float>(subPixmaps - 1)));
    return std::clamp(shown, 0, subPixmaps - 1);
}

void CAnimKnob::draw(CDrawContext* context) {
    if (background != nullptr)
        background->draw(context, size, {offset.x, offset.y + frameOfValue() * heightOfOneImage});
    setDirty(false);
}

CMouseEventResult CAnimKnob::onMouseDown(CPoint& where, const long& buttons) {
    if ((buttons & kLButton) == 0 || !mouseEnabled) return kMouseEventNotHandled;
    if ((buttons & kModifierButtons) != 0 && listener != nullptr &&
        listener->controlModifierClicked(nullptr, this, buttons) != 0)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    if (checkDefaultValue(buttons)) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    beginEdit();
    dragStartY = where.y;
    dragStartValue = value;
    reportedValue = value;
    return kMouseEventHandled;
}

CMouseEventResult CAnimKnob::onMouseMoved(CPoint& where, const long& buttons) {
    if ((buttons & kLButton) == 0) return kMouseEventNotHandled;
    // Counted from the press, not from the last move, so rounding can't add up. In a range of 0 to
    // 1, dragging 50 pixels upwards adds 0.25.
    value = dragStartValue + static_cast<float>(dragStartY - where.y) * (vmax - vmin) / kKitDragPixels;
    bounceValue();
    reportValue();
    return kMouseEventHandled;
}

CMouseEventResult CAnimKnob::onMouseUp(CPoint& /*where*/, const long& /*buttons*/) {
    endEdit();
    return kMouseEventHandled;
}
