// The default mouse behaviour of every control and the routing of mouse calls down the tree.
#include "dravenlit/gui/Control.h"

#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace gui {

namespace {

/** Below this a speed or pixel delta counts as none. */
constexpr float kDeltaEpsilon = 1.1920929e-7f;

/** A release here lies outside every control: it ends a gesture without a click. */
constexpr BasicPoint<float> kOutsidePoint{-32.0f, 0.0f};

/** Pointer contacts start as a left press; a preferred child scores 0, any other 16. */
constexpr int kPointerScoreOther = 16;

} // namespace

// The axes are compared separately and strictly, so a diagonal move counts only once its
// horizontal or its vertical part alone passes kDragThreshold.
bool dragThresholdExceeded(BasicPoint<float> a, BasicPoint<float> b) {
    return std::fabs(a.x - b.x) > kDragThreshold || std::fabs(a.y - b.y) > kDragThreshold;
}

// Subtracts the applied top-left of this control and of each ancestor except the topmost, whose
// own offset is not counted. For a control at (10, 5) in a panel at (100, 50) directly under the
// top, window point (120, 60) becomes (10, 5). localToWindow is the exact reverse.
BasicPoint<float> Control::windowToLocal(BasicPoint<float> point) const {
    for (const Control* c = this; c->attached != nullptr; c = c->attached)
        point = point - c->applied.topLeft();
    return point;
}

BasicPoint<float> Control::localToWindow(BasicPoint<float> point) const {
    for (const Control* c = this; c->attached != nullptr; c = c->attached)
        point = point + c->applied.topLeft();
    return point;
}

// Gives the window's root only when this control's parent chain ends in it. A control in a
// detached subtree gets null, even though the interface has a root.
RootControl* Control::root() const {
    const Control* top = this;
    while (top->attached != nullptr)
        top = top->attached;
    RootControl* windowRoot = userInterface().rootControl();
    return windowRoot != nullptr && static_cast<const Control*>(windowRoot) == top ? windowRoot : nullptr;
}

// The state returns to free even if the root's capture belongs to someone else. While the
// interface is being destroyed nothing changes, the state included.
void Control::releaseCapture() {
    if (userInterface().isDestroying()) return;
    // Another control's capture is not this control's to end.
    if (RootControl* r = userInterface().rootControl(); r != nullptr && r->captured() == this)
        r->setMouseCapture(nullptr);
    mouse = MouseState::free;
}

// Does nothing unless the state is free, so a scrolling capture never turns into a pressed one
// here. That is why dispatchMouseDown ends scrolling before it gets this far.
void Control::captureMouse() {
    if (mouse != MouseState::free) return;
    if (RootControl* r = userInterface().rootControl()) r->setMouseCapture(this);
    mouse = MouseState::pressed;
}

// A control that is pressed or scrolling gets null and so handles the event itself, whatever child
// lies under the point. The dispatch methods rely on this to keep a gesture with the control that
// began it.
Control* Control::routeTarget(BasicPoint<float> point) const {
    return mouse == MouseState::free ? childAt(point) : nullptr;
}

// Every handler may delete its own control (or another): the dispatch holds the control's liveness across
// each handler and touches nothing of it once it died.

void Control::dispatchMouseDown(int button, BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    // A press ends a scroll gesture first. Otherwise routeTarget would withhold the child under
    // the pointer and captureMouse would refuse to enter the pressed state.
    if (mouse == MouseState::scrolling) releaseCapture();
    if (alive.expired()) return;
    if (Control* child = routeTarget(point)) {
        child->dispatchMouseDown(button, point - child->applied.topLeft(), flags);
        return;
    }
    if (button == kLeftButton) {
        requestFocus(nullptr);
        captureMouse();
    }
    userInterface().setToolTip("");
    if (alive.expired()) return;
    mouseDown(button, point, flags);
}

void Control::dispatchMouseMove(BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    // While scrolling, dragOrigin holds window coordinates (set in dispatchScroll), hence the
    // conversion. Once the capture is released, this same move is already routed to the child
    // under the pointer.
    if (mouse == MouseState::scrolling && dragThresholdExceeded(localToWindow(point), dragOrigin)) releaseCapture();
    if (alive.expired()) return;
    if (Control* child = routeTarget(point)) {
        // Liveness and the local point are taken before the hover change, because the enter and
        // exit handlers it runs may delete the child.
        const std::weak_ptr<const void> childAlive = child->liveness();
        const BasicPoint<float> local = point - child->applied.topLeft();
        setHoverTarget(child);
        if (!childAlive.expired()) child->dispatchMouseMove(local, flags);
        return;
    }
    setHoverTarget(this);
    if (alive.expired()) return;
    mouseMove(point, flags);
}

