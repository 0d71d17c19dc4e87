/*
 * Checks how a float parameter travels from its present value to a new target: how long the ramp
 * lasts, where it starts and when the value jumps instead. The ramp cases render a chunk, set a
 * target and measure what follows; others drive a bare FloatParameter through renderBlock and
 * block. Rendering history decides a lot here: an automatic ramp needs a value that was rendered
 * up to now, while an explicit time above zero ramps in any case.
 */
#include "dravenlit/wave/FloatParameter.h"

#include "SmoothedFixture.h"

#include <cmath>
#include <limits>

using FloatParameterRamp = SmoothedFixture;

TEST_F(FloatParameterRamp, lastsByTheSizeOfTheJump) {
    struct Case {
        float initial;
        float minimum;
        float maximum;
        float rate;
        float target;
        float rampMs;
        std::int32_t samples;
        const char* catches;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Milliseconds become samples through the rate, and the odd part of a sample is lost: 52.5 ms
    // at 44100 Hz is 2315.25, so 2315, while 20 ms at 48000 Hz is exactly 960. The jump counts as
    // a share of the range, so 1.5 out of 10 ramps as long as 0.15 out of 1.
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f, 44100.0f, 0.3f, kAutomatic, 882, "a jump of 30 % of the range ramps 20 ms"},
        {0.0f, 0.0f, 1.0f, 44100.0f, 1.0f, kAutomatic, 882, "larger jumps ramp 20 ms too"},
        {0.0f, 0.0f, 1.0f, 44100.0f, 0.15f, kAutomatic, 2315, "a jump of 15 % ramps 52.5 ms"},
        {0.5f, 0.0f, 1.0f, 44100.0f, 0.35f, kAutomatic, 2315, "downwards as upwards"},
        {0.0f, 0.0f, 1.0f, 44100.0f, 0.0001f, kAutomatic, 6611, "a tiny jump ramps 149.91336 ms"},
        {0.0f, 0.0f, 10.0f, 44100.0f, 1.5f, kAutomatic, 2315, "the jump is measured against the range"},
        {0.0f, 0.0f, 1.0f, 48000.0f, 0.3f, kAutomatic, 960, "the sample rate scales the length"},
        {0.0f, 0.0f, 1.0f, 44100.0f, 0.5f, 150.0f, 6615, "an explicit ramp of 150 ms"},
        {0.0f, 0.0f, 1.0f, 44100.0f, 0.5f, 52.5f, 2315, "an explicit ramp ignores the size of the jump"},
        {0.0f, 0.0f, 1.0f, 44100.0f, 0.5f, nan, 882, "a NaN ramp time ramps automatically"},
        {0.0f, 0.0f, 1.0f, 44100.0f, 0.5f, 0.0f, 0, "an explicit ramp of 0 jumps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ASSERT_TRUE(env.setSampleRate(c.rate));
        FloatParameterSource source(env, c.initial);
        ASSERT_TRUE(source.parameter().setRange(c.minimum, c.maximum));
        // The initial value has to be rendered once before the target is set, or the automatic
        // cases would jump and count 0 samples.
        chunk(source);
        source.parameter().setTarget(c.target, c.rampMs);
        const Ramp r = ramp(source);
        EXPECT_EQ(r.samples, c.samples);
        // With a ramp of 0 samples there is no start to see: the first value is already the
        // target.
        EXPECT_EQ(r.first, c.samples > 0 ? c.initial : c.target) << "the ramp starts where the value was";
    }
}

TEST_F(FloatParameterRamp, aSecondTargetInTheSameChunkContinuesFromTheFirstStart) {
    FloatParameterSource source(env, 0.0f);
    chunk(source);
    source.parameter().setTarget(1.0f, kAutomatic);
    // Nothing is rendered between the two calls, so the value still stands at 0 and the ramp runs
    // from 0 to 0.5. That is half the range, which takes the 20 ms of a large jump, or 882
    // samples.
    source.parameter().setTarget(0.5f, kAutomatic);
    const Ramp r = ramp(source);
    EXPECT_EQ(r.first, 0.0f);
    EXPECT_EQ(r.samples, 882) << "a jump of 0.5 from the first start, not from the first target";
}

