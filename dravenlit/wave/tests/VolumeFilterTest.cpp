/*
 * Checks a gain node by pulling blocks of eight samples through it and comparing them with
 * products worked out here or with the address of a known block. The first test runs a table of
 * gain, modulation and mute settings, each in its own environment. The second keeps one filter
 * over three pulls and changes its mute and input between them.
 */
#include "dravenlit/wave/VolumeFilter.h"

#include "dravenlit/wave/Environment.h"

#include "SignalNodes.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using signalnodes::SignalProducer;
using wave::Environment;

namespace {

// Equals the length of the three lists below, so one pull covers the whole signal and the sample
// loop stays inside the block.
constexpr std::int32_t kVolumeChunk = 8;

const std::vector<float> kVolumeSignal = {0.5f, -1.0f, 0.25f, 2.0f, -0.75f, 1.5f, 0.0f, -2.0f};
const std::vector<float> kModulation = {1.0f, 0.5f, 0.25f, 0.0f, -1.0f, 2.0f, 0.75f, 1.0f};
const std::vector<float> kRamp = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};

// Starts muted; a test clears the flag on the object the filter already points to.
struct Muted : VolumeFilter::Mute {
    bool isMuted() const override { return on; }
    bool on = true;
};

} // namespace

TEST(VolumeFilter, scalesByItsGainWithFastPathsForSilenceAndUnity) {
    // Input and silence are told apart by block address, so a correct copy of the samples would
    // still fail; only scaled compares values.
    enum class Expect { scaled, input, silence };
    struct Case {
        std::vector<float> gain;
        bool isGainConstant;
        bool isModulated;
        bool isMuted;
        Expect expect;
        const char* catches;
    };
    // The literal 1.0000001f rounds to the next float above one, 1 + 1.1920929e-7, so that row
    // sits exactly on the tolerance and needs an inclusive comparison.
    const Case cases[] = {
        {{0.5f}, true, false, false, Expect::scaled, "a constant gain"},
        {kRamp, false, false, false, Expect::scaled, "a gain that varies per sample"},
        {{1.0f}, true, false, false, Expect::input, "unity passes the input block on"},
        {{1.0000001f}, true, false, false, Expect::input, "within 1.1920929e-7 of unity"},
        {{1.0f}, false, false, false, Expect::scaled, "a unity value that is not flagged constant"},
        {{0.0f}, true, false, false, Expect::silence, "a constant zero gain"},
        {{1e-7f}, true, true, false, Expect::silence, "within 1.1920929e-7 of zero, modulated or not"},
        {{1.0f}, true, true, false, Expect::scaled, "unity with modulation multiplies by the modulation"},
        {{0.5f}, true, true, false, Expect::scaled, "gain and modulation"},
        {kRamp, false, true, false, Expect::scaled, "a varying gain and modulation"},
        {{0.5f}, true, false, true, Expect::silence, "muted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Environment env;
        SignalProducer in(env, kVolumeSignal);
        SignalProducer gain(env, c.gain, c.isGainConstant);
        SignalProducer modulation(env, kModulation);
        Muted mute;
        VolumeFilter volume(env);
        volume.setInput(&in);
        volume.gain().setProducer(&gain);
        if (c.isModulated) volume.setModulation(&modulation);
        if (c.isMuted) volume.setMute(&mute);

        env.advanceTick();
        const wave::BasicBlock<float>& out = volume.pull(kVolumeChunk);
        switch (c.expect) {
        case Expect::input:
            EXPECT_EQ(&out, &in.outputBlock());
            break;
        case Expect::silence:
            EXPECT_EQ(&out, &env.zeroBlock());
            EXPECT_TRUE(volume.isConstant());
            break;
        case Expect::scaled:
            for (std::size_t i = 0; i < kVolumeSignal.size(); ++i) {
                // The modulo repeats a one-element gain for every sample, while the ramp is read
                // one to one. With ramp and modulation, sample 1 is -1.0 * 0.2 * 0.5 = -0.1. The
                // comparison is exact, without tolerance.
                float expected = kVolumeSignal[i] * c.gain[i % c.gain.size()];
                if (c.isModulated) expected *= kModulation[i];
                EXPECT_EQ(out[static_cast<std::int32_t>(i)], expected) << "sample " << i;
            }
            break;
        }
        // A zero gain still renders the input once, although its output is silence; only muting
        // skips it.
        EXPECT_EQ(in.renders, c.isMuted ? 0 : 1) << "a muted node does not render its input";
    }
}

TEST(VolumeFilter, startsAtUnityInTheDefaultRangeAndUnmutesWhenThePredicateSaysSo) {
    Environment env;
    SignalProducer in(env, kVolumeSignal);
    VolumeFilter volume(env);
    volume.setInput(&in);
    EXPECT_EQ(volume.gain().parameter().target(), 1.0f);
    EXPECT_EQ(volume.gain().parameter().minimum(), 0.0f);
    EXPECT_EQ(volume.gain().parameter().maximum(), 1.0f);
    EXPECT_EQ(volume.modulation(), nullptr);

    Muted mute;
    volume.setMute(&mute);
    env.advanceTick();
    EXPECT_EQ(&volume.pull(kVolumeChunk), &env.zeroBlock());
    env.advance(kVolumeChunk, 0);

    // No second setMute call follows, so the filter has to ask the predicate again on the next
    // pull.
    mute.on = false;
    env.advanceTick();
    const wave::BasicBlock<float>& unmuted = volume.pull(kVolumeChunk);
    EXPECT_EQ(&unmuted, &in.outputBlock());
    env.advance(kVolumeChunk, 0);

    volume.setInput(nullptr);
    env.advanceTick();
    const wave::BasicBlock<float>& out = volume.pull(kVolumeChunk);
    EXPECT_EQ(&out, &env.zeroBlock()) << "no input reads silence and passes it on at unity";
}
