/*
 * Tests that drive a Detector with short repeating signals and compare the gain change it produces
 * with values worked out by hand or with a second Detector. A test builds an environment, a sample
 * source and a detector, sets the controls, then pulls a chunk; each pull is preceded by a tick,
 * and the environment is advanced between successive chunks. Some tests pin down the static curve,
 * where one sample determines one output value. Others follow the gate that the expander carries
 * from sample to sample, the shortcuts for constant blocks, and the behaviour with extreme input.
 * The last test covers a free function, gainQInteractionCurve, that needs no environment.
 */
#include "dravenlit/dsp/Detector.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Source.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace {

using Domain = GainChangeDomain;
using Purpose = Detector::Purpose;
using Style = Detector::KneeStyle;

// Samples per pull in most tests. It is a multiple of the 16-value signals used further down, so
// such a signal starts again at its first value in every chunk.
constexpr std::int32_t kDetectorChunk = 64;

/** Plays its samples on, chunk after chunk (repeating them), with the constant flag it is given. */
class RepeatingSamples : public wave::Source {
public:
    // The flag is reported exactly as given and is not derived from the values, so true is right
    // only for a list whose values are all equal. The list must not be empty, because its size is
    // the divisor when the position wraps.
    RepeatingSamples(wave::Environment& env, std::vector<float> values, bool isConstantFlag = false)
        : Source(env, 0), samples(std::move(values)), isSame(isConstantFlag) {}

protected:
    // Writes count samples from where the previous call stopped, then reports the flag for the
    // block just written.
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        // Position runs on beyond the list and is wrapped at each read, so three values give 0, 1,
        // 2, 0, 1 and so on, also across a chunk boundary.
        for (std::int32_t i = 0; i < count; ++i, ++position)
            (*block)[i] = samples[position % samples.size()];
        setConstant(isSame);
    }

private:
    std::vector<float> samples;
    bool isSame;
    // Total number of samples played so far, kept between calls to render.
    std::size_t position = 0;
};

// Amplitude factor for a level in decibels: 0 gives 1, -20 gives 0.1 and -6 gives about 0.501. It
// works in double so that rounding in the expected values stays far below the tolerances of the
// tests.
double gainOf(double decibels) {
    return std::pow(10.0, decibels / 20.0);
}

// Runs one complete step: a new tick, a pull of count samples, then the advance of the environment
// by the same count. The samples are copied out, so the result stays valid whatever later pulls do
// to the node's block.
std::vector<float> pullChunk(wave::Environment& env, wave::Producer& node, std::int32_t count) {
    env.advanceTick();
    const wave::BasicBlock<float>& block = node.pull(count);
    std::vector<float> out(block.data(), block.data() + count);
    env.advance(count, 0);
    return out;
}

// The tests fill this by position, so the order of the fields is part of every table here: {-40,
// 0, 4, 180, 0, 3} means threshold -40, knee 0, ratio 4, range 180, range knee 0, hysteresis 3.
// Values left out at the end take the defaults, which are the neutral ones: no knees, no
// hysteresis and a range of 180 dB.
struct Controls {
    float threshold = 0.0f;
    float knee = 0.0f;
    // With the quadratic style a ratio of 1 means no change at all. The proportional cases leave
    // it at 1 and still expect a change, since that style does not depend on it.
    float ratio = 1.0f;
    float range = 180.0f;
    float rangeKnee = 0.0f;
    float hysteresis = 0.0f;
};

// Sets all three modes and all six controls, so a test does not depend on a detector's initial
// values for these. It leaves fullScaleInput alone; the test that needs it sets it afterwards.
void configure(Detector& d, Purpose purpose, Domain domain, Style style, const Controls& c) {
    d.purpose.set(purpose);
    d.gainChangeDomain.set(domain);
    d.kneeStyle.set(style);
    d.threshold.assign(c.threshold);
    d.kneeWidth.assign(c.knee);
    d.ratio.assign(c.ratio);
    d.range.assign(c.range);
    d.rangeKneeWidth.assign(c.rangeKnee);
    d.hysteresis.assign(c.hysteresis);
}

