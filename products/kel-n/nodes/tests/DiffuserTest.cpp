/*
 * Covers an effect of two comb delays in series: how its size splits into two delay times, how the
 * amount scales both gains, and what a copy takes over. Settings are checked by reading the combs'
 * parameter targets without rendering, while the series path is checked by sending an impulse
 * through it.
 */
#include "products/kel-n/nodes/Diffuser.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

namespace {

// The two delays add up to the size (5.985 + 14.015 = 20) and the gains are -0.75 and -0.65 times
// the amount. In the last row they add up to 1.5, although 1 was set.
struct CombCase { float size; float amount; float first; float second; float g1; float g2; const char* catches; };
constexpr CombCase kCombs[] = {
    {20.0f, 0.5f, 5.985071f, 14.014929f, -0.375f, -0.325f, "size 20, amount 0.5"},
    {20.0f, 0.0f, 5.985071f, 14.014929f, 0.0f, 0.0f, "amount 0 leaves plain delays"},
    {1.0f, 1.0f, 0.448883f, 1.051117f, -0.75f, -0.65f, "a size below 1.5 ms is clamped to 1.5"},
};

TEST(Diffuser, splitsItsSizeInTheRatioAndScalesTheGainsByTheAmount) {
    for (const CombCase& c : kCombs) {
        SCOPED_TRACE(c.catches);
        wave::Environment env;
        Diffuser diffuser(env);
        diffuser.size.set(c.size);
        diffuser.amount.set(c.amount);
        EXPECT_NEAR(diffuser.comb(0).delayTime.parameter().target(), c.first, 1e-4f);
        EXPECT_NEAR(diffuser.comb(1).delayTime.parameter().target(), c.second, 1e-4f);
        EXPECT_FLOAT_EQ(diffuser.comb(0).gain.parameter().target(), c.g1);
        EXPECT_FLOAT_EQ(diffuser.comb(1).gain.parameter().target(), c.g2);
    }
}

TEST(Diffuser, withAmountZeroPassesItsInputDelayedByBothCombs) {
    wave::Environment env;
    ASSERT_TRUE(env.setSampleRate(1000.0f));
    TestSignal impulse(env, TestSignal::Kind::impulse);
    Diffuser diffuser(env);
    diffuser.setInput(&impulse);
    diffuser.ratio.set(3.0f);
    diffuser.size.set(20.0f); // 5 and 15 samples
    const std::vector<float> out = runBlocks(env, diffuser, 1, 64);
    // One echo at 5 + 15 = 20 shows the combs run in series; side by side they would answer at 5
    // and at 15.
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i == 20 ? 1.0f : 0.0f) << i;
}

TEST(Diffuser, copyKeepsItsPropertiesLimitsAndCombSettings) {
    wave::Environment env;
    TestSignal impulse(env, TestSignal::Kind::impulse);
    Diffuser original(env);
    original.setInput(&impulse);
    original.ratio.set(1.643172f);
    original.setMaximumSize(30.0f);
    original.size.set(25.0f);
    original.amount.set(0.7f);
    Diffuser copy(original);
    EXPECT_EQ(copy.input(), &impulse);
    EXPECT_EQ(copy.size.get(), 25.0f);
    EXPECT_EQ(copy.size.highest(), 30.0f);
    EXPECT_EQ(copy.ratio.get(), 1.643172f);
    EXPECT_EQ(copy.amount.get(), 0.7f);
    // Read from the copy's own comb, so properties copied without being applied to the combs would
    // fail here.
    EXPECT_FLOAT_EQ(copy.comb(1).gain.parameter().target(), 0.7f * -0.65f);
}

} // namespace
