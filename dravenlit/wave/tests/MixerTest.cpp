/*
 * Checks a mixer that scales each input by its own gain and combines the results. Plain sums of up
 * to sixteen connected inputs take a summing path, and isSumming tells which path applies; other
 * operations, more inputs or a gap take a general path. Gains reach the mixer through buses, which
 * the fixture can link to signals of its own choice and the tests can also ramp or set directly.
 * Comparing block addresses shows where the mixer passes a block on or returns silence without
 * mixing.
 */
#include "dravenlit/wave/Mixer.h"

#include "dravenlit/wave/Environment.h"

#include "SignalNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using signalnodes::pullChunk;
using signalnodes::SignalProducer;
using wave::Environment;

namespace {

constexpr std::int32_t kMixerChunk = 8;

const std::vector<float> kSignals[] = {
    {0.5f, -1.0f, 0.25f, 2.0f, -0.75f, 1.5f, 0.0f, -2.0f},
    {1.0f, 0.5f, -0.5f, 0.25f, 3.0f, -1.0f, 0.125f, 1.0f},
    {-0.25f, 2.0f, 1.0f, -3.0f, 0.5f, 0.5f, -1.5f, 4.0f},
    {2.0f, 2.0f, -2.0f, 0.0f, 1.0f, -0.5f, 0.75f, 0.25f},
};

const std::vector<float> kRampingGain = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};

/** A mixer whose inputs are signals and whose gains are signal producers linked to the buses, so that each
    gain may be any per-sample signal with any constant flag. */
class MixerFixture : public ::testing::Test {
protected:
    // One gain of a case: its samples, repeated as needed, and the constant flag its producer will
    // report.
    struct Gain {
        std::vector<float> samples;
        bool isConstant;
    };

    static Gain constant(float g) { return {{g}, true}; }
    static Gain ramp() { return {kRampingGain, false}; }

    // Inputs beyond the fourth reuse the signals from the start, so input 5 plays signal 1. The
    // fixture keeps ownership of the producers, while the mixer and its buses get plain pointers.
    void build(const std::vector<Gain>& gains) {
        for (std::size_t i = 0; i < gains.size(); ++i) {
            inputs.push_back(std::make_unique<SignalProducer>(env, kSignals[i % std::size(kSignals)]));
            gainSignals.push_back(
                std::make_unique<SignalProducer>(env, gains[i].samples, gains[i].isConstant));
            ASSERT_EQ(mixer.addInput(inputs.back().get(), 1.0f), static_cast<std::int32_t>(i));
            // Linking a producer takes the place of the bus's own parameter, so the 1.0 given to
            // addInput has no say in these cases.
            mixer.gain(static_cast<std::int32_t>(i))->setProducer(gainSignals.back().get());
        }
    }

    // Repeats the samples without end, so a gain given as a single value covers the whole chunk.
    static float at(const std::vector<float>& samples, std::int32_t i) {
        return samples[static_cast<std::size_t>(i) % samples.size()];
    }

    float x(std::size_t input, std::int32_t i) const { return at(kSignals[input % std::size(kSignals)], i); }

    // Declared first, so it outlives the mixer and the producers that are built on it.
    Environment env;
    Mixer mixer{env, 0};
    std::vector<std::unique_ptr<SignalProducer>> inputs;
    std::vector<std::unique_ptr<SignalProducer>> gainSignals;
};

} // namespace

TEST_F(MixerFixture, passesASingleInputAtUnityGainOnWithoutACopy) {
    SignalProducer in(env, kSignals[0], true);
    ASSERT_EQ(mixer.addInput(&in, 1.0f), 0);
    EXPECT_TRUE(mixer.isSumming());

    env.advanceTick();
    const wave::BasicBlock<float>& out = mixer.pull(kMixerChunk);
    EXPECT_EQ(&out, &in.outputBlock());
    EXPECT_TRUE(mixer.isConstant()) << "a constant input at a constant gain";
    env.advance(kMixerChunk, 0);

    // Within 1.1920929e-7 of 1 is unity as well.
    SignalProducer nearlyOne(env, {1.0000001f}, true);
    // The literal rounds to the next float above 1, which is 1 + 1.1920929e-7, so this tests the
    // very edge of the tolerance with the edge included.
    mixer.gain(0)->setProducer(&nearlyOne);
    env.advanceTick();
    const wave::BasicBlock<float>& nearlyUnity = mixer.pull(kMixerChunk);
    EXPECT_EQ(&nearlyUnity, &in.outputBlock());
}

