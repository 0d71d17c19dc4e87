/*
 * Checks the partitioned convolver against a plain double-precision convolution of the same input,
 * delayed by the plan's latency. ConvolverRig streams noise through a plan, a kernel and a
 * convolver on one environment; a callback before each block can change kernels, partition counts
 * or crossfade times while the stream runs. Comparisons with a rig's first kernel begin after
 * settledAfter, since its set has to be computed and faded in. Further tests look at how a plan is
 * cut into levels, how many sets a kernel holds, how evenly a rebuild is spread and what impulse
 * response a frequency response turns into.
 */
#include "dravenlit/dsp/Convolver.h"
#include "dravenlit/dsp/FrequencyResponseKernel.h"
#include "dravenlit/dsp/PartitionPlan.h"
#include "dravenlit/wave/DiscreteFrequencyResponseSource.h"
#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Input.h"

#include "SampleKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr float kSampleRate = 44100.0F;

// The envelope falls to about e^-3 = 0.05 at the end whatever the length, so the last taps still
// weigh far more than the tolerance and a lost or misplaced late partition shows. The seed fixes
// the sequence, which keeps a failure repeatable; different seeds give unrelated kernels.
std::vector<float> decayingNoise(std::int32_t length, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0F, 1.0F);
    std::vector<float> h(static_cast<std::size_t>(length));
    for (std::int32_t i = 0; i < length; ++i)
        h[static_cast<std::size_t>(i)] =
            uniform(random) * std::exp(-3.0F * static_cast<float>(i) / static_cast<float>(length));
    return h;
}

std::vector<float> noise(std::int32_t length, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0F, 1.0F);
    std::vector<float> x(static_cast<std::size_t>(length));
    for (float& v : x)
        v = uniform(random);
    return x;
}

// The oracle: the plain double loop, delayed by latency, at output samples from .. to - 1; input before
// inputFrom counts as silence. It reads one thread's own arrays through plain pointers, unchecked by
// ThreadSanitizer: a checked call for each of its billion reads took most of the tests' time and found nothing.
__attribute__((no_sanitize("thread")))
std::vector<double> directConvolution(const std::vector<float>& x, const std::vector<float>& h,
                                      std::int32_t latency, std::int64_t from, std::int64_t to,
                                      std::int64_t inputFrom = 0) {
    // As long as x and zero outside from .. to - 1, so a caller may compare inside that range
    // only.
    std::vector<double> y(x.size(), 0.0);
    const auto taps = static_cast<std::int64_t>(h.size());
    const float* taps0 = h.data();
    const float* input = x.data();
    // Starting no earlier than latency keeps t from going negative: with latency 256 and from 0
    // the first output computed is 256, which reads input sample 0.
    for (std::int64_t out = std::max<std::int64_t>(from, latency); out < to; ++out) {
        const std::int64_t t = out - latency;
        double sum = 0.0;
        // The second condition keeps t - j at inputFrom or later. If t itself lies before
        // inputFrom no tap is summed, so the first latency samples after a restart are expected to
        // be 0.
        for (std::int64_t j = 0; j < taps && j <= t - inputFrom; ++j)
            sum += static_cast<double>(taps0[j]) * input[t - j];
        y[static_cast<std::size_t>(out)] = sum;
    }
    return y;
}

// Input samples lie within -1 .. 1, so the sum of the absolute taps bounds the output. The error
// allowed is 1e-5 of that bound, and the small constant keeps it above zero for a very quiet
// kernel.
double tolerance(const std::vector<float>& h) {
    double sum = 0.0;
    for (const float v : h)
        sum += std::abs(v);
    return 1e-5 * sum + 1e-6;
}

// A convolver on its own environment, fed block by block through an input node.
struct ConvolverRig {
    // The kernel's initializer calls prepared, which writes to environment and plan. Both are
    // declared before kernel and so already exist at that point.
    ConvolverRig(std::int32_t length, std::int32_t latencyBlock,
                 float crossfadeTime = PartitionPlan::kDefaultCrossfadeTime)
        : plan(length, latencyBlock), kernel(prepared(crossfadeTime), plan), input(environment),
          convolver(environment, kernel, plan) {
        convolver.setInput(&input);
    }

    // The kernel sees the rate and the crossfade time of its first update already.
    wave::Environment& prepared(float crossfadeTime) {
        environment.setSampleRate(kSampleRate);
        plan.setCrossfadeTime(crossfadeTime);
        return environment;
    }

    // Plays one block. The source and the new tick have to be in place before the pull, and the
    // time moves on by count only afterwards, so that the next block begins where this one ended.
    // The output comes back by reference and is copied out before anything else runs.
    void run(const float* x, float* y, std::int32_t count) {
        input.setSource(x, count);
        environment.advanceTick();
        const wave::BasicBlock<float>& out = convolver.pull(count);
        std::copy(out.data(), out.data() + count, y);
        environment.advance(count, 0);
    }

    // Runs x through in blocks whose sizes cycle through sizes; calls between(t) before the block at t.
    template <class Between>
    std::vector<float> stream(const std::vector<float>& x, const std::vector<std::int32_t>& sizes,
                              Between between) {
        std::vector<float> y(x.size());
        std::size_t t = 0;
        for (std::size_t b = 0; t < x.size(); ++b) {
            // The last block is cut to what is left of x, so y is filled exactly to its end.
            const auto n = static_cast<std::int32_t>(
                std::min<std::size_t>(static_cast<std::size_t>(sizes[b % sizes.size()]), x.size() - t));
            // Called before the block runs, so a change made here already applies to the block at
            // t, while a set completed inside a block is noticed one call later.
            between(static_cast<std::int64_t>(t), n);
            run(x.data() + t, y.data() + t, n);
            t += static_cast<std::size_t>(n);
        }
        return y;
    }
    std::vector<float> stream(const std::vector<float>& x, const std::vector<std::int32_t>& sizes) {
        return stream(x, sizes, [](std::int64_t, std::int32_t) {});
    }

