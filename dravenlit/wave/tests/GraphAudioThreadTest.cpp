// The audio-thread paths of the graph as a processor drives them: chunks of every length, pulls, the process
// list, feedback, smoothing, activation and resets. They must allocate nothing and touch nothing past the
// padded end of any block (guards there, room for them from the test binary's allocator).
#include "dravenlit/wave/DelayFilter.h"
#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Filter.h"
#include "dravenlit/wave/FloatParameterBus.h"
#include "dravenlit/wave/Input.h"
#include "dravenlit/wave/InputForwarder.h"

#include "BlockGuards.h"
#include "GuardedHeap.h"
#include "TestNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using wave::BasicBlock;
using wave::Environment;

using guarded::guardsIntact;
using guarded::guardValue;
using guarded::kGuards;
using guarded::paddedEnd;
using guarded::placeGuards;

namespace {

/** out = in × gain, the gain pulled from a bus. */
class Gain : public wave::Filter {
public:
    Gain(Environment& env, float initial) : Filter(env), gain(env, initial) {}
    using Producer::ownBlock;
    // A bus, so that the gain can change between chunks while its producer smooths the step.
    FloatParameterBus gain;

protected:
    void process(const BasicBlock<float>& in, BasicBlock<float>& out, std::int32_t count,
                 std::int32_t) override {
        // Pulled for the same count as the input, so both blocks cover the same samples.
        const BasicBlock<float>& g = gain.producer().pull(count);
        for (std::int32_t i = 0; i < count; ++i)
            out[i] = in[i] * g[i];
    }
};

// This struct and the ones below make the protected ownBlock reachable, so that the test can put
// guards behind each node's own buffer.
struct OpenInput : wave::Input {
    using Input::Input;
    using Producer::ownBlock;
};
struct OpenDelayFilter : wave::DelayFilter {
    using DelayFilter::DelayFilter;
    using Producer::ownBlock;
};
struct OpenSum : testnodes::WeightedSum {
    using Producer::ownBlock;
    using WeightedSum::WeightedSum;
};
struct OpenCounting : testnodes::CountingProducer {
    using CountingProducer::CountingProducer;
    using Producer::ownBlock;
};

} // namespace

TEST(GraphAudioThread, allocatesNothingAndStaysInsideThePaddedBlocks) {
    // Lengths just below, at and just above a four-sample step, and up to 256, so that loops with
    // a remainder and full blocks both occur.
    constexpr std::int32_t kCounts[] = {1, 3, 4, 5, 255, 256, 100, 7, 256, 64};
    constexpr int kChunks = 200;

    Environment env;
    OpenInput input(env);
    OpenDelayFilter delayed(env, 300);
    delayed.setInput(&input);
    delayed.delayLine().setDelay(37);
    Gain gain(env, 0.5f);
    gain.setInput(&delayed);
    OpenSum sum(env, 0.25f);
    // Closes a loop: this filter reads the sum, and the sum reads this filter. The delay of 256 is
    // as long as the longest chunk.
    OpenDelayFilter feedback(env, 512);
    feedback.setInput(&sum);
    feedback.setMode(wave::DelayFilter::kFeedback);
    feedback.setProcessPriority(0);
    feedback.delayLine().setDelay(256);
    sum.a = &gain;
    sum.b = &feedback;
    wave::Producer* forwardedPlace = &sum;
    wave::InputForwarder output(env, &forwardedPlace);
    // No other node takes this one as an input, so it hangs on the process list and the reset list
    // instead of on a pull.
    OpenCounting meter(env);
    meter.setProcessPriority(2);
    meter.joinResetList();

    std::vector<float> host;
    for (int c = 0; c < kChunks; ++c)
        for (std::int32_t i = 0; i < kCounts[c % std::size(kCounts)]; ++i)
            host.push_back(std::sin(static_cast<float>(host.size()) * 0.01f));
    // Taken before the guards are appended, since they must not count as host samples.
    const std::size_t hostSamples = host.size();
    for (std::int32_t i = 0; i < kGuards; ++i)
        host.push_back(guardValue(i));
    // The pointer is taken after the last push_back, because growing the vector could move its
    // buffer.
    input.setSource(host.data(), static_cast<std::int32_t>(hostSamples));

    // Collected before the counting starts, so the vector's own allocation is not charged to the
    // graph.
    const std::vector<const BasicBlock<float>*> blocks = {
        &env.zeroBlock(),
        input.ownBlock(),
        delayed.ownBlock(),
        &delayed.delayLine().ringBlock(),
        gain.ownBlock(),
        &gain.gain.parameter().block(),
        sum.ownBlock(),
        feedback.ownBlock(),
        &feedback.delayLine().ringBlock(),
        meter.ownBlock(),
    };
    for (const BasicBlock<float>* block : blocks) {
        // Rounds the block size up to a multiple of four: 5 would become 8, and 256 stays 256.
        ASSERT_GE(block->capacity(), (env.maxBlockSize() + 3) / 4 * 4) << "room for a four-sample step";
        placeGuards(*block);
    }

    bool allFinite = true;
    std::size_t allocations = 0;
    {
        // Lives just around the loop, so neither the setup nor the checks below are counted.
        guarded::AllocationCount count;
        for (int c = 0; c < kChunks; ++c) {
            const std::int32_t n = kCounts[c % std::size(kCounts)];
            // Nine is odd, so the gain alternates: 1 at chunks 0 and 18, 0.1 at chunks 9 and 27.
            // Each assignment can start a new ramp.
            if (c % 9 == 0) gain.gain.assign(c % 2 == 0 ? 1.0f : 0.1f);
            if (c % 13 == 0) meter.setActive(c % 2 == 0);
            // Moves the node between priorities while the graph runs: 0 at chunk 0, 2 at chunk 17,
            // 1 at chunk 34.
            if (c % 17 == 0) meter.setProcessPriority(c % 3);
            if (c % 50 == 0)
                env.reset(c % 100 == 0 ? Environment::kResetActive : Environment::kResetTimeOnly);
            env.advanceTick();
            const BasicBlock<float>& out = output.pull(n);
            for (std::int32_t i = 0; i < n; ++i)
                allFinite = allFinite && std::isfinite(out[i]);
            env.advance(n, 0);
        }
        allocations = count.count();
    }

    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(allFinite) << "no node read a guard (or the host samples past the block) into its output";
    for (std::size_t b = 0; b < blocks.size(); ++b)
        EXPECT_TRUE(guardsIntact(*blocks[b])) << "block " << b;
    // Silent inputs share this block, so a single write into it would be heard wherever it is
    // read.
    for (std::int32_t i = 0; i < env.zeroBlock().capacity(); ++i)
        ASSERT_EQ(env.zeroBlock()[i], 0.0f);
    // The chunk lengths add up to the host length, so every sample must have been taken, across
    // the resets too.
    EXPECT_EQ(input.remaining(), 0);
}
