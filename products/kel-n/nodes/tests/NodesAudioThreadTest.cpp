/*
 * Runs a graph of reverb nodes under a real-time probe while their parameters keep changing, and
 * expects no allocations, locks or system calls. A tone passes through a pre-delay, two diffusers
 * and a reflection simulator into a mixer, whose outputs feed eight modulated delay lines that
 * return to it in a ring. One of those lines goes on through an all-pass, a comb and two more
 * delays into the final mix. Building happens before the probe starts; inside it each block sets
 * parameters, picks a length the ring allows, pulls the graph and advances the environment.
 */
#include "products/kel-n/nodes/AllpassCombFilter.h"
#include "products/kel-n/nodes/DelayLine.h"
#include "products/kel-n/nodes/Diffuser.h"
#include "products/kel-n/nodes/EarlyReflectionSimulator.h"
#include "products/kel-n/nodes/EffectMixer.h"
#include "products/kel-n/nodes/FirstOrderAllPassFilter.h"
#include "products/kel-n/nodes/ModulatingDelayLine.h"
#include "products/kel-n/nodes/MultiMixer.h"

#include "dravenlit/wave/Environment.h"

#include "RealTimeProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

// The reverb's nodes run on the audio thread: delay changes, cross-fades, hops, modulation and every property
// change there may not allocate, lock or call the system.
namespace {

constexpr std::int32_t kBlock = 256;
constexpr std::chrono::milliseconds kLimit{60000};

class Tone : public wave::Source {
public:
    explicit Tone(wave::Environment& env) : Source(env, 0) {}

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        for (std::int32_t i = 0; i < count; ++i) {
            (*block)[i] = 0.5f * std::sin(phase);
            // Wrapping near 2π keeps the phase small, so the step of 0.031 does not drown in float
            // rounding over a long run.
            phase = std::fmod(phase + 0.031f, 6.2831853f);
        }
    }

private:
    float phase = 0.0f;
};

