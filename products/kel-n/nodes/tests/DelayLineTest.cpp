#include "products/kel-n/nodes/DelayLine.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using Kind = DelayLine::DelayInterpretation;

struct RoundingCase { float value; Kind kind; std::int32_t expected; const char* catches; };
constexpr RoundingCase kRounding[] = {
    {2.5f, Kind::Samples, 3, "a half rounds away from zero"},
    {-2.5f, Kind::Samples, -3, "a negative half rounds away from zero too"},
    {2.4f, Kind::Samples, 2, "below the half rounds down"},
    {1.0f, Kind::Milliseconds, 44, "milliseconds truncate (44.1 samples)"},
    {0.99f, Kind::Milliseconds, 43, "milliseconds never round up"},
};

TEST(DelayLine, takesTheIntegerDelayOfItsInputByTheInterpretation) {
    for (const RoundingCase& c : kRounding) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(DelayLine::integerDelay(c.value, c.kind, 44100.0f), c.expected);
    }
}

struct RateCase { float rate; std::int32_t length; };
constexpr RateCase kRates[] = {{44100.0f, 3748}, {96000.0f, 8160}};

TEST(DelayLine, hopsInFadesOf85MsWhoseWeightTableEqualsTheExponentialLaw) {
    for (const RateCase& c : kRates) {
        wave::Environment env;
        ASSERT_TRUE(env.setSampleRate(c.rate));
        DelayLine line(env, 100.0f);
        ASSERT_EQ(line.hoppingLength(), c.length);
        const AlignedBuffer<float>& table = line.hoppingWeights();
        ASSERT_EQ(table.count(), c.length);
        for (std::int32_t i = 0; i < c.length; ++i) {
            // Computed here from the law itself: 36 dB down exponentially to l = 0.1, then linearly to 0.
            const double l = 1.0 - static_cast<double>(i) / c.length;
            const double w = l > 0.1 ? std::pow(10.0, (l - 1.0) * 36.0 / 20.0) : l * 0.23988324;
            const auto expected = static_cast<float>(w);
            ASSERT_LE(std::fabs(table[i] - expected),
                      std::nextafter(expected, 2.0f) - expected) << "at " << i;
        }
        EXPECT_FLOAT_EQ(table[0], 1.0f);
    }
}

// The ramp input gives the delay of every output sample as n - out[n].
std::vector<double> delaysOf(const std::vector<float>& out, std::int64_t start = 0) {
    std::vector<double> d(out.size());
    for (std::size_t n = 0; n < out.size(); ++n)
        d[n] = static_cast<double>(start + static_cast<std::int64_t>(n)) - out[n];
    return d;
}

TEST(DelayLine, crossfadedLineFadesOverTwoHundredMsAndTakesASecondChangeOnlyAfterTheFade) {
    wave::Environment env;
    ASSERT_TRUE(env.setSampleRate(1000.0f)); // 1 ms per sample; a fade of 200 samples
    TestSignal ramp(env, TestSignal::Kind::ramp);
    DelayLine line(env, 190.0f);
    line.setInput(&ramp);
    line.readType.set(DelayLine::ReadType::Crossfaded);
    line.delay.parameter().setTarget(10.0f, 0.0f);
    std::vector<float> out = runBlocks(env, line, 4, 100); // settles at 10
    line.delay.parameter().setTarget(20.0f, 0.0f);
    const std::vector<float> first = runBlocks(env, line, 1, 100);
    line.delay.parameter().setTarget(30.0f, 0.0f); // arrives halfway through the fade
    const std::vector<float> rest = runBlocks(env, line, 4, 100);
    out.insert(out.end(), first.begin(), first.end());
    out.insert(out.end(), rest.begin(), rest.end());
    const std::vector<double> d = delaysOf(out);
    EXPECT_NEAR(d[399], 10.0, 1e-3);
    EXPECT_NEAR(d[400], 10.0, 1e-3);       // the fade starts at the old delay
    EXPECT_NEAR(d[500], 15.0, 1e-3);       // linear: halfway
    EXPECT_NEAR(d[550], 17.5, 1e-3);       // the second change did not bend the first fade
    EXPECT_NEAR(d[600], 20.0, 1e-3);       // the first fade is over...
    EXPECT_NEAR(d[700], 25.0, 1e-3);       // ...and the second one runs from there
    EXPECT_NEAR(d[800], 30.0, 1e-3);
}

