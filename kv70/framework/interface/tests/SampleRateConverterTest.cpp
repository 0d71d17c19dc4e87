/*
 * Checks a streaming sample rate converter against models kept in the tests themselves. inputFor
 * works out how much input a run of outputs consumes, and kernelAt evaluates the interpolation
 * kernel in double precision. The kConversions table drives the tests of kind, block splitting,
 * level and delay, and the later tests cover the kernel sums, repeated set-up, the shared zero
 * block and running without channels. A stream starts with one input owed and phase 0, and both
 * must be carried from block to block in order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kv70/framework/interface/SampleRateConverter.h"

using namespace Zh::Trel;
using Kind = SampleRateConverter::Kind;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Conversion {
    float from;
    float to;
    std::int32_t quality;
    Kind kind;
    // Counted in input samples. For an arbitrary ratio it is half the kernel's width, points / (2
    // x scale), where scale is min(1, to / from): 48000 to 44100 at quality 0 gives 4 / (2 x
    // 0.91875), about 2.18.
    double delay;
    // The kernel's full width in input samples, rounded up: 8 points stretched by 48000 / 44100
    // are 8.71 samples wide and need 9 taps.
    std::int32_t taps;   // arbitrary ratio only
    std::int32_t factor; // integer kinds only
    const char* catches;
};
constexpr Conversion kConversions[] = {
    {44100, 44100, 2, Kind::kCopy, 0, 0, 0, "equal rates copy"},
    {44100, 88200, 2, Kind::kUpsamplingBy2, 8, 0, 2, "twice the rate"},
    {44100, 132300, 2, Kind::kUpsampling, 8, 0, 3, "three times the rate"},
    {96000, 48000, 2, Kind::kDownsamplingBy2, 16, 0, 2, "half the rate, 8 x 2 samples late"},
    {132300, 44100, 2, Kind::kDownsampling, 24, 0, 3, "a third of the rate, 8 x 3 samples late"},
    {44100, 48000, 2, Kind::kArbitrary, 4, 8, 0, "quality 2 upsamples with 8 taps"},
    {44100, 48000, 1, Kind::kArbitrary, 3, 6, 0, "quality 1 upsamples with 6 taps"},
    {44100, 48000, 0, Kind::kArbitrary, 2, 4, 0, "quality 0 upsamples with 4 taps"},
    {48000, 44100, 0, Kind::kArbitrary, 4 / (2 * 44100.0 / 48000), 5, 0, "ceil(4 x 48000 / 44100) = 5 taps"},
    {48000, 44100, 2, Kind::kArbitrary, 8 / (2 * 44100.0 / 48000), 9, 0, "the stretched 8-point kernel"},
};

TEST(SampleRateConverter, choosesItsKindFromTheTwoRates) {
    for (const Conversion& s : kConversions) {
        SCOPED_TRACE(s.catches);
        SampleRateConverter converter;
        EXPECT_EQ(converter.init(s.from, s.to, 2, s.quality), 0);
        EXPECT_EQ(converter.kind(), s.kind);
        EXPECT_NEAR(converter.delay(), s.delay, 1e-5);
        if (s.kind == Kind::kArbitrary) {
            EXPECT_EQ(converter.taps(), s.taps);
        }
        // A factor of 0 marks the rows that have none, the copy and the arbitrary ratios.
        if (s.factor != 0) {
            EXPECT_EQ(converter.factor(), s.factor);
        }
    }
    SampleRateConverter refused;
    refused.init(0.0f, 48000.0f, 2, 2);
    EXPECT_EQ(refused.kind(), Kind::kNotSetUp) << "a rate that is not positive";
}

/** The input a block of `outputs` outputs consumes, by the streaming rule, from (owed, phase). */
std::int32_t inputFor(const Conversion& s, std::int32_t outputs, std::int32_t& owed, double& phase) {
    // Each output moves on by floor(from / to) whole inputs plus the fraction numerator /
    // denominator. 48000 to 44100 gives a step of 1 and 3900 / 44100; 96000 to 48000 gives a step
    // of 2 and no fraction, so its phase stays 0.
    double numerator = std::fmod(static_cast<double>(s.from), s.to);
    double denominator = s.to;
    auto step = static_cast<std::int32_t>(std::floor(static_cast<double>(s.from) / s.to));
    // Integer upsampling uses the ratio in lowest terms: 44100 to 132300 advances 1 / 3 of an
    // input per output.
    if (s.kind == Kind::kUpsampling || s.kind == Kind::kUpsamplingBy2) {
        numerator = 1;
        denominator = s.factor;
        step = 0;
    }
    std::int32_t needed = owed;
    for (std::int32_t k = 0; k < outputs; ++k) {
        phase += numerator;
        std::int32_t take = step;
        // The comparison is strict: a phase equal to the denominator does not take the next input
        // yet. At three times the rate the phase runs 1, 2, 3 with no input taken, and the fourth
        // output reaches 4, takes one and goes back to 1. With >= the input would be called for
        // one output too early.
        if (phase > denominator) {
            ++take;
            phase -= denominator;
        }
        needed += take;
    }
    // The first input is owed once per stream. It is paid by the first block even when that block
    // has no outputs, which then takes one input for nothing.
    owed = 0;
    return needed;
}