TEST_F(MixerFixture, sumsAnyNumberOfInputsOnTheSummingPath) {
    struct Case {
        std::vector<Gain> gains;
        const char* catches;
    };
    // The first three inputs are mixed as a group and the rest in groups of up to three, so the
    // cases with four, five and six inputs leave one, two and three over. Constant and ramping
    // gains are mixed because they may be multiplied in different loops.
    const Case cases[] = {
        {{constant(0.5f)}, "one input, constant gain"},
        {{ramp()}, "one input, per-sample gain"},
        {{constant(1.0f), constant(1.0f)}, "two inputs at unity"},
        {{constant(0.5f), constant(-2.0f)}, "two inputs, constant gains"},
        {{constant(1.0f), ramp()}, "two inputs, one gain ramping"},
        {{constant(0.5f), constant(1.5f), constant(0.25f)}, "three inputs, constant gains"},
        {{constant(0.5f), ramp(), constant(0.25f)}, "three inputs, one ramping"},
        {{constant(0.5f), constant(1.5f), constant(0.25f), ramp()}, "a single input after the first three"},
        {{ramp(), constant(1.5f), constant(0.25f), constant(2.0f), ramp()}, "a pair after the first three"},
        {{constant(1.0f), constant(1.5f), constant(0.25f), constant(2.0f), ramp(), constant(-1.0f)},
         "a group of three after the first three"},
        {std::vector<Gain>(16, constant(0.75f)), "sixteen inputs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        inputs.clear();
        gainSignals.clear();
        // Takes the mixer back to no inputs, so that the indices build expects start at 0 again.
        mixer.inputCount.set(0);
        build(c.gains);
        ASSERT_TRUE(mixer.isSumming());

        const std::vector<float> out = pullChunk(env, mixer, kMixerChunk);
        for (std::int32_t i = 0; i < kMixerChunk; ++i) {
            // Summed in double as a reference. For two inputs with gains 0.5 and -2, sample 0 is
            // 0.5 * 0.5 - 2 * 1 = -1.75.
            double expected = 0.0;
            for (std::size_t k = 0; k < c.gains.size(); ++k)
                expected += static_cast<double>(x(k, i)) * at(c.gains[k].samples, i);
            EXPECT_NEAR(out[static_cast<std::size_t>(i)], expected, 1e-5) << "sample " << i;
        }
    }
}

// A gain that is constant at 0 lets the mixer skip the pull of its input, which saves the whole
// branch behind it. Once no input is left, the shared zero block comes back and counts as
// constant.
TEST_F(MixerFixture, aConstantZeroGainLeavesItsInputUnrendered) {
    build({constant(0.0f), constant(0.5f)});
    pullChunk(env, mixer, kMixerChunk);
    EXPECT_EQ(inputs[0]->renders, 0);
    EXPECT_EQ(inputs[1]->renders, 1);

    gainSignals[1]->setSamples({0.0f}, true);
    env.advanceTick();
    EXPECT_EQ(&mixer.pull(kMixerChunk), &env.zeroBlock());
    EXPECT_TRUE(mixer.isConstant());
    EXPECT_EQ(inputs[1]->renders, 1);
}

TEST_F(MixerFixture, aGainRampingToZeroMultipliesUntilItSettlesThenDropsTheInput) {
    const std::vector<float> signal = {1.0f, -1.0f, 0.5f, 2.0f};
    SignalProducer in(env, signal);
    mixer.addInput(&in, 1.0f);
    // Renders the gain once at 1, so that the assignment below ramps instead of jumping.
    pullChunk(env, mixer, 256);

    mixer.gain(0)->assign(0.0f);
    int rampChunks = 0;
    bool isSilent = false;
    // The limit of 64 chunks only keeps the loop from running on if the gain should fail to
    // settle.
    for (int chunk = 0; chunk < 64 && !isSilent; ++chunk) {
        env.advanceTick();
        const wave::BasicBlock<float>& out = mixer.pull(256);
        // The zero block itself is the sign that the gain has settled; a block that merely holds
        // zeros would not do.
        isSilent = &out == &env.zeroBlock();
        if (!isSilent) {
            ++rampChunks;
            // The gain rendered for this chunk while the mixer pulled it.
            const wave::BasicBlock<float>& g = mixer.gain(0)->producer().outputBlock();
            EXPECT_FALSE(mixer.isConstant()) << "a ramping gain makes the output vary";
            // The comparison is exact: with one input, each output sample is a single product of
            // signal and gain.
            for (std::int32_t i = 0; i < 256; ++i)
                ASSERT_EQ(out[i], at(signal, i) * g[i]) << "chunk " << chunk << ", sample " << i;
        }
        env.advance(256, 0);
    }
    EXPECT_GT(rampChunks, 0);
    ASSERT_TRUE(isSilent) << "the gain settles at 0";
    const int rendersAtZero = in.renders;
    pullChunk(env, mixer, 256);
    EXPECT_EQ(in.renders, rendersAtZero) << "a silent input is no longer rendered";
}

TEST_F(MixerFixture, combinesInputsByEveryOperationOnTheGeneralPath) {
    const std::vector<float> first = {2.0f, -3.0f, 1.0f, 0.5f, 4.0f, -1.0f, 0.0f, 6.0f};
    const std::vector<float> second = {4.0f, 1.5f, 0.0f, -0.25f, 2.0f, 0.5f, 3.0f, -2.0f};
    struct Case {
        Mixer::Operation operation;
        float gain0;
        float gain1;
        std::vector<float> expected;
    };
    // Difference, Maximum and Minimum work on the signed products: 2 * 1 - 4 * 0.5 = 0. The ratios
    // divide the magnitudes, each times its gain, first by second. In Ratio a silent side counts
    // as 1e-9, so 1 over 0 gives 1e9. LimitedRatio keeps to 0 to 1: 3 / 1.5 = 2 becomes 1, a
    // silent divisor gives 0, and a gain of -1 gives 0 as well. An unknown operation yields the
    // first input times its gain.
    const Case cases[] = {
        {Mixer::Operation::Difference, 1.0f, 0.5f, {0.0f, -3.75f, 1.0f, 0.625f, 3.0f, -1.25f, -1.5f, 7.0f}},
        {Mixer::Operation::PeakMagnitude, 1.0f, 1.0f, {4.0f, 3.0f, 1.0f, 0.5f, 4.0f, 1.0f, 3.0f, 6.0f}},
        {Mixer::Operation::PeakMagnitude, 0.5f, 2.0f, {8.0f, 3.0f, 0.5f, 0.5f, 4.0f, 1.0f, 6.0f, 4.0f}},
        {Mixer::Operation::Product, 2.0f, 0.5f, {8.0f, -4.5f, 0.0f, -0.125f, 8.0f, -0.5f, 0.0f, -12.0f}},
        {Mixer::Operation::LimitedRatio, 1.0f, 1.0f, {0.5f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f}},
        {Mixer::Operation::LimitedRatio, -1.0f, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {Mixer::Operation::Ratio, 1.0f, 1.0f, {0.5f, 2.0f, 1e9f, 2.0f, 2.0f, 2.0f, 1e-9f / 3.0f, 3.0f}},
        {Mixer::Operation::Maximum, 1.0f, 1.0f, {4.0f, 1.5f, 1.0f, 0.5f, 4.0f, 0.5f, 3.0f, 6.0f}},
        {Mixer::Operation::Maximum, 1.0f, -1.0f, {2.0f, -1.5f, 1.0f, 0.5f, 4.0f, -0.5f, 0.0f, 6.0f}},
        {Mixer::Operation::Minimum, 1.0f, 1.0f, {2.0f, -3.0f, 0.0f, -0.25f, 2.0f, -1.0f, 0.0f, -2.0f}},
        {static_cast<Mixer::Operation>(42), 0.5f, 1.0f, {1.0f, -1.5f, 0.5f, 0.25f, 2.0f, -0.5f, 0.0f, 3.0f}},
    };
    SignalProducer a(env, first);
    SignalProducer b(env, second);
    mixer.addInput(&a, 1.0f);
    mixer.addInput(&b, 1.0f);
    // Without the wider range, the gains of 2 and -1 would be clamped.
    mixer.setGainRange(-4.0f, 4.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.operation));
        SCOPED_TRACE(c.gain0);
        mixer.operation.set(c.operation);
        ASSERT_FALSE(mixer.isSumming());
        // A ramp time of 0 makes the gain jump; these gains were rendered by earlier cases and
        // would otherwise ramp into the expected values.
        mixer.gain(0)->parameter().setTarget(c.gain0, 0.0f);
        mixer.gain(1)->parameter().setTarget(c.gain1, 0.0f);
        const std::vector<float> out = pullChunk(env, mixer, kMixerChunk);
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_FLOAT_EQ(out[i], c.expected[i]) << "sample " << i;
    }
}

