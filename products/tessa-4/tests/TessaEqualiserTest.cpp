/*
 * Checks the equaliser's sound, first through the plug-in and then on the bare Equaliser. The
 * first group plays tones and noise through an Instance and compares levels with the designed
 * responses, glides and meter decay. One test writes parameters from a second thread while audio
 * runs. The last group feeds two equalisers alike, one in blocks and one frame by frame, and
 * demands bit-equal samples and states. There both read one ParameterState whose change flags are
 * used up by the equaliser that takes them, so the flags are set anew for each.
 */
#include "products/tessa-4/tests/TessaTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace {

using namespace tessa4;
using tessa4::testing::db;
using tessa4::testing::Instance;
using tessa4::testing::normalisedFrequency;
using tessa4::testing::normalisedGain;
using tessa4::testing::rms;
using tessa4::testing::sine;
using vst2::testing::ScriptedHost;

// The generator starts from the given seed at each call, so equal arguments give equal noise and a
// failure can be repeated. Different seeds give the two channels signals that cannot be mistaken
// for each other.
std::vector<float> noise(std::size_t frames, unsigned seed = 7) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> range(-0.5f, 0.5f);
    std::vector<float> out(frames);
    for (float& x : out)
        x = range(generator);
    return out;
}

TEST(TessaEqualiser, glidesOverTenSmootherTimeConstantsAndLimitsFrequenciesBelowNyquist) {
    struct Case {
        float rate;
        int length;
        double wanted, designed;
        const char* catches;
    };
    // The length is fs / 63 * 10 rounded to the nearest frame: 48000 gives 7619.05 and so 7619. A
    // glide thus lasts about 159 ms at each rate. Frequencies are held at fs / 2.205, which is
    // exactly 20 kHz at 44100 and bites only at lower rates.
    const Case cases[] = {
        {44100.0f, 7000, 20000.0, 20000.0, "fs / 63 x 10, and 20 kHz stays under 44100 / 2.205"},
        {48000.0f, 7619, 1000.0, 1000.0, "the length follows the rate"},
        {32000.0f, 5079, 18000.0, 32000.0 / 2.205, "18 kHz at 32 kHz is designed at about 14512 Hz"},
        {96000.0f, 15238, 20000.0, 20000.0, "a higher rate learnt at resume"},
    };
    ScriptedHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // The second argument asks for the single resume here; the rate has to be known by then
        // for the length to be right.
        Instance fx(c.rate, false);
        EXPECT_EQ(fx.effect->processing().smoothLength(), c.length);
        EXPECT_NEAR(fx.effect->processing().limitedFrequency(c.wanted), c.designed, 1e-9);
    }
    EXPECT_NEAR(32000.0 / 2.205, 14512.47, 0.01);
}

// The same tone is played after one resume and after two. After one, the output gain is still
// rising from nothing, so sample 40 stays under a twentieth of the input. After two, the smoothers
// have already run to their targets and the tone comes out at full level from the first block on.
TEST(TessaEqualiser, warmsUpAtTheSecondResumeOnly) {
    ScriptedHost host;
    const std::vector<float> tone = sine(440.0, 44100.0, 512);
    {
        Instance once(44100.0f, false);
        const auto out = once.play(tone);
        // The output gain glides up from a cleared smoother: the first block starts near silence.
        EXPECT_LT(std::fabs(out[0][40]), 0.05 * std::fabs(tone[40]));
    }
    {
        Instance twice(44100.0f, true);
        const auto out = twice.play(tone);
        EXPECT_NEAR(out[0][40], tone[40], 1e-3);
        EXPECT_NEAR(out[1][300], tone[300], 1e-3);
    }
}

TEST(TessaEqualiser, passesFullResetWithOnlyTheDither) {
    ScriptedHost host;
    Instance fx;
    fx.settle();
    const std::vector<float> in = noise(4096);
    const auto out = fx.play(in);
    // The differences are taken in double, so that the subtraction adds no rounding of its own to
    // an error of less than 1e-7.
    double worst = 0.0;
    for (std::size_t i = 0; i < in.size(); ++i)
        worst = std::max({worst, std::fabs(double(out[0][i]) - in[i]), std::fabs(double(out[1][i]) - in[i])});
    EXPECT_LT(worst, 3e-8 + 6e-8) << "dither and single-precision rounding only";
    // A cut that is off has order 0 and runs no section, which is a condition for the input coming
    // through this exactly.
    EXPECT_EQ(fx.effect->processing().channel(0).lowCut.order, 0);
}

