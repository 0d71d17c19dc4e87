#pragma once

#include "platform/vstgui/CControl.h"

/** A knob drawn from a film strip: subPixmaps frames of heightOfOneImage pixels stacked in its bitmap, the
    frame shown following the value. The kit's own dragging is linear and vertical: the range over 200 pixels. */
class CAnimKnob : public CControl {
public:
    CAnimKnob(const CRect& size, CControlListener* listener, long tag, int subPixmaps, int heightOfOneImage,
              CBitmap* background, const CPoint& offset = {});

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;

    int getSubPixmaps() const { return subPixmaps; }
    /** The strip frame that the value shows. */
    int frameOfValue() const;

protected:
    int subPixmaps;
    int heightOfOneImage;
    CPoint offset;
    int dragStartY = 0;
    float dragStartValue = 0.0f;
};
