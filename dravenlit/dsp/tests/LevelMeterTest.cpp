/*
 * Checks a level meter's bar, peak and extreme by playing constant samples of known value and
 * comparing what the meter then shows. A fixture joins an environment, a constant source and the
 * meter: play() pushes audio in, and the readers bar(), peak() and extreme() look at the display.
 * When a test looks matters as much as what it plays, because blocks that wait unread are combined
 * at the next look. Time reaches the meter in two ways, as samples played and as the hand-moved
 * clock gNowMs, which drives the fall once audio has stopped.
 */
#include "dravenlit/dsp/LevelMeter.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr float kTolerance = 1e-4f;

// The meter's idle clock; the tests move it by hand.
std::uint32_t gNowMs = 0;
std::uint32_t fakeClock() {
    return gNowMs;
}

/** Every sample of a block holds the value the test set last. */
class Level : public wave::Source {
public:
    explicit Level(wave::Environment& env) : Source(env, 0) {}
    float value = 0.0f;

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        for (std::int32_t i = 0; i < count; ++i)
            (*block)[i] = value;
        // play() sets the value before its first chunk and leaves it alone until the last, so a
        // block holds one value throughout and may be reported as constant.
        setConstant(true);
    }
};

struct Meter {
    explicit Meter(float rate = 44100.0f) : source(env), meter(env, &fakeClock) {
        // The clock is a global shared by all fixtures; starting from 0 keeps the time left by one
        // test out of the next.
        gNowMs = 0;
        // After the meter exists, so that its reset takes the new rate over.
        env.setSampleRate(rate);
        meter.setInput(&source);
    }

    /** samples of value, rendered by the process list in chunks as long as the environment allows. */
    void play(float value, std::int32_t samples) {
        // Each chunk takes a new tick before it advances, and the last one is cut to what is left.
        // With 0 samples the loop does not run and just the value changes.
        source.value = value;
        for (std::int32_t left = samples; left > 0;) {
            const std::int32_t n = std::min(left, env.maxBlockSize());
            env.advanceTick();
            env.advance(n, 0);
            left -= n;
        }
    }
    // Looking is not passive: it takes over the waiting measurements and moves hold and fall on.
    // That is why some tests call bar() or peak() and drop the result.
    float bar() const { return meter.level(LevelMeter::kBarLevel); }
    float peak() const { return meter.level(LevelMeter::kPeakLevel); }
    float extreme() const { return meter.level(LevelMeter::kExtremeLevel); }
    float rate() const { return env.sampleRate(); }

    // The order of these members counts: they are constructed from top to bottom, so the
    // environment exists before the source and the meter take it, and it is destroyed after both.
    wave::Environment env;
    Level source;
    LevelMeter meter;
};

// Truncates to whole samples: 0.101 s at 44100 Hz is 4454.1 and gives 4454. The expected falls are
// computed from such whole counts.
std::int32_t samplesIn(double seconds, float rate) {
    return static_cast<std::int32_t>(seconds * static_cast<double>(rate));
}

TEST(LevelMeter, restsAtTheMinimumAndAnswersTheRestLevelOutsideItsThreeLevels) {
    Meter m;
    // The three levels are 0 to 2; the indices 3, 4 and -1 name none and get the rest level.
    for (std::int32_t index : {0, 1, 2, 3, 4, -1})
        EXPECT_EQ(m.meter.level(index), -90.0f) << index;
    EXPECT_EQ(m.meter.levelInfo(), 1);
    m.play(0.5f, 64);
    EXPECT_EQ(m.meter.level(3), -90.0f);
    // Tracking minima turns the rest level round: the display now waits at the maximum of 6 dB,
    // and levelInfo() goes from 1 to 0.
    m.meter.detection.set(LevelMeter::Detection::minimum);
    EXPECT_EQ(m.meter.levelInfo(), 0);
    EXPECT_EQ(m.bar(), 6.0f);
}

