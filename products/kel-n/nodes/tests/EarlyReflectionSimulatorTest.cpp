/*
 * Compares a multi-tap reflection generator with a model built from its own tap table. A seed
 * fixes the tap times and base gains, after which the time, fade portion and fade level decide how
 * loud each tap sounds. The effective gains are not read directly: an impulse is sent through, all
 * outputs are pulled within the same tick, and each response must equal the modelled gains placed
 * at the tap delays.
 */
#include "products/kel-n/nodes/EarlyReflectionSimulator.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Er = EarlyReflectionSimulator;

TEST(EarlyReflectionSimulator, drawsOnePatternPerSeedMagnitude) {
    wave::Environment env;
    Er a(env), b(env), c(env);
    a.generateTaps(68);
    b.generateTaps(-68);
    c.generateTaps(69);
    bool isDifferent = false;
    for (std::int32_t i = 0; i < Er::kTaps; ++i) {
        ASSERT_EQ(a.tap(i).time, b.tap(i).time) << i;
        ASSERT_EQ(a.tap(i).baseGain, b.tap(i).baseGain) << i;
        isDifferent = isDifferent || a.tap(i).time != c.tap(i).time;
        const float g = std::fabs(a.tap(i).baseGain);
        ASSERT_GE(g, 0.25f);
        ASSERT_LT(g, 0.5f);
        // The first tap of a group has no predecessor there, and its time may be lower than the
        // last one of the group before.
        if (i % Er::kTapsPerOutput > 0) {
            ASSERT_GT(a.tap(i).time, a.tap(i - 1).time) << "times rise in a group";
        }
    }
    EXPECT_TRUE(isDifferent);
}

struct FadeCase { float portion; float level; float time; const char* catches; };
constexpr FadeCase kFades[] = {
    {0.6f, 0.1f, 200.0f, "taps to 80 ms kept, later ones faded by 0.1^((t - 80) / 200)"},
    {0.0f, 0.1f, 200.0f, "no fade portion: base gains"},
    {0.6f, 1.0f, 200.0f, "fade level 1: base gains"},
    {0.0f, 0.0f, 50.0f, "taps at 50 ms or later are silent"},
};

TEST(EarlyReflectionSimulator, fadesTheLateTapsAndSilencesThoseBeyondTheTime) {
    for (const FadeCase& c : kFades) {
        SCOPED_TRACE(c.catches);
        wave::Environment env;
        TestSignal impulse(env, TestSignal::Kind::impulse);
        Er er(env);
        er.setInput(&impulse);
        er.generateTaps(68);
        er.fadePortion.set(c.portion);
        er.fadeLevel.set(c.level);
        er.time.set(c.time);
        // The impulse response of each output shows the effective gain of every tap at its delay.
        std::vector<std::vector<float>> outputs(Er::kOutputs);
        for (std::int32_t b = 0; b < 40; ++b) {
            env.advanceTick();
            for (std::int32_t k = 0; k < Er::kOutputs; ++k) {
                const wave::BasicBlock<float>& block = er.output(k).pull(256);
                outputs[static_cast<std::size_t>(k)].insert(outputs[static_cast<std::size_t>(k)].end(),
                                                             block.data(), block.data() + 256);
            }
            env.advance(256, 0);
        }
        // The fade starts at time x (1 - portion), here 200 x 0.4 = 80 ms. The model below has 80,
        // 200 and 0.1 written in, so a new fading row with other settings needs them derived from
        // the case.
        const bool isFading = c.portion > 0.0f && c.level != 1.0f;
        std::int32_t highest = 0;
        for (std::int32_t k = 0; k < Er::kOutputs; ++k) {
            std::vector<float> expected(outputs[0].size(), 0.0f);
            for (std::int32_t j = 0; j < Er::kTapsPerOutput; ++j) {
                const Er::Tap& t = er.tap(k * Er::kTapsPerOutput + j);
                float g = t.baseGain;
                if (t.time >= c.time) g = 0.0f;
                else if (isFading && t.time > 80.0f) g *= std::pow(0.1f, (t.time - 80.0f) / 200.0f);
                // The index counts within an output's group, and the largest over all outputs is
                // kept: audible up to 3 on one and 5 on another gives 5.
                if (g != 0.0f) highest = std::max(highest, j);
                // Taps that fall on the same sample add up. Silent taps are indexed too, so the 40
                // x 256 = 10240 samples must reach past every tap's delay.
                expected[static_cast<std::size_t>(t.delay)] += g;
            }
            for (std::size_t n = 0; n < expected.size(); ++n)
                ASSERT_NEAR(outputs[static_cast<std::size_t>(k)][n], expected[n], 1e-6f) << k << " at " << n;
        }
        EXPECT_EQ(er.highestAudibleTap(), highest);
    }
    EXPECT_NEAR(std::pow(0.1f, (140.0f - 80.0f) / 200.0f), std::pow(0.1f, 0.3f), 1e-7f);
}

TEST(EarlyReflectionSimulator, followsTheSampleRateWithItsTapDelays) {
    wave::Environment env;
    Er er(env);
    er.generateTaps(69);
    const float t = er.tap(5).time;
    ASSERT_TRUE(env.setSampleRate(96000.0f));
    // The delay is cut to a whole sample, not rounded: 12.345 ms at 96 kHz is 1185.12, hence 1185.
    EXPECT_EQ(er.tap(5).delay, static_cast<std::int32_t>(96000.0 * static_cast<double>(t) * 0.001));
}

} // namespace
