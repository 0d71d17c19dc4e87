#pragma once

#include "platform/vstgui/CControl.h"

/** A push button drawn from a two-frame picture (released on top): the press takes the maximum and reports
    it; moving off the button before the release gives the minimum back (reported), moving on again the
    maximum; the release always ends at the minimum, reported when the value was the maximum. */
class CKickButton : public CControl {
public:
    /** One image is the button's height. */
    CKickButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                const CPoint& offset = {});
    CKickButton(const CRect& size, CControlListener* listener, long tag, CCoord heightOfOneImage,
                CBitmap* background, const CPoint& offset = {});

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;

protected:
    CCoord heightOfOneImage;
    CPoint offset;
};
