#include "dravenlit/gui/ValueDragTracker.h"

#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/gui/ValueControl.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>

namespace gui {

namespace {

/** A press that is followed within the double-click time by no more than this many points on either axis
    moves nothing, so that a double-click that resets a control does not nudge it first. */
constexpr float kClickGuardPoints = 4.0f;
/** Below this many points per step the whole range takes more than dragDistance. */
constexpr float kPointsPerCoarseStep = 20.0f;
/** Steps closer together than this count as this far apart. */
constexpr float kShortestStepMs = 20.0f;
/** Points per millisecond at which a drag moves at full speed. */
constexpr float kFullSpeed = 0.1f;
/** One step per wheel notch of 25 points on coarse controls; divided by, so that a notch is exactly one
    step (25 x 0.04f falls just short of it). */
constexpr double kWheelNotchPoints = 25.0;

/** Splits r into its whole part, returned, and the rest, kept in remainder. A value that is not finite
    moves nothing and clears the rest: no NaN or infinity is ever converted to an integer. */
int wholeSteps(double r, float& remainder) {
    if (!std::isfinite(r)) {
        remainder = 0.0f;
        return 0;
    }
    const double whole = std::trunc(r);
    remainder = static_cast<float>(r - whole);
    return static_cast<int>(std::clamp(whole, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

} // namespace

ValueDragTracker::ValueDragTracker(UserInterface& owningInterface)
    : context(&owningInterface), stopwatch(owningInterface.createStopwatch()) {}

ValueDragTracker::ValueDragTracker(const ValueDragTracker& other)
    : acceleration(nullptr, other.acceleration.get()),
      fineFactor(nullptr, other.fineFactor.get()),
      dragDistance(nullptr, other.dragDistance.get()),
      steps(nullptr, other.steps.get()),
      wheelFactor(nullptr, other.wheelFactor.get()),
      context(other.context),
      stopwatch(other.context->createStopwatch()) {}

ValueDragTracker& ValueDragTracker::operator=(const ValueDragTracker& other) {
    if (this == &other) return *this;
    acceleration.set(other.acceleration.get());
    fineFactor.set(other.fineFactor.get());
    dragDistance.set(other.dragDistance.get());
    steps.set(other.steps.get());
    wheelFactor.set(other.wheelFactor.get());
    resetState();
    stopwatch->restart();
    return *this;
}

ValueDragTracker::~ValueDragTracker() = default;

void ValueDragTracker::resetState() {
    dragRemainder = 0.0f;
    click = {-1.0f, -1.0f};
    lastWheelSign = 0;
    wheelRemainder = 0.0f;
}

void ValueDragTracker::pressed(BasicPoint<float> point) {
    stopwatch->restart();
    dragRemainder = 0.0f;
    lastWheelSign = 0;
    wheelRemainder = 0.0f;
    click = point;
}

int ValueDragTracker::dragSteps(const Control& control, BasicPoint<float> point, float delta, int flags) {
    if (control.doubleClickEnabled.get() && click.x != -1.0f) {
        const bool near =
            std::fabs(point.x - click.x) <= kClickGuardPoints && std::fabs(point.y - click.y) <= kClickGuardPoints;
        const auto doubleClickMs = static_cast<std::uint32_t>(std::max(control.userInterface().doubleClickTime(), 0));
        if (near && stopwatch->elapsed() <= doubleClickMs) return 0;
        click.x = -1.0f;
    }
    const int stepCount = steps.get();
    const float fine = fineFactor.get();
    double moved = delta;
    if ((ValueControl::modifierActions(flags) & kValueActionFine) != 0) {
        moved *= fine;
    } else if (acceleration.get() && stepCount >= kFineSteps) {
        const float t = std::max(static_cast<float>(stopwatch->elapsed()), kShortestStepMs);
        stopwatch->restart();
        const float speed = std::clamp(std::fabs(delta) / t, 0.0f, kFullSpeed);
        moved *= (1.0f - fine) * speed * (1.0f / kFullSpeed) + fine;
    }
    // A travel of 0 or less (a switch whose handle fills its track), or no steps, moves nothing.
    const double distance = dragDistance.get();
    if (!(distance > 0.0)) return 0;
    const double travel = std::min(static_cast<double>(stepCount) * kPointsPerCoarseStep, distance);
    if (!(travel > 0.0)) return 0;
    return wholeSteps(static_cast<double>(stepCount) * moved / travel + dragRemainder, dragRemainder);
}

int ValueDragTracker::scrollSteps(ScrollPhase phase, float delta, float pixels, int flags) {
    if (phase == ScrollPhase::begin) {
        stopwatch->restart();
        resetState();
        return 0;
    }
    if (phase != ScrollPhase::step) return 0;
    const int stepCount = steps.get();
    double r = 0.0;
    if (stepCount < kFineSteps) {
        r = static_cast<double>(pixels) / kWheelNotchPoints + wheelRemainder;
        // The first notch of a gesture, and of every change of direction, always moves one step.
        const int sign = delta > 0.0f ? 1 : (delta < 0.0f ? -1 : 0);
        if (sign != 0 && sign != lastWheelSign) {
            lastWheelSign = sign;
            r = sign > 0 ? std::max(r, 1.0) : std::min(r, -1.0);
        }
    } else {
        double speed = delta;
        if ((ValueControl::modifierActions(flags) & kValueActionFine) != 0) speed *= fineFactor.get();
        r = static_cast<double>(stepCount) * speed * wheelFactor.get() + wheelRemainder;
    }
    return wholeSteps(r, wheelRemainder);
}

} // namespace gui
