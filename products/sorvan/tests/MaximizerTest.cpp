// The limiter through the scripted host: its window and latency, bypass, knee, release, ceiling, the warm
// averages and the two processing entries.
#include "products/sorvan/tests/SorvanTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using sorvan::Maximizer;
using sorvan::testing::Instance;
using sorvan::testing::noise;
using sorvan::testing::peakDb;
using sorvan::testing::sine;
using vst2::testing::ScriptedHost;
using namespace sorvan;

/** Where the largest magnitude of a signal lies. */
std::size_t loudestAt(const std::vector<float>& signal) {
    // The strict comparison below keeps the first of several equal peaks, and an empty or silent
    // signal gives 0.
    std::size_t at = 0;
    for (std::size_t n = 0; n < signal.size(); ++n)
        if (std::fabs(signal[n]) > std::fabs(signal[at])) at = n;
    return at;
}

// Apart from the capped last row, the window is the whole samples in (0.1 + 2.4 * texture) ms, and
// the delay is 5 * window - 2. Texture 0.375 at 48 kHz is 1 ms, so 48 samples and a delay of 238;
// texture 1 at 44.1 kHz is 2.5 ms or 110.25 samples, cut to 110, and a delay of 548.
TEST(SorvanLimiter, derivesTheWindowFromTextureAndRateAndDelaysByTheLatencyItReports) {
    struct WindowCase {
        float texture;
        float sampleRate;
        int window;
        VstInt32 delay;
        const char* catches;
    };
    constexpr WindowCase kWindows[] = {
        {1.0f, 44100.0f, 110, 548, "the longest window at 44.1 kHz"},
        {0.0f, 96000.0f, 9, 43, "the shortest window at 96 kHz"},
        {0.0f, 44100.0f, 4, 18, "the shortest window at 44.1 kHz"},
        {0.375f, 48000.0f, 48, 238, "the default program's 1 ms"},
        // 2.5 ms at 384 kHz would be 960 samples, a look-ahead past the buffers: the window stops at what
        // they hold and the delay stays the one reported.
        {1.0f, 384000.0f, Maximizer::kLongestWindow, 5 * Maximizer::kLongestWindow - 2,
         "a rate past the buffers"},
    };
    for (const WindowCase& c : kWindows) {
        SCOPED_TRACE(c.catches);
        ScriptedHost host;
        Instance fx(c.sampleRate);
        // Texture starts at 0.375, so it is moved elsewhere first; the second call is then a real
        // change in the 0.375 row too.
        fx.set(kTexture, c.texture == 0.375f ? 0.5f : 0.375f);
        fx.set(kTexture, c.texture);
        EXPECT_EQ(fx.record()->initialDelay, c.delay);
        // The requested window follows the parameter at once, while derived() is checked after
        // play() because the engine takes up a new window at a block start.
        EXPECT_EQ(fx.effect->maximizer().requestedWindow(), c.window);
        // An impulse well below full scale passes untouched, as late as the host was told.
        std::vector<float> in(8192, 0.0f);
        // The longest window is under 960 samples, so the latest arrival lies before 1000 + 4800
        // and fits into the 8192 samples.
        in[1000] = 0.5f;
        const auto out = fx.play(in);
        EXPECT_EQ(fx.effect->maximizer().derived().window, c.window);
        for (int channel = 0; channel < 2; ++channel) {
            EXPECT_EQ(loudestAt(out[static_cast<std::size_t>(channel)]),
                      1000u + static_cast<std::size_t>(c.delay));
            EXPECT_NEAR(out[static_cast<std::size_t>(channel)][1000u + static_cast<std::size_t>(c.delay)],
                        0.5f, 1e-6f);
        }
    }
}

