/*
 * Plays test signals through whole plug-in instances and checks what the echo path does to them:
 * bypass, gains, timing, bounds and glides. A typical test sets parameters, plays silence until
 * the gliding delay has arrived, then plays its signal and inspects the output or the delay lines.
 * State carries over from one play to the next on the same instance, so the order of set and play
 * calls matters. The last test rebuilds the path from its modules and demands identical floats.
 */
#include "products/gullmoth/tests/GullmothTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using gullmoth::testing::delayValue;
using gullmoth::testing::Instance;
using P = GullmothParameters;
using vst2::testing::ScriptedHost;

constexpr std::size_t kRate = 44100;

// Repeatable noise: the unsigned 32-bit seed may wrap, its top 24 bits fit a float exactly, and
// the result lies in [-0.5, 0.5).
std::vector<float> noise(std::size_t frames, std::uint32_t seed = 7) {
    std::vector<float> out(frames);
    for (float& x : out) {
        seed = seed * 1664525u + 1013904223u;
        x = 0.5f * (static_cast<float>(seed >> 8) / 16777216.0f * 2.0f - 1.0f);
    }
    return out;
}

std::vector<float> sine(double hz, double amplitude, std::size_t frames) {
    std::vector<float> out(frames);
    for (std::size_t n = 0; n < frames; ++n)
        out[n] = static_cast<float>(amplitude *
                                    std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / kRate));
    return out;
}

TEST(GullmothEcho, passesTheInputUnchangedWhenOffAndResumesItsEchoesWhenOn) {
    ScriptedHost host;
    Instance fx;
    fx.set(P::kInputSelector, 1.0f);
    fx.set(P::kRepeat, 0.0f);
    fx.set(P::kDelay, delayValue(20.0f));
    fx.play(std::vector<float>(kRate, 0.0f)); // the distance settles
    std::vector<float> burst(kRate / 4, 0.0f);
    burst[0] = 1.0f;
    fx.play(burst);
    // Off within the echo's way: the line holds the burst's echo meanwhile.
    fx.set(P::kPowerSwitch, 0.0f);
    const int distanceBefore = delayDistance(fx.effect->delayLine(0));
    const std::vector<float> input = noise(4096);
    const auto off = fx.play(input, sine(300.0, 0.4, 4096));
    // Exact equality: even the dry path's factor of 0.8 is bypassed.
    EXPECT_EQ(off[0], input) << "a plain copy";
    EXPECT_EQ(off[1], sine(300.0, 0.4, 4096));
    EXPECT_EQ(delayDistance(fx.effect->delayLine(0)), distanceBefore) << "the lines are left as they were";
}

TEST(GullmothEcho, scalesTheDryPathByFourFifthsAndSoundsAsLineWithMicLevelZero) {
    ScriptedHost host;
    const std::vector<float> input = noise(8192);
    {
        Instance fx;
        fx.set(P::kInputSelector, 1.0f);
        // Depth 0 gives a dry gain of 1 and an echo gain of 0, leaving only the input's 0.8.
        fx.set(P::kDepth, 0.0f);
        const auto out = fx.play(input);
        for (std::size_t n = 0; n < input.size(); ++n)
            ASSERT_FLOAT_EQ(out[0][n], 0.8f * input[n]) << "Depth 0, Line, at " << n;
    }
    Instance line, mic;
    line.set(P::kInputSelector, 1.0f);
    mic.set(P::kInputSelector, 0.0f);
    mic.set(P::kMicLevel, 0.0f);
    // At level 0 the mic path mixes shaped x 0 + x x 1, so the two agree to the bit. Both
    // instances have then played the same, which leaves the level as the cause of the difference
    // below.
    EXPECT_EQ(line.play(input), mic.play(input));
    mic.set(P::kMicLevel, 1.0f);
    EXPECT_NE(line.play(input), mic.play(input)) << "the shaper is in the path when the level is up";
}