// At 0 dB the gain is 1 and a band's numerator and denominator are the same, so it has to pass its
// input unchanged. That must hold for any Q, shelf or type, since these only alter terms which
// stand in both.
TEST(TessaEqualiser, passesABandAtZeroDecibelsWhateverItsQShapeAndType) {
    struct Case {
        int band;
        float q, shelf, type;
        const char* catches;
    };
    const Case cases[] = {
        {0, 0.0f, 0.0f, 1.0f, "a wide peak of type 1"},
        {0, 1.0f, 1.0f, 0.66f, "the low shelf at its steepest"},
        {2, 1.0f, 0.0f, 0.33f, "a narrow peak of type 3"},
        {3, 0.3f, 0.0f, 0.0f, "type 4 divides Q by ten"},
        {4, 0.2f, 1.0f, 0.0f, "the high shelf"},
    };
    ScriptedHost host;
    const std::vector<float> in = noise(4096, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Instance fx;
        fx.set(kQ1 + c.band, c.q);
        fx.set(kQ1 + c.band + kChannelParameters, c.q);
        // Band 4 is the one the high shelf switch acts on and band 0 the one for the low shelf.
        // For bands 2 and 3 the shelf value is 0, so the switch stays off.
        fx.set(c.band == 4 ? kHighShelf : kLowShelf, c.shelf);
        fx.set(kEqType, c.type);
        fx.set(kOn1 + c.band, 1.0f);
        // Lets the glides started by these settings end first; the comparison is meant for the
        // steady band.
        fx.settle();
        const auto out = fx.play(in);
        double worst = 0.0;
        for (std::size_t i = 0; i < in.size(); ++i)
            worst = std::max(worst, std::fabs(double(out[0][i]) - in[i]));
        EXPECT_LT(worst, 1e-7);
    }
}

TEST(TessaEqualiser, glidesABandSwitchedOnToItsGainInsteadOfStepping) {
    ScriptedHost host;
    Instance fx;
    fx.settle();
    const double centre = frequency(kFreq1 + 2, 0.5);
    // 7000 frames at 44100 Hz. The tone runs for twice as long, so the second half shows the level
    // after the glide.
    const int n = fx.effect->processing().smoothLength();
    fx.set(kGain1 + 2, normalisedGain(6.0));
    fx.set(kGain1 + 2 + kChannelParameters, normalisedGain(6.0));
    fx.set(kOn1 + 2, 1.0f);
    // 10 ms at 44100 Hz. The 14000 frames hold 31 whole windows; the frames left over at the end
    // are not measured.
    const std::size_t window = 441;
    const std::vector<float> tone = sine(centre, 44100.0, static_cast<std::size_t>(2 * n));
    const auto out = fx.play(tone);
    std::vector<double> gains;
    for (std::size_t at = 0; at + window <= tone.size(); at += window)
        gains.push_back(db(rms(out[0], at, at + window) / rms(tone, at, at + window)));
    EXPECT_LT(gains.front(), 2.5) << "no step at the switch";
    // Each window may fall short of the one before by 0.02 dB, since a window does not hold a
    // whole number of the tone's periods and its measured level ripples slightly.
    for (std::size_t i = 1; i < gains.size(); ++i)
        EXPECT_GE(gains[i], gains[i - 1] - 0.02) << "window " << i;
    // Of 31 windows this is number 7, frames 3087 to 3527, which lies well inside the 7000 frames
    // of the glide.
    EXPECT_GT(gains[gains.size() / 4], 1.0) << "still on its way a quarter through";
    // The gain factor is 100 to the power of the value, over 10, so a value v means 40 * v - 20
    // dB; 0.65 gives the 6 dB.
    EXPECT_NEAR(gains.back(), 20.0 * std::log10(std::pow(100.0, normalisedGain(6.0)) / 10.0), 0.05);
}

