#pragma once

#include "products/kel-n/nodes/DelayLineBase.h"
#include "products/kel-n/nodes/ReverbRandom.h"

#include "dravenlit/core/Property.h"

#include <cstdint>

/** The delay of one line of the feedback delay network: its delay is shortened by a random piecewise-linear
    modulator and its output scaled by a second one, for the slowly drifting tail. Built with its network off
    the audio thread; processed, reset and set on it, without allocating. */
class ModulatingDelayLine : public DelayLineBase, public PropertyOwner {
public:
    /** A random piecewise-linear value between a minimum and a maximum: each segment rises or falls by a
        random share of the room left, over a random length set by the rate (segments per sample). */
    struct RandomModulator {
        /** Ends the segment that has just run and draws the next. */
        void nextSegment();
        bool isActive() const;
        /** The next uniform value in [0, 1) of the 24-bit generator. */
        double draw();

        Property<float> maximum{nullptr, 1.0f};
        Property<float> maximumRise{nullptr, 0.0f};
        Property<float> minimum{nullptr, 0.0f};
        Property<float> maximumFall{nullptr, 0.0f};
        Property<float> rate{nullptr, 0.0f};
        double increment = 0.0;
        float start = 0.0f;
        float delta = 0.0f;
        bool isRestarting = true;
        std::int64_t state = 1;
        double phase = 1.0;
    };

    /** Throws std::bad_alloc. */
    ModulatingDelayLine(wave::Environment& env, float maximumTimeMs, bool isFeedback);
    /** The line's ring and mode as DelayLineBase copies them, the five property values; fresh modulators. */
    ModulatingDelayLine(const ModulatingDelayLine& other);

    void reset() override;
    void setMaximumTime(float ms) override;
    void propertyChanged(AbstractProperty& property) override;

    /** The shortest delay in samples that this chunk can read: what limits the chunk length of a loop
        through the line. At least 1. */
    std::int32_t minimumDelay() const;
    /** The delay in samples that is read, at least the modulation depth plus one sample. */
    std::int32_t readDelay() const;

    const RandomModulator& delayModulator() const { return delayMod; }
    const RandomModulator& gainModulator() const { return gainMod; }

    LimitedProperty<float> delayTime{nullptr, 0.0f, 1.0f, 0.0f};
    LimitedProperty<float> modulationDepth{this, 0.0f, 1.0f, 0.0f};
    LimitedProperty<float> modulationRate{this, 0.0f, 10.0f, 1.0f};
    LimitedProperty<float> gainModulationDepth{this, 0.0f, 2.0f, 0.0f};
    LimitedProperty<float> gainModulationRate{this, 0.1f, 10.0f, 1.0f};

protected:
    void process(float* out, std::int32_t count) override;

private:
    void setUpProperties();
    void apply();
    void seed(RandomModulator& modulator);
    std::int32_t depthSamples() const;
    void readModulated(std::int32_t delay, const float* m, float* out, std::int32_t count) const;

    RandomModulator delayMod;
    RandomModulator gainMod;
    ModulatorSeeds seeds;
    wave::BasicBlock<float> modulation;
};
