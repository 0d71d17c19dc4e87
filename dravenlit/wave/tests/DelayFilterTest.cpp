/*
 * Drives a delay filter chunk by chunk and compares its output exactly with a computed stream.
 * `run` plays the part of the processing loop: it opens a tick, pulls the last node, copies the
 * samples and then advances the environment, which is where the feedback pass happens. The tests
 * cover the plain delay, the loss or survival of history between chunks, and a loop through a
 * summing node, where the filter delivers old samples on the pull and takes in new ones in the
 * feedback pass.
 */
#include "dravenlit/wave/DelayFilter.h"

#include "dravenlit/wave/Environment.h"

#include "TestNodes.h"

#include <gtest/gtest.h>

#include <vector>

using testnodes::CountingProducer;
using testnodes::WeightedSum;
using wave::DelayFilter;
using wave::Environment;

namespace {

/** Counts renders by flags around the real delay filter. */
class WatchedDelayFilter : public DelayFilter {
public:
    using DelayFilter::DelayFilter;
    // Index 0 counts pulls, 1 renders from the process list and 2 the feedback pass; other flags
    // would index past the array.
    std::array<int, 3> rendersByFlags{};

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override {
        ++rendersByFlags[static_cast<std::size_t>(flags)];
        DelayFilter::render(block, count, flags);
    }
};

// The counting source writes 1, 2, 3, ...: sample n of the stream is n + 1.
std::vector<float> run(Environment& env, wave::Producer& out, std::int32_t chunks, std::int32_t count) {
    std::vector<float> all;
    for (std::int32_t c = 0; c < chunks; ++c) {
        env.advanceTick();
        const wave::BasicBlock<float>& block = out.pull(count);
        // The samples are copied at once because `block` is a reference to memory that a later
        // render may overwrite.
        all.insert(all.end(), block.data(), block.data() + count);
        env.advance(count, 0);
    }
    return all;
}

} // namespace

TEST(DelayFilter, outputsItsInputDelayed) {
    struct Case {
        std::int32_t delay;
        std::int32_t count;
        const char* catches;
    };
    const Case cases[] = {
        {0, 64, "a delay of 0 passes the input unchanged"},
        {5, 64, "a delay shorter than a chunk"},
        {300, 256, "a delay longer than a chunk"},
        {1000, 100, "the maximum, across many wraps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Environment env;
        CountingProducer source(env, 1.0f);
        DelayFilter delay(env, 1000);
        delay.setInput(&source);
        delay.delayLine().setDelay(c.delay);
        const std::vector<float> out = run(env, delay, 40, c.count);
        for (std::size_t n = 0; n < out.size(); ++n) {
            // Signed arithmetic lets the index fall below zero: with a delay of 5, sample 3 comes
            // from -2 and must be 0, while sample 5 comes from 0 and must be 1.
            const auto from = static_cast<std::int64_t>(n) - c.delay;
            ASSERT_EQ(out[n], from < 0 ? 0.0f : static_cast<float>(from + 1)) << "sample " << n;
        }
    }
}

TEST(DelayFilter, clearsItsHistoryAfterASkippedChunkOrAFullReset) {
    struct Case {
        void (*between)(Environment&, wave::Producer& source);
        bool cleared;
        const char* catches;
    };
    const Case cases[] = {
        {[](Environment& env, wave::Producer& source) {
             // The source is pulled past the filter, which has no process priority and so misses
             // this chunk.
             env.advanceTick();
             source.pull(32);
             env.advance(32, 0);
         },
         true, "a chunk in which the filter did not render"},
        {[](Environment& env, wave::Producer&) { env.reset(Environment::kResetActive); }, true,
         "a full reset"},
        {[](Environment& env, wave::Producer&) { env.reset(Environment::kResetTimeOnly); }, false,
         "a reset of the time only keeps the history"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Environment env;
        CountingProducer source(env, 1.0f);
        DelayFilter delay(env, 100);
        delay.setInput(&source);
        // A delay of 40 is longer than the 32-sample chunk run afterwards, so nothing newly
        // written can reach the output: it is all zeros after a clear, or begins at 25 with the
        // history kept.
        delay.delayLine().setDelay(40);
        run(env, delay, 2, 32);
        c.between(env, source);
        const std::vector<float> out = run(env, delay, 1, 32);
        if (c.cleared) {
            for (std::size_t i = 0; i < out.size(); ++i)
                EXPECT_EQ(out[i], 0.0f) << i;
        } else {
            // The stream went on: 64 samples before this chunk, so sample i reads sample 64 + i − 40.
            for (std::size_t i = 0; i < out.size(); ++i)
                EXPECT_EQ(out[i], static_cast<float>(64 + i - 40 + 1)) << i;
        }
    }
}

// y[n] = x[n] + g·y[n − D]: the delay filter in feedback mode closes the loop of a summing node.
TEST(DelayFilter, closesAFeedbackLoop) {
    constexpr std::int32_t kDelay = 150;
    constexpr std::int32_t kCount = 100;
    constexpr float kGain = 0.5f;
    Environment env;
    CountingProducer x(env, 1.0f);
    WeightedSum sum(env, kGain);
    WatchedDelayFilter delay(env, 400);
    sum.a = &x;
    sum.b = &delay;
    delay.setInput(&sum);
    delay.setMode(DelayFilter::kFeedback);
    // Priority 0 puts the filter among the nodes that advance renders again with flags 2, the pass
    // in which it stores the sum's chunk.
    delay.setProcessPriority(0);
    // 150 exceeds the chunk of 100, so what a pull reads was already written in earlier chunks.
    delay.delayLine().setDelay(kDelay);

    const std::vector<float> y = run(env, sum, 30, kCount);

    std::vector<float> expected(y.size());
    for (std::size_t n = 0; n < expected.size(); ++n) {
        // The first 150 samples get no feedback; sample 150 is 151 + 0.5 · 1 = 151.5.
        const float fed = n >= kDelay ? expected[n - kDelay] : 0.0f;
        expected[n] = static_cast<float>(n + 1) + kGain * fed;
    }
    for (std::size_t n = 0; n < y.size(); ++n)
        ASSERT_EQ(y[n], expected[n]) << "sample " << n;
    EXPECT_EQ(delay.rendersByFlags, (std::array<int, 3>{30, 0, 30})) << "pulled, then the feedback pass";
    EXPECT_EQ(x.renders(), 30) << "the feedback pass writes what was rendered, it renders nothing again";
}

TEST(DelayFilter, theFeedbackPassOfANormalFilterDoesNothing) {
    Environment env;
    CountingProducer source(env, 1.0f);
    DelayFilter delay(env, 10);
    delay.setInput(&source);
    delay.setProcessPriority(0);
    delay.delayLine().setDelay(0);
    const std::vector<float> out = run(env, delay, 3, 16);
    for (std::size_t n = 0; n < out.size(); ++n)
        ASSERT_EQ(out[n], static_cast<float>(n + 1));
    EXPECT_EQ(source.renders(), 3);
}
