/*
 * Checks a producer with several outputs through a small subclass that derives two outputs from
 * one source. Pulling either output makes the owner render both for the current tick, so the other
 * output then only hands over its finished block. The tick is advanced before the first pull, and
 * each test builds its own Environment, so no state carries over.
 */
#include "dravenlit/wave/MultiProducer.h"

#include "dravenlit/wave/Environment.h"

#include "TestNodes.h"

#include <gtest/gtest.h>

using testnodes::CountingProducer;
using wave::Environment;

namespace {

/** Output 0: the input doubled; output 1: the input itself, passed on without a copy when pass is set. */
class Splitter : public wave::MultiProducer {
public:
    Splitter(Environment& env, wave::Producer& source) : MultiProducer(env), in(source) { createOutputs(2); }

    using MultiProducer::createOutputs;
    void reset() override { ++resets; }

    bool pass = false;
    int renders = 0;
    int resets = 0;

protected:
    void renderAll(std::span<wave::BasicBlock<float>* const> blocks, std::int32_t count,
                   std::int32_t) override {
        ++renders;
        const wave::BasicBlock<float>& x = in.pull(count);
        for (std::int32_t i = 0; i < count; ++i)
            (*blocks[0])[i] = 2.0f * x[i];
        // Output 1 takes over the source's block here, so blocks[1] stays unwritten and the early
        // return skips the copy.
        if (pass) {
            setCurrentBlock(1, x);
            return;
        }
        for (std::int32_t i = 0; i < count; ++i)
            (*blocks[1])[i] = x[i];
    }

private:
    wave::Producer& in;
};

} // namespace

TEST(MultiProducer, theFirstOutputPulledRendersAllOutputsOnce) {
    Environment env;
    CountingProducer source(env, 1.0f);
    Splitter split(env, source);

    env.advanceTick();
    const wave::BasicBlock<float>& second = split.output(1).pull(3);
    const wave::BasicBlock<float>& first = split.output(0).pull(3);
    EXPECT_EQ(split.renders, 1);
    // The source counts 1, 2, 3, so at index 2 output 0 holds 2 · 3 = 6 and output 1 holds 3.
    EXPECT_EQ(first[2], 6.0f);
    EXPECT_EQ(second[2], 3.0f);
    EXPECT_NE(&second, &source.outputBlock()) << "an own block unless the node passes its input on";
    EXPECT_EQ(split.output(0).lastTick(), env.tick());
}

TEST(MultiProducer, anOutputMayPassAnInputBlockOn) {
    Environment env;
    CountingProducer source(env);
    Splitter split(env, source);
    split.pass = true;
    env.advanceTick();
    EXPECT_EQ(&split.output(1).pull(8), &source.pull(8));
}

TEST(MultiProducer, anOutputResetsItsOwnerAndCountsAsAProducer) {
    Environment env;
    CountingProducer source(env);
    const std::int32_t before = env.producerCount();
    Splitter split(env, source);
    // The count rises by exactly two, so the owner takes no place of its own beside its outputs.
    EXPECT_EQ(env.producerCount(), before + 2) << "room in the lists for each output";
    split.output(1).reset();
    EXPECT_EQ(split.resets, 1);
    // The constructor has already made two outputs, so this second request is refused and the
    // count stays at 2.
    EXPECT_FALSE(split.createOutputs(3)) << "outputs are made once";
    EXPECT_EQ(split.outputCount(), 2);
}
