/*
 * Shows content larger than the control by shifting the child controls, with the scroll bars left
 * in place. Each direction has a content length, a view length, a margin, an inset and a scroll
 * position, and the layout code treats both alike through an index of 0 or 1. Bar drags, pointer
 * drags and glides write the scroll properties, whose change notice then lays out the bars and
 * moves the children. Flags keep the area from taking its own moves, or its destruction, for a
 * change of content.
 */
#include "dravenlit/gui/ScrollArea.h"

#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/RectOperations.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace gui {

namespace {

/** The deferred call that takes the mouse for a glide. */
constexpr int kCaptureForGlide = 0;
/** The shortest time between two pointer events that a velocity is measured over, in seconds. */
constexpr double kMinimumPointerInterval = 0.01;

/** x when it is above 0, else 0 (a NaN too). */
float positive(float x) {
    return x > 0.0f ? x : 0.0f;
}

/** x limited to 0..highest; a NaN becomes 0. */
float limited(float x, float highest) {
    // The upper limit is raised to 0 first, so content shorter than the view gives 0 and not a
    // negative position.
    return x > 0.0f ? std::min(x, positive(highest)) : 0.0f;
}

} // namespace

// The scroll bar.

ScrollArea::ScrollBar::ScrollBar(UserInterface& owningInterface, Button::Style* look)
    : Button(owningInterface, look) {}

ScrollArea::ScrollBar::~ScrollBar() = default;

void ScrollArea::ScrollBar::mouseDown(int button, BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    Button::mouseDown(button, point, flags);
    if (alive.expired() || button != kLeftButton) return;
    auto* area = dynamic_cast<ScrollArea*>(parent.get());
    if (area == nullptr) return;
    // The area hears of this bar's death even when the bar is not one it installed.
    Component::bind(*this, *area);
    // Set before the mouse is handed over, because the area's mouseMove ignores moves while no bar
    // is being dragged.
    area->dragged = this;
    highlighted.set(true);
    if (alive.expired()) return;
    handOverMouse(*this, *area, point, point, flags);
}

// The area.

ScrollArea::ScrollArea(UserInterface& owningInterface) : AnimatedControl(owningInterface) {
    updateScrollRanges();
}

ScrollArea::~ScrollArea() {
    releaseBindings();
    // From here on, child changes and content measurements are ignored.
    destroying = true;
    // The fields are emptied before the bars are deleted, so that notices sent during the deletion
    // find no bar to work on.
    ScrollBar* const bars[] = {horizontal, vertical};
    horizontal = nullptr;
    vertical = nullptr;
    dragged = nullptr;
    for (ScrollBar* bar : bars)
        delete bar;
    // The glide writes into this area's scroll properties, which die before the animated control's own
    // cancel.
    if (Animator* a = liveAnimator()) a->startAnimation(nullptr, this, nullptr);
}

// Index 0 is horizontal and 1 vertical. Setting a value through the result changes the area's own
// property.
ScrollArea::Axis ScrollArea::axisOf(int index) {
    if (index == 0) return {marginX, insetX, scrollX, contentWidth, bounds().width()};
    return {marginY, insetY, scrollY, contentHeight, bounds().height()};
}

bool ScrollArea::isBar(const Control* control) const {
    return control != nullptr && (control == horizontal || control == vertical);
}

// Tells whether the margin is dropped because the content fits. With a view of 300, content of 280
// drops it and content of 320 keeps it.
bool ScrollArea::marginLeftOut(int index) {
    const Axis a = axisOf(index);
    return marginsOnlyWhenScrolling.get() && a.content.get() <= a.view;
}

// The animator may die before the area, so its pointer is used only while the token taken at its
// assignment holds.
Animator* ScrollArea::liveAnimator() const {
    return animatorAlive.expired() ? nullptr : animator.get();
}

