/*
 * Checks the two gains a converter derives from a level and a pan: their values, which block
 * presents them and when they count as constant. Most tests set the parameters directly, pull one
 * chunk through pullGains and compare sample by sample. Others connect a VaryingSource as
 * producer, which forces the per-sample path and delivers values that the parameters would clamp.
 * Tests that need more than one chunk must end each with an advance before they pull the next.
 */
#include "dravenlit/dsp/LevelPanConverter.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// A multiple of 4 and of 8, the lengths of the sample lists used below, so each list fits into a
// chunk a whole number of times.
constexpr std::int32_t kConverterChunk = 64;

/** Plays its samples (repeated to fill the chunk) and reports them as not constant, so that the converter
    takes its per-sample path even for values its fast path would take. */
class VaryingSource : public wave::Source {
public:
    VaryingSource(wave::Environment& env, std::vector<float> values)
        : Source(env, 0), samples(std::move(values)) {}

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        for (std::int32_t i = 0; i < count; ++i)
            (*block)[i] = samples[static_cast<std::size_t>(i) % samples.size()];
        setConstant(false);
    }

private:
    std::vector<float> samples;
};

// Points at the blocks the outputs presented instead of copying them, so that tests can compare
// addresses as well as samples. It owns nothing, and the samples are meant to be read before the
// same converter is pulled again.
struct Gains {
    const wave::BasicBlock<float>* first;
    const wave::BasicBlock<float>* second;
};

Gains pullGains(wave::Environment& env, LevelPanConverter& converter) {
    // Opens a new chunk, so that both pulls below belong to the same tick. Time itself moves on in
    // endChunk().
    env.advanceTick();
    // Output 1 first: whichever output is pulled first renders both.
    const wave::BasicBlock<float>& second = converter.output(1).pull(kConverterChunk);
    const wave::BasicBlock<float>& first = converter.output(0).pull(kConverterChunk);
    return {&first, &second};
}

void endChunk(wave::Environment& env) {
    env.advance(kConverterChunk, 0);
}

// Sets a target with a ramp of length 0, so the next chunk already stands at the value. Values
// outside the parameter's range end up at its limits, which the clamping cases below rely on.
void jump(FloatParameterBus& bus, float value) {
    bus.parameter().setTarget(value, 0.0f);
}

} // namespace

