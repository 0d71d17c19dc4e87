/*
 * Runs a TestProcessor with its bypass stage and checks the output sample by sample. Session feeds
 * it a signal computed from a running sample number and collects channel 0, so tests index the
 * output by absolute sample. Two probes are used: a constant 1 with the graph silenced makes the
 * output equal the dry amount, while a counting signal shows which input sample came out. Tests
 * switch the bypass between play calls, or through an event queued for a position inside a block,
 * and compare fades, waits, delays and chunk counts with computed values.
 */
#include "dravenlit/plugin/GenericPluginProcessor.h"

#include "dravenlit/plugin/ControllerMapping.h"
#include "dravenlit/wave/Environment.h"

#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using testproduct::HostBuffers;
using testproduct::Settings;
using testproduct::TestProcessor;
using Bypass = GenericPluginProcessor::BypassProcessor;

namespace {

// Session's buffers are made for this many samples, so the blockSize given to play must not exceed
// it.
constexpr std::int32_t kLargestBlock = 2048;

/** A processor fed block by block from a function of the running sample number; channel 0's output is kept.
 */
class Session {
public:
    explicit Session(const Settings& settings = {}, float sampleRate = 44100.0f)
        : processor(settings), buffers(2, 2, kLargestBlock) {
        processor.environment().setSampleRate(sampleRate);
    }

    /** frames samples in blocks of blockSize; a non-null word goes to every block as its flags and the words
        that come back are kept. */
    void play(std::int64_t frames, std::int32_t blockSize, const std::function<float(std::int64_t)>& input,
              const std::int32_t* word = nullptr) {
        while (frames > 0) {
            // The last block may be shorter: 3205 samples in blocks of 512 make six full blocks
            // and one of 133.
            const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(frames, blockSize));
            for (auto& channel : buffers.in)
                for (std::int32_t k = 0; k < n; ++k)
                    channel[static_cast<std::size_t>(k)] = input(position + k);
            std::int32_t flags = word != nullptr ? *word : 0;
            processor.process(buffers.inputs(), 2, buffers.outputs(), 2, n,
                              word != nullptr ? &flags : nullptr);
            // Stored for each block, as 0 when no word was given, so words[b] belongs to the
            // session's block b.
            words.push_back(flags);
            out.insert(out.end(), buffers.out[0].begin(), buffers.out[0].begin() + n);
            // Carries on across play calls, which keeps out[n] the output for input sample n.
            position += n;
            frames -= n;
        }
    }

    /** The graph's output becomes silence, so that the output is the amount times the dry signal. */
    void silenceWet() {
        // The single sample played next gives the gain change a block to take effect in. It also
        // puts one sample before the test's start, so that start - 1 is a valid index.
        processor.gain.setValue(0.0f, GenericPluginBase::kFromHost);
        play(1, 1, one);
    }

    /** Bypassed with the ramp completed at once. */
    void bypassAtOnce() {
        // The order matters: reset() completes the change that setBypass has just requested, so
        // the next sample is already fully dry.
        processor.setBypass(true, GenericPluginProcessor::kBypassFromHost);
        processor.reset();
    }

    Bypass& stage() { return *processor.bypassStage(); }

    static float one(std::int64_t) { return 1.0f; }
    static float zero(std::int64_t) { return 0.0f; }
    /** Exact in float and different at every sample. */
    static float counting(std::int64_t n) { return static_cast<float>(n % 100000 + 1); }

    TestProcessor processor;
    HostBuffers buffers;
    std::vector<float> out;
    std::vector<std::int32_t> words;
    std::int64_t position = 0;
};

// Compares neighbours within [from, to). To include the step into sample k, from must be k - 1 or
// less, which is why callers pass start - 1.
float largestStep(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    float largest = 0.0f;
    for (std::size_t k = from + 1; k < to; ++k)
        largest = std::max(largest, std::fabs(samples[k] - samples[k - 1]));
    return largest;
}

} // namespace

