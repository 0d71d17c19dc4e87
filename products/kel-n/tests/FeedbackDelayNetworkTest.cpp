/*
 * Checks the delay network's loop gains, its mixer routing, the Hadamard matrix and the closed
 * feedback loop. Gains are read straight from the mixer's parameters; signals are pulled in short
 * blocks from sources whose output is known sample by sample, so a value read back tells which
 * output and which gains it passed through. A test that renders calls advanceTick before it pulls,
 * and advance with the pulled count before it moves on to another chunk.
 */
#include "products/kel-n/FeedbackDelayNetwork.h"
#include "products/kel-n/HadamardFeedbackMatrix.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/FloatParameterSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

/** M outputs, output i holding the constant i + 1. */
class Numbered : public wave::MultiProducer {
public:
    Numbered(wave::Environment& env, std::int32_t m) : MultiProducer(env) { createOutputs(m); }

protected:
    void renderAll(std::span<wave::BasicBlock<float>* const> blocks, std::int32_t count,
                   std::int32_t) override {
        // Counting from 1 keeps output 0 apart from a row that received nothing and reads 0.
        for (std::size_t i = 0; i < blocks.size(); ++i)
            std::fill_n(blocks[i]->data(), count, static_cast<float>(i + 1));
    }
};

/** A unit impulse at the first sample of the first chunk, silence after. */
class Impulse : public wave::Producer {
public:
    explicit Impulse(wave::Environment& env) : Producer(env, 0) {}

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        // The fill comes first, since it would wipe out the impulse if it ran after it.
        std::fill_n(block->data(), count, 0.0f);
        if (!fired) block->data()[0] = 1.0f;
        fired = true;
    }

private:
    // Nothing here clears it again, so one object gives one impulse, however many blocks it
    // renders.
    bool fired = false;
};

std::vector<float> lengths(std::int32_t n, float ms) {
    return std::vector<float>(static_cast<std::size_t>(n), ms);
}

/** The first sample of every mixer row in one tick. */
std::vector<float> rows(wave::Environment& env, FeedbackDelayNetwork& network) {
    // The rows are pulled within one tick, so they show the same 16 samples of the source; advance
    // then moves on by that same count.
    env.advanceTick();
    std::vector<float> v;
    for (std::int32_t i = 0; i < network.delayCount(); ++i)
        v.push_back(network.inputMixer().output(i).pull(16)[0]);
    env.advance(16, 0);
    return v;
}

float mixerGain(FeedbackDelayNetwork& network, std::int32_t input, std::int32_t row) {
    // Reads the parameter's target, so a gain can be checked right after it is set, with no block
    // rendered in between.
    return network.inputMixer().gain(input, row)->parameter().target();
}

TEST(FeedbackDelayNetwork, loopGainIsSixtyDecibelsOverTheDecayTime) {
    wave::Environment env;
    const std::vector<float> maxima = lengths(2, 500.0f);
    FeedbackDelayNetwork network(env, 2, maxima,
                                 FeedbackDelayNetwork::kFeedback | FeedbackDelayNetwork::kExternalInput);
    struct Case {
        float length;
        float decay;
        float heldLength;
        float gain;
        const char* catches;
    };
    // g = 10^(-3L/T): 100 ms in 1000 ms gives 10^-0.3 = 0.501, the held 500 ms gives 10^-1.5 =
    // 0.0316, and 100 ms in 300 ms gives 10^-1 = 0.1. One network serves the cases in turn, so
    // each starts from the settings its predecessor left.
    for (const Case& c :
         {Case{100.0f, 1000.0f, 100.0f, 0.50118723f, "10^(-3L/T)"},
          Case{0.0f, 1000.0f, 0.0f, 1.0f, "no length, no loss"},
          Case{900.0f, 1000.0f, 500.0f, 0.031622775f, "a length beyond the maximum is held at 500 ms"},
          Case{100.0f, 300.0f, 100.0f, 0.1f, "a decay time change recomputes"}}) {
        SCOPED_TRACE(c.catches);
        network.decayTime.set(c.decay);
        network.delay(1).length.set(c.length);
        EXPECT_EQ(network.delay(1).length.get(), c.heldLength);
        EXPECT_FLOAT_EQ(network.delay(1).gain(), c.gain);
        EXPECT_FLOAT_EQ(mixerGain(network, 0, 1), c.gain) << "external input: input gain 1 x g";
    }
    // The last case left a decay time of 300 ms, so it is put back. EXPECT_EQ then demands the
    // exact float, where EXPECT_FLOAT_EQ above allows a few steps of rounding.
    network.decayTime.set(1000.0f);
    network.delay(1).length.set(100.0f);
    EXPECT_EQ(network.delay(1).gain(), 0.50118723f) << "exactly 10^-0.3";
    network.delay(1).inputGain.set(0.5f);
    EXPECT_FLOAT_EQ(mixerGain(network, 0, 1), 0.5f * network.delay(1).gain());
}