void Control::dispatchMouseUp(int button, BasicPoint<float> point, int flags) {
    if (Control* child = routeTarget(point)) {
        child->dispatchMouseUp(button, point - child->applied.topLeft(), flags);
        return;
    }
    const std::weak_ptr<const void> alive = liveness();
    // Only the left button ends the capture, and it does so before mouseUp, so that click handlers
    // find the control free. While pressed, routeTarget gives null, so the release arrives here
    // even when the pointer has left the control.
    if (button == kLeftButton && mouse != MouseState::free) releaseCapture();
    if (alive.expired()) return;
    mouseUp(button, point, flags);
}

// The deepest control under the point is asked first, and each parent only if its child declined.
// A control that died on the way reports true, which stops the parents from handling the same step
// again.
bool Control::dispatchScroll(ScrollPhase phase, BasicPoint<float> point, int flags, BasicPoint<float> speed,
                             BasicPoint<float> pixels) {
    const std::weak_ptr<const void> alive = liveness();
    if (Control* child = routeTarget(point)) {
        if (child->dispatchScroll(phase, point - child->applied.topLeft(), flags, speed, pixels)) return true;
        if (alive.expired()) return true;
    }
    const bool handled = scrolled(phase, point, flags, speed, pixels);
    if (alive.expired()) return true;
    // The end of a gesture never captures: nothing follows it that the capture could hold.
    if (handled && phase != ScrollPhase::end && mouse == MouseState::free && hover != nullptr) {
        // The control that takes a step keeps the gesture even when the mouse drifts off it.
        if (RootControl* r = userInterface().rootControl()) r->setMouseCapture(this);
        mouse = MouseState::scrolling;
        dragOrigin = localToWindow(point);
        userInterface().setToolTip("");
    }
    return handled;
}

// hover is null when the pointer is outside, this when it is over the control's own area, and
// otherwise the child it is over. Enter and exit run only on changes from or to null. When the
// pointer goes from child A to child B, the parent's handlers stay silent, A's chain is cleared
// and A exits, and B enters once the move reaches it.
void Control::setHoverTarget(Control* target) {
    Control* old = hover;
    if (target == old) return;
    // Stored before any handler runs, so that a nested call with the same target returns at once.
    hover = target;
    if (beingDestroyed) {
        // No handler is called with a half-destroyed sender; the chain below is still cleared.
        if (old != nullptr && old != this) old->setHoverTarget(nullptr);
        return;
    }
    const std::weak_ptr<const void> alive = liveness();
    if (old != nullptr && old != this) old->setHoverTarget(nullptr);
    if (alive.expired()) return;
    if (target != nullptr) {
        if (old == nullptr) {
            mouseEntered();
            if (alive.expired()) return;
            if (!toolTip.get().empty()) userInterface().setToolTip(toolTip.get());
        }
        return;
    }
    UserInterface& ui = userInterface();
    // Only a control with a tool tip of its own stops the timer and clears the text. The exit of
    // one without a tip leaves them alone.
    if (!toolTip.get().empty() && ui.toolTipTimer() != nullptr && ui.toolTipsEnabled) {
        ui.toolTipTimer()->stop();
        if (!ui.toolTipText().empty()) ui.setToolTip("");
    }
    mouseExited();
}

// Arms the flags that mouseUp later turns into clicks. A handled double click leaves clickPending
// alone, so its release adds no further click. With double clicks disabled, the second press
// counts as an ordinary one.
void Control::mouseDown(int button, BasicPoint<float> point, int flags) {
    lastPoint = point;
    if (button == kLeftButton) {
        if (draggable.get()) {
            dragMoving = true;
            // Local coordinates: the spot on the control that was grabbed, which mouseMove keeps
            // under the pointer.
            dragOrigin = point;
        }
        if ((flags & kMouseDoubleClick) != 0 && doubleClickEnabled.get()) {
            const std::weak_ptr<const void> alive = liveness();
            doubleClicked();
            if (alive.expired()) return;
        } else {
            clickPending = true;
        }
    } else if (button == kRightButton) {
        rightClickPending = true;
    }
    mouseDownEvent.fire(this);
}