    // The order of these members is the order of construction: the plan and the environment must
    // exist before the kernel, and the kernel and the input before the convolver that uses them.
    // Destruction runs the other way round.
    wave::Environment environment;
    PartitionPlan plan;
    SampleKernel kernel;
    wave::Input input;
    Convolver convolver;
};

// Nine sizes that add up to 735, an odd number, so block edges keep shifting against the hop
// boundaries. A block of 1 lies inside a hop, while one of 256 spans eight hops of 32.
const std::vector<std::int32_t> kVaryingBlocks = {1, 17, 64, 256, 100, 3, 255, 32, 7};

// The first set is computed over one hop of the largest level and taken at the hop boundary after it; the
// smaller levels pick it up at once, and those that have run two hops by then cross-fade to it from silence.
std::int32_t settledAfter(const PartitionPlan& plan) {
    // Milliseconds to samples, cut to a whole number: 20 ms at 44100 Hz would be about 882.
    const auto fade = static_cast<std::int32_t>(PartitionPlan::kDefaultCrossfadeTime * 0.001F * kSampleRate);
    // Two hops for computing and taking the set, the fade, the latency, and 512 samples to spare.
    // plan is the first level, whose hop is the largest.
    return 2 * plan.hop + fade + 512 + plan.latency;
}

// Compares from up to but not including to. Five differing samples are reported one by one, the
// rest as a count with the position of the last, which tells a short glitch from an output that
// stays wrong without flooding the log.
void expectMatches(const std::vector<float>& y, const std::vector<double>& expected, std::int64_t from,
                   std::int64_t to, double tol) {
    std::int32_t failures = 0;
    std::int64_t last = -1;
    for (std::int64_t t = from; t < to; ++t) {
        const auto i = static_cast<std::size_t>(t);
        if (std::abs(y[i] - expected[i]) > tol) {
            if (failures < 5) ADD_FAILURE() << "at " << t << ": " << y[i] << " instead of " << expected[i];
            ++failures;
            last = t;
        }
    }
    if (failures > 0)
        ADD_FAILURE() << failures << " samples differ, the last at " << last << " of " << from << " .. "
                      << to;
}

