/*
 * Draws a two-state button from a four-row picture and toggles its value on the press, inside an
 * edit that the press opens and the mouse-up closes.
 */
#include "products/gullmoth/PressMovieButton.h"

#include "platform/vstgui/CBitmap.h"

void PressMovieButton::draw(CDrawContext* context) {
    // Rows go up/off, up/on, pressed/off, pressed/on: held with value 1 gives 2 + 1 = row 3.
    const int row = (pressed ? 2 : 0) + (value != 0.0f ? 1 : 0);
    if (background != nullptr) background->draw(context, size, {offset.x, offset.y + row * heightOfOneImage});
    setDirty(false);
}

CMouseEventResult PressMovieButton::onMouseDown(CPoint& /*where*/, const long& buttons) {
    if ((buttons & kLButton) == 0 || !mouseEnabled) return kMouseEventNotHandled;
    // This return and the next come before beginEdit and ask for no mouse-up, so no edit is left
    // open.
    if ((buttons & kModifierButtons) != 0 && listener != nullptr &&
        listener->controlModifierClicked(nullptr, this, buttons) != 0)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    if (checkDefaultValue(buttons)) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    beginEdit();
    reportedValue = value;
    value = value != 0.0f ? 0.0f : 1.0f;
    pressed = true;
    setDirty(true);
    reportValue();
    return kMouseEventHandled;
}

CMouseEventResult PressMovieButton::onMouseMoved(CPoint& /*where*/, const long& /*buttons*/) {
    return kMouseEventHandled; // the press has toggled already: moving changes nothing
}

CMouseEventResult PressMovieButton::onMouseUp(CPoint& /*where*/, const long& /*buttons*/) {
    pressed = false;
    setDirty(true);
    endEdit();
    return kMouseEventHandled;
}
