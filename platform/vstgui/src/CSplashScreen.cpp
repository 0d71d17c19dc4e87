/*
 * Switches between a small clickable area that draws nothing and a picture shown in toDisplay. A
 * press flips the value through setValue, which resizes the view and takes or gives up the frame's
 * modal view, and then reports it; setValue alone tells no listener.
 */
#include "platform/vstgui/CSplashScreen.h"

#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CFrame.h"

CSplashScreen::CSplashScreen(const CRect& areaSize, CControlListener* splashListener, long splashTag,
                             CBitmap* bitmap, const CRect& displayRect, const CPoint& bitmapOffset)
    : CControl(areaSize, splashListener, splashTag, bitmap), smallArea(areaSize), toDisplay(displayRect),
      offset(bitmapOffset) {}

void CSplashScreen::draw(CDrawContext* context) {
    // Hidden, the small area shows what lies beneath it.
    if (isShown() && background != nullptr) background->draw(context, toDisplay, offset);
    setDirty(false);
}

void CSplashScreen::setValue(float newValue) {
    const bool wasShown = isShown();
    value = newValue != 0.0f ? 1.0f : 0.0f;
    // Without this return, hiding a splash already hidden would clear a modal view that belongs to
    // another.
    if (wasShown == isShown()) return;
    setViewSize(isShown() ? toDisplay : smallArea);
    if (frame != nullptr) {
        frame->setModalView(isShown() ? this : nullptr);
        // The large area is redrawn when hiding too, since the view has already shrunk and no
        // longer covers the picture.
        frame->invalidateArea(toDisplay);
    }
}

CMouseEventResult CSplashScreen::onMouseDown(CPoint& /*where*/, const long& buttons) {
    if ((buttons & kLButton) == 0 || !mouseEnabled) return kMouseEventNotHandled;
    if ((buttons & kModifierButtons) != 0 && listener != nullptr &&
        listener->controlModifierClicked(nullptr, this, buttons) != 0)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    setValue(isShown() ? 0.0f : 1.0f);
    reportValue();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}
