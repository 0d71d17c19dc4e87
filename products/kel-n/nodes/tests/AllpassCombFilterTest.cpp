/*
 * Checks an all-pass comb from the outside: how it cuts a block into pieces, its impulse response,
 * the fade after a delay change, what a copy carries over, and that its two processing paths agree
 * bit for bit. The tests build fresh environments, connect a test signal, set targets with a ramp
 * time of 0 where a value must hold at once, and then pull blocks. Sample time has to move on
 * between pulls, through runBlocks or by hand in the last test.
 */
#include "products/kel-n/nodes/AllpassCombFilter.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct PieceCase { std::int32_t delay; std::int32_t piece; const char* catches; };
// Pieces are whole groups of four samples where the delay allows it, so 10 gives 8. Below four the
// delay itself is the piece, since rounding 3 down to 0 would never advance.
constexpr PieceCase kPieces[] = {
    {10, 8, "a 10-sample comb runs in pieces of 8"},
    {4, 4, "four samples is a whole step"},
    {3, 3, "under four samples the piece is not cut to 0"},
    {1, 1, "the shortest comb still moves on"},
};

TEST(AllpassCombFilter, cutsBlocksIntoPiecesNoLongerThanItsDelay) {
    for (const PieceCase& c : kPieces) {
        SCOPED_TRACE(c.catches);
        wave::Environment env;
        AllpassCombFilter comb(env);
        EXPECT_EQ(comb.pieceLength(c.delay), c.piece);
    }
}

struct ResponseCase { float delayMs; float gain; std::int32_t delaySamples; const char* catches; };
// Delays in samples are truncated: 1 ms at 44.1 kHz is 44.1, so 44. The added 1e-4 ms keeps float
// rounding from dropping 10 samples to 9.
constexpr ResponseCase kResponses[] = {
    {1.0f, 0.5f, 44, "1 ms: -g at 0, 1 - g^2 at D"},
    {1.0f, 0.0f, 44, "gain 0 is a plain delay"},
    {10.0f / 44.1f + 1e-4f, 0.7f, 10, "a 10-sample comb in pieces of 8"},
    {2.0f / 44.1f + 1e-4f, -0.6f, 2, "a 2-sample comb returns (it looped for ever before)"},
};

TEST(AllpassCombFilter, answersAnImpulseWithMinusGThenOneMinusGSquaredAtTheDelay) {
    for (const ResponseCase& c : kResponses) {
        SCOPED_TRACE(c.catches);
        wave::Environment env;
        TestSignal impulse(env, TestSignal::Kind::impulse);
        AllpassCombFilter comb(env);
        comb.setInput(&impulse);
        comb.delayTime.parameter().setTarget(c.delayMs, 0.0f);
        comb.gain.parameter().setTarget(c.gain, 0.0f);
        // 2048 samples leave time for the echoes to die away, which the energy sum below depends
        // on.
        const std::vector<float> y = runBlocks(env, comb, 8, 256);
        const float g = c.gain;
        EXPECT_FLOAT_EQ(y[0], -g);
        for (std::int32_t i = 1; i < c.delaySamples; ++i)
            ASSERT_EQ(y[static_cast<std::size_t>(i)], 0.0f) << i;
        // With g = 0.5 the output is -0.5 at 0, 0.75 at D and 0.375 at 2D, each later echo being g
        // times the one before.
        EXPECT_FLOAT_EQ(y[static_cast<std::size_t>(c.delaySamples)], 1.0f - g * g);
        EXPECT_NEAR(y[static_cast<std::size_t>(2 * c.delaySamples)], (1.0f - g * g) * g, 1e-6f);
        // An all-pass keeps the energy of the impulse.
        double energy = 0.0;
        for (float v : y)
            energy += static_cast<double>(v) * v;
        // For g = 0.5: 0.25 from the first sample plus 0.5625 / (1 - 0.25) = 0.75 from the echoes
        // makes 1.
        EXPECT_NEAR(energy, 1.0, 1e-3);
    }
}