void Control::mouseMove(BasicPoint<float> point, int) {
    if (dragMoving) {
        // The point is local and the frame follows the pointer, so d is only the distance still to
        // be made up, not the whole drag.
        BasicPoint<float> d = point - dragOrigin;
        const BasicRect<float>& f = frame.get();
        // The grabbed point stays inside the parent.
        const BasicPoint<float> parentSize =
            attached != nullptr ? BasicPoint<float>{attached->ownBounds.right, attached->ownBounds.bottom}
                                : BasicPoint<float>{};
        // An inverted or empty parent must not give clamp a bound below its other bound.
        const float lowX = -f.left - dragOrigin.x;
        // With the frame's top at 40, a grab at y 10 and a parent 200 high, d.y may run from -50
        // to 150. The grabbed point then stays between 0 and 200 in the parent. Without a parent
        // the size is zero and both bounds coincide.
        const float lowY = -f.top - dragOrigin.y;
        d.x = std::clamp(d.x, lowX, std::max(lowX, lowX + parentSize.x));
        d.y = std::clamp(d.y, lowY, std::max(lowY, lowY + parentSize.y));
        const std::weak_ptr<const void> alive = liveness();
        frame.set(applied.offsetBy(d));
        if (alive.expired()) return;
    }
    lastPoint = point;
    mouseMovedEvent.fire(this);
}

// mouseUpEvent fires before any click. A click needs both a pending press and a release that
// passes hitTest; a release elsewhere drops it. If both buttons are pending, only the left click
// is reported.
void Control::mouseUp(int button, BasicPoint<float> point, int) {
    (void)button;   // the pending flags decide, whatever button is released
    lastPoint = point;
    dragMoving = false;
    const std::weak_ptr<const void> alive = liveness();
    mouseUpEvent.fire(this);
    if (alive.expired()) return;
    const bool inside = hitTest(point);
    const bool click = clickPending;
    const bool rightClick = rightClickPending;
    // Cleared before the click handlers run, so that a handler which leads back into mouseUp does
    // not click twice.
    clickPending = false;
    rightClickPending = false;
    if (!inside) return;
    if (click)
        clicked();
    else if (rightClick)
        rightClicked();
}

// Offers a step as speed first, then as pixels, x before y each time, and stops at the first
// taker. The last argument is the axis: 0 for x, 1 for y.
bool Control::scrolled(ScrollPhase phase, BasicPoint<float> point, int flags, BasicPoint<float> speed,
                       BasicPoint<float> pixels) {
    if (phase != ScrollPhase::step) return false;
    if (std::fabs(speed.x) > kDeltaEpsilon && scrollBySpeed(point, flags, speed.x, 0)) return true;
    if (std::fabs(speed.y) > kDeltaEpsilon && scrollBySpeed(point, flags, speed.y, 1)) return true;
    if (std::fabs(pixels.x) > kDeltaEpsilon && scrollByPixels(point, flags, pixels.x, 0)) return true;
    if (std::fabs(pixels.y) > kDeltaEpsilon && scrollByPixels(point, flags, pixels.y, 1)) return true;
    return false;
}

// Declining by default lets dispatchScroll pass the step on to the parent.
bool Control::scrollBySpeed(BasicPoint<float>, int, float, int) {
    return false;
}

bool Control::scrollByPixels(BasicPoint<float>, int, float, int) {
    return false;
}

// Ends a press through the normal mouseUp path, so listeners still get their event, but at a point
// that hitTest should reject, which drops the pending clicks.
void Control::cancelMouse() {
    if (mouse == MouseState::free) {
        if (Control* child = childAt(kOutsidePoint)) {
            child->dispatchMouseUp(kLeftButton, kOutsidePoint - child->applied.topLeft(), 0);
            return;
        }
    } else {
        const std::weak_ptr<const void> alive = liveness();
        releaseCapture();
        if (alive.expired()) return;
    }
    mouseUp(kLeftButton, kOutsidePoint, 0);
}

// The release comes first so that a pending first click completes before the double-click press
// arrives.
void Control::doubleClickAt(BasicPoint<float> point) {
    const std::weak_ptr<const void> alive = liveness();
    mouseUp(kLeftButton, point, kMouseLeftButton);
    if (alive.expired()) return;
    mouseDown(kLeftButton, point, kMouseLeftButton | kMouseDoubleClick);
}

void Control::handOverMouse(Control& from, Control& to, BasicPoint<float> pressPoint, BasicPoint<float> currentPoint,
                            int flags) {
    // Both points are taken in window coordinates first: from may not survive its release.
    const BasicPoint<float> pressAt = from.localToWindow(pressPoint);
    const BasicPoint<float> currentAt = from.localToWindow(currentPoint);
    const std::weak_ptr<const void> alive = to.liveness();
    from.mouseUp(kLeftButton, pressPoint, flags);
    if (alive.expired()) return;
    if (to.mouse == MouseState::free) to.captureMouse();
    // The press is replayed where it originally happened and the move then catches up, so a drag
    // in the new control starts from the original spot.
    to.mouseDown(kLeftButton, to.windowToLocal(pressAt), flags);
    if (alive.expired()) return;
    to.dispatchMouseMove(to.windowToLocal(currentAt), flags);
}