TEST_F(MixerFixture, theHeldRatioKeepsThePreviousRatioWhileTheDivisorIsSilentAcrossChunks) {
    SignalProducer a(env, {6.0f, 6.0f, 6.0f, 6.0f});
    SignalProducer b(env, {2.0f, 3.0f, 0.0f, 1e-10f});
    mixer.addInput(&a, 1.0f);
    mixer.addInput(&b, 1.0f);
    mixer.operation.set(Mixer::Operation::HeldRatio);
    // The held ratio starts at 1, which is what comes out until the divisor first carries a
    // signal.
    EXPECT_EQ(mixer.heldRatio(), 1.0f);

    // 6 / 2 = 3 and 6 / 3 = 2; then the divisors 0 and 1e-10 both count as silent and the 2 is
    // held.
    EXPECT_EQ(pullChunk(env, mixer, 4), (std::vector<float>{3.0f, 2.0f, 2.0f, 2.0f}));
    EXPECT_EQ(mixer.heldRatio(), 2.0f);

    b.setSamples({0.0f, 4.0f}, false);
    // The two divisor samples repeat: 0 holds the 2 from the last chunk, 6 / 4 gives 1.5, the next
    // 0 holds that, and 4 gives 1.5 again.
    EXPECT_EQ(pullChunk(env, mixer, 4), (std::vector<float>{2.0f, 1.5f, 1.5f, 1.5f}))
        << "the first sample of a chunk holds the last ratio of the one before";
}

