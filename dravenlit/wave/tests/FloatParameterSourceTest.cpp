#include "dravenlit/wave/FloatParameterSource.h"

#include "SmoothedFixture.h"

using FloatParameterSourceTest = SmoothedFixture;

TEST_F(FloatParameterSourceTest, aRampGoesOnWhileNobodyPullsTheSource) {
    FloatParameterSource skipped(env, 0.0f), pulled(env, 0.0f);
    chunk({&skipped, &pulled});
    for (FloatParameterSource* s : {&skipped, &pulled})
        s->parameter().setTarget(1.0f, kAutomatic);
    for (int i = 0; i < 3; ++i)
        chunk({&pulled});
    env.advanceTick();
    const wave::BasicBlock<float>& late = skipped.pull(kChunk);
    const wave::BasicBlock<float>& steady = pulled.pull(kChunk);
    for (std::int32_t i = 0; i < kChunk; ++i)
        ASSERT_EQ(late[i], steady[i]) << "sample " << i;
    EXPECT_FALSE(skipped.isConstant());
}

TEST_F(FloatParameterSourceTest, aResetCompletesARunningRampAtTheNextRender) {
    FloatParameterSource source(env, 0.0f);
    chunk(source);
    source.parameter().setTarget(1.0f, 100.0f);
    chunk(source);
    env.reset(wave::Environment::kResetTimeOnly);
    const std::vector<float> after = chunk(source);
    EXPECT_TRUE(source.isConstant());
    for (const float x : after)
        ASSERT_EQ(x, 1.0f);
}

TEST_F(FloatParameterSourceTest, itsOutputIsTheValueBlockFlaggedConstantOnceSettled) {
    FloatParameterSource source(env, 0.0f);
    chunk(source);
    source.assign(1.0f);
    env.advanceTick();
    EXPECT_EQ(&source.pull(kChunk), &source.parameter().block());
    EXPECT_FALSE(source.isConstant());
    env.advance(kChunk, 0);
    EXPECT_EQ(ramp(source).samples, 882 - kChunk) << "an assignment ramps automatically";
}

TEST_F(FloatParameterSourceTest, aRestingValueReadCountsAsAPullForLaterChanges) {
    FloatParameterSource read(env, 0.0f), pulled(env, 0.0f);
    chunk({&read, &pulled});
    for (int i = 0; i < 3; ++i) {
        env.advanceTick();
        float value = -1.0f;
        ASSERT_TRUE(read.restingValue(kChunk, value));
        EXPECT_EQ(value, 0.0f);
        pulled.pull(kChunk);
        env.advance(kChunk, 0);
    }
    // Had the reads not counted, the change would jump instead of ramping.
    for (FloatParameterSource* s : {&read, &pulled})
        s->parameter().setTarget(1.0f, kAutomatic);
    env.advanceTick();
    float value = -1.0f;
    EXPECT_FALSE(read.restingValue(kChunk, value)) << "a ramp runs: the block must be pulled";
    const wave::BasicBlock<float>& ramped = read.pull(kChunk);
    const wave::BasicBlock<float>& steady = pulled.pull(kChunk);
    for (std::int32_t i = 0; i < kChunk; ++i)
        ASSERT_EQ(ramped[i], steady[i]) << "sample " << i;
    env.advance(kChunk, 0);
}

TEST_F(FloatParameterSourceTest, aRestingValueAfterAPullOfARampEndingInTheChunkIsRefused) {
    FloatParameterSource source(env, 0.0f);
    chunk(source);
    source.parameter().setTarget(1.0f, 1.0f); // 44 samples: ends inside the next chunk
    env.advanceTick();
    source.pull(kChunk);
    EXPECT_FALSE(source.parameter().isRamping());
    float value = -1.0f;
    EXPECT_FALSE(source.restingValue(kChunk, value)) << "the block of this chunk still holds the ramp";
    env.advance(kChunk, 0);
    env.advanceTick();
    EXPECT_TRUE(source.restingValue(kChunk, value));
    EXPECT_EQ(value, 1.0f);
}
