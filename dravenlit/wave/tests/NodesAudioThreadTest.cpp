// The general nodes and the task list as a processor drives them: chunks of every length, gains that ramp and
// jump, a mute and conversions switched between chunks. They must allocate nothing and touch nothing past the
// padded end of any block (guards there, room for them from the test binary's allocator).
#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/GranularTaskList.h"
#include "dravenlit/wave/MidSideConverter.h"
#include "dravenlit/wave/Mixer.h"
#include "dravenlit/wave/VolumeFilter.h"

#include "BlockGuards.h"
#include "GuardedHeap.h"
#include "SignalNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using signalnodes::SignalProducer;
using wave::BasicBlock;
using wave::Environment;

using guarded::guardsIntact;
using guarded::guardValue;
using guarded::kGuards;
using guarded::paddedEnd;
using guarded::placeGuards;

namespace {

// Makes the protected ownBlock public, since the test must reach the block a node renders into to
// place guards behind it.
struct OpenMixer : Mixer {
    using Mixer::Mixer;
    using Producer::ownBlock;
};
struct OpenVolume : VolumeFilter {
    using Producer::ownBlock;
    using VolumeFilter::VolumeFilter;
};
struct Switch : VolumeFilter::Mute {
    bool isMuted() const override { return on; }
    bool on = false;
};
// Sums the grains it is asked to run, which shows that the list really reached the task and did
// not merely report completion.
struct CountingTask : GranularTask {
    explicit CountingTask(std::int32_t grains) { grainCount = grains; }
    void runGrains(std::int32_t, std::int32_t count) override { grainsRun += count; }
    std::int64_t grainsRun = 0;
};

// 256 samples starting at exactly 0. With rate 0.002 and scale 1.5 the last one is sin(0.51) ·
// 1.5, about 0.73, so the gain signal stays inside the mixer's range of 0 to 2.
std::vector<float> sine(float rate, float scale) {
    std::vector<float> samples(256);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::sin(rate * static_cast<float>(i)) * scale;
    return samples;
}

} // namespace