TEST(TessaEqualiser, measuresTheDesignedResponses) {
    struct Case {
        std::vector<std::pair<int, float>> settings;
        double hz, expectedDb, tolerance;
        const char* catches;
    };
    // Expected levels follow from the orders. One octave beyond the corner a cut of order 8 loses
    // about 48 dB and one of order 4 about 24 dB; the tolerance of 1 dB leaves room for how the
    // digital filter departs from that. A first-order cut passes 1 / sqrt(2) at its corner, which
    // is -3.01 dB.
    const Case cases[] = {
        {{{kFreq1 + 2, normalisedFrequency(kFreq1 + 2, 1000.0)}, {kGain1 + 2, 0.8f}, {kOn1 + 2, 1.0f}},
         1000.0, 12.0, 0.05, "band 3 at +12 dB and 1 kHz"},
        {{{kFreqLowCut, normalisedFrequency(kFreqLowCut, 100.0)}, {kLowSlope, 1.0f}},
         50.0, -48.0, 1.0, "a 48 dB/oct low cut at 100 Hz, one octave below"},
        {{{kFreqHighCut, normalisedFrequency(kFreqHighCut, 2000.0)}, {kHighSlope, 0.75f}},
         4000.0, -24.0, 1.0, "a 24 dB/oct high cut at 2 kHz, one octave above"},
        {{{kFreqLowCut, normalisedFrequency(kFreqLowCut, 200.0)}, {kLowSlope, 0.25f}},
         200.0, -3.01, 0.1, "a 6 dB/oct low cut at its corner"},
        {{{kGainOut, normalisedGain(-6.0)}}, 1000.0, -6.0, 0.01, "the output gain"},
    };
    ScriptedHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Instance fx;
        for (const auto& [k, v] : c.settings) {
            fx.set(k, v);
            // Channel parameters go to the right channel as well, since both outputs are measured.
            // Slopes and switches lie above them, are shared and have no twin.
            if (k < kChannelParameters) fx.set(k + kChannelParameters, v);
        }
        fx.settle();
        const std::vector<float> tone = sine(c.hz, 44100.0, 44100);
        const auto out = fx.play(tone);
        // Measures the second half second of the tone, after the filter's response to its start
        // has died away. At these frequencies that span holds a whole number of periods, 25 of
        // them at 50 Hz, so the level is not skewed by a cut-off period.
        EXPECT_NEAR(db(rms(out[0], 22050, 44100) / rms(tone, 22050, 44100)), c.expectedDb, c.tolerance);
        EXPECT_NEAR(db(rms(out[1], 22050, 44100) / rms(tone, 22050, 44100)), c.expectedDb, c.tolerance);
    }
}

TEST(TessaEqualiser, runsNoSectionForACutThatIsOffAndClearsACutsStatesOnASlopeChange) {
    ScriptedHost host;
    Instance fx;
    // A reference into the running equaliser, so each check below sees the state that the last
    // block left.
    const auto& cut = fx.effect->processing().channel(1).lowCut;
    fx.play(noise(2048));
    EXPECT_EQ(cut.order, 0);
    for (const auto& s : cut.sections)
        EXPECT_EQ(s.w1, 0.0) << "an off cut's sections never run";
    fx.set(kLowSlope, 0.75f); // 24 dB/oct
    fx.play(noise(2048));
    EXPECT_EQ(cut.order, 4);
    // The second section's state shows that the whole cut runs, not just its first section.
    EXPECT_NE(cut.sections[1].w1, 0.0);
    fx.set(kLowSlope, 0.5f); // 12 dB/oct
    float scratch[2] = {};
    float* buffers[2] = {&scratch[0], &scratch[1]};
    // A block of no frames takes up the new slope without running a sample. With even one frame of
    // input the cleared states could have filled again before they are read.
    fx.record()->processReplacing(fx.record(), buffers, buffers, 0); // the block start takes the change up
    EXPECT_EQ(cut.order, 2);
    for (const auto& s : cut.sections)
        EXPECT_EQ(s.w1 + s.w2, 0.0) << "the slope change cleared the states";
}

TEST(TessaEqualiser, decaysAFullScaleClickOnTheMeterToOneOverEIn200Milliseconds) {
    ScriptedHost host;
    Instance fx;
    fx.settle();
    // A single full-scale frame: the meter has to reach it at once, whereas its fall takes time.
    fx.play({1.0f});
    EXPECT_NEAR(fx.effect->meterLevel(0), 1.0f, 1e-4) << "instant rise";
    // 8820 silent frames are 200 ms at 44100 Hz, after which the level has to be down to 1 / e,
    // about 0.368.
    fx.play(std::vector<float>(8820));
    EXPECT_NEAR(fx.effect->meterLevel(0), std::exp(-1.0), 2e-3);
    EXPECT_NEAR(fx.effect->meterLevel(1), std::exp(-1.0), 2e-3);
    // effMainsChanged with the value 0 switches the plug-in off.
    fx.dispatch(effMainsChanged, 0, 0);
    EXPECT_EQ(fx.effect->meterLevel(0), 0.0f) << "suspend clears the meters";
}

} // namespace

