/*
 * Moves a handle along one axis and converts between its position and the value. handleRect places
 * the handle from the value; a press stores in delta the pointer position that stands for the
 * start of the travel, and onMouseMoved divides the distance from there by the travel. dragging is
 * set by the press and cleared by the release, so moves and releases outside a drag are not
 * handled. The press runs one move itself, which makes a click beside the handle act at once.
 */
#include "platform/vstgui/CSlider.h"

#include "platform/vstgui/CBitmap.h"

#include <algorithm>

namespace {

int handleLength(const CBitmap* handle, bool isHorizontal) {
    if (handle == nullptr) return 1;
    return isHorizontal ? handle->getWidth() : handle->getHeight();
}

} // namespace

CSlider::CSlider(const CRect& sliderSize, CControlListener* sliderListener, long sliderTag,
                 const CPoint& handleOffset, int range, CBitmap* handleBitmap, CBitmap* bitmap,
                 const CPoint& backgroundOffset, long sliderStyle)
    : CControl(sliderSize, sliderListener, sliderTag, bitmap), offsetHandle(handleOffset), offset(backgroundOffset),
      style(sliderStyle), rangeHandle(range) {
    setHandle(handleBitmap);
}

CSlider::~CSlider() {
    if (handle != nullptr) handle->forget();
}

void CSlider::setHandle(CBitmap* handleBitmap) {
    // Remembered first, so passing the handle already in use can't release it.
    if (handleBitmap != nullptr) handleBitmap->remember();
    if (handle != nullptr) handle->forget();
    // The range keeps the length it was given; the handle's own length comes off it wherever it is used.
    handle = handleBitmap;
    setDirty();
}

void CSlider::setOffsetHandle(const CPoint& handleOffset) {
    offsetHandle = handleOffset;
    setDirty();
}

CRect CSlider::handleRect() const {
    const int length = handleLength(handle, isHorizontal());
    // With a range of 100 and a handle of 20 the travel is 80, so a position of 0.25 lies 20
    // pixels along. A handle longer than the range has no travel and stays at its offset.
    const int travel = std::max(rangeHandle - length, 0);
    const int along = static_cast<int>(std::clamp(fromOrigin(value), 0.0f, 1.0f) * static_cast<float>(travel));
    const int width = handle != nullptr ? handle->getWidth() : 1;
    const int height = handle != nullptr ? handle->getHeight() : 1;
    CRect r;
    if (isHorizontal())
        r = {offsetHandle.x + along, offsetHandle.y, offsetHandle.x + along + width, offsetHandle.y + height};
    else
        r = {offsetHandle.x, offsetHandle.y + along, offsetHandle.x + width, offsetHandle.y + along + height};
    return r.offset(size.left, size.top);
}

void CSlider::draw(CDrawContext* context) {
    if (background != nullptr) background->draw(context, size, offset);
    if (handle != nullptr) handle->draw(context, handleRect().intersected(size));
    setDirty(false);
}

CMouseEventResult CSlider::onMouseDown(CPoint& where, const long& buttons) {
    if ((buttons & kLButton) == 0 || !mouseEnabled) return kMouseEventNotHandled;
    // A click taken by checkDefaultValue ends here, before a drag or an edit begins.
    if (checkDefaultValue(buttons)) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    const CRect knob = handleRect();
    const bool onHandle = knob.pointInside(where);
    if (!onHandle && !freeClick) return kMouseEventNotHandled;
    const int length = handleLength(handle, isHorizontal());
    const int origin = isHorizontal() ? size.left + offsetHandle.x : size.top + offsetHandle.y;
    const int pointer = isHorizontal() ? where.x : where.y;
    // With origin 10, the handle at 30 and the pointer at 35, delta becomes 10 + 5 = 15. The move
    // then sees 35 - 15 = 20 pixels of travel, just where the handle was, so it doesn't jump.
    const int handleStart = isHorizontal() ? knob.left : knob.top;
    // Taken on the handle, it keeps the point it was taken by; beside it, its centre jumps to the pointer.
    delta = origin + (onHandle ? pointer - handleStart : length / 2);
    fineFrom = (buttons & kShift) != 0 ? value : -1.0f;
    dragButtons = buttons;
    dragging = true;
    beginEdit();
    onMouseMoved(where, buttons);
    return kMouseEventHandled;
}

CMouseEventResult CSlider::onMouseMoved(CPoint& where, const long& buttons) {
    if (!dragging || (buttons & kLButton) == 0) return kMouseEventNotHandled;
    const bool isFine = (buttons & kShift) != 0;
    // Fine mode counts from the value it found each time Shift comes or the buttons change.
    if (isFine && (fineFrom < 0.0f || buttons != dragButtons)) fineFrom = value;
    // A negative fineFrom marks fine mode as off.
    if (!isFine) fineFrom = -1.0f;
    dragButtons = buttons;
    // At least 1, where handleRect allows 0, because this one is a divisor.
    const int travel = std::max(rangeHandle - handleLength(handle, isHorizontal()), 1);
    const int pointer = isHorizontal() ? where.x : where.y;
    // handleRect uses fromOrigin to go from value to position and this line from position to
    // value, so it has to be its own inverse.
    const float normalised = fromOrigin(static_cast<float>(pointer - delta) / static_cast<float>(travel));
    const float before = value;
    // Fine mode shrinks the distance from its start: from 0.5, with the pointer at 0.7 and a
    // zoomFactor of 10, the value becomes 0.52.
    value = isFine ? fineFrom + (normalised - fineFrom) / zoomFactor : normalised;
    bounceValue();
    // Compared after bounceValue, so dragging on past an end reports nothing more.
    if (value != before) {
        reportedValue = value;
        if (listener != nullptr) listener->valueChanged(nullptr, this);
        setDirty();
    }
    return kMouseEventHandled;
}

CMouseEventResult CSlider::onMouseUp(CPoint& /*where*/, const long& /*buttons*/) {
    // Keeps endEdit paired with the beginEdit of the press.
    if (!dragging) return kMouseEventNotHandled;
    dragging = false;
    endEdit();
    return kMouseEventHandled;
}
