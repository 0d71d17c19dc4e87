/*
 * Drives an Animator with a FakeInterface whose clock and timers are moved by hand, and checks
 * fades, moves and value transitions after known elapsed times. A free function such as fadeTo
 * registers an animation, the animator's ticks carry it forward, and it leaves the active count
 * when it ends, is replaced or is cancelled. Small counting helpers tell an animation that
 * finished from one that was dropped. Tests that advance the clock set running first; others call
 * tick directly to choose the exact moment, or destroy objects in an unusual order to check who
 * releases what.
 */
#include "dravenlit/gui/Animator.h"

#include "dravenlit/gui/AnimatedControl.h"
#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/tests/FakeInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace gui;
using namespace gui::testing;

namespace {

// The declaration order matters: ui is built first, because the root and the animator take it in
// their initializers, and it is destroyed last, after the animator. The root and the control are
// plain pointers that the fixture never deletes, so a test must not delete them either.
class AnimatorFixture : public ::testing::Test {
protected:
    AnimatorFixture() : root(new RootControl(ui)), animator(ui) {
        root->setFrame(0, 0, 200, 100);
        control = new Control(ui);
        control->setFrame(10, 10, 50, 50);
        control->parent.set(root);
    }

    // The cast is unchecked and holds because a FakeInterface made the animator's timer. It may be
    // called only while ui is alive, since the animator's timer pointer becomes null when the
    // interface goes.
    FakeTimer& timer() { return *static_cast<FakeTimer*>(animator.timer()); }

    FakeInterface ui;
    RootControl* root;
    Animator animator;
    Control* control;
};

/** Counts completions of an animation. */
struct Completions {
    int count = 0;
    void completed() { ++count; }
};

/** A long-lived animated object counting its ticks and releases; it may act on the animator when ticked. */
struct CountingObject : AnimatedObject {
    // The tick is counted before the handler runs, so a handler that throws or changes the
    // animator does not lose it.
    void animate() override {
        ++ticks;
        if (onTick) onTick();
    }
    // Only counts and never deletes: the objects in these tests live on the stack, so the
    // animator's release must leave the memory alone.
    void release() override { ++releases; }
    int ticks = 0;
    int releases = 0;
    std::function<void()> onTick;
};

/** Something that owns an animated value but is no control. */
struct ValueOwner {
    Property<Color> tint{nullptr, Color{0, 0, 0, 255}};
    LimitedProperty<float> gain{nullptr, 0.0f, 1.0f, 0.0f};
    // Passed along as the lifetime of a transition; the number in it is not used, only whether an
    // owner is left. As the last member it is destroyed first, so it has expired before gain and
    // tint go.
    std::shared_ptr<const int> alive = std::make_shared<const int>(0);
};

} // namespace

// The interval is 1000 divided by the rate in whole milliseconds, with both the rate and the
// result held to at least 1. A rate of 5000 would divide to 0 and is raised to 1.
TEST_F(AnimatorFixture, theTimerIntervalFollowsTheFrameRateWithoutDividingByZero) {
    struct Case {
        int frameRate;
        int interval;
        const char* catches;
    };
    const Case cases[] = {
        {10, 100, "the default rate ticks every 100 ms"},
        {60, 16, "integer division: 60 frames give 16 ms"},
        {30, 33, "30 frames give 33 ms"},
        {0, 1000, "a rate of 0 is clamped to 1, never divided by"},
        {-5, 1000, "a negative rate is clamped too"},
        {5000, 1, "a rate above 1000 still gives a 1 ms interval"},
    };
    // Started once, before the loop, so that each new rate has to reach a timer that is already
    // running. Both the timer's property and the interval handed to the system are compared.
    animator.running.set(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        animator.frameRate.set(c.frameRate);
        EXPECT_EQ(timer().interval.get(), c.interval);
        EXPECT_EQ(timer().systemInterval, c.interval);
        EXPECT_TRUE(timer().systemRunning);
    }
    animator.running.set(false);
    EXPECT_FALSE(timer().systemRunning);
}

// While a frame loop is active the animator's timer is held: it counts as running for the animator
// but starts no system timer. Each fireHeldTimers call stands for one frame and must give exactly
// one tick.
TEST_F(AnimatorFixture, aRenderLoopTicksTheAnimatorOncePerFrame) {
    ui.frameLoopActive.set(true);
    animator.running.set(true);
    EXPECT_FALSE(timer().systemRunning);
    int ticks = 0;
    struct Counter {
        int& n;
        void tick() { ++n; }
    } counter{ticks};
    animator.tickEvent.add(NotifyEvent::bind(counter, &Counter::tick));
    ui.fireHeldTimers();
    ui.fireHeldTimers();
    EXPECT_EQ(ticks, 2);
}