TEST_F(FloatParameterRamp, aNewTargetMidRampStartsWhereTheRampIs) {
    FloatParameterSource source(env, 0.0f);
    chunk(source);
    source.parameter().setTarget(1.0f, 100.0f);
    const std::vector<float> before = chunk(source);
    // The ramp is linear, so the difference of two neighbouring samples is its slope. The new ramp
    // must begin one such step after the last rendered sample, which leaves no repeated value and
    // no gap at the chunk border.
    const float step = before[1] - before[0];
    source.parameter().setTarget(0.0f, 100.0f);
    const std::vector<float> after = chunk(source);
    EXPECT_NEAR(after[0], before.back() + step, 1e-6f);
    EXPECT_LT(after[1], after[0]) << "and turns towards the new target";
}

TEST_F(FloatParameterRamp, aValueNotRenderedSinceTheLastChunkOrResetJumps) {
    enum class Between { nothing, unpulledChunk, timeReset };
    struct Case {
        Between between;
        float rampMs;
        std::int32_t samples;
        const char* catches;
    };
    const Case cases[] = {
        {Between::unpulledChunk, kAutomatic, 0, "a chunk passed without a render"},
        {Between::timeReset, kAutomatic, 0, "a reset of the time (a preset load)"},
        {Between::unpulledChunk, 10.0f, 441, "an explicit ramp still ramps"},
        {Between::nothing, kAutomatic, 882, "rendered up to now: it ramps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        FloatParameterSource source(env, 0.0f);
        chunk(source);
        // Time moves on by a chunk while the source is not pulled, so its last value is out of
        // date and an automatic ramp from it would start at a level nobody heard just before.
        if (c.between == Between::unpulledChunk) chunk(source, false);
        if (c.between == Between::timeReset) env.reset(wave::Environment::kResetTimeOnly);
        source.parameter().setTarget(1.0f, c.rampMs);
        EXPECT_EQ(ramp(source).samples, c.samples);
    }
}

TEST_F(FloatParameterRamp, aChangeOfNoMoreThanTheSmallestStepChangesNothing) {
    FloatParameterSource touched(env, 0.0f), untouched(env, 0.0f);
    chunk({&touched, &untouched});
    for (FloatParameterSource* s : {&touched, &untouched})
        s->parameter().setTarget(0.5f, kAutomatic);
    chunk({&touched, &untouched});

    // Floats next to 0.5 lie about 5.96e-8 apart, so the sum rounds to 0.5 + 1.1920929e-7. The
    // target does differ in its bits, yet the change must count as none.
    touched.parameter().setTarget(0.5f + 1e-7f, kAutomatic);
    // Both sources are pulled within one tick, so that their blocks can be compared sample by
    // sample; the chunk is closed by hand after the loop.
    env.advanceTick();
    const wave::BasicBlock<float>& a = touched.pull(kChunk);
    const wave::BasicBlock<float>& b = untouched.pull(kChunk);
    for (std::int32_t i = 0; i < kChunk; ++i)
        ASSERT_EQ(a[i], b[i]) << "the ramp does not restart, sample " << i;
    env.advance(kChunk, 0);
}

TEST_F(FloatParameterRamp, aPeriodicValueTakesTheShorterWay) {
    struct Case {
        float minimum;
        float maximum;
        float from;
        float to;
        float expectedStart;
        const char* catches;
    };
    // With a period of 1, a way longer than 0.5 is shortened by moving the start a whole period.
    // From 0.9 to 0.1 the start becomes -0.1, which the range 0 to 1 clamps to 0 and the range -2
    // to 2 leaves alone. From 0.1 to 0.9 it becomes 1.1, clamped to 1.
    const Case cases[] = {
        {0.0f, 1.0f, 0.9f, 0.1f, 0.0f, "across the wrap, the start clamped into the range"},
        {-2.0f, 2.0f, 0.9f, 0.1f, -0.1f, "across the wrap inside a wider range"},
        {0.0f, 1.0f, 0.1f, 0.9f, 1.0f, "the other way round"},
        {0.0f, 1.0f, 0.2f, 0.6f, 0.2f, "less than half a period goes straight"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        FloatParameterSource source(env, c.from);
        ASSERT_TRUE(source.parameter().setRange(c.minimum, c.maximum));
        source.parameter().period.set(1.0f);
        chunk(source);
        source.parameter().setTarget(c.to, 10.0f);
        const Ramp r = ramp(source);
        EXPECT_NEAR(r.first, c.expectedStart, 1e-6f);
        // The explicit 10 ms fix the length at 441 samples, whichever way the value takes.
        EXPECT_EQ(r.samples, 441);
    }
}

TEST(FloatParameter, clampsIntoItsRange) {
    struct Case {
        float value;
        float expected;
        const char* catches;
    };
    // NaN compares false with both limits, so plain comparisons would let it through; it has to
    // end up at a definite value, here the minimum.
    const Case cases[] = {
        {-3.0f, -1.0f, "below the minimum"},
        {7.0f, 2.0f, "above the maximum"},
        {std::numeric_limits<float>::quiet_NaN(), -1.0f, "NaN becomes the minimum"},
        {1.5f, 1.5f, "inside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        wave::Environment env;
        FloatParameter p(env, 0.0f);
        ASSERT_TRUE(p.setRange(-1.0f, 2.0f));
        p.setTarget(c.value, 0.0f);
        EXPECT_EQ(p.target(), c.expected);
    }
}

TEST(FloatParameter, startsWithARangeThatHoldsItsInitialValue) {
    struct Case {
        float initial;
        float minimum;
        float maximum;
    };
    // The range starts as 0 to 1 and stretches just far enough to take in the initial value: 4
    // gives 0 to 4, and -2 gives -2 to 1.
    const Case cases[] = {{0.5f, 0.0f, 1.0f}, {4.0f, 0.0f, 4.0f}, {-2.0f, -2.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial);
        wave::Environment env;
        FloatParameter p(env, c.initial);
        EXPECT_EQ(p.minimum(), c.minimum);
        EXPECT_EQ(p.maximum(), c.maximum);
        EXPECT_TRUE(p.renderBlock(8));
        EXPECT_EQ(p.block()[7], c.initial);
    }
}

TEST(FloatParameter, aNarrowerRangeJumpsToTheClampedTarget) {
    wave::Environment env;
    FloatParameter p(env, 0.0f);
    p.setTarget(0.8f, 100.0f);
    // The result of renderBlock tells whether the block holds one value throughout, so it is false
    // while the ramp runs.
    EXPECT_FALSE(p.renderBlock(16));
    ASSERT_TRUE(p.setRange(0.0f, 0.5f));
    EXPECT_FALSE(p.isRamping());
    EXPECT_TRUE(p.renderBlock(16));
    EXPECT_EQ(p.block()[0], 0.5f);
    EXPECT_EQ(p.block()[15], 0.5f);

    // A refused range must leave the limits and the target as they were, which the last two checks
    // confirm.
    EXPECT_FALSE(p.setRange(1.0f, 0.0f)) << "an inverted range";
    EXPECT_FALSE(p.setRange(std::numeric_limits<float>::quiet_NaN(), 1.0f));
    EXPECT_EQ(p.maximum(), 0.5f);
    EXPECT_EQ(p.target(), 0.5f);
}

TEST(FloatParameter, anAssignmentRampsAutomatically) {
    wave::Environment env;
    FloatParameter p(env, 0.0f);
    // The call goes through the base interface, which has no ramp time to pass, so the parameter
    // picks the automatic one.
    ValueAssignable<float>& assignable = p;
    assignable.assign(0.75f);
    EXPECT_EQ(p.target(), 0.75f);
    EXPECT_FALSE(p.isRamping()) << "never rendered: the automatic ramp jumps";
}

TEST_F(FloatParameterRamp, aCloneOfARampingParameterStartsAtItsTargetWithNoRamp) {
    FloatParameter source(env, 1.0f);
    ASSERT_TRUE(source.setRange(0.0f, 10.0f));
    source.period.set(0.0f);
    source.slowRamp.set(90.0f);
    source.fastRamp.set(15.0f);
    // An explicit time ramps even though this parameter was never rendered, which gives the clone
    // a ramp under way to copy from.
    source.setTarget(5.0f, 100.0f);
    source.renderBlock(kChunk);
    ASSERT_TRUE(source.isRamping());

    FloatParameter clone(source);
    EXPECT_FLOAT_EQ(clone.target(), 5.0f);
    EXPECT_FALSE(clone.isRamping());
    EXPECT_TRUE(clone.renderBlock(kChunk)) << "held at the target, not on the source's ramp";
    EXPECT_EQ(clone.block()[0], 5.0f);
    EXPECT_EQ(clone.minimum(), 0.0f);
    EXPECT_EQ(clone.maximum(), 10.0f);
    EXPECT_EQ(clone.slowRamp.get(), 90.0f);
    EXPECT_EQ(clone.fastRamp.get(), 15.0f);
    EXPECT_NE(&clone.block(), &source.block());
    EXPECT_TRUE(source.isRamping()) << "the source goes on with its ramp";
}
