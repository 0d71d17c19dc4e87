#include "products/kel-n/nodes/EffectMixer.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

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
    runBlocks(env, mixer, 1, 64);
    mixer.mix.parameter().setTarget(1.0f, 100.0f);
    env.advanceTick();
    const wave::BasicBlock<float>& out = mixer.pull(64);
    const float* m = mixer.mix.parameter().block().data();
    for (std::int32_t i = 0; i < 64; ++i) {
        const float gb = (m[i] + 1.0f) * 0.5f;
        ASSERT_NEAR(out[i], (1.0f - gb) - gb, 1e-6f) << i;
    }
    EXPECT_LT(out[63], out[0]);
    env.advance(64, 0);
}

} // namespace