void ScrollArea::propertyChanged(AbstractProperty& property) {
    if (&property == &animator) {
        // The token is renewed first, since everything that calls liveAnimator relies on it
        // matching the new animator.
        animatorAlive = animator.get() != nullptr ? animator.get()->liveness() : std::weak_ptr<const void>{};
        for (ScrollBar* bar : {horizontal, vertical})
            if (bar != nullptr) bar->animator.set(animator.get());
        AnimatedControl::propertyChanged(property);
        return;
    }
    const bool layout = &property == &marginsOnlyWhenScrolling || &property == &marginX ||
                        &property == &marginY || &property == &insetX || &property == &insetY;
    // The content length comes before the bars and the offset, which are both worked out from it.
    if (layout || &property == &autoContentSize) updateContentSize();
    if (layout || &property == &scrollX || &property == &scrollY) {
        updateScrollBars();
        applyScroll();
        return;
    }
    if (&property == &contentWidth || &property == &contentHeight) {
        updateScrollBars();
        updateScrollRanges();
        contentSizeChanged.fire(this);
        return;
    }
    if (&property == &autoContentSize) return;
    AnimatedControl::propertyChanged(property);
}

// Forgets a dying bar. The notice depends on the bindings made in installBar and in the bar's
// mouseDown.
void ScrollArea::componentDeleted(Component& dying) {
    AnimatedControl::componentDeleted(dying);
    if (&dying == horizontal) horizontal = nullptr;
    if (&dying == vertical) vertical = nullptr;
    if (&dying == dragged) dragged = nullptr;
}

// Measures the box around the children, bars excepted, and sets the content lengths from it. It
// does nothing while applyScroll moves children, because their frame changes would otherwise lead
// back here.
void ScrollArea::updateContentSize() {
    if (!autoContentSize.get() || movingChildren || destroying) return;
    BasicRect<float> all;
    for (const Control* child : children())
        if (!isBar(child)) all = unite(all, child->frame.get());
    const float extents[] = {all.width(), all.height()};
    for (int index = 0; index < 2; ++index) {
        const Axis a = axisOf(index);
        // With inset 5, margin 10 and view 220, an extent of 200 gives 210, which fits, so the
        // margin is left out. An extent of 230 gives 240, which does not fit, so the margins raise
        // it to 260.
        float length = 2.0f * a.inset.get() + extents[index];
        const bool omitted = marginsOnlyWhenScrolling.get() && length <= a.view;
        if (!omitted) length += 2.0f * a.margin.get();
        a.content.set(length);
        const bool wasOmitted = marginOmitted[index];
        // Stored before the scroll position is touched, so a nested call does not see the same
        // change again.
        marginOmitted[index] = omitted;
        if (omitted == wasOmitted) continue;
        // The content keeps its place on the screen when the margin comes or goes.
        if (!omitted) a.scroll.set(limited(a.margin.get(), a.content.get() - a.view));
        applyScroll();
    }
}

// The highest position is the content length less the view, or 0 when everything fits.
void ScrollArea::updateScrollRanges() {
    for (int index = 0; index < 2; ++index) {
        const Axis a = axisOf(index);
        a.scroll.setRange(0.0f, positive(a.content.get() - a.view));
    }
}

// Works out where the scroll position puts the content and moves the children by the difference
// from the last offset. Going from 0 to 30 shifts them by -30, so their positions relative to each
// other are kept.
void ScrollArea::applyScroll() {
    // Offsets are rounded in device pixels, and a fraction of a quarter or more goes up: at scale
    // 2, 10.3 becomes 20.6, then 21, then 10.5, while 10.1 ends as 10.
    const float scale = userInterface().backing().scaleFactor;
    BasicPoint<float> offset;
    float* const coordinates[] = {&offset.x, &offset.y};
    for (int index = 0; index < 2; ++index) {
        const Axis a = axisOf(index);
        float d = a.scroll.get() - a.inset.get();
        if (!marginLeftOut(index)) d -= a.margin.get();
        // Children land on whole device pixels, so that scrolled content stays sharp.
        *coordinates[index] = std::floor(d * scale + 0.75f) / scale;
    }
    const BasicPoint<float> shift = childOffset - offset;
    // Updated before any child moves, so a nested call measures its shift from the new offset.
    childOffset = offset;
    {
        // The old value is put back afterwards, so that a nested call does not lift the guard of
        // the outer one.
        const bool wasMoving = movingChildren;
        movingChildren = true;
        // A copy: a child's frame handler may change the list.
        const std::vector<Control*> moved = children();
        const std::weak_ptr<const void> alive = liveness();
        for (Control* child : moved) {
            // A handler may have moved a child to another parent since the list was copied.
            if (isBar(child) || child->attachedParent() != this) continue;
            child->frame.set(child->frame.get().offsetBy(shift));
            // The flag is not restored here, because it died with the area.
            if (alive.expired()) return;
        }
        movingChildren = wasMoving;
    }
    scrollChanged.fire(this);
}