TEST(BypassProcessor, crossFadesToDryAndBackOver50MillisecondsWithoutAStep) {
    struct RateCase {
        float rate;
        std::int32_t fade;
    };
    // Each fade is 50 ms at its rate: 44100 * 0.05 = 2205 samples, 48000 * 0.05 = 2400 and 96000 *
    // 0.05 = 4800.
    for (const RateCase c : {RateCase{44100.0f, 2205}, RateCase{48000.0f, 2400}, RateCase{96000.0f, 4800}}) {
        SCOPED_TRACE(c.rate);
        Session s({}, c.rate);
        s.silenceWet();
        const auto start = static_cast<std::size_t>(s.position);

        s.processor.setBypass(true, GenericPluginProcessor::kBypassFromHost);
        s.play(c.fade + 1000, 512, Session::one);
        const auto fade = static_cast<std::size_t>(c.fade);
        // The amount starts at 0 on the first sample after the switch and reaches 1 exactly fade
        // samples later. At 44100 Hz the last sample of the ramp is 2204 / 2205, hence the strict
        // check below the loop.
        for (std::size_t k = 0; k < fade; ++k)
            ASSERT_NEAR(s.out[start + k], static_cast<float>(k) / static_cast<float>(c.fade), 1e-5f) << k;
        EXPECT_LT(s.out[start + fade - 1], 1.0f);
        for (std::size_t k = fade; k < fade + 1000; ++k)
            ASSERT_EQ(s.out[start + k], 1.0f) << "dry from sample " << c.fade << " on: " << k;

        const auto back = static_cast<std::size_t>(s.position);
        s.processor.setBypass(false, GenericPluginProcessor::kBypassFromHost);
        s.play(c.fade + 1000, 300, Session::one);
        EXPECT_EQ(s.out[back + fade], 0.0f);
        // The range covers both fades and the samples around them. One step of the ramp is 1 /
        // fade, so a jump at a block edge or at either switch would exceed the limit.
        EXPECT_LE(largestStep(s.out, start - 1, s.out.size()), 1.0f / static_cast<float>(c.fade) + 1e-6f);
    }
}

TEST(BypassProcessor, reversesAFadeFromWhereTheAmountIsNeverWithAStep) {
    Session s;
    s.silenceWet();
    const auto start = static_cast<std::size_t>(s.position);
    s.processor.setBypass(true, GenericPluginProcessor::kBypassFromHost);
    // The amount rises to about 1000 / 2205 = 0.45, falls for 100 samples to about 900 / 2205 =
    // 0.41, then needs some 1305 samples to reach 1. Restarting a fade from 0 or 1 would show as a
    // large step.
    s.play(1000, 250, Session::one);
    s.processor.setBypass(false, GenericPluginProcessor::kBypassFromHost);
    s.play(100, 50, Session::one);
    s.processor.setBypass(true, GenericPluginProcessor::kBypassFromHost);
    s.play(5000, 512, Session::one);

    EXPECT_LE(largestStep(s.out, start - 1, s.out.size()), 1.0f / 2205.0f + 1e-6f);
    EXPECT_EQ(s.out.back(), 1.0f);
}

TEST(BypassProcessor, delaysTheDrySignalByExactlyTheLatency) {
    // The values sit on both sides of the 256-sample chunk, and 3000 is longer than the largest
    // block, so the dry line must carry samples across several blocks.
    for (const std::int32_t latency : {1, 100, 255, 256, 257, 1000, 3000}) {
        SCOPED_TRACE(latency);
        Settings settings;
        settings.latency = latency;
        Session s(settings);
        s.bypassAtOnce();
        // One block of each size, so that the delay is read and written at uneven positions.
        for (const std::int32_t block : {512, 37, 1024, 300, 2048, 1})
            s.play(block, block, Session::counting);
        s.play(8000, 700, Session::counting);

        ASSERT_EQ(s.stage().delayLength(), latency);
        for (std::size_t n = 0; n < s.out.size(); ++n) {
            // With a latency of 100, samples 0 to 99 are silent and sample 100 is counting(0) = 1.
            // The counting signal never gives 0, so silence cannot be mistaken for a delayed
            // sample.
            const float expected = n < static_cast<std::size_t>(latency)
                                       ? 0.0f
                                       : Session::counting(static_cast<std::int64_t>(n) - latency);
            ASSERT_EQ(s.out[n], expected) << "sample " << n;
        }
    }
}