// One conversion: a sample in the input unit and the level expected in the output unit. The text
// in catches is attached to a failure to say which rule broke.
struct DomainCase {
    LevelMeter::LevelDomain in;
    LevelMeter::LevelDomain out;
    float sample;
    float expected;
    const char* catches;
};

TEST(LevelMeter, convertsTheMeasuredUnitsIntoTheDisplayedOnes) {
    using D = LevelMeter::LevelDomain;
    // Amplitudes convert with 20 log10, so 0.5 gives -6.0206, while 4.0 would give about 12.04 and
    // is clamped to 6. When both domains are linear or both are power, the sign survives too, as
    // the -0.5 row shows.
    const DomainCase cases[] = {
        {D::linear, D::decibels, 0.5f, -6.0206f, "an amplitude is shown in dB"},
        {D::linear, D::decibels, -0.5f, -6.0206f, "a negative amplitude counts by its magnitude"},
        {D::linear, D::decibels, 0.0f, -90.0f, "silence shows the minimum, not -180"},
        {D::linear, D::decibels, 4.0f, 6.0f, "a level above the maximum is clamped"},
        {D::power, D::decibels, 0.01f, -20.0f, "power converts with 10 log10"},
        {D::decibels, D::decibels, -12.0f, -12.0f, "decibels pass as they are"},
        {D::linear, D::linear, -0.5f, -0.5f, "linear to linear keeps the raw sample"},
        {D::power, D::power, 0.3f, 0.3f, "power to power keeps the raw value"},
    };
    for (const DomainCase& c : cases) {
        SCOPED_TRACE(c.catches);
        Meter m;
        m.meter.inputDomain.set(c.in);
        m.meter.outputDomain.set(c.out);
        // The rows that do not show decibels get a minimum of -1, which still leaves room for the
        // negative raw sample -0.5.
        m.meter.minimumLevel.set(c.out == D::decibels ? -90.0f : -1.0f);
        m.play(c.sample, 64);
        for (std::int32_t index = 0; index < 3; ++index)
            EXPECT_NEAR(m.meter.level(index), c.expected, kTolerance) << index;
    }
}

TEST(LevelMeter, combinesMeasurementsNobodyReadAndSumsTheirSamples) {
    for (const bool isMaximum : {true, false}) {
        SCOPED_TRACE(isMaximum ? "maxima" : "minima");
        Meter m;
        m.meter.inputDomain.set(LevelMeter::LevelDomain::decibels);
        m.meter.detection.set(isMaximum ? LevelMeter::Detection::maximum : LevelMeter::Detection::minimum);
        m.meter.barHoldTime.set(0.0f);
        m.meter.barFallRate.set(100.0f); // a notified change: the hold of 0 takes effect with it
        // Mirrors every level around 0, so one set of numbers tests maxima falling and minima
        // rising.
        const float sign = isMaximum ? 1.0f : -1.0f;
        m.play(sign * 3.0f, 100);
        EXPECT_EQ(m.bar(), sign * 3.0f);
        // Three blocks wait unread: the extreme of the three is kept, and the fall spans all 300 samples.
        m.play(-sign * 40.0f, 100);
        m.play(-sign * 20.0f, 100);
        m.play(-sign * 30.0f, 100);
        // At 44100 Hz this is 300 * 100 / 44100 = 0.68 dB, so the bar goes from 3 to 2.32, or from
        // -3 to -2.32 for minima. Counting just the last block would move it by 0.23 dB.
        const float fall = 300.0f * 100.0f / m.rate();
        EXPECT_NEAR(m.bar(), sign * (3.0f - fall), kTolerance);
        EXPECT_EQ(m.extreme(), sign * 3.0f);
    }
}