void ScrollArea::updateScrollBars() {
    for (int index = 0; index < 2; ++index) {
        ScrollBar* bar = index == 0 ? horizontal : vertical;
        if (bar == nullptr) continue;
        const Axis a = axisOf(index);
        const float v = a.view;
        const float c = a.content.get();
        const float thickness = index == 0 ? bar->bounds().height() : bar->bounds().width();
        // The bar takes the share of the view that the view has of the content, at least twice its
        // thickness and at most the view. With view 200, content 800 and thickness 10 it is 50
        // long; at scroll 300 of 600 it starts at 150 * 300 / 600 = 75.
        const float length = std::min(std::max(v * v / std::max(c, 1.0f), 2.0f * thickness), v);
        const float position = (v - length) * a.scroll.get() / std::max(c - v, 1.0f);
        if (index == 0)
            bar->frame.set({position, bounds().height() - thickness, position + length, bounds().height()});
        else
            bar->frame.set({bounds().width() - thickness, position, bounds().width(), position + length});
        // Content that fits makes the bar as long as the view, and then it is hidden.
        bar->visible.set(v > length);
    }
}

void ScrollArea::moveBarsToFront() {
    for (ScrollBar* bar : {horizontal, vertical})
        if (bar != nullptr) moveChild(*this, *bar, static_cast<int>(children().size()));
}

// Puts a bar into a slot, and the area deletes it later. The bar that was there is deleted at
// once, and null just empties the slot.
void ScrollArea::installBar(ScrollBar*& slot, ScrollBar* bar) {
    if (bar == slot) return;
    // A bar moving over from the other slot leaves it first; two slots holding one bar would
    // delete it twice.
    if (bar != nullptr && bar == horizontal) horizontal = nullptr;
    if (bar != nullptr && bar == vertical) vertical = nullptr;
    ScrollBar* replaced = slot;
    // Emptied before the delete, so the notices it causes do not reach the dying bar through the
    // slot.
    slot = nullptr;
    if (replaced == dragged) dragged = nullptr;
    delete replaced;
    slot = bar;
    if (bar != nullptr) {
        Component::bind(*this, *bar);
        bar->animator.set(liveAnimator());
        bar->parent.set(this);
        // A bar that already was a child was content until now, and no child-added moved it to the front.
        moveBarsToFront();
        // The bar no longer counts as content, so the measured box may have shrunk.
        updateContentSize();
    }
    updateScrollBars();
}

void ScrollArea::setHorizontalBar(ScrollBar* bar) {
    installBar(horizontal, bar);
}

void ScrollArea::setVerticalBar(ScrollBar* bar) {
    installBar(vertical, bar);
}

void ScrollArea::controlChanged(Control* control, ControlChange code) {
    if (destroying) return;
    AnimatedControl::controlChanged(control, code);
    // The child list is checked as well, so a removal notice for a bar that is still listed
    // changes nothing.
    if (code == ControlChange::childRemoved && isBar(control) &&
        std::find(children().begin(), children().end(), control) == children().end()) {
        // A bar the client moved elsewhere is no longer the area's to lay out or delete.
        if (control == horizontal) horizontal = nullptr;
        if (control == vertical) vertical = nullptr;
        if (control == dragged) dragged = nullptr;
    }
    // A child just added may come after the bars in the list, so they are moved to the end again.
    if (code == ControlChange::childAdded) moveBarsToFront();
    updateContentSize();
}

// The order matters: whether the margin counts depends on the new view, the ranges on the content
// length, and the offset and the bars on both.
void ScrollArea::resized() {
    const std::weak_ptr<const void> alive = liveness();
    AnimatedControl::resized();
    if (alive.expired()) return;
    updateContentSize();
    updateScrollRanges();
    applyScroll();
    if (alive.expired()) return;
    updateScrollBars();
}

