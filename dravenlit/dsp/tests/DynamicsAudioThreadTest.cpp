/*
 * Runs the dynamics nodes and the level meter for 600 blocks at a time under a real-time probe,
 * expecting no allocation, no lock and, where they can be trapped, no system call. One generated
 * tone feeds every node under test, directly or through another node. Each test builds and wires
 * its graph first and puts only the block loop into a lambda, which keeps the setup out of the
 * probed work. In that loop advanceTick comes before the pulls and advance ends the block.
 */
#include "dravenlit/dsp/Capacitor.h"
#include "dravenlit/dsp/Detector.h"
#include "dravenlit/dsp/LevelMeter.h"
#include "dravenlit/dsp/PeakHold.h"
#include "dravenlit/dsp/SafetyLimiter.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Source.h"

#include "AudioThreadChecks.h"
#include "RealTimeProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>

namespace {

/** A tone whose level wanders over 100 dB and back, with stretches of silence; computed in place. */
class WanderingTone : public wave::Source {
public:
    explicit WanderingTone(wave::Environment& env) : Source(env, 0) {}

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        for (std::int32_t i = 0; i < count; ++i, ++n) {
            // The fixed 48000 has to agree with the rate the tests set on the environment.
            const double t = static_cast<double>(n) / 48000.0;
            // The level runs from -100 dB to +10 dB, a peak amplitude of about 3.16. At n = 0 the
            // slow sine is 0, so the exponent is (-100 + 55) / 20 = -2.25 and the amplitude about
            // 0.0056.
            const double level = std::pow(10.0, (-100.0 + 110.0 * (0.5 + 0.5 * std::sin(t * 2.1))) / 20.0);
            // Samples 60000 to 79999 of every 140000 are exact zeros.
            const bool isSilent = (n / 20000) % 7 == 3;
            (*block)[i] = isSilent ? 0.0f : static_cast<float>(level * std::sin(t * 2630.0));
        }
        // A block that lies wholly in a silent stretch is marked as varying too.
        setConstant(false);
    }

private:
    // Only render() moves this count, so an environment reset leaves the tone where it was.
    std::int64_t n = 0;
};

struct SmallRest : Capacitor::RestValueSource {
    double restValue() const override { return 0.05; }
};

