/*
 * Tests how often an all-pass filter redesigns itself while its frequency moves, and that its
 * response is truly all-pass. Design counts are taken as differences around one block, after an
 * earlier block has settled the filter. The response is judged by the energy of an impulse sent
 * through, which must stay 1 at low, middle and high settings.
 */
#include "products/kel-n/nodes/FirstOrderAllPassFilter.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(FirstOrderAllPassFilter, designsAConstantFrequencyOnceAndARampOnSixteenSampleBoundaries) {
    struct Case { std::int32_t count; bool isRamping; std::int32_t runs; const char* catches; }; // runs: designs
    const Case cases[] = {
        {256, false, 0, "a constant frequency: no new design"},
        {256, true, 15, "a ramp: a design at every 16-sample boundary after its start, no finer"},
        {40, true, 2, "a short block: designs at 16 and 32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        wave::Environment env;
        TestSignal impulse(env, TestSignal::Kind::impulse);
        FirstOrderAllPassFilter filter(env);
        filter.setInput(&impulse);
        runBlocks(env, filter, 1, c.count);
        // The designs made for the first block are counted out here, so only those caused by the
        // ramp remain.
        const std::int64_t before = filter.designCount();
        if (c.isRamping) filter.frequency.parameter().setTarget(14.0f, 1000.0f);
        runBlocks(env, filter, 1, c.count);
        // The ramp starts at the old value: the block's first sample needs no design.
        EXPECT_EQ(filter.designCount() - before, c.runs);
        // Designs at 16 and 32 cut 40 samples into stretches of 16, 16 and 8: one more than the
        // designs.
        EXPECT_LE(filter.processor().lastRunCount(), c.runs + 1);
    }
}

std::vector<float> impulseResponse(bool isInverted, float log2Hz) {
    wave::Environment env;
    TestSignal impulse(env, TestSignal::Kind::impulse);
    FirstOrderAllPassFilter filter(env);
    filter.setInput(&impulse);
    filter.invert.set(isInverted);
    filter.frequency.parameter().setTarget(log2Hz, 0.0f);
    // The 4096 samples let the response die away; a run cut short would lose energy from the tail
    // and miss the sum of 1.
    return runBlocks(env, filter, 16, 256);
}

TEST(FirstOrderAllPassFilter, passesEveryFrequencyAtUnitGainAndInvertNegatesTheOutput) {
    for (float log2Hz : {6.0f, 10.0f, 14.0f}) {
        const std::vector<float> normal = impulseResponse(false, log2Hz);
        const std::vector<float> inverted = impulseResponse(true, log2Hz);
        double energy = 0.0;
        for (std::size_t i = 0; i < normal.size(); ++i) {
            energy += static_cast<double>(normal[i]) * normal[i];
            ASSERT_FLOAT_EQ(inverted[i], -normal[i]) << i;
        }
        EXPECT_NEAR(energy, 1.0, 1e-3) << log2Hz;
        // A first-order all-pass turns the impulse's first sample by the design: -(1 - k) / (1 + k) or so,
        // never the plain impulse.
        EXPECT_LT(std::fabs(normal[0]), 1.0f);
    }
}

} // namespace
