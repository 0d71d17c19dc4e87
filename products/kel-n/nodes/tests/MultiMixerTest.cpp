/*
 * Exercises a mixer that sums up to sixteen inputs into several output channels, each input having
 * a gain per channel and runs of connections that assign producers to channels. Test sources with
 * known values make each channel's sum predictable. Rendering follows one pattern: advance the
 * tick, pull every channel with the same count, then advance the time. Covered are the channel
 * mapping, forwarding without a copy, bit-exact summing, remapping after a render, and the refusal
 * of bad connections.
 */
#include "products/kel-n/nodes/MultiMixer.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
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

/** Four outputs of fixed noise, a different stretch on each; rendering leaves it in place. */
class NoiseQuad : public wave::MultiProducer {
public:
    explicit NoiseQuad(wave::Environment& env) : MultiProducer(env) { createOutputs(4); }

protected:
    void renderAll(std::span<wave::BasicBlock<float>* const> blocks, std::int32_t count, std::int32_t) override {
        for (wave::BasicBlock<float>* block : blocks)
            for (std::int32_t i = 0; i < count; ++i) {
                // One generator runs on through all outputs and chunks, wrapping at 32 bits, which
                // is well defined for unsigned values. The shift keeps the upper 24 bits, which a
                // float holds exactly, and the scale brings them to -0.5 up to just below 0.5.
                seed = seed * 1664525u + 1013904223u;
                (*block)[i] = static_cast<float>(seed >> 8) * (1.0f / 16777216.0f) - 0.5f;
            }
    }

private:
    std::uint32_t seed = 7;
};

// Renders one 64-sample chunk on every channel and keeps sample 0 of each. All channels are pulled
// before the time advances, so they belong to the same tick, and each call moves the environment
// on by one chunk.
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
            // For channel 10, 10 % 8 = 2: in order that is output 2 with the value 3, reversed it
            // is output 5 with the value 6.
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
        // All eight channels hand out the source's own block, which only an address comparison can
        // show.
        const wave::BasicBlock<float>* out = &mixer.output(k).pull(64);
        EXPECT_EQ(out, &two.outputBlock()) << "a single unit-gain input is not copied";
    }
    env.advance(64, 0);

    mixer.addInput();
    ASSERT_TRUE(mixer.connect(1, 0, &octet, 1));
    mixer.gain(0, 3)->parameter().setTarget(0.5f, 0.0f);
    mixer.gain(1, 3)->parameter().setTarget(-0.25f, 0.0f);
    const std::vector<float> v = firstSamples(env, mixer);
    // Channel 0 keeps unit gains, so 2 + 1 = 3. On channel 3 the terms 2 x 0.5 and -0.25 x 4
    // cancel to 0, which fails if either gain lands on another channel.
    EXPECT_FLOAT_EQ(v[0], 2.0f + 1.0f);
    EXPECT_FLOAT_EQ(v[3], 2.0f * 0.5f - 0.25f * 4.0f);
}

// Channels whose gains all rest are gathered and mixed together; a channel with a ramping gain takes the
// general step in the same chunk. Both must give the plain loop's sums, term by term in input order.
TEST(MultiMixer, sumsBitForBitAsAPlainLoopWhetherGainsRestRampOrAreZero) {
    struct Case { std::int32_t count; std::int32_t rampingChannel; const char* catches; };
    const Case cases[] = {
        {32, -1, "every gain at rest: the gathered pass"},
        {7, -1, "a chunk that is no multiple of the vector width"},
        {256, 3, "one channel ramping beside resting ones"},
        {1, 5, "a one-sample chunk with a ramp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        wave::Environment env;
        NoiseQuad a(env), b(env);
        TestSignal ramp(env, TestSignal::Kind::ramp);
        MultiMixer mixer(env, 8);
        for (std::int32_t j = 0; j < 3; ++j)
            ASSERT_EQ(mixer.addInput(), j);
        // Both noise sources start from the same seed and carry equal signals; reversing the
        // second puts different outputs together on each channel. The plain ramp covers only
        // channels 2 to 5, so channels with two and with three inputs occur side by side.
        ASSERT_TRUE(mixer.connect(0, 0, &a, 2));
        ASSERT_TRUE(mixer.connect(1, 0, &b, -2));
        ASSERT_TRUE(mixer.connect(2, 2, &ramp, 4));
        // Each gain differs from its neighbours, so a mixed-up input or channel changes the sum.
        // Input 0 on channel 0 gets 0.3 x 0 - 0.07 x 0 = 0, which makes the second input the first
        // term there.
        for (std::int32_t j = 0; j < 3; ++j)
            for (std::int32_t k = 0; k < 8; ++k)
                mixer.gain(j, k)->parameter().setTarget(0.3f * static_cast<float>(j) - 0.07f * static_cast<float>(k), 0.0f);
        mixer.gain(1, 6)->parameter().setTarget(0.0f, 0.0f); // a silent term is left out
        if (c.rampingChannel >= 0)
            mixer.gain(0, c.rampingChannel)->parameter().setTarget(-0.8f, 50.0f);
        for (std::int32_t chunk = 0; chunk < 3; ++chunk) {
            env.advanceTick();
            for (std::int32_t k = 0; k < 8; ++k) {
                const float* out = mixer.output(k).pull(c.count).data();
                const std::int32_t inputs = k >= 2 && k < 6 ? 3 : 2;
                // The source blocks are read after the pull has filled them and before the time
                // advances. The third pointer is used only on channels 2 to 5, where three inputs
                // are connected.
                const float* x[3] = {a.output(k % 4).outputBlock().data(), b.output(3 - k % 4).outputBlock().data(),
                                     ramp.outputBlock().data()};
                for (std::int32_t i = 0; i < c.count; ++i) {
                    float v = 0.0f;
                    bool isFirst = true;
                    for (std::int32_t j = 0; j < inputs; ++j) {
                        const FloatParameterSource& g = *mixer.gain(j, k);
                        // A moving gain has a value per sample, found in its output block; a
                        // resting one is fully described by its target.
                        const float gi = k == c.rampingChannel && j == 0 ? g.outputBlock()[i] : g.parameter().target();
                        if (gi == 0.0f) continue;
                        // The first term is assigned, not added to zero: 0.0f + -0.0f is +0.0f, so
                        // adding would lose the sign of a negative zero and break the bit
                        // comparison.
                        v = isFirst ? x[j][i] * gi : x[j][i] * gi + v;
                        isFirst = false;
                    }
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(v))
                        << "chunk " << chunk << " channel " << k << " sample " << i;
                }
            }
            env.advance(c.count, 0);
        }
    }
}