// Feeds one sample per call and compares the engine's maximum with a plain search over the same
// stretch of peaks. Equality is exact, because a maximum picks one of the stored values and
// computes nothing new.
TEST(SorvanLimiter, followsTheLargestDrivenPeakOfTheLookAheadEverySample) {
    struct SignalCase {
        std::vector<float> signal;
        const char* catches;
    };
    std::vector<float> falling(3000), rising(3000), steps(3000);
    for (std::size_t n = 0; n < falling.size(); ++n) {
        falling[n] = 1.0f - static_cast<float>(n) / 3000.0f;
        rising[n] = -static_cast<float>(n) / 3000.0f;
        steps[n] = static_cast<float>((n / 50) % 4) * 0.25f; // ties over whole stretches
    }
    const SignalCase kSignals[] = {
        {noise(0.9, 3000, 7), "noise"},
        {falling, "a falling ramp: the largest leaves the window every sample"},
        {rising, "a ramp that grows in magnitude"},
        {steps, "steps of equal peaks"},
    };
    for (const SignalCase& c : kSignals) {
        SCOPED_TRACE(c.catches);
        ScriptedHost host;
        Instance fx;
        AEffect* e = fx.record();
        std::vector<double> peaks;
        for (std::size_t n = 0; n < c.signal.size(); ++n) {
            // The window grows and shrinks on the way: entries that left a short one count again in a longer
            // one.
            if (n == 1200) fx.set(kTexture, 0.1f);
            // The look-ahead goes from 4 * 14 = 56 samples to 4 * 110 = 440 here, so the maximum
            // at sample 1800 has to reach back to sample 1361, to peaks the short window had
            // already passed.
            if (n == 1800) fx.set(kTexture, 1.0f);
            float in = c.signal[n];
            float out[2];
            float* ins[2] = {&in, &in};
            float* outs[2] = {&out[0], &out[1]};
            e->processReplacing(e, ins, outs, 1);
            // The tiny offset is lost in rounding for ordinary samples and shows on exact zeros,
            // as at the start of the steps signal, where the expected maximum is 1e-30 and not 0.
            peaks.push_back(std::fabs(double{in} + 1e-30));
            // Read after the call, so that the search uses the window that processed this very
            // sample. Until enough samples have been played, it begins at 0.
            const auto lookAhead = static_cast<std::size_t>(4 * fx.effect->maximizer().derived().window);
            const std::size_t from = peaks.size() > lookAhead ? peaks.size() - lookAhead : 0;
            const double expected =
                *std::max_element(peaks.begin() + static_cast<std::ptrdiff_t>(from), peaks.end());
            ASSERT_EQ(fx.effect->maximizer().stageOneMaximum(), expected) << "sample " << n;
        }
    }
}

// On/Off at 1 means bypassed. Full drive would change the sound if the limiter ran, so exact
// equality shows that it is passed by. The two sides get different noise, so that a swap would
// show.
TEST(SorvanLimiter, offPassesTheInputUndelayedWhileTheReportedDelayStays) {
    ScriptedHost host;
    Instance fx;
    fx.set(kMaximize, 1.0f);
    fx.set(kTexture, 1.0f);
    fx.set(kOnOff, 1.0f);
    const std::vector<float> left = noise(0.9, 4096, 3);
    const std::vector<float> right = noise(0.9, 4096, 4);
    const auto out = fx.play(left, right);
    EXPECT_EQ(out[0], left);
    EXPECT_EQ(out[1], right);
    EXPECT_EQ(fx.record()->initialDelay, 548);
}

TEST(SorvanLimiter, kneeBendsTheGainOnlyWithinItsWidthAroundFullScale) {
    // A steady level settles the smoothed level on it; the output then shows the stage-one curve.
    struct KneeCase {
        float knee;
        float level;
        double expected;
        const char* catches;
    };
    // The reference curve works in dB and blends a line of slope one half into full scale between
    // -knee and +knee. For a 2 dB knee and level 1.05, x is 0.424, y1 is -0.788 and the blend
    // factor 0.606, giving -0.311 dB or about 0.965. It divides by the knee, so the rows with knee
    // 0 state their results directly.
    const auto soft = [](double kneeDb, double level) {
        const double x = 20.0 * std::log10(level);
        const double y1 = -kneeDb + (x + kneeDb) * 0.5;
        const double y = y1 + (0.5 + 0.5 * x / kneeDb) * (0.0 - y1);
        return std::pow(10.0, y / 20.0);
    };
    const KneeCase kKnees[] = {
        {0.0f, 1.05f, 1.0, "knee 0: a level above full scale is brought to it"},
        {0.0f, 0.95f, 0.95, "knee 0: a level below full scale is untouched, no soft region"},
        {0.1f, 1.05f, soft(2.0, 1.05), "a 2 dB knee: above full scale, within the knee"},
        {0.1f, 0.95f, soft(2.0, 0.95), "a 2 dB knee: below full scale, within the knee"},
        {0.1f, 0.5f, 0.5, "a 2 dB knee: below its lower edge"},
        {0.1f, 2.0f, 1.0, "a 2 dB knee: above its upper edge"},
    };
    for (const KneeCase& c : kKnees) {
        SCOPED_TRACE(c.catches);
        ScriptedHost host;
        Instance fx;
        fx.set(kKnee, c.knee);
        const auto out = fx.play(std::vector<float>(2 * 44100, c.level));
        EXPECT_NEAR(out[0].back(), c.expected, 1e-6);
        EXPECT_NEAR(out[1].back(), c.expected, 1e-6);
    }
}

