#pragma once

#include "dravenlit/core/IntervalTimer.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/Geometry.h"

#include <memory>

namespace gui {

class UserInterface;

/** Turns pointer movement and wheel or trackpad scrolling into whole value steps for the controls that can be
    dragged (knobs, switches, value buttons). A plain member of such a control, not a component; its stopwatch
    runs on the window's clock. Interface thread. */
class ValueDragTracker {
public:
    /** Below this many steps a control is coarse: the wheel moves one step per notch. */
    static constexpr int kFineSteps = 100;

    explicit ValueDragTracker(UserInterface& owningInterface);
    /** Copies acceleration, fineFactor, dragDistance, steps and wheelFactor; the copy starts with fresh state
        and a stopwatch of its own. */
    ValueDragTracker(const ValueDragTracker& other);
    ValueDragTracker& operator=(const ValueDragTracker& other);
    ~ValueDragTracker();

    /** A press at point starts a drag: the remainders are cleared and the double-click guard armed. */
    void pressed(BasicPoint<float> point);
    /** Whole steps for a movement of delta points along the drag axis (positive: up the range); flags are
        the mouse and modifier flags. The part of a step left over is carried into the next movement. */
    int dragSteps(const Control& control, BasicPoint<float> point, float delta, int flags);
    /** Whole steps for one scroll call: delta is the speed (notches per millisecond) and pixels the distance
        (points) of one axis as scrolled delivers them. 0 for the begin and end phases. */
    int scrollSteps(ScrollPhase phase, float delta, float pixels, int flags);

    /** The press point while the double-click guard is armed; x is -1 when it is not. */
    BasicPoint<float> clickPoint() const { return click; }

    Property<bool> acceleration{nullptr, true};   // slow drags move less
    Property<float> fineFactor{nullptr, 0.1f};    // multiplier of the fine action and of the slowest drag
    Property<float> dragDistance{nullptr, 200.0f};   // points of movement for the whole range
    Property<int> steps{nullptr, 4096};           // value steps of the whole range; the owner keeps it in step
    Property<float> wheelFactor{nullptr, 1.0f};   // multiplier of fine wheel scrolling

private:
    void resetState();

    UserInterface* context;
    float dragRemainder = 0.0f;
    std::unique_ptr<IntervalTimer> stopwatch;
    BasicPoint<float> click{-1.0f, -1.0f};
    int lastWheelSign = 0;
    float wheelRemainder = 0.0f;
};

} // namespace gui
