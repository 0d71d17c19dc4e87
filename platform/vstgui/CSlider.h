#pragma once

#include "platform/vstgui/CControl.h"

/** The slider's style bits: its axis, and the end that holds the minimum. */
enum CSliderStyle : long {
    kHorizontal = 1 << 0,
    kVertical = 1 << 1,
    kLeft = 1 << 2,
    kRight = 1 << 3,
    kTop = 1 << 4,
    kBottom = 1 << 5,
};

/** A handle bitmap moved along a range of the control, horizontally or vertically, over an optional slider
    background (drawn from its offset). The handle's place in the control is its offset plus the value times
    the range left once the handle's own length is taken off. A left press on the handle drags it from where it
    was taken; a press beside it (free click) jumps the handle's centre there first; with Shift held the moves
    count a zoom factor's part (fine mode). Control with the left button sets the default value. Moves are
    reported as they come, inside one edit gesture. Interface thread. */
class CSlider : public CControl {
public:
    /** offsetHandle: the handle's top-left at the minimum end, from the control's top-left; rangeHandle: the
        pixels the handle travels over, its own length included. offset: where the slider background is drawn
        from. The slider holds a reference to handle. */
    CSlider(const CRect& size, CControlListener* listener, long tag, const CPoint& offsetHandle, int rangeHandle,
            CBitmap* handle, CBitmap* background, const CPoint& offset = {}, long style = kLeft | kHorizontal);
    ~CSlider() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;

    void setOffsetHandle(const CPoint& handleOffset);
    CPoint getOffsetHandle() const { return offsetHandle; }
    void setOffset(const CPoint& backgroundOffset) { offset = backgroundOffset; }
    CPoint getOffset() const { return offset; }
    void setStyle(long newStyle) { style = newStyle; }
    long getStyle() const { return style; }
    /** Fine mode divides movements by it (at least 1). */
    void setZoomFactor(float factor) { zoomFactor = factor < 1.0f ? 1.0f : factor; }
    float getZoomFactor() const { return zoomFactor; }
    /** Off: a press beside the handle is not taken. */
    void setFreeClick(bool isFree) { freeClick = isFree; }
    bool getFreeClick() const { return freeClick; }
    void setHandle(CBitmap* handle);
    CBitmap* getHandle() const { return handle; }
    /** The handle's rectangle in frame pixels for the current value. */
    CRect handleRect() const;

protected:
    bool isHorizontal() const { return (style & kHorizontal) != 0; }
    /** The value counted from the left or top end. */
    float fromOrigin(float normalised) const {
        return (style & (kRight | kBottom)) != 0 ? 1.0f - normalised : normalised;
    }

    CBitmap* handle = nullptr;
    CPoint offsetHandle;
    CPoint offset;
    long style;
    int rangeHandle; // pixels the handle's top-left moves over
    float zoomFactor = 10.0f;
    bool freeClick = true;

private:
    int delta = 0; // frame pixels from the pointer to the handle's origin position of value 0
    float fineFrom = -1.0f; // the value fine mode counts from; -1 outside it
    long dragButtons = 0;
    bool dragging = false;
};
