/*
 * Tests the compander as a node in a small graph: a Trigger drives it, a Rig pulls it block by
 * block, and the recorded gain change in dB is compared with worked values. The tests go from the
 * smoothing times and the steady curve to attack and release, independence of rate and block size,
 * the peak reference, fresh starts after a jump or reset, and limits under wild or non-finite
 * input. Most are driven by tables whose last field says what a failing row means.
 */
#include "products/kel-m/BandCompander.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Source.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

/** A band trigger: |amplitude x sin(2 pi f t)|, or the amplitude itself (a constant block) at f = 0. */
class Trigger : public wave::Source {
public:
    explicit Trigger(wave::Environment& env) : Source(env, 0), environment(env) {}

    float amplitude = 0.0f;
    float frequency = 0.0f;

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        const double rate = environment.sampleRate();
        // The position runs on from block to block, so the sine has no seams and its samples do
        // not depend on the block size.
        for (std::int32_t i = 0; i < count; ++i, ++position) {
            const double phase = 2.0 * kPi * frequency * static_cast<double>(position) / rate;
            (*block)[static_cast<std::size_t>(i)] =
                frequency > 0.0f ? static_cast<float>(std::fabs(amplitude * std::sin(phase))) : amplitude;
        }
        // At a frequency of 0 all samples are equal, so the block is flagged as constant and the
        // compander's handling of constant input is tested too.
        setConstant(frequency <= 0.0f);
    }

private:
    wave::Environment& environment;
    std::int64_t position = 0;
};

/** A control input driven with any number, as another node of the graph may drive it. */
class Constant : public wave::Source {
public:
    Constant(wave::Environment& env, float x) : Source(env, 0), value(x) {}

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        for (std::int32_t i = 0; i < count; ++i)
            (*block)[static_cast<std::size_t>(i)] = value;
        setConstant(true);
    }

private:
    float value;
};

// Holds one environment with a trigger wired to a compander. The environment is declared first
// because the other two take a reference to it: it is built before them and destroyed after them.
// The rate is set before anything is pulled.
struct Rig {
    explicit Rig(float rate = 44100.0f) : trigger(env), compander(env) {
        env.setSampleRate(rate);
        compander.setInput(&trigger);
    }

    /** Runs samples in blocks of blockSize; appends every output sample to record when given. Answers the
        last output. */
    float run(std::int64_t samples, std::int32_t blockSize = 256, std::vector<float>* record = nullptr) {
        // Each round starts a new tick, pulls one block and then moves time on by the same number
        // of samples. The last block may be shorter: 600 samples in blocks of 256 run as 256, 256
        // and 88. For 0 samples nothing is pulled and the answer is 0.
        float last = 0.0f;
        while (samples > 0) {
            const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(samples, blockSize));
            env.advanceTick();
            const wave::BasicBlock<float>& out = compander.pull(n);
            for (std::int32_t i = 0; i < n; ++i) {
                last = out[static_cast<std::size_t>(i)];
                if (record != nullptr) record->push_back(last);
            }
            env.advance(n, 0);
            samples -= n;
        }
        return last;
    }
    // Rounds to the nearest sample: 0.0256 s at 44100 Hz is 1128.96, so 1129.
    std::int64_t samplesOf(double seconds) const { return std::llround(seconds * env.sampleRate()); }
    float runFor(double seconds) { return run(samplesOf(seconds)); }

    wave::Environment env;
    Trigger trigger;
    BandCompander compander;
};

// Sets a fixed threshold in dB and switches the relative detection off, so a test that wants it
// must switch it on after this call. The ratio is left alone; tests that do not set it run with
// the compander's default.
void absoluteDetection(BandCompander& c, float thresholdDb, float rangeDb, float kneeDb = 0.0f) {
    c.relativeDetection.set(false);
    c.threshold.parameter().setTarget(thresholdDb, 0.0f);
    c.knee.parameter().setTarget(kneeDb, 0.0f);
    c.range.set(rangeDb);
}

