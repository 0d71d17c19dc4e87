#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kv70/framework/component/EffectBase.h"
#include "kv70/framework/component/FadeKernels.h"

namespace Zh::DSP {

/** An effect that owns its engine (an IDSPCore implementation) by value, forwards the life cycle to it and
    cross-fades between the dry and the processed signal for 20 ms when it is switched on or off. process and
    controlTick run on the audio thread; the life cycle as EffectBase says. */
template <class Core>
class IDSPCoreToEffectBaseAdapter : public EffectBase {
public:
    static constexpr float kFadeSeconds = 0.02f;
    static constexpr std::int32_t kChannels = 2;

    IDSPCoreToEffectBaseAdapter() = default;
    ~IDSPCoreToEffectBaseAdapter() override { std::free(dry); }

    std::int32_t timeInfoWanted() override {
        return (engine.wantsTempo() ? 1 : 0) + (engine.wantsPosition() ? 2 : 0);
    }
    void tempoChanged(double bpm) override { engine.tempoChanged(bpm); }
    void positionChanged(double position, std::int32_t flags) override { engine.positionChanged(position, flags); }

    /** Two channels of frames in place or from inputs to outputs; the buffers are 16-byte aligned with room
        for a whole number of four-frame groups, frames at most the block size. */
    void process(float** inputs, float** outputs, std::int32_t frames) {
        const std::size_t bytes = static_cast<std::size_t>(frames) * sizeof(float);
        if (!fading) {
            for (std::int32_t channel = 0; channel < kChannels; ++channel)
                if (outputs[channel] != inputs[channel])
                    std::memmove(outputs[channel], inputs[channel], bytes);
            engine.process(inputs, outputs, frames, kChannels, 0);
            return;
        }
        float* dryLeft = dry;
        float* dryRight = dry + blockSize();
        std::memcpy(dryLeft, inputs[0], bytes);
        std::memcpy(dryRight, inputs[1], bytes);
        engine.process(inputs, outputs, frames, kChannels, 0);
        crossFade(outputs[0], outputs[1], dryLeft, dryRight, frames, gains, increments);
        if (const std::int32_t rest = frames % 4; rest != 0) {
            const float back = static_cast<float>(4 - rest) * 0.25f;
            for (std::int32_t lane = 0; lane < 4; ++lane)
                gains[lane] -= increments[lane] * back;
        }
    }

    /** Once per control block: ends a fade when its last block has passed. */
    void controlTick() {
        engine.tick();
        if (remainingBlocks <= 0)
            return;
        const bool last = remainingBlocks == 1;
        --remainingBlocks;
        if (!last || !fading)
            return;
        for (std::int32_t lane = 0; lane < 4; ++lane) {
            increments[lane] = 0.0f;
            gains[lane] = fadingOut ? 0.0f : 1.0f;
        }
        fading = false;
        if (fadingOut) {
            if (runState() == kFadingOut)
                setRunState(kBypassed);
            engine.suspend();
        }
    }

    Core& core() { return engine; }
    bool isFading() const { return fading; }
    std::int32_t fadeLength() const { return fadeBlocks; }
    float fadeStep() const { return step; }
    const float* fadeGains() const { return gains; }
    const float* fadeIncrements() const { return increments; }

protected:
    bool initDsp() override {
        const bool started = engine.init();
        fading = false;
        fadingOut = true;
        fadeBlocks = 0;
        remainingBlocks = 0;
        step = 0.0f;
        setGains(0.0f, 0.0f);
        return started;
    }

    void exitDsp() override {
        engine.exit();
        std::free(dry);
        dry = nullptr;
    }

    void formatChanged() override {
        engine.setSampleRate(sampleRate(), blockSize());
        std::free(dry);
        const std::size_t bytes = (static_cast<std::size_t>(kChannels * blockSize()) * sizeof(float) + 15) & ~std::size_t{15};
        dry = static_cast<float*>(std::aligned_alloc(16, bytes));
        if (dry)
            std::memset(dry, 0, bytes);
        const float blocks = sampleRate() * kFadeSeconds / static_cast<float>(blockSize()) + 0.5f;
        fadeBlocks = static_cast<std::int32_t>(blocks);
        // A block longer than the fade still fades over one block, so the fade ends and the step stays finite.
        if (fadeBlocks < 1)
            fadeBlocks = 1;
        step = 1.0f / (static_cast<float>(blockSize()) * static_cast<float>(fadeBlocks));
    }

    void resetDsp() override { engine.reset(); }

    void enableDsp(bool fade) override {
        fadingOut = false;
        if (fade) {
            startFade((1.0f - gains[3]) * step);
        } else {
            setGains(1.0f, 0.0f);
        }
        engine.resume();
    }

    void disableDsp(bool fade) override {
        fadingOut = true;
        if (!fade) {
            setGains(0.0f, 0.0f);
            engine.suspend();
            return;
        }
        startFade(-gains[3] * step);
    }

private:
    void setGains(float gain, float increment) {
        for (std::int32_t lane = 0; lane < 4; ++lane) {
            gains[lane] = gain;
            increments[lane] = increment;
        }
    }

    void startFade(float c) {
        const float b = gains[3];
        for (std::int32_t lane = 0; lane < 4; ++lane) {
            gains[lane] = b + static_cast<float>(lane) * c;
            increments[lane] = 4.0f * c;
        }
        remainingBlocks = fadeBlocks;
        fading = true;
    }

    Core engine;
    float* dry = nullptr;
    bool fading = false;
    bool fadingOut = true;
    std::int32_t fadeBlocks = 0;
    float step = 0.0f;
    std::int32_t remainingBlocks = 0;
    alignas(16) float gains[4] = {};
    alignas(16) float increments[4] = {};
};

} // namespace Zh::DSP
