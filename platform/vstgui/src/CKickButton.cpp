/*
 * A momentary button: its value is vmax while the left button is held over it and vmin otherwise.
 * A press opens an edit and borrows the move handler to set the first value; the release returns
 * to vmin, reports that and closes the edit. Each press answered with kMouseEventHandled therefore
 * needs its onMouseUp.
 */
#include "platform/vstgui/CKickButton.h"

#include "platform/vstgui/CBitmap.h"

CKickButton::CKickButton(const CRect& buttonSize, CControlListener* buttonListener, long buttonTag,
                         CBitmap* bitmap, const CPoint& bitmapOffset)
    : CKickButton(buttonSize, buttonListener, buttonTag, buttonSize.height(), bitmap, bitmapOffset) {}

CKickButton::CKickButton(const CRect& buttonSize, CControlListener* buttonListener, long buttonTag,
                         CCoord frameHeight, CBitmap* bitmap, const CPoint& bitmapOffset)
    : CControl(buttonSize, buttonListener, buttonTag, bitmap), heightOfOneImage(frameHeight),
      offset(bitmapOffset) {}

void CKickButton::draw(CDrawContext* context) {
    // The bitmap stacks the released image above the pressed one. With vmin 0, vmax 1 and images
    // 20 high, a value of 0.5 or more draws from 20 pixels further down.
    const int row = value >= 0.5f * (vmin + vmax) ? 1 : 0;
    if (background != nullptr) background->draw(context, size, {offset.x, offset.y + row * heightOfOneImage});
    setDirty(false);
}

CMouseEventResult CKickButton::onMouseDown(CPoint& where, const long& buttons) {
    if ((buttons & kLButton) == 0 || !mouseEnabled) return kMouseEventNotHandled;
    if ((buttons & kModifierButtons) != 0 && listener != nullptr &&
        listener->controlModifierClicked(nullptr, this, buttons) != 0)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    beginEdit();
    reportedValue = value;
    return onMouseMoved(where, buttons);
}

CMouseEventResult CKickButton::onMouseMoved(CPoint& where, const long& buttons) {
    if ((buttons & kLButton) == 0) return kMouseEventNotHandled;
    // Sliding off the button and back on switches the value again within the same edit.
    const float wanted = size.pointInside(where) ? vmax : vmin;
    if (wanted != value) {
        value = wanted;
        setDirty(true);
    }
    reportValue();
    return kMouseEventHandled;
}

CMouseEventResult CKickButton::onMouseUp(CPoint& /*where*/, const long& /*buttons*/) {
    if (value != vmin) {
        value = vmin;
        setDirty(true);
    }
    reportValue();
    endEdit();
    return kMouseEventHandled;
}
