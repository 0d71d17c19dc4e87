/*
 * Checks a source that renders a smoothed parameter as a block and offers shortcuts round it: a
 * single resting value, or a line given by start, step, length and target. Several tests run twin
 * sources through the same chunks, one pulled plainly and one used another way, and compare them
 * sample by sample without tolerance. A tick has to be opened before a chunk is consumed, and
 * advance closes it; a shortcut used in a chunk counts like a pull of it.
 */
#include "dravenlit/wave/FloatParameterSource.h"

#include "SmoothedFixture.h"

using FloatParameterSourceTest = SmoothedFixture;

TEST_F(FloatParameterSourceTest, aRampGoesOnWhileNobodyPullsTheSource) {
    FloatParameterSource skipped(env, 0.0f), pulled(env, 0.0f);
    // Both sources render once before the change, since an automatic change on a source that was
    // not being rendered jumps.
    chunk({&skipped, &pulled});
    for (FloatParameterSource* s : {&skipped, &pulled})
        s->parameter().setTarget(1.0f, kAutomatic);
    // `skipped` misses three chunks; its ramp has to move on by the time that passed, not by the
    // samples it rendered.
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
    // 100 ms are 4410 samples at 44100 Hz, so the ramp is still running when the reset comes.
    source.parameter().setTarget(1.0f, 100.0f);
    chunk(source);
    // This mode moves the reset time without resetting any producer, so the source finds out at
    // its next render and ends the ramp there.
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
    // The automatic ramp lasts 882 samples, 20 ms at 44100 Hz; the pull above has used up one
    // chunk of it.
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
    // The pull consumes all 44 samples, so the parameter is at rest while its block still begins
    // with the ramp. One value can stand for the block only from the next chunk on.
    source.pull(kChunk);
    EXPECT_FALSE(source.parameter().isRamping());
    float value = -1.0f;
    EXPECT_FALSE(source.restingValue(kChunk, value)) << "the block of this chunk still holds the ramp";
    env.advance(kChunk, 0);
    env.advanceTick();
    EXPECT_TRUE(source.restingValue(kChunk, value));
    EXPECT_EQ(value, 1.0f);
}

// A take hands over the line a pull renders, chunk by chunk through a ramp that ends inside a chunk; another
// consumer of the same chunk, pulling or taking after it, gets the same values and moves the ramp on no
// further.
TEST_F(FloatParameterSourceTest, aTakenRampHoldsThePulledValuesForEveryConsumerOfTheChunk) {
    enum class Then { nothing, pull, takeAgain };
    // Up from zero, and down from a start that is not zero (whose first chunk is taken without the product).
    struct Move {
        float from;
        float to;
    };
    for (const Move move : {Move{0.0f, 1.0f}, Move{0.75f, 0.25f}}) {
        for (const Then then : {Then::nothing, Then::pull, Then::takeAgain}) {
            SCOPED_TRACE(static_cast<int>(then));
            SCOPED_TRACE(move.from);
            FloatParameterSource taken(env, move.from), pulled(env, move.from);
            chunk({&taken, &pulled});
            for (FloatParameterSource* s : {&taken, &pulled})
                s->parameter().setTarget(move.to, 12.0f); // 529 samples: ends inside the third chunk
            // 529 samples cover two chunks and part of a third, so the four rounds meet full
            // lines, a mixed chunk and one with length 0.
            for (int c = 0; c < 4; ++c) {
                env.advanceTick();
                FloatParameterSource::Ramp line;
                ASSERT_TRUE(taken.takeRamp(kChunk, line));
                const wave::BasicBlock<float>& steady = pulled.pull(kChunk);
                EXPECT_EQ(line.length == 0, pulled.isConstant());
                // `along` is summed step by step in double and narrowed for each sample, because
                // the comparison is exact and start + i · step could round differently. From
                // `length` on, the target is the expected value.
                double along = line.start;
                for (std::int32_t i = 0; i < kChunk; ++i, along += line.step)
                    ASSERT_EQ(i < line.length ? static_cast<float>(along) : line.target, steady[i])
                        << c << ", " << i;
                if (then == Then::pull) {
                    const wave::BasicBlock<float>& again = taken.pull(kChunk);
                    for (std::int32_t i = 0; i < kChunk; ++i)
                        ASSERT_EQ(again[i], steady[i]) << c << ", " << i;
                    FloatParameterSource::Ramp late;
                    EXPECT_FALSE(taken.takeRamp(kChunk, late)) << "rendered in this chunk: the block is read";
                } else if (then == Then::takeAgain) {
                    FloatParameterSource::Ramp again;
                    ASSERT_TRUE(taken.takeRamp(kChunk, again));
                    EXPECT_EQ(again.start, line.start);
                    EXPECT_EQ(again.step, line.step);
                    EXPECT_EQ(again.length, line.length);
                }
                float value = -1.0f;
                // A chunk that was taken but not pulled refuses a resting value in all four
                // rounds, the settled last one included.
                EXPECT_EQ(taken.restingValue(kChunk, value), then == Then::pull && pulled.isConstant())
                    << "a taken chunk may hold the end of a ramp";
                env.advance(kChunk, 0);
            }
            EXPECT_EQ(taken.parameter().isRamping(), pulled.parameter().isRamping());
        }
    }
}