// One point on a static curve. For the first table entry the input of -2 lies 8 dB over the
// threshold of -10, and a ratio of 4 leaves a quarter of that, so the change is 8 (1 - 1/4) = 6
// dB. Upward expansion multiplies the excess by ratio - 1 instead: 10 dB over at 3 gives 20. The
// expander does the same with the distance below the threshold.
struct CurveCase {
    Purpose purpose;
    Domain domain;
    Style style;
    Controls controls;
    // Decibels or a linear sample value, depending on the domain of the case.
    float input;
    // In decibels, the size of the change, which is positive for all purposes. In the linear
    // domain it is 1 - g for compression and for the proportional style, and the gain factor
    // itself for quadratic expansion in either direction.
    double expected;
    // Shown as the trace when the case fails, so it should say what the case distinguishes.
    const char* catches;
};

// Static curves from the curve's definition: d the distance from the threshold, the knee
// ((W/2 + d)/W)^2 W/2 within |d| <= W/2, then the ratio, the range knee and the limit.
const CurveCase kCurves[] = {
    {Purpose::compress, Domain::decibels, Style::quadratic, {-10, 0, 4}, -2.0f, 6.0, "8 dB over at 4:1"},
    {Purpose::compress, Domain::decibels, Style::quadratic, {-10, 0, 4}, -12.0f, 0.0, "below the threshold"},
    {Purpose::compress, Domain::decibels, Style::quadratic, {0, 6, 100}, -3.0f, 0.0, "knee foot"},
    {Purpose::compress, Domain::decibels, Style::quadratic, {0, 6, 100}, 0.0f, 0.75, "knee middle"},
    {Purpose::compress, Domain::decibels, Style::quadratic, {0, 6, 100}, 3.0f, 3.0, "knee top"},
    {Purpose::compress, Domain::decibels, Style::quadratic, {0, 6, 2}, 0.0f, 0.375, "knee, then the ratio"},
    {Purpose::compress, Domain::decibels, Style::quadratic, {0, 6, 2}, -4.0f, 0.0, "below the knee"},
    {Purpose::compress,
     Domain::decibels,
     Style::quadratic,
     {-20, 0, 99.9999f},
     -10.0f,
     10.0 - 10.0 / 99.9999,
     "99.9999 is a finite ratio here, whatever other dynamics code counts as infinite"},
    {Purpose::compress,
     Domain::decibels,
     Style::quadratic,
     {-20, 0, std::nextafter(100.0f, 0.0f)},
     -10.0f,
     10.0 - 10.0 / static_cast<double>(std::nextafter(100.0f, 0.0f)),
     "just below 100 is still finite"},
    {Purpose::compress, Domain::decibels, Style::quadratic, {-20, 0, 100}, -10.0f, 10.0, "100 is infinite"},
    {Purpose::compress,
     Domain::decibels,
     Style::quadratic,
     {-20, 0, 1000},
     -10.0f,
     10.0,
     "a ratio beyond the range counts as 100: infinite"},
    {Purpose::compress,
     Domain::decibels,
     Style::quadratic,
     {-40, 0, 100, 10, 4},
     -31.0f,
     8.875,
     "range knee: 9 becomes 10 - ((2 + 1)/4)^2 2"},
    {Purpose::compress,
     Domain::decibels,
     Style::quadratic,
     {-40, 0, 100, 10, 4},
     -10.0f,
     10.0,
     "range knee: far over the range gives the range"},
    {Purpose::compress,
     Domain::decibels,
     Style::quadratic,
     {-40, 0, 100, 10, 4},
     -28.0f,
     10.0,
     "range knee: its top end"},
    {Purpose::compress,
     Domain::decibels,
     Style::quadratic,
     {-40, 0, 100, 10, 4},
     -32.0f,
     8.0,
     "range knee: its foot"},
    {Purpose::compress,
     Domain::decibels,
     Style::quadratic,
     {-40, 0, 100, 10, 4},
     -35.0f,
     5.0,
     "below the range knee nothing changes"},
    {Purpose::compress,
     Domain::decibels,
     Style::quadratic,
     {-40, 0, 100, 10, 4},
     -41.0f,
     0.0,
     "the range knee never makes a negative change"},
    {Purpose::compress, Domain::decibels, Style::quadratic, {-40, 0, 100, 0}, -10.0f, 0.0, "range 0"},
    {Purpose::compress,
     Domain::linearGain,
     Style::quadratic,
     {-10, 0, 4},
     static_cast<float>(gainOf(-2.0)),
     1.0 - gainOf(-6.0),
     "linear: the reduction amount 1 - g"},
    {Purpose::compress,
     Domain::linearGain,
     Style::quadratic,
     {-10, 0, 4},
     -static_cast<float>(gainOf(-2.0)),
     1.0 - gainOf(-6.0),
     "linear: a negative sample counts by its magnitude"},
    {Purpose::compress,
     Domain::linearGain,
     Style::quadratic,
     {-6, 0, 100},
     1.0f,
     1.0 - gainOf(-6.0) / 1.0,
     "hard limit: 1 - L / |x|"},
    {Purpose::compress,
     Domain::linearGain,
     Style::quadratic,
     {-6, 0, 100},
     4.0f,
     1.0 - gainOf(-6.0) / 4.0,
     "hard limit of a loud sample"},
    {Purpose::upwardExpand,
     Domain::decibels,
     Style::quadratic,
     {-20, 0, 3},
     -10.0f,
     20.0,
     "upward: 10 dB over at 3 gives 20"},
    {Purpose::upwardExpand,
     Domain::decibels,
     Style::quadratic,
     {-20, 4, 3},
     -20.0f,
     1.0,
     "upward: knee middle 0.5, times 2"},
    {Purpose::upwardExpand, Domain::decibels, Style::quadratic, {-20, 0, 3}, -30.0f, 0.0, "upward: below"},
    {Purpose::upwardExpand,
     Domain::linearGain,
     Style::quadratic,
     {-20, 0, 3},
     static_cast<float>(gainOf(-10)),
     gainOf(20.0),
     "upward linear: a gain factor above 1"},
    {Purpose::upwardExpand,
     Domain::decibels,
     Style::quadratic,
     {-20, 0, 3, 12},
     0.0f,
     12.0,
     "upward: limited by the range"},
    {Purpose::expand, Domain::decibels, Style::quadratic, {-40, 0, 2}, -50.0f, 10.0, "expand: 10 below at 2"},
    {Purpose::expand, Domain::decibels, Style::quadratic, {-40, 0, 3}, -50.0f, 20.0, "expand: 10 below at 3"},
    {Purpose::expand,
     Domain::decibels,
     Style::quadratic,
     {-40, 10, 2},
     -50.0f,
     5.0,
     "expand: the knee lies wholly below the threshold; its lower end"},
    {Purpose::expand, Domain::decibels, Style::quadratic, {-40, 10, 2}, -45.0f, 1.25, "expand: knee middle"},
    {Purpose::expand,
     Domain::decibels,
     Style::quadratic,
     {-40, 10, 2},
     -40.0f,
     0.0,
     "expand: the knee starts at the threshold"},
    {Purpose::expand,
     Domain::decibels,
     Style::quadratic,
     {-40, 10, 2},
     -60.0f,
     15.0,
     "expand: below the knee"},
    {Purpose::expand, Domain::decibels, Style::quadratic, {-40, 0, 2, 6}, -60.0f, 6.0, "expand: range"},
    {Purpose::expand,
     Domain::linearGain,
     Style::quadratic,
     {-40, 0, 2},
     static_cast<float>(gainOf(-50)),
     gainOf(-10.0),
     "expand linear: a gain factor below 1"},
    {Purpose::expand, Domain::decibels, Style::quadratic, {-170, 0, 2}, 0.0f, 0.0, "0 dB is above -170"},
    {Purpose::expand,
     Domain::linearGain,
     Style::quadratic,
     {-170, 0, 2},
     0.0f,
     gainOf(-10.0),
     "a linear 0 counts as -180 dB"},
    {Purpose::expand,
     Domain::linearGain,
     Style::quadratic,
     {-170, 0, 2},
     1e-12f,
     gainOf(-10.0),
     "at or below 1e-10 counts as -180 dB"},
    {Purpose::compress,
     Domain::linearGain,
     Style::proportional,
     {-20},
     0.5f,
     1.0 - 1.0 / 5.5,
     "proportional: 20 log10(1 + (10 - 1) 0.5)"},
    {Purpose::expand,
     Domain::decibels,
     Style::proportional,
     {-20},
     0.0f,
     20.0,
     "proportional: reaches -threshold at full scale, whatever the purpose"},
    {Purpose::upwardExpand,
     Domain::decibels,
     Style::proportional,
     {-20},
     static_cast<float>(-20.0 * std::log10(2.0)),
     20.0 * std::log10(5.5),
     "proportional: a decibel input is taken as its amplitude"},
    {Purpose::upwardExpand,
     Domain::linearGain,
     Style::proportional,
     {-20},
     1.0f,
     0.9,
     "proportional linear: always a reduction amount"},
    {Purpose::compress, Domain::decibels, Style::proportional, {0}, 1.0f, 0.0, "proportional at 0 dB: none"},
    {Purpose::compress,
     Domain::decibels,
     Style::proportional,
     {-20, 0, 1, 10},
     0.0f,
     10.0,
     "proportional: limited by the range, ratio 1 or not"},
};

} // namespace

