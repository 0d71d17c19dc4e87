/*
 * Runs filter design and response filling under realtime::runAsAudioThread and checks both that
 * the run is real-time safe and that the numbers are finite. Each test builds its objects and
 * arrays first, puts just the calls under test into a lambda and passes the report of that run to
 * expectRealTimeSafe. The results are examined afterwards, outside the watched run, so the checks
 * themselves cannot disturb the report.
 */
#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/dsp/BiquadDesign.h"
#include "dravenlit/dsp/EQFrequencyResponses.h"

#include "AudioThreadChecks.h"
#include "RealTimeProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

// Every band design and every response fill runs on the audio thread: none may allocate, lock or call the
// system, whatever shape, order, calculation or form.
namespace {

constexpr std::int32_t kPoints = 257;

TEST(FilterDesignAudioThread, designsEveryShapeWithoutAllocatingLockingOrCallingTheSystem) {
    AnalogFilterPrototype prototype;
    wave::BiquadCoefficients records[AnalogFilterPrototype::kMaxSections];
    // Gathers one coefficient and one magnitude per design. A NaN or an infinity stays non-finite
    // through later additions, so a single check at the end covers every value added.
    double sum = 0.0;
    const auto work = [&] {
        for (std::int32_t shape = 0; shape < AnalogFilterPrototype::kShapeCount; ++shape)
            for (const std::int32_t order : {1, 2, 3, 8, 16})
                for (const std::int32_t calculation : {0, 1})
                    for (const bool isStateVariable : {false, true}) {
                        prototype.design(AnalogFilterPrototype::Butterworth,
                                         static_cast<AnalogFilterPrototype::Shape>(shape), order, 0.9F, 2.5F);
                        prototype.setFrequency(0.3, 1.0 / 0.3);
                        wave::computeDigitalCoefficients(prototype, records, calculation, isStateVariable);
                        sum += records[0].c[0] + prototype.magnitudeSquared(0.2);
                    }
        // The loop above designs Butterworth bands only; this adds one elliptic low-pass of order
        // 12.
        prototype.design(AnalogFilterPrototype::Elliptic, AnalogFilterPrototype::LowPass, 12, 0.7F, 1.0F);
        prototype.setFrequency(0.3, 1.0 / 0.3);
        wave::computeDigitalCoefficients(prototype, records, 0, false);
        sum += records[0].c[0];
    };
    expectRealTimeSafe(realtime::runAsAudioThread(work, kAudioThreadLimit));
    EXPECT_TRUE(std::isfinite(sum));
}

TEST(FilterDesignAudioThread, fillsTheBandSourcesAndTheCorrectionWithoutAllocating) {
    DiscreteFrequencyResponseSource::Mapping mapping(false, 22050.0F, kPoints - 1, 0.0F);
    // Rounded up to a multiple of four: 257 points give (257 + 3) & ~3 = 260 floats. With a step
    // of pi / 256, index 256 lands on pi and the three spare entries lie just past it.
    std::vector<float> grid((kPoints + 3) & ~3);
    for (std::size_t i = 0; i < grid.size(); ++i)
        grid[i] = static_cast<float>(std::numbers::pi * static_cast<double>(i) / (kPoints - 1));
    AnalogFilterPrototype prototype;
    prototype.design(AnalogFilterPrototype::Butterworth, AnalogFilterPrototype::Bell, 4, 2.0F, 4.0F);
    prototype.setFrequency(0.5, 2.0);
    EQMagnitudeResponse magnitude(mapping, grid.data(), prototype);
    EQAnalogResponse analog(mapping, grid.data(), prototype);
    EQBiquadResponse biquad(mapping, grid.data(), prototype);
    // The biquad response is the correction's denominator below, so its records are filled before
    // the watched run reads them.
    wave::computeDigitalCoefficients(prototype, biquad.records, 0, false);
    NaturalPhaseFrequencyResponseSource correction(mapping);
    correction.addNumerator(analog);
    correction.addDenominator(biquad);
    // The caller's arrays are made before the audio thread reads into them.
    std::vector<float> magnitudes((kPoints + 3) & ~3);
    std::vector<std::complex<float>> values(kPoints);

    const auto work = [&] {
        magnitude.magnitudesSquaredAt(0, magnitudes.data(), kPoints);
        correction.responsesAt(0, values.data(), kPoints);
    };
    expectRealTimeSafe(realtime::runAsAudioThread(work, kAudioThreadLimit));
    for (const std::complex<float>& value : values)
        ASSERT_TRUE(std::isfinite(value.real()) && std::isfinite(value.imag()));
}

} // namespace
