// The channel kernels as the effect runs them: the bands' cascade, the gains, polarity and bypass, both
// precisions, and a change of sample rate.
#include "products/pelm-eq/PelmEqKernel.h"
#include "products/pelm-eq/tests/PelmTesting.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using pelm::PelmEqKernel;
using vst2::testing::ScriptedHost;
using namespace pelm::testing;

// Instances are opened at this rate and gains are worked out from it, so both sides must use the
// same constant or a probe tone would land on another frequency than the one named.
constexpr double kKernelRate = 44100.0;

// The callback plays on the same instance each time it is called, so settings made before the call
// hold for the whole measurement. It assumes an instance opened at kKernelRate.
double instanceGainDb(Instance& fx, double hz) {
    return gainDbAt(hz, kKernelRate, [&](const std::vector<double>& in) { return playFloat(fx, in); });
}

// The seed is fixed, so two calls with the same arguments give the same samples and a failing
// frame can be found again. With the default amplitude the samples lie from -0.5 up to, but not
// including, 0.5.
std::vector<double> noise(std::size_t frames, double amplitude = 0.5) {
    std::vector<double> samples(frames);
    std::uint32_t seed = 7;
    for (double& s : samples) {
        // Unsigned arithmetic wraps at 32 bits, which is what keeps this generator going. Its low
        // bits repeat after short periods, so the next line drops the lowest eight.
        seed = seed * 1664525u + 1013904223u;
        // The 24 bits left run from 0 to 16777215. Divided by 8388608 they cover 0 to just under
        // 2, and less 1 they are centred on zero: 4194304 gives 0.5 - 1 = -0.5, then -0.25 at
        // amplitude 0.5.
        s = amplitude * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
    }
    return samples;
}

TEST(PelmEqKernel, liftsEachBandAtTwelveDecibelsByTwelveAtItsCentre) {
    ScriptedHost host;
    for (std::size_t band = 0; band < PelmEqKernel::kCentresHz.size(); ++band) {
        const double centre = PelmEqKernel::kCentresHz[band];
        SCOPED_TRACE(centre);
        // A new instance for each band leaves the other bands at their defaults and the filters
        // without history, so the gain read belongs to this band alone.
        Instance fx(static_cast<float>(kKernelRate));
        // A band's place in kCentresHz is also its parameter index.
        fx.set(static_cast<VstInt32>(band), bandValue(12.0));
        EXPECT_NEAR(instanceGainDb(fx, centre), 12.0, 0.01);
    }
}

TEST(PelmEqKernel, sumsTenOverlappingPeaksWithEveryBandAtTwelveDecibels) {
    ScriptedHost host;
    // The first and last bands are left out only as places to measure. They are still raised
    // below, and their skirts count in the sums.
    const std::vector<double> centres(PelmEqKernel::kCentresHz.begin() + 1,
                                      PelmEqKernel::kCentresHz.end() - 1);
    const auto gainsOf = [&](Instance& fx) {
        return gainsDbAt(centres, kKernelRate,
                         [&](const std::vector<double>& in) { return playFloat(fx, in); });
    };
    // Each band alone, measured at every centre from 63 Hz to 8 kHz: the cascade's gain in dB is their sum.
    std::vector<double> sums(centres.size(), 0.0);
    for (int band = 0; band < PelmEqKernel::kBands; ++band) {
        Instance fx(static_cast<float>(kKernelRate));
        fx.set(band, bandValue(12.0));
        const std::vector<double> alone = gainsOf(fx);
        for (std::size_t at = 0; at < centres.size(); ++at)
            sums[at] += alone[at];
    }
    // The second pass raises all the bands in one instance, where the signal goes through them in
    // series. Factors in series multiply, so their decibels add.
    Instance fx(static_cast<float>(kKernelRate));
    for (int band = 0; band < PelmEqKernel::kBands; ++band)
        fx.set(band, bandValue(12.0));
    const std::vector<double> measured = gainsOf(fx);
    for (std::size_t at = 0; at < centres.size(); ++at) {
        SCOPED_TRACE(centres[at]);
        // The sum gathers the measuring error of every single-band pass, so the tolerance is twice
        // that of the single-band test.
        EXPECT_NEAR(measured[at], sums[at], 0.02);
        EXPECT_GT(measured[at], 12.5) << "the neighbours' skirts add to the band's own peak: not a flat +12";
    }
}

