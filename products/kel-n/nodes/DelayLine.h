#pragma once

#include "products/kel-n/nodes/DelayLineBase.h"

#include "dravenlit/core/Property.h"
#include "dravenlit/wave/AlignedBuffer.h"
#include "dravenlit/wave/FloatParameterBus.h"

#include <cstdint>

/** A delay whose time is a smoothed per-sample input, read with interpolation, by hopping between two integer
    read heads, or by a cross-fade on each change. The engine's pre-delay (190 ms, cross-faded) and the delay
    of each processing channel (2000 ms). Built off the audio thread; processed and set on it. */
class DelayLine : public DelayLineBase, public PropertyOwner {
public:
    enum class DelayInterpretation : std::int32_t { Milliseconds = 0, Samples = 1 };
    enum class ReadType : std::int32_t { Interpolated = 0, Hopping = 1, Crossfaded = 2 };

    /** ln 10 / 20: the hopping fade takes the old head down by 36 dB along this exponential. */
    static constexpr double kNepersPerDecibel = 0.1151292546497023;
    static constexpr double kHoppingFadeDecibels = 36.0;
    static constexpr double kHoppingLinearBelow = 0.1;
    static constexpr double kHoppingLinearSlope = 0.23988324;
    static constexpr float kHoppingFadeSeconds = 0.085f;

    /** Throws std::bad_alloc. */
    DelayLine(wave::Environment& env, float maximumTimeMs);

    /** Sizes the ring, ranges the delay input for the interpretation, clears the ring and the hopping heads,
        and restarts the smoother. */
    void reset() override;
    void propertyChanged(AbstractProperty& property) override;

    /** The integer delay an input value stands for: nearest (halves away from zero) for Samples, truncated
        for Milliseconds. */
    static std::int32_t integerDelay(float value, DelayInterpretation kind, float sampleRate);
    /** Weight of the old head counter samples into a hopping fade of length samples (the exp() law). */
    static float hoppingWeight(std::int32_t counter, std::int32_t length);

    std::int32_t hoppingLength() const { return hopLength; }
    /** The precomputed hopping weights, one per counter value. */
    const AlignedBuffer<float>& hoppingWeights() const { return weights; }
    std::int32_t activeHead() const { return active; }

    /** Delay time in ms (or samples), initially 0; ranged by reset. */
    FloatParameterBus delay;
    Property<DelayInterpretation> interpretation{this, DelayInterpretation::Milliseconds};
    Property<ReadType> readType{nullptr, ReadType::Interpolated};
    Property<bool> smoothing{nullptr, true};

protected:
    void process(float* out, std::int32_t count) override;

private:
    /** Every other chunk: isTaken tells whether the ramp (start, increment, length, target) holds the
        chunk's values; else the delay is pulled. */
    void processChunk(bool isTaken, double start, double increment, std::int32_t length, float target,
                      float* out, std::int32_t count);
    void smoothedDelays(const float* v, double scale, float* s, std::int32_t count);
    void scaledDelays(const float* v, double scale, float* s, std::int32_t count) const;
    /** Makes each sample's delay from v(i) (smoothed or scaled, kept in the ring) and reads at it, samples
        from to to of the chunk whose first ring position (offset by one ring) is first, in one pass. */
    template <bool isSmoothing, class Values>
    void readInterpolated(Values&& v, double scale, std::int32_t first, float* out, std::int32_t from,
                          std::int32_t to);
    /** readInterpolated with smoothing of the ramp's values (start advanced by step per sample, or start held
        throughout), four samples a step where the vector unit allows: the same results. */
    template <bool isRamp>
    void readSmoothedRamp(double start, double step, double scale, std::int32_t first, float* out,
                          std::int32_t from, std::int32_t to);
    void readHopping(const float* s, float* out, std::int32_t count);

    double low = 0.0;
    double band = 0.0;
    float k = 0.0f;
    float q = 2.0f;
    bool isSmootherRestarting = true;
    std::int32_t heads[2] = {0, 0};
    std::int32_t active = -1;
    std::int32_t counter = 0;
    std::int32_t hopLength = 0;
    AlignedBuffer<float> weights;
};
