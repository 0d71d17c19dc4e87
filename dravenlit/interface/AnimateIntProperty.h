#pragma once

#include "dravenlit/core/Property.h"

#include <memory>

namespace gui {

class Animator;
class Control;
template <class T, class P> class ValueAnimation;

/** Animates an integer property to end. Without an animator the property is set at once (with its notice);
    with end equal to its value a running transition of it is cancelled; both answer null. Otherwise a linear
    transition starts (durationMs above 0, else the animator's default) and is returned; it stops with
    control, which repaints on every step when flags bit 0 is set. Without a control nothing could stop a
    transition that outlives the property, so it is set at once too. Interface thread. */
ValueAnimation<int, Property<int>>* animateIntProperty(Animator* animator, Property<int>& property, int end,
                                                       Control* control, int durationMs, int flags);

/** The same for a float property (a plotter's line width), repainting control on every step. lifetime:
    expires with the property's owner; empty, the property lives as long as control. */
ValueAnimation<float, Property<float>>* animateFloatProperty(Animator* animator, Property<float>& property,
                                                             float end, Control* control, int durationMs,
                                                             std::weak_ptr<const void> lifetime = {});

} // namespace gui