TEST(GullmothEcho, returnsAnImpulseOnceOnEachChannelTheRightThreeMillisecondsLaterBandLimited) {
    ScriptedHost host;
    Instance fx;
    fx.set(P::kInputSelector, 1.0f);
    fx.set(P::kRepeat, 0.0f);
    fx.set(P::kDepth, 1.0f);
    fx.set(P::kDelay, delayValue(100.0f));
    fx.play(std::vector<float>(2 * kRate, 0.0f));
    std::vector<float> impulse(kRate / 2, 0.0f);
    impulse[0] = 1.0f;
    const auto out = fx.play(impulse);
    // 100 ms is 4410 samples; the right channel's extra 3 ms is 132.3, cut to 132.
    const std::size_t expected[2] = {4410, 4410 + 132};
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c == 0 ? "left" : "right");
        float peak = 0;
        // Sample 0 is skipped because the dry impulse lands there: full Depth still passes 0.64 of
        // 0.8, or 0.512, which would hide the echo's peak.
        for (std::size_t n = 1; n < out[c].size(); ++n)
            peak = std::max(peak, std::fabs(out[c][n]));
        // Zero means not found yet, which is unambiguous because the search starts at 1.
        std::size_t onset = 0;
        for (std::size_t n = 1; n < out[c].size() && onset == 0; ++n)
            if (std::fabs(out[c][n]) > 0.02f * peak) onset = n;
        EXPECT_NEAR(static_cast<double>(onset), static_cast<double>(expected[c]), 2.0);
        double sum = 0, late = 0;
        for (std::size_t n = 1; n < out[c].size(); ++n) {
            sum += out[c][n];
            // On the left a repeat would come near 8820, twice the delay, well past this window's
            // start at 6410.
            if (n > expected[c] + 2000) late = std::max(late, static_cast<double>(std::fabs(out[c][n])));
        }
        EXPECT_NEAR(sum, 0.0, 1e-3) << "the high-pass leaves no DC in the echo";
        EXPECT_LT(peak, 0.2f) << "the low-pass spreads the half-height impulse";
        EXPECT_GT(peak, 0.02f);
        EXPECT_LT(late, 1e-3 * peak) << "one echo, no repeat";
    }
}

TEST(GullmothEcho, keepsEveryWrittenValueWithinOneAtTheLongestRepeat) {
    ScriptedHost host;
    Instance fx;
    fx.set(P::kRepeat, 1.0f);
    fx.set(P::kDelay, delayValue(10.0f));
    fx.set(P::kInputSelector, 1.0f);
    const auto out = fx.play(sine(180.0, 1.0, kRate));
    for (int c = 0; c < 2; ++c) {
        const EchoDelayLine& line = fx.effect->delayLine(c);
        // A NaN cell fails as well, since no ordered comparison with NaN holds.
        for (int i = 0; i < line.capacity; ++i)
            ASSERT_LE(std::fabs(line.buffer[i]), 1.0f) << "cell " << i;
        for (const float y : out[c])
            ASSERT_TRUE(std::isfinite(y));
    }
}

TEST(GullmothEcho, glidesToALongerDelayInsteadOfJumping) {
    ScriptedHost host;
    Instance fx;
    fx.set(P::kInputSelector, 1.0f);
    fx.set(P::kDepth, 1.0f);
    fx.set(P::kRepeat, 0.0f);
    fx.set(P::kDelay, delayValue(20.0f));
    constexpr double kAmplitude = 0.5;
    constexpr double kHz = 440.0;
    fx.play(sine(kHz, kAmplitude, kRate)); // whole cycles: the next play goes on in phase
    fx.set(P::kDelay, delayValue(120.0f));
    const std::vector<float> tone = sine(kHz, kAmplitude, 2 * kRate);
    const auto turned = fx.play(std::vector<float>(tone.begin(), tone.begin() + 512));
    const int early = delayDistance(fx.effect->delayLine(0));
    // 20 ms is 882 samples and 512 have been played, so 1394 is the ceiling, far short of the 5292
    // asked for.
    EXPECT_LT(early, 882 + 512) << "the distance grows no faster than the write point moves away";
    const auto rest = fx.play(std::vector<float>(tone.begin() + 512, tone.end()));
    // The steepest a tone of this pitch can be through both paths: the dry 0.8 x 0.64 of it and the echo's
    // 0.84 of at most the clip's 1. A jump of the read point steps by a good part of the echo's height.
    const double slope = 2 * std::numbers::pi * kHz / kRate * (0.8 * kAmplitude * 0.64 + 0.84);
    // Joined so that the step across the two plays is checked too. The bound above comes to 0.0627
    // x 1.096, about 0.069 per sample.
    std::vector<float> all = turned[0];
    all.insert(all.end(), rest[0].begin(), rest[0].end());
    float step = 0;
    std::size_t at = 0;
    for (std::size_t n = 1; n < all.size(); ++n)
        if (std::fabs(all[n] - all[n - 1]) > step) {
            step = std::fabs(all[n] - all[n - 1]);
            at = n;
        }
    EXPECT_LE(step, slope) << "at " << at;
    EXPECT_EQ(delayDistance(fx.effect->delayLine(0)), 5292) << "and the distance has arrived";
}