TEST(BypassProcessor, crossFadesAgainstADrySignalAlignedWithTheProcessedOne) {
    Settings settings;
    settings.latency = 300;
    Session s(settings);
    // The product's graph delays by its latency at unity gain: dry and processed are the same signal, so any
    // misalignment between them shows as a difference.
    const auto delayed = [](std::int64_t n) { return n < 300 ? 0.0f : Session::counting(n - 300); };
    s.play(1000, 256, Session::counting);
    s.processor.setBypass(true, GenericPluginProcessor::kBypassFromHost);
    s.play(4000, 333, Session::counting);
    s.processor.setBypass(false, GenericPluginProcessor::kBypassFromHost);
    // 100 samples are fewer than the latency of 300, so the bypass is requested again while the
    // stage is still waiting for the graph to refill.
    s.play(100, 100, Session::counting);
    s.processor.setBypass(true, GenericPluginProcessor::kBypassFromHost);
    s.play(3000, 512, Session::counting);
    s.processor.setBypass(false, GenericPluginProcessor::kBypassFromHost);
    // Long enough for the wait of 300 and the fade of 2205, so the end of the output comes from
    // the graph alone.
    s.play(6000, 1024, Session::counting);

    // Compared with float tolerance, not exactly, because mixing two equal signals during a fade
    // can round.
    for (std::size_t n = 0; n < s.out.size(); ++n)
        ASSERT_FLOAT_EQ(s.out[n], delayed(static_cast<std::int64_t>(n))) << "sample " << n;
    EXPECT_FALSE(s.stage().isBypassed());
}

TEST(BypassProcessor, switchedInsideABlockTheGraphReadsTheSamplesOfItsOwnChunks) {
    Settings settings;
    settings.latency = 300;
    Session s(settings);
    const auto delayed = [](std::int64_t n) { return n < 300 ? 0.0f : Session::counting(n - 300); };
    // Controller 9 drives the bypass parameter, which lets a switch take effect at a sample inside
    // a block, whereas setBypass is called between blocks.
    s.processor.controllerMap()->set(9, s.processor.bypassSwitch.index());
    s.processor.queueMidiEvent(testproduct::midiEvent(0xB0, 9, 127, 0));
    // 3000 samples outlast the fade of 2205, so the graph is idle when the next event arrives.
    s.play(3000, 1000, Session::counting);
    ASSERT_TRUE(s.stage().isBypassed());

    // Off at sample 100 of a block: the graph sat out the block's first chunk and must start at sample 100.
    s.processor.queueMidiEvent(testproduct::midiEvent(0xB0, 9, 0, 100));
    s.play(6000, 1000, Session::counting);
    // Offsets 100, 612 and 33 are not multiples of 256, so these switches fall away from the
    // regular chunk edges. The 6000 samples after each let the wait and the fade finish before the
    // next one.
    s.processor.queueMidiEvent(testproduct::midiEvent(0xB0, 9, 127, 612));
    s.play(6000, 1000, Session::counting);
    s.processor.queueMidiEvent(testproduct::midiEvent(0xB0, 9, 0, 33));
    s.play(6000, 1000, Session::counting);

    for (std::size_t n = 0; n < s.out.size(); ++n)
        ASSERT_FLOAT_EQ(s.out[n], delayed(static_cast<std::int64_t>(n))) << "sample " << n;
    EXPECT_FALSE(s.stage().isBypassed());
}