// Decibels to a linear peak: -20 dB gives 0.1 and -10 dB about 0.316.
float amplitudeOf(float decibels) {
    return std::pow(10.0f, decibels / 20.0f);
}

// Reads the value a control is heading for, so the smoothing times can be checked without
// rendering a block.
float target(const FloatParameterSource& source) {
    return source.parameter().target();
}

} // namespace

// The band edges are in Hz here; the test turns them into log2, the unit the compander takes.
struct TimesCase {
    float lowerHz, upperHz;
    float fastRelease, slowRelease, outputAttack, outputRelease; // s
    const char* catches;
};
constexpr TimesCase kTimes[] = {
    {10.0f, 30000.0f, 0.035f, 0.5599f, 0.0256f, 0.1187f, "the full-range trigger band's defaults"},
    {318.0f, 3146.0f, 0.0214f, 0.5599f, 0.0078f, 0.1138f, "a bell's band shortens the attack and release"},
};

// Only the fast release, the slow release and the two output times come from the table. The slow
// attack of 0.12 s and the peak follower's 0 and 10 s are expected for every trigger band. The
// tolerance of 5e-5 is half a unit in the table's fourth decimal.
TEST(BandCompander, setsItsSmoothingTimesFromTheTriggerBand) {
    for (const TimesCase& c : kTimes) {
        SCOPED_TRACE(c.catches);
        wave::Environment env;
        BandCompander compander(env);
        compander.lowerFrequency.set(std::log2(c.lowerHz));
        compander.upperFrequency.set(std::log2(c.upperHz));
        EXPECT_NEAR(target(compander.fastFollower().releaseTime), c.fastRelease, 5e-5);
        EXPECT_NEAR(target(compander.slowFollower().attackTime), 0.12f, 1e-6);
        EXPECT_NEAR(target(compander.slowFollower().releaseTime), c.slowRelease, 5e-5);
        EXPECT_NEAR(target(compander.outputFollower().attackTime), c.outputAttack, 5e-5);
        EXPECT_NEAR(target(compander.outputFollower().releaseTime), c.outputRelease, 5e-5);
        EXPECT_EQ(target(compander.peakFollower().attackTime), 0.0f);
        EXPECT_EQ(target(compander.peakFollower().releaseTime), 10.0f);
    }
}

// One point on the static curve: a steady level with its settings and the gain change it should
// settle on, all levels in dB.
struct CurveCase {
    float levelDb, thresholdDb, kneeDb, ratio, rangeDb, expected;
    const char* catches;
};
// Without a knee the change is excess x (1 - 1 / ratio), limited by the range and given its sign.
// A level of -12 over -20 at a ratio of 2 gives 8 x 0.5 = 4. A ratio of 100 counts as infinite: an
// excess of 5 must give 5, not 4.95. Inside a 6 dB knee it is (excess + 3)^2 / 12, so 0.75 at the
// threshold and 3 at an excess of 3, where the straight line takes over.
constexpr CurveCase kCurve[] = {
    {-10.0f, -20.0f, 0.0f, 100.0f, -6.0f, -6.0f, "a cut stops at the range"},
    {-10.0f, -20.0f, 0.0f, 100.0f, 6.0f, 6.0f, "a positive range boosts by the same rule"},
    {-15.0f, -20.0f, 0.0f, 100.0f, -18.0f, -5.0f, "an infinite ratio follows the level above the threshold"},
    {-12.0f, -20.0f, 0.0f, 2.0f, -18.0f, -4.0f, "a finite ratio takes its share of the excess"},
    {-20.0f, -20.0f, 6.0f, 100.0f, -18.0f, -0.75f, "the knee softens the curve at the threshold"},
    {-17.0f, -20.0f, 6.0f, 100.0f, -18.0f, -3.0f, "the knee meets the straight line at its edge"},
    {-24.0f, -20.0f, 6.0f, 100.0f, -18.0f, 0.0f, "below the knee nothing changes"},
    {-200.0f, -20.0f, 0.0f, 100.0f, -18.0f, 0.0f, "a trigger of 0 is -180 dB and changes nothing"},
    {-10.0f, -20.0f, 0.0f, 0.0f, -18.0f, 0.0f, "a ratio of 0 gives nothing above the threshold, not NaN"},
};