TEST(DelayLine, readsAtTheIntegerDelayOnceTheSmootherIsWithinAThousandthOfASample) {
    wave::Environment env;
    TestSignal ramp(env, TestSignal::Kind::ramp);
    DelayLine line(env, 100.0f);
    line.setInput(&ramp);
    line.interpretation.set(Kind::Samples);
    line.delay.parameter().setTarget(100.0f, 0.0f);
    runBlocks(env, line, 1, 256); // the smoother starts at the first delay
    line.delay.parameter().setTarget(200.0f, 0.0f);
    const std::vector<double> moving = delaysOf(runBlocks(env, line, 1, 256), 256);
    EXPECT_GT(moving[10], 100.0); // under way, read with interpolation
    EXPECT_LT(moving[10], 200.0);
    EXPECT_NE(moving[10], std::round(moving[10]));
    // About a second at 5 Hz settles the two-pole smoother well inside the threshold.
    runBlocks(env, line, 200, 256);
    const std::vector<float> settled = runBlocks(env, line, 1, 256);
    const std::int64_t start = env.sampleTime() - 256;
    for (std::size_t i = 0; i < settled.size(); ++i)
        ASSERT_EQ(settled[i], static_cast<float>(start + static_cast<std::int64_t>(i) - 200)) << i;
}

TEST(DelayLine, switchingTheInterpretationReRangesTheDelayAndClearsTheRing) {
    wave::Environment env;
    TestSignal one(env, TestSignal::Kind::constant, 1.0f);
    DelayLine line(env, 100.0f);
    line.setInput(&one);
    line.smoothing.set(false);
    line.delay.parameter().setTarget(90.0f, 0.0f);
    EXPECT_EQ(line.delay.parameter().maximum(), 100.0f);
    runBlocks(env, line, 40, 256);
    line.interpretation.set(Kind::Samples);
    EXPECT_EQ(line.delay.parameter().maximum(), 4410.0f);
    line.delay.parameter().setTarget(5000.0f, 0.0f);
    EXPECT_EQ(line.delay.parameter().target(), 4410.0f);
    line.interpretation.set(Kind::Milliseconds);
    EXPECT_EQ(line.delay.parameter().target(), 100.0f); // clamped into the new range
    line.delay.parameter().setTarget(1.0f, 0.0f);
    // The ring was cleared: nothing from before the switch comes out.
    const std::vector<float> out = runBlocks(env, line, 1, 256);
    for (std::int32_t i = 0; i < 44; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], 0.0f) << i;
    EXPECT_EQ(out[44], 1.0f);
}

TEST(DelayLine, readsSilenceWhereTheRingWasNeverWrittenOnEveryReadType) {
    for (DelayLine::ReadType type : {DelayLine::ReadType::Interpolated, DelayLine::ReadType::Hopping,
                                     DelayLine::ReadType::Crossfaded}) {
        wave::Environment env;
        TestSignal one(env, TestSignal::Kind::constant, 1.0f);
        DelayLine line(env, 100.0f);
        line.setInput(&one);
        line.readType.set(type);
        line.interpretation.set(Kind::Samples);
        line.smoothing.set(false);
        line.delay.parameter().setTarget(300.5f, 0.0f); // a ramp-free, varying input is not needed: 301
        const std::vector<float> out = runBlocks(env, line, 2, 256);
        for (std::size_t i = 0; i < 301; ++i)
            ASSERT_EQ(out[i], 0.0f) << static_cast<int>(type) << " at " << i;
        EXPECT_EQ(out[301], 1.0f);
    }
}

