/*
 * Checks a real-time spectrum analyser against spectra computed slowly but directly in double
 * precision. Test signals go into a fake audio source, locking a measurement makes the analyser
 * pull and transform the queued blocks, and the spectrum is copied out before the unlock. The
 * expected values come from a separate window builder and a plain DFT, so both sides share only
 * the input signal. Analyser state carries over from lock to lock, so the order of recording,
 * locking and clock changes is part of each test. The pause clock is one global that is shared by
 * all the tests, and the last test replaces the fake source with the real audio buffer.
 */
#include "dravenlit/dsp/RealTimeFrequencyAnalyzer.h"

#include "dravenlit/dsp/RealTimeAudioBuffer.h"
#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using Signal = std::vector<float>;

/** Recorded audio as a test hands it over: every lock/unlock pair delivers what was recorded since the last
    one, as the real-time audio buffer does. Each block is followed by loud guard samples, so that a read past
    a block shows in the spectrum. */
class FakeSource : public AudioSource {
public:
    // The guard lies inside each block's own vector, so reading up to 64 samples too far is still
    // defined behaviour and shows as a level of 1000 against test signals of about 1.
    static constexpr std::int32_t kGuardLength = 64;
    static constexpr float kGuardValue = 1000.0f;

    /** reported: the channel count the source claims (-1: the channels it has). */
    FakeSource(std::int32_t size, std::int32_t channelsHeld, std::int32_t reported = -1)
        : samplesPerBlock(size), channels(channelsHeld),
          reportedChannels(reported < 0 ? channelsHeld : reported) {}

    /** One signal per channel, all of the same length, a whole number of blocks. */
    void record(const std::vector<Signal>& signals) {
        // The first signal's length stands for all of them. Blocks are stored time first, then
        // channel: with 2 channels, block 3 of channel 1 lands at index 3 * 2 + 1 = 7, which is
        // the index blockData computes.
        const auto length = static_cast<std::int32_t>(signals.front().size());
        for (std::int32_t start = 0; start < length; start += samplesPerBlock) {
            for (std::int32_t c = 0; c < channels; ++c) {
                Signal block(static_cast<std::size_t>(samplesPerBlock + kGuardLength), kGuardValue);
                std::copy_n(signals[static_cast<std::size_t>(c)].begin() + start, samplesPerBlock,
                            block.begin());
                blocks.push_back(std::move(block));
            }
        }
    }

    // Nested calls count too, so locks tells a test how often the analyser really reached the
    // source, while depth finds the outermost pair.
    void lock() override {
        ++locks;
        ++depth;
    }
    void unlock() override {
        ++unlocks;
        // Only the outermost unlock drops the blocks. Pointers from blockData are valid until
        // then, and a record call after it starts an empty queue.
        if (--depth == 0) blocks.clear();
    }
    std::int32_t blockSize() const override { return samplesPerBlock; }
    // The requested channel is noted before the range check, so a request for a channel that does
    // not exist still leaves a trace although it gets nullptr.
    const float* blockData(std::int32_t block, std::int32_t channel) const override {
        highestChannelAsked = std::max(highestChannelAsked, channel);
        if (block < 0 || block >= blockCount() || channel < 0 || channel >= channels) return nullptr;
        return blocks[static_cast<std::size_t>(block * channels + channel)].data();
    }
    // Divides by the channels held, not by those reported. The division is exact because record
    // adds one block for every held channel at each step.
    std::int32_t blockCount() const override { return static_cast<std::int32_t>(blocks.size()) / channels; }
    std::int32_t channelCount() const override { return reportedChannels; }

    std::int32_t locks = 0;
    std::int32_t unlocks = 0;
    // Mutable because blockData is const but has to note the request; -1 means that no channel was
    // asked for yet.
    mutable std::int32_t highestChannelAsked = -1;

private:
    std::int32_t samplesPerBlock;
    std::int32_t channels;
    std::int32_t reportedChannels;
    std::int32_t depth = 0;
    std::vector<Signal> blocks;
};

/** The pause clock of the analysers under test: it stands still unless a test moves it, so that a slow
    machine never makes an analyser start its history afresh between two locks. */
std::uint32_t gTicks = 0;
// Handed to the analysers as a function pointer, so a test moves time simply by changing gTicks.
std::uint32_t testTicks() {
    return gTicks;
}

