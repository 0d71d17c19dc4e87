#pragma once

#include "platform/vstgui/CControl.h"

/** A small area that, clicked, shows a picture over another rectangle of the frame (modal: the next click
    anywhere hides it again). */
class CSplashScreen : public CControl {
public:
    CSplashScreen(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                  const CRect& toDisplay, const CPoint& offset = {});

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    bool isShown() const { return value != 0.0f; }
    void setValue(float newValue) override;

private:
    CRect smallArea;
    CRect toDisplay;
    CPoint offset;
};
