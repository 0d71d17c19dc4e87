/*
 * Pulls five equaliser bands through 400 blocks inside the real-time probe while their parameters
 * jump, then expects its report to count nothing. Two sine sources feed the bands, and everything
 * is built before the probed lambda starts, so only per-block work is measured. Each pass sets
 * parameters, advances the tick, pulls the bands, then moves the environment on by one block.
 */
#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Source.h"

#include "AudioThreadChecks.h"
#include "RealTimeProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>

// Every block of a band runs on the audio thread: designing, linking, fading, switching structure and
// processing may not allocate, lock or call the system, whatever the parameters do meanwhile.
namespace {

constexpr std::int32_t kBlock = 256;

/** A sine in the block, continued from block to block; nothing here allocates once built. */
class Tone : public wave::Source {
public:
    Tone(wave::Environment& env, float step) : Source(env, 0), increment(step) {}

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        for (std::int32_t i = 0; i < count; ++i) {
            (*block)[i] = 0.5f * std::sin(phase);
            // Wrapping at one turn keeps the phase small, so adding the increment loses no float
            // precision over a long run.
            phase = std::fmod(phase + increment, 6.2831853f);
        }
    }

private:
    float phase = 0.0f;
    float increment;
};

TEST(BiquadAudioThread, processesBandsWithChangingParametersWithoutAllocatingLockingOrCallingTheSystem) {
    wave::Environment env;
    Tone leftTone(env, 0.05f), rightTone(env, 0.07f);
    EQFilter left(env, 8, 1), right(env, 8, 1), dynamic(env, 8, 1), coarse(env, 8, 4);
    // Copied while left has neither partner nor input, so the copy is given its own input below.
    EQFilter copy(left);
    left.setPartner(&right);
    right.setPartner(&left);
    left.setInput(&leftTone);
    right.setInput(&rightTone);
    dynamic.setInput(&leftTone);
    coarse.setInput(&rightTone);
    copy.setInput(&leftTone);
    dynamic.sampleAccurateGain.set(true);
    float sum = 0.0f;

    const auto work = [&] {
        for (std::int32_t block = 0; block < 400; ++block) {
            const auto t = static_cast<float>(block);
            for (EQFilter* band : {&left, &right, &dynamic, &coarse, &copy}) {
                // Climbs slowly from 5.02 at block 1 to 12.98 at block 399, with a jump to 15 on
                // every 50th block.
                band->frequency.parameter().setTarget(block % 50 == 0 ? 15.0f : 5.0f + 0.02f * t, -1.0f);
                band->gain.parameter().setTarget(30.0f * std::sin(0.05f * t), block % 7 == 0 ? 0.0f : -1.0f);
                band->q.parameter().setTarget(block % 40 < 20 ? 0.025f : 40.0f, -1.0f);
            }
            if (block % 60 == 10) {
                left.shape.set(static_cast<AnalogFilterPrototype::Shape>(block % 12));
                right.shape.set(left.shape.get());
                coarse.slope.set(static_cast<EQFilter::Slope>(block % 10));
                dynamic.coefficientCalculation.set(static_cast<EQFilter::CoefficientCalculation>(block % 3));
            }
            if (block % 90 == 30) {
                left.enabled.set(!left.enabled.get());
                dynamic.sampleAccurateGain.set(!dynamic.sampleAccurateGain.get());
            }
            // Follows left 45 blocks after its toggle: switched at block 120, copied at 165, so
            // the partners disagree in between.
            if (block % 90 == 75) right.enabled.set(left.enabled.get());
            // Runs inside the probed work, so the reset must meet the same limits as processing.
            if (block == 200) env.reset(wave::Environment::kResetAll);
            env.advanceTick();
            for (EQFilter* band : {&left, &right, &dynamic, &coarse}) {
                const wave::BasicBlock<float>& out = band->pull(kBlock);
                sum += out[0] + out[kBlock - 1];
            }
            if (block % 2 == 0) sum += copy.pull(kBlock)[3]; // the copy shares the left band's run buffers
            env.advance(kBlock, 0);
        }
    };
    expectRealTimeSafe(realtime::runAsAudioThread(work, kAudioThreadLimit));
    // A NaN or infinity in a summed sample cannot cancel out later, so one check at the end covers
    // them all.
    EXPECT_TRUE(std::isfinite(sum));
}

} // namespace
