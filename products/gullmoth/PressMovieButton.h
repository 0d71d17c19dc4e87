#pragma once

#include "platform/vstgui/CMovieButton.h"

/** The power switch: a movie button whose four-row picture (off, on, off pressed, on pressed) shows the press
    while the button is held; it toggles on the press. */
class PressMovieButton : public CMovieButton {
public:
    using CMovieButton::CMovieButton;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
};