TEST(BandCompander, settlesOnTheGainComputersValueForASteadyTrigger) {
    for (const CurveCase& c : kCurve) {
        SCOPED_TRACE(c.catches);
        Rig rig;
        absoluteDetection(rig.compander, c.thresholdDb, c.rangeDb, c.kneeDb);
        rig.compander.ratio.parameter().setTarget(c.ratio, 0.0f);
        // Levels under -190 dB stand for true silence, so that row feeds an exact 0 and not a tiny
        // amplitude.
        rig.trigger.amplitude = c.levelDb < -190.0f ? 0.0f : amplitudeOf(c.levelDb);
        // Four seconds leave all followers time to settle, so what is compared is the curve and
        // not the smoothing.
        EXPECT_NEAR(rig.runFor(4.0), c.expected, 1e-4);
    }
}

// Trigger 10 dB above or below a -20 dB threshold, a steady 1 kHz sine; the text's 90 % times at 44.1 kHz.
TEST(BandCompander, reachesItsGainWithinTheAttackAndReturnsWithinTheReleases) {
    // Runs a cut and a boost through the same three phases: below the threshold, 10 dB above it,
    // then silence. An excess of 10 dB is more than the 6 dB range, so the target is the full
    // range both times.
    for (const float rangeDb : {-6.0f, 6.0f}) {
        SCOPED_TRACE(rangeDb);
        Rig rig;
        absoluteDetection(rig.compander, -20.0f, rangeDb);
        rig.trigger.frequency = 1000.0f;
        rig.trigger.amplitude = amplitudeOf(-30.0f);
        std::vector<float> below;
        rig.run(rig.samplesOf(1.0), 256, &below);
        // The comparison is exact on purpose: below the threshold not even a rounding residue may
        // appear.
        for (const float y : below)
            ASSERT_EQ(y, 0.0f) << "below the threshold the gain stays";

        rig.trigger.amplitude = amplitudeOf(-10.0f);
        std::vector<float> on;
        rig.run(rig.samplesOf(1.5), 256, &on);
        // The change must be at 90 % of 6 dB after 1129 samples, with 1 % of slack: 5.4 x 0.99 =
        // 5.346. Half way there it must still be under 5.4, which rules out a jump.
        const auto attackEnd = static_cast<std::size_t>(rig.samplesOf(0.0256));
        EXPECT_GE(std::fabs(on[attackEnd]), 0.9f * 6.0f * 0.99f) << "90 % within the output attack";
        EXPECT_LT(std::fabs(on[attackEnd / 2]), 0.9f * 6.0f) << "not at once";
        EXPECT_NEAR(on.back(), rangeDb, 0.01f);
        // Checked for every sample, so an overshoot during the attack fails even if the end value
        // is right.
        for (const float y : on)
            ASSERT_LE(std::fabs(y), 6.0f);

        rig.trigger.amplitude = 0.0f;
        std::vector<float> off;
        rig.run(rig.samplesOf(2.0), 256, &off);
        // The slow envelope holds the gain up for its own release; all three releases bring it back.
        EXPECT_GT(std::fabs(off[static_cast<std::size_t>(rig.samplesOf(0.55))]), 0.6f);
        // The three releases add up to 0.7136 s. By then less than 0.6 dB, a tenth of the range,
        // may be left, while at 0.55 s more than that must still be there.
        EXPECT_LT(std::fabs(off[static_cast<std::size_t>(rig.samplesOf(0.035 + 0.5599 + 0.1187))]), 0.6f);
        EXPECT_NEAR(off.back(), 0.0f, 0.01f);
    }
}