TEST(PelmEqKernel, scalesByTheInputAndOutputGainsAndInvertsThePolarityExactly) {
    ScriptedHost host;
    const std::vector<double> in = noise(4096);
    {
        Instance fx(static_cast<float>(kKernelRate));
        fx.set(kPhaseInvert, 1.0f);
        const std::vector<double> out = playFloat(fx, in);
        // The buffer handed to the effect holds floats, so the expected value is rounded to float
        // before it is negated. A sign change loses nothing, which allows an exact comparison. It
        // also proves that bands and gains at their defaults leave each sample untouched.
        for (std::size_t n = 0; n < in.size(); ++n)
            ASSERT_EQ(out[n], -static_cast<double>(static_cast<float>(in[n]))) << "frame " << n;
    }
    struct GainCase {
        VstInt32 index;
        float value;
        double expectedDb;
    };
    // The gain parameters run linearly over 40 dB: 0 gives -20, 1 gives 20, and 0.75 gives 0.75 *
    // 40 - 20 = 10. At 20 dB the factor is 10, so noise near 0.5 comes out near 5 and the test
    // also fails if the output is clipped at full scale.
    for (const GainCase& c : {GainCase{kInputGain, 1.0f, 20.0}, GainCase{kOutputGain, 0.0f, -20.0},
                              GainCase{kInputGain, 0.75f, 10.0}}) {
        SCOPED_TRACE(c.index);
        Instance fx(static_cast<float>(kKernelRate));
        fx.set(c.index, c.value);
        const std::vector<double> out = playFloat(fx, in);
        for (std::size_t n = 0; n < in.size(); ++n)
            ASSERT_NEAR(out[n], std::pow(10.0, c.expectedDb / 20.0) * in[n], 1e-5) << "frame " << n;
    }
}

TEST(PelmEqKernel, bypassCopiesOrAddsTheInputIgnoringGainsAndPolarity) {
    ScriptedHost host;
    Instance fx(static_cast<float>(kKernelRate));
    // A band, both gains and the polarity are moved from their defaults first, so any of them
    // still at work under bypass would change the samples.
    fx.set(5, bandValue(12.0));
    fx.set(kInputGain, 1.0f);
    fx.set(kOutputGain, 0.9f);
    fx.set(kPhaseInvert, 1.0f);
    fx.set(kBypass, 1.0f);
    // The output starts at 0.25 rather than zero, because on a zeroed buffer adding and copying
    // would look alike.
    std::vector<float> in(512), out(512, 0.25f);
    for (std::size_t n = 0; n < in.size(); ++n)
        in[n] = 0.5f * std::sin(0.01f * static_cast<float>(n));
    float* ins[2] = {in.data(), in.data()};
    std::vector<float> right(512, 0.25f);
    float* outs[2] = {out.data(), right.data()};
    fx.record()->process(fx.record(), ins, outs, 512);
    for (std::size_t n = 0; n < in.size(); ++n)
        ASSERT_EQ(out[n], 0.25f + in[n]) << "the accumulating form adds the input, frame " << n;
    // The output still holds 0.25 plus the input from the call before, so a form that added here
    // would be caught too.
    fx.record()->processReplacing(fx.record(), ins, outs, 512);
    EXPECT_EQ(out, in) << "the replacing form copies it";
    // The same pointers serve as input and output. The expected samples are copied beforehand,
    // since the call may write over the ones it reads.
    float* inPlace[2] = {in.data(), right.data()};
    const std::vector<float> before = in;
    fx.record()->processReplacing(fx.record(), inPlace, inPlace, 512);
    EXPECT_EQ(in, before) << "in place, the buffer stays as it is";
}

