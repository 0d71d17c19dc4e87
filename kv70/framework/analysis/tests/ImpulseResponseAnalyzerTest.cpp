/*
 * Drives the analyser with a small echo processor whose output is known in advance, and checks
 * rates, lengths, rendering on change, pausing and cancelling. Renders finish in the background,
 * so a test asks for one through setLength, parameterChanged or pause(false), polls with
 * eventually, and then reads the result. Where a render must still be running at a given moment,
 * the processor is slowed first. Tests that expect no render wait a short fixed time instead,
 * since there is no event to poll for.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "AnalysisTesting.h"
#include "kv70/framework/analysis/ImpulseResponseAnalyzer.h"

namespace {

using namespace std::chrono_literals;
using kv70::analysis::testing::eventually;

/** A DSP front that echoes its input once: out[n] = in[n] + gain × in[n − delay], left only, the right
    channel passing through; its history spans blocks, so a render in pieces equals one in a single call.
    Processing may be slowed to hold a render open. */
class EchoDsp {
public:
    static constexpr std::int32_t kGain = 0;
    static constexpr std::int32_t kDelay = 1;

    bool initialize() { return true; }
    void shutdown() {}
    void prepare(float rate, std::int32_t frames, std::int32_t) {
        preparedRate = rate;
        maximumBlock = frames;
    }
    void activate(bool) { ++activations; }
    void deactivate(bool) {}
    // Silences the echo but keeps its delay, as the history stays the same length.
    void reset() { history.assign(history.size(), 0.0f); position = 0; }
    void controlTick() {}
    void setParameter(std::int32_t index, float value) {
        if (index == kGain) gain.store(value);
        if (index == kDelay) {
            delay = static_cast<std::size_t>(value);
            history.assign(delay, 0.0f);
        }
    }
    void process(float** inputs, float** outputs, std::int32_t frames) {
        // Lets a test check that no call exceeds the analyser's piece size.
        maximumPiece = std::max(maximumPiece.load(), frames);
        for (std::int32_t i = 0; i < frames; ++i) {
            const float in = inputs[0][i];
            // The slot at position was written delay frames ago and is overwritten only after this
            // read, so the ring gives the delay: with 100 slots, frame 100 hears frame 0. delay
            // must stay above zero for the modulo.
            outputs[0][i] = in + gain.load(std::memory_order_relaxed) * history[position];
            outputs[1][i] = inputs[1][i];
            history[position] = in;
            position = (position + 1) % delay;
        }
        // The sleep precedes the count, so pieces takes in a piece only once it is fully done.
        if (slow) std::this_thread::sleep_for(20ms);
        pieces.fetch_add(1);
    }

    // Atomic, as a test reads it while the render side may write it.
    std::atomic<float> gain{0.0f};
    std::size_t delay = 100;
    std::vector<float> history = std::vector<float>(100);
    std::size_t position = 0;
    float preparedRate = 0.0f;
    std::int32_t maximumBlock = 0;
    std::atomic<std::int32_t> maximumPiece{0};
    std::atomic<int> activations{0};
    std::atomic<bool> slow{false};
    std::atomic<int> pieces{0};
};

using Analyzer = Qaln::COMP::ImpulseResponseAnalyzer<EchoDsp>;

/** A float component parameter with nothing but its id and value. */
class PlainParameter : public Qaln::COMP::ParameterBase {
public:
    PlainParameter(const char16_t* id, float v) : ParameterBase(u"", id, nullptr), value(v) {}
    void setInt(std::int32_t) override {}
    void setBool(bool) override {}
    void setFloat(float v) override { value = v; }
    std::int32_t asInt() override { return static_cast<std::int32_t>(value); }
    bool asBool() override { return value != 0.0f; }
    float asFloat() override { return value; }
    float normalizedValue() override { return value; }
    float normalizedDefault() override { return 0.0f; }
    void pickUpValue() override {}
    void setNormalizedValue(float v) override { value = v; }
    void write(Zh::Zbl::Stream&, bool) override {}
    bool read(Zh::Zbl::Stream&, bool) override { return true; }
    void setDefaultInt(std::int32_t) override {}
    void setDefaultBool(bool) override {}
    void setDefaultFloat(float) override {}
    std::int32_t defaultAsInt() override { return 0; }
    bool defaultAsBool() override { return false; }
    float defaultAsFloat() override { return 0.0f; }
    void setSavedInt(std::int32_t) override {}
    void setSavedBool(bool) override {}
    void setSavedFloat(float) override {}
    std::int32_t savedAsInt() override { return 0; }
    bool savedAsBool() override { return false; }
    float savedAsFloat() override { return 0.0f; }
    void applyValue() override {}
    void applyDefault() override {}
    void applySaved() override {}
    bool isFloat() const override { return true; }
    bool isInt() const override { return false; }
    bool isBool() const override { return false; }
    std::uint32_t streamBytes() const override { return 0; }

