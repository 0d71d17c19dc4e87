#pragma once

#include "platform/vstgui/COnOffButton.h"

namespace pelm {

class PelmEditorBase;

/** A button of two or more states drawn from a bitmap of its frames side by side: a left click steps it
    (back with Shift or Alt, wrapping past the ends), the wheel steps it too. A tagged button steps its
    parameter's integer value. Made by a product editor and owned by its frame; interface thread. */
class PelmMultiStateButton : public COnOffButton {
public:
    PelmMultiStateButton(PelmEditorBase& editor, long tag, const CRect& size, CBitmap* bitmap, int stateCount);

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;

    int getStateCount() const { return states; }
    void setWrap(bool isWrapping) { wrap = isWrapping; }
    /** The frame the value shows. */
    int frameIndex() const;

protected:
    /** A click with the Pelm button flags. */
    void click(int flags);
    virtual int frameWidth() const { return size.width(); }

    PelmEditorBase& owner;
    int states;
    bool wrap = true;
};

} // namespace pelm
