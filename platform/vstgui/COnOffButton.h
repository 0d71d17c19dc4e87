#pragma once

#include "platform/vstgui/CControl.h"

/** When an on/off button tells its listener: before (pre) or after (post) it marks itself for redrawing. */
enum COnOffButtonStyle : long { kPreListenerUpdate = 0, kPostListenerUpdate = 1 };

/** A switch drawn from a two-frame picture of the button's height each (off on top): a left press toggles
    the value between 0 and 1 and reports it inside one edit gesture; moves and the release are not taken. */
class COnOffButton : public CControl {
public:
    COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                 long style = kPreListenerUpdate);

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;

    long getStyle() const { return style; }
    void setStyle(long newStyle) { style = newStyle; }

protected:
    long style;
};
