/*
 * Checks the echo's building blocks one at a time, without the plug-in: the delay line, the two
 * Butterworth filters and the preamp's shaping table. The tests set a module up through its init
 * and set functions, feed it sample by sample and compare its output or state with worked figures.
 * The delay line and filters take the sample rate from a context made first. The line's distance
 * glides, so its tests run many samples before they read a settled one.
 */
#include "products/gullmoth/GullmothDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace {


SampleRateContext contextAt(float rate) {
    SampleRateContext context;
    setSampleRateContext(context, kSampleRateId, rate);
    return context;
}

/** A line of 14400 samples at 44100 Hz, freed with the fixture. */
struct Line {
    explicit Line(const SampleRateContext& c, int capacity = 14400) { EXPECT_TRUE(delayInit(line, capacity, c)); }
    ~Line() { delayFree(line); }
    EchoDelayLine line;
};

TEST(EchoDelayLine, readsZerosUntilItsReadPointCrossesWrittenCellsThenSettlesAtTheRequestedDistance) {
    const SampleRateContext context = contextAt(44100.0f);
    Line l(context);
    // -1 stands for no sound yet; if the loop runs out it stays, and the check below fails.
    int firstSound = -1;
    for (int n = 0; n < 20000 && firstSound < 0; ++n)
        if (delayProcess(l.line, 1.0f) != 0.0f) firstSound = n;
    // The placeholder half second does not fit the line: it is held at the line's length.
    EXPECT_NEAR(firstSound, 14400, 4) << "the read point meets the first written cell after one ring";

    delaySet(l.line, kDelayMillisecondsId, 100.0f);
    // 100 ms x 44.1 samples per ms.
    EXPECT_EQ(l.line.targetSamples, 4410);
    // Three seconds of samples let the distance shrink from about 14400 to 4410.
    for (int n = 0; n < 30 * 4410; ++n)
        delayProcess(l.line, 0.0f);
    EXPECT_EQ(delayDistance(l.line), 4410);
}

// The read step comes before the write: the cells read were written two samples less than D ago.
TEST(EchoDelayLine, returnsAnImpulseAsTwoHalvesAboutTheDelayLater) {
    const SampleRateContext context = contextAt(44100.0f);
    Line l(context);
    delaySet(l.line, kDelayMillisecondsId, 100.0f);
    for (int n = 0; n < 30 * 4410; ++n)
        delayProcess(l.line, 0.0f);
    ASSERT_EQ(delayDistance(l.line), 4410);
    std::vector<float> out(6000);
    for (std::size_t n = 0; n < out.size(); ++n)
        out[n] = delayProcess(l.line, n == 0 ? 1.0f : 0.0f);
    // The sum catches what the bound per sample lets by: 6000 values of 1e-6 would add up to
    // 0.006, far over 1e-4.
    double total = 0;
    for (std::size_t n = 0; n < out.size(); ++n) {
        total += out[n];
        if (n < 4408 || n > 4409) {
            EXPECT_NEAR(out[n], 0.0f, 1e-6f) << "at " << n;
        }
    }
    EXPECT_NEAR(total, 1.0, 1e-4) << "the impulse comes back whole";
    EXPECT_NEAR(out[4408], 0.5f, 0.01f);
    EXPECT_NEAR(out[4409], 0.5f, 0.01f);
}

TEST(EchoDelayLine, holdsADelayLongerThanItselfAtItsLengthSoThatTheDistanceSettles) {
    const SampleRateContext context = contextAt(96000.0f);
    Line l(context);
    delaySet(l.line, kDelayMillisecondsId, 153.0f); // 14688 samples: more than the line
    EXPECT_LT(l.line.targetSamples, 14400);
    for (int n = 0; n < 40 * 14400; ++n)
        delayProcess(l.line, 0.0f);
    EXPECT_EQ(delayDistance(l.line), l.line.targetSamples);
}

/** The steady-state gain of a filter for a sine, against the sine's own amplitude. */
template <class Process> double sineGain(Process process, double hz, double rate) {
    // The first second is thrown away so that the filter's start-up, or what it still holds from
    // the previous frequency, has died out. The half second measured holds whole cycles of the
    // tested tones: 1250 at 2500 Hz, 100 at 200 Hz.
    const int settle = static_cast<int>(rate);
    const int measure = static_cast<int>(rate / 2);
    double in = 0, out = 0;
    for (int n = 0; n < settle + measure; ++n) {
        // A sine at 0 Hz would be all zeros and the ratio 0/0, so DC is fed as a constant 1.
        const double x = hz == 0.0 ? 1.0 : std::sin(2 * std::numbers::pi * hz * n / rate);
        const double y = process(static_cast<float>(x));
        if (n >= settle) {
            in += x * x;
            out += y * y;
        }
    }
    return std::sqrt(out / in);
}