TEST_F(MixerFixture, theGeneralPathSkipsUnconnectedInputsAndTakesMoreThanSixteen) {
    std::vector<std::unique_ptr<SignalProducer>> many;
    for (int i = 0; i < 17; ++i) {
        many.push_back(std::make_unique<SignalProducer>(env, std::vector<float>{static_cast<float>(i + 1)}));
        mixer.addInput(many.back().get(), 0.5f);
    }
    EXPECT_FALSE(mixer.isSumming()) << "17 inputs";
    std::vector<float> out = pullChunk(env, mixer, kMixerChunk);
    // Input i plays the steady value i + 1, so the sum of 1 to 17 is 153 and half of it 76.5.
    EXPECT_FLOAT_EQ(out[3], 0.5f * (17.0f * 18.0f / 2.0f));

    mixer.inputCount.set(16);
    EXPECT_TRUE(mixer.isSumming());
    mixer.setInput(3, nullptr);
    EXPECT_FALSE(mixer.isSumming()) << "an unconnected input";
    out = pullChunk(env, mixer, kMixerChunk);
    // Input 3 carried the value 4, so 136 - 4 = 132 remains, and half of that is 66. The gap must
    // be skipped without shifting the other gains.
    EXPECT_FLOAT_EQ(out[0], 0.5f * (16.0f * 17.0f / 2.0f - 4.0f));

    for (std::int32_t i = 0; i < 16; ++i)
        mixer.setInput(i, nullptr);
    mixer.operation.set(Mixer::Operation::Maximum);
    env.advanceTick();
    EXPECT_EQ(&mixer.pull(kMixerChunk), &env.zeroBlock()) << "no input connected";
}