namespace {

// The host's interface thread writes parameters, reads displays and feeds the editor's values while its audio
// thread plays: every value that crosses is atomic (run under ThreadSanitizer too).
TEST(TessaEqualiser, takesParametersFromAnotherThreadWhilePlaying) {
    ScriptedHost host;
    Instance fx;
    std::atomic<bool> isDone{false};
    // The buffers belong to this thread alone. What the two threads share is the plug-in and
    // isDone.
    std::thread audio([&] {
        const std::vector<float> in = noise(512, 3);
        std::vector<float> left(512), right(512);
        float* ins[2] = {const_cast<float*>(in.data()), const_cast<float*>(in.data())};
        float* outs[2] = {left.data(), right.data()};
        // Ends after 200 blocks or as soon as the other side has finished, so the join below does
        // not wait longer than it has to.
        for (int block = 0; block < 200 && !isDone.load(); ++block)
            fx.record()->processReplacing(fx.record(), ins, outs, 512);
    });
    float meters = 0.0f;
    for (int i = 0; i < 400; ++i) {
        // The index walks through the parameters again and again while the value steps through
        // sixths from 0 to 1, so both ends of the range occur, and switches and slopes change
        // while audio plays.
        fx.set(i % kParameterCount, static_cast<float>(i % 7) / 6.0f);
        char text[64];
        fx.dispatch(effGetParamDisplay, i % kParameterCount, 0, text);
        // Adding the values up makes use of what was read, and lets the last check find a level
        // that is not a finite number.
        meters += fx.effect->meterLevel(i & 1) + fx.effect->currentValues()[0];
        if (fx.effect->takeRefreshRequest()) meters += 0.0f;
    }
    isDone.store(true);
    // The thread uses fx and isDone, which are destroyed at the end of this scope, so it has to
    // have ended by then.
    audio.join();
    EXPECT_TRUE(std::isfinite(meters));
}

} // namespace

namespace {

// A block where nothing glides runs both channels side by side: it, and a gliding block after it, must give
// the very samples and states that frame-by-frame processing gives, in the wide form and in the narrow one.
TEST(TessaEqualiser, playsSteadyAndGlidingBlocksAsFrameByFrameProcessingDoes) {
    for (const bool isNarrow : {false, true}) {
        SCOPED_TRACE(isNarrow ? "128-bit form" : "the processor's widest form");
        ParameterState parameters;
        for (int i = 0; i < kParameterCount; ++i)
            parameters.values[static_cast<std::size_t>(i)].store(factoryValue(1, i));
        // Gives the right channel another gain, 16 dB, than program 1 gives the left one, so that
        // a mix-up of the two lanes would change the samples.
        parameters.values[kGain1 + 2 + kChannelParameters].store(0.9f);
        parameters.values[kOn1 + 3].store(1.0f);
        parameters.values[kHighSlope].store(0.25f); // first order
        // Both read the same parameters and get the same second argument, so a difference in the
        // output can only come from the way the frames are run.
        Equaliser blocks(parameters, 99), frames(parameters, 99);
        if (isNarrow) blocks.useNarrowRegisters();
        // Brings both to the same steady state. The flags are marked inside the loop because the
        // first equaliser uses them up, and twice the smoothing length makes sure that each glide
        // has ended before the steady block is compared.
        for (Equaliser* e : {&blocks, &frames}) {
            e->setSampleRate(48000.0);
            parameters.markAll();
            e->resume();
            e->updateTargets();
            float l = 0, r = 0;
            for (int i = 0; i < 2 * e->smoothLength(); ++i)
                e->processFrame(0.1f, -0.1f, l, r);
        }
        const std::vector<float> in = noise(700, 5);
        std::vector<float> left(in.size()), right(in.size());
        blocks.processBlock(in.data(), in.data(), left.data(), right.data(), static_cast<int>(in.size()),
                            false);
        for (std::size_t i = 0; i < in.size(); ++i) {
            float l = 0, r = 0;
            frames.processFrame(in[i], in[i], l, r);
            // Compared exactly and not within a tolerance: the block form has to do the same
            // arithmetic in the same order, down to the last bit.
            ASSERT_EQ(left[i], l) << i;
            ASSERT_EQ(right[i], r) << i;
        }
        EXPECT_EQ(blocks.channel(1).highCut.sections[0].w1, frames.channel(1).highCut.sections[0].w1);
        EXPECT_EQ(blocks.channel(0).bands[3].section.w2, frames.channel(0).bands[3].section.w2);
        EXPECT_EQ(blocks.channel(1).lowCut.order, 8);

        // And while every section glides (a band switched off glides out).
        parameters.values[kOn1 + 3].store(0.0f);
        parameters.values[kGain1 + 4].store(0.2f);
        parameters.markAll();
        // With no frames, processBlock only takes up the new targets. That is the counterpart of
        // frames.updateTargets, so both glides start at the same frame.
        blocks.processBlock(in.data(), in.data(), left.data(), right.data(), 0, false);
        // The call before used the flags up, so they are set again for the other equaliser. It has
        // to take them before the next processBlock, which would otherwise find them and take the
        // changes up a second time.
        parameters.markAll();
        frames.updateTargets();
        blocks.processBlock(in.data(), in.data(), left.data(), right.data(), static_cast<int>(in.size()),
                            false);
        for (std::size_t i = 0; i < in.size(); ++i) {
            float l = 0, r = 0;
            frames.processFrame(in[i], in[i], l, r);
            ASSERT_EQ(left[i], l) << i;
            ASSERT_EQ(right[i], r) << i;
        }
        // 700 frames are less than the 7619 of a glide at 48 kHz, so the band that was switched
        // off still has to be gliding here. This proves that the comparison above ran over gliding
        // sections.
        EXPECT_GT(blocks.channel(0).bands[3].glide, 0);
        EXPECT_EQ(blocks.channel(0).bands[3].section.w1, frames.channel(0).bands[3].section.w1);
    }
}

} // namespace