    float value;
};

// The buffer is sized for the longest result before the read and cut afterwards, since readResult
// is given no length.
std::vector<float> resultOf(Analyzer& analyzer) {
    std::vector<float> result(static_cast<std::size_t>(analyzer.maximumLength()));
    analyzer.readResult(result.data());
    result.resize(static_cast<std::size_t>(analyzer.resultLength()));
    return result;
}

// Four seconds are 4 * 44100 = 176400 frames on the analysis side in both cases; the result has 4
// * 48000 = 192000 at the higher host rate.
TEST(ImpulseResponseAnalyzer, convertsToTheHostRateOnlyWhenTheRatesDiffer) {
    struct Case {
        float hostRate;
        bool resampling;
        std::int32_t analysisFrames;
        std::int32_t resultFrames;
    };
    for (const Case& c : {Case{44100.0f, false, 176400, 176400}, Case{48000.0f, true, 176400, 192000}}) {
        SCOPED_TRACE(c.hostRate);
        Analyzer analyzer;
        // In order: host rate, analysis rate, shortest and longest length in seconds, noise
        // instead of an impulse, and the noise length in milliseconds.
        analyzer.prepare(c.hostRate, 44100.0f, 1.0f, 16.0f, false, 5.0f);
        EXPECT_EQ(analyzer.isResampling(), c.resampling);
        EXPECT_EQ(analyzer.maximumLength(), static_cast<std::int32_t>(c.hostRate * 16.0f));
        EXPECT_EQ(analyzer.minimumLength(), static_cast<std::int32_t>(c.hostRate));
        analyzer.setLength(4.0f);
        EXPECT_EQ(analyzer.analysisFrames(), c.analysisFrames);
        EXPECT_EQ(analyzer.resultLength(), c.resultFrames);
        ASSERT_TRUE(eventually([&] { return analyzer.hasNewResult(); }));
        const std::vector<float> result = resultOf(analyzer);
        EXPECT_FALSE(analyzer.hasNewResult());
        // The impulse, mixed to mono: half of it from each channel.
        if (!c.resampling) {
            // The gain starts at 0, so there is no echo: (1 + 1) / 2 = 1. Resampling spreads the
            // impulse over neighbouring frames, so that case is checked by its energy alone.
            EXPECT_FLOAT_EQ(result[0], 1.0f);
        }
        float energy = 0.0f;
        for (float v : result)
            energy += v * v;
        EXPECT_GT(energy, 0.5f);
        EXPECT_LE(analyzer.analysisDsp().maximumPiece.load(), Analyzer::kPieceFrames);
    }
}

TEST(ImpulseResponseAnalyzer, rendersAgainWhenAMirroredValueChangesDuringARender) {
    Analyzer analyzer;
    analyzer.registerParameter(u"Gain", EchoDsp::kGain);
    analyzer.setFixedValue(EchoDsp::kDelay, 1000.0f);
    analyzer.prepare(44100.0f, 44100.0f, 1.0f, 16.0f, false, 5.0f);
    analyzer.analysisDsp().slow = true;
    analyzer.setLength(4.0f); // six pieces, 20 ms each
    // The change has to land inside the first render; were it to come later, the test would not
    // show that a running render is followed by another.
    ASSERT_TRUE(eventually([&] { return analyzer.isBusy(); }));
    PlainParameter gain(u"Gain", 0.5f);
    analyzer.parameterChanged(gain);
    ASSERT_TRUE(eventually([&] { return analyzer.renderCount() >= 2 && !analyzer.isBusy(); }));
    const std::vector<float> result = resultOf(analyzer);
    // Left echo 0.5 at 1000 frames, halved by the mono mix.
    EXPECT_FLOAT_EQ(result[1000], 0.25f);
    // The direct impulse comes before any echo and keeps its full height.
    EXPECT_FLOAT_EQ(result[0], 1.0f);
}

