#pragma once

#include "platform/vstgui/CSlider.h"

namespace pelm {

class PelmEditorBase;

/** A gain slider: the platform slider with a zoom of 10 for its fine mode, its handle centred across it, a
    wheel step of a tenth of the parameter's unit, and a reversible direction. Owned by the frame; interface
    thread. */
class PelmSlider : public CSlider {
public:
    static constexpr float kZoom = 10.0f;

    PelmSlider(PelmEditorBase& editor, long tag, const CRect& size, long style, CBitmap* handleBitmap,
               CBitmap* backgroundBitmap);

    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    /** On: the minimum moves to the right edge (horizontal) or the top (vertical). */
    void setReversed(bool isOn);
    bool isReversed() const { return reversed; }
    double getWheelStep() const { return wheelStep; }

private:
    PelmEditorBase& owner;
    double wheelStep = 0.01;
    bool reversed = false;
};

} // namespace pelm
