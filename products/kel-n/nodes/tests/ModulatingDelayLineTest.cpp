#include "products/kel-n/nodes/ModulatingDelayLine.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// At 1 kHz a millisecond is a sample: the delays below are whole samples.
struct LineFixture {
    LineFixture() { env.setSampleRate(1000.0f); }
    wave::Environment env;
};

TEST(ModulatingDelayLine, withoutModulationIsThePlainCrossfadedReadAtUnitGain) {
    LineFixture f;
    TestSignal ramp(f.env, TestSignal::Kind::ramp);
    ModulatingDelayLine line(f.env, 500.0f, false);
    line.setInput(&ramp);
    line.delayTime.set(50.0f);
    const std::vector<float> out = runBlocks(f.env, line, 4, 100);
    for (std::size_t n = 50; n < out.size(); ++n)
        ASSERT_EQ(out[n], static_cast<float>(n - 50)) << n;
}

TEST(ModulatingDelayLine, modulatedDelayStaysBetweenTheDelayAndTheDelayLessTheDepth) {
    LineFixture f;
    TestSignal ramp(f.env, TestSignal::Kind::ramp);
    ModulatingDelayLine line(f.env, 500.0f, false);
    line.setInput(&ramp);
    line.delayTime.set(100.0f);
    line.modulationDepth.set(20.0f);
    line.modulationRate.set(5.0f);
    const std::vector<float> out = runBlocks(f.env, line, 100, 100);
    double lowest = 1e9, highest = -1e9;
    for (std::size_t n = 200; n < out.size(); ++n) {
        const double d = static_cast<double>(n) - out[n];
        lowest = std::min(lowest, d);
        highest = std::max(highest, d);
    }
    EXPECT_GE(lowest, 80.0 - 1e-3);
    EXPECT_LE(highest, 100.0 + 1e-3);
    EXPECT_LT(lowest, 90.0) << "the modulation moves at all";
}

TEST(ModulatingDelayLine, changingTheRateMidSegmentBendsTheModulationWithoutAStep) {
    LineFixture f;
    TestSignal ramp(f.env, TestSignal::Kind::ramp);
    ModulatingDelayLine line(f.env, 500.0f, false);
    line.setInput(&ramp);
    line.delayTime.set(100.0f);
    line.modulationDepth.set(20.0f);
    line.modulationRate.set(2.0f);
    std::vector<float> out = runBlocks(f.env, line, 10, 100);
    line.modulationRate.set(9.0f);
    const std::vector<float> after = runBlocks(f.env, line, 2, 100);
    out.insert(out.end(), after.begin(), after.end());
    // The delay moves at most depth x 1.8 x rate per sample; a jump back to a segment start would be far more.
    for (std::size_t n = 990; n < 1010; ++n) {
        const double step = (static_cast<double>(n + 1) - out[n + 1]) - (static_cast<double>(n) - out[n]);
        ASSERT_LT(std::fabs(step), 0.5) << n;
    }
}

struct GainCase { float depth; float lowest; const char* catches; };
constexpr GainCase kGains[] = {
    {0.5f, 0.5f, "depth 0.5 wanders between 0.5 and 1"},
    {1.5f, -0.5f, "depth 1.5 may reach -0.5"},
};

TEST(ModulatingDelayLine, gainModulationStaysWithinOneLessTheDepthAndOne) {
    for (const GainCase& c : kGains) {
        SCOPED_TRACE(c.catches);
        LineFixture f;
        TestSignal one(f.env, TestSignal::Kind::constant, 1.0f);
        ModulatingDelayLine line(f.env, 100.0f, false);
        line.setInput(&one);
        line.delayTime.set(10.0f);
        line.gainModulationDepth.set(c.depth);
        line.gainModulationRate.set(10.0f);
        const std::vector<float> out = runBlocks(f.env, line, 200, 100);
        const auto [lo, hi] = std::minmax_element(out.begin() + 20, out.end());
        EXPECT_GE(*lo, c.lowest - 1e-5f);
        // The gain reads the phase after its advance: it may pass a segment's end by one sample's worth.
        EXPECT_LE(*hi, 1.0f + 0.01f);
        EXPECT_LT(*lo, 1.0f - 0.1f * c.depth) << "the gain moves at all";
    }
}

TEST(ModulatingDelayLine, minimumDelayDuringAFadeTakesTheShorterDelayLessTheDepth) {
    LineFixture f;
    TestSignal one(f.env, TestSignal::Kind::constant, 1.0f);
    ModulatingDelayLine line(f.env, 500.0f, true);
    line.setInput(&one);
    line.delayTime.set(100.0f);
    runBlocks(f.env, line, 1, 50);
    line.delayTime.set(80.0f);
    line.modulationDepth.set(10.0f);
    runBlocks(f.env, line, 1, 50);
    ASSERT_TRUE(line.crossfade().isFading());
    EXPECT_EQ(line.minimumDelay(), 70);
}

TEST(ModulatingDelayLine, keepsItsReadBehindTheDepthAndItsChunkLimitAtOneOrMore) {
    struct Case { float delay; float depth; std::int32_t read; std::int32_t minimum; };
    const Case cases[] = {{5.0f, 10.0f, 11, 1}, {0.0f, 0.0f, 1, 1}, {30.0f, 10.0f, 30, 20}};
    for (const Case& c : cases) {
        LineFixture f;
        ModulatingDelayLine line(f.env, 500.0f, true);
        line.delayTime.set(c.delay);
        line.modulationDepth.set(c.depth);
        EXPECT_EQ(line.readDelay(), c.read) << c.delay << "/" << c.depth;
        EXPECT_EQ(line.minimumDelay(), c.minimum) << c.delay << "/" << c.depth;
    }
}

TEST(ModulatingDelayLine, feedbackLineWithADepthAboveItsDelayNeverReadsTheChunkBeingMade) {
    LineFixture f;
    TestSignal one(f.env, TestSignal::Kind::constant, 1.0f);
    ModulatingDelayLine line(f.env, 500.0f, true);
    line.setInput(&one);
    line.delayTime.set(0.0f);
    line.modulationDepth.set(10.0f);
    line.modulationRate.set(10.0f);
    // The first chunk has nothing written before it: every read is silence.
    f.env.advanceTick();
    const std::int32_t n = line.minimumDelay();
    const wave::BasicBlock<float>& out = line.pull(n);
    for (std::int32_t i = 0; i < n; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    f.env.advance(n, 0);
}

TEST(ModulatingDelayLine, linesDrawTheirModulatorSeedsFromGeneratorsOfTheirOwn) {
    wave::Environment env;
    std::set<std::int64_t> states;
    std::vector<std::unique_ptr<ModulatingDelayLine>> lines;
    for (int i = 0; i < 64; ++i) {
        lines.push_back(std::make_unique<ModulatingDelayLine>(env, 100.0f, false));
        states.insert(lines.back()->delayModulator().state);
        EXPECT_GE(lines.back()->delayModulator().state, 1);
        EXPECT_LE(lines.back()->delayModulator().state, 32767);
    }
    EXPECT_GT(states.size(), 60u);
}

} // namespace