Signal cosine(std::int32_t length, double cyclesPerFrame, std::int32_t frame, double amplitude,
              double phase = 0.0) {
    Signal s(static_cast<std::size_t>(length));
    for (std::int32_t i = 0; i < length; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<float>(
            amplitude * std::cos(2.0 * std::numbers::pi * cyclesPerFrame * i / frame + phase));
    return s;
}

// The first signal is taken by value and serves as the result. The second must be at least as
// long, since the loop runs over the first one's length.
Signal plus(Signal a, const Signal& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

/** Locks measurement 0 (which analyses), copies its spectrum and unlocks. */
std::vector<float> analyse(RealTimeFrequencyAnalyzer& analyzer) {
    RealTimeFrequencyAnalyzer::SpectrumMeasurement& m = analyzer.measurement(0);
    // Size and data are read between lock and unlock, so that both belong to the same analysis. A
    // transform of n real samples has n / 2 + 1 distinct bins, which is 513 for n = 1024.
    m.lock();
    const std::int32_t n = m.spectrumSize();
    std::vector<float> values(m.spectrumData(), m.spectrumData() + n / 2 + 1);
    m.unlock();
    return values;
}

/** Hands all but the last quarter frame over in one lock and the last quarter in a second, so that the
    spectrum shows exactly one transform: the one of the signals' last n samples. */
std::vector<float> lastFrameSpectrum(RealTimeFrequencyAnalyzer& analyzer, FakeSource& source,
                                     const std::vector<Signal>& signals, std::int32_t n) {
    // Signed, because it enters iterator arithmetic together with n. For 2048 samples and n = 1024
    // the head gets 1792 samples and the tail 256; both must be whole numbers of the source's
    // blocks.
    const auto length = static_cast<std::ptrdiff_t>(signals.front().size());
    std::vector<Signal> head;
    std::vector<Signal> tail;
    for (const Signal& s : signals) {
        head.emplace_back(s.begin(), s.begin() + length - n / 4);
        tail.emplace_back(s.begin() + length - n / 4, s.end());
    }
    source.record(head);
    // This result is thrown away on purpose. It uses up the hops of the head, whose peak would
    // otherwise be mixed into the spectrum of the last frame.
    analyse(analyzer);
    source.record(tail);
    return analyse(analyzer);
}

// ---- The oracle: windows as the text defines them and a direct DFT in double precision ----

double besselI0Series(double x) {
    // Power series of the modified Bessel function I0: term holds (x / 2)^k / k! and its square is
    // added. For x = 2 the sum runs 1, 2, 2.25 and on towards 2.2796. For large x the terms grow
    // before they shrink, so the loop stops on a term's share of the sum, not on its size. For x =
    // 0 the result is 1.
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 500; ++k) {
        term *= (x / 2.0) / k;
        sum += term * term;
        if (term * term <= 1e-15 * sum) break;
    }
    return sum;
}

// The values and the scale are kept apart because the reported sum need not equal the sum of the
// values: for Hamming the two differ by 0.08.
struct Window {
    std::vector<double> values;
    double textSum; // the sum the window function reports, whose inverse scales the read-out
};

// Kind 1 is Hann, 2 Hamming and 3 Kaiser; other kinds leave every value at 1. Only Kaiser uses
// beta.
Window makeWindow(std::int32_t kind, double beta, std::int32_t n) {
    Window w{std::vector<double>(static_cast<std::size_t>(n)), 0.0};
    const double twoPi = 2.0 * std::numbers::pi;
    double sum = 0.0;
    // Dividing by n rather than n - 1 makes the windows periodic: the point that would mirror
    // index 0 is index n, just outside the frame. The symmetric Hamming window includes it, which
    // gives 0.54 * (n + 1) - 0.46 = 0.54 * n + 0.08.
    for (std::int32_t i = 0; i < n; ++i) {
        double v = 1.0;
        if (kind == 1) v = 0.5 - 0.5 * std::cos(twoPi * i / n);
        if (kind == 2) v = 0.54 - 0.46 * std::cos(twoPi * i / n);
        if (kind == 3) {
            // r runs from -1 at i = 0 through 0 at i = n / 2, where the window peaks at 1. It
            // stays below 1, so the root never gets a negative argument.
            const double r = 2.0 * i / n - 1.0;
            v = besselI0Series(beta * std::sqrt(1.0 - r * r)) / besselI0Series(beta);
        }
        w.values[static_cast<std::size_t>(i)] = v;
        sum += v;
    }
    // Hann and Hamming report the sum of the symmetric window of n + 1 points.
    w.textSum = kind == 1 ? 0.5 * n : kind == 2 ? 0.54 * n + 0.08 : sum;
    return w;
}

/** |X[k]| x 2 / the window's sum for bins 0 .. n/2 of the last n samples of signal. */
std::vector<double> directSpectrum(const Signal& signal, const Window& window, std::int32_t n) {
    // The signal must hold at least n samples, since the subtraction is unsigned and would wrap
    // around otherwise.
    const std::size_t start = signal.size() - static_cast<std::size_t>(n);
    std::vector<double> magnitudes;
    for (std::int32_t k = 0; k <= n / 2; ++k) {
        // Summing term by term costs on the order of n * n steps, which is acceptable for the 512
        // and 1024 points used here, and it shares no shortcut with a fast transform.
        std::complex<double> sum = 0.0;
        for (std::int32_t i = 0; i < n; ++i) {
            const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) * i / n;
            sum += static_cast<double>(signal[start + static_cast<std::size_t>(i)]) *
                   window.values[static_cast<std::size_t>(i)] * std::polar(1.0, angle);
        }
        // A bin-centred cosine of amplitude A gives a sum of A times half the window's sum, so the
        // factor 2 reads it back as A. Bin 0 has no mirror image but gets the same factor, so a
        // constant level of 1 reads 2 there.
        magnitudes.push_back(std::abs(sum) * 2.0 / window.textSum);
    }
    return magnitudes;
}

