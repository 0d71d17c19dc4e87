/*
 * Turns the signal at its input into a gain curve. A detector, a hold stage and an attack/release
 * follower run in series, and each pulls from the one before it. The constructor wires the chain
 * and copies the initial settings into it; later changes reach the inner stages through
 * propertyChanged.
 */
#include "dravenlit/dsp/SafetyLimiter.h"

#include "dravenlit/wave/Environment.h"

namespace {

constexpr float kSecondsPerMs = 0.001f;

} // namespace

SafetyLimiter::SafetyLimiter(wave::Environment& env)
    : Filter(env), forwarder(env, &forwarded), limitDetector(env), hold(env), follower(env) {
    limitDetector.gainChangeDomain.set(GainChangeDomain::linearGain);
    limitDetector.purpose.set(Detector::Purpose::compress);
    limitDetector.ratio.assign(Detector::kInfiniteRatio);
    limitDetector.threshold.assign(threshold.get());
    limitDetector.setInput(&forwarder);
    hold.holdTime.assign(holdTime.get());
    hold.setInput(&limitDetector);
    // The follower's times are set in seconds here, so an attackTime of 5 arrives as 0.005. The
    // hold time above is passed on unscaled.
    follower.attackTime.assign(attackTime.get() * kSecondsPerMs);
    follower.releaseTime.assign(releaseTime.get() * kSecondsPerMs);
    follower.setInput(&hold);
}

void SafetyLimiter::propertyChanged(AbstractProperty& property) {
    if (&property == &attackTime)
        follower.attackTime.assign(attackTime.get() * kSecondsPerMs);
    else if (&property == &releaseTime)
        follower.releaseTime.assign(releaseTime.get() * kSecondsPerMs);
    else if (&property == &holdTime)
        hold.holdTime.assign(holdTime.get());
    else if (&property == &threshold)
        limitDetector.threshold.assign(threshold.get());
}

void SafetyLimiter::process(const wave::BasicBlock<float>&, wave::BasicBlock<float>& out, std::int32_t count,
                            std::int32_t) {
    // The chain reads the limiter's own input through the forwarder; it was pulled for this tick already.
    forwarded = input();
    const float* reduction = follower.pull(count).data();
    float* gain = out.data();
    // The follower delivers a reduction, not a gain: 0 leaves the gain at 1, and 0.25 gives 0.75.
    for (std::int32_t i = 0; i < count; ++i)
        gain[i] = 1.0f - reduction[i];
    setConstant(follower.isConstant());
}
