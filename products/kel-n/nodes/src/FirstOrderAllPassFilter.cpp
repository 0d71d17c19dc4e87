/*
 * A first-order all-pass filter whose corner follows a frequency input given as log2 of Hz.
 * computeCoefficients pulls that input for the chunk, calls design where the value has moved, and
 * hands the target processor a series of segments, each with the coefficients valid for it. The
 * last designed frequency and invert state carry over between chunks, so a steady input costs no
 * new design.
 */
#include "products/kel-n/nodes/FirstOrderAllPassFilter.h"

#include "dravenlit/dsp/BiquadDesign.h"
#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr float kNoChange = 1.1920929e-7f;
constexpr float kHighestPrewarp = 3.1315928f;
} // namespace

FirstOrderAllPassFilter::FirstOrderAllPassFilter(wave::Environment& env)
    : BiquadFilter(env, 1, kShortestRun), frequency(env, 10.0f) {
    frequency.parameter().setRange(0.0f, 15.0f);
    // One first-order all-pass section normalised to 1 rad/s.
    prototype.design(AnalogFilterPrototype::Butterworth, AnalogFilterPrototype::AllPass, 1, 1.0f, 1.0f);
}

void FirstOrderAllPassFilter::design(float log2Hz) {
    const double f = std::exp2(static_cast<double>(log2Hz));
    const double w = 2.0 * std::numbers::pi * f / static_cast<double>(environment.sampleRate());
    // Keeps the angle just below pi, where the tangent of its half would run off to infinity. An
    // input of 15 means 32768 Hz, which at a rate of 48000 gives w of about 4.29 and is held here.
    const float k = std::tan(std::min(static_cast<float>(w), kHighestPrewarp) * 0.5f);
    wave::BiquadCoefficients record;
    wave::bilinearSection(prototype.sections[0], record, static_cast<double>(k), false);
    std::copy(record.c, record.c + 5, coefficients);
    if (invert.get()) {
        for (std::int32_t i = 0; i < 3; ++i)
            coefficients[i] = -coefficients[i];
    }
    ++designs;
}

void FirstOrderAllPassFilter::computeCoefficients(std::int32_t count, BiquadProcessor& target) {
    wave::Producer& frequencySource = frequency.producer();
    const float* v = frequencySource.pull(count).data();
    if (invert.get() != lastInvert) {
        lastInvert = invert.get();
        // This lies outside the parameter's range of 0 to 15, so the comparison below sees a
        // change and designs again with the new sign.
        lastFrequency = -1.0f;
    }
    if (frequencySource.isConstant()) {
        if (std::fabs(v[0] - lastFrequency) > kNoChange) {
            lastFrequency = v[0];
            design(lastFrequency);
        }
        target.appendSegment(count, coefficients, 1.0f);
        return;
    }
    std::int32_t committed = 0;
    for (std::int32_t i = 0; i < count; i += kShortestRun) {
        // Looked at only every kShortestRun samples, so a change in between waits for the next
        // step. The negated test also skips a NaN, keeping the last design.
        if (!(std::fabs(v[i] - lastFrequency) > kNoChange)) continue;
        // The stretch before the change is queued first, since design overwrites the coefficients
        // it needs. A change at sample 0 has no such stretch and queues nothing.
        if (i > committed) {
            target.appendSegment(i - committed, coefficients, 1.0f);
            committed = i;
        }
        lastFrequency = v[i];
        design(lastFrequency);
    }
    target.appendSegment(count - committed, coefficients, 1.0f);
}
