#include "products/kel-n/nodes/ModulatingDelayLine.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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
        // The gain reads the phase after its advance: it may pass a segment's end, at either bound, by one
        // sample's worth of the segment: a change of at most the depth, over at least 1 / 1.8 of the rate's
        // period (which segments come, the instance's seed decides).
        const float oneSample = c.depth * 1.8f * 10.0f / 1000.0f;
        EXPECT_GE(*lo, c.lowest - oneSample);
        EXPECT_LE(*hi, 1.0f + oneSample);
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

TEST(ModulatingDelayLine, feedbackLineModulatedDeeperThanItsDelayReadsOnlySamplesAlreadyWritten) {
    LineFixture f;
    TestSignal ramp(f.env, TestSignal::Kind::ramp);
    ModulatingDelayLine line(f.env, 500.0f, true);
    line.setInput(&ramp);
    line.delayTime.set(0.0f);
    line.modulationDepth.set(10.0f);
    line.modulationRate.set(10.0f);
    // Chunks as long as the line allows; a read of the sample being made, or ahead of it, shows as a delay
    // outside 1 .. depth + 1 (silence or a sample from one ring ago).
    std::vector<float> out;
    while (out.size() < 3000) {
        const std::vector<float> chunk = runBlocks(f.env, line, 1, line.minimumDelay());
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    for (std::size_t n = 20; n < out.size(); ++n) {
        const double delay = static_cast<double>(n) - out[n];
        ASSERT_GE(delay, 1.0 - 1e-3) << n;
        ASSERT_LE(delay, 11.0 + 1e-3) << n;
    }
}

TEST(ModulatingDelayLine, depthRaisedAboveTheDelayBeingFadedOutKeepsChunksAndReadsBehindTheWrite) {
    LineFixture f;
    TestSignal ramp(f.env, TestSignal::Kind::ramp);
    ModulatingDelayLine line(f.env, 500.0f, true);
    line.setInput(&ramp);
    line.delayTime.set(5.0f);
    std::vector<float> out = runBlocks(f.env, line, 20, 5);
    // The read moves to depth + 1 through a fade that starts from 5 samples.
    line.modulationDepth.set(10.0f);
    line.modulationRate.set(10.0f);
    while (out.size() < 600) {
        const std::int32_t n = line.minimumDelay();
        ASSERT_GE(n, 1) << out.size();
        const std::vector<float> chunk = runBlocks(f.env, line, 1, n);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    // Both reads of the fade lie 1 to depth + 1 behind: silence or a sample from one ring ago lies outside.
    for (std::size_t n = 20; n < out.size(); ++n) {
        ASSERT_GE(static_cast<double>(n) - out[n], 1.0 - 1e-3) << n;
        ASSERT_LE(static_cast<double>(n) - out[n], 11.0 + 1e-3) << n;
    }
}

TEST(ModulatingDelayLine, modulatorSeedsNeitherFollowNorDrawTheCLibraryGenerator) {
    wave::Environment env;
    // The host or another plug-in reseeding the shared generator must not give two lines one sequence...
    std::srand(7);
    ModulatingDelayLine first(env, 100.0f, false);
    std::srand(7);
    ModulatingDelayLine second(env, 100.0f, false);
    EXPECT_NE(first.delayModulator().state, second.delayModulator().state);
    EXPECT_NE(first.gainModulator().state, second.gainModulator().state);
    // ...and building a line leaves that generator's sequence to its other users.
    std::srand(11);
    const int expected = std::rand();
    std::srand(11);
    ModulatingDelayLine third(env, 100.0f, false);
    third.reset();
    EXPECT_EQ(std::rand(), expected);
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
