/*
 * Drives the limiter with computed signals and checks the gain it returns: the settled value, the
 * units its properties are passed on in, the course of hold and release, and the bounds under
 * extreme input. A function of the sample number supplies the input, and the limiter is pulled in
 * fixed chunks. Each round calls advanceTick, then pull, then advance with the same chunk size, so
 * the environment and the signal move on by the same number of samples.
 */
#include "dravenlit/dsp/SafetyLimiter.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Source.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace {

/** Gives f(n) for the n-th sample since construction. */
class GeneratedSignal : public wave::Source {
public:
    GeneratedSignal(wave::Environment& env, std::function<float(std::int64_t)> sample)
        : Source(env, 0), at(std::move(sample)) {}

protected:
    // The position runs on across calls, so the signal has no seam between chunks: after a first
    // call of 256 samples the next starts at n = 256.
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        for (std::int32_t i = 0; i < count; ++i, ++position)
            (*block)[i] = at(position);
        // Said for each block, even when the function returns one value throughout, as it does for
        // DC.
        setConstant(false);
    }

private:
    // Called once per sample during render, so whatever it captures by reference must outlive the
    // pulls.
    std::function<float(std::int64_t)> at;
    std::int64_t position = 0;
};

constexpr std::int32_t kLimiterChunk = 256;

/** The gain of the last chunk after the given number of seconds. */
std::vector<float> settle(wave::Environment& env, SafetyLimiter& limiter, double seconds) {
    // Rounds down and adds one, so at least one chunk runs: 3 s at 48000 Hz is 562.5 chunks, hence
    // 563.
    const auto chunks = static_cast<std::int64_t>(seconds * env.sampleRate() / kLimiterChunk) + 1;
    std::vector<float> last(kLimiterChunk);
    for (std::int64_t k = 0; k < chunks; ++k) {
        env.advanceTick();
        const wave::BasicBlock<float>& gain = limiter.pull(kLimiterChunk);
        // Copied in each round, since pull hands back a reference and the caller needs the samples
        // after the loop.
        last.assign(gain.data(), gain.data() + kLimiterChunk);
        env.advance(kLimiterChunk, 0);
    }
    return last;
}

} // namespace

