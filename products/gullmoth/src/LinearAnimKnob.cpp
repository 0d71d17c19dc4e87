/*
 * Turns a knob by vertical dragging, in proportion to the distance from where the drag began.
 * Mouse down records the starting point, each move works out the value from it, and mouse up
 * closes the edit.
 */
#include "products/gullmoth/LinearAnimKnob.h"

LinearAnimKnob::LinearAnimKnob(const CRect& knobSize, CControlListener* knobListener, long knobTag, int frames,
                               int frameHeight, CBitmap* bitmap, const CPoint& bitmapOffset)
    : CAnimKnob(knobSize, knobListener, knobTag, frames, frameHeight, bitmap, bitmapOffset) {}

CMouseEventResult LinearAnimKnob::onMouseDown(CPoint& where, const long& buttons) {
    if ((buttons & kLButton) == 0 || !mouseEnabled) return kMouseEventNotHandled;
    if ((buttons & kModifierButtons) != 0 && listener != nullptr &&
        listener->controlModifierClicked(nullptr, this, buttons) != 0)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    // Every early return comes before beginEdit, so an edit is opened only for a drag that
    // onMouseUp will close.
    if (checkDefaultValue(buttons)) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    beginEdit();
    isDragging = true;
    isFine = (buttons & kShift) != 0;
    dragStartY = where.y;
    lastY = where.y;
    dragStartValue = value;
    reportedValue = value;
    return kMouseEventHandled;
}

CMouseEventResult LinearAnimKnob::onMouseMoved(CPoint& where, const long& buttons) {
    if (!isDragging || (buttons & kLButton) == 0) return kMouseEventNotHandled;
    const bool nowFine = (buttons & kShift) != 0;
    if (nowFine != isFine) {
        // The step changes from the last position on: the drag goes on from the value there, without a jump.
        isFine = nowFine;
        dragStartY = lastY;
        dragStartValue = value;
    }
    lastY = where.y;
    const float pixels = isFine ? kDragPixels * kFineFactor : kDragPixels;
    // Screen y grows downwards, so the start minus the present position is positive for an upward
    // move.
    const float travel = static_cast<float>((dragStartY - where.y) * vertical);
    // A travel of the full pixel count covers the whole range, half of it half the range.
    // bounceValue then keeps the value within its limits.
    value = dragStartValue + travel * (vmax - vmin) / pixels;
    bounceValue();
    reportValue();
    return kMouseEventHandled;
}

CMouseEventResult LinearAnimKnob::onMouseUp(CPoint& /*where*/, const long& /*buttons*/) {
    if (!isDragging) return kMouseEventNotHandled;
    isDragging = false;
    endEdit();
    return kMouseEventHandled;
}