TEST(Detector, followsTheStaticCurveOfEachPurposeAndDomain) {
    // Each case gets its own environment and detector, so an expander gate opened by one case
    // cannot influence the next.
    for (const CurveCase& c : kCurves) {
        SCOPED_TRACE(c.catches);
        wave::Environment env;
        // One value with the constant flag, so the whole chunk must hold a single result; the loop
        // below checks every sample of it.
        RepeatingSamples in(env, {c.input}, true);
        Detector detector(env);
        detector.setInput(&in);
        configure(detector, c.purpose, c.domain, c.style, c.controls);
        const std::vector<float> out = pullChunk(env, detector, kDetectorChunk);
        // Absolute up to an expected value of 1 and relative above it: 2e-6 for an expected 0.75,
        // but 4e-5 for an expected 20.
        const double tolerance = 2e-6 * std::max(1.0, std::fabs(c.expected));
        for (std::int32_t i = 0; i < kDetectorChunk; ++i)
            ASSERT_NEAR(out[static_cast<std::size_t>(i)], c.expected, tolerance) << "sample " << i;
    }
}

// Silence, a quiet sample and one above full scale must all give what an input of 1 gives. With a
// hard limit at -6 dB that is 1 - 0.501, about 0.499.
TEST(Detector, takesEveryInputAsFullScaleWhenAsked) {
    wave::Environment env;
    RepeatingSamples in(env, {0.0f, 0.1f, 3.0f});
    Detector detector(env);
    detector.setInput(&in);
    configure(detector, Purpose::compress, Domain::linearGain, Style::quadratic, {-6, 0, 100});
    detector.fullScaleInput.set(true);
    for (const float v : pullChunk(env, detector, kDetectorChunk))
        EXPECT_NEAR(v, 1.0 - gainOf(-6.0), 1e-6);
}