// Among the children hit, the lowest score wins and ties go to the later one. A preferred child
// therefore beats a plain one listed after it, unless the plain one's frame encloses it
// completely: then bestScore is raised back to 16 and the plain child takes over. While this
// control is captured, the children are skipped.
void Control::dispatchPointer(const PointerEvent& event, BasicPoint<float> point) {
    if (mouse == MouseState::free) {
        Control* best = nullptr;
        int bestScore = kPointerScoreOther;
        for (Control* child : childList) {
            if (!child->hitTest(point - child->applied.topLeft())) continue;
            const bool preferred = child->pointerFlags.get() == 1;
            if (!preferred && best != nullptr) {
                const BasicRect<float>& inner = best->frame.get();
                const BasicRect<float>& outer = child->frame.get();
                if (outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
                    outer.bottom >= inner.bottom)
                    bestScore = kPointerScoreOther;
            }
            const int score = preferred ? 0 : kPointerScoreOther;
            if (score <= bestScore) {
                best = child;
                bestScore = score;
            }
        }
        if (best != nullptr) {
            const std::weak_ptr<const void> bestAlive = best->liveness();
            const BasicPoint<float> local = point - best->applied.topLeft();
            setHoverTarget(best);
            if (!bestAlive.expired()) best->dispatchPointer(event, local);
            return;
        }
    }
    const std::weak_ptr<const void> alive = liveness();
    if (event.type == PointerEvent::Type::press && event.kind == 1) captureMouse();
    if (event.type == PointerEvent::Type::press || event.type == PointerEvent::Type::move) setHoverTarget(this);
    if (alive.expired()) return;
    pointerEvent(event, point);
}

// Translates a pointer contact into the left-button mouse calls, with the contact count and kind
// expressed as modifier flags.
void Control::pointerEvent(const PointerEvent& event, BasicPoint<float> point) {
    if (event.ignore != 0) return;
    int flags = kMouseLeftButton;
    if (event.contactCount > 1) flags |= kMouseCtrl;
    if (event.kind == 2) flags |= kMouseShift;
    if (event.kind == 3) flags |= kMouseCtrl;
    // Fetched up front so that the release branch can still stop the timer after a handler has
    // deleted this control.
    UserInterface& ui = userInterface();
    const std::weak_ptr<const void> alive = liveness();
    switch (event.type) {
    case PointerEvent::Type::press:
        ui.setLongPressTimer(true);
        dragOrigin = point;
        mouseMove(point, flags);
        if (alive.expired()) return;
        mouseDown(kLeftButton, point, flags);
        break;
    case PointerEvent::Type::move:
        if (dragThresholdExceeded(point, dragOrigin)) {
            ui.setLongPressTimer(false);
            if (pointerFlags.get() == 2) {
                Control* ancestor = attached;
                // Ancestors that pass drags on themselves are skipped. If none remains, the move
                // is dropped.
                while (ancestor != nullptr && ancestor->pointerFlags.get() == 2)
                    ancestor = ancestor->attached;
                if (ancestor != nullptr) {
                    // Both points are converted before cancelMouse, whose handlers may delete this
                    // control.
                    const BasicPoint<float> start = ancestor->windowToLocal(localToWindow(dragOrigin));
                    const BasicPoint<float> now = ancestor->windowToLocal(localToWindow(point));
                    const std::weak_ptr<const void> ancestorAlive = ancestor->liveness();
                    cancelMouse();
                    if (ancestorAlive.expired()) return;
                    // Without the capture, dispatchPointer would route the replayed press straight
                    // back to the child under it.
                    ancestor->captureMouse();
                    PointerEvent press = event;
                    press.type = PointerEvent::Type::press;
                    ancestor->dispatchPointer(press, start);
                    if (!ancestorAlive.expired()) ancestor->dispatchPointer(event, now);
                }
                return;
            }
        }
        mouseMove(point, flags);
        break;
    case PointerEvent::Type::release:
    case PointerEvent::Type::cancel:
        mouseMove(point, flags);
        if (alive.expired()) {
            ui.setLongPressTimer(false);
            return;
        }
        mouseUp(kLeftButton, point, flags & ~kMouseLeftButton);
        ui.setLongPressTimer(false);
        break;
    }
}

} // namespace gui
