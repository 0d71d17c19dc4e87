/*
 * A button that flips between 0 and 1 on a press and draws the matching bitmap row. The press does
 * the whole job and asks for no move or release; the style decides whether the listener hears of
 * the change before or after the control is marked dirty.
 */
#include "platform/vstgui/COnOffButton.h"

#include "platform/vstgui/CBitmap.h"

COnOffButton::COnOffButton(const CRect& buttonSize, CControlListener* buttonListener, long buttonTag,
                           CBitmap* bitmap, long buttonStyle)
    : CControl(buttonSize, buttonListener, buttonTag, bitmap), style(buttonStyle) {}

void COnOffButton::draw(CDrawContext* context) {
    const int row = value >= 0.5f ? 1 : 0;
    // A row is as tall as the control: at height 20, the on picture starts 20 pixels down.
    if (background != nullptr) background->draw(context, size, {0, row * size.height()});
    setDirty(false);
}

CMouseEventResult COnOffButton::onMouseDown(CPoint& /*where*/, const long& buttons) {
    if ((buttons & kLButton) == 0 || !mouseEnabled) return kMouseEventNotHandled;
    if ((buttons & kModifierButtons) != 0 && listener != nullptr &&
        listener->controlModifierClicked(nullptr, this, buttons) != 0)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    value = value >= 0.5f ? 0.0f : 1.0f;
    const auto tell = [this] {
        if (listener == nullptr) return;
        beginEdit();
        reportedValue = value;
        listener->valueChanged(nullptr, this);
        endEdit();
    };
    if (style == kPostListenerUpdate) tell();
    setDirty(true);
    if (style != kPostListenerUpdate) tell();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}