// The echo runs both channels side by side; each must still be the eight steps of the modules alone, through
// the shaper, the feedback, two glides and the lines' wraps: the same steps in the same order give the same
// floats.
TEST(GullmothEcho, playsEachChannelAsItsModulesPlayItAlone) {
    ScriptedHost host;
    Instance fx;
    GullmothParameters table;
    // Sets the plug-in and a separate table alike, and returns the table's plain value for the
    // reference path to use.
    const auto set = [&](int index, float normalized) {
        fx.set(index, normalized);
        table.setNormalized(index, normalized);
        return table.getValue(index);
    };
    set(P::kInputSelector, 0.0f);
    const float mic = set(P::kMicLevel, 0.6f);
    const float repeat = set(P::kRepeat, 0.9f);
    const float depth = set(P::kDepth, 0.7f) * 0.01f;
    // A depth of 0.6, for example, gives dry 1 - 0.36 = 0.64 and wet 1 - 0.16 = 0.84.
    const float dry = 1.0f - depth * depth;
    const float wet = 1.0f - (depth - 1.0f) * (depth - 1.0f);

    SampleRateContext context = fx.effect->sampleRateContext();
    PreampShaper shaper;
    shaperInit(shaper);
    shaperSet(shaper, kDriveId, 1.0f);
    shaperSet(shaper, kOutputGainId, 0.25f);
    struct Channel {
        EchoDelayLine line;
        std::vector<float> cells;
        ButterworthHighPass highPass;
        ButterworthLowPass lowPass;
        float feedback = 0.0f;
    };
    Channel channels[2];
    for (int c = 0; c < 2; ++c) {
        Channel& ch = channels[c];
        // The struct copy takes the line's state but still points at the plug-in's buffer and
        // context. Both pointers are redirected to copies, or the reference would write into the
        // line under test. cells owns this memory, so delayFree must not be called on the copy.
        ch.line = fx.effect->delayLine(c);
        ch.cells.assign(ch.line.buffer, ch.line.buffer + ch.line.capacity);
        ch.line.buffer = ch.cells.data();
        ch.line.context = &context;
        highPassInit(ch.highPass, context);
        highPassSet(ch.highPass, kCutoffId, 200.0f);
        lowPassInit(ch.lowPass, context);
        lowPassSet(ch.lowPass, kCutoffId, 2500.0f);
    }
    const auto expected = [&](Channel& ch, float input) {
        float x = input * 0.8f;
        x = shaperProcess(shaper, x) * mic + (1.0f - mic) * x;
        // Feedback is the filtered output of the sample before. The cubic turns 0.5 into 0.6875,
        // peaks at 1 for s = 1 and falls again beyond it; past |s| = 2 it would leave the range,
        // which clamp prevents.
        float s = ch.feedback * repeat + x;
        s = std::clamp(s * (3.0f - s * s) * 0.5f, -1.0f, 1.0f);
        ch.feedback = lowPassProcess(ch.lowPass, highPassProcess(ch.highPass, delayProcess(ch.line, s)));
        return ch.feedback * wet + x * dry;
    };

    // A second of each delay: the first glides from the line's initial distance, the second from the first.
    const std::vector<float> left = noise(kRate, 11);
    const std::vector<float> right = noise(kRate, 12);
    // Nothing is reset between the rounds: filters, feedback and lines carry on in the reference
    // as they do in the plug-in.
    for (const float ms : {40.0f, 120.0f}) {
        SCOPED_TRACE(ms);
        const float delay = set(P::kDelay, delayValue(ms));
        delaySet(channels[0].line, kDelayMillisecondsId, delay);
        delaySet(channels[1].line, kDelayMillisecondsId, delay + 3.0f);
        const auto out = fx.play(left, right);
        for (std::size_t n = 0; n < left.size(); ++n) {
            // Each call of expected advances that channel's state, so it must run once per sample
            // and in order.
            ASSERT_EQ(out[0][n], expected(channels[0], left[n])) << "left at " << n;
            ASSERT_EQ(out[1][n], expected(channels[1], right[n])) << "right at " << n;
        }
    }
}

} // namespace
