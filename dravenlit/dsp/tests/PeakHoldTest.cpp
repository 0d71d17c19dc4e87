/*
 * Checks a peak hold against a brute-force sliding maximum and against hand-counted durations,
 * both with a steady hold time and with one reported as varying. A scripted source feeds a known
 * signal in, uneven chunks are pulled through, and the joined output is compared sample by sample.
 * The chunk loops keep one order: advance the tick, pull, copy the block, advance the clock by the
 * same length. Further cases cover the deque's size, resets, and infinite or NaN input.
 */
#include "dravenlit/dsp/PeakHold.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

/** Plays its samples once, chunk after chunk, then silence; reports the constant flag it is given. */
class SamplesThenSilence : public wave::Source {
public:
    SamplesThenSilence(wave::Environment& env, std::vector<float> values, bool isConstantFlag = false)
        : Source(env, 0), samples(std::move(values)), isSame(isConstantFlag) {}

protected:
    // The position carries over between calls and nothing here rewinds it, so after an environment
    // reset the signal goes on with the samples not yet played.
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        for (std::int32_t i = 0; i < count; ++i, ++position)
            (*block)[i] = position < samples.size() ? samples[position] : 0.0f;
        setConstant(isSame);
    }

private:
    std::vector<float> samples;
    bool isSame;
    std::size_t position = 0;
};

/** Runs the hold over the whole signal in chunks of the given lengths, in turn. */
std::vector<float> runInChunks(wave::Environment& env, PeakHold& hold, std::size_t length,
                               const std::vector<std::int32_t>& chunks) {
    std::vector<float> out;
    // The list repeats until enough samples are gathered, so it must not be empty. With {64, 17,
    // 256} the chunks begin at 0, 64, 81, 337 and so on.
    for (std::size_t k = 0; out.size() < length; ++k) {
        const std::int32_t n = chunks[k % chunks.size()];
        env.advanceTick();
        const wave::BasicBlock<float>& block = hold.pull(n);
        out.insert(out.end(), block.data(), block.data() + n);
        env.advance(n, 0);
    }
    // The last chunk may run past the signal into the source's silence; the surplus is cut off.
    out.resize(length);
    return out;
}

/** The maximum of |x| over the last held + 1 samples, kept in an ordered multiset. */
std::vector<float> slidingMaximum(const std::vector<float>& x, std::int32_t held) {
    std::vector<float> out(x.size());
    std::multiset<float> window;
    const auto span = static_cast<std::size_t>(held);
    for (std::size_t n = 0; n < x.size(); ++n) {
        // Inserting before erasing keeps the set from being empty when its maximum is read.
        // Erasing through find removes a single entry, so equal magnitudes elsewhere in the window
        // stay. With held = 2, sample 3 drops x[0] and leaves x[1] to x[3].
        window.insert(std::fabs(x[n]));
        if (n > span) window.erase(window.find(std::fabs(x[n - span - 1])));
        out[n] = *window.rbegin();
    }
    return out;
}

// The environment is declared first because the other members are built with it; it is also
// destroyed last. The 32768 control samples outlast the longest signal used here, 20000 samples,
// so the hold time does not drop to zero midway.
struct Holder {
    Holder(float rate, float holdMs, bool isPerSample, std::vector<float> signal)
        : in(env, std::move(signal)), varying(env, std::vector<float>(1 << 15, holdMs)), hold(env) {
        env.setSampleRate(rate); // resets the hold, which sizes its history for the rate
        hold.setInput(&in);
        hold.holdTime.assign(holdMs);
        // The same hold time, reported as varying: the per-sample path runs.
        if (isPerSample) hold.holdTime.setProducer(&varying);
    }

    wave::Environment env;
    SamplesThenSilence in;
    SamplesThenSilence varying;
    PeakHold hold;
};

} // namespace