// A positive amount scrolls up but to the right: 30 takes scrollY from 100 to 70, and scrollX from
// 100 to 130. Another axis moves nothing, yet the call still reports the scroll as handled.
bool ScrollArea::scrollByPixels(BasicPoint<float>, int, float amount, int axis) {
    if (axis == 1)
        scrollY.set(scrollY.get() - amount);
    else if (axis == 0)
        scrollX.set(scrollX.get() + amount);
    return true;
}

void ScrollArea::mouseDown(int button, BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    AnimatedControl::mouseDown(button, point, flags);
    if (alive.expired()) return;
    // A bar drag is measured from this point and these positions, not from move to move, so
    // rounding does not add up.
    pressPoint = point;
    startScroll = {scrollX.get(), scrollY.get()};
}

void ScrollArea::mouseMove(BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    AnimatedControl::mouseMove(point, flags);
    if (alive.expired() || dragged == nullptr) return;
    // A dragged bar that is in neither slot has no direction to scroll and is ignored.
    const int index = dragged == horizontal ? 0 : (dragged == vertical ? 1 : -1);
    if (index < 0) return;
    const Axis a = axisOf(index);
    const float moved = index == 0 ? point.x - pressPoint.x : point.y - pressPoint.y;
    const float start = index == 0 ? startScroll.x : startScroll.y;
    const float length = index == 0 ? dragged->bounds().width() : dragged->bounds().height();
    // Reverses the sum in updateScrollBars. With view 200, content 800 and a bar of 50, the factor
    // is 600 / 150 = 4, so a drag of 15 scrolls by 60. The lower limit of 1 avoids a division by
    // zero when the bar fills the view.
    a.scroll.set(moved * (a.content.get() - a.view) / std::max(a.view - length, 1.0f) + start);
}

void ScrollArea::mouseUp(int button, BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    AnimatedControl::mouseUp(button, point, flags);
    if (alive.expired()) return;
    ScrollBar* bar = dragged;
    // Cleared first, so that handlers of the highlight change find the drag already over.
    dragged = nullptr;
    if (bar != nullptr) bar->highlighted.set(false);
}

// Scrolls by dragging the content itself. A press stops a glide, moves scroll and measure the
// velocity, a release may start a glide from that velocity, and a cancel ends it all without one.
void ScrollArea::pointerEvent(const PointerEvent& event, BasicPoint<float> point) {
    if (event.ignore != 0) return;
    // The time stamp travels as the bit pattern of a double, so it is reinterpreted and not
    // converted.
    const double time = std::bit_cast<double>(event.extra);
    Animator* a = liveAnimator();
    switch (event.type) {
    case PointerEvent::Type::press:
        lastPointerPoint = point;
        lastPointerTime = time;
        pointerVelocity = {};
        if (a != nullptr) {
            // A call without an animation stops the one running on the property, so the content
            // halts under the pointer.
            a->startAnimation(nullptr, nullptr, &scrollX);
            a->startAnimation(nullptr, nullptr, &scrollY);
        }
        // A capture call still in the queue sees this and does nothing. glideCapture stays set
        // until the release or cancel of this press.
        gliding = false;
        break;
    case PointerEvent::Type::move: {
        // Old minus new: a pointer going 10 to the left adds 10 to scrollX, so the content follows
        // it.
        const BasicPoint<float> moved = lastPointerPoint - point;
        lastPointerPoint = point;
        const std::weak_ptr<const void> alive = liveness();
        scrollX.set(moved.x + scrollX.get());
        if (alive.expired()) return;
        scrollY.set(moved.y + scrollY.get());
        if (alive.expired()) return;
        // Written so that a time stamp that is not a number counts as the shortest interval.
        const double elapsed = time - lastPointerTime;
        // The lower limit tames events that come close together: 5 units within 0.002 seconds
        // count as 500 per second, not 2500.
        const double dt = elapsed > kMinimumPointerInterval ? elapsed : kMinimumPointerInterval;
        pointerVelocity = {static_cast<float>(moved.x / dt), static_cast<float>(moved.y / dt)};
        lastPointerTime = time;
        break;
    }
    case PointerEvent::Type::release: {
        Animation* last = nullptr;
        if (a != nullptr) {
            const float velocities[] = {pointerVelocity.x, pointerVelocity.y};
            for (int index = 0; index < 2; ++index) {
                const Axis axis = axisOf(index);
                const float target = limited(
                    axis.scroll.get() + velocities[index] * static_cast<float>(kGlideLookAheadSeconds),
                    axis.content.get() - axis.view);
                // Without velocity, or at the end of the range, there is no way to go and no
                // animation is made.
                if (target == axis.scroll.get()) continue;
                auto* glide =
                    new ValueAnimation<float, LimitedProperty<float>>(*a, axis.scroll, target, this);
                glide->motion.set(AnimationMotion::easeOut);
                glide->duration.set(kGlideMs);
                // Both directions run for the same time, so the end of the one made last stands
                // for the end of the glide.
                last = glide;
            }
        }
        if (last != nullptr) {
            gliding = true;
            // The capture is put off through the queue, so it does not happen in the middle of
            // handling this release.
            userInterface().post(*this, kCaptureForGlide, 0, UserInterface::QueueKind::timer);
            last->completed.add(NotifyEvent::bind(*this, &ScrollArea::glideEnded));
        } else if (glideCapture) {
            // The press that stopped an earlier glide ends without one: the mouse is free again.
            glideEnded();
        }
        break;
    }
    case PointerEvent::Type::cancel:
        pointerVelocity = {};
        if (glideCapture) glideEnded();
        break;
    }
}