namespace {

// A block runs in stretches that end where a glide does, one channel's sections gliding while the other's
// stay: such blocks too must give the very samples and states that frame-by-frame processing gives.
TEST(TessaEqualiser, playsBlocksWhereAGlideEndsOrOneChannelGlidesAsFrameByFrameProcessingDoes) {
    // Each case is a list of index and new value; an index with kChannelParameters added belongs
    // to the right channel.
    struct Case {
        std::vector<std::pair<int, float>> changes;
        const char* catches;
    };
    const Case cases[] = {
        {{{kGain1 + 1, 0.7f}}, "only the left channel's band glides"},
        {{{kFreqHighCut + kChannelParameters, 0.4f}}, "only the right channel's high cut glides"},
        {{{kFreqLowCut, 0.6f}, {kQHighCut + kChannelParameters, 0.9f}}, "each channel's other cut glides"},
        {{{kOn1 + 3, 0.0f}}, "a band switched off glides out, then no longer runs"},
        {{{kGainOut, 0.3f}, {kFreq1 + 2 + kChannelParameters, 0.2f}},
         "the left output and a right band glide"},
    };
    // Separate noise for each side, so that a section which takes the other channel's lane is
    // noticed.
    const std::vector<float> inLeft = noise(1000, 13), inRight = noise(1000, 17);
    for (const Case& c : cases)
        for (const bool isNarrow : {false, true}) {
            SCOPED_TRACE(c.catches);
            SCOPED_TRACE(isNarrow ? "128-bit form" : "the processor's widest form");
            ParameterState parameters;
            for (int i = 0; i < kParameterCount; ++i)
                parameters.values[static_cast<std::size_t>(i)].store(factoryValue(1, i));
            // Switches bands 2 to 4 on, so that there are steady sections beside the gliding ones
            // in each case.
            for (int b = 1; b < 4; ++b)
                parameters.values[static_cast<std::size_t>(kOn1 + b)].store(1.0f);
            parameters.values[kHighSlope].store(0.5f);
            Equaliser blocks(parameters, 21), frames(parameters, 21);
            if (isNarrow) blocks.useNarrowRegisters();
            for (Equaliser* e : {&blocks, &frames}) {
                // The low rate makes a glide short, 1270 frames instead of 7000 at 44100 Hz, which
                // lets its end fall inside a block of moderate length.
                e->setSampleRate(8000.0);
                parameters.markAll();
                e->resume();
                e->updateTargets();
                float l = 0, r = 0;
                // Two glide lengths, 2540 frames, so that both equalisers are steady before the
                // case's changes arrive.
                for (int i = 0; i < 2 * e->smoothLength(); ++i)
                    e->processFrame(0.1f, -0.1f, l, r);
            }
            for (const auto& [k, v] : c.changes)
                parameters.values[static_cast<std::size_t>(k)].store(v);
            for (Equaliser* e : {&blocks, &frames}) {
                // Marks just the changed parameters, so the other sections stay steady. Done once
                // for each equaliser, as updateTargets takes the flags away.
                for (const auto& change : c.changes)
                    parameters.changed[static_cast<std::size_t>(change.first)].store(true);
                e->updateTargets();
            }
            ASSERT_EQ(blocks.smoothLength(), 1270) << "the glide ends inside the second block";
            std::vector<float> left(inLeft.size()), right(inLeft.size());
            // The first 1000 frames glide throughout. The second block glides for another 270
            // frames and is steady from there, so it has to be split at that point without a
            // sample going wrong.
            for (int block = 0; block < 2; ++block) {
                blocks.processBlock(inLeft.data(), inRight.data(), left.data(), right.data(),
                                    static_cast<int>(inLeft.size()), false);
                for (std::size_t i = 0; i < inLeft.size(); ++i) {
                    float l = 0, r = 0;
                    frames.processFrame(inLeft[i], inRight[i], l, r);
                    ASSERT_EQ(left[i], l) << block << " " << i;
                    ASSERT_EQ(right[i], r) << block << " " << i;
                }
            }
            // Equal samples could still hide states that differ and would be heard later, so the
            // coefficients, the smoothers' outputs and the sections' stored values are compared as
            // well.
            for (int ch = 0; ch < 2; ++ch) {
                const Equaliser::Channel& b = blocks.channel(ch);
                const Equaliser::Channel& f = frames.channel(ch);
                EXPECT_EQ(b.highCut.glide, 0);
                EXPECT_EQ(b.highCut.sections[0].a1, f.highCut.sections[0].a1);
                EXPECT_EQ(b.lowCut.sections[3].w2, f.lowCut.sections[3].w2);
                for (std::size_t k = 0; k < 5; ++k) {
                    // The glide counts have run out on both channels, including the one that never
                    // changed, so the second block did reach the end of the glide.
                    EXPECT_EQ(b.bands[k].glide, 0);
                    EXPECT_EQ(b.bands[k].gain.y, f.bands[k].gain.y);
                    EXPECT_EQ(b.bands[k].section.w1, f.bands[k].section.w1);
                    EXPECT_EQ(b.bands[k].section.b0, f.bands[k].section.b0);
                }
                EXPECT_EQ(b.output.gain.y, f.output.gain.y);
            }
        }
}

} // namespace