// The bin travels with the error so that a failure message can say where the spectra part.
struct BinError {
    double error;
    std::size_t bin;
};

BinError worstBin(const std::vector<float>& spectrum, const std::vector<double>& expected) {
    // Spectra of different length start with an error of 1, far above the 2e-5 the callers accept,
    // so a missing bin cannot pass as a match over the common part.
    BinError worst{expected.size() == spectrum.size() ? 0.0 : 1.0, 0};
    for (std::size_t k = 0; k < std::min(spectrum.size(), expected.size()); ++k) {
        const double error = std::fabs(spectrum[k] - expected[k]);
        if (!(error <= worst.error)) worst = {error, k};
    }
    return worst;
}

// Turns a side lobe attenuation in decibels into Kaiser's beta. 60 gives 0.12438 * 60 + 0.783594 =
// 8.246394, 30 takes the middle formula and gives about 4.01, and 10 gives 0, which makes every
// window value 1.
double kaiserBeta(double attenuation) {
    if (attenuation >= 60.0) return 0.12438 * attenuation + 0.783594;
    if (attenuation >= 13.26)
        return 0.76609 * std::pow(attenuation - 13.26, 0.4) + 0.09834 * (attenuation - 13.26);
    return 0.0;
}

} // namespace

TEST(RealTimeFrequencyAnalyzer, readsASineAtABinCentreAsItsAmplitudeUnderEachWindow) {
    constexpr std::int32_t kN = 1024;
    constexpr std::int32_t kBin = 64;
    constexpr double kAmplitude = 0.5;
    // In this and the other tables, catches names the behaviour a row pins down and is printed
    // through SCOPED_TRACE when that row fails.
    struct Case {
        std::int32_t kind;
        float parameter;
        double level; // the read-out of the bin-centred sine: its amplitude, scaled by the window's sum
        const char* catches;
    };
    const Case cases[] = {
        {0, 60.0f, kAmplitude, "rectangular: gain 2 / N"},
        {1, 60.0f, kAmplitude, "Hann: the periodic window sums to N / 2"},
        {2, 60.0f, kAmplitude * 0.54 * kN / (0.54 * kN + 0.08), "Hamming's sum counts the symmetric window"},
        {3, 60.0f, kAmplitude, "Kaiser at 60 dB (beta 8.246394)"},
        {3, 120.0f, kAmplitude, "Kaiser at 120 dB (beta 15.70919)"},
        {3, 30.0f, kAmplitude, "Kaiser below 60 dB takes the other beta formula"},
        {3, 10.0f, kAmplitude, "Kaiser below 13.26 dB is rectangular"},
    };
    // A bin-centred sine with a weak off-centre one beside it, whose leakage shows the window's shape.
    const Signal signal =
        plus(cosine(2 * kN, kBin, kN, kAmplitude, 0.3), cosine(2 * kN, 300.37, kN, 0.002, 1.1));
    // Each row gets a new source and analyser, so no history or peak from one window reaches the
    // next. The source is declared first and therefore outlives the analyser that holds a pointer
    // to it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        FakeSource source(256, 1);
        RealTimeFrequencyAnalyzer analyzer(1, kN, 512, 60.0f, &testTicks);
        analyzer.measurement(0).setSource(&source);
        analyzer.setWindow(c.kind, c.parameter);
        const std::vector<float> spectrum = lastFrameSpectrum(analyzer, source, {signal}, kN);
        // An ASSERT, because the lines below index the spectrum and would read out of range if it
        // were too short.
        ASSERT_EQ(spectrum.size(), static_cast<std::size_t>(kN / 2 + 1));
        EXPECT_NEAR(spectrum[kBin], c.level, 1e-4);
        // The oracle gets a beta for every kind, which is harmless because makeWindow reads it for
        // kind 3 only.
        const std::vector<double> expected =
            directSpectrum(signal, makeWindow(c.kind, kaiserBeta(c.parameter), kN), kN);
        const BinError worst = worstBin(spectrum, expected);
        // This limit is the one that tells Hamming's two sums apart: the extra 0.08 moves the
        // level by only about 7e-5, less than the 1e-4 allowed for the single bin above.
        EXPECT_LT(worst.error, 2e-5) << "bin " << worst.bin;
    }
}

