/*
 * Lays a dimming colour over the whole root control and paints chosen controls again on top, so
 * that they stand out. Targets keep a fixed slot in targets, while order lists these slots from
 * bottom to top: draw() walks it forwards and targetAt() backwards, so the target painted last is
 * hit first. Deletion can be deferred through a posted call.
 */
#include "dravenlit/gui/Overlay.h"

#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>

namespace gui {

namespace {

constexpr int kDeleteOverlay = 0;
constexpr int kFadeInMs = 150;

bool liesIn(const BasicRect<float>& r, BasicPoint<float> p) {
    return p.x >= r.left && p.y >= r.top && p.x < r.right && p.y < r.bottom;
}

} // namespace

Overlay::Overlay(UserInterface& owningInterface) : AnimatedControl(owningInterface) {}

Overlay::~Overlay() = default;

void Overlay::addTarget(Control& control, TargetKind kind) {
    // Bound both ways: a target that dies while shown is dropped, never drawn or hit afterwards.
    Component::bind(*this, control);
    order.push_back(static_cast<int>(targets.size()));
    targets.push_back({&control, kind});
}

Control* Overlay::target(int index) const {
    if (index < 0 || index >= targetCount()) return nullptr;
    return targets[static_cast<std::size_t>(index)].control;
}

void Overlay::componentDeleted(Component& dying) {
    AnimatedControl::componentDeleted(dying);
    // The slot stays, empty, so that the indices already handed out keep naming the same targets.
    for (Target& t : targets)
        if (t.control == &dying) t.control = nullptr;
    invalidateRect(bounds());
}

void Overlay::propertyChanged(AbstractProperty& property) {
    if (&property == &dimColor) invalidateRect(bounds());
    AnimatedControl::propertyChanged(property);
}

int Overlay::targetAt(BasicPoint<float> point) const {
    const BasicPoint<float> origin = localToWindow({0.0f, 0.0f});
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const Target& t = targets[static_cast<std::size_t>(*it)];
        if (t.control == nullptr || !t.control->isShowing()) continue;
        // The point goes from overlay to window to target coordinates: with the overlay at (10,
        // 20), point (5, 5) is (15, 25) in the window.
        const BasicPoint<float> at = t.control->windowToLocal({point.x + origin.x, point.y + origin.y});
        const bool inside =
            t.kind == TargetKind::rectangle ? liesIn(t.control->bounds(), at) : t.control->hitTest(at);
        if (!inside || !liesIn(t.control->contentBounds(), at)) continue;
        // A blocking target ends the search, so targets beneath it cannot be hit through it.
        // Otherwise the result is the slot in targets, not the place in order.
        return t.kind == TargetKind::blocking ? -1 : *it;
    }
    return -1;
}

void Overlay::show() {
    RootControl* root = userInterface().rootControl();
    if (root == nullptr) return;
    parent.set(root);
    frame.set(root->bounds());
    autoresize.set(kAnchorLeft | kAnchorTop | kAnchorRight | kAnchorBottom);
    // Without an animator the opacity is left as it is and the overlay shows at once.
    if (animator.get() != nullptr) {
        opacity.set(1);
        fadeTo(animator.get(), *this, 255, kFadeInMs);
    }
}

void Overlay::deleteLater() {
    userInterface().post(*this, kDeleteOverlay, 0, UserInterface::QueueKind::timer);
}

void Overlay::handleDeferredCall(int code, int argument) {
    if (code == kDeleteOverlay) {
        delete this;
        // The object is gone here, so nothing may touch a member or reach the inherited handler.
        return;
    }
    AnimatedControl::handleDeferredCall(code, argument);
}

int Overlay::targetState(int) const {
    return 0;
}

void Overlay::draw(Canvas& canvas) {
    canvas.fillRect(bounds(), dimColor.get());
    const BasicPoint<float> ownOrigin = localToWindow({0.0f, 0.0f});
    for (const int index : order) {
        Control* t = targets[static_cast<std::size_t>(index)].control;
        if (t == nullptr || !t->isShowing()) continue;
        const BasicRect<float> savedClip = canvas.clip.get();
        const BasicPoint<float> savedOrigin = canvas.origin.get();
        const int savedOpacity = canvas.opacity.get();
        const BasicPoint<float> place = t->localToWindow({0.0f, 0.0f});
        const BasicPoint<float> shift{place.x - ownOrigin.x, place.y - ownOrigin.y};
        canvas.origin.set({savedOrigin.x + shift.x, savedOrigin.y + shift.y});
        // The clip has to move against the origin to stay in place: with a shift of (40, 30), a
        // clip from (0, 0) to (200, 100) becomes (-40, -30) to (160, 70), then is cut to the
        // target's bounds.
        canvas.clip.set(intersect(savedClip.offsetBy({-shift.x, -shift.y}), t->bounds()));
        // Both opacities multiply on a scale of 255: 128 and 128 give 64.
        canvas.opacity.set(savedOpacity * t->opacity.get() / 255);
        t->paint(canvas);
        // Restored for each target, because the next one computes its shift, clip and opacity from
        // the overlay's own state.
        canvas.opacity.set(savedOpacity);
        canvas.origin.set(savedOrigin);
        canvas.clip.set(savedClip);
    }
}

} // namespace gui
