/*
 * Converts a time limit in milliseconds into a delay line of that many samples and reads it
 * through a fade. The limit itself is kept in milliseconds, so reset can size the line again from
 * the environment's sample rate, and setMaximumTime stores a new limit and goes through the same
 * reset.
 */
#include "products/kel-n/nodes/DelayLineBase.h"

#include "dravenlit/wave/Environment.h"

#include <cmath>

namespace {
constexpr double kSecondsPerMs = 0.001;
}

std::int32_t DelayLineBase::samplesFor(float ms, float sampleRate) {
    const double samples = static_cast<double>(ms) * kSecondsPerMs * static_cast<double>(sampleRate);
    // The negated test also catches a NaN, whose cast to an integer would be undefined; the cap
    // below does the same for huge values. Fractions are dropped: 1.5 ms at 44100 Hz is 66.15, so
    // 66 samples.
    if (!(samples > 0.0)) return 0;
    if (samples >= static_cast<double>(wave::Delay::kLargestMaximumDelay)) return wave::Delay::kLargestMaximumDelay;
    return static_cast<std::int32_t>(samples);
}

DelayLineBase::DelayLineBase(wave::Environment& env, float maximumTimeMs, bool isFeedback)
    : DelayFilterBase(env, samplesFor(maximumTimeMs, env.sampleRate())), scratch(&env),
      timeLimitMs(maximumTimeMs), feedback(isFeedback) {
    if (feedback) {
        setMode(kFeedback);
        // The feedback pass writes the chunk's input after every consumer has read the line.
        setProcessPriority(0);
    }
    joinResetList();
}

DelayLineBase::DelayLineBase(const DelayLineBase& other)
    : DelayLineBase(other.environment, other.timeLimitMs, other.feedback) {}

void DelayLineBase::reset() {
    delayLine().setMaximumDelay(samplesFor(timeLimitMs, environment.sampleRate()));
    fade.restart();
}

void DelayLineBase::setMaximumTime(float ms) {
    if (!(ms > 0.0f) || !std::isfinite(ms)) return;
    timeLimitMs = ms;
    reset();
}

void DelayLineBase::readCrossfaded(std::int32_t delay, float* out, std::int32_t count) {
    fade.read(delayLine(), delay, environment.sampleRate(), out, scratch.data(), count);
}