TEST(PeakHold, holdsAnIsolatedPeakForExactlyTheHoldTime) {
    struct Case {
        float rate;
        float holdMs;
        std::int32_t lasting; // samples at the peak's value: the hold in whole samples, plus the peak itself
    };
    // Fractions of a sample are dropped: 1 ms at 44100 Hz is 44.1 samples, held as 44, so the
    // value lasts 45.
    const Case cases[] = {
        {44100.0f, 10.0f, 442},  {48000.0f, 10.0f, 481}, {44100.0f, 50.0f, 2206}, {48000.0f, 50.0f, 2401},
        {44100.0f, 1.0f, 45},    {48000.0f, 1.0f, 49},   {44100.0f, 0.0f, 1},     {48000.0f, 20.0f, 961},
        {44100.0f, 60.0f, 2206}, // above the range: held for 50 ms
    };
    for (const bool isPerSample : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.rate << " Hz, " << c.holdMs << " ms, per sample " << isPerSample);
            std::vector<float> signal(4000, 0.0f);
            // A negative peak also checks that the magnitude comes out. It falls inside the third
            // chunk, at offset 219, and the longest hold ends at sample 2700, well before the
            // signal does.
            signal[300] = -0.8f;
            Holder h(c.rate, c.holdMs, isPerSample, signal);
            const std::vector<float> out = runInChunks(h.env, h.hold, signal.size(), {64, 17, 256});
            std::int32_t first = -1;
            std::int32_t lasting = 0;
            for (std::size_t n = 0; n < out.size(); ++n)
                if (out[n] != 0.0f) {
                    ASSERT_EQ(out[n], 0.8f) << n;
                    if (first < 0) first = static_cast<std::int32_t>(n);
                    ++lasting;
                }
            EXPECT_EQ(first, 300);
            EXPECT_EQ(lasting, c.lasting);
        }
}

TEST(PeakHold, givesTheMaximumOfTheWindowOnEveryPath) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> noise(20000);
    for (float& v : noise)
        v = uniform(random);
    // Falling ramps test the delayed tap, rising ones the input itself.
    std::vector<float> ramps(20000);
    for (std::size_t n = 0; n < ramps.size(); ++n)
        ramps[n] = static_cast<float>((n * 37) % 1000) / 1000.0f * ((n / 3000) % 2 == 0 ? 1.0f : -1.0f);
    // Once the window lies within one ramp, its oldest sample is the maximum. With 2400 samples
    // held, output 3000 is the value of sample 600, which is 0.85.
    std::vector<float> falling(20000);
    for (std::size_t n = 0; n < falling.size(); ++n)
        falling[n] = 1.0f - static_cast<float>(n % 4000) / 4000.0f;

    struct Case {
        float rate;
        float holdMs;
        std::int32_t held;
    };
    const Case cases[] = {{44100.0f, 0.0f, 0},   {44100.0f, 0.05f, 2},    {44100.0f, 10.0f, 441},
                          {48000.0f, 3.0f, 144}, {48000.0f, 50.0f, 2400}, {8000.0f, 50.0f, 400}};
    for (const std::vector<float>* signal : {&noise, &ramps, &falling})
        for (const bool isPerSample : {false, true})
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << c.rate << " Hz, " << c.holdMs << " ms, per sample " << isPerSample);
                Holder h(c.rate, c.holdMs, isPerSample, *signal);
                const std::vector<float> out =
                    runInChunks(h.env, h.hold, signal->size(), {256, 1, 100, 3, 64});
                const std::vector<float> expected = slidingMaximum(*signal, c.held);
                for (std::size_t n = 0; n < out.size(); ++n)
                    ASSERT_EQ(out[n], expected[n]) << "sample " << n;
            }
}

