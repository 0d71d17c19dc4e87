#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/wave/Delay.h"
#include "dravenlit/wave/MultiProducer.h"

#include <array>
#include <cstdint>

/** The early reflections: a tapped delay line with eight outputs, each the sum of 32 delayed and scaled
    copies of the input whose times and gains come from a seeded generator, silent from a time limit on and
    faded towards it by a power law. Built off the audio thread; rendered and set on it, without allocating. */
class EarlyReflectionSimulator : public wave::MultiProducer, public PropertyOwner {
public:
    static constexpr std::int32_t kOutputs = 8;
    static constexpr std::int32_t kTapsPerOutput = 32;
    static constexpr std::int32_t kTaps = kOutputs * kTapsPerOutput;

    struct Tap {
        float time = 0.0f;       // ms
        std::int32_t delay = 0;  // samples
        float baseGain = 0.0f;
        float gain = 0.0f;       // after the time limit and the fade
    };

    /** Throws std::bad_alloc. */
    explicit EarlyReflectionSimulator(wave::Environment& env);
    ~EarlyReflectionSimulator() override;

    /** Draws the taps of seed (seeds s and -s give one pattern). */
    void generateTaps(std::int32_t seed);
    void reset() override;
    void propertyChanged(AbstractProperty& property) override;

    /** Pulled once per block; null reads silence. Wired while not processing. */
    void setInput(wave::Producer* producer) { source = producer; }
    wave::Producer* input() const { return source; }
    const Tap& tap(std::int32_t index) const { return taps[static_cast<std::size_t>(index)]; }
    /** The last tap position (within each output's 32) that any output still sums. */
    std::int32_t highestAudibleTap() const { return highest; }

    /** Taps at or beyond this time (ms) are silent. */
    LimitedProperty<float> time{this, 0.1f, 200.0f, 200.0f};
    /** Share of time over which the late taps fade. */
    LimitedProperty<float> fadePortion{this, 0.0f, 1.0f, 0.0f};
    /** Base of the fade's power law. */
    LimitedProperty<float> fadeLevel{this, 0.0f, 1.0f, 0.0f};

protected:
    void renderAll(std::span<wave::BasicBlock<float>* const> blocks, std::int32_t count,
                   std::int32_t flags) override;

private:
    void updateGains();
    std::int32_t tapDelay(float ms) const;

    wave::Producer* source = nullptr;
    wave::Delay ring;
    std::array<Tap, kTaps> taps{};
    std::int32_t highest = 0;
    bool isStale = true;
    bool isInResetList = false;
};