TEST(RealTimeFrequencyAnalyzer, showsTheBinByBinMaximumOfItsChannels) {
    constexpr std::int32_t kN = 512;
    const Signal left = cosine(kN, 40, kN, 1.0);
    // The weak tone at 40.5 puts energy from both channels into bin 40. Adding the channels'
    // magnitudes would lift that bin above 1, while the maximum leaves it at the left channel's
    // level.
    const Signal right = plus(cosine(kN, 90, kN, 0.25), cosine(kN, 40.5, kN, 0.1));
    FakeSource source(128, 2);
    RealTimeFrequencyAnalyzer analyzer(1, kN, kN, 60.0f, &testTicks);
    analyzer.measurement(0).setSource(&source);
    analyzer.setWindow(1, 60.0f);
    const std::vector<float> spectrum = lastFrameSpectrum(analyzer, source, {left, right}, kN);
    const Window hann = makeWindow(1, 0.0, kN);
    const std::vector<double> first = directSpectrum(left, hann, kN);
    const std::vector<double> second = directSpectrum(right, hann, kN);
    EXPECT_NEAR(spectrum[40], 1.0, 1e-4);
    EXPECT_NEAR(spectrum[90], 0.25, 1e-4);
    std::vector<double> louder;
    for (std::size_t k = 0; k < first.size(); ++k)
        louder.push_back(std::max(first[k], second[k]));
    const BinError worst = worstBin(spectrum, louder);
    EXPECT_LT(worst.error, 2e-5) << "bin " << worst.bin;
}

TEST(RealTimeFrequencyAnalyzer, analysesEveryQuarterFrameAndShowsThePeakSinceThePreviousLock) {
    // A unit impulse seen through the rectangular window reads 2 / N in every bin while it lies inside the
    // frame, and 0 once the frame has moved past it.
    constexpr std::int32_t kN = 1024;
    constexpr float kImpulseLevel = 2.0f / kN;
    FakeSource source(8, 1);
    // One analyser serves all the steps, so each row builds on the samples, the peak and the hop
    // count left by the rows before it; reordering them changes the expected values.
    RealTimeFrequencyAnalyzer analyzer(1, kN, kN, 60.0f, &testTicks);
    analyzer.measurement(0).setSource(&source);
    analyzer.setWindow(0, 60.0f);
    const auto everyBin = [](const std::vector<float>& spectrum, float value) {
        return std::all_of(spectrum.begin(), spectrum.end(),
                           [value](float v) { return std::fabs(v - value) < 1e-6f; });
    };
    struct Step {
        std::int32_t samples;
        bool hasImpulse;
        std::int32_t counter;
        float level;
        const char* catches;
    };
    // With hops of 256 samples, the second row's transforms end at samples 512, 768, 1024 and
    // 1280. The impulse at sample 10 is inside the first three frames, but the last one covers 256
    // to 1279. The final two rows split one hop into 200 + 56 samples; every length is a multiple
    // of the block size 8.
    const Step steps[] = {
        {256, true, 1, kImpulseLevel, "the first hop comes after a quarter frame"},
        {1024, false, 5, kImpulseLevel, "four hops; three of them still see the impulse: their peak is kept"},
        {256, false, 6, 0.0f, "the next lock replaces the spectrum: the frame has left the impulse behind"},
        {200, false, 6, 0.0f, "no hop completed: the spectrum stays"},
        {56, false, 7, 0.0f, "the hop completes with the rest of the quarter frame"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.catches);
        Signal input(static_cast<std::size_t>(s.samples), 0.0f);
        // Any position within the first 256 samples would do, since that whole quarter leaves the
        // frame at the same hop.
        if (s.hasImpulse) input[10] = 1.0f;
        source.record({input});
        const std::vector<float> spectrum = analyse(analyzer);
        EXPECT_EQ(analyzer.measurement(0).spectrumTag(), s.counter);
        EXPECT_TRUE(everyBin(spectrum, s.level));
    }
}