void ScrollArea::handleDeferredCall(int code, int argument) {
    if (code != kCaptureForGlide) {
        AnimatedControl::handleDeferredCall(code, argument);
        return;
    }
    // A glide that already ended or was stopped would otherwise leave the mouse captured for good.
    if (!gliding) return;
    RootControl* windowRoot = userInterface().rootControl();
    if (windowRoot == nullptr) return;
    if (windowRoot->captured() != this) {
        setMouseState(MouseState::free);
        captureMouse();
    }
    // Marks the capture as the glide's, which is what lets glideEnded give it back.
    glideCapture = true;
}

// Runs when the animation completes, and also for a release or cancel that leaves a glide's
// capture behind. Without such a capture it only clears the flag.
void ScrollArea::glideEnded() {
    gliding = false;
    if (!glideCapture) return;
    glideCapture = false;
    if (userInterface().isDestroying()) return;
    // Another control may have taken the mouse meanwhile; that capture is not the glide's to end.
    if (RootControl* windowRoot = userInterface().rootControl();
        windowRoot != nullptr && windowRoot->captured() == this)
        windowRoot->setMouseCapture(nullptr);
}

// Scrolls so that a descendant, at whatever depth, comes into the view between the margins. The
// frame origins are added up on the way to the area; a control that is not inside it, or the area
// itself, changes nothing.
void ScrollArea::scrollToVisible(const Control& child) {
    BasicPoint<float> p;
    const Control* c = &child;
    while (c != nullptr && c != this) {
        p = p + c->frame.get().topLeft();
        c = c->attachedParent();
    }
    if (c == nullptr || &child == this) return;
    BasicRect<float> target{marginX.get(), marginY.get(), bounds().width() - marginX.get(),
                            bounds().height() - marginY.get()};
    // Margins that use up the whole view leave no target area, and the child is then centred on 0.
    if (target.isEmpty()) target = {};
    const float positions[] = {p.x, p.y};
    const float lengths[] = {child.bounds().width(), child.bounds().height()};
    const float starts[] = {target.left, target.top};
    const float ends[] = {target.right, target.bottom};
    const std::weak_ptr<const void> alive = liveness();
    for (int index = 0; index < 2; ++index) {
        const Axis a = axisOf(index);
        const float e = lengths[index];
        const float position = positions[index];
        float s = a.scroll.get();
        // A child that fits moves only as far as needed: between 10 and 190, one of length 30 at
        // 180 adds 20. A longer one is centred: length 240 at 10 adds 10 - (100 - 120) = 30.
        if (ends[index] - starts[index] > e) {
            if (position < starts[index])
                s -= starts[index] - position;
            else
                s += positive(position + e - ends[index]);
        } else {
            s += position - ((starts[index] + ends[index]) / 2.0f - e / 2.0f);
        }
        a.scroll.set(limited(s, a.content.get() - a.view));
        if (alive.expired()) return;
    }
}

} // namespace gui