// The steps form a sequence, not independent cases: each expected value depends on whether earlier
// levels left the gate open. The level -41 appears twice for this reason, giving 1 x 3 = 3 dB with
// the gate closed and 0 with it open. Inserting or moving a step changes what the later ones must
// expect.
TEST(Detector, keepsTheExpanderGateOpenWithinTheHysteresis) {
    struct Step {
        float level;
        double expected;
        const char* catches;
    };
    // Threshold -40, hysteresis 3, ratio 4: a closed gate expands by 3 per dB below the threshold.
    const Step steps[] = {
        {-41.0f, 3.0, "the gate starts closed"},
        {-39.0f, 0.0, "above the threshold it opens"},
        {-41.0f, 0.0, "open within the hysteresis"},
        {-43.0f, 0.0, "3 dB below is still within it"},
        {-43.5f, 10.5, "more than 3 dB below closes it"},
        {-42.0f, 6.0, "closed, it expands even within the hysteresis"},
        {-40.0f, 0.0, "at the threshold a closed gate expands by nothing"},
        {-39.5f, 0.0, "above the threshold it opens again"},
        {-42.5f, 0.0, "and holds"},
    };
    wave::Environment env;
    std::vector<float> levels;
    for (const Step& s : steps)
        levels.push_back(s.level);
    RepeatingSamples in(env, levels);
    Detector detector(env);
    detector.setInput(&in);
    configure(detector, Purpose::expand, Domain::decibels, Style::quadratic, {-40, 0, 4, 180, 0, 3});
    // One sample per step, so the source does not repeat and the output index equals the step
    // index.
    const auto count = static_cast<std::int32_t>(levels.size());
    const std::vector<float> out = pullChunk(env, detector, count);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        SCOPED_TRACE(steps[i].catches);
        EXPECT_NEAR(out[i], steps[i].expected, 1e-5);
    }
    // The last level, -42.5, is 2.5 dB below the threshold and so within the hysteresis of 3: the
    // gate opened by -39.5 must still be open.
    EXPECT_TRUE(detector.isGateOpen());

    detector.reset();
    EXPECT_FALSE(detector.isGateOpen());
    detector.setInput(nullptr);
    RepeatingSamples below(env, {-41.0f}, true);
    detector.setInput(&below);
    // -41 lies within the hysteresis, so the value tells the two states apart: a gate that had
    // stayed open would give 0 here instead of 3.
    EXPECT_NEAR(pullChunk(env, detector, 1)[0], 3.0, 1e-5) << "a reset closes the gate";

    RepeatingSamples above(env, {-30.0f}, true);
    // Opens the gate again with a level well above the threshold. The assertion after the pull
    // makes sure that the later checks for a closed gate start from an open one.
    detector.setInput(&above);
    pullChunk(env, detector, 1);
    ASSERT_TRUE(detector.isGateOpen());
    // Switching away and back leaves the purpose as it was, so the closed gate can come only from
    // the change itself. No samples are pulled in between.
    detector.purpose.set(Purpose::compress);
    detector.purpose.set(Purpose::expand);
    EXPECT_FALSE(detector.isGateOpen()) << "a change of purpose resets";
    // The input is still -30, so this pull opens the gate again before the change of domain is
    // tried.
    pullChunk(env, detector, 1);
    detector.gainChangeDomain.set(Domain::linearGain);
    EXPECT_FALSE(detector.isGateOpen()) << "a change of domain resets";
}