TEST(BypassProcessor, keepsTheOutputDryForTheLatencyWhileTheGraphRefillsThenFades) {
    Settings settings;
    settings.latency = 300;
    Session s(settings);
    s.silenceWet();
    s.bypassAtOnce();
    s.play(2000, 100, Session::one);
    // Taken once the stage is steadily bypassed; the two later comparisons show that the graph
    // first stands still and then runs again.
    const std::size_t chunksWhileBypassed = s.processor.chunks.count;
    s.play(500, 100, Session::one);
    EXPECT_EQ(s.processor.chunks.count, chunksWhileBypassed) << "a steadily bypassed graph does not run";

    const auto left = static_cast<std::size_t>(s.position);
    s.processor.setBypass(false, GenericPluginProcessor::kBypassFromHost);
    // Leaving a full bypass starts the wait within setBypass itself, before another block is
    // played.
    EXPECT_TRUE(s.stage().isWaitingForLatency());
    EXPECT_EQ(s.processor.environment().lastFullResetTime(), s.position) << "the graph resumes cleared";
    // Exactly the latency: a cleared graph that delays by 300 samples has no processed signal to
    // give until these have passed.
    s.play(300, 100, Session::one);
    EXPECT_GT(s.processor.chunks.count, chunksWhileBypassed) << "the graph runs during the wait";
    for (std::size_t k = left; k < left + 300; ++k)
        ASSERT_EQ(s.out[k], 1.0f) << "still dry at " << k - left;

    s.play(2205 + 100, 100, Session::one);
    EXPECT_FALSE(s.stage().isWaitingForLatency());
    EXPECT_EQ(s.out[left + 300], 1.0f) << "the fade starts where the wait ends";
    EXPECT_LT(s.out[left + 301], 1.0f);
    // The fade starts at left + 300 with an amount of 1 and takes 2205 samples, so this is the
    // first fully processed one. The 2205 + 100 samples played above reach just beyond it.
    EXPECT_EQ(s.out[left + 300 + 2205], 0.0f);
    EXPECT_LE(largestStep(s.out, left, s.out.size()), 1.0f / 2205.0f + 1e-6f);
}

TEST(BypassProcessor, completesARunningFadeOrALatencyWaitAfterAReset) {
    Session fading;
    fading.silenceWet();
    fading.processor.setBypass(true, GenericPluginProcessor::kBypassFromHost);
    fading.play(1000, 500, Session::one);
    // The fade is 1000 of 2205 samples in; the reset jumps to the requested end, so the next
    // sample is fully dry.
    fading.processor.reset();
    const auto after = static_cast<std::size_t>(fading.position);
    fading.play(10, 10, Session::one);
    EXPECT_EQ(fading.out[after], 1.0f);

    Settings settings;
    settings.latency = 300;
    Session waiting(settings);
    waiting.silenceWet();
    waiting.bypassAtOnce();
    waiting.play(1000, 250, Session::one);
    waiting.processor.setBypass(false, GenericPluginProcessor::kBypassFromHost);
    // Only 100 of the 300 samples are waited, so the reset falls inside the wait.
    waiting.play(100, 100, Session::one);
    ASSERT_TRUE(waiting.stage().isWaitingForLatency());
    waiting.processor.reset();
    const auto resumed = static_cast<std::size_t>(waiting.position);
    waiting.play(10, 10, Session::one);
    EXPECT_FALSE(waiting.stage().isWaitingForLatency());
    // With the graph silenced, 0 means that no dry signal is left: the reset skipped both the rest
    // of the wait and the fade after it.
    EXPECT_EQ(waiting.out[resumed], 0.0f) << "processed at once";
}