TEST(LevelMeter, barAndPeakFollowTheirHoldAndFallAtEitherRate) {
    for (const float rate : {44100.0f, 48000.0f}) {
        SCOPED_TRACE(rate);
        Meter m(rate);
        constexpr std::int32_t kChunk = 64;
        m.play(1.0f, kChunk); // 0 dB
        ASSERT_EQ(m.bar(), 0.0f);
        const std::int64_t barHold = samplesIn(0.05, rate);
        const std::int64_t peakHold = samplesIn(2.0, rate);
        std::int64_t barFalling = 0; // samples of updates that came after the hold
        std::int64_t peakFalling = 0;
        // Runs for nearly 4 s. The bar needs 0.05 s of hold and 0.6 s of fall to reach -90; the
        // peak holds for 2 s and then falls for about 2 s, to roughly -30.
        for (std::int64_t k = 1; k * kChunk < 4 * static_cast<std::int64_t>(rate); ++k) {
            m.play(0.0f, kChunk);
            const std::int64_t since = k * kChunk;
            // The hold must be passed, not just reached, and the update that passes it counts as
            // falling with its full length. At 44100 Hz the hold is 2205 samples: k = 34 stands at
            // 2176 and still holds, k = 35 stands at 2240 and falls by 64 * 150 / 44100 = 0.22 dB.
            if (since > barHold) barFalling += kChunk;
            if (since > peakHold) peakFalling += kChunk;
            const float bar =
                static_cast<float>(std::max(-150.0 * static_cast<double>(barFalling) / rate, -90.0));
            const float peak =
                static_cast<float>(std::max(-15.0 * static_cast<double>(peakFalling) / rate, -90.0));
            // The display keeps floats: rounding gathers over the thousands of steps.
            ASSERT_NEAR(m.bar(), bar, 1e-3f) << since;
            ASSERT_NEAR(m.peak(), peak, 1e-3f) << since;
            ASSERT_EQ(m.extreme(), 0.0f) << "the extreme never falls";
        }
        EXPECT_EQ(m.bar(), -90.0f);
        // The tolerance is the fall of one chunk, about 0.02 dB, because the end of the hold is
        // rounded to a chunk boundary.
        EXPECT_NEAR(m.peak(), -15.0f * 2.0f, 15.0f * kChunk / rate);
    }
}

struct SecondaryCase {
    double secondHitAt; // s after the first hit
    float peakAt3500Ms;
    const char* catches;
};

TEST(LevelMeter, peakFallsOntoALevelSeenInTheSecondHalfOfItsHold) {
    // The first hit shows -6 and is held until 2 s, then falls at 15 dB per second and passes -20
    // at about 2.93 s. A hit of -20 at 1.5 s stops it there, and it is still held at 3.5 s. After
    // a hit at 0.5 s it falls on to -6 - 22.5 = -28.5.
    const SecondaryCase cases[] = {
        {1.5, -20.0f, "a level of the second half is held again once the peak falls onto it"},
        {0.5, -6.0f - 15.0f * 1.5f, "a level of the first half is forgotten"},
    };
    for (const SecondaryCase& c : cases) {
        SCOPED_TRACE(c.catches);
        Meter m;
        // 441 samples are 10 ms at the fixture's 44100 Hz, so 100 chunks make a second and at()
        // turns seconds into a chunk number.
        constexpr std::int32_t kChunk = 441;
        const float halfDb = std::pow(10.0f, -6.0f / 20.0f);
        m.play(halfDb, kChunk);
        m.peak();
        const auto at = [&](double seconds) { return static_cast<std::int32_t>(seconds * 100.0); };
        for (std::int32_t k = 1; k < at(3.5); ++k) {
            m.play(k == at(c.secondHitAt) ? 0.1f : 0.0f, kChunk);
            // Looking after every chunk lets the meter see each hit at its own time; unread chunks
            // would merge into one measurement.
            m.peak();
        }
        m.play(0.0f, kChunk);
        EXPECT_NEAR(m.peak(), c.peakAt3500Ms, 0.01f);
    }
}

// One setting of the latch conditions and whether the peak is expected to stay where it was after
// 3 s at the rest level.
struct LatchCase {
    float hitDb;
    bool isLatchOn;
    bool isMaximum;
    float maximumLevel;
    bool holds;
    const char* catches;
};

