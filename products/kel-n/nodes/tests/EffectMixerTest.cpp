/*
 * Verifies a two-input mixer that weights its inputs by a mix value under a selectable panning
 * law. A mix at rest is checked through the output level, a full mix through the identity of the
 * returned block, and a moving mix sample by sample, driven either by the parameter's own ramp or
 * by another node. The static gains function serves as the scalar reference for the
 * eight-at-a-time equal-power path.
 */
#include "products/kel-n/nodes/EffectMixer.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using Law = EffectMixer::PanningLaw;

struct LawCase { Law law; float mix; float first; float second; const char* catches; };
constexpr LawCase kLaws[] = {
    {Law::EqualPower, 0.0f, 0.70710677f, 0.70710677f, "equal power at the centre: sin(pi/4) each"},
    {Law::Balance, 0.0f, 1.0f, 1.0f, "balance at the centre: both at full level"},
    {Law::Linear, 0.0f, 0.5f, 0.5f, "linear at the centre: half each"},
    {Law::Balance, 0.5f, 0.5f, 1.0f, "balance towards the second lowers only the first"},
    {Law::Balance, -0.5f, 1.0f, 0.5f, "balance towards the first lowers only the second"},
    {Law::EqualPower, -1.0f, 1.0f, 0.0f, "equal power at -1: the first only"},
    {Law::Linear, 1.0f, 0.0f, 1.0f, "linear at +1: the second only"},
};

TEST(EffectMixer, mixesByThePanningLaw) {
    for (const LawCase& c : kLaws) {
        SCOPED_TRACE(c.catches);
        wave::Environment env;
        // Unequal inputs keep the two gains apart in a single sum: balance at 0.5 gives 0.5 x 1 +
        // 1 x 10 = 10.5, whereas swapped gains would give 6.
        TestSignal a(env, TestSignal::Kind::constant, 1.0f);
        TestSignal b(env, TestSignal::Kind::constant, 10.0f);
        EffectMixer mixer(env);
        mixer.connect(&a);
        mixer.connect(&b);
        mixer.panningLaw.set(c.law);
        mixer.mix.parameter().setTarget(c.mix, 0.0f);
        const std::vector<float> out = runBlocks(env, mixer, 1, 64);
        EXPECT_NEAR(out[63], c.first * 1.0f + c.second * 10.0f, 1e-5f);
    }
}

TEST(EffectMixer, aConstantFullMixForwardsOneInputWithoutACopy) {
    wave::Environment env;
    TestSignal a(env, TestSignal::Kind::ramp);
    TestSignal b(env, TestSignal::Kind::impulse);
    EffectMixer mixer(env);
    mixer.connect(&a);
    mixer.connect(&b);
    for (float m : {-1.0f, 1.0f}) {
        mixer.mix.parameter().setTarget(m, 0.0f);
        env.advanceTick();
        const wave::BasicBlock<float>& out = mixer.pull(64);
        // Comparing addresses, not samples, is what proves that nothing was copied.
        EXPECT_EQ(&out, m < 0.0f ? &a.outputBlock() : &b.outputBlock());
        env.advance(64, 0);
    }
}

TEST(EffectMixer, followsARampingMixSampleBySample) {
    wave::Environment env;
    TestSignal a(env, TestSignal::Kind::constant, 1.0f);
    TestSignal b(env, TestSignal::Kind::constant, -1.0f);
    EffectMixer mixer(env);
    mixer.connect(&a);
    mixer.connect(&b);
    mixer.panningLaw.set(Law::Linear);
    // One block at the resting mix comes first, so that the ramp starts from a mixer already
    // running.
    runBlocks(env, mixer, 1, 64);
    mixer.mix.parameter().setTarget(1.0f, 100.0f);
    env.advanceTick();
    const wave::BasicBlock<float>& out = mixer.pull(64);
    const float* m = mixer.mix.parameter().block().data();
    for (std::int32_t i = 0; i < 64; ++i) {
        // With inputs 1 and -1 the output is the first gain less the second: a mix of 0.2 gives gb
        // = 0.6 and 0.4 - 0.6 = -0.2. The output therefore falls as the mix rises.
        const float gb = (m[i] + 1.0f) * 0.5f;
        ASSERT_NEAR(out[i], (1.0f - gb) - gb, 1e-6f) << i;
    }
    EXPECT_LT(out[63], out[0]);
    env.advance(64, 0);
}