// The batched check answers for each source what its own check would: at rest, ramping, rendered in this chunk
// with a ramp ending in it, settled and rendered, and none.
TEST_F(FloatParameterSourceTest, restingValuesAnswerAsEachRestingValue) {
    // Asking for a resting value changes a source's state, so the batched and the single check
    // each get a set of their own, brought to the same state.
    FloatParameterSource batch[4] = {{env, 0.25f}, {env, 0.0f}, {env, 0.0f}, {env, 0.5f}};
    FloatParameterSource single[4] = {{env, 0.25f}, {env, 0.0f}, {env, 0.0f}, {env, 0.5f}};
    chunk({&batch[0], &batch[1], &batch[2], &batch[3], &single[0], &single[1], &single[2], &single[3]});
    for (FloatParameterSource* set : {batch, single}) {
        set[1].parameter().setTarget(1.0f, 100.0f);
        set[2].parameter().setTarget(1.0f, 1.0f); // 44 samples: ends inside the chunk
    }
    env.advanceTick();
    for (FloatParameterSource* set : {batch, single}) {
        set[2].pull(kChunk);
        set[3].pull(kChunk);
    }
    FloatParameterSource* sources[] = {&batch[0], &batch[1], &batch[2], nullptr, &batch[3]};
    float values[5] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    // Bit i of the mask answers for sources[i], so the 32 bits have room for 32 sources. Here bits
    // 0 and 4 come out set, 1 + 16 = 17, and bit 3 belongs to the null entry.
    const std::uint32_t resting = FloatParameterSource::restingValues(env, sources, 5, kChunk, values);
    EXPECT_EQ(resting & 8u, 0u) << "no source";
    for (std::int32_t i = 0; i < 4; ++i) {
        // The null entry sits at index 3, so the fourth source is found at index 4.
        const std::int32_t slot = i < 3 ? i : 4;
        float value = -1.0f;
        const bool isResting = single[i].restingValue(kChunk, value);
        EXPECT_EQ(((resting >> slot) & 1u) != 0, isResting) << i;
        if (isResting) {
            EXPECT_EQ(values[slot], value) << i;
        }
    }
    env.advance(kChunk, 0);
    // Both counted the chunk as rendered: a change now ramps alike.
    for (FloatParameterSource* s : {&batch[0], &single[0]})
        s->parameter().setTarget(0.75f, kAutomatic);
    EXPECT_TRUE(batch[0].parameter().isRamping());
    EXPECT_TRUE(single[0].parameter().isRamping());
}