TEST(ReverbNodesAudioThread, runAGraphOfEveryNodeWithoutAllocatingLockingOrCallingTheSystem) {
    wave::Environment env;
    Tone tone(env);
    DelayLine preDelay(env, 190.0f);
    preDelay.readType.set(DelayLine::ReadType::Crossfaded);
    preDelay.setInput(&tone);
    Diffuser diffuser(env);
    diffuser.setInput(&preDelay);
    Diffuser second(diffuser);
    second.setInput(&diffuser);
    second.size.set(6.3f);
    second.amount.set(0.6f);
    EarlyReflectionSimulator reflections(env);
    reflections.setInput(&second);
    reflections.generateTaps(68);
    reflections.fadePortion.set(0.6f);
    reflections.fadeLevel.set(0.1f);

    constexpr std::int32_t kLines = 8;
    MultiMixer mixer(env, kLines);
    std::vector<std::unique_ptr<ModulatingDelayLine>> lines;
    for (std::int32_t k = 0; k < kLines; ++k) {
        lines.push_back(std::make_unique<ModulatingDelayLine>(env, 300.0f, true));
        lines.back()->setInput(&mixer.output(k));
        lines.back()->delayTime.set(40.0f + 7.0f * static_cast<float>(k));
        lines.back()->modulationDepth.set(3.0f);
        lines.back()->gainModulationDepth.set(0.2f);
    }
    mixer.addInput();
    mixer.addInput();
    mixer.addInput();
    ASSERT_TRUE(mixer.connect(0, 0, &reflections, 1));
    ASSERT_TRUE(mixer.connect(1, 0, &tone, kLines));
    for (std::int32_t k = 0; k < kLines; ++k) {
        ASSERT_TRUE(mixer.connect(2, k, lines[static_cast<std::size_t>((k + 1) % kLines)].get(), 1));
        mixer.gain(2, k)->parameter().setTarget(0.35f, -1.0f);
    }
    FirstOrderAllPassFilter allPass(env);
    allPass.setInput(lines[0].get());
    AllpassCombFilter comb(env);
    comb.setInput(&allPass);
    DelayLine hopping(env, 2000.0f);
    hopping.readType.set(DelayLine::ReadType::Hopping);
    hopping.setInput(&comb);
    DelayLine interpolated(env, 100.0f);
    interpolated.setInput(&hopping);
    EffectMixer wet(env);
    wet.panningLaw.set(EffectMixer::PanningLaw::EqualPower);
    wet.connect(&tone);
    wet.connect(&interpolated);
    float sum = 0.0f;

    // Only this loop is probed, so the construction and wiring above may allocate.
    const auto work = [&] {
        for (std::int32_t block = 0; block < 600; ++block) {
            const auto t = static_cast<float>(block);
            // Unequal periods let the jumps meet in varying combinations: this delay switches
            // every 20 blocks, that of interpolated every 15 and that of the comb every 25, while
            // the sine targets move in every block.
            preDelay.delay.parameter().setTarget(block % 40 < 20 ? 20.0f : 35.0f, -1.0f);
            hopping.delay.parameter().setTarget(100.0f + 50.0f * std::sin(0.05f * t), -1.0f);
            interpolated.delay.parameter().setTarget(block % 30 < 15 ? 5.0f : 50.0f, -1.0f);
            wet.mix.parameter().setTarget(std::sin(0.03f * t), -1.0f);
            allPass.frequency.parameter().setTarget(8.0f + 4.0f * std::sin(0.02f * t), -1.0f);
            comb.delayTime.parameter().setTarget(block % 50 < 25 ? 0.05f : 12.0f, -1.0f);
            comb.gain.parameter().setTarget(std::sin(0.07f * t) * 0.7f, -1.0f);
            if (block % 25 == 0) {
                diffuser.size.set(5.0f + static_cast<float>(block % 30));
                diffuser.amount.set(static_cast<float>(block % 10) * 0.1f);
                reflections.time.set(50.0f + static_cast<float>(block % 150));
                reflections.fadeLevel.set(static_cast<float>(block % 7) / 7.0f);
                allPass.invert.set(!allPass.invert.get());
                for (std::int32_t k = 0; k < kLines; ++k) {
                    ModulatingDelayLine& line = *lines[static_cast<std::size_t>(k)];
                    line.delayTime.set(30.0f + static_cast<float>((block + 13 * k) % 60));
                    line.modulationRate.set(static_cast<float>(block % 9) + 0.5f);
                    line.gainModulationRate.set(static_cast<float>(block % 5) + 0.2f);
                    line.modulationDepth.set(static_cast<float>(block % 4));
                    mixer.gain(2, k)->parameter().setTarget(block % 50 == 0 ? -0.3f : 0.35f, -1.0f);
                }
            }
            // Blocks 60, 160 and so on up to 560 switch the read type and the smoothing while
            // signal is running.
            if (block % 100 == 60) {
                interpolated.readType.set(interpolated.readType.get() == DelayLine::ReadType::Interpolated
                                              ? DelayLine::ReadType::Hopping
                                              : DelayLine::ReadType::Interpolated);
                hopping.smoothing.set(!hopping.smoothing.get());
            }
            if (block == 300) env.reset(wave::Environment::kResetAll);
            // The lines sit in a feedback ring, so a chunk may not be longer than the shortest
            // delay among them: a later sample would need output that the same chunk has yet to
            // produce. Modulation and new delay times move that limit, so it is found again for
            // each block.
            std::int32_t chunk = kBlock;
            for (const std::unique_ptr<ModulatingDelayLine>& line : lines)
                chunk = std::min(chunk, line->minimumDelay());
            env.advanceTick();
            const wave::BasicBlock<float>& out = wet.pull(chunk);
            sum += out[0] + out[chunk - 1];
            for (std::int32_t k = 0; k < kLines; ++k)
                sum += mixer.output(k).pull(chunk)[0] * 1e-3f;
            env.advance(chunk, 0);
        }
    };
    const realtime::Report report = realtime::runAsAudioThread(work, kLimit);
    EXPECT_EQ(report.allocations, 0u);
    EXPECT_EQ(report.locks, 0u);
    // A count of zero means something only where the probe could trap system calls.
    if (report.systemCallsTrapped) {
        EXPECT_EQ(report.systemCalls, 0u) << "first: " << report.firstSystemCall;
    }
    // A NaN or an infinity never leaves a running sum, so one check at the end covers each sample
    // that was added.
    EXPECT_TRUE(std::isfinite(sum));
}

} // namespace
