/*
 * A two-state button that draws one of two bitmap rows and follows the pointer while the left
 * button is held. The press keeps the value it found in entryValue and flips it; moves switch
 * between the flipped and the kept value as the pointer enters and leaves; the release closes the
 * edit the press began.
 */
#include "platform/vstgui/CMovieButton.h"

#include "platform/vstgui/CBitmap.h"

CMovieButton::CMovieButton(const CRect& buttonSize, CControlListener* buttonListener, long buttonTag,
                           int frameHeight, CBitmap* bitmap, const CPoint& bitmapOffset)
    : CControl(buttonSize, buttonListener, buttonTag, bitmap), heightOfOneImage(frameHeight),
      offset(bitmapOffset) {}

void CMovieButton::draw(CDrawContext* context) {
    const int row = value >= 0.5f * (vmin + vmax) ? 1 : 0;
    if (background != nullptr) background->draw(context, size, {offset.x, offset.y + row * heightOfOneImage});
    setDirty(false);
}

CMouseEventResult CMovieButton::onMouseDown(CPoint& /*where*/, const long& buttons) {
    if ((buttons & kLButton) == 0 || !mouseEnabled) return kMouseEventNotHandled;
    // A modifier click taken by the listener ends here, before beginEdit, so no edit is left open.
    if ((buttons & kModifierButtons) != 0 && listener != nullptr &&
        listener->controlModifierClicked(nullptr, this, buttons) != 0)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    beginEdit();
    entryValue = value;
    reportedValue = value;
    value = toggled(entryValue);
    pressed = true;
    setDirty(true);
    reportValue();
    return kMouseEventHandled;
}

CMouseEventResult CMovieButton::onMouseMoved(CPoint& where, const long& buttons) {
    if ((buttons & kLButton) == 0) return kMouseEventNotHandled;
    const bool isInside = size.pointInside(where);
    const float wanted = isInside ? toggled(entryValue) : entryValue;
    // Acts only when something changes, so moves within the button don't report again.
    if (isInside != pressed || wanted != value) {
        pressed = isInside;
        value = wanted;
        setDirty(true);
        reportValue();
    }
    return kMouseEventHandled;
}

CMouseEventResult CMovieButton::onMouseUp(CPoint& /*where*/, const long& /*buttons*/) {
    pressed = false;
    setDirty(true);
    endEdit();
    return kMouseEventHandled;
}