TEST(PelmEqKernel, playsInPlaceAndAddingAsIntoABufferOfItsOwn) {
    ScriptedHost host;
    const std::vector<double> signal = noise(2100);
    const std::vector<float> in(signal.begin(), signal.end());
    // Bands 0, 3, 6 and so on are raised by 10 dB and the rest lowered by 4.5, so boosts and cuts
    // both take part in the cascade.
    const auto setUp = [](Instance& fx) {
        for (int band = 0; band < PelmEqKernel::kBands; ++band)
            fx.set(band, bandValue(band % 3 == 0 ? 10.0 : -4.5));
        fx.set(kOutputGain, 0.4f);
    };
    // Blocks longer than the kernel's runs, and one shorter, so that runs end inside blocks.
    constexpr std::size_t kBlocks[] = {700, 700, 100, 600};
    // The block lengths add up to 2100, the length of the signal, and must go on doing so: less
    // would leave a tail unplayed, more would run past the buffers. The offset moves on so that
    // each block continues where the last one ended.
    const auto playBlocks = [&](auto&& playOne) {
        std::size_t at = 0;
        for (const std::size_t n : kBlocks) {
            playOne(at, static_cast<VstInt32>(n));
            at += n;
        }
    };
    // Filter history carries over from block to block, so each way of playing needs an instance of
    // its own, with the same settings and the same cuts, or the outputs could not be compared.
    Instance separate(static_cast<float>(kKernelRate));
    Instance inPlace(static_cast<float>(kKernelRate));
    Instance adding(static_cast<float>(kKernelRate));
    for (Instance* fx : {&separate, &inPlace, &adding})
        setUp(*fx);
    std::vector<float> expected(in.size()), right(in.size()), rightOut(in.size());
    playBlocks([&](std::size_t at, VstInt32 n) {
        // The call takes pointers to non-const samples, hence the cast. The same input is read
        // again by the adding pass, so the comparison relies on the effect not writing to it. The
        // right channel is silent and is not compared.
        float* ins[2] = {const_cast<float*>(in.data()) + at, right.data() + at};
        float* outs[2] = {expected.data() + at, rightOut.data() + at};
        separate.record()->processReplacing(separate.record(), ins, outs, n);
    });
    std::vector<float> buffer = in;
    playBlocks([&](std::size_t at, VstInt32 n) {
        float* both[2] = {buffer.data() + at, right.data() + at};
        inPlace.record()->processReplacing(inPlace.record(), both, both, n);
    });
    EXPECT_EQ(buffer, expected) << "in place";
    std::vector<float> sum(in.size(), 0.25f);
    playBlocks([&](std::size_t at, VstInt32 n) {
        float* ins[2] = {const_cast<float*>(in.data()) + at, right.data() + at};
        float* outs[2] = {sum.data() + at, rightOut.data() + at};
        adding.record()->process(adding.record(), ins, outs, n);
    });
    // Adding to a buffer may round at another step than this sum does, so the two are compared
    // closely and not bit for bit.
    for (std::size_t n = 0; n < in.size(); ++n)
        ASSERT_NEAR(sum[n], 0.25f + expected[n], 1e-6f) << "adding, frame " << n;
}

TEST(PelmEqKernel, playsTheSameInBothPrecisionsWithinFloatRounding) {
    ScriptedHost host;
    const std::vector<double> in = noise(16384);
    std::vector<double> asFloats(in.size()), asDoubles(in.size());
    const auto setUp = [](Instance& fx) {
        for (int band = 0; band < PelmEqKernel::kBands; ++band)
            fx.set(band, bandValue(band % 2 == 0 ? 9.0 : -7.5));
        fx.set(kInputGain, 0.6f);
        fx.set(kOutputGain, 0.45f);
    };
    // Both instances get the same float values, one as floats and one as doubles, so a difference
    // can only come from the processing and not from the input.
    std::vector<double> rounded(in.size());
    for (std::size_t n = 0; n < in.size(); ++n)
        rounded[n] = static_cast<float>(in[n]);
    {
        Instance fx(static_cast<float>(kKernelRate));
        setUp(fx);
        asFloats = playFloat(fx, rounded);
    }
    {
        Instance fx(static_cast<float>(kKernelRate));
        setUp(fx);
        asDoubles = playDouble(fx, rounded);
    }
    // The tolerance follows the loudest sample. 6e-8 is just above 2^-24, the largest relative
    // error of rounding a double to float once, so a peak of 2.0 allows 1.2e-7. Filters run in
    // float would build up more than that.
    double peak = 0.0;
    for (const double s : asDoubles)
        peak = std::max(peak, std::fabs(s));
    for (std::size_t n = 0; n < in.size(); ++n)
        ASSERT_NEAR(asFloats[n], asDoubles[n], peak * 6e-8) << "frame " << n;
}

TEST(PelmEqKernel, designsEveryBandAgainForANewSampleRate) {
    ScriptedHost host;
    Instance fx(44100.0f);
    fx.set(5, bandValue(12.0));
    fx.play(std::vector<float>(512)); // the band is designed for 44.1 kHz
    // A VST 2 host changes the sample rate while the effect is switched off, so the test switches
    // off, sets the rate and switches on again, in that order.
    fx.dispatch(effMainsChanged, 0, 0);
    fx.dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    fx.dispatch(effMainsChanged, 0, 1);
    // A band left with its 44.1 kHz coefficients would peak near 2.2 kHz.
    const double gain =
        gainDbAt(1000.0, 96000.0, [&](const std::vector<double>& in) { return playFloat(fx, in); });
    // Old coefficients would move the peak to 1000 * 96000 / 44100 = 2177 Hz, and the gain at 1000
    // Hz would fall well short of 12. The measurement names 96000 itself, because instanceGainDb
    // is tied to kKernelRate.
    EXPECT_NEAR(gain, 12.0, 0.01);
}

} // namespace