// The channel map is made at the first render: every later connection must remake it, for a plain producer
// and for a multi-output source alike, whether it fills an empty slot or replaces a run.
TEST(MultiMixer, remakesTheChannelMapForAConnectionMadeAfterARender) {
    wave::Environment env;
    TestSignal two(env, TestSignal::Kind::constant, 2.0f);
    TestSignal three(env, TestSignal::Kind::constant, 3.0f);
    TestSignal four(env, TestSignal::Kind::constant, 4.0f);
    Octet octet(env);
    // Exactly one of the two pointers is set, and it selects the connect overload; sums holds the
    // expected first sample of both channels.
    struct Step {
        wave::Producer* producer;
        wave::MultiProducer* source;
        std::int32_t count;
        std::vector<float> sums;
        const char* catches;
    };
    // Input 0 always adds 2 to channel 0, and each step replaces what the one before left in input
    // 1, so their order matters. The second step gives 2 + 4 = 6 and 4. In the last, only outputs
    // 0 and 1 fit two channels and the reversal stays within them: 2 + 2 = 4 and 1, not values
    // from the octet's far end.
    const Step steps[] = {
        {&three, nullptr, 1, {5.0f, 0.0f}, "a producer in an empty slot"},
        {&four, nullptr, 2, {6.0f, 4.0f}, "a producer replacing a run"},
        {nullptr, &octet, 1, {3.0f, 2.0f}, "a source replacing a producer"},
        {nullptr, &octet, -1, {4.0f, 1.0f}, "the source reversed"},
    };
    MultiMixer mixer(env, 2);
    mixer.addInput();
    mixer.addInput();
    ASSERT_TRUE(mixer.connect(0, 0, &two, 1));
    // This render makes the first channel map; without it, the first step would not test a remake.
    EXPECT_EQ(firstSamples(env, mixer), (std::vector<float>{2.0f, 0.0f}));
    for (const Step& s : steps) {
        SCOPED_TRACE(s.catches);
        ASSERT_TRUE(s.producer != nullptr ? mixer.connect(1, 0, s.producer, s.count)
                                          : mixer.connect(1, 0, s.source, s.count));
        EXPECT_EQ(firstSamples(env, mixer), s.sums);
    }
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
    // Setting the property resizes the input list itself: two inputs join the one added above, and
    // setting it to 1 further down removes them again.
    mixer.inputCount.set(3);
    ASSERT_EQ(mixer.inputRecords(), 3);
    EXPECT_EQ(mixer.gain(2, 3)->parameter().target(), 1.0f);
    EXPECT_EQ(mixer.gain(2, 3)->parameter().minimum(), -1.0f);
    // A count of 0 marks a slot without a connection.
    EXPECT_EQ(mixer.connection(2, 0)->count, 0);
    mixer.inputCount.set(1);
    EXPECT_EQ(mixer.inputRecords(), 1);
}

TEST(MultiMixer, refusesASeventeenthInputAndKeepsCountAndListEqual) {
    wave::Environment env;
    MultiMixer mixer(env, 2);
    for (std::int32_t i = 0; i < 16; ++i)
        ASSERT_EQ(mixer.addInput(), i);
    // A full mixer answers -1 in place of an index, and the property must not count the refused
    // input.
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
    // Each row breaks one rule; the third starts on a valid channel, but 3 + 2 = 5 exceeds the
    // four channels. The valid run made above must survive every refusal with its producer and
    // count.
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
    // The cast picks the overload for multi-output sources, since a bare nullptr would fit both.
    EXPECT_FALSE(mixer.connect(0, 0, static_cast<wave::MultiProducer*>(nullptr), 1));
    EXPECT_FALSE(mixer.connect(0, 0, &octet, 0));
}

TEST(MultiMixer, rendersAChannelNoRunCoversAsSilenceAndMovesOn) {
    wave::Environment env;
    TestSignal one(env, TestSignal::Kind::constant, 1.0f);
    MultiMixer mixer(env, 4);
    mixer.addInput();
    // Two one-channel runs leave a gap between them at channel 1 and another after the last run at
    // channel 3.
    ASSERT_TRUE(mixer.connect(0, 0, &one, 1));
    ASSERT_TRUE(mixer.connect(0, 2, &one, 1));
    // Channels 1 and 3 have no run: the gather once stood still on them for ever.
    const std::vector<float> v = firstSamples(env, mixer);
    EXPECT_EQ(v, (std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f}));
}

} // namespace