namespace {

// A glide whose smoothers have settled (their next step leaves their state bit for bit as it is) is designed
// once for its stretch instead of on every frame: values sent again, one channel's alone, a gain moving over a
// settled shape, beside moving glides, must still give the very samples and states of frame-by-frame
// processing.
TEST(TessaEqualiser, playsGlidesOfSettledSmoothersAsFrameByFrameProcessingDoes) {
    struct Case {
        // An index of -1 stands for every parameter. It comes with a negative value, so it is
        // never used as an index into the values.
        std::vector<std::pair<int, float>> changes; // the value sent, or the same again when it is negative
        const char* catches;
    };
    const int rightOffset = kChannelParameters;
    const Case cases[] = {
        {{{-1, -1.0f}}, "every value sent again"},
        {{{kGain1 + 2 + rightOffset, -1.0f}, {kFreqLowCut + rightOffset, -1.0f}, {kGainOut + rightOffset, -1.0f}},
         "only the right channel's band, low cut and output glide, settled"},
        {{{kGain1 + 2, 0.8f}, {kGain1 + 2 + rightOffset, -1.0f}}, "a band's left gain moves, its right lane settled"},
        {{{kGain1 + 1, 0.3f}, {kGainOut, 0.7f}, {kQHighCut, -1.0f}},
         "a gain moves over its settled shape, a settled cut and a moving output beside it"},
        {{{kFreq1 + 3 + rightOffset, 0.4f}, {kOn1 + 4, -1.0f}, {kFreqHighCut, 0.2f}},
         "a moving band and cut beside a settled band"},
    };
    const std::vector<float> inLeft = noise(1500, 23), inRight = noise(1500, 29);
    for (const Case& c : cases)
        for (const bool isNarrow : {false, true}) {
            SCOPED_TRACE(c.catches);
            SCOPED_TRACE(isNarrow ? "128-bit form" : "the processor's widest form");
            ParameterState parameters;
            for (int i = 0; i < kParameterCount; ++i)
                parameters.values[static_cast<std::size_t>(i)].store(factoryValue(1, i));
            // With each band on, the settled and the moving glides stand beside each other in the
            // same block, which is where a section could be designed too seldom.
            for (int b = 0; b < 5; ++b)
                parameters.values[static_cast<std::size_t>(kOn1 + b)].store(1.0f);
            parameters.values[kEqType].store(2.0f / 3.0f); // Type2: a band's Q does not follow its gain
            parameters.values[kLowSlope].store(0.75f);     // four sections
            parameters.values[kHighSlope].store(1.0f);     // eight
            Equaliser blocks(parameters, 5), frames(parameters, 5);
            if (isNarrow) blocks.useNarrowRegisters();
            // Smoothers step only while they glide: six glides to the same values, sixty time constants, settle
            // every one of them (as a host sending a value again on every block does).
            for (Equaliser* e : {&blocks, &frames}) {
                e->setSampleRate(8000.0);
                parameters.markAll();
                e->resume();
                float l = 0, r = 0;
                for (int glide = 0; glide < 6; ++glide) {
                    // Marking unchanged values starts a glide all the same. Its smoothers go on
                    // from where they were and come closer to the target each time, until a
                    // further step no longer alters a bit.
                    parameters.markAll();
                    e->updateTargets();
                    for (int i = 0; i < e->smoothLength(); ++i)
                        e->processFrame(0.1f, -0.1f, l, r);
                }
            }
            // Negative values are skipped, so the parameter keeps what it has and is merely marked
            // as changed below: it glides without moving.
            for (const auto& [k, v] : c.changes)
                if (v >= 0.0f) parameters.values[static_cast<std::size_t>(k)].store(v);
            for (Equaliser* e : {&blocks, &frames}) {
                for (const auto& change : c.changes)
                    if (change.first < 0) parameters.markAll();
                    else parameters.changed[static_cast<std::size_t>(change.first)].store(true);
                // Started directly and not by a block, so both equalisers begin their glides at
                // the same frame with the same targets.
                e->updateTargets();
            }
            std::vector<float> left(inLeft.size()), right(inLeft.size());
            // The glide of 1270 frames ends inside the second block.
            for (const int length : {700, 800}) {
                blocks.processBlock(inLeft.data(), inRight.data(), left.data(), right.data(), length, false);
                for (std::size_t i = 0; i < static_cast<std::size_t>(length); ++i) {
                    float l = 0, r = 0;
                    frames.processFrame(inLeft[i], inRight[i], l, r);
                    ASSERT_EQ(left[i], l) << length << " " << i;
                    ASSERT_EQ(right[i], r) << length << " " << i;
                }
            }
            for (int ch = 0; ch < 2; ++ch) {
                const Equaliser::Channel& b = blocks.channel(ch);
                const Equaliser::Channel& f = frames.channel(ch);
                // The coefficients count most here. A settled glide is designed once for a whole
                // stretch, and that one design has to equal the last of the designs made on every
                // frame.
                for (std::size_t k = 0; k < 4; ++k) {
                    EXPECT_EQ(b.lowCut.sections[k].a2, f.lowCut.sections[k].a2);
                    EXPECT_EQ(b.lowCut.sections[k].w1, f.lowCut.sections[k].w1);
                    EXPECT_EQ(b.highCut.sections[k].b1, f.highCut.sections[k].b1);
                    EXPECT_EQ(b.highCut.sections[k].w2, f.highCut.sections[k].w2);
                }
                EXPECT_EQ(b.lowCut.k.y, f.lowCut.k.y);
                EXPECT_EQ(b.highCut.stage.w1, f.highCut.stage.w1);
                for (std::size_t k = 0; k < 5; ++k) {
                    EXPECT_EQ(b.bands[k].section.b0, f.bands[k].section.b0);
                    EXPECT_EQ(b.bands[k].section.a1, f.bands[k].section.a1);
                    EXPECT_EQ(b.bands[k].gain.y, f.bands[k].gain.y);
                    // The Q smoother's own state is compared too: leaving out its steps is right
                    // only if they would not have changed it.
                    EXPECT_EQ(b.bands[k].q.w1, f.bands[k].q.w1);
                }
                EXPECT_EQ(b.output.gain.y, f.output.gain.y);
            }
        }
}

} // namespace

