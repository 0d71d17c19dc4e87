#pragma once

#include "platform/vstgui/CControl.h"

/** A rotary knob: the value's angle runs from the start angle through the range angle (radians, anticlockwise
    positive, 0 at three o'clock), the handle drawn at radius (width / 2 - inset) from the centre, as the
   handle image centred there or, without one, as a two-pixel line from the centre in the handle colour over
   its shadow. A drag is linear in the editor's linear knob mode (the Alt key makes it circular), circular
    otherwise: linear drags move the whole range over the drag range of right-and-up motion, times the zoom
    factor with Shift; circular ones follow the pointer's angle, a step of more than half the range kept at
   the end it came from. The wheel and the arrow keys (left and down less, right and up more) step by the
   wheel increment, a tenth of it with Shift. Interface thread. */
class CKnob : public CControl {
public:
    static constexpr float kDefaultStartAngle = 3.9269907f; // 225 degrees
    static constexpr float kDefaultRangeAngle = -4.712389f; // 270 degrees clockwise
    static constexpr float kDefaultDragRange = 200.0f;

    /** handle: the handle image (the knob holds a reference; null draws the line). */
    CKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background, CBitmap* handle,
          const CPoint& offset = {});
    ~CKnob() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    long onKeyDown(VstKeyCode& keyCode) override;

    void setStartAngle(float angle) { startAngle = angle; }
    float getStartAngle() const { return startAngle; }
    void setRangeAngle(float angle) { rangeAngle = angle; }
    float getRangeAngle() const { return rangeAngle; }
    void setZoomFactor(float factor) { zoomFactor = factor; }
    float getZoomFactor() const { return zoomFactor; }
    void setWheelInc(float increment) { wheelInc = increment; }
    float getWheelInc() const { return wheelInc; }
    void setInsetValue(float inset) { insetValue = inset; }
    float getInsetValue() const { return insetValue; }
    void setColorHandle(CColor color) { colorHandle = color; }
    void setColorShadowHandle(CColor color) { colorShadowHandle = color; }
    CBitmap* getHandleBitmap() const { return handle; }

    /** Where the handle stands for a value, relative to the view's top-left corner. */
    void valueToPoint(float forValue, double& x, double& y) const;
    /** The value of the angle at which a point (frame pixels) stands from the centre, in the range. */
    float valueFromPoint(const CPoint& where) const;
    /** Pixels of drag over the whole range, before the zoom factor. */
    float getDragRange() const { return dragRange; }

protected:
    /** Pixels of linear drag for the whole range (without Shift). */
    float dragRange = kDefaultDragRange;
    float startAngle = kDefaultStartAngle;
    float rangeAngle = kDefaultRangeAngle;
    float zoomFactor = 1.5f;
    float wheelInc = 0.1f;
    float insetValue = 3.0f;
    CColor colorHandle = kWhiteCColor;
    CColor colorShadowHandle = {128, 128, 128, 255};
    CBitmap* handle = nullptr;
    CPoint offset;

private:
    void startDrag(const CPoint& where, long buttons);

    bool isLinearDrag = false;
    long dragButtons = 0;
    CPoint firstPoint;
    float entryValue = 0.0f;
    float coefficient = 0.0f;
    float circularValue = 0.0f;
};
