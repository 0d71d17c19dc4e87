#pragma once

#include "dravenlit/core/IntervalTimer.h"
#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Color.h"
#include "dravenlit/gui/Geometry.h"

#include <memory>
#include <vector>

namespace gui {

class Control;
class Timer;
class UserInterface;

/** Anything the animator ticks. */
class AnimatedObject {
public:
    virtual ~AnimatedObject() = default;
    /** One tick. */
    virtual void animate() = 0;
    /** The animator no longer holds the object; long-lived objects stay alive. */
    virtual void release() {}
};

/** The window's clock of everything that changes over time: transitions that delete themselves and
    long-lived objects that want a call on every frame. Transitions are keyed by the value they change, so a
    new one replaces the running one. Ticks from a frame-synchronised timer: once per rendered frame, else
    every 1000 / frameRate ms. Interface thread, or the render thread under the window's lock. */
class Animator : public PropertyOwner {
public:
    static constexpr int kDefaultFrameRate = 10;
    /** Highest frame rate: the interval never drops below 1 ms. */
    static constexpr int kMaximumFrameRate = 1000;

    explicit Animator(UserInterface& owningInterface);
    ~Animator() override;
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;

    void propertyChanged(AbstractProperty& property) override;

    /** Registers object for control, keyed by target (either may be null); an existing entry of target is
        released first. Without an object it cancels: target alone releases that target's entry, control alone
        every entry of the control. During a tick the call waits for the tick's end. */
    void startAnimation(AnimatedObject* object, Control* control, const void* target);
    /** Unregisters and releases an object (after the tick when one runs). */
    void removeAnimation(AnimatedObject* object);
    /** One tick; the timer calls it. */
    void tick();

    bool isTicking() const { return ticking; }
    std::size_t activeCount() const { return active.size(); }
    Timer* timer() const { return timerAlive.expired() ? nullptr : tickTimer; }
    UserInterface& userInterface() const { return ui; }
    /** Expires when the animator dies. */
    std::weak_ptr<const void> liveness() const { return aliveToken; }

    Property<bool> running{this, false};
    /** Ticks per second without a render loop; clamped to 1..kMaximumFrameRate so the interval never divides
        by zero. */
    LimitedProperty<int> frameRate{this, 1, kMaximumFrameRate, kDefaultFrameRate};
    NotifyEvent tickEvent;

private:
    struct Entry {
        AnimatedObject* object;
        Control* control;
        const void* target;
    };

    UserInterface& ui;
    std::vector<Entry> pendingStarts;
    bool ticking = false;
    std::vector<Entry> active;
    std::vector<AnimatedObject*> pendingRemovals;
    Timer* tickTimer = nullptr;
    std::weak_ptr<const void> timerAlive;   // the user interface deletes the timer at teardown
    std::shared_ptr<const int> aliveToken;
};

enum class AnimationMotion : int { linear = 0, smoothStep = 1, easeIn = 2, easeOut = 3 };

/** The eased progress for x in 0..1. */
float easedProgress(AnimationMotion motion, float x);
/** (3 - 2x) x^2. */
float smoothStep(float x);

/** A transition that registers itself when made and deletes itself when it ends, is replaced, or is cancelled
    with its control or target. A transition whose control died stops without another step. */
class Animation : public AnimatedObject {
public:
    static constexpr int kDefaultDurationMs = 200;

    /** Registers with the animator under (this, control, target). lifetime: expires when what the transition
        changes is gone. */
    Animation(Animator& owningAnimator, Control* control, const void* target, std::weak_ptr<const void> lifetime);
    ~Animation() override;

    void animate() override;
    void release() override;

