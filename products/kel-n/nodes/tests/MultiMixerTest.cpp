#include "products/kel-n/nodes/MultiMixer.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

/** Eight outputs, output i holding the constant i + 1. */
class Octet : public wave::MultiProducer {
public:
    explicit Octet(wave::Environment& env) : MultiProducer(env) { createOutputs(8); }

protected:
    void renderAll(std::span<wave::BasicBlock<float>* const> blocks, std::int32_t count, std::int32_t) override {
        for (std::size_t i = 0; i < blocks.size(); ++i)
            std::fill(blocks[i]->data(), blocks[i]->data() + count, static_cast<float>(i + 1));
    }
};

std::vector<float> firstSamples(wave::Environment& env, MultiMixer& mixer) {
    env.advanceTick();
    std::vector<float> v;
    for (std::int32_t k = 0; k < mixer.channelCount(); ++k)
        v.push_back(mixer.output(k).pull(64)[0]);
    env.advance(64, 0);
    return v;
}

TEST(MultiMixer, repeatsAMultiOutputSourceOverTheChannelsInOrderOrReversed) {
    struct Case { std::int32_t count; const char* catches; };
    for (const Case& c : {Case{2, "count 2: outputs 0..7, then again on 8..15"},
                          Case{-2, "count -2: each run reversed"}}) {
        SCOPED_TRACE(c.catches);
        wave::Environment env;
        Octet octet(env);
        MultiMixer mixer(env, 16);
        ASSERT_EQ(mixer.addInput(), 0);
        ASSERT_TRUE(mixer.connect(0, 0, &octet, c.count));
        const std::vector<float> v = firstSamples(env, mixer);
        for (std::int32_t k = 0; k < 16; ++k) {
            const std::int32_t output = c.count > 0 ? k % 8 : 7 - k % 8;
            EXPECT_EQ(v[static_cast<std::size_t>(k)], static_cast<float>(output + 1)) << k;
        }
    }
}

TEST(MultiMixer, passesASingleUnitInputOnAndSumsWeightedInputsChannelByChannel) {
    wave::Environment env;
    TestSignal two(env, TestSignal::Kind::constant, 2.0f);
    Octet octet(env);
    MultiMixer mixer(env, 8);
    mixer.addInput();
    ASSERT_TRUE(mixer.connect(0, 0, &two, 8));
    env.advanceTick();
    for (std::int32_t k = 0; k < 8; ++k) {
        const wave::BasicBlock<float>* out = &mixer.output(k).pull(64);
        EXPECT_EQ(out, &two.outputBlock()) << "a single unit-gain input is not copied";
    }
    env.advance(64, 0);

    mixer.addInput();
    ASSERT_TRUE(mixer.connect(1, 0, &octet, 1));
    mixer.gain(0, 3)->parameter().setTarget(0.5f, 0.0f);
    mixer.gain(1, 3)->parameter().setTarget(-0.25f, 0.0f);
    const std::vector<float> v = firstSamples(env, mixer);
    EXPECT_FLOAT_EQ(v[0], 2.0f + 1.0f);
    EXPECT_FLOAT_EQ(v[3], 2.0f * 0.5f - 0.25f * 4.0f);
}

TEST(MultiMixer, withoutInputsGivesTheSharedSilenceOnEveryChannel) {
    wave::Environment env;
    MultiMixer mixer(env, 4);
    env.advanceTick();
    for (std::int32_t k = 0; k < 4; ++k)
        EXPECT_EQ(&mixer.output(k).pull(64), &env.zeroBlock());
    env.advance(64, 0);
}

TEST(MultiMixer, raisingTheInputCountAppendsUnitGainInputsWithoutConnections) {
    wave::Environment env;
    MultiMixer mixer(env, 4);
    mixer.addInput();
    mixer.inputCount.set(3);
    ASSERT_EQ(mixer.inputRecords(), 3);
    EXPECT_EQ(mixer.gain(2, 3)->parameter().target(), 1.0f);
    EXPECT_EQ(mixer.gain(2, 3)->parameter().minimum(), -1.0f);
    EXPECT_EQ(mixer.connection(2, 0)->count, 0);
    mixer.inputCount.set(1);
    EXPECT_EQ(mixer.inputRecords(), 1);
}

TEST(MultiMixer, refusesASeventeenthInputAndKeepsCountAndListEqual) {
    wave::Environment env;
    MultiMixer mixer(env, 2);
    for (std::int32_t i = 0; i < 16; ++i)
        ASSERT_EQ(mixer.addInput(), i);
    EXPECT_EQ(mixer.addInput(), -1);
    EXPECT_EQ(mixer.inputCount.get(), 16);
    EXPECT_EQ(mixer.inputRecords(), 16);
}

TEST(MultiMixer, refusesEmptyOrStrayRunsAndLeavesTheSlotAsItWas) {
    wave::Environment env;
    TestSignal one(env, TestSignal::Kind::constant, 1.0f);
    Octet octet(env);
    MultiMixer mixer(env, 4);
    mixer.addInput();
    ASSERT_TRUE(mixer.connect(0, 0, &one, 2));
    struct Case { std::int32_t input; std::int32_t channel; wave::Producer* producer; std::int32_t count; const char* catches; };
    const Case cases[] = {
        {0, 0, &one, 0, "an empty run"},
        {0, 0, nullptr, 2, "no producer"},
        {0, 3, &one, 2, "a run past the last channel"},
        {0, 4, &one, 1, "a channel that does not exist"},
        {1, 0, &one, 1, "an input that does not exist"},
        {0, 0, &one, -1, "a negative count for a plain producer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_FALSE(mixer.connect(c.input, c.channel, c.producer, c.count));
        EXPECT_EQ(mixer.connection(0, 0)->producer, &one);
        EXPECT_EQ(mixer.connection(0, 0)->count, 2);
    }
    EXPECT_FALSE(mixer.connect(0, 0, static_cast<wave::MultiProducer*>(nullptr), 1));
    EXPECT_FALSE(mixer.connect(0, 0, &octet, 0));
}

TEST(MultiMixer, rendersAChannelNoRunCoversAsSilenceAndMovesOn) {
    wave::Environment env;
    TestSignal one(env, TestSignal::Kind::constant, 1.0f);
    MultiMixer mixer(env, 4);
    mixer.addInput();
    ASSERT_TRUE(mixer.connect(0, 0, &one, 1));
    ASSERT_TRUE(mixer.connect(0, 2, &one, 1));
    // Channels 1 and 3 have no run: the gather once stood still on them for ever.
    const std::vector<float> v = firstSamples(env, mixer);
    EXPECT_EQ(v, (std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f}));
}

} // namespace