// The most peaks a window can hold: one every second sample, each below the one before.
TEST(PeakHold, neverOverflowsItsDequeAtAnyRate) {
    // At 40960 Hz and 81920 Hz the 50 ms window is 2048 and 4096 samples, exact powers of two.
    for (const float rate : {8000.0f, 40960.0f, 44100.0f, 48000.0f, 81920.0f, 192000.0f, 768000.0f}) {
        SCOPED_TRACE(rate);
        const auto window = static_cast<std::size_t>(rate * 0.05f);
        std::vector<float> signal(window * 3);
        // Even samples fall by 2e-6 each time, far more than the float spacing just below 1, so no
        // two peaks are equal. Each has to be kept, since it becomes the maximum once the earlier
        // ones have left the window.
        for (std::size_t n = 0; n < signal.size(); n += 2)
            signal[n] = 1.0f - static_cast<float>(n) * 1e-6f;
        wave::Environment env;
        SamplesThenSilence in(env, signal);
        PeakHold hold(env);
        hold.setInput(&in);
        hold.holdTime.assign(50.0f);
        env.setSampleRate(rate); // the reset sizes the history for the new rate
        std::int32_t largest = 0;
        std::vector<float> out;
        while (out.size() < signal.size()) {
            env.advanceTick();
            const wave::BasicBlock<float>& block = hold.pull(256);
            out.insert(out.end(), block.data(), block.data() + 256);
            env.advance(256, 0);
            largest = std::max(largest, hold.dequeSize());
            ASSERT_LE(hold.dequeSize(), hold.dequeCapacity());
        }
        out.resize(signal.size());
        const std::vector<float> expected = slidingMaximum(signal, static_cast<std::int32_t>(window));
        for (std::size_t n = 0; n < out.size(); ++n)
            ASSERT_EQ(out[n], expected[n]) << "sample " << n;
        // With 400 samples held, the window spans 401 and contains at least 200 peaks. This bound
        // shows that the capacity check was not made on a deque that stayed short.
        EXPECT_GE(largest, static_cast<std::int32_t>(window / 2)) << "the signal fills the window with peaks";
    }
}

TEST(PeakHold, passesTheMagnitudeOnWithoutHold) {
    // Nothing is held, so each drop must show at once. Values above 1 must not be clipped, and
    // 1e-40f, below the smallest normal float, must come through unchanged.
    const std::vector<float> signal = {0.5f, -1.0f, 0.25f, -0.0f, 2.0f, -3.0f, 1e-40f, 0.0f};
    Holder h(44100.0f, 0.0f, false, signal);
    h.env.advanceTick();
    const wave::BasicBlock<float>& out = h.hold.pull(8);
    for (std::int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], std::fabs(signal[static_cast<std::size_t>(i)]));
}

TEST(PeakHold, forgetsEverythingOnReset) {
    std::vector<float> signal(2000, 0.0f);
    signal[100] = 1.0f;
    // 10 ms at 48000 Hz holds the peak from sample 100 to sample 580. The pull after the reset
    // plays samples 128 to 383, all inside that stretch, so a remembered peak would show.
    Holder h(48000.0f, 10.0f, false, signal);
    runInChunks(h.env, h.hold, 128, {128});
    h.env.reset(wave::Environment::kResetAll);
    EXPECT_EQ(h.hold.dequeSize(), 0);
    const std::vector<float> after = runInChunks(h.env, h.hold, 256, {256});
    for (const float v : after)
        ASSERT_EQ(v, 0.0f) << "neither the deque nor the delayed tap keeps the peak";
}

TEST(PeakHold, givesFiniteOutputForAnyInputAndHoldChange) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> signal = {0.0f, 1e-40f, FLT_MAX, -FLT_MAX, inf, -inf, nan, 1e30f, 0.5f, -0.25f};
    for (const float rate : {8000.0f, 44100.0f, 768000.0f}) {
        wave::Environment env;
        env.setSampleRate(rate);
        // This makes 30000 samples, while the 100 chunks use 25600, so extreme values keep
        // arriving to the end.
        std::vector<float> longSignal;
        for (int k = 0; k < 3000; ++k)
            longSignal.insert(longSignal.end(), signal.begin(), signal.end());
        SamplesThenSilence in(env, longSignal);
        PeakHold hold(env);
        hold.setInput(&in);
        // The target moves between 50, 0 and 7 ms at each chunk, so the window is asked to shrink
        // and grow while extreme values arrive.
        for (int chunk = 0; chunk < 100; ++chunk) {
            hold.holdTime.parameter().setTarget(chunk % 3 == 0 ? 50.0f : (chunk % 3 == 1 ? 0.0f : 7.0f),
                                                2.0f);
            env.advanceTick();
            const wave::BasicBlock<float>& out = hold.pull(256);
            for (std::int32_t i = 0; i < 256; ++i)
                ASSERT_TRUE(std::isfinite(out[i]) && out[i] >= 0.0f) << rate << " chunk " << chunk;
            env.advance(256, 0);
            ASSERT_LE(hold.dequeSize(), hold.dequeCapacity());
        }
    }
}