TEST(RealTimeFrequencyAnalyzer, roundsTheTransformSizeToAPowerOfTwoWithinItsCapacity) {
    struct Case {
        std::int32_t fftSize;
        std::int32_t n;
        const char* catches;
    };
    const Case cases[] = {
        {3000, 4096, "3000 is analysed with 4096"},       {4096, 4096, "a power of two stays"},
        {100, 128, "a smaller size than the capacity"},   {10000, 4096, "the capacity is the largest size"},
        {0, 8, "nothing below the plan's smallest size"}, {-5, 8, "a negative size as well"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        FakeSource source(512, 1);
        RealTimeFrequencyAnalyzer analyzer(1, 1024, 3000, 60.0f, &testTicks);
        // The property returns the size as requested; the rounded size shows only in spectrumSize.
        ASSERT_EQ(analyzer.fftSize.get(), 3000) << "the larger size is the one asked for";
        analyzer.measurement(0).setSource(&source);
        analyzer.fftSize.set(c.fftSize);
        // Silence is enough, as only sizes and hop counts are checked. The blocks of 512 are
        // smaller than one hop at n = 4096 (1024 samples) but hold 256 hops at n = 8 (2 samples
        // each), so both relations are covered.
        source.record({Signal(4096, 0.0f)});
        analyse(analyzer);
        EXPECT_EQ(analyzer.measurement(0).spectrumSize(), c.n);
        EXPECT_EQ(analyzer.measurement(0).spectrumTag(), 4096 / (c.n / 4)) << "one hop per quarter of N";
    }
}

TEST(RealTimeFrequencyAnalyzer, startsTheHistoryAfreshAfterAPauseLongerThanThreeResponseTimes) {
    struct Case {
        std::int32_t n;
        std::uint32_t pause;
        bool isKept;
        const char* catches;
    };
    const Case cases[] = {
        {1024, 555, true, "small sizes: 3 x 185 ms, not more, keeps the history"},
        {1024, 556, false, "one millisecond more starts afresh"},
        {32768, 1500, true, "large sizes: the limit is 1.5 s"},
        {32768, 1501, false, "beyond 1.5 s it starts afresh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Puts the shared clock back to one starting point, so that a row does not depend on the
        // pauses of the rows before it.
        gTicks = 1000;
        FakeSource source(256, 1);
        RealTimeFrequencyAnalyzer analyzer(1, c.n, c.n, 60.0f, &testTicks);
        analyzer.measurement(0).setSource(&source);
        source.record({cosine(c.n, 32, c.n, 1.0)});
        analyse(analyzer);
        // The clock moves between the two locks, which is where the analyser can see a pause. The
        // quarter frame recorded next completes exactly one hop, so the spectrum read shows that
        // one frame alone.
        gTicks += c.pause;
        source.record({Signal(static_cast<std::size_t>(c.n / 4), 0.0f)});
        const std::vector<float> spectrum = analyse(analyzer);
        // Kept: three quarters of the frame still hold the sine. Dropped: the frame is silence before the
        // new quarter, which is silent too.
        if (c.isKept)
            EXPECT_GT(spectrum[32], 0.3f);
        else
            EXPECT_EQ(*std::max_element(spectrum.begin(), spectrum.end()), 0.0f);
    }
}

TEST(RealTimeFrequencyAnalyzer, givesTheResponseTimeThatGoesWithATransformSize) {
    struct Case {
        std::int32_t fftSize;
        std::int32_t milliseconds;
        const char* catches;
    };
    // The milliseconds are cut to a whole number before the multiplication by 3: 8192000 / 44100
    // is 185.76, which gives 555 and not 557. For 65536 the product would be 3 * 1486 = 4458, so
    // the limit of 1500 applies.
    const Case cases[] = {
        {1024, 555, "sizes below 8192 count as 8192: 3 x 185 ms"},
        {8192, 555, "8192000 / 44100 is cut to 185"},
        {16384, 1113, "3 x 371"},
        {22050, 1500, "3 x 500: the longest"},
        {65536, 1500, "held at 1.5 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(RealTimeFrequencyAnalyzer::analyzerResponseTime(c.fftSize), c.milliseconds);
    }
}

TEST(RealTimeFrequencyAnalyzer, smoothsAStepToNinetyPercentInTheResponseTime) {
    struct Case {
        std::int32_t fftSize;
        float framesPerSecond;
        std::int32_t frames; // the response time in frames
        const char* catches;
    };
    // Each frame count is the response time multiplied by the frame rate, for instance 0.555 s *
    // 200 = 111, and the rows are chosen so that it comes out whole.
    const Case cases[] = {
        {4096, 200.0f, 111, "555 ms at 200 frames per second"},
        {16384, 1000.0f, 1113, "1113 ms at 1000 frames per second"},
        {65536, 60.0f, 90, "1.5 s at 60 frames per second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        const float coefficient =
            RealTimeFrequencyAnalyzer::responseCoefficient(c.fftSize, c.framesPerSecond);
        // A one-pole filter fed with a step from 0 to 1 reaches 1 - (1 - c)^F after F frames.
        // Reaching 0.9 needs c = 1 - 0.1^(1 / F), which is about 0.0205 for 111 frames.
        double y = 0.0;
        for (std::int32_t f = 0; f < c.frames; ++f)
            y += coefficient * (1.0 - y);
        EXPECT_NEAR(y, 0.9, 1e-5);
    }
    // A coefficient of 1 makes the filter take over the new value at once; zero and negative rates
    // both have to end there.
    EXPECT_EQ(RealTimeFrequencyAnalyzer::responseCoefficient(4096, 0.0f), 1.0f) << "no rate: no smoothing";
    EXPECT_EQ(RealTimeFrequencyAnalyzer::responseCoefficient(4096, -30.0f), 1.0f);
}

TEST(RealTimeFrequencyAnalyzer, ignoresChannelsBeyondItsSlots) {
    constexpr std::int32_t kN = 512;
    constexpr std::int32_t kWide = RealTimeFrequencyAnalyzer::kChannelSlots + 6;
    // Every channel the analyser may take is silent; the channels beyond its slots are loud.
    std::vector<Signal> channels;
    for (std::int32_t c = 0; c < kWide; ++c)
        channels.push_back(c < RealTimeFrequencyAnalyzer::kChannelSlots ? Signal(kN, 0.0f)
                                                                        : cosine(kN, 20, kN, 1.0));
    struct Case {
        std::int32_t held;
        std::int32_t reported;
        const char* catches;
    };
    // In the first row the extra channels exist and are loud, so using them would show in the
    // spectrum. In the second they are only claimed, and asking for one would yield nullptr.
    const Case cases[] = {
        {kWide, kWide, "a source wider than the slots"},
        {RealTimeFrequencyAnalyzer::kChannelSlots, kWide, "a source that claims more channels than it has"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        FakeSource wide(128, c.held, c.reported);
        FakeSource next(128, 1);
        RealTimeFrequencyAnalyzer analyzer(2, kN, kN, 60.0f, &testTicks);
        analyzer.measurement(0).setSource(&wide);
        analyzer.measurement(1).setSource(&next);
        wide.record(std::vector<Signal>(channels.begin(), channels.begin() + c.held));
        next.record({Signal(kN, 0.0f)});
        const std::vector<float> first = analyse(analyzer);
        RealTimeFrequencyAnalyzer::SpectrumMeasurement& second = analyzer.measurement(1);
        // This lock analyses again, but both sources are empty by now, so no hop completes and the
        // spectrum from the first lock is still there to be read.
        second.lock();
        const std::vector<float> following(second.spectrumData(), second.spectrumData() + kN / 2 + 1);
        second.unlock();
        // Checks the requests themselves, since a channel that was fetched and then dropped would
        // leave the spectra silent.
        EXPECT_LT(wide.highestChannelAsked, RealTimeFrequencyAnalyzer::kChannelSlots);
        EXPECT_EQ(*std::max_element(first.begin(), first.end()), 0.0f);
        EXPECT_EQ(*std::max_element(following.begin(), following.end()), 0.0f)
            << "the next measurement's slots are its own";
    }
}

TEST(RealTimeFrequencyAnalyzer, readsNothingBeyondTheBlocksOfAShorterSource) {
    constexpr std::int32_t kN = 256;
    FakeSource first(256, 1);
    FakeSource shorter(64, 1);
    RealTimeFrequencyAnalyzer analyzer(2, kN, kN, 60.0f, &testTicks);
    analyzer.measurement(0).setSource(&first);
    analyzer.measurement(1).setSource(&shorter);
    // The rectangular window gives every sample full weight, so a stray guard sample shows
    // wherever it falls in the frame.
    analyzer.setWindow(0, 60.0f);
    // The first source decides: four blocks of 256. The second holds two silent blocks of 64 followed by
    // its guard samples.
    first.record({cosine(4 * 256, 8, kN, 1.0)});
    shorter.record({Signal(128, 0.0f)});
    RealTimeFrequencyAnalyzer::SpectrumMeasurement& m = analyzer.measurement(1);
    // Locking the second measurement runs the analysis for both sources. The first one's 1024
    // samples make 16 hops of 64, and the second measurement counts them all although it supplied
    // only 128 samples.
    m.lock();
    const std::vector<float> spectrum(m.spectrumData(), m.spectrumData() + kN / 2 + 1);
    m.unlock();
    EXPECT_EQ(analyzer.measurement(1).spectrumTag(), 16);
    EXPECT_EQ(*std::max_element(spectrum.begin(), spectrum.end()), 0.0f);
}

TEST(RealTimeFrequencyAnalyzer, staysFiniteForSilenceDenormalsAndHugeValues) {
    constexpr std::int32_t kN = 1024;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        bool isAlternating;
        bool isSilent; // the read-out is 0 everywhere
        const char* catches;
    };
    // The silent rows demand exactly 0. Alternating values of 1e-40 under the rectangular window
    // would otherwise read 2e-40 in the top bin, which a float can still represent. A constant
    // FLT_MAX overflows a plain float sum as soon as a second sample is added.
    const Case cases[] = {
        {0.0f, false, true, "silence reads 0, not NaN"},
        {1e-40f, true, true, "denormals read as silence"},
        {1e30f, true, false, "huge values stay finite"},
        {FLT_MAX, false, false, "the largest float"},
        {FLT_MAX, true, false, "alternating largest floats: the sums cancel without inf - inf"},
        {inf, true, false, "infinities"},
        {nan, false, true, "NaN reads as silence"},
    };
    for (std::int32_t kind = 0; kind <= 3; ++kind) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.catches);
            SCOPED_TRACE(kind);
            FakeSource source(256, 1);
            RealTimeFrequencyAnalyzer analyzer(1, kN, kN, 60.0f, &testTicks);
            analyzer.measurement(0).setSource(&source);
            analyzer.setWindow(kind, 60.0f);
            Signal input(kN);
            for (std::int32_t i = 0; i < kN; ++i)
                input[static_cast<std::size_t>(i)] = c.isAlternating && i % 2 == 1 ? -c.value : c.value;
            source.record({input});
            const std::vector<float> spectrum = analyse(analyzer);
            for (const float v : spectrum) {
                // ASSERT ends the test at the first bad bin, so a broken case does not report up
                // to 513 failures.
                ASSERT_TRUE(std::isfinite(v));
                ASSERT_GE(v, 0.0f);
                if (c.isSilent) {
                    ASSERT_EQ(v, 0.0f);
                }
            }
        }
    }
}

TEST(RealTimeFrequencyAnalyzer, analysesOnlyWhenEveryMeasurementHasASource) {
    FakeSource a(128, 1);
    FakeSource b(128, 1);
    RealTimeFrequencyAnalyzer analyzer(2, 512, 512, 60.0f, &testTicks);
    analyzer.measurement(0).setSource(&a);
    a.record({Signal(512, 0.5f)});
    analyse(analyzer);
    // The blocks of the first source stay queued because it was never locked and unlocked. They
    // supply the four hops of 128 samples that are counted after the second source is set.
    EXPECT_EQ(a.locks, 0) << "nothing happens while a measurement has no source";
    EXPECT_EQ(analyzer.measurement(0).spectrumTag(), 0);

    analyzer.measurement(1).setSource(&b);
    b.record({Signal(512, 0.0f)});
    analyse(analyzer);
    EXPECT_EQ(a.locks, 1);
    EXPECT_EQ(b.locks, 1);
    EXPECT_EQ(a.unlocks, 1) << "the sources are unlocked when the blocks are used up";
    EXPECT_EQ(b.unlocks, 1);
    EXPECT_EQ(analyzer.measurement(1).spectrumTag(), 4) << "every measurement counts the hops";
}

TEST(RealTimeFrequencyAnalyzer, analysesOnceForNestedLocks) {
    FakeSource a(128, 1);
    FakeSource b(128, 1);
    RealTimeFrequencyAnalyzer analyzer(2, 512, 512, 60.0f, &testTicks);
    analyzer.measurement(0).setSource(&a);
    analyzer.measurement(1).setSource(&b);
    // The two measurements share one nesting count: the lock on 1 comes while 0 is held, so it
    // must not fetch from the sources again. No audio is recorded here, because only the number of
    // locks matters.
    analyzer.measurement(0).lock();
    analyzer.measurement(1).lock();
    EXPECT_EQ(a.locks, 1);
    analyzer.measurement(1).unlock();
    analyzer.measurement(0).unlock();
    // If this extra call pushed the count below zero, the next lock would no longer be seen as the
    // outermost one and would not analyse.
    analyzer.measurement(0).unlock(); // unbalanced: ignored
    analyzer.measurement(1).lock();
    EXPECT_EQ(a.locks, 2) << "the next outermost lock analyses again";
    analyzer.measurement(1).unlock();
}

TEST(RealTimeFrequencyAnalyzer, readsTheRealTimeAudioBuffer) {
    // The whole road: the audio thread's buffer records a sine, the analyser reads it through the
    // buffer's measurement.
    constexpr std::int32_t kN = 1024;
    constexpr std::int32_t kBin = 48;
    class SineSource : public wave::Source {
    public:
        explicit SineSource(wave::Environment& env) : Source(env, 0) {}

    protected:
        void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
            for (std::int32_t i = 0; i < count; ++i, ++t)
                (*block)[i] = static_cast<float>(0.25 * std::sin(2.0 * std::numbers::pi * kBin * t / kN));
        }

    private:
        // Keeps running across render calls, so the sine continues without a jump from one block
        // to the next; a jump would spread energy over the other bins.
        std::int32_t t = 0;
    };
    // Declared in the order of dependence: the analyser points to the buffer's measurement and the
    // buffer to the sine, so destruction in reverse order removes each user before what it uses.
    wave::Environment env;
    SineSource sine(env);
    RealTimeAudioBuffer buffer(env, 1, 256, 36);
    buffer.measurement(1).setInput(0, &sine);
    RealTimeFrequencyAnalyzer analyzer(1, kN, kN, 120.0f, &testTicks);
    analyzer.measurement(0).setSource(&buffer.measurement(1));
    // Advances in steps of 64 samples and would round other lengths up; the 2048 and 256 used here
    // are exact multiples.
    const auto play = [&env](std::int32_t samples) {
        for (std::int32_t done = 0; done < samples; done += 64) {
            env.advanceTick();
            env.advance(64, 0);
        }
    };
    // Two frames push the start of the sine out of the history. The lock that follows collects the
    // transforms that still saw silence before the start, so their leakage is gone from the next
    // spectrum.
    play(2 * kN);
    analyse(analyzer);
    // One more quarter frame: one hop, whose frame holds nothing but the sine.
    play(kN / 4);
    const std::vector<float> spectrum = analyse(analyzer);
    EXPECT_NEAR(spectrum[kBin], 0.25f, 1e-4f);
    // The main lobe of this window ends about 5.1 bins from its centre, so 8 bins away only side
    // lobes are left. The limit of 1e-5 is about 88 dB below the sine's 0.25.
    EXPECT_LT(spectrum[kBin + 8], 1e-5f) << "the 120 dB Kaiser window keeps the leakage down";
}
