/*
 * Moves controls and values over time from a single timer: each tick walks the active entries, and
 * each animation works out its value from the time elapsed on its own stopwatch. An animation
 * registers itself in its constructor and is deleted through release() when the animator drops it,
 * so the pointers handed back by the functions at the end hold only until then. Starts and
 * removals asked for during a tick are queued and carried out after the walk. Entries are keyed by
 * the address of what they change, so a new transition takes the place of a running one on the
 * same target.
 */
#include "dravenlit/gui/Animator.h"

#include "dravenlit/gui/AnimatedControl.h"
#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>

namespace gui {

namespace {

constexpr int kMillisecondsPerSecond = 1000;
/** The timer's interval before any frame rate is applied. */
constexpr int kInitialIntervalMs = 100;
/** ease in and out: t^4 runs from 0.4^4 = 0.0256 to 1, rescaled to 0..1. */
constexpr float kEaseFloor = 0.0256f;
// This is 1 / (1 - 0.0256), so that t = 1 maps to 1.
constexpr float kEaseScale = 1.0262725f;

// Tells a pointer that never had an owner from one whose owner has died. Both are expired(), but
// only the first is equivalent to a default one in owner order.
bool isEmpty(const std::weak_ptr<const void>& w) {
    const std::weak_ptr<const void> none;
    return !w.owner_before(none) && !none.owner_before(w);
}

// A zero or negative duration means the default length here, not an immediate jump.
int keptDuration(int durationMs) {
    return durationMs > 0 ? durationMs : Animation::kDefaultDurationMs;
}

} // namespace

Animator::Animator(UserInterface& owningInterface) : ui(owningInterface), aliveToken(std::make_shared<const int>(0)) {
    tickTimer = ui.createTimer();
    // The token lets the destructor find out whether the timer still exists before it deletes it.
    timerAlive = tickTimer->liveness();
    tickTimer->interval.set(kInitialIntervalMs);
    tickTimer->frameSynchronized.set(true);
    tickTimer->tick.setHandler(NotifyEvent::bind(*this, &Animator::tick));
}

Animator::~Animator() {
    if (!timerAlive.expired()) delete tickTimer;
    tickTimer = nullptr;
    // The entries are moved out before anything is released, so a release that calls back finds an
    // empty list. A moved-from vector has no promised contents, hence the clear().
    std::vector<Entry> released = std::move(active);
    active.clear();
    // Starts queued by a tick are held too: without this they would never be released.
    for (const Entry& entry : pendingStarts) {
        // A queued cancellation has no object to release.
        if (entry.object == nullptr) continue;
        // An object can be both active and queued. It is added once, because release() may delete
        // it.
        const auto same = [&](const Entry& e) { return e.object == entry.object; };
        if (std::find_if(released.begin(), released.end(), same) == released.end()) released.push_back(entry);
    }
    pendingStarts.clear();
    for (const Entry& entry : released)
        entry.object->release();
}

// Whichever property changed, both the interval and the enabled state are set again. The integer
// division drops the fraction: 60 frames a second gives 16 ms.
void Animator::propertyChanged(AbstractProperty&) {
    Timer* t = timer();
    if (t == nullptr) return;
    // frameRate is at least 1, so the division is safe.
    t->interval.set(kMillisecondsPerSecond / frameRate.get());
    t->enabled.set(running.get());
}

void Animator::tick() {
    // While this is set, startAnimation() and removeAnimation() only queue. It is set before the
    // event fires, so handlers' requests wait too.
    ticking = true;
    tickEvent.fire(this);
    // By index: objects may only queue changes during the tick, so the list stays as it is.
    for (std::size_t i = 0; i < active.size(); ++i) {
        AnimatedObject* object = active[i].object;
        // An object removed earlier in this tick is still in the list, but must not take another
        // step.
        if (std::find(pendingRemovals.begin(), pendingRemovals.end(), object) != pendingRemovals.end()) continue;
        object->animate();
    }
    ticking = false;
    // The queues are emptied before they are replayed, since releasing an object may run code that
    // calls back into the animator. Removals go first, so that a queued start finds finished
    // objects already gone from its target.
    const std::vector<AnimatedObject*> removals = std::move(pendingRemovals);
    pendingRemovals.clear();
    for (AnimatedObject* object : removals)
        removeAnimation(object);
    const std::vector<Entry> starts = std::move(pendingStarts);
    pendingStarts.clear();
    for (const Entry& entry : starts)
        startAnimation(entry.object, entry.control, entry.target);
}

// With an object this registers it; without one it cancels. A target then cancels the transition
// of that one value, and a control cancels everything registered for it.
void Animator::startAnimation(AnimatedObject* object, Control* control, const void* target) {
    if (ticking) {
        pendingStarts.push_back({object, control, target});
        // A start that follows a removal in the same tick withdraws that removal.
        if (object != nullptr) std::erase(pendingRemovals, object);
        return;
    }
    if (target != nullptr) {
        const auto found =
            std::find_if(active.begin(), active.end(), [&](const Entry& e) { return e.target == target; });
        if (found != active.end()) {
            AnimatedObject* replaced = found->object;
            // The entry leaves the list before the release, as the object may be deleted by it.
            active.erase(found);
            replaced->release();
        }
    }
    if (object != nullptr) {
        // Removed and registered again within one tick: the object is still active, and must not tick twice.
        std::erase_if(active, [&](const Entry& e) { return e.object == object; });
        active.push_back({object, control, target});
    } else if (control != nullptr) {
        // The objects are collected first and released after the erase, because a release that
        // changed the list while erase_if walks it would break the walk.
        std::vector<AnimatedObject*> cancelled;
        std::erase_if(active, [&](const Entry& e) {
            if (e.control != control) return false;
            cancelled.push_back(e.object);
            return true;
        });
        for (AnimatedObject* o : cancelled)
            o->release();
    }
}

void Animator::removeAnimation(AnimatedObject* object) {
    if (object == nullptr) return;
    if (ticking) {
        // The object may be the one whose animate() is running now, so it must outlive this call.
        pendingRemovals.push_back(object);
        std::erase_if(pendingStarts, [&](const Entry& e) { return e.object == object; });
        return;
    }
    const auto removed = std::erase_if(active, [&](const Entry& e) { return e.object == object; });
    // The count guards repeated removals. A second one finds no entry, and the pointer, which may
    // be dangling by then, has only been compared.
    if (removed > 0) object->release();
}

// Flat at both ends: 0.25 gives 2.5 * 0.0625 = 0.15625, and 0.5 gives 0.5.
float smoothStep(float x) {
    return (3.0f - 2.0f * x) * x * x;
}

float easedProgress(AnimationMotion motion, float x) {
    switch (motion) {
    case AnimationMotion::linear: return x;
    case AnimationMotion::smoothStep: return smoothStep(x);
    // At x = 0.5, t is 0.7 and t^4 is 0.2401, which gives about 0.22.
    case AnimationMotion::easeIn: {
        const float t = 0.6f * x + 0.4f;
        return (t * t * t * t - kEaseFloor) * kEaseScale;
    }
    // This is easeIn mirrored, 1 - easeIn(1 - x), so x = 0.5 gives about 0.78.
    case AnimationMotion::easeOut: {
        const float t = 0.6f * (1.0f - x) + 0.4f;
        return 1.0f - (t * t * t * t - kEaseFloor) * kEaseScale;
    }
    }
    return x;
}

Animation::Animation(Animator& owningAnimator, Control* control, const void* target,
                     std::weak_ptr<const void> lifetime)
    : animator(owningAnimator),
      targetAlive(std::move(lifetime)),
      guarded(!isEmpty(targetAlive)),
      stopwatch(owningAnimator.userInterface().createStopwatch()) {
    // The derived part is not built yet. That is harmless because the animator only stores the
    // pointer here and calls animate() from a later tick.
    animator.startAnimation(this, control, target);
}

Animation::~Animation() = default;

void Animation::animate() {
    if (guarded && targetAlive.expired()) {
        // What the transition changes is gone: it ends without another step and without completing.
        animator.removeAnimation(this);
        return;
    }
    const int ms = duration.get();
    // Progress follows the clock and not the number of ticks, so late ticks do not stretch a
    // transition: 75 ms of 300 gives 0.25. A duration of zero or less finishes at the first step.
    const float x = ms > 0 ? static_cast<float>(stopwatch->elapsed()) / static_cast<float>(ms) : 1.0f;
    if (x >= 1.0f) {
        // The end value is applied without easing, so rounding in the curve cannot leave it
        // slightly short.
        apply(1.0f);
        // Handlers run while the object still exists. Nothing may touch it after
        // removeAnimation(), which deletes it when no tick is running.
        completed.fire(this);
        animator.removeAnimation(this);
        return;
    }
    apply(easedProgress(motion.get(), x));
}

// Animations must therefore be created with new, and have no other owner.
void Animation::release() {
    delete this;
}

ControlAnimation::ControlAnimation(Animator& owningAnimator, Control& animated, const void* target)
    : Animation(owningAnimator, &animated, target, animated.liveness()), control(animated) {}

// The fade starts from the opacity of the moment, so one that replaces a running fade carries on
// from where that one had got to.
FadeAnimation::FadeAnimation(Animator& owningAnimator, Control& animated, int targetOpacity)
    : ControlAnimation(owningAnimator, animated, &animated.opacity),
      endOpacity(targetOpacity),
      startOpacity(animated.opacity.get()) {}

void FadeAnimation::apply(float progress) {
    control.opacity.set(interpolate(startOpacity, endOpacity, progress));
}

MoveAnimation::MoveAnimation(Animator& owningAnimator, Control& animated, BasicPoint<float> targetPosition)
    : ControlAnimation(owningAnimator, animated, &animated.frame),
      end(targetPosition),
      start(animated.frame.get().topLeft()) {}

void MoveAnimation::apply(float progress) {
    // This comes on top of the motion already applied by animate(): a linear 0.25 moves the
    // control 0.15625 of the way.
    const float c = smoothStep(progress);
    control.setPosition({start.x + (end.x - start.x) * c, start.y + (end.y - start.y) * c});
    last = progress;
}

// The cast cuts towards zero: from 0 to 10 at 0.55 gives 5. The difference end - start must fit an
// int.
int interpolate(int start, int end, float progress) {
    return static_cast<int>(static_cast<float>(end - start) * progress + static_cast<float>(start));
}

float interpolate(float start, float end, float progress) {
    return (end - start) * progress + start;
}

Color interpolate(Color start, Color end, float progress) {
    const auto channel = [progress](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(interpolate(int{a}, int{b}, progress));
    };
    return {channel(start.red, end.red), channel(start.green, end.green), channel(start.blue, end.blue),
            channel(start.alpha, end.alpha)};
}

BasicPoint<float> interpolate(BasicPoint<float> start, BasicPoint<float> end, float progress) {
    return {interpolate(start.x, end.x, progress), interpolate(start.y, end.y, progress)};
}

// A lifetime given by the caller wins over the control's own. With neither, the animation is
// unguarded and the value must outlive it.
template <class T, class P>
ValueAnimation<T, P>::ValueAnimation(Animator& owningAnimator, P& animated, T endValue, Control* repainted,
                                     std::weak_ptr<const void> lifetime)
    : Animation(owningAnimator, repainted, &animated,
                isEmpty(lifetime) && repainted != nullptr ? repainted->liveness() : std::move(lifetime)),
      control(repainted),
      start(AnimatedValueAccess<P>::read(animated)),
      value(animated),
      end(endValue) {}

template <class T, class P> void ValueAnimation<T, P>::apply(float progress) {
    AnimatedValueAccess<P>::write(value, interpolate(start, end, progress));
    if (control != nullptr) control->invalidateRect(control->bounds());
}

// The member definitions are in this source file, so other files can link only to the pairs
// instantiated here. A new pair needs its own line.
template class ValueAnimation<int, int>;
template class ValueAnimation<float, float>;
template class ValueAnimation<float, Property<float>>;
template class ValueAnimation<float, LimitedProperty<float>>;
template class ValueAnimation<Color, Property<Color>>;
template class ValueAnimation<int, Property<int>>;
template class ValueAnimation<BasicPoint<float>, Property<BasicPoint<float>>>;

// Returns null when there is nothing to follow: the opacity was written at once, or already had
// the wanted value.
FadeAnimation* fadeTo(Animator* animator, Control& control, int opacity, int durationMs) {
    if (animator == nullptr) {
        control.opacity.set(opacity);
        return nullptr;
    }
    if (control.opacity.get() == opacity) {
        // A fade still running towards another opacity is cancelled, or it would carry the control
        // away from the value asked for.
        animator->startAnimation(nullptr, nullptr, &control.opacity);
        return nullptr;
    }
    auto* fade = new FadeAnimation(*animator, control, opacity);
    // Setting the duration after construction is early enough, as the first step comes with a
    // later tick.
    fade->duration.set(keptDuration(durationMs));
    return fade;
}

MoveAnimation* moveTo(Animator* animator, Control& control, BasicPoint<float> position, int durationMs) {
    if (animator == nullptr) {
        control.setPosition(position);
        return nullptr;
    }
    // The comparison is by tolerance because positions are floats. Within it, a running move is
    // stopped and the position is left as it is.
    if (!differsBeyondTolerance(control.frame.get().topLeft(), position)) {
        animator->startAnimation(nullptr, nullptr, &control.frame);
        return nullptr;
    }
    auto* move = new MoveAnimation(*animator, control, position);
    move->duration.set(keptDuration(durationMs));
    return move;
}

namespace {

/** The shared path of the value transitions; P holds the value, accessed as AnimatedValueAccess says. */
template <class T, class P>
ValueAnimation<T, P>* animateValue(Animator* animator, P& value, T end, Control* repainted, Control* control,
                                   int durationMs, std::weak_ptr<const void> lifetime) {
    if (isEmpty(lifetime) && control != nullptr) lifetime = control->liveness();
    // With no token to watch, a later step could write to a value that is gone, so the end value
    // is written now.
    if (animator == nullptr || isEmpty(lifetime)) {
        AnimatedValueAccess<P>::write(value, end);
        return nullptr;
    }
    if (AnimatedValueAccess<P>::read(value) == end) {
        animator->startAnimation(nullptr, nullptr, &value);
        return nullptr;
    }
    auto* animation = new ValueAnimation<T, P>(*animator, value, end, repainted, std::move(lifetime));
    animation->duration.set(keptDuration(durationMs));
    return animation;
}

} // namespace

ValueAnimation<int, int>* animateInt(Animator* animator, int& value, int end, Control* control,
                                     int durationMs, int repaintFlags, std::weak_ptr<const void> lifetime) {
    // Bit 0 decides only whether the control is repainted. The control supplies the lifetime
    // either way.
    return animateValue<int, int>(animator, value, end, (repaintFlags & 1) != 0 ? control : nullptr, control,
                                  durationMs, std::move(lifetime));
}

ValueAnimation<float, LimitedProperty<float>>*
animateLimitedFloatProperty(Animator* animator, LimitedProperty<float>& property, float end, Control* control,
                            int durationMs, std::weak_ptr<const void> lifetime) {
    return animateValue<float, LimitedProperty<float>>(animator, property, end, control, control, durationMs,
                                                       std::move(lifetime));
}

ValueAnimation<Color, Property<Color>>* animateColorProperty(Animator* animator, Property<Color>& property,
                                                             Color end, Control* control, int durationMs,
                                                             std::weak_ptr<const void> lifetime) {
    return animateValue<Color, Property<Color>>(animator, property, end, control, control, durationMs,
                                                std::move(lifetime));
}

AnimatedControl::~AnimatedControl() {
    // Cancels all transitions of this control. The token is checked first because the animator may
    // have been destroyed earlier.
    if (animator.get() != nullptr && !animatorAlive.expired()) animator.get()->startAnimation(nullptr, this, nullptr);
}

void AnimatedControl::propertyChanged(AbstractProperty& property) {
    if (&property == &animator) {
        // The token is taken whenever the animator is assigned, while the pointer is known to be
        // good, for the destructor's later check.
        animatorAlive = animator.get() != nullptr ? animator.get()->liveness() : std::weak_ptr<const void>{};
        return;
    }
    Control::propertyChanged(property);
}

} // namespace gui