TEST(LevelPanConverter, givesTheClosedFormGainsOfTheOneSidedLinearPanLaw) {
    struct Case {
        float level;
        float pan;
        bool isInverted;
        float first;
        float second;
        const char* catches;
    };
    // The side the pan moves away from is scaled by 1 - |pan|, the other keeps the full level.
    // Level 2 at pan 0.25 gives 2 * 0.75 = 1.5 and 2; at pan 0.5 with invert it gives -1 and -2.
    const Case cases[] = {
        {1.0f, 0.0f, false, 1.0f, 1.0f, "the centre leaves both gains at the level"},
        {0.8f, 1.0f, false, 0.0f, 0.8f, "full right silences the first side only"},
        {0.8f, -1.0f, false, 0.8f, 0.0f, "full left silences the second side only"},
        {2.0f, -0.5f, false, 2.0f, 1.0f, "panning left lowers only the second gain, linearly"},
        {2.0f, 0.25f, false, 1.5f, 2.0f, "panning right lowers only the first gain, linearly"},
        {2.0f, 0.5f, true, -1.0f, -2.0f, "invert negates both panned gains"},
        {3.0f, 0.0f, true, -3.0f, -3.0f, "invert negates both centred gains"},
        {0.0f, -0.75f, true, 0.0f, 0.0f, "a level of 0 silences both sides"},
        {250000.0f, 0.0f, false, 100000.0f, 100000.0f, "the level is clamped to its maximum"},
        {-1.0f, 0.5f, false, 0.0f, 0.0f, "the level is clamped to 0"},
        {4.0f, 2.0f, false, 0.0f, 4.0f, "the pan is clamped to +1"},
        {4.0f, -3.0f, false, 4.0f, 0.0f, "the pan is clamped to -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        wave::Environment env;
        LevelPanConverter converter(env);
        jump(converter.level(), c.level);
        jump(converter.pan(), c.pan);
        converter.invert.set(c.isInverted);
        const Gains gains = pullGains(env, converter);
        for (std::int32_t i = 0; i < kConverterChunk; ++i) {
            // Allows a few units of rounding, and treats -0 as equal to 0, so the inverted row
            // with level 0 passes whichever sign its zeros have.
            ASSERT_FLOAT_EQ((*gains.first)[i], c.first) << "sample " << i;
            ASSERT_FLOAT_EQ((*gains.second)[i], c.second) << "sample " << i;
        }
        EXPECT_TRUE(converter.output(0).isConstant());
        EXPECT_TRUE(converter.output(1).isConstant());
    }
}

TEST(LevelPanConverter, startsCentredAtUnityLevelWithTwoOutputs) {
    wave::Environment env;
    LevelPanConverter converter(env);
    EXPECT_EQ(converter.outputCount(), 2);
    EXPECT_FALSE(converter.invert.get());
    EXPECT_EQ(converter.level().parameter().minimum(), 0.0f);
    EXPECT_EQ(converter.level().parameter().maximum(), 100000.0f);
    EXPECT_EQ(converter.pan().parameter().minimum(), -1.0f);
    EXPECT_EQ(converter.pan().parameter().maximum(), 1.0f);
    const Gains gains = pullGains(env, converter);
    EXPECT_EQ((*gains.first)[0], 1.0f);
    EXPECT_EQ((*gains.second)[kConverterChunk - 1], 1.0f);
}

TEST(LevelPanConverter, presentsTheLevelBlockItselfWhenCentred) {
    wave::Environment env;
    LevelPanConverter converter(env);
    jump(converter.level(), 0.5f);

    Gains gains = pullGains(env, converter);
    // Equal addresses show that a centred converter presents the level's own block for both sides
    // instead of a copy.
    const wave::BasicBlock<float>* levelBlock = &converter.level().producer().outputBlock();
    EXPECT_EQ(gains.first, levelBlock);
    EXPECT_EQ(gains.second, levelBlock);
    endChunk(env);

    // Inverted, the two outputs still share one block, now holding the negated level.
    converter.invert.set(true);
    gains = pullGains(env, converter);
    EXPECT_EQ(gains.first, gains.second);
    EXPECT_NE(gains.first, &converter.level().producer().outputBlock());
    for (std::int32_t i = 0; i < kConverterChunk; ++i)
        ASSERT_EQ((*gains.first)[i], -0.5f);
    endChunk(env);

    // A pan within the tolerance of 0 still counts as centred.
    converter.invert.set(false);
    // Going by way of 0.5 makes the move to 1e-7 a large one. The assertion then confirms that the
    // tiny target was really stored, so the centred result does not come from a pan of exactly 0.
    jump(converter.pan(), 0.5f);
    jump(converter.pan(), 1e-7f);
    ASSERT_EQ(converter.pan().parameter().target(), 1e-7f);
    gains = pullGains(env, converter);
    EXPECT_EQ(gains.first, &converter.level().producer().outputBlock());
}

TEST(LevelPanConverter, reportsConstantOutputsOnlyWhenLevelAndPanAreConstant) {
    struct Case {
        float pan;
        bool isLevelRamping;
        bool isPanRamping;
        bool isConstant;
        const char* catches;
    };
    const Case cases[] = {
        {0.0f, false, false, true, "centred, constant level"},
        {0.0f, true, false, false, "centred, the level's ramp shows"},
        {0.4f, false, false, true, "panned, both constant"},
        {0.4f, true, false, false, "panned, the level's ramp shows"},
        {0.4f, false, true, false, "panned, the pan's ramp shows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        wave::Environment env;
        LevelPanConverter converter(env);
        jump(converter.pan(), c.pan);
        // A first chunk with the pan in place and the level at its start value, so that the ramps
        // set afterwards leave from a settled state.
        pullGains(env, converter);
        endChunk(env);
        // Ramps far longer than a chunk: the next block is still on its way.
        if (c.isLevelRamping) converter.level().parameter().setTarget(0.25f, 100.0f);
        if (c.isPanRamping) converter.pan().parameter().setTarget(-0.6f, 100.0f);
        pullGains(env, converter);
        EXPECT_EQ(converter.output(0).isConstant(), c.isConstant);
        EXPECT_EQ(converter.output(1).isConstant(), c.isConstant);
    }
}

// Compares two converters with equal settings, one on constant parameters and one on sources that
// deny being constant. The comparison is exact, because changing from one path to the other must
// not alter even the last bit of a gain.
TEST(LevelPanConverter, constantBlocksGiveExactlyWhatThePerSamplePathGives) {
    struct Case {
        float level;
        float pan;
        bool isInverted;
    };
    const Case cases[] = {
        {0.7f, 0.0f, false}, {0.7f, 0.0f, true},  {1.3f, 0.3f, false},
        {1.3f, -0.3f, true}, {3.1f, 1.0f, false}, {100000.0f, -1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.pan << " " << c.isInverted);
        wave::Environment env;
        LevelPanConverter fast(env);
        jump(fast.level(), c.level);
        jump(fast.pan(), c.pan);
        fast.invert.set(c.isInverted);
        // The same values from sources that never claim to be constant take the general path.
        LevelPanConverter general(env);
        VaryingSource level(env, {c.level});
        VaryingSource pan(env, {c.pan});
        general.level().setProducer(&level);
        general.pan().setProducer(&pan);
        general.invert.set(c.isInverted);

        const Gains expected = pullGains(env, general);
        // The second converter is pulled in the next tick. The expected blocks belong to the other
        // converter, which is not pulled again, so they keep their values.
        env.advance(kConverterChunk, 0);
        const Gains got = pullGains(env, fast);
        for (std::int32_t i = 0; i < kConverterChunk; ++i) {
            ASSERT_EQ((*got.first)[i], (*expected.first)[i]) << "sample " << i;
            ASSERT_EQ((*got.second)[i], (*expected.second)[i]) << "sample " << i;
        }
        // Confirms the premise of the comparison: one converter saw varying input and the other
        // constant input.
        EXPECT_FALSE(general.output(0).isConstant());
        EXPECT_TRUE(fast.output(0).isConstant());
    }
}

TEST(LevelPanConverter, followsPerSampleLevelAndPanSignals) {
    wave::Environment env;
    LevelPanConverter converter(env);
    const std::vector<float> levels = {0.0f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 0.25f, 1.5f};
    const std::vector<float> pans = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 0.0f, -0.25f, 0.75f};
    VaryingSource level(env, levels);
    VaryingSource pan(env, pans);
    converter.level().setProducer(&level);
    converter.pan().setProducer(&pan);
    converter.invert.set(true);
    const Gains gains = pullGains(env, converter);
    // Inverted gains, worked out per sample. For index 6, level 0.25 and pan -0.25 give -0.25 and
    // -(0.25 * 0.75) = -0.1875; for index 7, level 1.5 and pan 0.75 give -(1.5 * 0.25) = -0.375
    // and -1.5. All of them are exact in binary, so ASSERT_EQ is fitting, and it takes -0 and 0 as
    // equal.
    const float first[] = {-0.0f, -0.5f, -1.0f, -1.0f, 0.0f, -8.0f, -0.25f, -0.375f};
    const float second[] = {0.0f, -0.25f, -1.0f, -2.0f, -4.0f, -8.0f, -0.1875f, -1.5f};
    for (std::int32_t i = 0; i < kConverterChunk; ++i) {
        const auto k = static_cast<std::size_t>(i % 8);
        ASSERT_EQ((*gains.first)[i], first[k]) << "sample " << i;
        ASSERT_EQ((*gains.second)[i], second[k]) << "sample " << i;
    }
}

TEST(LevelPanConverter, holdsADrivenPanOutsideItsRangeAtItsEnds) {
    wave::Environment env;
    LevelPanConverter converter(env);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> levels = {1.0f, 1.0f, 1.0f, 2.0f};
    // A connected source does not pass through the parameter's own limits, so the converter has to
    // hold the pan itself. Without that, a pan of 3 would give a first gain of 1 - 3 = -2. NaN
    // counts as the centre, which leaves both gains at the level.
    const std::vector<float> pans = {-3.0f, 3.0f, nan, -1e30f};
    VaryingSource level(env, levels);
    VaryingSource pan(env, pans);
    converter.level().setProducer(&level);
    converter.pan().setProducer(&pan);
    const Gains gains = pullGains(env, converter);
    const float first[] = {1.0f, 0.0f, 1.0f, 2.0f};
    const float second[] = {0.0f, 1.0f, 1.0f, 0.0f};
    for (std::int32_t i = 0; i < kConverterChunk; ++i) {
        const auto k = static_cast<std::size_t>(i % 4);
        ASSERT_EQ((*gains.first)[i], first[k]) << "sample " << i;
        ASSERT_EQ((*gains.second)[i], second[k]) << "sample " << i;
    }
}

TEST(LevelPanConverter, staysFiniteAtTheEndsOfItsRangesAndRefusesNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float levelValue : {0.0f, 100000.0f, nan})
        for (const float panValue : {-1.0f, 1.0f, nan})
            for (const bool isInverted : {false, true}) {
                SCOPED_TRACE(testing::Message() << levelValue << " " << panValue << " " << isInverted);
                wave::Environment env;
                LevelPanConverter converter(env);
                // Starts panned instead of centred, so the pan has a way to go to either end and
                // the first chunk already uses different gains for the two sides.
                jump(converter.pan(), 0.5f);
                pullGains(env, converter);
                endChunk(env);
                // Ramping into the ends as well as standing on them.
                converter.level().parameter().setTarget(levelValue, 1.0f);
                converter.pan().parameter().setTarget(panValue, 1.0f);
                converter.invert.set(isInverted);
                // Two chunks in a row, so the gains are also checked after time has moved on from
                // the start of the ramps.
                for (int chunk = 0; chunk < 2; ++chunk) {
                    const Gains gains = pullGains(env, converter);
                    for (std::int32_t i = 0; i < kConverterChunk; ++i) {
                        ASSERT_TRUE(std::isfinite((*gains.first)[i]));
                        ASSERT_TRUE(std::isfinite((*gains.second)[i]));
                        // Panning can only lower a gain, so the level's maximum bounds both sides;
                        // fabs covers the inverted cases.
                        ASSERT_LE(std::fabs((*gains.first)[i]), 100000.0f);
                    }
                    endChunk(env);
                }
            }
}