// Checks not only the values but the shortcut: where the neutral result is 0 the detector must
// hand out the environment's shared zero block, and where it is a gain factor of 1 a constant
// block of ones.
TEST(Detector, aRatioOfOneChangesNothing) {
    struct Case {
        Purpose purpose;
        Domain domain;
        bool isZeroBlock;
        // Compression reports a reduction amount in the linear domain, so no change is 0 there,
        // while both expanders report a gain factor, so no change is 1.
        float expected;
    };
    const Case cases[] = {
        {Purpose::compress, Domain::decibels, true, 0.0f},
        {Purpose::compress, Domain::linearGain, true, 0.0f},
        {Purpose::expand, Domain::decibels, true, 0.0f},
        {Purpose::expand, Domain::linearGain, false, 1.0f},
        {Purpose::upwardExpand, Domain::decibels, true, 0.0f},
        {Purpose::upwardExpand, Domain::linearGain, false, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.purpose) * 2 + static_cast<int>(c.domain));
        wave::Environment env;
        // The input varies and is not flagged constant, so a constant output can come only from
        // the ratio.
        RepeatingSamples in(env, {-100.0f, 0.001f, 0.0f, 50.0f, 2.0f});
        Detector detector(env);
        detector.setInput(&in);
        // Both knees, the range and the hysteresis are set to real values, to show that none of
        // them matters at a ratio of 1.
        configure(detector, c.purpose, c.domain, Style::quadratic, {-20, 10, 1, 60, 10, 5});
        env.advanceTick();
        // Pulled directly rather than through pullChunk, whose copy would lose the address of the
        // block that is compared next.
        const wave::BasicBlock<float>& out = detector.pull(kDetectorChunk);
        EXPECT_EQ(&out == &env.zeroBlock(), c.isZeroBlock);
        EXPECT_TRUE(detector.isConstant());
        for (std::int32_t i = 0; i < kDetectorChunk; ++i)
            ASSERT_EQ(out[i], c.expected);
    }
}

