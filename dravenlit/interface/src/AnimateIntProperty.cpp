#include "dravenlit/interface/AnimateIntProperty.h"

#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Control.h"

namespace gui {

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
    if (durationMs > 0) animation->duration.set(durationMs);
    return animation;
}

} // namespace gui