TEST(ButterworthFilters, passOneAtTheirPassbandAndHalfThePowerAtTheirCutoff) {
    const SampleRateContext context = contextAt(44100.0f);
    ButterworthLowPass low;
    lowPassInit(low, context);
    lowPassSet(low, kCutoffId, 2500.0f);
    ButterworthHighPass high;
    highPassInit(high, context);
    highPassSet(high, kCutoffId, 200.0f);
    auto lowPass = [&](float x) { return lowPassProcess(low, x); };
    auto highPass = [&](float x) { return highPassProcess(high, x); };
    EXPECT_NEAR(sineGain(lowPass, 0.0, 44100.0), 1.0, 1e-4);
    EXPECT_NEAR(sineGain(lowPass, 2500.0, 44100.0), 1.0 / std::sqrt(2.0), 2e-3);
    EXPECT_NEAR(sineGain(highPass, 0.0, 44100.0), 0.0, 1e-4);
    EXPECT_NEAR(sineGain(highPass, 200.0, 44100.0), 1.0 / std::sqrt(2.0), 2e-3);
    EXPECT_NEAR(sineGain(highPass, 5000.0, 44100.0), 1.0, 1e-3);
}

TEST(ButterworthFilters, flushAFadingTailToZeroInsteadOfDenormals) {
    const SampleRateContext context = contextAt(44100.0f);
    ButterworthLowPass low;
    lowPassInit(low, context);
    lowPassSet(low, kCutoffId, 2500.0f);
    lowPassProcess(low, 1.0f);
    float y = 1.0f;
    for (int n = 0; n < 200000; ++n) {
        y = lowPassProcess(low, 0.0f);
        // FP_NORMAL excludes subnormals, so every sample must be exactly zero or a normal float on
        // the way down.
        ASSERT_TRUE(y == 0.0f || std::fpclassify(y) == FP_NORMAL) << "at " << n << ": " << y;
    }
    EXPECT_EQ(y, 0.0f);
}

TEST(PreampShaper, addsTheCurvesOffsetAtZeroAndSaturatesBeyondItsDrivenRange) {
    PreampShaper shaper;
    shaperInit(shaper);
    shaperSet(shaper, kDriveId, 1.0f);
    shaperSet(shaper, kOutputGainId, 0.25f);
    EXPECT_FLOAT_EQ(shaperProcess(shaper, 0.0f), 0.25f * 0.001333f);
    // The curve is used up at |x| = 1/32.4159, about 0.0308: larger inputs stay on entry 511, and
    // on the negative side on entry 1, not 0.
    const float edge = 1.0f / 32.4159f;
    for (const float x : {edge * 1.001f, 0.5f, 1.0f, 7.0f})
        EXPECT_FLOAT_EQ(shaperProcess(shaper, x), 0.25f * kPreampTable[511]) << x;
    for (const float x : {-edge * 1.001f, -0.5f, -3.0f})
        EXPECT_FLOAT_EQ(shaperProcess(shaper, x), 0.25f * kPreampTable[1]) << x;
}

TEST(PreampShaper, keepsTheListedRowsOfItsCurveAndRisesBetweenThem) {
    struct Row {
        int entry;
        float value;
    };
    const Row rows[] = {{0, -0.988682f}, {32, -0.939727f}, {128, -0.705182f}, {232, -0.173046f},
                        {255, 0.0f},     {256, 0.001333f}, {320, 0.448938f},  {476, 0.933467f},
                        {510, 0.980730f}, {511, 0.980730f}, {512, 0.0f}};
    for (const Row& row : rows)
        EXPECT_EQ(kPreampTable[row.entry], row.value) << row.entry;
    // The last pair is 510 and 511, which are equal, hence LE; entry 512 is 0 and would break the
    // rise.
    for (int i = 0; i < 511; ++i)
        EXPECT_LE(kPreampTable[i], kPreampTable[i + 1]) << i;
}

} // namespace
