/*
 * Fades a control between its normal and its highlighted picture. A change of the highlight
 * animates one level between 0 and 255 on the control's animator, or jumps straight to the end
 * when there is none, and blendImages turns the current level into a bitmap and an opacity. The
 * running fade is held by plain pointer, so it may be removed only while the animator's liveness
 * token holds.
 */
#include "dravenlit/gui/RolloverManager.h"

#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/UserInterface.h"

namespace gui {

namespace {

constexpr int kFullLevel = 255;

} // namespace

RolloverManager::RolloverManager(AnimatedControl& owner)
    : control(owner), scratch(owner.userInterface().createBitmap()) {}

RolloverManager::~RolloverManager() {
    stopFade();
}

void RolloverManager::setHighlighted(bool on) {
    if (highlighted == on) return;
    highlighted = on;
    const int target = on ? kFullLevel : 0;
    Animator* animator = control.animator.get();
    if (animator == nullptr) {
        stopFade();
        currentLevel = target;
        control.invalidateRect(control.bounds());
        return;
    }
    // A fade on another animator (the control's animator was replaced) would outlive its replacement.
    if (fade != nullptr && fadeAnimator != animator) stopFade();
    // The fade starts at the level reached so far, so a highlight reversed halfway turns round
    // without a jump.
    ValueAnimation<int, int>* started = animateInt(animator, currentLevel, target, &control,
                                                   on ? kFadeInMs : kFadeOutMs, 1, control.liveness());
    // Null when the level is already at the target: a running fade was cancelled with it.
    fade = started;
    if (started == nullptr) return;
    fadeAnimator = animator;
    fadeAnimatorAlive = animator->liveness();
    started->completed.add(NotifyEvent::bind(*this, &RolloverManager::fadeCompleted));
}

void RolloverManager::fadeCompleted(void* sender) {
    // A fade that a newer one replaced within the same tick may still complete: only the running one counts.
    if (sender == fade) fade = nullptr;
}

void RolloverManager::stopFade() {
    if (fade != nullptr && !fadeAnimatorAlive.expired()) fadeAnimator->removeAnimation(fade);
    fade = nullptr;
    // An interrupted fade snaps to its end state, so the level never stays between two pictures.
    currentLevel = highlighted ? kFullLevel : 0;
}

const Bitmap& RolloverManager::blendImages(const Bitmap& normal, const Bitmap& highlight, int& opacity,
                                           BasicRect<float>* rect) {
    // With idleOpacity 100 and level 128 this is 100 + 155 * 128 / 255 = 177; multiplying first
    // keeps the integer division from losing the fraction.
    opacity = idleOpacity + (kFullLevel - idleOpacity) * currentLevel / kFullLevel;
    if (currentLevel <= 0) return normal;
    if (currentLevel >= kFullLevel) return highlight;
    // Without a normal picture there is nothing to mix, so the highlight fades in by opacity
    // alone.
    if (normal.width() == 0 || normal.height() == 0) {
        opacity = currentLevel;
        return highlight;
    }
    scratch->crossfade(normal, highlight, currentLevel, rect);
    if (rect != nullptr) *rect = scratch->pointBounds();
    return *scratch;
}

RolloverValueControl::RolloverValueControl(UserInterface& owningInterface)
    : ValueControl(owningInterface), manager(*this) {}

RolloverValueControl::~RolloverValueControl() {
    manager.stopFade();
}

void RolloverValueControl::propertyChanged(AbstractProperty& property) {
    ValueControl::propertyChanged(property);
    if (&property == &idleOpacity) {
        manager.setIdleOpacity(idleOpacity.get());
        invalidateRect(bounds());
    } else if (&property == &highlighted) {
        manager.setHighlighted(hovered || highlighted.get());
    }
}

} // namespace gui