// Three seconds of a wandering tone through every dynamics node while every control moves: purposes,
// domains and knee styles switch (resetting the gate), times and hold ramp, the environment resets.
TEST(DynamicsAudioThread, processesWithoutAllocatingLockingOrCallingTheSystem) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    WanderingTone tone(env);
    Detector detector(env);
    detector.setInput(&tone);
    PeakHold hold(env);
    hold.setInput(&tone);
    Capacitor follower(env);
    follower.setInput(&hold);
    Capacitor partner(env);
    partner.setInput(&detector);
    follower.setPartner(&partner);
    const double curveValues[4] = {0.001, 0.002, 0.0, -0.001};
    const Capacitor::CurveTable curve{0.2, 0.0, 4, curveValues};
    // The table and the rest source are handed over by address, so they are locals that outlive
    // the last pull.
    follower.setCurveTable(&curve);
    const SmallRest rest;
    follower.setRestValueSource(&rest);
    SafetyLimiter limiter(env);
    limiter.setInput(&tone);

    const std::int32_t chunk = env.maxBlockSize();
    // Gathers samples from every output, so that one check at the end can tell whether a NaN or
    // infinity turned up among them.
    double sum = 0.0;
    const auto work = [&] {
        const Detector::Purpose purposes[] = {Detector::Purpose::compress, Detector::Purpose::expand,
                                              Detector::Purpose::upwardExpand};
        for (std::int32_t k = 0; k < 600; ++k) {
            if (k % 40 == 0) {
                // Steps run from 0 to 14, and the differing moduli keep the controls from
                // switching in lockstep. At k = 200, step 5 gives upwardExpand, decibels, a
                // quadratic knee, threshold -40, ratio 100 and autoRelease on.
                const std::int32_t step = k / 40;
                detector.purpose.set(purposes[step % 3]);
                detector.gainChangeDomain.set(step % 2 == 0 ? GainChangeDomain::linearGain
                                                            : GainChangeDomain::decibels);
                detector.kneeStyle.set(step % 5 == 4 ? Detector::KneeStyle::proportional
                                                     : Detector::KneeStyle::quadratic);
                detector.fullScaleInput.set(step % 7 == 6);
                detector.threshold.assign(-60.0f + static_cast<float>(step % 4) * 20.0f);
                detector.ratio.assign(step % 3 == 0 ? 1.0f : (step % 3 == 1 ? 4.0f : 100.0f));
                detector.kneeWidth.assign(static_cast<float>(step % 4) * 10.0f);
                detector.range.assign(step % 2 == 0 ? 180.0f : 0.0f);
                detector.rangeKneeWidth.assign(static_cast<float>(step % 3) * 15.0f);
                detector.hysteresis.assign(static_cast<float>(step % 4) * 10.0f);
                hold.holdTime.assign(step % 3 == 0 ? 0.0f : (step % 3 == 1 ? 50.0f : 12.5f));
                follower.attackTime.assign(step % 2 == 0 ? 0.0f : 0.01f);
                follower.releaseTime.assign(step % 3 == 0 ? 0.0f : 0.3f);
                follower.attackBlend.assign(step % 2 == 0 ? 1.0f : 0.2f);
                follower.releaseBlend.assign(step % 3 == 0 ? 1.0f : 0.5f);
                follower.attackCurve.assign(step % 4 == 1 ? 1.0f : 0.0f);
                follower.releaseCurve.assign(step % 4 == 2 ? -1.0f : 0.0f);
                follower.releaseOnset.assign(step % 5 == 3 ? 0.05f : 0.0f);
                follower.autoRelease.set(step % 6 == 5);
                limiter.threshold.set(step % 2 == 0 ? -6.0f : -20.0f);
                limiter.holdTime.set(step % 3 == 0 ? 0.0f : 50.0f);
                limiter.attackTime.set(step % 2 == 0 ? 0.0f : 5.0f);
                limiter.releaseTime.set(step % 4 == 0 ? 0.0f : 400.0f);
            }
            // Block 300 is halfway through step 7, so the reset does not coincide with a change of
            // controls.
            if (k == 300) env.reset(wave::Environment::kResetAll);
            env.advanceTick();
            sum += detector.pull(chunk)[chunk - 1];
            sum += follower.pull(chunk)[0];
            sum += partner.pull(chunk)[chunk / 2];
            sum += limiter.pull(chunk)[chunk - 1];
            env.advance(chunk, 0);
        }
    };
    const realtime::Report report = realtime::runAsAudioThread(work, kAudioThreadLimit);
    EXPECT_EQ(report.allocations, 0u);
    EXPECT_EQ(report.locks, 0u);
    // Without trapping, a count of zero would prove nothing.
    if (report.systemCallsTrapped) {
        EXPECT_EQ(report.systemCalls, 0u) << "first: " << report.firstSystemCall;
    }
    // A NaN or infinity once added cannot be cancelled by later finite terms.
    EXPECT_TRUE(std::isfinite(sum));
}

// The meter renders from the process list and publishes every block, through resets and a change of its
// setting made on the reader's side between blocks.
TEST(DynamicsAudioThread, measuresLevelsWithoutAllocatingLockingOrCallingTheSystem) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    WanderingTone tone(env);
    LevelMeter meter(env);
    meter.setInput(&tone);

    const std::int32_t chunk = env.maxBlockSize();
    const auto work = [&] {
        for (std::int32_t k = 0; k < 600; ++k) {
            // Resets at k = 50, 150 and so on to 550, six in each run.
            if (k % 100 == 50) env.reset(wave::Environment::kResetAll);
            env.advanceTick();
            // Nothing is pulled here: advancing the environment is what makes the meter render.
            env.advance(chunk, 0);
        }
    };
    // The order matters: the level read after the loop has to come from the run that measured
    // minima.
    for (const LevelMeter::Detection d : {LevelMeter::Detection::maximum, LevelMeter::Detection::minimum}) {
        meter.detection.set(d);
        const realtime::Report report = realtime::runAsAudioThread(work, kAudioThreadLimit);
        EXPECT_EQ(report.allocations, 0u);
        EXPECT_EQ(report.locks, 0u);
        if (report.systemCallsTrapped) {
            EXPECT_EQ(report.systemCalls, 0u) << "first: " << report.firstSystemCall;
        }
    }
    EXPECT_LT(meter.level(LevelMeter::kExtremeLevel), 6.0f) << "minima were measured";
}

} // namespace