TEST(LevelMeter, latchesThePeakAboveZeroUntilTheInterfaceAsksForAReset) {
    const LatchCase cases[] = {
        {3.0f, true, true, 6.0f, true, "a peak above 0 dB latches"},
        {0.0f, true, true, 6.0f, false, "0 dB itself is no overload"},
        {3.0f, false, true, 6.0f, false, "the latch can be switched off"},
        {3.0f, true, true, 0.0f, false, "a range ending at 0 never latches"},
        {3.0f, true, false, 6.0f, false, "minima never latch"},
    };
    for (const LatchCase& c : cases) {
        SCOPED_TRACE(c.catches);
        Meter m;
        m.meter.inputDomain.set(LevelMeter::LevelDomain::decibels);
        m.meter.latchOverload.set(c.isLatchOn);
        m.meter.maximumLevel.set(c.maximumLevel);
        m.meter.detection.set(c.isMaximum ? LevelMeter::Detection::maximum : LevelMeter::Detection::minimum);
        m.play(c.hitDb, 256);
        const float shown = m.peak();
        // Rest is -90 for maxima but the top of the range for minima, so the filler differs. Three
        // seconds outlast the peak's hold of 2 s, so a peak that is not latched has moved by the
        // next look.
        m.play(c.isMaximum ? -90.0f : c.maximumLevel, samplesIn(3.0, m.rate())); // 3 s at the rest level
        EXPECT_EQ(m.peak() == shown, c.holds);
        if (!c.holds) continue;
        // An environment reset keeps the latched peak and extreme; only the bar returns to rest.
        m.env.reset(wave::Environment::kResetAll);
        EXPECT_EQ(m.bar(), -90.0f);
        EXPECT_EQ(m.peak(), shown);
        EXPECT_EQ(m.extreme(), shown);
        // The request clears the extreme at the next look, while the peak is released from its
        // latch and starts to fall with the audio that follows: 10 ms at 15 dB per second take it
        // from 3 to 2.85.
        m.meter.resetRequest();
        EXPECT_EQ(m.extreme(), -90.0f);
        m.play(-90.0f, 441);
        EXPECT_NEAR(m.peak(), shown - 15.0f * 0.01f, kTolerance) << "falls at once";
    }
}

TEST(LevelMeter, resetRequestLetsAHeldPeakFallAtOnceAndForgetsTheExtreme) {
    Meter m;
    m.play(0.5f, 256);
    const float held = m.peak();
    m.meter.resetRequest();
    EXPECT_EQ(m.extreme(), -90.0f);
    m.play(0.0f, 441);
    // A peak of -6.02 that still had nearly all of its 2 s hold ahead falls by 0.15 dB within
    // these 10 ms, so the request has ended the hold.
    EXPECT_NEAR(m.peak(), held - 15.0f * 0.01f, kTolerance);
    EXPECT_EQ(m.extreme(), -90.0f) << "silence at the rest level is nothing new";
}

TEST(LevelMeter, environmentResetReturnsTheDisplayToRestAndDropsWhatWaits) {
    Meter m;
    m.play(0.5f, 256);
    ASSERT_GT(m.peak(), -90.0f);
    m.play(1.0f, 256); // waits, never read
    m.env.reset(wave::Environment::kResetAll);
    EXPECT_EQ(m.bar(), -90.0f);
    EXPECT_EQ(m.peak(), -90.0f);
    EXPECT_EQ(m.extreme(), -90.0f);
    m.play(0.25f, 256);
    // An amplitude of 0.25 is -12.04 dB. Had the unread full-scale block outlived the reset, the
    // extreme would stand at 0 instead.
    EXPECT_NEAR(m.extreme(), -12.0412f, kTolerance) << "measures again after the reset";
}