namespace {

// The wide form holds two sections a register (the last register's second pair of lanes unused when their
// number is odd) and runs the first and last steps of a stretch, where sections wait for frames, on their
// own: every number of sections from none to thirteen, gliding and then steady, in blocks of one frame to
// many, gives the very samples and states that frame-by-frame processing gives.
TEST(TessaEqualiser, playsEveryNumberOfSectionsInBlocksOfAnyLengthAsFrameByFrameProcessingDoes) {
    const std::vector<float> inLeft = noise(1400, 41), inRight = noise(1400, 43);
    // The lengths add up to 1400, the length of the noise, so one pass through the list uses them
    // all. They mix blocks shorter than the number of sections with long ones; the glide of 1270
    // frames ends inside the block of 700, which begins at frame 612.
    const int lengths[] = {1, 3, 11, 12, 13, 40, 530, 2, 700, 88};
    // The three loops make 60 combinations. The fullest has four sections in each cut and five
    // bands, which is thirteen; the emptiest has none, and there only the output stage is left to
    // run.
    for (const float lowSlope :
         {1.0f, 0.75f, 0.5f, 0.25f, 0.0f}) // 4, 2, 1 (second order), 1 (first), 0 sections
        for (const float highSlope : {1.0f, 0.25f, 0.0f})
            for (const int bandsOn : {0, 1, 4, 5}) {
                SCOPED_TRACE(::testing::Message()
                             << "slopes " << lowSlope << " " << highSlope << ", bands on " << bandsOn);
                ParameterState parameters;
                for (int i = 0; i < kParameterCount; ++i)
                    parameters.values[static_cast<std::size_t>(i)].store(factoryValue(1, i));
                // Written for all five bands, off as well as on, because program 1's own switches
                // would otherwise change the number of sections.
                for (int b = 0; b < 5; ++b)
                    parameters.values[static_cast<std::size_t>(kOn1 + b)].store(b < bandsOn ? 1.0f : 0.0f);
                parameters.values[kLowSlope].store(lowSlope);
                parameters.values[kHighSlope].store(highSlope);
                Equaliser blocks(parameters, 3), frames(parameters, 3);
                for (Equaliser* e : {&blocks, &frames}) {
                    e->setSampleRate(8000.0);
                    parameters.markAll();
                    e->resume();
                    e->updateTargets();
                    float l = 0, r = 0;
                    // Runs both past their first glide, so that the one started below is the same
                    // for each number of sections.
                    for (int i = 0; i < 2 * e->smoothLength(); ++i)
                        e->processFrame(0.1f, -0.1f, l, r);
                }
                // Every section glides over the first 1270 frames, then stays.
                for (int k : {kGain1, kGain1 + 4, kFreqLowCut, kFreqHighCut + kChannelParameters})
                    parameters.values[static_cast<std::size_t>(k)].store(0.3f);
                for (Equaliser* e : {&blocks, &frames}) {
                    parameters.markAll();
                    e->updateTargets();
                }
                std::vector<float> left(inLeft.size()), right(inLeft.size());
                std::size_t done = 0;
                for (std::size_t b = 0; done < inLeft.size(); ++b) {
                    // Takes the next length from the list and goes back to its start when the list
                    // is used up, but never takes more frames than remain. A block can therefore
                    // not read or write beyond the end of the buffers.
                    const auto length = std::min(static_cast<std::size_t>(lengths[b % std::size(lengths)]),
                                                 inLeft.size() - done);
                    // The pointers move on with done, so the blocks join up to one unbroken
                    // signal. A section that loses a frame or runs one twice at a block's edge
                    // shifts what follows and is found below.
                    blocks.processBlock(inLeft.data() + done, inRight.data() + done, left.data() + done,
                                        right.data() + done, static_cast<int>(length), false);
                    done += length;
                }
                // The frame-by-frame side can run after all the blocks are done, since it has its
                // own states and the parameters no longer change.
                for (std::size_t i = 0; i < inLeft.size(); ++i) {
                    float l = 0, r = 0;
                    frames.processFrame(inLeft[i], inRight[i], l, r);
                    ASSERT_EQ(left[i], l) << i;
                    ASSERT_EQ(right[i], r) << i;
                }
                // Looks at one section of each kind. Where the combination leaves that section
                // out, its state still has to match, so the wide form must not write into lanes
                // that hold no section.
                for (int ch = 0; ch < 2; ++ch) {
                    EXPECT_EQ(blocks.channel(ch).lowCut.sections[1].w1,
                              frames.channel(ch).lowCut.sections[1].w1);
                    EXPECT_EQ(blocks.channel(ch).highCut.sections[0].w2,
                              frames.channel(ch).highCut.sections[0].w2);
                    EXPECT_EQ(blocks.channel(ch).bands[4].section.w1, frames.channel(ch).bands[4].section.w1);
                }
            }
}

} // namespace