TEST(SorvanLimiter, releaseZeroDropsTheSmoothedLevelToTheMaximumAtOnce) {
    struct ReleaseCase {
        float release;
        bool isBackAtOnce;
    };
    for (const ReleaseCase c : {ReleaseCase{0.0f, true}, ReleaseCase{0.1f, false}}) {
        SCOPED_TRACE(c.release);
        ScriptedHost host;
        Instance fx;
        fx.set(kRelease, c.release);
        constexpr std::size_t kDrop = 44100;
        std::vector<float> in(kDrop + 4096, 4.0f);
        std::fill(in.begin() + kDrop, in.end(), 0.5f);
        const auto out = fx.play(in);
        // With the default window of 44 and delay of 218, the sample read below is 218 + 176 + 44
        // = 438 after the drop, well within the 4096 low samples.
        const auto window = static_cast<std::size_t>(fx.effect->maximizer().derived().window);
        const auto delay = static_cast<std::size_t>(fx.record()->initialDelay);
        // The first sample whose look-ahead holds only the lower level, and a window for the wall behind it.
        const float after = out[0][kDrop + delay + 4 * window + window];
        // At level 4 the gain is about a quarter, so 0.5 would come out near 0.125 before it
        // recovers. Release 0 must be back at 0.5 here, while 0.1, which is 30 ms, is still on its
        // way up.
        if (c.isBackAtOnce)
            EXPECT_NEAR(after, 0.5f, 1e-6f);
        else
            EXPECT_LT(after, 0.4f);
    }
}

// Ceiling maps to 20 * value - 20 dB. The driven sine peaks 14 dB above full scale, so asking for
// more than 10 dB of reduction leaves room for the smoothing.
TEST(SorvanLimiter, aDrivenSineComesOutWithItsPeakAtTheCeiling) {
    struct CeilingCase {
        float ceiling;
        double peakDb;
    };
    for (const CeilingCase c : {CeilingCase{1.0f, 0.0}, CeilingCase{0.5f, -10.0}, CeilingCase{0.0f, -20.0}}) {
        SCOPED_TRACE(c.ceiling);
        ScriptedHost host;
        Instance fx;
        fx.set(kMaximize, 1.0f);
        fx.set(kCeiling, c.ceiling);
        // -6 dBFS at 1 kHz, 20 dB of drive; the last half second is well past the cold start and the rise.
        const auto out = fx.play(sine(std::pow(10.0, -6.0 / 20.0), 1000.0, 44100.0, 2 * 44100));
        EXPECT_NEAR(peakDb(out[0], 44100 + 22050), c.peakDb, 0.1);
        EXPECT_NEAR(peakDb(out[1], 44100 + 22050), c.peakDb, 0.1);
        EXPECT_GT(fx.effect->maximizer().gainReduction(), 10.0f);
    }
}

