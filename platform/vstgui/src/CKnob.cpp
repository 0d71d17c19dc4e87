/*
 * A rotary control that turns mouse drags, wheel steps and arrow keys into a value between vmin
 * and vmax. Drawing maps the value to a point on a circle, and a circular drag maps the pointer
 * back through the same angles; a linear drag counts pixels instead. startDrag records the state
 * that onMouseMoved works from, so it has to run before the first move. A drag is one edit from
 * press to release, while each wheel step or arrow key that changes the value is an edit of its
 * own.
 */
#include "platform/vstgui/CKnob.h"

#include "platform/vstgui/AEffGUIEditor.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CDrawContext.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr VstInt32 kLinearKnobMode = 2;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
} // namespace

CKnob::CKnob(const CRect& knobSize, CControlListener* knobListener, long knobTag, CBitmap* bitmap,
             CBitmap* handleBitmap, const CPoint& bitmapOffset)
    : CControl(knobSize, knobListener, knobTag, bitmap), handle(handleBitmap), offset(bitmapOffset) {
    if (handle != nullptr) {
        handle->remember();
        // Pulls the handle's centre in from the edge by half its width and a margin: a handle 11
        // wide gives 5.5 + 2.5 = 8.
        insetValue = static_cast<float>(handle->getWidth()) / 2.0f + 2.5f;
    }
}

CKnob::~CKnob() {
    if (handle != nullptr) handle->forget();
}

// The point is relative to the knob's top left corner. The sine is subtracted because y grows
// downwards: in a 40 by 40 knob with an inset of 3, an angle of pi/2 gives x 20, y 3. An empty
// value range stays at startAngle.
void CKnob::valueToPoint(float forValue, double& x, double& y) const {
    const float span = vmax - vmin;
    const double normalized = span != 0.0f ? (forValue - vmin) / span : 0.0;
    const double alpha = startAngle + normalized * rangeAngle;
    const double radius = size.width() / 2.0 - insetValue;
    x = size.width() / 2.0 + std::cos(alpha) * radius;
    y = size.height() / 2.0 - std::sin(alpha) * radius;
}

// The inverse of valueToPoint, but for a point in the frame's coordinates. Only the angle counts,
// not the distance from the centre.
float CKnob::valueFromPoint(const CPoint& where) const {
    const double dx = where.x - (size.left + size.width() / 2.0);
    const double dy = (size.top + size.height() / 2.0) - where.y;
    const double alpha = std::atan2(dy, dx);
    // The turn from the start towards the range's sign, taken within one full turn.
    double turn = (alpha - startAngle) * (rangeAngle < 0.0f ? -1.0 : 1.0);
    // fmod keeps the sign of its first operand, so a negative turn is moved up by a full one. With
    // a start of 5pi/4 and a range of -3pi/2, a pointer straight above the centre gives a turn of
    // 3pi/4, half the range.
    turn = std::fmod(turn, kTwoPi);
    if (turn < 0.0) turn += kTwoPi;
    const double range = std::fabs(static_cast<double>(rangeAngle));
    // Above 1 the pointer is in the gap. With a range of 270 degrees, a turn of 300 is 30 past the
    // end and 60 short of the start, so it gives vmax; a turn of 330 gives vmin.
    double normalized = turn / range;
    // In the gap beyond the range: the nearer end.
    if (normalized > 1.0) normalized = turn - range < kTwoPi - turn ? 1.0 : 0.0;
    return vmin + static_cast<float>(normalized) * (vmax - vmin);
}

void CKnob::draw(CDrawContext* context) {
    if (background != nullptr) background->draw(context, size, offset);
    double x = 0.0, y = 0.0;
    valueToPoint(value, x, y);
    if (handle != nullptr) {
        const int w = handle->getWidth(), h = handle->getHeight();
        const int left = size.left + static_cast<int>(std::lround(x - w / 2.0));
        const int top = size.top + static_cast<int>(std::lround(y - h / 2.0));
        handle->draw(context, {left, top, left + w, top + h});
    } else {
        const CPoint centre{size.left + size.width() / 2, size.top + size.height() / 2};
        const CPoint tip{size.left + static_cast<int>(std::lround(x)),
                         size.top + static_cast<int>(std::lround(y))};
        // The pen belongs to the context, which other views draw with too, so its colour and width
        // are put back afterwards.
        const CColor pen = context->getFrameColor();
        const int lineWidth = context->getLineWidth();
        context->setLineWidth(1);
        context->setFrameColor(colorShadowHandle);
        context->drawLine({centre.x + 1, centre.y + 1}, {tip.x + 1, tip.y + 1});
        context->setFrameColor(colorHandle);
        context->drawLine(centre, tip);
        context->drawLine({centre.x + 1, centre.y}, {tip.x + 1, tip.y});
        context->setFrameColor(pen);
        context->setLineWidth(lineWidth);
    }
    setDirty(false);
}