TEST(LevelMeter, fallsAfterTheIdleTimeoutWithoutAudioAndStopsAtTheMinimum) {
    for (const float rate : {44100.0f, 48000.0f}) {
        SCOPED_TRACE(rate);
        Meter m(rate);
        m.play(1.0f, 64);
        ASSERT_EQ(m.bar(), 0.0f);
        gNowMs = 100;
        EXPECT_EQ(m.bar(), 0.0f) << "100 ms is not yet beyond the time-out";
        gNowMs = 101;
        // Once the time-out is passed, the whole 101 ms count and not just the last one: 4454
        // samples at 44100 Hz make a fall of 15.15 dB. The peak is still within its 2 s hold.
        float expected = -150.0f * static_cast<float>(samplesIn(101 * 0.001, rate)) / rate;
        EXPECT_NEAR(m.bar(), expected, kTolerance);
        EXPECT_EQ(m.peak(), 0.0f);
        gNowMs = 111; // once idle, every look feeds the time since the last one
        expected -= 150.0f * static_cast<float>(samplesIn(10 * 0.001, rate)) / rate;
        EXPECT_NEAR(m.bar(), expected, kTolerance);
        // The loop variable is the meter's clock itself. Steps of 10 ms stay far below the one
        // second that sends the bar straight to rest, so this tests the gradual fall. Nearly 10 s
        // suffice for the peak, which needs 2 s of hold and 90 / 15 = 6 s of fall.
        for (gNowMs = 121; gNowMs < 10000; gNowMs += 10)
            m.bar();
        EXPECT_EQ(m.bar(), -90.0f);
        EXPECT_EQ(m.peak(), -90.0f);
        EXPECT_EQ(m.extreme(), 0.0f);
        m.play(0.5f, 64);
        EXPECT_NEAR(m.bar(), -6.0206f, kTolerance) << "audio ends the idle state";
    }
}

TEST(LevelMeter, showsRestAfterMoreThanASecondInOneLook) {
    Meter m;
    m.play(1.0f, 64);
    ASSERT_EQ(m.bar(), 0.0f);
    // 1.5 s lie beyond the second after which the bar shows rest, yet short of the 2 s for which
    // the peak holds.
    gNowMs = 1500;
    EXPECT_EQ(m.bar(), -90.0f);
    EXPECT_EQ(m.peak(), 0.0f) << "the peak is still within its hold";
}

TEST(LevelMeter, tracksMinimaFromTheMaximumAndRisesBackAfterTheHold) {
    Meter m;
    m.meter.detection.set(LevelMeter::Detection::minimum);
    m.meter.inputDomain.set(LevelMeter::LevelDomain::decibels);
    EXPECT_EQ(m.bar(), 6.0f);
    m.play(-10.0f, 441);
    EXPECT_EQ(m.bar(), -10.0f);
    m.play(-4.0f, 441);
    EXPECT_EQ(m.bar(), -10.0f) << "held";
    m.play(-12.0f, 441);
    EXPECT_EQ(m.bar(), -12.0f) << "a new minimum shows at once";
    // Five times 441 samples are 2205, exactly the 50 ms hold at 44100 Hz. The next 441 are the
    // first to pass it and raise the bar by 1.5 dB, from -12 to -10.5.
    m.play(0.0f, 441 * 5);
    EXPECT_EQ(m.bar(), -12.0f) << "50 ms reach the hold but do not pass it";
    m.play(0.0f, 441);
    EXPECT_NEAR(m.bar(), -12.0f + 150.0f * 0.01f, kTolerance);
    // 200 ms would allow a rise of 30 dB, far past the measured 0 dB, so the level itself sets the
    // limit.
    m.play(0.0f, 441 * 20);
    EXPECT_EQ(m.bar(), 0.0f) << "rises no further than the level measured";
    gNowMs += 5000;
    EXPECT_EQ(m.bar(), 6.0f) << "idle, it returns to the maximum";
    EXPECT_EQ(m.extreme(), -12.0f);
}