// The constant-control and constant-input paths give to the bit what the per-sample path gives.
TEST(Detector, constantBlocksGiveExactlyWhatThePerSamplePathGives) {
    // Linear samples around the thresholds used below: 0.01 is -40 dB, and 0.49 and 0.5 lie close
    // to -6 dB. Zero, a value far below the -180 dB floor and negative samples are included too.
    const std::vector<float> linear = {0.0f, 1e-20f, 0.003f, 0.05f, 0.2f,  0.49f, 0.5f, 0.7f,
                                       1.0f, 1.5f,   4.0f,   -0.3f, -2.0f, 0.01f, 0.6f, 0.9f};
    // The levels cross -40 in both directions in small steps, so with a hysteresis the expander
    // gate opens, holds and closes within one pass.
    const std::vector<float> decibels = {-180.0f, -90.0f, -50.0f, -43.0f, -41.0f, -40.0f, -39.0f, -30.0f,
                                         -20.0f,  -12.0f, -6.0f,  0.0f,   6.0f,   -44.0f, -38.0f, -45.0f};
    // Chosen to reach the different branches: an ordinary setting with everything in use, an
    // infinite ratio with hard corners, a second ordinary one with wide knees, and a ratio just
    // short of infinite with the knees at 30 dB.
    const Controls controls[] = {
        {-12, 6, 4, 20, 4, 3},
        {-40, 0, 100, 180, 0, 0},
        {-40, 10, 2.5f, 30, 8, 6},
        {-6, 30, 99.9999f, 10, 30, 30},
    };
    for (const Style style : {Style::quadratic, Style::proportional})
        for (const Purpose purpose : {Purpose::compress, Purpose::expand, Purpose::upwardExpand})
            for (const Domain domain : {Domain::linearGain, Domain::decibels})
                for (const Controls& c : controls) {
                    SCOPED_TRACE(testing::Message()
                                 << "style " << static_cast<int>(style) << " purpose "
                                 << static_cast<int>(purpose) << " domain " << static_cast<int>(domain)
                                 << " threshold " << c.threshold);
                    const std::vector<float>& signal = domain == Domain::decibels ? decibels : linear;
                    wave::Environment env;
                    // Both detectors read the same source within one tick, so any difference in
                    // output comes from their controls and not from their input.
                    RepeatingSamples in(env, signal);
                    Detector fast(env);
                    Detector general(env);
                    fast.setInput(&in);
                    general.setInput(&in);
                    configure(fast, purpose, domain, style, c);
                    configure(general, purpose, domain, style, c);
                    // The same values, reported as varying: the general path runs.
                    RepeatingSamples th(env, {c.threshold}), kn(env, {c.knee}), ra(env, {c.ratio}),
                        rg(env, {c.range}), rk(env, {c.rangeKnee}), hy(env, {c.hysteresis});
                    // Each control now reads a source that repeats the value configure assigned,
                    // without the constant flag. The numbers are thus the same and only the way
                    // they arrive differs.
                    general.threshold.setProducer(&th);
                    general.kneeWidth.setProducer(&kn);
                    general.ratio.setProducer(&ra);
                    general.range.setProducer(&rg);
                    general.rangeKneeWidth.setProducer(&rk);
                    general.hysteresis.setProducer(&hy);
                    // Several chunks, because the gate state must also carry over a chunk boundary
                    // in the same way on both paths.
                    for (int chunk = 0; chunk < 3; ++chunk) {
                        env.advanceTick();
                        // The blocks are held by reference and compared before the environment
                        // advances. Equality is exact, with no tolerance, so both paths must do
                        // the same arithmetic in the same order wherever rounding could differ.
                        const wave::BasicBlock<float>& a = fast.pull(kDetectorChunk);
                        const wave::BasicBlock<float>& b = general.pull(kDetectorChunk);
                        for (std::int32_t i = 0; i < kDetectorChunk; ++i)
                            ASSERT_EQ(a[i], b[i]) << "chunk " << chunk << " sample " << i;
                        env.advance(kDetectorChunk, 0);
                    }

                    // A constant input: the fill of one value equals the per-sample value.
                    for (const float level : signal) {
                        // A new environment and new detectors for each level, so both start with a
                        // closed gate. At one steady level the gate settles with the first sample,
                        // which is why a single value can stand for the whole block.
                        wave::Environment env2;
                        RepeatingSamples flagged(env2, {level}, true);
                        RepeatingSamples plain(env2, {level});
                        Detector once(env2);
                        Detector each(env2);
                        once.setInput(&flagged);
                        each.setInput(&plain);
                        configure(once, purpose, domain, style, c);
                        configure(each, purpose, domain, style, c);
                        env2.advanceTick();
                        const wave::BasicBlock<float>& a = once.pull(8);
                        const wave::BasicBlock<float>& b = each.pull(8);
                        for (std::int32_t i = 0; i < 8; ++i)
                            ASSERT_EQ(a[i], b[i]) << "level " << level << " sample " << i;
                    }
                }
}