// A hard limit at L = 10^(threshold / 20) reduces by 1 - L / peak; held and smoothed, the gain settles at
// L / peak, and at 1 below the threshold.
TEST(SafetyLimiter, settlesAtTheGainThatBringsTheSignalToItsThreshold) {
    const double limit = std::pow(10.0, -6.0 / 20.0);
    struct Case {
        float rate;
        double frequency; // 0 for DC
        float peak;
        double expected;
        const char* catches;
    };
    const Case cases[] = {
        {48000.0f, 0.0, 1.0f, limit, "DC at full scale"},
        {48000.0f, 1000.0, 1.0f, limit, "a sine of peak 1.0: the held peak, not the momentary level"},
        {48000.0f, 1000.0, 2.0f, limit / 2.0, "a louder sine"},
        {44100.0f, 0.0, -1.5f, limit / 1.5, "negative DC counts by its magnitude"},
        {96000.0f, 50.0, 1.0f, limit, "a low tone whose period nearly fills the hold"},
        {48000.0f, 1000.0, 0.4f, 1.0, "below the threshold nothing is taken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        wave::Environment env;
        env.setSampleRate(c.rate);
        // Radians per sample: 1000 Hz at 48000 Hz gives about 0.131, a period of 48 samples.
        const double w = 2.0 * std::numbers::pi * c.frequency / c.rate;
        // DC returns the peak directly, because a sine of frequency 0 would be silence. The
        // captured c and w outlive this source.
        GeneratedSignal in(env, [&](std::int64_t n) {
            return c.frequency == 0.0 ? c.peak
                                      : static_cast<float>(c.peak * std::sin(w * static_cast<double>(n)));
        });
        SafetyLimiter limiter(env);
        limiter.setInput(&in);
        limiter.threshold.set(-6.0f);
        // The whole last chunk must match, so a ripple left by the sine fails as well. The limit
        // is about 0.5012, so a peak of 2 expects about 0.2506.
        for (const float g : settle(env, limiter, 3.0))
            ASSERT_NEAR(g, c.expected, 2e-5);
    }
}

TEST(SafetyLimiter, givesUnityGainOnSilence) {
    wave::Environment env;
    GeneratedSignal in(env, [](std::int64_t) { return 0.0f; });
    SafetyLimiter limiter(env);
    limiter.setInput(&in);
    // Compared exactly: silence must leave the gain at 1 with no rounding error.
    for (const float g : settle(env, limiter, 0.1))
        ASSERT_EQ(g, 1.0f);
}

TEST(SafetyLimiter, handsItsPropertiesToItsNodesInTheirUnits) {
    wave::Environment env;
    SafetyLimiter limiter(env);
    // Nothing has been set yet, so these are the defaults as the nodes receive them: the attack of
    // 1 ms and the release of 250 ms arrive in seconds, the hold stays in milliseconds.
    EXPECT_FLOAT_EQ(limiter.capacitor().attackTime.parameter().target(), 0.001f);
    EXPECT_FLOAT_EQ(limiter.capacitor().releaseTime.parameter().target(), 0.25f);
    EXPECT_FLOAT_EQ(limiter.peakHold().holdTime.parameter().target(), 50.0f);
    EXPECT_FLOAT_EQ(limiter.detector().threshold.parameter().target(), -1.0f);
    EXPECT_FLOAT_EQ(limiter.detector().ratio.parameter().target(), Detector::kInfiniteRatio);
    EXPECT_EQ(limiter.detector().gainChangeDomain.get(), GainChangeDomain::linearGain);

    // Each new value differs from its default, so a change that is not passed on fails below.
    limiter.attackTime.set(5.0f);
    limiter.releaseTime.set(1000.0f);
    limiter.holdTime.set(10.0f);
    limiter.threshold.set(-6.0f);
    EXPECT_FLOAT_EQ(limiter.capacitor().attackTime.parameter().target(), 0.005f) << "ms to s";
    EXPECT_FLOAT_EQ(limiter.capacitor().releaseTime.parameter().target(), 1.0f) << "ms to s";
    EXPECT_FLOAT_EQ(limiter.peakHold().holdTime.parameter().target(), 10.0f) << "ms as ms";
    EXPECT_FLOAT_EQ(limiter.detector().threshold.parameter().target(), -6.0f);
}

// A single over keeps the gain down for the hold time, then the gain recovers with the release.
TEST(SafetyLimiter, holdsTheReductionOfAnOverThenReleases) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    // 100 ms at 2.0, over the limit of about 0.5012, then 0.1, which calls for no reduction.
    GeneratedSignal in(env, [](std::int64_t n) { return n < 4800 ? 2.0f : 0.1f; });
    SafetyLimiter limiter(env);
    limiter.setInput(&in);
    limiter.threshold.set(-6.0f);
    std::vector<float> gain;
    // 100 chunks give 25600 samples, which covers the highest index read below, 19200.
    for (int k = 0; k < 100; ++k) {
        env.advanceTick();
        const wave::BasicBlock<float>& block = limiter.pull(kLimiterChunk);
        gain.insert(gain.end(), block.data(), block.data() + kLimiterChunk);
        env.advance(kLimiterChunk, 0);
    }
    const double reduced = std::pow(10.0, -6.0 / 20.0) / 2.0;
    EXPECT_NEAR(gain[4799], reduced, 1e-4);
    // 50 ms are 2400 samples, so this index lies 10 samples before the hold ends.
    EXPECT_NEAR(gain[4800 + 2390], reduced, 1e-4) << "held 50 ms after the last over";
    // The release starts after the hold; a 250 ms 90 % time covers 90 % of the way in 12000 samples.
    const double released = 1.0 - (1.0 - reduced) * 0.1;
    // With reduced at about 0.2506, the expected gain is 1 - 0.7494 x 0.1, about 0.925.
    EXPECT_NEAR(gain[4800 + 2400 + 12000], released, 2e-3);
}

TEST(SafetyLimiter, givesAFiniteGainBetweenZeroAndOneForAnyInputAndRate) {
    const float values[] = {0.0f,
                            1e-40f,
                            FLT_MAX,
                            -FLT_MAX,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            1e30f,
                            0.5f,
                            -3.0f};
    for (const float rate : {8000.0f, 44100.0f, 768000.0f}) {
        SCOPED_TRACE(rate);
        wave::Environment env;
        env.setSampleRate(rate);
        // Each value lasts 37 samples and the list repeats after 370. As 37 does not divide 256,
        // values also change inside a chunk.
        GeneratedSignal in(env, [&](std::int64_t n) { return values[(n / 37) % 10]; });
        SafetyLimiter limiter(env);
        limiter.setInput(&in);
        for (int k = 0; k < 200; ++k) {
            // The periods 2, 3 and 5 share no factor, so 30 chunks go through each mix of zero and
            // non-zero times; k = 0 sets all three to zero.
            limiter.holdTime.set(k % 2 == 0 ? 0.0f : 50.0f);
            limiter.attackTime.set(k % 3 == 0 ? 0.0f : 1.0f);
            limiter.releaseTime.set(k % 5 == 0 ? 0.0f : 250.0f);
            env.advanceTick();
            const wave::BasicBlock<float>& gain = limiter.pull(kLimiterChunk);
            for (std::int32_t i = 0; i < kLimiterChunk; ++i)
                ASSERT_TRUE(std::isfinite(gain[i]) && gain[i] >= 0.0f && gain[i] <= 1.0f) << k << " " << i;
            env.advance(kLimiterChunk, 0);
        }
    }
}