/** Mix values from a table, one per sample, never constant: the mixer follows them sample by sample. */
class MixSweep : public wave::Source {
public:
    MixSweep(wave::Environment& env, std::vector<float> mixValues) : Source(env, 0), values(std::move(mixValues)) {}

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        // The position carries on from block to block and wraps at the table's end, so output
        // sample i belongs to table entry i only for a fresh instance.
        for (std::int32_t i = 0; i < count; ++i, ++n)
            (*block)[i] = values[static_cast<std::size_t>(n) % values.size()];
        setConstant(false);
    }

private:
    std::vector<float> values;
    std::size_t n = 0;
};

// Neighbouring floats of the same sign have neighbouring bit patterns, so the difference of the
// patterns counts the steps between them: 1.0f is 0x3F800000 and the next float up 0x3F800001, one
// apart. Both arguments must have the same sign.
std::int32_t ulpsApart(float x, float y) {
    return std::abs(std::bit_cast<std::int32_t>(x) - std::bit_cast<std::int32_t>(y));
}

// The per-sample equal-power law runs eight samples at a time on its own sine: it stays within an ulp of
// std::sin, the first gain follows from the second as the law has it, and mix values outside -1 .. 1 (a mix
// driven by another node) and the tail of a chunk take the scalar law unchanged.
TEST(EffectMixer, equalPowerOnAPerSampleMixStaysWithinAnUlpOfTheScalarLaw) {
    constexpr std::int32_t kCount = 63; // not a multiple of eight: the tail is scalar
    std::vector<float> sweep;
    for (std::int32_t i = 0; i <= 20000; ++i)
        sweep.push_back(-1.0f + 2.0f * static_cast<float>(i) / 20000.0f);
    for (float m : {-1.0f, std::nextafter(-1.0f, 0.0f), std::nextafter(1.0f, 0.0f), 1.0f, 1e-30f, -1e-30f})
        sweep.push_back(m);
    for (float m : {1.25f, -3.0f, 0.5f, 0.25f}) // one step outside the range
        sweep.push_back(m);
    // The 20011 values so far are filled up with 23 more to 20034 = 318 x 63. Whole chunks then
    // cover the sweep exactly and the output has one sample for each entry.
    while (sweep.size() % kCount != 0)
        sweep.push_back(0.125f);
    const auto blocks = static_cast<std::int32_t>(sweep.size() / kCount);

    const auto run = [&](float first, float second) {
        wave::Environment env;
        TestSignal a(env, TestSignal::Kind::constant, first);
        TestSignal b(env, TestSignal::Kind::constant, second);
        MixSweep m(env, sweep);
        EffectMixer mixer(env);
        mixer.connect(&a);
        mixer.connect(&b);
        mixer.panningLaw.set(Law::EqualPower);
        mixer.mix.setProducer(&m);
        return runBlocks(env, mixer, blocks, kCount);
    };
    // With one input at 0 and the other at 1 the output is the bare gain of the latter, so two
    // runs expose both gains.
    const std::vector<float> second = run(0.0f, 1.0f);
    const std::vector<float> first = run(1.0f, 0.0f);
    for (std::size_t i = 0; i < sweep.size(); ++i) {
        const float mix = sweep[i];
        float ga = 0.0f, gb = 0.0f;
        EffectMixer::gains(Law::EqualPower, mix, ga, gb);
        const bool isInside = mix >= -1.0f && mix <= 1.0f;
        // 63 % 8 = 7, so positions 56 to 62 of each chunk are left over after seven groups of
        // eight.
        const bool isTail = i % kCount >= kCount - kCount % 8;
        ASSERT_LE(ulpsApart(second[i], gb), 1) << "mix " << mix;
        // Exact equality: the first gain must come from the rounded second gain, not from a sine
        // of its own. The maximum keeps the root's argument from going below zero when the square
        // rounds above 1.
        ASSERT_EQ(first[i], std::sqrt(std::max(1.0f - second[i] * second[i], 0.0f))) << "mix " << mix;
        if (!isInside || isTail) {
            ASSERT_EQ(second[i], gb) << "mix " << mix;
        }
    }
}

} // namespace