TEST(FeedbackDelayNetwork, columnsCountAfterTheExternalInputAndCarryTheLoopGain) {
    struct Case {
        std::int32_t flags;
        std::int32_t firstMixerInput;
        const char* catches;
    };
    for (const Case& c : {Case{3, 1, "with an external input callers' columns start at mixer input 1"},
                          Case{0, 0, "without one at 0"}}) {
        SCOPED_TRACE(c.catches);
        wave::Environment env;
        const std::vector<float> maxima = lengths(2, 500.0f);
        FeedbackDelayNetwork network(env, 2, maxima, c.flags);
        // Bit 0 of the flags decides whether the lines are feedback lines.
        EXPECT_EQ(network.delay(0).line().isFeedback(), (c.flags & 1) != 0);
        Numbered source(env, 2);
        // The column number is 0 with both sets of flags. Only the mixer input behind it moves,
        // which is why setColumnGain takes the column below and mixerGain takes firstMixerInput.
        EXPECT_EQ(network.addInputColumn(&source, false), 0);
        // Only delay 0 gets a length, so the two rows must differ: 0.5 x 0.50118723 = 0.2505936
        // against a plain 0.5. The decay time is left alone, so the expected value also relies on
        // its default of 1000 ms.
        network.delay(0).length.set(100.0f);
        ASSERT_TRUE(network.setColumnGain(0, 0.5f));
        EXPECT_FLOAT_EQ(mixerGain(network, c.firstMixerInput, 0), 0.5f * 0.50118723f);
        EXPECT_FLOAT_EQ(mixerGain(network, c.firstMixerInput, 1), 0.5f) << "a delay of length 0 keeps g = 1";
        EXPECT_FALSE(network.setColumnGain(1, 0.5f)) << "no such column";
        network.outputMixer();
        EXPECT_FLOAT_EQ(network.outputMixer().gain(0)->parameter().target(), 1.0f)
            << "output gains are not scaled";
    }
}

TEST(FeedbackDelayNetwork, columnsTakeASourcesOutputsInOrderRepeatedOrReversed) {
    struct Case {
        std::int32_t outputs;
        bool reversed;
        const char* catches;
    };
    for (const Case& c : {Case{16, true, "reversed: delay 0 from output 15"}, Case{16, false, "in order"},
                          Case{8, false, "8 outputs feed rows 0-7 and 8-15"}}) {
        SCOPED_TRACE(c.catches);
        wave::Environment env;
        const std::vector<float> maxima = lengths(16, 100.0f);
        // No length is set, so g stays 1 and the source's constants reach the rows unscaled, which
        // allows the exact comparison below.
        FeedbackDelayNetwork network(env, 16, maxima, 0);
        Numbered source(env, c.outputs);
        ASSERT_EQ(network.addInputColumn(&source, c.reversed), 0);
        const std::vector<float> v = rows(env, network);
        for (std::int32_t i = 0; i < 16; ++i) {
            // With 8 outputs, row 9 takes output 9 % 8 = 1 and reads 2. Reversed with 16, row 3
            // takes output 15 - 3 = 12 and reads 13.
            const std::int32_t output = c.reversed ? c.outputs - 1 - i % c.outputs : i % c.outputs;
            EXPECT_EQ(v[static_cast<std::size_t>(i)], static_cast<float>(output + 1)) << "row " << i;
        }
    }
}

TEST(HadamardFeedbackMatrix, normalisesBySizeAndTransformsWithoutScaling) {
    struct GainCase {
        std::int32_t size;
        float gain;
    };
    // Exact values: 0.70710677 squared is 0.49999997, one step under the 0.5 that sizes 3 and 4 must give; the
    // other sizes take 0.70710677 to the power in double, rounded once (16 lands one step under 0.25).
    for (const GainCase& c : {GainCase{2, 0.70710677f}, GainCase{3, 0.5f}, GainCase{4, 0.5f},
                              GainCase{5, 0x1.6a09e6p-2f}, GainCase{8, 0x1.6a09e6p-2f}, GainCase{16, 0x1.fffffep-3f}})
        EXPECT_EQ(HadamardFeedbackMatrix::gainFor(c.size), c.gain)
            << "size " << c.size << std::hexfloat << ": " << HadamardFeedbackMatrix::gainFor(c.size);
    wave::Environment env;
    // gainFor answers for 3 with the gain of size 4, but a matrix of that size cannot be built.
    EXPECT_THROW(HadamardFeedbackMatrix(env, 3), std::invalid_argument);

    Impulse impulse(env);
    HadamardFeedbackMatrix matrix(env, 16);
    EXPECT_EQ(matrix.gain(), 0x1.fffffep-3f);
    matrix.setInput(0, &impulse);
    env.advanceTick();
    int positive = 0;
    for (std::int32_t k = 0; k < 16; ++k) {
        // The impulse fires in one rendering only, yet each of the 16 pulls must find it: within a
        // tick they share that rendering.
        const float y = matrix.output(k).pull(8)[0];
        EXPECT_EQ(std::fabs(y), 1.0f) << "output " << k;
        // Input 0 is subtracted on its way to an upper row, so output k is negated once for each
        // set bit of k. Output 3 (two bits) is positive, output 4 (one bit) negative; 8 of the 16
        // numbers have an even count.
        positive += y > 0.0f ? 1 : 0;
        EXPECT_EQ(matrix.output(k).outputBlock()[1], 0.0f);
    }
    EXPECT_EQ(positive, 8) << "a Walsh row: half the signs flipped, all but the sum row";

    // Size 2 with flags 1: lower + upper and upper - lower.
    Numbered pair(env, 2);
    HadamardFeedbackMatrix two(env, 2);
    two.setInput(0, &pair.output(0));
    two.setInput(1, &pair.output(1));
    env.advanceTick();
    // The inputs hold 1 and 2: the sum row gives 1 + 2 = 3, the difference row 2 - 1 = 1. The
    // opposite orientation would give -1.
    EXPECT_EQ(two.output(0).pull(4)[0], 3.0f);
    EXPECT_EQ(two.output(1).pull(4)[0], 1.0f);
}