TEST(NodesAudioThread, allocateNothingAndStayInsideThePaddedBlocks) {
    // Lengths on and off multiples of four, from a single sample to 256, so that a loop working in
    // steps of four meets each possible remainder.
    constexpr std::int32_t kCounts[] = {1, 3, 4, 5, 255, 256, 100, 7, 256, 64, 2};
    constexpr int kChunks = 300;

    Environment env;
    SignalProducer left(env, sine(0.01f, 0.9f));
    SignalProducer right(env, sine(0.023f, 0.7f));
    SignalProducer third(env, sine(0.05f, 0.3f));
    SignalProducer gainSignal(env, sine(0.002f, 1.5f));

    OpenMixer sum(env, 0);
    sum.setGainRange(0.0f, 2.0f);
    sum.addInput(&left, 1.0f);
    sum.addInput(&right, 0.5f);
    sum.addInput(&third, 1.0f);
    sum.gain(2)->setProducer(&gainSignal);

    // Left and right are both 0 at their first sample, where a plain quotient would be 0 / 0 and
    // not finite.
    OpenMixer ratio(env, 0);
    ratio.operation.set(Mixer::Operation::HeldRatio);
    ratio.addInput(&left, 1.0f);
    ratio.addInput(&right, 1.0f);

    OpenVolume volume(env);
    volume.setInput(&sum);
    volume.setModulation(&ratio);
    Switch mute;
    volume.setMute(&mute);

    MidSideConverter encode(env);
    encode.setInputs(&volume, &right);
    MidSideConverter decode(env);
    decode.setInputs(&encode.output(0), &encode.output(1));

    OpenMixer out(env, 0);
    out.operation.set(Mixer::Operation::PeakMagnitude);
    out.addInput(&decode.output(0), 1.0f);
    out.addInput(&decode.output(1), 0.5f);

    GranularTaskList tasks;
    tasks.setPeriod(1000);
    auto first = std::make_unique<CountingTask>(300);
    auto second = std::make_unique<CountingTask>(77);
    // The reference is taken before the pointer is moved into the list; afterwards first is empty,
    // while the task itself stays at the same address.
    CountingTask& counted = *first;
    tasks.addTask(std::move(first), true);
    tasks.addTask(std::move(second), true);
    tasks.restart();

    // One chunk with conversions on, so that the converters' own blocks are known.
    encode.conversion.set(MidSideConverter::Conversion::ToMidSide);
    decode.conversion.set(MidSideConverter::Conversion::ToLeftRight);
    env.advanceTick();
    // Pulling the last node alone drives the whole graph: out pulls decode, decode pulls encode,
    // and so on back to the sources.
    out.pull(256);
    env.advance(256, 0);
    // Gathered before the counted section, because the vector itself allocates.
    const std::vector<const BasicBlock<float>*> blocks = {
        &env.zeroBlock(),
        &left.outputBlock(),
        &right.outputBlock(),
        &third.outputBlock(),
        &gainSignal.outputBlock(),
        sum.ownBlock(),
        ratio.ownBlock(),
        out.ownBlock(),
        volume.ownBlock(),
        &encode.output(0).outputBlock(),
        &encode.output(1).outputBlock(),
        &decode.output(0).outputBlock(),
        &decode.output(1).outputBlock(),
        &sum.gain(0)->parameter().block(),
        &sum.gain(1)->parameter().block(),
        &ratio.gain(0)->parameter().block(),
        &out.gain(1)->parameter().block(),
        &volume.gain().parameter().block(),
    };
    for (const BasicBlock<float>* block : blocks) {
        ASSERT_NE(block, nullptr);
        // Rounds up to a multiple of four: a maximum of 255 would need (255 + 3) / 4 · 4 = 256
        // samples. A smaller block would let a four-sample step run over its end.
        ASSERT_GE(block->capacity(), (env.maxBlockSize() + 3) / 4 * 4) << "room for a four-sample step";
        placeGuards(*block);
    }

    // Results are collected in plain variables and checked after the counting scope has closed, so
    // nothing the assertions allocate can be counted.
    bool allFinite = true;
    int completions = 0;
    std::size_t allocations = 0;
    {
        guarded::AllocationCount count;
        for (int c = 0; c < kChunks; ++c) {
            // Eleven lengths against change intervals of 9, 13, 17 and 19 chunks: with no common
            // factor, each change falls on a different length from one time to the next.
            const std::int32_t n = kCounts[c % std::size(kCounts)];
            if (c % 9 == 0) sum.gain(0)->assign(c % 2 == 0 ? 0.0f : 1.0f);
            // This interval equals the number of lengths, so this gain changes on one-sample
            // chunks only. It goes to 2 at chunks 0, 33, 66 and to 0.25 at the others.
            if (c % 11 == 0) sum.gain(1)->assign(c % 3 == 0 ? 2.0f : 0.25f);
            if (c % 13 == 0) volume.gain().assign(c % 2 == 0 ? 1.0f : 0.3f);
            // The flag starts off and flips at chunk 0, so chunks 0 to 16 run with it on.
            if (c % 17 == 0) mute.on = !mute.on;
            // Chunk 0 picks None, chunk 19 ToMidSide, chunk 38 None again. The decoder keeps
            // ToLeftRight throughout, so it also runs on channels that were never encoded.
            if (c % 19 == 0)
                encode.conversion.set(c % 2 == 0 ? MidSideConverter::Conversion::None
                                                 : MidSideConverter::Conversion::ToMidSide);
            if (c % 50 == 0) env.reset(Environment::kResetActive);
            if (c % 100 == 0) tasks.restart();
            // The tick moves on before the pull; without it the nodes would hand out the previous
            // chunk's blocks instead of rendering n new samples.
            env.advanceTick();
            const BasicBlock<float>& result = out.pull(n);
            for (std::int32_t i = 0; i < n; ++i)
                allFinite = allFinite && std::isfinite(result[i]);
            completions += tasks.run(n) ? 1 : 0;
            env.advance(n, 0);
        }
        allocations = count.count();
    }

    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(allFinite) << "no node read a guard into its output";
    for (std::size_t b = 0; b < blocks.size(); ++b)
        EXPECT_TRUE(guardsIntact(*blocks[b])) << "block " << b;
    // A producer without output hands this shared block to its consumers, so one stray write here
    // would turn silence into signal elsewhere.
    for (std::int32_t i = 0; i < env.zeroBlock().capacity(); ++i)
        ASSERT_EQ(env.zeroBlock()[i], 0.0f);
    EXPECT_GT(completions, 0);
    EXPECT_GT(counted.grainsRun, 0);
}