TEST(LevelMeter, rangeChangesClampWhatWasMeasuredAndOtherChangesReset) {
    Meter m;
    m.play(1.0f, 256);
    // This look takes the 0 dB measurement over before the range shrinks, so the next lines test
    // the clamping of levels already on display.
    m.bar();
    m.meter.maximumLevel.set(-10.0f);
    EXPECT_EQ(m.bar(), -10.0f);
    EXPECT_EQ(m.peak(), -10.0f);
    EXPECT_EQ(m.extreme(), -10.0f);

    m.play(0.5f, 256); // waits while the domain changes
    m.meter.inputDomain.set(LevelMeter::LevelDomain::power);
    EXPECT_EQ(m.bar(), -90.0f) << "measured in other units: dropped";
    EXPECT_EQ(m.extreme(), -90.0f);

    Meter unmeasured;
    unmeasured.meter.minimumLevel.set(-60.0f);
    EXPECT_EQ(unmeasured.bar(), -60.0f) << "nothing measured: the display moves to the new rest";
}

// A band whose gain change turns from cut to boost asks on the audio thread for the other detection and
// range; the interface, which owns the meter's settings, takes them at its next look.
TEST(LevelMeter, takesASettingAskedForOnTheAudioThreadAtTheReadersNextLook) {
    Meter m;
    m.meter.outputDomain.set(LevelMeter::LevelDomain::linear);
    m.meter.detection.set(LevelMeter::Detection::minimum);
    m.meter.minimumLevel.set(-1.0f);
    m.meter.maximumLevel.set(0.0f);
    std::thread audio([&] { m.meter.requestSetting(LevelMeter::Detection::maximum, 0.0f, 2.0f); });
    audio.join();
    // levelInfo() is no look in this sense: it still reports minima. The bar() call below applies
    // the request, so the checks of the new settings must come after it.
    EXPECT_EQ(m.meter.levelInfo(), 0) << "nothing changes before the reader looks";
    EXPECT_EQ(m.bar(), 0.0f) << "the new rest level";
    EXPECT_EQ(m.meter.levelInfo(), 1);
    EXPECT_EQ(m.meter.maximumLevel.get(), 2.0f);
    m.play(1.5f, 256);
    EXPECT_EQ(m.bar(), 1.5f) << "maxima tracked in the new range";
}

// The interface reads while the audio thread renders: every level it sees is one that was played, and
// nothing played is lost to the hand-off.
TEST(LevelMeter, handsMeasurementsToAReaderOnAnotherThread) {
    Meter m;
    m.meter.outputDomain.set(LevelMeter::LevelDomain::linear);
    m.meter.minimumLevel.set(0.0f);
    m.meter.maximumLevel.set(1.0f);
    m.meter.barHoldTime.set(100.0f);
    // With a fall rate of 0 the bar can just rise or stay. The played values rise from 1 / 20000
    // to 1, so a bar lower than the one before would mean a damaged hand-off.
    m.meter.barFallRate.set(0.0f);
    // Under a second of audio in all: a reader that falls behind by more than a second rightly shows rest.
    constexpr std::int32_t kBlocks = 20000;
    std::atomic<bool> isDone{false};
    std::thread audio([&] {
        for (std::int32_t k = 1; k <= kBlocks; ++k)
            m.play(static_cast<float>(k) / kBlocks, 2);
        isDone.store(true);
    });
    float last = 0.0f;
    bool isMonotonic = true;
    while (!isDone.load()) {
        const float bar = m.bar();
        // The result is kept in a flag instead of asserted here: a failed ASSERT would leave the
        // test before join(), and destroying a std::thread that is still joinable ends the
        // program.
        isMonotonic = isMonotonic && bar >= last;
        last = bar;
    }
    audio.join();
    EXPECT_TRUE(isMonotonic);
    // Read after the join, so the final look also collects blocks that the loop above had not yet
    // taken.
    EXPECT_EQ(m.bar(), 1.0f);
    EXPECT_EQ(m.extreme(), 1.0f);
}

} // namespace