TEST(FeedbackDelayNetwork, anImpulseCirculatesThroughTheMatrixWithTheLoopGain) {
    wave::Environment env;
    // At 1000 Hz a millisecond is one sample, so the 10 ms delays below are 10 samples long.
    env.setSampleRate(1000.0f);
    const std::vector<float> maxima = lengths(2, 50.0f);
    FeedbackDelayNetwork network(env, 2, maxima,
                                 FeedbackDelayNetwork::kFeedback | FeedbackDelayNetwork::kExternalInput);
    for (std::int32_t i = 0; i < 2; ++i)
        network.delay(i).length.set(10.0f);
    // A tenth of the decay time again, so g is 10^-0.3 as before. Here the lengths are set first
    // and the decay time after them; either order must update g.
    network.decayTime.set(100.0f);
    HadamardFeedbackMatrix matrix(env, 2);
    matrix.connectTo(network);
    // The external input holds mixer input 0, so the matrix lands on input 1, with its own gain
    // multiplied into g.
    EXPECT_FLOAT_EQ(mixerGain(network, 1, 0), 0.70710677f * network.delay(0).gain());
    // The chunks pulled below are 10 samples, no longer than this distance, so a line never needs
    // a sample of the chunk still being computed.
    EXPECT_EQ(network.shortestReadDistance(), 10);
    Impulse impulse(env);
    network.setInput(&impulse);
    env.reset(wave::Environment::kResetAll);

    std::vector<float> out;
    for (int chunk = 0; chunk < 4; ++chunk) {
        env.advanceTick();
        const wave::BasicBlock<float>& block = network.pull(10);
        out.insert(out.end(), block.data(), block.data() + 10);
        env.advance(10, 0);
    }
    const float g = network.delay(0).gain();
    EXPECT_FLOAT_EQ(g, 0.5011872f);
    // With g = 0.5011872 the output is 1.0023744 at sample 10 and about 0.35523 at sample 20; the
    // other samples of the four chunks stay at zero.
    for (std::size_t n = 0; n < out.size(); ++n) {
        float expected = 0.0f;
        if (n == 10) expected = 2.0f * g;                   // both lines carry g
        if (n == 20) expected = 0.70710677f * 2.0f * g * g; // the sum row takes both, the difference row none
        // n == 30: the lines hold +a and 0, the rows get +a and -a through the matrix: they cancel at the
        // output.
        EXPECT_NEAR(out[n], expected, 1e-6f) << "sample " << n;
    }
}

TEST(FeedbackDelayNetwork, modulationIsSetOnlyWhileEnabledAndHeldInItsRange) {
    wave::Environment env;
    const std::vector<float> maxima = {40.0f, 20.0f};
    FeedbackDelayNetwork network(env, 2, maxima, 3);
    EXPECT_EQ(network.delay(0).line().maximumTime(), 40.0f);
    EXPECT_EQ(network.delay(1).line().maximumTime(), 20.0f) << "each line holds its own maximum";
    FeedbackDelayNetwork::Delay& d = network.delay(1);
    const float depth = d.line().modulationDepth.get();
    const float rate = d.line().modulationRate.get();
    // Modulation is still disabled, so this call must leave both values as they were read above.
    d.setModulation(5.0f, 3.0f);
    EXPECT_EQ(d.line().modulationDepth.get(), depth);
    EXPECT_EQ(d.line().modulationRate.get(), rate);
    d.modulationEnabled.set(true);
    // The depth of 5 is taken as given, while the rate of 30 is held at 10.
    d.setModulation(5.0f, 30.0f);
    EXPECT_EQ(d.line().modulationDepth.get(), 5.0f);
    EXPECT_EQ(d.line().modulationRate.get(), 10.0f);
    d.length.set(15.0f);
    network.delay(0).length.set(40.0f);
    const auto rateHz = static_cast<double>(env.sampleRate());
    // The nearest read is the length less the modulation depth, each floored to samples on its
    // own: at 44100 Hz that would be 661 - 220 = 441. Delay 0, at 40 ms, reads from farther back.
    EXPECT_EQ(network.shortestReadDistance(), static_cast<std::int32_t>(std::floor(15.0 * 0.001 * rateHz)) -
                                                  static_cast<std::int32_t>(std::floor(5.0 * 0.001 * rateHz)))
        << "delay 1 reads nearest";
}

} // namespace