// Sends zeros, denormals, huge values, infinities and NaN through one detector in a single pull,
// for each style, purpose, domain and control set. The expected values are bounds rather than
// numbers, and because the gate state carries on, the samples after a NaN must be good as well.
TEST(Detector, givesFiniteOutputForEveryInputAndControlAtItsEnds) {
    const float inputs[] = {0.0f,
                            -0.0f,
                            1e-40f,
                            -1e-45f,
                            FLT_MIN,
                            1e-10f,
                            1.0f,
                            1e30f,
                            FLT_MAX,
                            -FLT_MAX,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            -180.0f,
                            180.0f};
    // Thresholds, knees, ratio, range and hysteresis at their lowest and highest settings in
    // various combinations, including range 0, where no change may come out.
    const Controls ends[] = {
        {-180, 0, 1, 0, 0, 0},   {180, 30, 100, 180, 30, 30}, {-180, 30, 100, 0, 30, 0},
        {180, 0, 1, 180, 0, 30}, {0, 0, 100, 180, 0, 0},      {-180, 0, 2, 180, 30, 30},
    };
    for (const Style style : {Style::quadratic, Style::proportional})
        for (const Purpose purpose : {Purpose::compress, Purpose::expand, Purpose::upwardExpand})
            for (const Domain domain : {Domain::linearGain, Domain::decibels})
                for (const Controls& c : ends) {
                    wave::Environment env;
                    std::vector<float> signal(std::begin(inputs), std::end(inputs));
                    RepeatingSamples in(env, signal);
                    Detector detector(env);
                    detector.setInput(&in);
                    configure(detector, purpose, domain, style, c);
                    const std::vector<float> out =
                        pullChunk(env, detector, static_cast<std::int32_t>(signal.size()));
                    for (std::size_t i = 0; i < out.size(); ++i) {
                        SCOPED_TRACE(testing::Message()
                                     << "style " << static_cast<int>(style) << " purpose "
                                     << static_cast<int>(purpose) << " domain " << static_cast<int>(domain)
                                     << " input " << inputs[i]);
                        // Checked first, as the upward branch below sets no upper bound and would
                        // let infinity pass.
                        ASSERT_TRUE(std::isfinite(out[i]));
                        if (domain == Domain::decibels) {
                            // In decibels the output is the size of the change, so it is never
                            // negative, even when the expander lowers the gain, and the range caps
                            // it for every purpose and style.
                            EXPECT_GE(out[i], 0.0f);
                            EXPECT_LE(out[i], c.range);
                        } else if (style == Style::proportional || purpose == Purpose::compress) {
                            // Here the output is a reduction amount 1 - g, with g between 0 and 1.
                            EXPECT_GE(out[i], 0.0f);
                            EXPECT_LE(out[i], 1.0f);
                        } else if (purpose == Purpose::expand) {
                            // Here the output is the gain factor itself, which downward expansion
                            // can only lower from 1.
                            EXPECT_GE(out[i], 0.0f);
                            EXPECT_LE(out[i], 1.0f);
                        } else {
                            // Upward expansion can only raise the gain. A range of 180 dB allows a
                            // factor of up to 1e9, so the bound of the other purposes does not
                            // apply.
                            EXPECT_GE(out[i], 1.0f);
                        }
                    }
                }
}

TEST(Detector, gainQInteractionCurveFadesInBetweenItsStatedPositions) {
    // s at the floor of its exponent (p <= 0.486): 0.317 (1 - e^(-9.1 x 0.016)).
    const double floorS = 0.317 * (1.0 - std::exp(-9.1 * 0.016));
    struct Case {
        float p;
        float q;
        double expected;
        const char* catches;
    };
    // From 0.486 upwards the exponent grows with p - 0.47, so p = 0.5 gives 0.03 and p = 1 gives
    // 0.53. Below that it stays at 0.016 and the result is scaled by the square of the way through
    // the fade: p = 0.413 is half-way between 0.34 and 0.486, hence 0.25. The result is
    // proportional to q throughout.
    const Case cases[] = {
        {0.0f, 2.0f, 0.0, "nothing at the bottom"},
        {0.34f, 2.0f, 0.0, "the fade starts at 0.34"},
        {0.413f, 2.0f, floorS * 0.25 * 2.0, "half-way through the fade: a quarter"},
        {0.486f, 2.0f, floorS * 2.0, "the fade is complete at 0.486"},
        {0.5f, 1.0f, 0.317 * (1.0 - std::exp(-9.1 * 0.03)), "above: the exponential part"},
        {1.0f, 3.0f, 0.317 * (1.0 - std::exp(-9.1 * 0.53)) * 3.0, "top, scaled by q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_NEAR(gainQInteractionCurve(c.p, c.q), c.expected, 1e-6);
    }
    // Continuous where the two branches meet.
    EXPECT_NEAR(gainQInteractionCurve(0.486f, 1.0f),
                gainQInteractionCurve(std::nextafter(0.486f, 1.0f), 1.0f), 1e-6);
}