TEST(BypassProcessor, stopsTheGraphOnASilentInputAfterItsTailAndLatency) {
    struct TailCase {
        std::int32_t tail;
        std::int32_t latency;
        std::size_t renderedChunks; // chunks of 256
        const char* catches;
    };
    // Tail and latency are added and rounded up to chunks of 256: 1000 needs 4 chunks (1024
    // samples), and 1000 + 300 needs 6 (1536), since 5 cover only 1280. For the endless tail, 40
    // is simply the number of blocks played.
    const TailCase cases[] = {
        {1000, 0, 4, "the tail, rounded up to whole chunks"},
        {1000, 300, 6, "the latency adds to the tail"},
        {0, 0, 0, "no tail: the graph stops at once"},
        {-1, 0, 40, "an endless tail never stops"},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.catches);
        Settings settings;
        settings.tail = c.tail;
        settings.latency = c.latency;
        Session s(settings);
        const std::int32_t silent = GenericPluginProcessor::kInputSilent;
        // A block of 256 samples is one chunk, so block numbers in words can be compared directly
        // with the chunk count.
        s.play(40 * 256, 256, Session::zero, &silent);

        EXPECT_EQ(s.processor.chunks.count, c.renderedChunks);
        for (std::size_t b = 0; b < s.words.size(); ++b)
            ASSERT_EQ(s.words[b], b < c.renderedChunks ? 1 : 3)
                << "block " << b << ": 3 tells the host it is silent";

        const std::int32_t sounding = 0;
        s.play(256, 256, Session::one, &sounding);
        EXPECT_EQ(s.processor.chunks.count, c.renderedChunks + 1) << "a sounding input wakes the graph";
        // The sounding block ends the countdown: -1 is the value while no tail is being counted.
        EXPECT_EQ(s.stage().tailRemaining(), -1);
        EXPECT_EQ(s.words.back(), 0);
    }
}

TEST(BypassProcessor, combinesTheRequestsOfHostAndParameter) {
    struct Step {
        std::int32_t source;
        bool value;
        bool bypassed;
    };
    // The stage stays bypassed while either source asks for it: the host's false changes nothing
    // as long as the parameter's request stands. Sources 2 and -1 match neither, and their false
    // must not clear a request.
    const Step steps[] = {
        {GenericPluginProcessor::kBypassFromHost, true, true},
        {GenericPluginProcessor::kBypassFromParameter, true, true},
        {GenericPluginProcessor::kBypassFromHost, false, true},
        {2, false, true},
        {-1, false, true},
        {GenericPluginProcessor::kBypassFromParameter, false, false},
    };
    Session s;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.source);
        s.processor.setBypass(step.value, step.source);
        EXPECT_EQ(s.stage().isBypassed(), step.bypassed);
    }

    // The loop ends with both requests withdrawn, so the stage can be bypassed here only through
    // the parameter. One sample is played because the change is taken from the queue during
    // processing.
    s.processor.bypassSwitch.setValue(1.0f, GenericPluginBase::kFromHost);
    s.play(1, 1, Session::one);
    EXPECT_TRUE(s.stage().isBypassed()) << "the bypass parameter reaches the stage through the queue";
}

TEST(BypassProcessor, followsALatencyChangeWithDryLinesPreparedOffTheAudioThread) {
    struct LatencyCase {
        std::int32_t first;
        std::int32_t second;
    };
    // Covers a longer and a shorter latency, a start from none and a change to none.
    for (const LatencyCase c :
         {LatencyCase{100, 2000}, LatencyCase{2000, 50}, LatencyCase{0, 700}, LatencyCase{500, 0}}) {
        SCOPED_TRACE(c.second);
        Settings settings;
        settings.latency = c.first;
        Session s(settings);
        s.bypassAtOnce();
        // More samples than the largest first latency, so the old dry lines are full and any
        // leftovers would show after the change.
        s.play(3000, 512, Session::counting);

        s.processor.setLatency(c.second);
        const std::int64_t changed = s.position;
        s.play(6000, 512, Session::counting);
        EXPECT_EQ(s.stage().delayLength(), c.second);
        // The dry lines start afresh at the change: silence until they hold the new latency's worth.
        for (std::int64_t n = changed; n < s.position; ++n) {
            // In the first case the change falls at sample 3000: samples 3000 to 4999 are silent,
            // and sample 5000 is counting(3000) = 3001. With a second latency of 0 the input
            // passes at once.
            const float expected = n - changed < c.second ? 0.0f : Session::counting(n - c.second);
            ASSERT_EQ(s.out[static_cast<std::size_t>(n)], expected) << "sample " << n;
        }
    }
}
