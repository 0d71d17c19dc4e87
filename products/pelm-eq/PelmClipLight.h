#pragma once

#include "products/pelm-eq/PelmMultiStateButton.h"

namespace pelm {

/** A meter's clip light: two frames, lit by the editor when its channel goes above full scale and put out
    only by a click (with Control or Alt, every light of the editor). Untagged; owned by the frame. */
class PelmClipLight : public PelmMultiStateButton {
public:
    PelmClipLight(PelmEditorBase& editor, const CRect& size, CBitmap* bitmap);

    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& /*where*/, const float& /*distance*/, const long& /*buttons*/) override {
        return false;
    }
    void switchOn(bool isOn);
    bool isOn() const { return value > 0.0f; }

protected:
    int frameWidth() const override;
};

} // namespace pelm
