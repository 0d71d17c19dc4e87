/*
 * Drives the effect adapter through its fades, bypass and life cycle, with a fake engine whose
 * output is 2x + 0.25, so dry and wet are told apart by arithmetic. Most tests take a DSP from
 * prepared(), switch it with activate or deactivate, then alternate process with controlTick,
 * since a fade advances through both. The gains are kept as four lanes, one for each of the next
 * four frames, and several expectations read them directly. Buffers are processed in place, so a
 * test that needs the input afterwards copies it first.
 */
#include "kv70/framework/component/IDSPCoreToEffectBaseAdapter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "kv70/framework/component/tests/TestComponent.h"

namespace Qaln::COMP::testing {
namespace {

using Zh::DSP::EffectBase;
constexpr std::int32_t kBlock = 128;

/** Two aligned channels of a block with room for a whole last group. */
struct Buffers {
    // Rounds up to a whole group of four: 6 frames give room for 8. It also keeps the byte size a
    // multiple of the 16-byte alignment, as std::aligned_alloc expects.
    explicit Buffers(std::int32_t frames) : size(static_cast<std::size_t>((frames + 3) / 4 * 4)) {
        for (auto& channel : data) {
            channel.reset(static_cast<float*>(std::aligned_alloc(16, size * sizeof(float))));
            for (std::size_t i = 0; i < size; ++i)
                channel.get()[i] = 0.0f;
        }
        pointers[0] = data[0].get();
        pointers[1] = data[1].get();
    }
    // The sine goes on from frame first, so consecutive blocks join without a jump. The right
    // channel is the left times -0.5, which makes swapped channels show.
    void fill(std::int32_t first) {
        for (std::size_t i = 0; i < size; ++i) {
            const float x = std::sin(0.01f * static_cast<float>(first + static_cast<std::int32_t>(i)));
            data[0].get()[i] = x;
            data[1].get()[i] = -0.5f * x;
        }
    }
    // Memory from std::aligned_alloc must go back through std::free; the default deleter would
    // call delete.
    struct Free {
        void operator()(float* p) const { std::free(p); }
    };
    std::size_t size;
    std::unique_ptr<float, Free> data[2];
    float* pointers[2] = {};
};

// Leaves the DSP initialised and prepared but not yet active. It lives on the heap because its
// atomics make it impossible to move.
std::unique_ptr<TestDsp> prepared(float rate, std::int32_t block = kBlock) {
    auto dsp = std::make_unique<TestDsp>();
    EXPECT_TRUE(dsp->initialize());
    dsp->prepare(rate, block, 1);
    return dsp;
}

/** Blocks until the fade ends, each followed by its control tick; how many. */
int runFade(TestDsp& dsp, std::int32_t block = kBlock) {
    Buffers buffers(block);
    int blocks = 0;
    // The limit of 1000 blocks turns a fade that never ends into a wrong count instead of a hang.
    while (dsp.isFading() && blocks < 1000) {
        buffers.fill(blocks * block);
        dsp.process(buffers.pointers, buffers.pointers, block);
        // The tick belongs to the loop: the run state is checked after it, and the end of a
        // fade-out has to stop the effect.
        dsp.controlTick();
        ++blocks;
    }
    return blocks;
}

TEST(EffectAdapter, theFadeLastsTwentyMillisecondsInWholeBlocks) {
    struct Case {
        float rate;
        std::int32_t blocks;
        const char* catches;
    };
    // The length is 0.02 * rate / 128 + 0.5 with the fraction cut. For 44100 Hz that is 882 / 128
    // = 6.89, plus 0.5 = 7.39, so 7; for 48000 Hz it is 7.5 + 0.5 = 8.
    constexpr Case kCases[] = {
        {44100.0f, 7, "7.39 is cut to 7"},
        {48000.0f, 8, "exactly 8.0"},
        {96000.0f, 15, "15.5 + 0.5 is cut, not rounded to even: 15"},
        {192000.0f, 30, "30.5 + 0.5: 30"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        auto dsp = prepared(c.rate);
        EXPECT_EQ(dsp->fadeLength(), c.blocks);
        // The step is the gain change per frame over the whole fade, for 7 blocks 1 / (128 * 7) =
        // 1 / 896.
        EXPECT_EQ(dsp->fadeStep(), 1.0f / static_cast<float>(kBlock * c.blocks));
        dsp->activate(true);
        EXPECT_EQ(runFade(*dsp), c.blocks);
        // Compared exactly: rounding from hundreds of added steps may not remain in the gain once
        // the fade has ended.
        EXPECT_EQ(dsp->fadeGains()[3], 1.0f);
        EXPECT_EQ(dsp->runState(), EffectBase::kActive);
        dsp->deactivate(true);
        EXPECT_EQ(dsp->runState(), EffectBase::kFadingOut);
        EXPECT_EQ(runFade(*dsp), c.blocks);
        EXPECT_EQ(dsp->fadeGains()[0], 0.0f);
        EXPECT_EQ(dsp->runState(), EffectBase::kBypassed) << "the fade-out's end stops the effect";
    }
    EXPECT_FLOAT_EQ(prepared(44100.0f)->fadeStep(), 1.0f / 896.0f);
}

// 2000 Hz gives 40 frames, and 40 / 128 + 0.5 = 0.81 would be cut to 0 blocks. The length is
// therefore held at 1 or more, which also keeps the step from dividing by zero.
TEST(EffectAdapter, aFadeShorterThanABlockTakesOneBlockAndStaysFinite) {
    auto dsp = prepared(2000.0f);
    EXPECT_EQ(dsp->fadeLength(), 1);
    dsp->activate(true);
    EXPECT_EQ(runFade(*dsp), 1);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(dsp->fadeGains()[lane], 1.0f);
    dsp->deactivate(true);
    EXPECT_EQ(runFade(*dsp), 1);
    EXPECT_TRUE(std::isfinite(dsp->fadeGains()[3]));
    EXPECT_EQ(dsp->runState(), EffectBase::kBypassed);
}

TEST(EffectAdapter, deactivatingDuringAFadeInStartsFromTheGainReached) {
    auto dsp = prepared(44100.0f);
    dsp->activate(true);
    Buffers buffers(kBlock);
    for (int block = 0; block < 3; ++block) {
        dsp->process(buffers.pointers, buffers.pointers, kBlock);
        dsp->controlTick();
    }
    const float reached = dsp->fadeGains()[3];
    // Three blocks are 384 frames, and lane 3 holds the gain of the frame three further on, hence
    // 387.
    EXPECT_NEAR(reached, 387.0f / 896.0f, 1e-5f);
    dsp->deactivate(true);
    EXPECT_EQ(dsp->fadeGains()[0], reached);
    // A fade-out from a partial gain scales its step to that gain: from 0.432 it falls by 0.432 /
    // 896 per frame, so it reaches zero after the full 7 blocks and not sooner.
    EXPECT_NEAR(dsp->fadeGains()[1], reached - reached / 896.0f, 1e-6f);
    EXPECT_LT(dsp->fadeIncrements()[0], 0.0f);
    EXPECT_EQ(runFade(*dsp), 7) << "the fade-out runs its whole length from the gain reached";
    EXPECT_EQ(dsp->fadeGains()[3], 0.0f);
}

TEST(EffectAdapter, aShortBlockLeavesTheGainsAsIfExactlyItsFramesPassed) {
    auto dsp = prepared(48000.0f);
    dsp->activate(true);
    const float c = dsp->fadeStep();
    struct Case {
        std::int32_t frames;
    };
    float passed = 0.0f;
    // The fade does not restart its groups with a block. After 6 frames the lanes stand for frames
    // 6 to 9, then from 7, 10 and 18 on; the step here is 1 / 1024, so the fade is still far from
    // its end.
    for (const Case k : {Case{6}, Case{1}, Case{3}, Case{8}}) {
        SCOPED_TRACE(k.frames);
        Buffers buffers(k.frames);
        dsp->process(buffers.pointers, buffers.pointers, k.frames);
        passed += static_cast<float>(k.frames);
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_NEAR(dsp->fadeGains()[lane], (passed + static_cast<float>(lane)) * c, 1e-6f);
    }
}

TEST(EffectAdapter, aBypassedComponentPassesTheInputUnchanged) {
    TestComponent component(nullptr);
    ASSERT_TRUE(component.init({nullptr}));
    component.setSampleRate(44100.0f, kBlock);
    Buffers buffers(kBlock);
    buffers.fill(0);
    // Processing is in place, so the input has to be kept aside to compare with.
    const std::vector<float> left(buffers.data[0].get(), buffers.data[0].get() + kBlock);
    component.audio()->process(kBlock, buffers.pointers);
    component.audio()->tick();
    EXPECT_EQ(std::vector<float>(buffers.data[0].get(), buffers.data[0].get() + kBlock), left);
    // Without a fade the next block is fully wet. The bypassed block left the buffer as it was, so
    // its content still serves as the input.
    component.activate(false);
    component.audio()->process(kBlock, buffers.pointers);
    EXPECT_EQ(buffers.data[0].get()[0], 2.0f * left[0] + 0.25f) << "active, the engine runs in place";
    EXPECT_EQ(component.dsp().core().lastEntries, 2) << "the input list's entry count";
}

/** The oracle: frame by frame, the gains growing per group of four as the adapter's do. */
float ulp(float x) {
    // The distance from |x| to the next larger float, about 1.19e-7 for 1.0; the sign is dropped
    // so that negative samples get the same tolerance.
    const float a = std::fabs(x);
    return std::nextafter(a, std::numeric_limits<float>::infinity()) - a;
}

TEST(EffectAdapter, aFadingBlockMixesDryAndWetByTheGainOfEachFrame) {
    for (const bool fadeIn : {true, false}) {
        SCOPED_TRACE(fadeIn ? "fade-in" : "fade-out");
        auto dsp = prepared(44100.0f);
        // A fade-out needs an effect that is already fully on, so it is first activated without a
        // fade.
        if (!fadeIn)
            dsp->activate(false);
        fadeIn ? dsp->activate(true) : dsp->deactivate(true);
        alignas(16) float gains[4];
        alignas(16) float increments[4];
        // Copied before the first block because process moves the adapter's own gains on; the
        // oracle then advances its copies by itself.
        std::copy(dsp->fadeGains(), dsp->fadeGains() + 4, gains);
        std::copy(dsp->fadeIncrements(), dsp->fadeIncrements() + 4, increments);
        Buffers buffers(kBlock);
        // Seven blocks are the whole fade at 44100 Hz, so the check after the loop also proves
        // that the last tick ended it.
        for (int block = 0; block < 7; ++block) {
            buffers.fill(block * kBlock);
            std::vector<float> dry[2];
            for (int ch = 0; ch < 2; ++ch)
                dry[ch].assign(buffers.data[ch].get(), buffers.data[ch].get() + kBlock);
            dsp->process(buffers.pointers, buffers.pointers, kBlock);
            for (int frame = 0; frame < kBlock; ++frame) {
                const float g = gains[frame % 4];
                for (int ch = 0; ch < 2; ++ch) {
                    const float d = dry[ch][static_cast<std::size_t>(frame)];
                    const float wet = 2.0f * d + 0.25f; // what the fake engine writes
                    const float expected = d + g * (wet - d);
                    const float got = buffers.data[ch].get()[frame];
                    ASSERT_LE(std::fabs(got - expected), ulp(expected)) << "block " << block << " frame " << frame;
                }
                // Adding to all lanes after every fourth frame repeats the kernel's order of
                // additions. Computing start + frame * step instead would round differently and
                // could miss the one-ulp limit.
                if (frame % 4 == 3)
                    for (int lane = 0; lane < 4; ++lane)
                        gains[lane] += increments[lane];
            }
            dsp->controlTick();
        }
        EXPECT_FALSE(dsp->isFading());
    }
}

TEST(EffectAdapter, theLifeCycleReachesTheEngine) {
    TestDsp dsp;
    EXPECT_TRUE(dsp.initialize());
    EXPECT_FALSE(dsp.initialize()) << "only once";
    EXPECT_EQ(dsp.core().inits, 1);
    EXPECT_EQ(dsp.core().suspends, 1) << "initialised, it is switched off at once";
    dsp.prepare(48000.0f, kBlock, 1);
    dsp.prepare(48000.0f, kBlock, 1);
    EXPECT_EQ(dsp.core().resets, 2) << "every prepare resets";
    dsp.activate(false);
    dsp.activate(false);
    EXPECT_EQ(dsp.core().resumes, 1) << "an active effect is not enabled again";
    dsp.deactivate(false);
    // The effect is already bypassed, so asking for a fade starts none, and the engine is not
    // suspended again: the count stays at 2, one from initialising and one from the first
    // deactivate.
    dsp.deactivate(true);
    EXPECT_EQ(dsp.runState(), EffectBase::kBypassed);
    EXPECT_EQ(dsp.core().suspends, 2);
    dsp.shutdown();
    // A second shutdown must not reach the engine's exit.
    dsp.shutdown();
    EXPECT_EQ(dsp.core().exits, 1);
    EXPECT_EQ(dsp.lifeState(), EffectBase::kShutDown);
    EXPECT_EQ(dsp.timeInfoWanted(), 0);
}

} // namespace
} // namespace Qaln::COMP::testing