// Walks the chain of levels from the largest to the smallest and checks that together they cover
// the kernel without gap or overlap. For length 8192 at latency 0 the first level has hop 256 and
// covers 2 x 256 = 512 up to 512 + 30 x 256 = 8192, the second has hop 32 and covers 64 up to 64 +
// 14 x 32 = 512, and the direct head takes 0 .. 63.
TEST(PartitionPlan, cutsTheKernelIntoTheLevelsOfBothExamplePlans) {
    struct Level {
        std::int32_t fftSize;
        std::int32_t partitions;
        std::int32_t firstPartition;
    };
    struct Case {
        std::int32_t length;
        std::int32_t block;
        std::int32_t latency;
        std::vector<Level> levels;
        const char* catches;
    };
    const Case cases[] = {
        {8192, 0, 0, {{512, 30, 2}, {64, 14, 2}}, "zero latency: the direct head takes the first two hops"},
        {8192, 256, 256, {{2048, 6, 2}, {256, 16, 0}}, "latency b: the smallest level starts at sample 0"},
        {16384, 0, 0, {{4096, 6, 2}, {512, 14, 2}, {64, 14, 2}}, "a third level once L reaches 32 x 512"},
        {64, 0, 0, {{64, 0, 2}}, "a kernel of two hops is the direct head alone"},
        {2048, 100, 128, {{128, 32, 0}}, "a block that is not a power of two is taken to the next one"},
        {1000, 64, 64, {{64, 32, 0}}, "a kernel length that is not a power of two is taken to the next one"},
        {50, 1024, 1024, {{1024, 1, 0}}, "a kernel shorter than one hop still has a partition"},
        {33, 64, 64, {{64, 2, 0}}, "a kernel one sample past a hop has two"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        const PartitionPlan plan(c.length, c.block);
        EXPECT_EQ(plan.latency, c.latency);
        const PartitionPlan* level = &plan;
        for (const Level& expected : c.levels) {
            // Stops the test if the chain is too short, since the lines below read through the
            // pointer.
            ASSERT_NE(level, nullptr);
            EXPECT_EQ(level->fftPlan->size(), expected.fftSize);
            EXPECT_EQ(level->hop, expected.fftSize / 2);
            EXPECT_EQ(level->partitionCount, expected.partitions);
            EXPECT_EQ(level->activePartitions, expected.partitions);
            EXPECT_EQ(level->firstPartitionIndex(), expected.firstPartition);
            EXPECT_EQ(level->latency, c.latency);
            EXPECT_EQ(level->fftPlan->windowKind(), 0);
            level = level->next.get();
        }
        // After the last expected level the chain has to end; a surplus level would fail here.
        EXPECT_EQ(level, nullptr);
    }
}

TEST(PartitionPlan, setsTheCrossfadeTimeOfEveryLevelAndRefusesNegativeTimes) {
    PartitionPlan plan(16384, 0);
    plan.setCrossfadeTime(5.0F);
    for (const PartitionPlan* level = &plan; level != nullptr; level = level->next.get())
        EXPECT_EQ(level->crossfadeTime, 5.0F);
    // Set on the second level, the time reaches that level and the one after it but not the first.
    // A negative time is stored as 0.
    plan.next->setCrossfadeTime(-3.0F);
    EXPECT_EQ(plan.crossfadeTime, 5.0F);
    EXPECT_EQ(plan.next->crossfadeTime, 0.0F);
    EXPECT_EQ(plan.next->next->crossfadeTime, 0.0F);
}

// length and block build the plan, kernelSamples is the number of taps handed to the kernel and
// may be smaller than length. The tests pass block to the oracle as the latency, so it has to be 0
// or a power of two that the plan takes unchanged.
struct ConvolutionCase {
    std::int32_t length;
    std::int32_t block;
    std::int32_t kernelSamples;
    const char* catches;
};

const ConvolutionCase kConvolutions[] = {
    {64, 0, 64, "the direct head alone"},
    {256, 0, 256, "one level and the direct head"},
    {1024, 64, 1000, "one level at latency b, a kernel shorter than L"},
    {8192, 0, 8192, "two levels and the direct head (the zero-latency example)"},
    {8192, 256, 8192, "two levels at latency 256: the larger level on the delayed input"},
    {16384, 0, 12345, "three levels at zero latency, a kernel ending inside a partition"},
    {16384, 64, 16384, "three levels at latency 64: the middle level on the delayed input too"},
    {50, 1024, 50, "a kernel far shorter than one hop still fills the one partition it starts"},
    {31, 64, 31, "31 samples taken to one hop of 32: one partition"},
    {32, 64, 32, "a kernel of exactly one hop: one partition"},
    {33, 64, 33, "one sample past a hop: taken to two hops"},
    {16, 0, 16, "a kernel shorter than the direct head's two hops"},
};

TEST(Convolver, equalsTheDirectConvolutionDelayedByTheLatencyForAnyBlockSizes) {
    for (const ConvolutionCase& c : kConvolutions) {
        SCOPED_TRACE(c.catches);
        ConvolverRig rig(c.length, c.block);
        const std::vector<float> h = decayingNoise(c.kernelSamples, 7);
        rig.kernel.use(h);
        EXPECT_EQ(rig.convolver.latency(), c.block);
        const std::int32_t settled = settledAfter(rig.plan);
        // After the settling time there is room for one whole kernel length and 1500 samples more,
        // so even the last tap is applied to input that arrived after the start of the comparison.
        const auto end = static_cast<std::int64_t>(settled + c.length + 1500);
        const std::vector<float> x = noise(static_cast<std::int32_t>(end), 11);
        const std::vector<float> y = rig.stream(x, kVaryingBlocks);
        // The oracle counts input from sample 0 on, so what came in before the first set was ready
        // must still contribute to the output through the later taps.
        expectMatches(y, directConvolution(x, h, c.block, settled, end), settled, end, tolerance(h));
    }
}

// An impulse brings out each tap on its own. For length 1024, block 64 and 1000 taps, tap j has to
// appear at at + 64 + j, the last at at + 1063. A tap in the wrong place or a partition with the
// wrong gain can be read off the index, which noise would hide.
TEST(Convolver, passesAnImpulseAsTheKernelAtTheLatency) {
    for (const ConvolutionCase& c : kConvolutions) {
        SCOPED_TRACE(c.catches);
        ConvolverRig rig(c.length, c.block);
        const std::vector<float> h = decayingNoise(c.kernelSamples, 3);
        rig.kernel.use(h);
        const std::int32_t at = settledAfter(rig.plan) + 13;
        // Long enough for the delayed response to end inside x, with 64 samples left over.
        std::vector<float> x(static_cast<std::size_t>(at + c.length + c.block + 64), 0.0F);
        x[static_cast<std::size_t>(at)] = 1.0F;
        const std::vector<float> y = rig.stream(x, {64});
        // Up to the moment the impulse is due the input has been zero, so the output has to be
        // silent even while the first set is being computed and faded in.
        for (std::int32_t t = 0; t < at + c.block; ++t)
            ASSERT_NEAR(y[static_cast<std::size_t>(t)], 0.0F, 1e-6F) << t;
        for (std::int32_t j = 0; j < c.kernelSamples; ++j)
            ASSERT_NEAR(y[static_cast<std::size_t>(at + c.block + j)], h[static_cast<std::size_t>(j)], 1e-5F)
                << j;
    }
}

// Finds the block in which the kernel's current set changed and gives the sample time of the hop boundary
// after which the crossfade starts (the largest level takes the set at its next boundary; the crossfade
// begins one hop later, when both sets' outputs exist).
struct SwitchWatch {
    // Stays -1 until the new kernel has been given; then it holds the index that was current at
    // that moment, and a different index means that the new set is complete.
    std::int32_t lastIndex = -1;
    // Start of the first block that finds the index changed, or -1 as long as it has not.
    std::int64_t completedAt = -1;
};

TEST(Convolver, crossfadesLinearlyFromTheOldToTheNewKernelOverTheCrossfadeTime) {
    struct Case {
        std::int32_t length;
        std::int32_t block;
        const char* catches;
    };
    const Case cases[] = {
        {256, 0, "one level with the direct head: the head keeps in step with the FFT part"},
        {1024, 64, "one level at latency b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ConvolverRig rig(c.length, c.block);
        const std::vector<float> h1 = decayingNoise(c.length, 21);
        const std::vector<float> h2 = decayingNoise(c.length, 22);
        rig.kernel.use(h1);
        // The change comes after the first kernel has settled, so the fade out of silence cannot
        // mix with the one measured here.
        const std::int32_t change = settledAfter(rig.plan) + 500;
        const std::vector<float> x = noise(change + 6000, 5);
        SwitchWatch watch;
        const std::vector<float> y = rig.stream(x, kVaryingBlocks, [&](std::int64_t t, std::int32_t) {
            if (t >= change && watch.lastIndex < 0) {
                rig.kernel.use(h2);
                watch.lastIndex = rig.kernel.currentIndex();
            } else if (watch.lastIndex >= 0 && watch.completedAt < 0 &&
                       rig.kernel.currentIndex() != watch.lastIndex) {
                watch.completedAt = t; // the set completed in the block before t
            }
        });
        ASSERT_GE(watch.completedAt, 0);
        const auto end = static_cast<std::int64_t>(x.size());
        const std::vector<double> y1 = directConvolution(x, h1, c.block, 0, end);
        const std::vector<double> y2 = directConvolution(x, h2, c.block, 0, end);
        const std::int32_t hop = rig.plan.hop;
        const auto fade =
            static_cast<std::int64_t>(PartitionPlan::kDefaultCrossfadeTime * 0.001 * kSampleRate);
        // completedAt is the start of the block after the completing one; the boundary may lie in either.
        std::int64_t blockStart = 0;
        // Plays the block sizes through again to find where the block before completedAt began.
        // The starts are 0, 1, 18, 82, 338: with completedAt at 338 the set was completed in the
        // block from 82. The sizes have to be the ones given to stream.
        for (std::int64_t t = 0, b = 0; t < watch.completedAt; ++b) {
            blockStart = t;
            t += kVaryingBlocks[static_cast<std::size_t>(b) % kVaryingBlocks.size()];
        }
        // The first boundary strictly after blockStart. With a hop of 32 and a block start of 82
        // this is (2 + 1) x 32 = 96, and the fade begins at 128. A block that starts on a
        // boundary, say 64, also leads to the next one, 96.
        const std::int64_t switchedAt = (blockStart / hop + 1) * hop;
        const std::int64_t fadeStart = switchedAt + hop;
        std::vector<double> expected(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            const auto t = static_cast<std::int64_t>(i);
            // The weight of the new kernel: 0 up to and including fadeStart, 1 from fadeStart +
            // fade on, and a straight line in between.
            const double g = t < fadeStart ? 0.0
                             : t >= fadeStart + fade
                                 ? 1.0
                                 : static_cast<double>(t - fadeStart) / static_cast<double>(fade);
            // Both kernels are applied to the whole input and only their outputs are mixed, so the
            // new kernel must already know the input from before the switch.
            expected[i] = y1[i] + (y2[i] - y1[i]) * g;
        }
        // The allowance is doubled because during the fade the output carries the errors of two
        // convolutions.
        expectMatches(y, expected, settledAfter(rig.plan), static_cast<std::int64_t>(x.size()),
                      2.0 * tolerance(h1));
    }
}

TEST(Convolver, endsOnExactlyTheNewKernelAfterEverySwitchAndKeepsASecondChange) {
    for (const ConvolutionCase& c : kConvolutions) {
        SCOPED_TRACE(c.catches);
        ConvolverRig rig(c.length, c.block);
        const std::vector<float> h1 = decayingNoise(c.kernelSamples, 31);
        const std::vector<float> h2 = decayingNoise(c.kernelSamples, 32);
        // About half as many taps as the second kernel, so taps left over from it would be heard
        // after the end of the third.
        const std::vector<float> h3 = decayingNoise(c.kernelSamples / 2 + 1, 33);
        rig.kernel.use(h1);
        const std::int32_t first = settledAfter(rig.plan) + 100;
        // The third kernel arrives while the second is being computed: it must not be lost.
        const std::int32_t second = first + 40;
        // Leaves room for both rebuilds and their fades on the largest hop, plus a kernel length.
        // The output between the change and this point is not compared.
        const std::int32_t settledAgain = second + 8 * rig.plan.hop + c.length + 4096;
        const std::vector<float> x = noise(settledAgain + c.length + 1000, 9);
        const auto end = static_cast<std::int64_t>(x.size());
        std::int64_t changed = 0;
        const std::vector<float> y = rig.stream(x, kVaryingBlocks, [&](std::int64_t t, std::int32_t n) {
            // True for the one block that contains sample first. A block longer than 40 samples
            // may contain second too; then both kernels are handed over before it runs, and the
            // third still has to win.
            if (t <= first && first < t + n) {
                rig.kernel.use(h2);
                changed = t;
            }
            if (t <= second && second < t + n) rig.kernel.use(h3);
        });
        // A block as long as the rebuild period may complete the new set at once: the old kernel is exact up
        // to the block that brought the change.
        expectMatches(y, directConvolution(x, h1, c.block, settledAfter(rig.plan), changed),
                      settledAfter(rig.plan), changed, tolerance(h1));
        expectMatches(y, directConvolution(x, h3, c.block, settledAgain, end), settledAgain, end,
                      tolerance(h1));
    }
}

TEST(Convolver, keepsTheConvolutionExactWhileTheKernelIsRebuiltContinuously) {
    for (const ConvolutionCase& c : kConvolutions) {
        SCOPED_TRACE(c.catches);
        ConvolverRig rig(c.length, c.block);
        const std::vector<float> h = decayingNoise(c.kernelSamples, 41);
        rig.kernel.use(h);
        // From here on the kernel is computed again and again from the same samples, so the
        // expected output does not change although the sets do.
        rig.kernel.continuousUpdate.set(true);
        const std::int32_t settled = settledAfter(rig.plan);
        const std::vector<float> x = noise(settled + 2 * c.length + 6000, 13);
        const auto end = static_cast<std::int64_t>(x.size());
        std::int32_t switches = 0;
        std::int32_t index = rig.kernel.currentIndex();
        const std::vector<float> y = rig.stream(x, kVaryingBlocks, [&](std::int64_t, std::int32_t) {
            // The index is looked at once per block, so several completions inside one block count
            // at most once and switches is a lower bound.
            if (rig.kernel.currentIndex() != index) ++switches;
            index = rig.kernel.currentIndex();
        });
        // Every set in the ring is rebuilt over and over: one read while being overwritten would show here.
        EXPECT_GT(switches, rig.kernel.setCount());
        expectMatches(y, directConvolution(x, h, c.block, settled, end), settled, end, tolerance(h));
    }
}

TEST(Convolver, restartsFromSilenceWhenABlockDoesNotFollowThePreviousOne) {
    for (const ConvolutionCase& c : kConvolutions) {
        SCOPED_TRACE(c.catches);
        ConvolverRig rig(c.length, c.block);
        const std::vector<float> h = decayingNoise(c.kernelSamples, 51);
        rig.kernel.use(h);
        const std::int32_t gap = settledAfter(rig.plan) + 77;
        const std::vector<float> x = noise(gap + c.length + 2000, 17);
        const auto end = static_cast<std::int64_t>(x.size());
        std::vector<float> y(x.size());
        // Runs up to the gap, skips 50 samples (the time moves on without the convolver), then goes on.
        std::int32_t t = 0;
        while (t < gap) {
            // The last block before the gap is cut short, so the stream stops exactly at gap.
            const std::int32_t n = std::min(64, gap - t);
            rig.run(x.data() + t, y.data() + t, n);
            t += n;
        }
        // The time moves on by 50 samples without a pull, so the next block does not start where
        // the convolver's last one ended.
        rig.environment.advanceTick();
        rig.environment.advance(50, 0);
        const std::int32_t restart = gap + 50;
        std::fill(y.begin() + gap, y.begin() + restart, 0.0F);
        for (t = restart; t < static_cast<std::int32_t>(x.size());) {
            const std::int32_t n = std::min(100, static_cast<std::int32_t>(x.size()) - t);
            rig.run(x.data() + t, y.data() + t, n);
            t += n;
        }
        // The comparison starts right at the restart, with no settling time: the computed set
        // serves at once and is not faded in again. With inputFrom at restart the oracle forgets
        // all earlier input, so any sample kept from before the gap would show.
        expectMatches(y, directConvolution(x, h, c.block, restart, end, restart), restart, end, tolerance(h));
    }
}

TEST(Convolver, fewerActivePartitionsTruncateTheKernelFromTheNextBlockOn) {
    ConvolverRig rig(8192, 0);
    const std::vector<float> h = decayingNoise(8192, 61);
    rig.kernel.use(h);
    // Rounded to a multiple of 64, since the callback sees block starts only and t == change would
    // otherwise not come true.
    const std::int32_t change = (settledAfter(rig.plan) / 64 + 7) * 64;
    const std::vector<float> x = noise(change + 6000, 19);
    const auto end = static_cast<std::int64_t>(x.size());
    const std::vector<float> y = rig.stream(x, {64}, [&](std::int64_t t, std::int32_t) {
        if (t == change) rig.plan.activePartitions = 10;
    });
    // Ten partitions of 256 after the two skipped hops: the kernel ends at 12 x 256.
    const std::vector<float> truncated(h.begin(), h.begin() + 12 * 256);
    // The input counts from change on: cutting the partitions of the largest level restarts the
    // convolver from silence instead of fading to the shorter kernel.
    expectMatches(y, directConvolution(x, truncated, 0, change, end, change), change, end, tolerance(h));
}

// Zeroes the kernel taps that a level's partitions from active on cover.
std::vector<float> withoutPartitionsFrom(const std::vector<float>& h, const PartitionPlan& level,
                                         std::int32_t levelStart, std::int32_t active) {
    std::vector<float> truncated = h;
    const std::int32_t from = levelStart + active * level.hop;
    const std::int32_t to = levelStart + level.partitionCount * level.hop;
    for (std::int32_t i = from; i < to && i < static_cast<std::int32_t>(h.size()); ++i)
        truncated[static_cast<std::size_t>(i)] = 0.0F;
    return truncated;
}

TEST(Convolver, aSmallerLevelKeepsPlayingWhenOnlyItsOwnPartitionCountChanges) {
    struct Case {
        std::int32_t length;
        std::int32_t block;
        std::int32_t depth;
        std::int32_t levelStart;
        const char* catches;
    };
    const Case cases[] = {
        {8192, 0, 1, 64, "the smallest level with the direct head: both restart on the set they played"},
        {16384, 64, 1, 512, "the middle of three levels: it hands the kept set on to the smallest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ConvolverRig rig(c.length, c.block);
        // depth counts steps from the largest level; a depth of 1 is the second level, whose
        // partition count is then changed on its own.
        PartitionPlan* level = &rig.plan;
        for (std::int32_t d = 0; d < c.depth; ++d)
            level = level->next.get();
        // Less than half of the partitions stay, for example 14 / 2 - 1 = 6.
        const std::int32_t fewer = level->partitionCount / 2 - 1;
        const std::vector<float> h = decayingNoise(c.length, 81);
        const std::vector<float> truncated = withoutPartitionsFrom(h, *level, c.levelStart, fewer);
        rig.kernel.use(h);
        // The restarted level hears the input from its restart on only: its whole span must pass first.
        const std::int32_t recovered =
            c.levelStart + level->partitionCount * level->hop + 2 * level->hop + c.block;
        const std::int32_t lower = settledAfter(rig.plan) + 300;
        // The count is raised again long after the shortened level has recovered, which leaves
        // about 3000 samples to compare with the truncated kernel.
        const std::int32_t raise = lower + recovered + 3000;
        const std::int32_t settled = raise + 4 * rig.plan.hop + 8192;
        const std::vector<float> x = noise(settled + c.length + 1000, 83);
        const auto end = static_cast<std::int64_t>(x.size());
        std::int64_t loweredAt = -1;
        std::int64_t raisedAt = -1;
        const std::vector<float> y = rig.stream(x, kVaryingBlocks, [&](std::int64_t t, std::int32_t n) {
            if (t <= lower && lower < t + n) {
                level->activePartitions = fewer;
                loweredAt = t;
            }
            if (t <= raise && raise < t + n) {
                level->activePartitions = level->partitionCount;
                raisedAt = t;
            }
        });
        // Had either change not taken place, the comparisons below would start from a meaningless
        // position.
        ASSERT_GE(loweredAt, 0);
        ASSERT_GE(raisedAt, 0);
        const double tol = tolerance(h);
        const std::vector<double> yTruncated =
            directConvolution(x, truncated, c.block, loweredAt + recovered, settled);
        expectMatches(y, yTruncated, loweredAt + recovered, raisedAt, tol);
        // While the partitions that come back are computed and faded in, the output lies between the two
        // kernels' outputs: a level gone silent would leave the range.
        const std::vector<double> yFull = directConvolution(x, h, c.block, raisedAt, end);
        std::int32_t outside = 0;
        // The raise restarts the level again, so the range check also waits until its span has
        // passed. From settled on the full kernel is required exactly.
        for (std::int64_t t = raisedAt + recovered; t < settled; ++t) {
            const auto i = static_cast<std::size_t>(t);
            const double low = std::min(yTruncated[i], yFull[i]) - tol;
            const double high = std::max(yTruncated[i], yFull[i]) + tol;
            if (y[i] < low || y[i] > high) {
                if (outside < 5)
                    ADD_FAILURE() << "at " << t << ": " << y[i] << " outside " << low << " .. " << high;
                ++outside;
            }
        }
        EXPECT_EQ(outside, 0);
        expectMatches(y, yFull, settled, end, tol);
    }
}

TEST(Convolver, crossfadesCorrectlyAfterTheCrossfadeTimeIsRaisedFromZero) {
    struct Case {
        std::int32_t length;
        std::int32_t block;
        const char* catches;
    };
    const Case cases[] = {
        {256, 0, "one level with the direct head, which reads the fading-out set a hop longer"},
        {1024, 64, "one level at latency b"},
    };
    // A repeated time checks that a second switch at the same setting works as well as the first;
    // the later steps raise it further while the stream runs.
    const float times[] = {20.0F, 20.0F, 30.0F, 30.0F, 45.0F};
    constexpr std::int32_t kSwitches = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ConvolverRig rig(c.length, c.block, 0.0F);
        // Built with a crossfade time of 0, the kernel starts with the smallest number of sets.
        // The fades below therefore begin from a kernel that was not set up for them.
        ASSERT_EQ(rig.kernel.setCount(), Convolver::Kernel::kSetsWithoutCrossfade);
        std::vector<std::vector<float>> kernels;
        // One kernel more than there are switches: kernels[0] plays first, and switch k fades from
        // kernels[k - 1] to kernels[k].
        for (std::int32_t k = 0; k <= kSwitches; ++k)
            kernels.push_back(decayingNoise(c.length, 90 + static_cast<std::uint32_t>(k)));
        rig.kernel.use(kernels[0]);
        const std::int32_t hop = rig.plan.hop;
        const std::int32_t start = settledAfter(rig.plan) + 200;
        const std::vector<float> x = noise(start + kSwitches * 6000 + 3000, 97);
        const auto end = static_cast<std::int64_t>(x.size());
        // Entry k of fadeStarts and of fades belongs to the same switch: the length is stored when
        // the kernel is handed over, the start when its set is complete.
        std::vector<std::int64_t> fadeStarts;
        std::vector<std::int64_t> fades;
        std::int32_t switched = 0;
        // The index that was current when a kernel was handed over, or -1 while no switch is under
        // way.
        std::int32_t watchedIndex = -1;
        std::int64_t nextAllowed = start;
        std::int64_t previousBlock = 0;
        std::int64_t smallestLead = std::numeric_limits<std::int64_t>::max();
        const std::vector<float> y = rig.stream(x, kVaryingBlocks, [&](std::int64_t t, std::int32_t) {
            // The kernel has seen the raised time once a block ran after it.
            if (switched > 0) smallestLead = std::min(smallestLead, rig.kernel.leadTime());
            if (watchedIndex >= 0 && rig.kernel.currentIndex() != watchedIndex) {
                // The set completed in the previous block; the largest level takes it at the next boundary
                // and fades one hop later, when both sets' outputs exist.
                const std::int64_t switchedAt = (previousBlock / hop + 1) * hop;
                fadeStarts.push_back(switchedAt + hop);
                // The fade ends at switchedAt + hop + its length; one further hop keeps two fades
                // from overlapping. With hop 32, a switch at 96 and a fade of 882 samples the next
                // kernel may come from 96 + 64 + 882 = 1042 on.
                nextAllowed = switchedAt + 2 * hop + fades.back();
                watchedIndex = -1;
            }
            if (watchedIndex < 0 && switched < kSwitches && t >= nextAllowed) {
                const float ms = times[switched];
                // The new time is set before the kernel is handed over, so the switch that follows
                // already uses it.
                rig.plan.setCrossfadeTime(ms);
                fades.push_back(static_cast<std::int64_t>(static_cast<double>(ms) * 0.001 * kSampleRate));
                ++switched;
                rig.kernel.use(kernels[static_cast<std::size_t>(switched)]);
                watchedIndex = rig.kernel.currentIndex();
            }
            // Stored last, so that the next call finds the start of the block that has just run.
            previousBlock = t;
        });
        // Each switch must have completed before the input ended; a missing one would leave the
        // expected output below without its fade.
        ASSERT_EQ(static_cast<std::int32_t>(fadeStarts.size()), kSwitches);
        // A set that stops being stamped at a hop boundary is read for a hop and a whole crossfade after it.
        EXPECT_GE(smallestLead, fades.front() + hop);
        std::vector<std::vector<double>> outputs;
        for (const auto& h : kernels)
            outputs.push_back(directConvolution(x, h, c.block, start, end));
        std::vector<double> expected(x.size());
        for (std::int64_t t = start; t < end; ++t) {
            // k counts the fades that have begun by t, and so is also the number of the kernel
            // being faded in. After the second fade start k is 2 and the output goes from
            // outputs[1] to outputs[2]; with k at 0 only the first kernel plays.
            std::size_t k = 0;
            while (k < fadeStarts.size() && fadeStarts[k] <= t)
                ++k;
            const auto i = static_cast<std::size_t>(t);
            if (k == 0) {
                expected[i] = outputs[0][i];
                continue;
            }
            const std::int64_t into = t - fadeStarts[k - 1];
            const std::int64_t fade = fades[k - 1];
            // Once a fade is over the weight stays at 1 until the next one begins.
            const double g = into >= fade ? 1.0 : static_cast<double>(into) / static_cast<double>(fade);
            expected[i] = outputs[k - 1][i] + (outputs[k][i] - outputs[k - 1][i]) * g;
        }
        expectMatches(y, expected, start, end, 2.0 * tolerance(kernels[0]));
    }
}

TEST(Convolver, isSilentAndSaysSoWhenItsKernelBelongsToAnotherPlan) {
    wave::Environment environment;
    environment.setSampleRate(kSampleRate);
    PartitionPlan kernelPlan(8192, 0);
    // Same length and latency as kernelPlan, but another object: what counts is which plan the
    // kernel was built on, not whether the two look alike.
    PartitionPlan otherPlan(8192, 0);
    SampleKernel kernel(environment, kernelPlan);
    const std::vector<float> h = decayingNoise(8192, 101);
    kernel.use(h);
    wave::Input input(environment);
    Convolver foreign(environment, kernel, otherPlan);
    Convolver own(environment, kernel, kernelPlan);
    foreign.setInput(&input);
    own.setInput(&input);
    EXPECT_TRUE(foreign.hasForeignKernel());
    EXPECT_FALSE(own.hasForeignKernel());
    const std::vector<float> x = noise(4 * 8192, 103);
    double ownEnergy = 0.0;
    for (std::size_t t = 0; t < x.size(); t += 64) {
        input.setSource(x.data() + t, 64);
        environment.advanceTick();
        // Both convolvers pull in the same tick from the same input and kernel, so the silence of
        // the first cannot be blamed on missing input or an unfinished kernel. The comparison is
        // with exactly 0, as nothing at all may be added to the output.
        const wave::BasicBlock<float>& out = foreign.pull(64);
        for (std::int32_t i = 0; i < 64; ++i)
            ASSERT_EQ(out[i], 0.0F) << t + static_cast<std::size_t>(i);
        const wave::BasicBlock<float>& ownOut = own.pull(64);
        for (std::int32_t i = 0; i < 64; ++i)
            ownEnergy += static_cast<double>(ownOut[i]) * ownOut[i];
        environment.advance(64, 0);
    }
    // The kernel itself is fine: a convolver on its own plan still plays it.
    EXPECT_GT(ownEnergy, 1.0);
}

TEST(ConvolverKernel, spreadsARebuildEvenlyOverAtLeastAQuarterOfTheKernelsHops) {
    // Without a crossfade the switch needs no extra sets, and the measured time is that of the
    // rebuild alone.
    ConvolverRig rig(16384, 0, 0.0F);
    const std::vector<float> h1 = decayingNoise(16384, 71);
    const std::vector<float> h2 = decayingNoise(16384, 72);
    rig.kernel.use(h1);
    // Rounded up to a multiple of 64, so that one of the equal blocks starts exactly there.
    const std::int32_t start = (settledAfter(rig.plan) / 64 + 1) * 64;
    const std::vector<float> x = noise(start + 16 * rig.plan.hop, 23);
    std::vector<std::int32_t> work;
    std::int32_t done = 0;
    std::int64_t completed = -1;
    std::int32_t before = -1;
    rig.stream(x, {64}, [&](std::int64_t t, std::int32_t) {
        if (t == start) {
            rig.kernel.use(h2);
            before = rig.kernel.currentIndex();
            done = 0;
            return;
        }
        if (before < 0 || completed >= 0) return;
        // workDone is a running count, so the difference from the last call is the work of the one
        // block in between. The block that completes the set is still recorded, because the index
        // is checked after the push.
        const std::int32_t now = rig.kernel.taskList().workDone();
        work.push_back(now - done);
        done = now;
        if (rig.kernel.currentIndex() != before) completed = t;
    });
    ASSERT_GE(completed, 0);
    // The largest hop is 2048, so the kernel has 16384 / 2048 = 8 hops. With an updateDivisor of 4
    // the rebuild has to last at least 2 of them, 4096 samples or 64 blocks.
    const std::int32_t hops = 16384 / rig.plan.hop / rig.plan.updateDivisor;
    EXPECT_GE(completed - start, static_cast<std::int64_t>(hops * rig.plan.hop));
    const double total = rig.kernel.taskList().totalWork();
    const double mean = total / static_cast<double>(work.size());
    const std::int32_t largest = *std::max_element(work.begin(), work.end());
    // No block may do more than a tenth above the average, plus two units for rounding. A rebuild
    // done in one burst at a hop boundary would fail here even if its total were right.
    EXPECT_LE(largest, 1.1 * mean + 2.0) << "mean " << mean;
}

TEST(ConvolverKernel, holdsThreeSetsWithoutCrossfadeAndMoreToCoverACrossfade) {
    struct Case {
        float crossfade;
        std::int32_t block;
        std::int32_t sets;
    };
    // Latency 0 needs one set more than latency 256 at the same crossfade time, as the direct head
    // reads the set that fades out for a hop longer.
    const Case cases[] = {{0.0F, 0, 3}, {0.0F, 256, 3}, {20.0F, 256, 4}, {20.0F, 0, 5}};
    for (const Case& c : cases) {
        wave::Environment environment;
        PartitionPlan plan(4096, c.block);
        // The time is set before the kernel is built, because the number of sets is read straight
        // after construction.
        plan.setCrossfadeTime(c.crossfade);
        const Convolver::Kernel kernel(environment, plan);
        EXPECT_EQ(kernel.setCount(), c.sets) << c.crossfade << " ms, block " << c.block;
    }
}

// A response defined on bin k of an L-point FFT.
class BinResponse : public DiscreteFrequencyResponseSource {
public:
    BinResponse(Mapping& points, std::int32_t fftSize, std::int32_t delaySamples)
        : DiscreteFrequencyResponseSource(points), size(fftSize), delay(delaySamples) {}
    void responsesAt(std::int32_t first, std::complex<float>* out, std::int32_t count) override {
        for (std::int32_t i = 0; i < count; ++i) {
            // A delay of d samples turns bin k by -2 pi k d / L and leaves its size at 1. With d =
            // 5 and L = 4096 bin 1 is turned by -2 pi x 5 / 4096; with d = 0 each bin is exactly
            // 1.
            const double phase = -2.0 * std::numbers::pi * (first + i) * delay / size;
            out[i] =
                std::complex<float>(static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase)));
        }
    }

private:
    std::int32_t size;
    std::int32_t delay;
};