    Property<int> duration{nullptr, kDefaultDurationMs};
    Property<AnimationMotion> motion{nullptr, AnimationMotion::linear};
    /** Fired once when the end is reached, with the animation as sender. */
    NotifyEvent completed;

protected:
    /** progress 0..1, already eased. */
    virtual void apply(float progress) = 0;
    Animator& animator;

private:
    std::weak_ptr<const void> targetAlive;
    bool guarded;
    std::unique_ptr<IntervalTimer> stopwatch;
};

/** A transition of one control. */
class ControlAnimation : public Animation {
public:
    ControlAnimation(Animator& owningAnimator, Control& animated, const void* target);

protected:
    Control& control;
};

/** Fades a control's opacity, keyed by the opacity property. */
class FadeAnimation : public ControlAnimation {
public:
    FadeAnimation(Animator& owningAnimator, Control& animated, int targetOpacity);

protected:
    void apply(float progress) override;

private:
    int endOpacity;
    int startOpacity;
};

/** Moves a control with a smooth step on top of the animation's motion, keyed by the frame property. */
class MoveAnimation : public ControlAnimation {
public:
    MoveAnimation(Animator& owningAnimator, Control& animated, BasicPoint<float> targetPosition);
    float lastProgress() const { return last; }

protected:
    void apply(float progress) override;

private:
    BasicPoint<float> end;
    BasicPoint<float> start;
    float last = 0.0f;
};

/** How a value animation reads and writes its value: a plain value, or a property that tells its owner. */
template <class P> struct AnimatedValueAccess {
    static P read(const P& value) { return value; }
    static void write(P& value, const P& next) { value = next; }
};
template <class T> struct AnimatedValueAccess<Property<T>> {
    static T read(const Property<T>& p) { return p.get(); }
    static void write(Property<T>& p, const T& next) { p.set(next); }
};
template <class T> struct AnimatedValueAccess<LimitedProperty<T>> {
    static T read(const LimitedProperty<T>& p) { return p.get(); }
    static void write(LimitedProperty<T>& p, const T& next) { p.set(next); }
};

// Interpolation: float arithmetic, truncated for integers and colour bytes.
int interpolate(int start, int end, float progress);
float interpolate(float start, float end, float progress);
Color interpolate(Color start, Color end, float progress);
BasicPoint<float> interpolate(BasicPoint<float> start, BasicPoint<float> end, float progress);

/** Changes a value (T) held in P from its value at construction to an end, keyed by the value's address;
    repaints a control on each step when given one. */
template <class T, class P> class ValueAnimation : public Animation {
public:
    /** lifetime: defaults to the repainted control's. */
    ValueAnimation(Animator& owningAnimator, P& animated, T endValue, Control* repainted,
                   std::weak_ptr<const void> lifetime = {});

protected:
    void apply(float progress) override;

private:
    Control* control;
    T start;
    P& value;
    T end;
};

extern template class ValueAnimation<int, int>;
extern template class ValueAnimation<float, float>;
extern template class ValueAnimation<float, Property<float>>;
extern template class ValueAnimation<float, LimitedProperty<float>>;
extern template class ValueAnimation<Color, Property<Color>>;
extern template class ValueAnimation<int, Property<int>>;
extern template class ValueAnimation<BasicPoint<float>, Property<BasicPoint<float>>>;

// The convenience transitions. With no animator the value is set at once; when it already has the end value a
// running transition of it is cancelled; otherwise a linear transition starts and is returned (null in the
// other cases). durationMs <= 0 keeps the default.
FadeAnimation* fadeTo(Animator* animator, Control& control, int opacity, int durationMs);
MoveAnimation* moveTo(Animator* animator, Control& control, BasicPoint<float> position, int durationMs);
// The value transitions write into memory the animator does not own. lifetime expires with that memory's
// owner and defaults to the control's; with neither there is nothing that could stop a transition outliving
// its value, so none starts: the value is set at once and null is returned.
/** repaintFlags bit 0: the control repaints on each step. */
ValueAnimation<int, int>* animateInt(Animator* animator, int& value, int end, Control* control,
                                     int durationMs, int repaintFlags,
                                     std::weak_ptr<const void> lifetime = {});
ValueAnimation<float, LimitedProperty<float>>*
animateLimitedFloatProperty(Animator* animator, LimitedProperty<float>& property, float end, Control* control,
                            int durationMs, std::weak_ptr<const void> lifetime = {});
ValueAnimation<Color, Property<Color>>* animateColorProperty(Animator* animator, Property<Color>& property,
                                                             Color end, Control* control, int durationMs,
                                                             std::weak_ptr<const void> lifetime = {});

} // namespace gui
