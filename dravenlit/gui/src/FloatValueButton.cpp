/*
 * Turns left-button drags and wheel turns into steps handed to gesture(). A press sets tracking
 * and the starting coordinate, moves feed the distance since the last event to dragTracker, and
 * the release ends tracking. The tracker's step count follows rangeSteps(), so it is set again
 * when minimum or maximum changes.
 */
#include "dravenlit/gui/FloatValueButton.h"

#include <cmath>
#include <memory>

namespace gui {

FloatValueButton::FloatValueButton(UserInterface& owningInterface, Style* look)
    : Button(owningInterface, look), dragTracker(owningInterface) {
    buttonStyle.set(ButtonStyle::pressedOutside);
    dragTracker.steps.set(rangeSteps());
}

FloatValueButton::~FloatValueButton() = default;

float FloatValueButton::coordinateOf(BasicPoint<float> point) const {
    return orientation.get() == Orientation::horizontal ? point.x : point.y;
}

void FloatValueButton::mouseDown(int button, BasicPoint<float> point, int flags) {
    // The base call may destroy this button, so the weak pointer is taken first and no member is
    // touched once it has expired.
    const std::weak_ptr<const void> alive = liveness();
    Button::mouseDown(button, point, flags);
    if (alive.expired() || button != kLeftButton) return;
    if ((flags & kMouseDoubleClick) != 0 && doubleClickEnabled.get()) return;
    // A press that the button ended itself (a menu took the release) drags nothing.
    if (!isPressed()) return;
    setModifiers(flags);
    // A reset press returns before tracking is set, so the moves that follow it drag nothing.
    if ((modifierActions(flags) & kValueActionReset) != 0) {
        setValueAbsolutely(defaultValue.get());
        return;
    }
    tracking = true;
    dragTracker.pressed(point);
    lastCoordinate = coordinateOf(point);
}

void FloatValueButton::mouseMove(BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    Button::mouseMove(point, flags);
    if (alive.expired() || !tracking) return;
    const BasicPoint<float> click = dragTracker.clickPoint();
    if (handOver.get() && click.x != -1.0f) {
        const float across =
            orientation.get() == Orientation::horizontal ? std::fabs(point.y - click.y) : std::fabs(point.x - click.x);
        // Movement across the drag axis is measured from the click point, not from the last event.
        // Past the threshold the move does not reach the value, even when there is no parent to
        // take the mouse.
        if (across > kDragThreshold) {
            if (Control* container = attachedParent()) handOverMouse(*this, *container, click, point, flags);
            return;
        }
    }
    setModifiers(flags);
    const float now = coordinateOf(point);
    // y grows downwards, so the vertical difference is turned round: y from 100 to 90 gives +10,
    // as does x from 100 to 110.
    const float delta = orientation.get() == Orientation::horizontal ? now - lastCoordinate : lastCoordinate - now;
    lastCoordinate = now;
    gesture(kGestureChange, dragTracker.dragSteps(*this, point, delta, flags));
}

void FloatValueButton::mouseUp(int button, BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    Button::mouseUp(button, point, flags);
    if (alive.expired() || button != kLeftButton || !tracking) return;
    setModifiers(0);
    tracking = false;
}

bool FloatValueButton::scrolled(ScrollPhase phase, BasicPoint<float>, int flags, BasicPoint<float> speed,
                                BasicPoint<float> pixels) {
    // The drag owns the gesture; the wheel must not open another inside it.
    if (tracking) return true;
    const int steps = dragTracker.scrollSteps(phase, speed.y, pixels.y, flags);
    // Any phase other than begin and step closes the gesture.
    const int gesturePhase = phase == ScrollPhase::begin  ? kGestureBegin
                             : phase == ScrollPhase::step ? kGestureChange
                                                          : kGestureEnd;
    gesture(gesturePhase, steps);
    return true;
}

void FloatValueButton::valuePropertyChanged(AbstractProperty& property) {
    Button::valuePropertyChanged(property);
    if (&property == &minimum || &property == &maximum) dragTracker.steps.set(rangeSteps());
}

} // namespace gui