TEST_F(MixerFixture, theInputCountMakesAndDeletesInputsAndRefusesANegativeCount) {
    Mixer made(env, 3);
    EXPECT_EQ(made.inputCount.get(), 3);
    EXPECT_FALSE(made.isSumming()) << "inputs not yet connected";
    for (std::int32_t i = 0; i < 3; ++i) {
        ASSERT_NE(made.gain(i), nullptr);
        EXPECT_EQ(made.gain(i)->parameter().target(), 1.0f);
        EXPECT_EQ(made.input(i), nullptr);
    }
    EXPECT_EQ(made.gain(3), nullptr);
    EXPECT_FALSE(made.setInput(3, nullptr));
    EXPECT_FALSE(made.setInput(-1, nullptr));

    // A negative count is refused and the three inputs stay; a smaller valid count then removes
    // inputs from the end.
    made.inputCount.set(-2);
    EXPECT_EQ(made.inputCount.get(), 3);
    made.inputCount.set(1);
    EXPECT_EQ(made.gain(1), nullptr);

    // The constructor has no earlier count to keep, so a negative one becomes 0.
    Mixer negative(env, -5);
    EXPECT_EQ(negative.inputCount.get(), 0);
}

// An added gain widens the range of its own parameter as far as it needs, while the range set on
// the mixer stays the start for later inputs. So the gain of -0.5 gets -0.5 to 2, and the input
// made after it gets 0 to 2 again.
TEST_F(MixerFixture, gainRangesWidenForAddedGainsAndApplyToEveryInput) {
    SignalProducer in(env, {1.0f});
    EXPECT_EQ(mixer.addInput(&in, 2.5f), 0);
    const FloatParameter& first = mixer.gain(0)->parameter();
    EXPECT_EQ(first.target(), 2.5f);
    EXPECT_EQ(first.maximum(), 2.5f);
    EXPECT_EQ(first.minimum(), 0.0f);
    EXPECT_EQ(pullChunk(env, mixer, kMixerChunk)[0], 2.5f) << "a new input's gain jumps";

    // A gain that is not finite is refused with -1 before any input is made, so the count stays at
    // 1.
    EXPECT_EQ(mixer.addInput(&in, std::numeric_limits<float>::quiet_NaN()), -1);
    EXPECT_EQ(mixer.addInput(&in, std::numeric_limits<float>::infinity()), -1);
    EXPECT_EQ(mixer.inputCount.get(), 1);

    EXPECT_FALSE(mixer.setGainRange(1.0f, 0.5f));
    EXPECT_FALSE(mixer.setGainRange(std::numeric_limits<float>::quiet_NaN(), 1.0f));
    EXPECT_TRUE(mixer.setGainRange(0.0f, 2.0f));
    EXPECT_EQ(first.target(), 2.0f) << "a target above the new range jumps inside";
    EXPECT_EQ(mixer.addInput(&in, -0.5f), 1);
    const FloatParameter& second = mixer.gain(1)->parameter();
    EXPECT_EQ(second.minimum(), -0.5f);
    EXPECT_EQ(second.maximum(), 2.0f);
    mixer.inputCount.set(3);
    EXPECT_EQ(mixer.gain(2)->parameter().maximum(), 2.0f) << "a new input takes the mixer's range";
    EXPECT_EQ(mixer.gain(2)->parameter().minimum(), 0.0f);
}
