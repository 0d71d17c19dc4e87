/*
 * Draws a two-frame light that a left click puts out, or, with Control or Alt held, puts out
 * together with the editor's other clip lights.
 */
#include "products/pelm-eq/PelmClipLight.h"

#include "platform/vstgui/CBitmap.h"
#include "products/pelm-eq/PelmEditorBase.h"

namespace pelm {

PelmClipLight::PelmClipLight(PelmEditorBase& editor, const CRect& lightSize, CBitmap* bitmap)
    : PelmMultiStateButton(editor, -1, lightSize, bitmap, 2) {}

// The frame's width comes from the bitmap, whatever size the view has.
int PelmClipLight::frameWidth() const {
    return background != nullptr ? background->getWidth() / states : size.width();
}

CMouseEventResult PelmClipLight::onMouseDown(CPoint& /*where*/, const long& buttons) {
    if ((buttons & kLButton) == 0 || !mouseEnabled) return kMouseEventNotHandled;
    if ((buttons & (::kControl | ::kAlt)) != 0)
        owner.resetClipLights();
    else
        switchOn(false);
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void PelmClipLight::switchOn(bool on) {
    setValue(on ? 1.0f : 0.0f);
}

} // namespace pelm