// The settling is the same at any rate and for any cutting of the stream into blocks.
TEST(BandCompander, settlesAtTheSameTimeForAnyRateAndBlockSize) {
    for (const float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        std::vector<float> reference;
        // The first pass, one sample at a time, becomes the reference, and the other block sizes
        // must match it sample for sample within 1e-5.
        for (const std::int32_t blockSize : {1, 5, 64, 256}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << blockSize);
            Rig rig(rate);
            absoluteDetection(rig.compander, -20.0f, -6.0f);
            // Three blocks of silence come first, so the trigger begins on a block boundary at any
            // block size and all recordings start at the same moment of the attack.
            rig.run(blockSize * 3, blockSize);
            rig.trigger.amplitude = amplitudeOf(-10.0f);
            std::vector<float> out;
            rig.run(rig.samplesOf(0.2), blockSize, &out);
            const double attackSamples = 0.0256 * rate;
            std::size_t reached = 0;
            // Finds the first sample at or past -5.4 dB, 90 % of the -6 dB range. That should be
            // about 1129 at 44100 Hz and 4915 at 192000 Hz, give or take one. If it is never
            // reached, the count equals the length and the check fails.
            while (reached < out.size() && out[reached] > -5.4f)
                ++reached;
            EXPECT_NEAR(static_cast<double>(reached), attackSamples, 1.0);
            if (reference.empty()) {
                reference = out;
                continue;
            }
            ASSERT_EQ(out.size(), reference.size());
            for (std::size_t i = 0; i < out.size(); ++i)
                ASSERT_NEAR(out[i], reference[i], 1e-5) << i;
        }
    }
}