TEST(Easing, curvesAtSamplePoints) {
    struct Case {
        AnimationMotion motion;
        float x;
        float expected;
        const char* catches;
    };
    // The part of the curve t^4 from t = 0.4 to t = 1, shifted and scaled to run from 0 to 1;
    // 0.0256 is 0.4^4. For x = 0.5, t is 0.7 and t^4 is 0.2401, which gives 0.2145 / 0.9744, about
    // 0.22.
    const auto easeIn = [](float x) {
        const float t = 0.6f * x + 0.4f;
        return (t * t * t * t - 0.0256f) / (1.0f - 0.0256f);
    };
    // Smooth step is 3x^2 - 2x^3, so a quarter gives 0.1875 - 0.03125 = 0.15625. Ease out at x is
    // 1 minus ease in at 1 - x, which is why the row for 0.2 uses easeIn(0.8); a sample at 0.5
    // alone would not notice a missing 1 - x.
    const Case cases[] = {
        {AnimationMotion::linear, 0.3f, 0.3f, "linear passes x through"},
        {AnimationMotion::smoothStep, 0.0f, 0.0f, "smooth step starts at 0"},
        {AnimationMotion::smoothStep, 0.25f, 0.15625f, "smooth step at a quarter"},
        {AnimationMotion::smoothStep, 0.5f, 0.5f, "smooth step is symmetric about the middle"},
        {AnimationMotion::smoothStep, 1.0f, 1.0f, "smooth step ends at 1"},
        {AnimationMotion::easeIn, 0.0f, 0.0f, "ease in starts at 0"},
        {AnimationMotion::easeIn, 0.5f, easeIn(0.5f), "ease in in the middle"},
        {AnimationMotion::easeIn, 1.0f, 1.0f, "ease in ends at 1"},
        {AnimationMotion::easeOut, 0.0f, 0.0f, "ease out starts at 0"},
        {AnimationMotion::easeOut, 0.5f, 1.0f - easeIn(0.5f), "ease out mirrors ease in"},
        {AnimationMotion::easeOut, 0.2f, 1.0f - easeIn(0.8f), "ease out mirrors ease in off the middle"},
        {AnimationMotion::easeOut, 1.0f, 1.0f, "ease out ends at 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_NEAR(easedProgress(c.motion, c.x), c.expected, 1e-5f);
    }
    EXPECT_LT(easedProgress(AnimationMotion::easeIn, 0.5f), 0.5f) << "ease in starts slowly";
    EXPECT_GT(easedProgress(AnimationMotion::easeOut, 0.5f), 0.5f) << "ease out starts fast";
}

// At the default rate a tick comes every 100 ms, so the first advance is one tick and the second
// is three. The opacity follows time linearly: a smooth step would stand near 224 after the first
// tick, not at 205.
TEST_F(AnimatorFixture, aFadeStepsTheOpacityAndCompletesOnce) {
    animator.running.set(true);
    FadeAnimation* fade = fadeTo(&animator, *control, 55, 400);
    ASSERT_NE(fade, nullptr);
    Completions done;
    fade->completed.add(NotifyEvent::bind(done, &Completions::completed));
    ui.advance(100);   // 100 of 400 ms: a quarter of 255 -> 55
    EXPECT_EQ(control->opacity.get(), 205);
    ui.advance(300);
    EXPECT_EQ(control->opacity.get(), 55);
    EXPECT_EQ(done.count, 1);
    EXPECT_EQ(animator.activeCount(), 0u);
}

TEST_F(AnimatorFixture, aSecondFadeReplacesTheFirstWithoutCompletingIt) {
    animator.running.set(true);
    FadeAnimation* first = fadeTo(&animator, *control, 0, 1000);
    Completions done;
    first->completed.add(NotifyEvent::bind(done, &Completions::completed));
    ui.advance(200);
    // After 200 of 1000 ms the first fade has brought the opacity from 255 to 204, so the second
    // has a distance to cover. Started at once it would already be at its target and return null.
    FadeAnimation* second = fadeTo(&animator, *control, 255, 1000);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(animator.activeCount(), 1u);
    // Long enough for both fades to have ended, so a first fade that was still alive would have
    // completed and shown up in the count.
    ui.advance(2000);
    EXPECT_EQ(done.count, 0);
    EXPECT_EQ(control->opacity.get(), 255);
}

TEST_F(AnimatorFixture, aFadeToTheCurrentOpacityStartsNothingAndCancelsTheRunningOne) {
    animator.running.set(true);
    control->opacity.set(100);
    ASSERT_NE(fadeTo(&animator, *control, 0, 1000), nullptr);
    ui.advance(500);
    // Read back rather than written as a number, so that the next target equals the current
    // opacity exactly, whatever rounding the fade applied.
    const int halfway = control->opacity.get();
    // A null result means that nothing new was started, yet the call still has an effect: the fade
    // towards 0 is taken out. Otherwise the next advance would carry the opacity on to 0.
    EXPECT_EQ(fadeTo(&animator, *control, halfway, 1000), nullptr);
    EXPECT_EQ(animator.activeCount(), 0u);
    ui.advance(1000);
    EXPECT_EQ(control->opacity.get(), halfway);
    EXPECT_EQ(fadeTo(nullptr, *control, 7, 1000), nullptr);
    EXPECT_EQ(control->opacity.get(), 7) << "without an animator the value is set at once";
}

TEST_F(AnimatorFixture, completedHandlersMayRemoveAndRestartTheirTarget) {
    animator.running.set(true);
    struct Chainer {
        Animator& animator;
        Control& control;
        FadeAnimation* current = nullptr;
        int rounds = 0;
        void completed() {
            ++rounds;
            animator.removeAnimation(current);   // already queued: removing again is harmless
            // Runs inside the completion of the fade that has just ended. Round 1 starts a fade to
            // 255 and round 2 one to 0, while round 3 starts nothing, so the chain ends at opacity
            // 0.
            if (rounds < 3) start(rounds % 2 == 1 ? 255 : 0);
        }
        void start(int opacity) {
            // The result is used without a null check, which holds only because the targets
            // alternate between 0 and 255. A target equal to the current opacity would return
            // null.
            current = fadeTo(&animator, control, opacity, 100);
            current->completed.add(NotifyEvent::bind(*this, &Chainer::completed));
        }
    } chain{animator, *control};
    chain.start(0);
    ui.advance(1000);
    EXPECT_EQ(chain.rounds, 3);
    EXPECT_EQ(control->opacity.get(), 0);
    EXPECT_EQ(animator.activeCount(), 0u);
}

TEST_F(AnimatorFixture, aMoveWithEaseOutFollowsSmoothStepOfEaseOut) {
    animator.running.set(true);
    animator.frameRate.set(20);   // every 50 ms
    MoveAnimation* move = moveTo(&animator, *control, {110, 60}, 300);
    ASSERT_NE(move, nullptr);
    // Set after the start but before the first tick, so every step already uses this motion.
    move->motion.set(AnimationMotion::easeOut);
    for (int step = 1; step < 6; ++step) {
        SCOPED_TRACE(step);
        ui.advance(50);
        const float x = static_cast<float>(step * 50) / 300.0f;
        // The eased progress goes through smoothStep as well. At step 3, x is 0.5, ease out gives
        // about 0.78 and smooth step about 0.876, so left is near 97.6 and top near 53.8.
        const float c = smoothStep(easedProgress(AnimationMotion::easeOut, x));
        EXPECT_NEAR(control->frame.get().left, 10 + 100 * c, 0.002f);
        EXPECT_NEAR(control->frame.get().top, 10 + 50 * c, 0.002f);
    }
    // The sixth step reaches 300 ms and must land on the target itself, not merely within the
    // tolerance used for the steps before.
    ui.advance(50);
    EXPECT_FLOAT_EQ(control->frame.get().left, 110);
    EXPECT_FLOAT_EQ(control->bounds().right, 50) << "a move keeps the size";
}

TEST_F(AnimatorFixture, valueAnimationsInterpolateAndRepaint) {
    animator.running.set(true);
    int level = 0;
    LimitedProperty<float> gain{nullptr, 0.0f, 0.5f, 0.0f};
    Property<Color> tint{nullptr, Color{0, 0, 0, 255}};
    ASSERT_NE(animateInt(&animator, level, 100, control, 1000, 1), nullptr);
    ASSERT_NE(animateLimitedFloatProperty(&animator, gain, 1.0f, control, 1000), nullptr);
    ASSERT_NE(animateColorProperty(&animator, tint, Color{200, 100, 0, 255}, control, 1000), nullptr);
    auto bitmap = ui.createBitmap();
    bitmap->setSize(200, 100);
    // Paints what the setup left dirty, so that a dirty region found later comes from the
    // animation steps.
    root->paintDirty(*bitmap);
    ui.advance(300);
    EXPECT_EQ(level, 30);
    // The step heads for the requested 1.0 and the limit acts only when the value is written.
    // Heading for the limit of 0.5 instead would give 0.15 here.
    EXPECT_FLOAT_EQ(gain.get(), 0.3f);
    EXPECT_EQ(tint.get(), (Color{60, 30, 0, 255}));
    EXPECT_FALSE(root->dirtyRegion().isEmpty()) << "each step repaints the control";
    ui.advance(700);
    EXPECT_EQ(level, 100);
    EXPECT_FLOAT_EQ(gain.get(), 0.5f) << "a limited property stays inside its limits";
    EXPECT_EQ(animateInt(&animator, level, 100, control, 1000, 1), nullptr) << "already at the end";
}

TEST_F(AnimatorFixture, anAnimationWhoseControlDiedNeverRunsAgain) {
    struct Case {
        bool animated;
        const char* catches;
    };
    const Case cases[] = {
        {false, "a plain control deleted while its fade runs"},
        {true, "an animated control, which cancels its own animations"},
    };
    animator.running.set(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Control* doomed = nullptr;
        if (c.animated) {
            auto* a = new AnimatedControl(ui);
            // An animated control can cancel its animations only on an animator it knows, so this
            // is set before anything is started.
            a->animator.set(&animator);
            doomed = a;
        } else {
            doomed = new Control(ui);
        }
        doomed->setFrame(0, 0, 10, 10);
        doomed->parent.set(root);
        Completions done;
        FadeAnimation* fade = fadeTo(&animator, *doomed, 0, 500);
        fade->completed.add(NotifyEvent::bind(done, &Completions::completed));
        int value = 0;
        // The value is a local that outlives the control but not the iteration, so the transition
        // is tied to the control and has to end with it. At the deletion 100 of 500 ms have passed
        // and the value is far from 50.
        animateInt(&animator, value, 50, doomed, 500, 1);
        ui.advance(100);
        delete doomed;
        // The guard would stop the animations at the next tick too; an animated control cancels them at once.
        if (c.animated) {
            EXPECT_EQ(animator.activeCount(), 0u);
        }
        // Twice the full duration: a surviving animation would have reached its end, raised the
        // completion count and brought the value to 50.
        ui.advance(1000);
        EXPECT_EQ(done.count, 0);
        EXPECT_EQ(animator.activeCount(), 0u);
        EXPECT_LT(value, 50) << "the value stopped with its control";
    }
}

// Does without the fixture because the order of destruction is the point: the interface goes first
// and the animator last, the reverse of what the fixture's members do.
TEST(Animator, survivesTheInterfaceThatMadeItsTimer) {
    auto ui = std::make_unique<FakeInterface>();
    auto animator = std::make_unique<Animator>(*ui);
    auto* control = new Control(*ui);
    fadeTo(animator.get(), *control, 0, 100);
    ui.reset();   // deletes the timer and the control
    EXPECT_EQ(animator->timer(), nullptr);
    animator.reset();   // releases the orphaned fade without touching the dead timer
}

TEST_F(AnimatorFixture, aValueTransitionEndsWithTheOwnerOfItsValue) {
    animator.running.set(true);
    auto owner = std::make_unique<ValueOwner>();
    // No control is given, so the owner's alive pointer is the only thing that can stop this
    // transition early.
    ASSERT_NE(
        animateColorProperty(&animator, owner->tint, Color{200, 0, 0, 255}, nullptr, 1000, owner->alive),
        nullptr);
    ASSERT_NE(animateLimitedFloatProperty(&animator, owner->gain, 1.0f, nullptr, 1000, owner->alive),
              nullptr);
    ui.advance(300);
    EXPECT_EQ(owner->tint.get().red, 60);
    owner.reset();
    ui.advance(1000); // a step into the dead owner's properties is a use after free
    EXPECT_EQ(animator.activeCount(), 0u);
}

TEST_F(AnimatorFixture, aValueTransitionWithNothingToOutliveIsRefusedAndSetAtOnce) {
    struct Case {
        bool withControl;
        bool startsTransition;
        const char* catches;
    };
    const Case cases[] = {
        {false, false, "no control and no lifetime: nothing could stop the transition"},
        {true, true, "the control's lifetime is the default"},
    };
    animator.running.set(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ValueOwner owner;
        // With a control, the transition takes the control's lifetime although the values belong
        // to owner. With neither a control nor a lifetime the end value is written at once and the
        // result is null.
        Control* repainted = c.withControl ? control : nullptr;
        const bool colorStarted =
            animateColorProperty(&animator, owner.tint, Color{200, 0, 0, 255}, repainted, 1000) != nullptr;
        const bool gainStarted =
            animateLimitedFloatProperty(&animator, owner.gain, 1.0f, repainted, 1000) != nullptr;
        int level = 0;
        const bool intStarted = animateInt(&animator, level, 10, repainted, 1000, 1) != nullptr;
        EXPECT_EQ(colorStarted, c.startsTransition);
        EXPECT_EQ(gainStarted, c.startsTransition);
        EXPECT_EQ(intStarted, c.startsTransition);
        if (!c.startsTransition) {
            EXPECT_EQ(owner.tint.get().red, 200);
            EXPECT_FLOAT_EQ(owner.gain.get(), 1.0f);
            EXPECT_EQ(level, 10);
        }
        // A null object together with a control starts nothing and drops all animations of that
        // control. It is needed here because the control lives on while owner ends with the
        // iteration, and the transitions refer to the owner's properties.
        animator.startAnimation(nullptr, control, nullptr); // what the owner's destructor would do
        EXPECT_EQ(animator.activeCount(), 0u);
    }
}

TEST_F(AnimatorFixture, changesDuringATickWaitForItsEnd) {
    struct Case {
        bool registeredAgain;
        int secondTicksInTheTick;
        std::size_t activeAfter;
        int releasesAfter;
        const char* catches;
    };
    const Case cases[] = {
        {false, 0, 1, 1, "an object removed by an earlier one is skipped, then released"},
        {true, 1, 2, 0, "removed and registered again in one tick, it stays, once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        CountingObject first;
        CountingObject second;
        // The order of registration is the order of ticking: first has to come before second, so
        // that its handler can act on second before its turn in the same tick.
        animator.startAnimation(&first, nullptr, nullptr);
        animator.startAnimation(&second, nullptr, nullptr);
        first.onTick = [&] {
            animator.removeAnimation(&second);
            // The removal and the new start are both queued during the tick. Together they must
            // leave one entry for second: no release, no skipped turn and no duplicate.
            if (c.registeredAgain) animator.startAnimation(&second, nullptr, nullptr);
            // Makes the handler act in the first tick only, so the second tick shows the settled
            // list. It stands last because the assignment destroys the running lambda.
            first.onTick = nullptr;
        };
        animator.tick();
        EXPECT_EQ(second.ticks, c.secondTicksInTheTick);
        EXPECT_EQ(animator.activeCount(), c.activeAfter);
        EXPECT_EQ(second.releases, c.releasesAfter);
        second.ticks = 0;
        animator.tick();
        EXPECT_EQ(second.ticks, c.registeredAgain ? 1 : 0) << "one entry, one tick";
        // The animator outlives both objects, which end with the iteration, so they are taken out
        // here. Where second is already gone, removing it again does nothing.
        animator.removeAnimation(&first);
        animator.removeAnimation(&second);
    }
}

TEST(Animator, releasesStartsStillQueuedWhenItDies) {
    FakeInterface ui;
    // Declared outside the inner scope so that it outlives the animator and its release count can
    // be read afterwards.
    CountingObject queued;
    {
        Animator animator(ui);
        // A tick left by an exception keeps the start it queued; the animator's death still releases it.
        struct FailingHandler {
            Animator& animator;
            AnimatedObject& object;
            void onTick() {
                animator.startAnimation(&object, nullptr, nullptr);
                throw std::runtime_error("tick handler failed");
            }
        } handler{animator, queued};
        animator.tickEvent.setHandler(NotifyEvent::bind(handler, &FailingHandler::onTick));
        EXPECT_THROW(animator.tick(), std::runtime_error);
        // The start made by the handler waits for the end of the tick, which the exception
        // skipped, so it is queued but not yet active.
        EXPECT_EQ(animator.activeCount(), 0u);
    }
    EXPECT_EQ(queued.releases, 1);
}