TEST(AllpassCombFilter, fadesBetweenTheDelayedReadsWhenItsDelayChanges) {
    wave::Environment env;
    // At 1000 Hz one millisecond is one sample, so the 200 ms fade spans two blocks of 100.
    ASSERT_TRUE(env.setSampleRate(1000.0f));
    TestSignal ramp(env, TestSignal::Kind::ramp);
    AllpassCombFilter comb(env);
    comb.setInput(&ramp);
    comb.gain.parameter().setTarget(0.0f, 0.0f); // the comb is then a delay: the fade shows in the ramp
    comb.delayTime.parameter().setTarget(10.0f, 0.0f);
    runBlocks(env, comb, 2, 100);
    comb.delayTime.parameter().setTarget(20.0f, 0.0f);
    const std::vector<float> out = runBlocks(env, comb, 3, 100);
    EXPECT_NEAR(200.0 - out[0], 10.0, 1e-3);
    // Sample 300 blends the reads 290 and 280 equally into 285, a delay of 15.
    EXPECT_NEAR(300.0 - out[100], 15.0, 1e-3); // halfway through 200 ms
    EXPECT_NEAR(400.0 - out[200], 20.0, 1e-3);
}

TEST(AllpassCombFilter, copyKeepsRangesRampTimesAndTargetsButNotTheRing) {
    wave::Environment env;
    TestSignal impulse(env, TestSignal::Kind::impulse);
    AllpassCombFilter comb(env);
    comb.setInput(&impulse);
    comb.delayTime.parameter().setTarget(7.0f, 0.0f);
    comb.gain.parameter().setTarget(-0.3f, 0.0f);
    // Puts samples in the source's ring first; otherwise the empty ring of the copy would prove
    // nothing.
    runBlocks(env, comb, 1, 256);
    AllpassCombFilter copy(comb);
    EXPECT_EQ(copy.input(), &impulse);
    EXPECT_EQ(copy.delayTime.parameter().target(), 7.0f);
    EXPECT_EQ(copy.delayTime.parameter().maximum(), 40.0f);
    EXPECT_EQ(copy.delayTime.parameter().fastRamp.get(), 0.0f);
    EXPECT_EQ(copy.gain.parameter().target(), -0.3f);
    EXPECT_EQ(copy.gain.parameter().minimum(), -1.0f);
    EXPECT_EQ(copy.ring().filled(), 0);
}

struct RestCase { float delayMs; std::int32_t chunk; const char* catches; };
// 7 ms is 308 samples, longer than either chunk; 1 ms is 44, which covers a chunk of 32 but not
// one of 256.
constexpr RestCase kRests[] = {
    {7.0f, 32, "a chunk at rest in one piece, the ring wrapping now and then"},
    {7.0f, 256, "the longest chunk in one piece"},
    {1.0f, 32, "a short comb still longer than the chunk"},
    {1.0f, 256, "pieces of the delay"},
    {2.0f / 44.1f + 1e-4f, 3, "a 2-sample comb in single samples"},
};

// With both values at rest the comb runs its chunk in one go; with its gain driven by another source it
// takes the general way through pieces. Both must give the same bits, through a gain ramp and back to rest.
TEST(AllpassCombFilter, readsTheSameAtRestAsWithItsGainDrivenFromOutside) {
    for (const RestCase& c : kRests) {
        SCOPED_TRACE(c.catches);
        wave::Environment env;
        TestSignal ramp(env, TestSignal::Kind::ramp);
        AllpassCombFilter own(env);
        AllpassCombFilter driven(env);
        FloatParameterSource driver(env, 0.5f);
        // The range must reach below zero for the -0.4 target further down.
        ASSERT_TRUE(driver.parameter().setRange(-1.0f, 1.0f));
        driven.gain.setProducer(&driver);
        for (AllpassCombFilter* comb : {&own, &driven}) {
            comb->setInput(&ramp);
            comb->delayTime.parameter().setTarget(c.delayMs, 0.0f);
        }
        std::vector<float> a, b;
        // The 30 ms ramp takes 1323 of the roughly 6000 samples per gain, so both the moving and
        // the resting stretch are compared.
        for (const float g : {0.6f, -0.4f}) {
            own.gain.parameter().setTarget(g, 30.0f);
            driver.parameter().setTarget(g, 30.0f);
            for (std::int32_t i = 0; i < 6000 / c.chunk; ++i) {
                // Both combs are pulled within one tick and at one sample time, so they read the
                // same stretch of the shared ramp; time advances only after the second pull.
                env.advanceTick();
                const float* x = own.pull(c.chunk).data();
                const float* y = driven.pull(c.chunk).data();
                a.insert(a.end(), x, x + c.chunk);
                b.insert(b.end(), y, y + c.chunk);
                env.advance(c.chunk, 0);
            }
        }
        ASSERT_EQ(a.size(), b.size());
        // Comparing bit patterns also tells 0.0 from -0.0, which a float comparison treats as
        // equal.
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(a[i]), std::bit_cast<std::uint32_t>(b[i])) << i;
    }
}

} // namespace
