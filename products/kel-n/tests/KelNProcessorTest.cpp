/*
 * Tests the values the processor derives from its parameters and, at the end, the sound it makes.
 * Most tests queue settings with set, hand them to the graph with apply and then read what the
 * engines, predelays, compensation gains or analyser hold, without playing a block; until apply
 * runs, the graph still has the earlier values. The last two tests use render instead, which plays
 * a burst through process and returns the output for comparison.
 */
#include "products/kel-n/KelNProcessor.h"

#include "dravenlit/wave/Environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

namespace {

using K = KelNParameters;
constexpr float kMsTolerance = 1e-3f;

void set(KelNProcessor& p, int index, float value) {
    p.parameter(index)->setValue(value, 0);
}

/** Hands the queued changes to the graph, as the start of a processing block does. */
void apply(KelNProcessor& p) {
    p.applyQueuedParameters();
}

// Reads the value the parameter is heading for, not where it stands now, so a test needs no audio
// to be played first.
float target(FloatParameterBus& bus) {
    return bus.parameter().target();
}

// An external input takes column 0 of the mixer and moves the network's own columns up by one.
// Callers count without it: column 0 is mixer column 1 in a network that has such an input.
float mixerGainTarget(FeedbackDelayNetwork& n, std::int32_t column, std::int32_t row) {
    return n.inputMixer().gain(column + (n.hasExternalInput() ? 1 : 0), row)->parameter().target();
}

// The space model's derived values, for both engines: each case sets parameters and checks engine e.
TEST(KelNProcessor, spaceModelDerivesTheEngineValuesOfBothEngines) {
    // The parameters are set in the order listed, then check is called once per engine with the
    // engine's index e, for values that differ between the two.
    struct Case {
        const char* what;
        std::vector<std::pair<int, float>> parameters;
        std::function<void(ReverbEngine&, KelNReverb&, std::int32_t e)> check;
    };
    const std::vector<Case> cases = {
        {"Space 0: late 230 ms, taps 230 ms, short 223.877552 ms",
         {{K::kSpace, 0.0f}},
         [](ReverbEngine& engine, KelNReverb&, std::int32_t) {
             EXPECT_NEAR(engine.lateNetwork->decayTime.get(), 230.0f, kMsTolerance);
             EXPECT_NEAR(engine.tapBank->decayTime.get(), 230.0f, kMsTolerance);
             EXPECT_NEAR(engine.shortNetwork->decayTime.get(), 223.877552f, kMsTolerance);
         }},
        {"Decay Rate +1 doubles late and short only",
         {{K::kSpace, 0.0f}, {K::kDecayRate, 1.0f}},
         [](ReverbEngine& engine, KelNReverb&, std::int32_t) {
             // One unit of Decay Rate is one doubling: 230 * 2 = 460 ms and 223.877552 * 2 =
             // 447.755104 ms, while the taps stay at 230 ms.
             EXPECT_NEAR(engine.lateNetwork->decayTime.get(), 460.0f, kMsTolerance);
             EXPECT_NEAR(engine.tapBank->decayTime.get(), 230.0f, kMsTolerance);
             EXPECT_NEAR(engine.shortNetwork->decayTime.get(), 447.755104f, 2e-3f);
         }},
        {"Space 0, Distance 0.1: the late lengths start one step lower",
         {{K::kSpace, 0.0f}, {K::kDistance, 0.1f}},
         [](ReverbEngine& engine, KelNReverb&, std::int32_t e) {
             // Engine 1 runs half a step longer.
             const float expected = e == 0 ? 14.835f : 14.835f * std::sqrt(1.1240187582832093f);
             // The root of the step ratio is about 1.0602, so engine 1 is expected at about 15.728
             // ms against 14.835 ms in engine 0.
             EXPECT_NEAR(engine.lateNetwork->delay(9).length.get(), expected, kMsTolerance);
         }},
        {"Distance 0.5 at Space 0",
         {{K::kSpace, 0.0f}, {K::kDistance, 0.5f}},
         [](ReverbEngine& engine, KelNReverb&, std::int32_t e) {
             // The expected lengths are those of engine 0; engine 1 has its own, longer ones, so
             // it is passed over here.
             if (e != 0) return;
             EXPECT_NEAR(engine.lateNetwork->delay(0).length.get(), 33.628f, kMsTolerance);
             EXPECT_NEAR(engine.lateNetwork->delay(9).length.get(), 96.309f, kMsTolerance);
             EXPECT_NEAR(engine.shortNetwork->delay(0).length.get(), 16.9596f, kMsTolerance);
             EXPECT_NEAR(engine.shortNetwork->delay(1).length.get(), 47.0672f, kMsTolerance);
         }},
        {"Stereo Width 0.7: side gain, cross and direct feeds",
         {{K::kStereoWidth, 0.7f}},
         [](ReverbEngine& engine, KelNReverb& reverb, std::int32_t e) {
             EXPECT_NEAR(target(reverb.inputStage->sideGain()), 0.57f, 1e-5f);
             // Cross and direct feed keep constant power: 0.387298 squared is 0.15, 0.921954
             // squared is 0.85, and the two add up to 1. The cross feed has opposite signs in the
             // two engines.
             EXPECT_NEAR(engine.crossFeed, e == 0 ? 0.387298f : -0.387298f, 1e-5f);
             EXPECT_NEAR(engine.directFeed, 0.921954f, 1e-5f);
         }},
        {"Brightness 1: no darkness and a -8 dB shelf",
         {{K::kBrightness, 1.0f}},
         [](ReverbEngine& engine, KelNReverb&, std::int32_t) {
             EXPECT_FLOAT_EQ(engine.darkness, 0.0f);
             EXPECT_NEAR(target(engine.tone(3).gain), -8.0f, 1e-4f);
             EXPECT_NEAR(target(engine.tone(0).frequency), 14.13571f, 1e-5f);
         }},
        {"Character 0: late rate 1 Hz, no depth anywhere",
         {{K::kCharacter, 0.0f}},
         [](ReverbEngine& engine, KelNReverb&, std::int32_t) {
             // Reads the even-numbered late delays only, in steps of two.
             for (std::int32_t i = 0; i < ReverbEngine::kLateDelays; i += 2) {
                 EXPECT_FLOAT_EQ(engine.lateNetwork->delay(i).line().modulationRate.get(), 1.0f) << i;
                 EXPECT_FLOAT_EQ(engine.lateNetwork->delay(i).line().modulationDepth.get(), 0.0f) << i;
             }
             for (std::int32_t j = 0; j < ReverbEngine::kTaps; ++j)
                 EXPECT_FLOAT_EQ(engine.tapBank->delay(j).line().modulationDepth.get(), 0.0f) << j;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new processor, so parameters it does not name are at their defaults and
        // nothing carries over from the case before.
        KelNProcessor processor(true);
        for (const auto& [index, value] : c.parameters)
            set(processor, index, value);
        apply(processor);
        for (std::int32_t e = 0; e < KelNReverb::kEngines; ++e) {
            SCOPED_TRACE(e);
            c.check(processor.reverbPath().engine(e), processor.reverbPath(), e);
        }
    }
}

TEST(KelNProcessor, tapGainsCarryTheLoopGainAndTheFeeds) {
    KelNProcessor processor(true);
    set(processor, K::kStereoWidth, 1.0f);
    apply(processor);
    for (std::int32_t e = 0; e < KelNReverb::kEngines; ++e) {
        // A tap's mixer gain is expected to be its column gain times its own loop gain, so the
        // loop gain has to be applied once, in the mixer, and not be part of columnGain.
        FeedbackDelayNetwork& taps = *processor.reverbPath().engine(e).tapBank;
        EXPECT_EQ(taps.columnCount(), 6);
        for (std::int32_t i = 0; i < ReverbEngine::kTaps; ++i) {
            const FeedbackDelayNetwork::Delay& d = taps.delay(i);
            EXPECT_NEAR(mixerGainTarget(taps, 0, i), d.columnGain(0) * d.gain(), 1e-6f);
            // Multi-mono: nothing of the other engine's reflections or late sound.
            EXPECT_NEAR(d.columnGain(ReverbEngine::kTapOtherLate), 0.0f, 1e-6f);
            EXPECT_NEAR(d.columnGain(ReverbEngine::kTapOtherReflections), 0.0f, 1e-6f);
        }
    }
}

TEST(KelNProcessor, chunksShrinkBelow44kHzSoThatNoLoopIsReadBeforeItIsWritten) {
    struct Case {
        float rate;
        float character;
        std::int32_t chunk;
    };
    // Rate and Character both matter: at 22050 Hz a Character of 0.3 still permits 256 samples,
    // while 1 brings the chunk down to 132, about 6 ms. At 44100 Hz, 256 samples last only about
    // 5.8 ms, so the full chunk fits.
    for (const Case& c : {Case{44100.0f, 1.0f, 256}, Case{48000.0f, 1.0f, 256}, Case{22050.0f, 0.3f, 256},
                          Case{22050.0f, 1.0f, 132}}) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.character);
        KelNProcessor processor(true);
        // The rate is set before the parameters are applied, so the delay lengths are worked out
        // for it.
        processor.environment().setSampleRate(c.rate);
        set(processor, K::kSpace, 0.0f);
        set(processor, K::kDistance, 0.1f);
        set(processor, K::kCharacter, c.character);
        apply(processor);
        EXPECT_EQ(processor.maximumChunkSize(), c.chunk);
    }
}

TEST(KelNProcessor, predelayFollowsTheHostTempoWhenSynced) {
    struct Case {
        float sync;
        float offset;
        float bpm;
        float predelayMs;
        const char* catches;
    };
    // An eighth at 120 BPM is 60000 / 120 / 2 = 250 ms. At 20 BPM a beat lasts 3000 ms, so the
    // 6000 ms of the second case are two beats, beyond what the line can hold. A tempo of zero or
    // below gives no usable beat length and falls back to the knob.
    for (const Case& c : {Case{2.0f, 0.0f, 120.0f, 250.0f, "1/8 at 120 BPM"},
                          Case{1.0f, 1.0f, 20.0f, 2000.0f, "6000 ms is held at the line's 2000 ms"},
                          Case{0.0f, 0.0f, 20.0f, 50.0f, "free: the Predelay knob"},
                          Case{1.0f, 0.0f, 0.0f, 50.0f, "no tempo: the free predelay"},
                          Case{1.0f, 0.0f, -60.0f, 50.0f, "a negative tempo: the free predelay"}}) {
        SCOPED_TRACE(c.catches);
        KelNProcessor processor(true);
        set(processor, K::kPredelay, 0.5f); // 50 ms
        set(processor, K::kPredelaySync, c.sync);
        set(processor, K::kPredelayOffset, c.offset);
        apply(processor);
        // The tempo comes after apply, so setTransport itself has to bring the new predelay to the
        // channels, with no block played.
        processor.setTransport(c.bpm, 0.0f);
        for (std::int32_t k = 0; k < processor.channelCount(); ++k)
            EXPECT_NEAR(target(processor.kelnChannel(k).predelay->delay), c.predelayMs, 1e-3f);
    }
}

TEST(KelNProcessor, compensationMakesUpForThePostEQWithinSixDecibels) {
    KelNProcessor processor(true);
    auto compensation = [&] { return target(processor.kelnChannel(1).compensation->gain()); };
    // Checked before anything is set: with a flat response the weighted sum is the sum of the
    // weights, which has to be 1 for the gain to be 1.
    EXPECT_NEAR(compensation(), 1.0f, 1e-5f) << "every band off: the weights sum to 1";
    // The start value 0.0 makes the sum run in double, so float rounding does not build up.
    EXPECT_NEAR(std::accumulate(KelNProcessor::loudnessWeights().begin(), KelNProcessor::loudnessWeights().end(), 0.0),
                1.0, 1e-5);

    for (int b = 1; b <= K::kBandCount; ++b) {
        set(processor, K::postBandIndex(b, K::kBandState), 1.0f);
        set(processor, K::postBandIndex(b, K::kPostBandGain), -30.0f);
        set(processor, K::postBandIndex(b, K::kBandQ), 0.0f);
    }
    apply(processor);
    // With every band at -30 dB the loss to make up is far above the limit, so the gain must stop
    // exactly at the cap.
    EXPECT_FLOAT_EQ(compensation(), KelNProcessor::kHighestCompensation) << "+30 dB asked, +6 dB given";
}

// After a sample-rate change the compensation is that of the band designed on the new rate's grid.
TEST(KelNProcessor, compensationIsRecomputedOnTheGridOfANewSampleRate) {
    // Shared by both processors, so that they differ only in whether the sample rate changes after
    // the settings or before them. Band frequencies are stored as log2 of the value in Hz.
    auto configure = [](KelNProcessor& p) {
        set(p, K::postBandIndex(1, K::kBandState), 1.0f);
        set(p, K::postBandIndex(1, K::kBandShape), 4.0f); // High Cut
        set(p, K::postBandIndex(1, K::kBandFrequency), std::log2(3000.0f));
        apply(p);
    };
    KelNProcessor changed(true);
    configure(changed);
    const float at44 = target(changed.kelnChannel(0).compensation->gain());
    // No apply follows, so the rate change itself has to trigger the new compensation.
    changed.environment().setSampleRate(22050.0f);
    KelNProcessor fresh(true);
    fresh.environment().setSampleRate(22050.0f);
    configure(fresh);
    const float at22 = target(fresh.kelnChannel(0).compensation->gain());
    // Guards the comparison below: were the cut not compensated at all, both gains would be 1 and
    // would agree without showing anything.
    EXPECT_GT(at44, 1.01f) << "the cut is made up for";
    EXPECT_NEAR(target(changed.kelnChannel(0).compensation->gain()), at22, 1e-5f);
}

TEST(KelNProcessor, analyzerModeOffDisablesBothSources) {
    KelNProcessor processor(true);
    // One processor goes through the modes in turn, so the closing 0 checks that the sources
    // switch off again after having been on.
    for (const float mode : {0.0f, 1.0f, 2.0f, 0.0f}) {
        set(processor, K::kAnalyzerMode, mode);
        apply(processor);
        for (std::int32_t m = 0; m < 2; ++m)
            EXPECT_EQ(processor.analyser().measurement(m).active.get(), mode != 0.0f) << mode << " " << m;
    }
}

/** Renders blocks of a 0.1 s burst then silence; answers channel 0's output. */
std::vector<float> render(KelNProcessor& p, std::int32_t blocks) {
    constexpr std::int32_t kBlock = 512;
    std::vector<float> in(kBlock), left(kBlock), right(kBlock), out;
    std::int32_t t = 0;
    for (std::int32_t b = 0; b < blocks; ++b) {
        // t runs on across the blocks, so the sine has no jumps at block borders; the burst ends
        // after 4410 samples, within the ninth block.
        for (std::int32_t i = 0; i < kBlock; ++i, ++t)
            in[static_cast<std::size_t>(i)] = t < 4410 ? 0.5f * std::sin(0.05f * static_cast<float>(t)) : 0.0f;
        const float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {left.data(), right.data()};
        p.process(inputs, p.channelCount(), outputs, p.channelCount(), kBlock, nullptr);
        // Collected after each block because process writes over the same buffers in the next one.
        // The right channel is played but not returned.
        out.insert(out.end(), left.begin(), left.end());
    }
    return out;
}

TEST(KelNProcessor, inMonoThePansDoNothing) {
    KelNProcessor plain(false);
    KelNProcessor panned(false);
    // Without modulation the two instances play alike sample for sample.
    for (KelNProcessor* p : {&plain, &panned}) {
        set(*p, K::kMix, 100.0f);
        set(*p, K::kCharacter, 0.0f);
    }
    set(panned, K::kInputPan, 1.0f);
    set(panned, K::kOutputPan, -1.0f);
    // No apply is needed before render, since process takes up queued changes at the start of a
    // block.
    const std::vector<float> a = render(plain, 20);
    const std::vector<float> b = render(panned, 20);
    double energy = 0.0;
    for (float x : a)
        energy += static_cast<double>(x) * x;
    // Two silent outputs would also match, so the reverb must be heard before the comparison
    // counts for anything.
    EXPECT_GT(energy, 1e-3) << "the reverb plays in mono";
    ASSERT_EQ(a.size(), b.size());
    // ASSERT stops at the first differing sample instead of reporting up to 10240 of them.
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a[i], b[i], 1e-6f) << i;
}

TEST(KelNProcessor, aBurstLeavesAFiniteDecayingTail) {
    KelNProcessor processor(true);
    set(processor, K::kMix, 100.0f);
    set(processor, K::kSpace, 0.3f);
    const std::vector<float> out = render(processor, 260); // 3 s
    // Root mean square over count samples from the given one. Each sample read is also checked to
    // be finite, which covers the two windows measured, not the stretch between them.
    auto rms = [&](std::size_t from, std::size_t count) {
        double s = 0.0;
        for (std::size_t i = from; i < from + count; ++i) {
            EXPECT_TRUE(std::isfinite(out[i])) << i;
            s += static_cast<double>(out[i]) * out[i];
        }
        return std::sqrt(s / static_cast<double>(count));
    };
    // The early window is samples 4410 to 8819, right after the burst stops, so it holds the tail
    // and no input. The late one is the last 4410 of 260 * 512 = 133120 samples.
    const double early = rms(4410, 4410);
    const double late = rms(out.size() - 4410, 4410);
    EXPECT_GT(early, 1e-3);
    // A factor of 0.01 in amplitude is 40 dB.
    EXPECT_LT(late, early * 0.01) << "1.25 s of decay fall by far more than 40 dB over 3 s";
}

} // namespace