TEST(DelayLine, hoppingReadMovesBetweenIntegerDelaysWithoutResampling) {
    wave::Environment env;
    TestSignal ramp(env, TestSignal::Kind::ramp);
    DelayLine line(env, 200.0f);
    line.setInput(&ramp);
    line.readType.set(DelayLine::ReadType::Hopping);
    line.interpretation.set(Kind::Samples);
    line.delay.parameter().setTarget(1000.0f, 0.0f);
    runBlocks(env, line, 40, 256);
    line.delay.parameter().setTarget(2000.0f, 0.0f);
    const std::vector<float> out = runBlocks(env, line, 200, 256);
    const std::int64_t start = env.sampleTime() - static_cast<std::int64_t>(out.size());
    // Within a fade the two heads read n - a and n - b: the delay is always a blend of two integer delays,
    // and it ends on the new delay.
    const double last = static_cast<double>(start + static_cast<std::int64_t>(out.size()) - 1) - out.back();
    EXPECT_NEAR(last, 2000.0, 1.0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double d = static_cast<double>(start + static_cast<std::int64_t>(i)) - out[i];
        ASSERT_GE(d, 1000.0 - 1e-3) << i;
        ASSERT_LE(d, 2000.0 + 1e-3) << i;
    }
}

struct QuadCase { float rate; Kind kind; std::int32_t chunk; const char* catches; };
constexpr QuadCase kQuads[] = {
    {44100.0f, Kind::Milliseconds, 256, "whole chunks of four"},
    {96000.0f, Kind::Milliseconds, 32, "the short host block"},
    {44100.0f, Kind::Samples, 5, "four and a last one"},
    {44100.0f, Kind::Milliseconds, 3, "chunks too short for four"},
    {96000.0f, Kind::Samples, 1, "one sample a chunk"},
};

// The embedded delay is read four samples at a time inside the loop; a delay driven by another source is
// pulled as a block and read one by one. The same ramps through both must give the same bits.
TEST(DelayLine, interpolatedReadOfItsOwnRampEqualsTheReadOfThePulledBlock) {
    // Each case reading a ramp and noise (whose interpolations round, so that a fused multiply-add or another
    // order of the operations would show).
    for (const QuadCase& c : kQuads) {
        for (const TestSignal::Kind input : {TestSignal::Kind::ramp, TestSignal::Kind::noise}) {
            SCOPED_TRACE(c.catches);
            SCOPED_TRACE(input == TestSignal::Kind::ramp ? "ramp input" : "noise input");
            wave::Environment env;
            ASSERT_TRUE(env.setSampleRate(c.rate));
            TestSignal signal(env, input);
            DelayLine own(env, 50.0f);
            DelayLine driven(env, 50.0f);
            FloatParameterSource driver(env, 0.0f);
            for (DelayLine* line : {&own, &driven}) {
                line->setInput(&signal);
                line->interpretation.set(c.kind);
            }
            driven.delay.setProducer(&driver);
            const float top = own.delay.parameter().maximum();
            ASSERT_TRUE(driver.parameter().setRange(0.0f, top));
            // Ramps that end inside a chunk, one that runs past many, a jump, and one down to no delay at all.
            struct Move { float share; float rampMs; };
            constexpr Move kMoves[] = {{0.4f, 3.0f}, {0.9f, 40.0f}, {0.1f, 0.0f}, {0.55f, -1.0f}, {0.0f, 7.0f}};
            std::vector<float> a, b;
            for (const Move& m : kMoves) {
                own.delay.parameter().setTarget(m.share * top, m.rampMs);
                driver.parameter().setTarget(m.share * top, m.rampMs);
                for (std::int32_t i = 0; i < 4000 / c.chunk + 1; ++i) {
                    env.advanceTick();
                    const float* x = own.pull(c.chunk).data();
                    const float* y = driven.pull(c.chunk).data();
                    a.insert(a.end(), x, x + c.chunk);
                    b.insert(b.end(), y, y + c.chunk);
                    env.advance(c.chunk, 0);
                }
            }
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(a[i]), std::bit_cast<std::uint32_t>(b[i])) << i;
        }
    }
}

} // namespace
