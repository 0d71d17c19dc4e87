/*
 * Moves an int or float property to an end value through a timed transition where one is possible.
 * With no animator or no control the value is set at once, and a property already at its end value
 * gets no transition; both cases answer null, so callers must be ready for it.
 */
#include "dravenlit/interface/AnimateIntProperty.h"

#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Control.h"

namespace gui {

// Bit 0 of flags decides whether the control itself is handed to the transition; its liveness goes
// along either way.
ValueAnimation<int, Property<int>>* animateIntProperty(Animator* animator, Property<int>& property, int end,
                                                       Control* control, int durationMs, int flags) {
    if (animator == nullptr || control == nullptr) {
        property.set(end);
        return nullptr;
    }
    if (property.get() == end) {
        animator->startAnimation(nullptr, nullptr, &property);
        return nullptr;
    }
    // The transition deletes itself when it ends, is replaced or its control dies.
    auto* animation = new ValueAnimation<int, Property<int>>(*animator, property, end,
                                                             (flags & 1) != 0 ? control : nullptr,
                                                             control->liveness());
    // Zero or a negative duration leaves the transition's own setting.
    if (durationMs > 0) animation->duration.set(durationMs);
    return animation;
}

// Takes no flags, unlike the int form: the control is always handed over, and the caller chooses
// the lifetime.
ValueAnimation<float, Property<float>>* animateFloatProperty(Animator* animator, Property<float>& property,
                                                             float end, Control* control, int durationMs,
                                                             std::weak_ptr<const void> lifetime) {
    if (animator == nullptr || control == nullptr) {
        property.set(end);
        return nullptr;
    }
    if (property.get() == end) {
        animator->startAnimation(nullptr, nullptr, &property);
        return nullptr;
    }
    // An empty lifetime stands for the control's.
    auto* animation =
        new ValueAnimation<float, Property<float>>(*animator, property, end, control, std::move(lifetime));
    if (durationMs > 0) animation->duration.set(durationMs);
    return animation;
}

} // namespace gui