TEST(BandCompander, letsThePeakReferenceFallToATenthInItsReleaseTimeAtAnyRate) {
    for (const float rate : {44100.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        Rig rig(rate);
        rig.trigger.amplitude = 1.0f;
        // A single sample is enough to take the peak to exactly 1, which shows that the attack has
        // no ramp. The 10 s of silence after it are the release time, at whose end a tenth is
        // left.
        rig.run(1);
        EXPECT_EQ(rig.compander.peakLevel(), 1.0) << "the peak attack is instant";
        rig.trigger.amplitude = 0.0f;
        rig.runFor(10.0);
        EXPECT_NEAR(rig.compander.peakLevel(), 0.1, 1e-4);
    }
}

// Threshold at -|range| ("Auto"): the level is taken against the trigger's own recent peak.
TEST(BandCompander, detectsRelativeToTheRecentPeak) {
    // Relative detection and ratio are left at their defaults here. At its own peak the trigger is
    // at 0 dB, 6 dB above the threshold, which asks for the whole range.
    for (const float rangeDb : {-6.0f, 6.0f}) {
        SCOPED_TRACE(rangeDb);
        Rig rig;
        rig.compander.threshold.parameter().setTarget(-std::fabs(rangeDb), 0.0f);
        rig.compander.range.set(rangeDb);
        rig.trigger.frequency = 1000.0f;
        rig.trigger.amplitude = 0.5f;
        EXPECT_NEAR(rig.runFor(1.0), rangeDb, 0.05f) << "a steady trigger reaches its own peak: full change";

        // The peak falls by no more than about 4 dB in these 2 s, as it needs 10 s for 20 dB. The
        // passage at -12 dB thus rises at most to about -8 dB against it and stays under the -6 dB
        // threshold.
        rig.trigger.amplitude = 0.5f * amplitudeOf(-12.0f);
        EXPECT_NEAR(rig.runFor(2.0), 0.0f, 0.01f) << "a passage far below the peak changes nothing";
    }
}

TEST(BandCompander, takesThePeakOfTheNewTriggerBandAfterReacquiring) {
    Rig rig;
    rig.trigger.amplitude = 1.0f;
    rig.runFor(0.1);
    rig.trigger.amplitude = 0.1f;
    rig.compander.restartReacquisition();
    EXPECT_TRUE(rig.compander.isReacquiring());
    // The two runs end at 0.49 s and 0.51 s, one on each side of the half second. The first must
    // still show the old peak of 1, the second the new trigger's 0.1.
    rig.runFor(0.49);
    EXPECT_GT(rig.compander.peakLevel(), 0.9) << "the old peak holds until the half second is over";
    rig.runFor(0.02);
    EXPECT_FALSE(rig.compander.isReacquiring());
    EXPECT_NEAR(rig.compander.peakLevel(), 0.1, 1e-6);
}

// before and after are trigger amplitudes on each side of the break. An amplitude of 0.316 is -10
// dB, well over the -20 dB threshold used for absolute detection.
struct FreshStartCase {
    bool isRelative;
    bool isTimeJump; // else a reset of the environment's time only
    float before, after;
    const char* catches;
};
constexpr FreshStartCase kFreshStarts[] = {
    {false, true, 0.316f, 0.0f, "the slow envelope does not hold the old gain up over silence"},
    {false, true, 0.316f, 0.316f, "every stage attacks again from 0"},
    {true, true, 0.5f, 0.05f, "the peak reference is the new trigger's, not the old one's"},
    {false, false, 0.316f, 0.0f, "a reset of the time clears the followers as a jump does"},
};

// After the jump (or reset) the compander gives, sample for sample, what one that heard only silence before
// gives for the same trigger.
TEST(BandCompander, startsAfreshAfterATimeJumpOrAReset) {
    // The order matters: absoluteDetection switches relative detection off, so the wanted mode is
    // set after it. The relative threshold of -6 dB equals the size of the range, so a steady
    // trigger gets the full change.
    const auto configure = [](Rig& rig, bool isRelative) {
        absoluteDetection(rig.compander, isRelative ? -6.0f : -20.0f, -6.0f);
        rig.compander.relativeDetection.set(isRelative);
    };
    for (const FreshStartCase& c : kFreshStarts) {
        SCOPED_TRACE(c.catches);
        Rig rig;
        configure(rig, c.isRelative);
        rig.trigger.amplitude = c.before;
        // Makes sure the old state is really there before it is to be cleared; without a full
        // change beforehand the comparison would prove nothing.
        EXPECT_NEAR(rig.runFor(1.0), -6.0f, 1e-3);
        // The jump moves time on by 4410 samples, 0.1 s at 44100 Hz, without pulling a block. The
        // trigger keeps its own position through it, which does no harm as its frequency is 0
        // here.
        if (c.isTimeJump)
            rig.env.advance(4410, wave::Environment::kSkipProcessList);
        else
            rig.env.reset(wave::Environment::kResetTimeOnly);
        rig.trigger.amplitude = c.after;
        std::vector<float> out;
        rig.run(rig.samplesOf(0.8), 256, &out);

        // The reference also runs for a second, but on silence, so the two rigs differ only in
        // what they heard before the break.
        Rig fresh;
        configure(fresh, c.isRelative);
        fresh.runFor(1.0);
        fresh.trigger.amplitude = c.after;
        std::vector<float> expected;
        fresh.run(fresh.samplesOf(0.8), 256, &expected);
        ASSERT_EQ(out.size(), expected.size());
        // Looks for the first sample that differs and reports only that one, which shows when the
        // two part and avoids thousands of failures.
        std::size_t same = 0;
        while (same < out.size() && std::fabs(out[same] - expected[same]) <= 1e-5f)
            ++same;
        if (same < out.size())
            ADD_FAILURE() << "sample " << same << " after: " << out[same] << " instead of " << expected[same];
    }
}

// Settings for the random run: both detection modes, cuts and boosts, hard and very wide knees,
// each with a different range.
struct WanderCase {
    bool isRelative;
    float thresholdDb, kneeDb, ratio, rangeDb;
};
constexpr WanderCase kWander[] = {
    {false, -30.0f, 0.0f, 100.0f, -3.0f},
    {false, -40.0f, 20.0f, 2.0f, 18.0f},
    {true, -18.0f, 9.0f, 100.0f, -18.0f},
    {true, -3.0f, 72.0f, 1.5f, 3.0f},
};

// A trigger that jumps about over 80 dB: the change keeps to the range's side and size.
TEST(BandCompander, neverChangesTheGainBeyondItsRange) {
    for (const WanderCase& c : kWander) {
        SCOPED_TRACE(testing::Message() << c.rangeDb << " dB, relative " << c.isRelative);
        Rig rig;
        absoluteDetection(rig.compander, c.thresholdDb, c.rangeDb, c.kneeDb);
        rig.compander.relativeDetection.set(c.isRelative);
        rig.compander.ratio.parameter().setTarget(c.ratio, 0.0f);
        rig.trigger.frequency = 440.0f;
        // The fixed seed is set again for each case, so all cases get the same sequence on a given
        // library and a failure can be repeated.
        std::srand(7);
        std::vector<float> out;
        for (int step = 0; step < 60; ++step) {
            // Draws an amplitude between -80 and 0 dB for every 50 ms step. The block size changes
            // at each step as well, from 1 to 256, so level jumps meet odd block lengths.
            rig.trigger.amplitude =
                amplitudeOf(-80.0f * static_cast<float>(std::rand()) / static_cast<float>(RAND_MAX));
            rig.run(rig.samplesOf(0.05), 1 + std::rand() % 256, &out);
        }
        for (const float y : out) {
            ASSERT_LE(std::fabs(y), std::fabs(c.rangeDb) + 1e-5f);
            // The product is negative only if the change has the opposite sign to the range, so a
            // cut may never boost and the reverse; 0 is allowed.
            ASSERT_GE(y * c.rangeDb, 0.0f);
        }
    }
}

// One trigger amplitude and the settings that go with it, where any of them may be NaN or
// infinite.
struct BadCase {
    float trigger, threshold, knee, ratio, range;
    const char* catches;
};
const BadCase kBad[] = {
    {0.0f, -20.0f, 0.0f, 100.0f, -6.0f, "silence"},
    {kNan, -20.0f, 0.0f, 100.0f, -6.0f, "a NaN trigger reads as silence"},
    {kInf, -20.0f, 0.0f, 100.0f, -6.0f, "an infinite trigger"},
    {-kInf, -20.0f, 3.0f, 2.0f, 6.0f, "a negative infinite trigger"},
    {0.5f, kNan, kNan, kNan, -6.0f, "NaN controls"},
    {0.5f, kInf, kInf, kInf, 6.0f, "infinite controls"},
    {0.5f, -kInf, -kInf, -kInf, -6.0f, "negative infinite controls"},
    {0.5f, 0.0f, 0.0f, 0.0f, -6.0f, "a ratio of 0"},
    {0.5f, -20.0f, 0.0f, 100.0f, kNan, "a NaN range"},
    {0.5f, -20.0f, 0.0f, 100.0f, kInf, "an infinite range"},
    {0.0f, -20.0f, 0.0f, 100.0f, 0.0f, "a range of 0"},
};

TEST(BandCompander, givesAFiniteChangeForAnyTriggerAndSettings) {
    for (const bool isRelative : {true, false}) {
        for (const BadCase& c : kBad) {
            SCOPED_TRACE(testing::Message() << c.catches << ", relative " << isRelative);
            Rig rig;
            // The three controls are driven by producers instead of through their parameters, so
            // the odd numbers reach the compander as a signal would bring them. The range is a
            // plain property and is set directly.
            Constant threshold(rig.env, c.threshold), knee(rig.env, c.knee), ratio(rig.env, c.ratio);
            rig.compander.threshold.setProducer(&threshold);
            rig.compander.knee.setProducer(&knee);
            rig.compander.ratio.setProducer(&ratio);
            rig.compander.relativeDetection.set(isRelative);
            rig.compander.range.set(c.range);
            rig.trigger.amplitude = c.trigger;
            std::vector<float> out;
            rig.run(rig.samplesOf(0.1), 64, &out);
            // An ordinary trigger follows the odd one in the same recording. A NaN or infinity
            // caught in a follower would still show here, after its cause has gone.
            rig.trigger.amplitude = 0.25f;
            rig.run(rig.samplesOf(0.1), 64, &out);
            // A range that is NaN or infinite counts as 0, so those rows allow no change at all.
            const float limit = std::isfinite(c.range) ? std::fabs(c.range) : 0.0f;
            for (const float y : out) {
                ASSERT_TRUE(std::isfinite(y));
                ASSERT_LE(std::fabs(y), limit);
            }
        }
    }
}