TEST(FrequencyResponseKernel, turnsAResponseIntoItsImpulseResponseCentredOnHalfTheLength) {
    constexpr std::int32_t kLength = 4096;
    struct Case {
        std::int32_t window;
        std::int32_t delay;
        const char* catches;
    };
    const Case cases[] = {
        {0, 0, "a flat response is a unit impulse at L/2"},
        {1, 0, "the Hann window is 1 at its centre"},
        {0, 5, "a delay of 5 samples: the sign of the imaginary parts"},
        {0, -9, "a negative delay lands before the centre"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        wave::Environment environment;
        environment.setSampleRate(kSampleRate);
        PartitionPlan plan(kLength, 256);
        FFTPlan responsePlan(kLength);
        responsePlan.setWindow(c.window);
        responsePlan.setSize(kLength);
        plan.responsePlan = &responsePlan;
        // L / 2 steps from 0 to half the sample rate are 44100 / 4096 Hz wide, the spacing of the
        // bins, so each grid point falls on a bin and nothing is interpolated.
        DiscreteFrequencyResponseSource::Mapping grid(false, kSampleRate / 2.0F, kLength / 2, 0.0F);
        BinResponse response(grid, kLength, c.delay);
        FrequencyResponseKernel kernel(environment, plan);
        kernel.source = &response;
        wave::Input input(environment);
        Convolver convolver(environment, kernel, plan);
        convolver.setInput(&input);
        const std::vector<float> x = noise(3 * kLength + 1024, 29);
        std::vector<float> y(x.size());
        // x has 3 x 4096 + 1024 = 13312 samples, which is 104 blocks of 128, so the last block
        // ends exactly at its end.
        for (std::size_t t = 0; t < x.size(); t += 128) {
            input.setSource(x.data() + t, 128);
            environment.advanceTick();
            const wave::BasicBlock<float>& out = convolver.pull(128);
            std::copy(out.data(), out.data() + 128, y.data() + t);
            environment.advance(128, 0);
        }
        const Convolver::KernelSet& set = kernel.currentSet();
        // The length has to be right before the loop below indexes the samples up to kLength.
        ASSERT_EQ(set.length, kLength);
        // The impulse sits at 2048 plus the delay: 2053 for 5 samples, 2039 for -9. A wrong sign
        // in the transform would swap the two sides.
        const std::int32_t peak = kLength / 2 + c.delay;
        for (std::int32_t i = 0; i < kLength; ++i)
            ASSERT_NEAR(set.kernel[i], i == peak ? 1.0F : 0.0F, 1e-5F) << i;
        // The output is the input delayed by the position of the impulse and the latency, for
        // example 2053 + 256 = 2309 samples. The check starts at 8192, so the index into x stays
        // positive and the kernel has had two lengths to be computed and faded in.
        const std::int32_t lag = peak + convolver.latency();
        for (std::size_t t = 2 * kLength; t < x.size(); ++t)
            ASSERT_NEAR(y[t], x[t - static_cast<std::size_t>(lag)], 1e-4F) << t;
    }
}

TEST(FrequencyResponseKernel, isSilentWithoutASourceAndBeyondTheSourcesGrid) {
    constexpr std::int32_t kLength = 1024;
    wave::Environment environment;
    PartitionPlan plan(kLength, 0);
    FFTPlan responsePlan(kLength);
    responsePlan.setWindow(0);
    responsePlan.setSize(kLength);
    plan.responsePlan = &responsePlan;
    FrequencyResponseKernel kernel(environment, plan);
    wave::Input input(environment);
    Convolver convolver(environment, kernel, plan);
    convolver.setInput(&input);
    // A grid of two points: bins 0 and 1 have the response, the grid reaches no further.
    DiscreteFrequencyResponseSource::Mapping grid(false, 0.0F, 1, 0.0F);
    BinResponse response(grid, kLength, 0);
    const std::vector<float> x = noise(4 * kLength, 1);
    // The case without a source comes first, on the same kernel and convolver, so the second pass
    // also shows that a source given later is taken up.
    for (const bool hasSource : {false, true}) {
        SCOPED_TRACE(hasSource ? "a grid of two points" : "no source");
        kernel.source = hasSource ? &response : nullptr;
        // Asks for a rebuild, as the source has just been exchanged. The 4096 samples streamed
        // below give it four kernel lengths to finish.
        kernel.dirty = true;
        for (std::size_t t = 0; t < x.size(); t += 64) {
            input.setSource(x.data() + t, 64);
            environment.advanceTick();
            convolver.pull(64);
            environment.advance(64, 0);
        }
        const Convolver::KernelSet& set = kernel.currentSet();
        // Two points: bins 0 and 1 are 1, the rest 0: h[n] = (1 + 2 cos(2 pi (n - L/2) / L)) / L.
        for (std::int32_t i = 0; i < kLength; ++i) {
            // The 2 stands for bin 1 and its mirror image, which add up to a cosine. At the
            // centre, i = 512, this gives 3 / 1024, about 0.0029, and at i = 0 it gives -1 / 1024,
            // both far above the tolerance of 1e-6.
            const double expected =
                hasSource
                    ? (1.0 + 2.0 * std::cos(2.0 * std::numbers::pi * (i - kLength / 2) / kLength)) / kLength
                    : 0.0;
            ASSERT_NEAR(set.kernel[i], expected, 1e-6) << i;
        }
    }
}

} // namespace
