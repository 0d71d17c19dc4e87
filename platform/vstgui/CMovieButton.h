#pragma once

#include "platform/vstgui/CControl.h"

/** A switch drawn from a two-frame picture (value 0 on top): a press toggles it between its minimum and its
    maximum; moving off the switch before the release puts the value back. pressed is true while the button is
    held on it. */
class CMovieButton : public CControl {
public:
    CMovieButton(const CRect& size, CControlListener* listener, long tag, int heightOfOneImage, CBitmap* background,
                 const CPoint& offset = {});

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;

    bool isPressed() const { return pressed; }

protected:
    float toggled(float from) const { return from >= 0.5f * (vmin + vmax) ? vmin : vmax; }

    int heightOfOneImage;
    CPoint offset;
    float entryValue = 0.0f;
    bool pressed = false;
};