// At this window 1024 samples are too few to be warm and 3524 are enough. Warm averages are
// updated step by step and gather rounding, hence 1e-9 against the full sum; after the Texture
// change the engine is cold again and the bound is 1e-12.
TEST(SorvanLimiter, runningAveragesAgreeWithFullSumsOnceWarmAndTextureRestartsTheColdStart) {
    ScriptedHost host;
    Instance fx;
    fx.set(kMaximize, 0.8f);
    fx.set(kRelease, 0.05f);
    Maximizer& engine = fx.effect->maximizer();
    fx.play(noise(0.7, 1024));
    EXPECT_FALSE(engine.isWarm());
    for (int round = 0; round < 8; ++round) {
        fx.play(noise(0.7, 2500, static_cast<unsigned>(round) + 10));
        ASSERT_TRUE(engine.isWarm());
        EXPECT_NEAR(engine.stageOneAverage(), engine.stageOneFullSum(), 1e-9);
        EXPECT_NEAR(engine.stageTwoAverage(), engine.stageTwoFullSum(), 1e-9);
    }
    fx.set(kTexture, 0.9f);
    fx.play(noise(0.7, 512));
    EXPECT_FALSE(engine.isWarm());
    EXPECT_NEAR(engine.stageOneAverage(), engine.stageOneFullSum(), 1e-12);
}

// Floats convert to double without loss, so both instances start from the same numbers, and the
// double result must round to the very float the other entry returned.
TEST(SorvanLimiter, floatAndDoubleEntriesAgreeWithinFloatRounding) {
    ScriptedHost host;
    Instance single;
    Instance twice;
    for (Instance* fx : {&single, &twice}) {
        fx->set(kMaximize, 0.9f);
        fx->set(kKnee, 0.2f);
        fx->set(kCeiling, 0.9f);
    }
    const std::vector<float> left = noise(0.8, 512 * 40, 5);
    const std::vector<float> right = noise(0.8, 512 * 40, 6);
    const auto out = single.play(left, right);
    std::vector<double> inL(512), inR(512), outL(512), outR(512);
    for (std::size_t at = 0; at < left.size(); at += 512) {
        for (std::size_t i = 0; i < 512; ++i) {
            inL[i] = left[at + i];
            inR[i] = right[at + i];
        }
        double* ins[2] = {inL.data(), inR.data()};
        double* outs[2] = {outL.data(), outR.data()};
        twice.record()->processDoubleReplacing(twice.record(), ins, outs, 512);
        for (std::size_t i = 0; i < 512; ++i) {
            ASSERT_EQ(out[0][at + i], static_cast<float>(outL[i])) << at + i;
            ASSERT_EQ(out[1][at + i], static_cast<float>(outR[i])) << at + i;
        }
    }
}

TEST(SorvanLimiter, aTextureChangeFromAHostThreadTakesEffectAtTheNextBlockStart) {
    ScriptedHost host;
    Instance fx;
    Maximizer& engine = fx.effect->maximizer();
    fx.play(noise(0.5, 4096));
    ASSERT_TRUE(engine.isWarm());
    // Joining before the checks makes the thread's change complete and visible, so what follows
    // tests the hand-over at the block start and not a race.
    std::thread([&] { fx.set(kTexture, 1.0f); }).join();
    // The host learns the latency at once; the block in flight keeps its window and its counters.
    EXPECT_EQ(fx.record()->initialDelay, 548);
    EXPECT_EQ(engine.derived().window, 44);
    EXPECT_TRUE(engine.isWarm());
    fx.play(noise(0.5, 64));
    EXPECT_EQ(engine.derived().window, 110);
    EXPECT_FALSE(engine.isWarm());
}

// Full drive multiplies by 10, so a sample of 0.9 reaches 9 even with no limiting; the bound of 20
// catches runaway values without judging the limiter's accuracy.
TEST(SorvanLimiter, keepsPlayingFiniteSoundWhileAHostThreadTurnsTexture) {
    ScriptedHost host;
    Instance fx;
    fx.set(kMaximize, 1.0f);
    std::atomic<bool> isPlaying{true};
    std::thread turner([&] {
        for (int turn = 0; isPlaying.load(); ++turn)
            fx.set(kTexture, static_cast<float>(turn % 11) / 10.0f);
    });
    const std::vector<float> in = noise(0.9, 512);
    for (int block = 0; block < 400; ++block) {
        const auto out = fx.play(in);
        for (float sample : out[0])
            ASSERT_TRUE(std::isfinite(sample) && std::fabs(sample) < 20.0f) << block;
    }
    // The flag has to fall before the join, or the turning loop would not end.
    isPlaying = false;
    turner.join();
}

} // namespace