// The seed fixes the sequence, so a failure can be repeated.
std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(random);
    return v;
}

// One call for 3000 outputs must equal, bit for bit, the same input fed in random pieces. The copy
// is left out because inputFor does not describe it: with its owed input it would ask for 3001
// inputs for 3000 outputs.
TEST(SampleRateConverter, givesTheSameStreamForAnySplitIntoBlocks) {
    for (const Conversion& s : kConversions) {
        if (s.kind == Kind::kCopy) continue;
        SCOPED_TRACE(s.catches);
        constexpr std::int32_t kOutputs = 3000;
        std::int32_t owed = 1;
        double phase = 0;
        const std::int32_t total = inputFor(s, kOutputs, owed, phase);
        // The channels get different seeds, so swapped or mixed channels cannot pass unnoticed.
        const std::vector<float> left = noise(static_cast<std::size_t>(total), 1);
        const std::vector<float> right = noise(static_cast<std::size_t>(total), 2);

        SampleRateConverter whole;
        whole.init(s.from, s.to, 2, s.quality);
        std::vector<float> wholeLeft(kOutputs), wholeRight(kOutputs);
        const float* in[2] = {left.data(), right.data()};
        float* out[2] = {wholeLeft.data(), wholeRight.data()};
        whole.process(in, total, out, kOutputs, 2);

        SampleRateConverter split;
        split.init(s.from, s.to, 2, s.quality);
        std::vector<float> splitLeft(kOutputs), splitRight(kOutputs);
        std::mt19937 random(77);
        // The count for the whole run has used up owed and phase, so the split run starts them
        // afresh.
        owed = 1;
        phase = 0;
        std::int32_t done = 0;
        std::int32_t used = 0;
        while (done < kOutputs) {
            // Zero is a possible length, so empty blocks are tried as well; the minimum trims the
            // last block to what is left.
            const std::int32_t n = std::min<std::int32_t>(static_cast<std::int32_t>(random() % 300), kOutputs - done);
            const std::int32_t frames = inputFor(s, n, owed, phase);
            const float* blockIn[2] = {left.data() + used, right.data() + used};
            float* blockOut[2] = {splitLeft.data() + done, splitRight.data() + done};
            split.process(blockIn, frames, blockOut, n, 2);
            done += n;
            used += frames;
        }
        // Shows that the block counts add up to the single count, without which the two outputs
        // would not come from the same input.
        EXPECT_EQ(used, total);
        EXPECT_EQ(std::memcmp(wholeLeft.data(), splitLeft.data(), kOutputs * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(wholeRight.data(), splitRight.data(), kOutputs * sizeof(float)), 0);
    }
}

TEST(SampleRateConverter, keepsTheLevelOfASineThroughEveryKind) {
    for (const Conversion& s : kConversions) {
        SCOPED_TRACE(s.catches);
        // A 1000 Hz sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354. The allowed
        // 0.5 dB either way lets the measured ratio lie between about 0.944 and 1.059.
        constexpr std::int32_t kOutputs = 12000;
        std::int32_t owed = 1;
        double phase = 0;
        const std::int32_t total =
            s.kind == Kind::kCopy ? kOutputs : inputFor(s, kOutputs, owed, phase);
        std::vector<float> sine(static_cast<std::size_t>(total));
        for (std::size_t i = 0; i < sine.size(); ++i)
            sine[i] = 0.5f * static_cast<float>(std::sin(2 * kPi * 1000.0 * static_cast<double>(i) / s.from));
        SampleRateConverter converter;
        converter.init(s.from, s.to, 1, s.quality);
        std::vector<float> out(kOutputs);
        const float* in[1] = {sine.data()};
        float* outs[1] = {out.data()};
        converter.process(in, total, outs, kOutputs, 1);
        double energy = 0;
        // The first 2000 outputs, where the filter still holds the silence from before the stream,
        // and the last 500 are left out. The divisor below subtracts the same 2500, so changing
        // one margin means changing both.
        for (std::int32_t i = 2000; i < kOutputs - 500; ++i)
            energy += static_cast<double>(out[static_cast<std::size_t>(i)]) * out[static_cast<std::size_t>(i)];
        const double rms = std::sqrt(energy / (kOutputs - 2500));
        EXPECT_NEAR(20 * std::log10(rms / (0.5 / std::sqrt(2.0))), 0.0, 0.5);
        if (s.kind == Kind::kCopy) {
            EXPECT_EQ(std::memcmp(out.data(), sine.data(), out.size() * sizeof(float)), 0) << "a copy is the input";
        }
    }
}

TEST(SampleRateConverter, delaysAnImpulseByItsDelay) {
    for (const Conversion& s : kConversions) {
        if (s.kind == Kind::kCopy) continue;
        SCOPED_TRACE(s.catches);
        // The latest peak in the table comes at three times the rate, at output (60 + 8) x 3 =
        // 204, well inside the 300 outputs.
        constexpr std::int32_t kAt = 60;
        std::vector<float> impulse(400, 0.0f);
        impulse[kAt] = 1.0f;
        SampleRateConverter converter;
        converter.init(s.from, s.to, 1, s.quality);
        std::vector<float> out(300);
        const float* in[1] = {impulse.data()};
        float* outs[1] = {out.data()};
        converter.process(in, 400, outs, 300, 1);
        const auto peak = std::max_element(out.begin(), out.end()) - out.begin();
        // The delay is added in input samples before the change of rate: 96000 to 48000 gives (60
        // + 16) / 2 = 38. For 44100 to 48000 at quality 2 it is 64 x 48000 / 44100 = 69.66, so
        // only output 70 lies within half a sample; the 1e-9 absorbs rounding when the distance is
        // exactly one half.
        const double expected = (kAt + s.delay) * s.to / s.from;
        EXPECT_LE(std::fabs(static_cast<double>(peak) - expected), 0.5 + 1e-9) << peak << " for " << expected;
    }
}

/** The arbitrary-ratio kernel straight from its pieces, in double precision. */
double kernelAt(std::int32_t quality, double x) {
    // Indexed by quality, then by the whole part of |x|, then by rising power of |x|; entries not
    // written are 0. At quality 0 the first piece gives 1 at x = 0 and 1 - 2.5 + 1.5 = 0 at x = 1,
    // so without stretching an output that falls on an input sample reproduces it.
    static const double kPieces[3][4][6] = {
        {{1, 0, -2.5, 1.5}, {2, -4, 2.5, -0.5}},
        {{1, 0, -2.3333333, 1.3333334}, {2.5, -4.9166665, 3, -0.5833333}, {-1.5, 1.75, -0.6666667, 0.083333336}},
        {{1, 0, -1.873024, -0.0835108, 1.574846, -0.6183112},
         {0.45144168, 3.104338, -8.846037, 7.734081, -2.8158584, 0.3720349},
         {9.009386, -21.727526, 19.6527, -8.481408, 1.7671506, -0.143384},
         {-5.9098186, 10.349684, -6.880883, 2.204634, -0.3435896, 0.020964433}}};
    const std::int32_t points = 4 + 2 * quality;
    const double ax = std::fabs(x);
    // Has to come before the lookup: |x| = 4 at quality 2 would otherwise pick a fifth piece, past
    // the end of the table.
    if (ax >= points / 2) return 0.0;
    const double* c = kPieces[quality][static_cast<std::int32_t>(ax)];
    double sum = 0, power = 1;
    for (std::int32_t k = 0; k < 6; ++k, power *= ax)
        sum += c[k] * power;
    return sum;
}

// Recomputes each output as a direct weighted sum over the input and keeps the worst difference,
// while the converter is fed in random blocks of 0 to 699 outputs.
TEST(SampleRateConverter, formsEachArbitraryRatioOutputFromTheKernelAtItsPhase) {
    struct Case {
        float from;
        float to;
        std::int32_t quality;
        const char* catches;
    };
    // The number of distinct phases is the output rate over the rates' common divisor: 48000 to
    // 44100 share 300 and repeat after 147 phases, whereas 48000 and 44101 share no factor and
    // need 44101. At quality 2, 96000 to 7000 takes 8 x 96000 / 7000, rounded up to 110 taps, and
    // 96000 to 2900 takes 265.
    constexpr Case kCases[] = {
        {48000, 44100, 2, "phases few enough for weights made once"},
        {44100, 48000, 2, "upsampling with weights made once"},
        {48000, 44101, 2, "too many phases: weights made per output"},
        {44100.5f, 48000, 1, "a rate that is not whole"},
        {48000, 44100, 0, "the four-point kernel"},
        {96000, 7000, 2, "a hundred taps"},
        {96000, 2900, 2, "more taps than the usual stretch of input copied at a time"},
    };
    for (const Case& s : kCases) {
        SCOPED_TRACE(s.catches);
        const std::vector<float> input = noise(20000, 9);
        SampleRateConverter converter;
        converter.init(s.from, s.to, 1, s.quality);
        // Below 1 only when the rate goes down, where it stretches the kernel over more input and
        // so lowers its cut-off with the output rate.
        const double scale = std::min(1.0, static_cast<double>(s.to) / s.from);
        const double halfWidth = (4 + 2 * s.quality) / (2 * scale);
        const double numerator = std::fmod(static_cast<double>(s.from), s.to);
        const auto step = static_cast<std::int64_t>(std::floor(static_cast<double>(s.from) / s.to));
        // Inputs taken since the stream began, over all blocks, so the newest one is input[taken -
        // 1].
        std::int64_t taken = 0;
        std::int64_t owed = 1;
        double phase = 0;
        std::int32_t used = 0;
        std::mt19937 random(4);
        double worst = 0;
        while (true) {
            const auto outputs = static_cast<std::int32_t>(random() % 700);
            // The input these outputs take, by the streaming rule; a block never runs short.
            std::int64_t need = owed;
            // A copy of the phase, because this pass only counts; the real phase moves in the
            // comparison loop below and would otherwise advance twice.
            double p = phase;
            for (std::int32_t k = 0; k < outputs; ++k) {
                p += numerator;
                need += step + (p > s.to ? 1 : 0);
                if (p > s.to) p -= s.to;
            }
            if (used + need > static_cast<std::int64_t>(input.size())) break;
            std::vector<float> out(static_cast<std::size_t>(outputs));
            const float* in[1] = {input.data() + used};
            float* outs[1] = {out.data()};
            converter.process(in, static_cast<std::int32_t>(need), outs, outputs, 1);
            used += static_cast<std::int32_t>(need);
            taken += owed;
            for (std::int32_t k = 0; k < outputs; ++k) {
                double expected = 0;
                // m counts back from the newest input. The first bound treats samples before the
                // stream as silence, the second stops just past the kernel's far edge, where the
                // weights are 0. When upsampling at quality 2, halfWidth is 4, so at phase 0 the
                // full weight falls on m = 4, the delay of four inputs.
                for (std::int64_t m = 0; m < taken && static_cast<double>(m) < 2 * halfWidth + 2; ++m)
                    expected += input[static_cast<std::size_t>(taken - 1 - m)] *
                                kernelAt(s.quality, scale * (static_cast<double>(m) - halfWidth + phase / s.to));
                // Stretching the kernel by 1 / scale makes its weights add up to about 1 / scale;
                // this brings the gain back to 1.
                expected *= scale;
                worst = std::max(worst, std::fabs(expected - out[static_cast<std::size_t>(k)]));
                phase += numerator;
                taken += step;
                // The same strict comparison as in the count above, or the expected sum would
                // slide one input away from the converter's.
                if (phase > s.to) {
                    ++taken;
                    phase -= s.to;
                }
            }
            owed = 0;
        }
        EXPECT_LT(worst, 2e-4) << s.from << " to " << s.to;
    }
}

TEST(SampleRateConverter, keepsItsHistoryForTheSameSetUpAndCountsTheNeighbourhoodOfItsZeroBlock) {
    const std::vector<float> input = noise(2000, 3);
    SampleRateConverter kept, fresh;
    for (SampleRateConverter* c : {&kept, &fresh})
        c->init(44100, 48000, 1, 2);
    std::vector<float> a(1000), b(1000);
    const float* in[1] = {input.data()};
    float* outA[1] = {a.data()};
    float* outB[1] = {b.data()};
    // 970 outputs take 892 inputs, 1 + 891, so eight of the 900 are left over. The repeated init
    // has to keep this surplus as well as the filter's history.
    kept.process(in, 900, outA, 970, 1);
    fresh.process(in, 900, outB, 970, 1);
    kept.init(44100, 48000, 1, 2);
    EXPECT_EQ(kept.position(), fresh.position());
    const float* rest[1] = {input.data() + 900};
    kept.process(rest, 100, outA, 30, 1);
    fresh.process(rest, 100, outB, 30, 1);
    // The second calls wrote from the start of a and b again, so the first 30 samples are the ones
    // made after the repeated init.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), 30 * sizeof(float)), 0) << "a repeated init changes nothing";
    kept.init(44100, 48000, 2, 2);
    EXPECT_EQ(kept.position(), 1) << "another channel count starts afresh";

    // kept and fresh are still alive, so the counts are compared with this value and not with a
    // fixed number.
    const std::uint32_t before = SampleRateConverter::instanceCount();
    ASSERT_NE(SampleRateConverter::zeroBlock(), nullptr);
    {
        SampleRateConverter another;
        EXPECT_EQ(SampleRateConverter::instanceCount(), before + 1);
        const float* zeros = SampleRateConverter::zeroBlock();
        EXPECT_TRUE(std::all_of(zeros, zeros + SampleRateConverter::kZeroBlockBytes / 4, [](float z) { return z == 0; }));
        // A silent channel reads from it, here over more frames than the block holds.
        another.init(96000, 48000, 1, 2);
        // Filled with 1 so that an output left unwritten shows up as a failure.
        std::vector<float> out(5000, 1.0f);
        const float* silent[1] = {nullptr};
        float* outs[1] = {out.data()};
        another.process(silent, 10000, outs, 5000, 1);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float z) { return z == 0; }));
    }
    EXPECT_EQ(SampleRateConverter::instanceCount(), before);
}

TEST(SampleRateConverter, keepsTimeWithoutChannels) {
    // position is the input still owed before the next output, negative when there is a surplus;
    // it grows by the inputs the outputs use and falls by those supplied. The second step reaches
    // phase 78000, which exceeds 44100 once: 1 + 10 + 1 - 10 = 2, phase 33900. The last reaches
    // 111900 and wraps twice: 2 + 20 + 2 - 25 = -1, phase 23700.
    struct Step {
        std::int32_t inputs;
        std::int32_t outputs;
        std::int32_t position;
        float phase;
    };
    // 48000 to 44100: one input per output and 3900 / 44100 more.
    constexpr Step kSteps[] = {{10, 10, 1, 39000}, {10, 10, 2, 33900}, {0, 0, 2, 33900}, {25, 20, -1, 23700}};
    SampleRateConverter converter;
    converter.init(48000, 44100, 2, 0);
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.inputs);
        converter.process(nullptr, s.inputs, nullptr, s.outputs, 0);
        EXPECT_EQ(converter.position(), s.position);
        // Exact equality holds because the phases are whole numbers small enough for a float.
        EXPECT_EQ(converter.phase(), s.phase);
    }
}

} // namespace
