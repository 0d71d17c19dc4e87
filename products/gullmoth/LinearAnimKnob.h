#pragma once

#include "platform/vstgui/CAnimKnob.h"

/** The echo's knob: a film-strip knob dragged vertically, the range over 200 pixels (300 with Shift held, and
    no jump when Shift changes mid-drag). Modifier clicks go to the listener first; Control alone sets the
    default. */
class LinearAnimKnob : public CAnimKnob {
public:
    static constexpr float kDragPixels = 200.0f;
    static constexpr float kFineFactor = 1.5f;

    LinearAnimKnob(const CRect& size, CControlListener* listener, long tag, int subPixmaps, int heightOfOneImage,
                   CBitmap* background, const CPoint& offset = {});

    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;

private:
    int vertical = 1;
    bool isDragging = false;
    bool isFine = false;
    int lastY = 0;
};