TEST(ImpulseResponseAnalyzer, startsNoRenderWhilePausedAndOneOnUnpausing) {
    Analyzer analyzer;
    analyzer.registerParameter(u"Gain", EchoDsp::kGain);
    analyzer.prepare(44100.0f, 44100.0f, 1.0f, 16.0f, false, 5.0f);
    analyzer.pause(true);
    analyzer.setLength(1.0f);
    PlainParameter gain(u"Gain", 0.7f);
    analyzer.parameterChanged(gain);
    // Gives a render started by mistake time to show itself.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(analyzer.renderCount(), 0);
    EXPECT_FALSE(analyzer.hasNewResult());
    analyzer.pause(false);
    ASSERT_TRUE(eventually([&] { return analyzer.hasNewResult(); }));
    // The value changed during the pause is not lost: the render after it uses 0.7.
    EXPECT_EQ(analyzer.analysisDsp().gain.load(), 0.7f);
}

// The length is kept until prepare can use it. Being ready does not start a render, and
// pause(false) asks for the first one even though nothing was paused.
TEST(ImpulseResponseAnalyzer, aLengthAskedBeforePreparingMakesItReadyOncePrepared) {
    Analyzer analyzer;
    analyzer.setLength(2.0f);
    EXPECT_FALSE(analyzer.isReady());
    analyzer.prepare(44100.0f, 44100.0f, 1.0f, 16.0f, false, 5.0f);
    EXPECT_TRUE(analyzer.isReady());
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(analyzer.renderCount(), 0) << "preparing alone starts no render";
    analyzer.pause(false);
    ASSERT_TRUE(eventually([&] { return analyzer.hasNewResult(); }));
}

TEST(ImpulseResponseAnalyzer, excitesBothChannelsAlikeWithAnImpulseOrNoise) {
    for (bool noise : {false, true}) {
        Analyzer analyzer;
        analyzer.prepare(44100.0f, 44100.0f, 1.0f, 1.0f, noise, 5.0f);
        const float* left = analyzer.leftExcitation();
        const float* right = analyzer.rightExcitation();
        int nonZero = 0;
        // One second at 44.1 kHz, the longest length asked for above, so the loop stays within the
        // excitation.
        for (std::int32_t i = 0; i < 44100; ++i) {
            ASSERT_EQ(left[i], right[i]);
            nonZero += left[i] != 0.0f;
            if (noise) {
                ASSERT_TRUE(left[i] >= -1.0f && left[i] <= 1.0f);
            }
        }
        // 0.005 * 44100 = 220.5, cut to 220; the impulse is a single frame in each channel.
        EXPECT_EQ(nonZero, noise ? 220 : 1) << "5 ms of noise at 44.1 kHz is 220 frames";
    }
}

TEST(ImpulseResponseAnalyzer, prepareCancelsARenderInProgressWithinAPiece) {
    Analyzer analyzer;
    analyzer.prepare(44100.0f, 44100.0f, 1.0f, 16.0f, false, 5.0f);
    analyzer.analysisDsp().slow = true;
    analyzer.setLength(16.0f); // 22 pieces of 20 ms
    ASSERT_TRUE(eventually([&] { return analyzer.isBusy(); }));
    // Counted in pieces, not time: a loaded machine stretches the wait, not the number of pieces rendered.
    const int piecesBefore = analyzer.analysisDsp().pieces.load();
    // The piece being processed may still finish between the count above and the cancel, so the
    // difference is 0 or 1, far from the pieces a full render takes.
    analyzer.prepare(48000.0f, 44100.0f, 1.0f, 16.0f, false, 5.0f);
    EXPECT_LE(analyzer.analysisDsp().pieces.load() - piecesBefore, 1) << "only the piece in progress ends";
    // A cancelled render is not counted and leaves no result to pick up.
    EXPECT_EQ(analyzer.renderCount(), 0);
    EXPECT_FALSE(analyzer.hasNewResult());
}

// 30 seconds are cut to the 2 allowed: 2 * 44100 = 88200 frames for the analysis and 2 * 48000 =
// 96000 for the result.
TEST(ImpulseResponseAnalyzer, cutsLengthsToTheMaximum) {
    Analyzer analyzer;
    analyzer.prepare(48000.0f, 44100.0f, 1.0f, 2.0f, false, 5.0f);
    analyzer.setLength(30.0f);
    EXPECT_EQ(analyzer.analysisFrames(), 88200);
    EXPECT_EQ(analyzer.resultLength(), 96000);
    ASSERT_TRUE(eventually([&] { return analyzer.hasNewResult(); }));
}

} // namespace