void CKnob::startDrag(const CPoint& where, long buttons) {
    dragButtons = buttons & kModifierButtons;
    // Holding Alt gives a circular drag even in linear mode.
    isLinearDrag = AEffGUIEditor::getKnobMode() == kLinearKnobMode && (buttons & kAlt) == 0;
    firstPoint = where;
    entryValue = value;
    // The pixels that cover the whole range. Were dragRange 200 and zoomFactor 10, a range of 0 to
    // 1 would move 0.005 a pixel, or 0.0005 with Shift.
    const float range = (buttons & kShift) != 0 ? dragRange * zoomFactor : dragRange;
    coefficient = (vmax - vmin) / range;
    circularValue = value;
}

CMouseEventResult CKnob::onMouseDown(CPoint& where, const long& buttons) {
    if ((buttons & kLButton) == 0 || !mouseEnabled) return kMouseEventNotHandled;
    // This return and the next come before beginEdit: no release will follow them to close an
    // edit.
    if (checkDefaultValue(buttons)) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    if ((buttons & (kControl | kApple)) != 0 && listener != nullptr &&
        listener->controlModifierClicked(nullptr, this, buttons) != 0)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    beginEdit();
    reportedValue = value;
    startDrag(where, buttons);
    return kMouseEventHandled;
}

CMouseEventResult CKnob::onMouseMoved(CPoint& where, const long& buttons) {
    if ((buttons & kLButton) == 0) return kMouseEventNotHandled;
    // A modifier pressed or let go in the drag starts it again from here, at its new scale.
    if ((buttons & kModifierButtons) != dragButtons) startDrag(where, buttons);
    if (isLinearDrag) {
        // Up and right both raise the value: 30 pixels up and 10 to the left count as 20.
        const float moved = static_cast<float>((firstPoint.y - where.y) + (where.x - firstPoint.x));
        value = entryValue + moved * coefficient;
    } else {
        const float wanted = valueFromPoint(where);
        // A jump of more than half the range means the pointer crossed the gap, so the value is
        // held at the end it was near. From 0.95 to 0.05 in a range of 0 to 1 gives 1; a later 0.6
        // is only 0.4 away and is followed again.
        const float half = 0.5f * (vmax - vmin);
        if (circularValue - wanted > half)
            value = vmax;
        else if (wanted - circularValue > half)
            value = vmin;
        else
            value = wanted;
        circularValue = value;
    }
    bounceValue();
    if (isDirty()) reportValue();
    return kMouseEventHandled;
}

CMouseEventResult CKnob::onMouseUp(CPoint& /*where*/, const long& /*buttons*/) {
    endEdit();
    return kMouseEventHandled;
}

// Returns true at an end as well, so the event still counts as taken there.
bool CKnob::onWheel(const CPoint& /*where*/, const float& distance, const long& buttons) {
    if (!mouseEnabled) return false;
    const float step = (buttons & kShift) != 0 ? 0.1f * wheelInc : wheelInc;
    const float before = value;
    value += distance * step;
    bounceValue();
    // At an end already: no edit for the host.
    if (value == before) return true;
    beginEdit();
    reportValue();
    endEdit();
    return true;
}

long CKnob::onKeyDown(VstKeyCode& keyCode) {
    float direction = 0.0f;
    switch (keyCode.virt) {
    case VKEY_LEFT:
    case VKEY_DOWN:
        direction = -1.0f;
        break;
    case VKEY_RIGHT:
    case VKEY_UP:
        direction = 1.0f;
        break;
    default:
        return -1;
    }
    // onWheel reads button bits, so the key's Shift modifier is translated into kShift to get the
    // finer step.
    const long shift = (keyCode.modifier & MODIFIER_SHIFT) != 0 ? static_cast<long>(kShift) : 0L;
    // The result is dropped: an arrow key counts as handled even when the value can't move.
    onWheel({}, direction, shift);
    return 1;
}
