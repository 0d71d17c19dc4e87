#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/dsp/BiquadFilter.h"
#include "dravenlit/wave/FloatParameterBus.h"

#include <cstdint>

/** A first-order all-pass on the biquad node, its turnover frequency a smoothed input in log2 Hz, with a
    polarity switch. Coefficients change at most every 16 samples, on 16-sample boundaries. Built off the
    audio thread; processed and set on it, without allocating. */
class FirstOrderAllPassFilter : public BiquadFilter {
public:
    static constexpr std::int32_t kShortestRun = 16;

    /** Throws std::bad_alloc. */
    explicit FirstOrderAllPassFilter(wave::Environment& env);

    /** Turnover frequency as log2 Hz, 10 (1024 Hz) at first, 0 to 15. */
    FloatParameterBus frequency;
    Property<bool> invert{nullptr, false};

    /** Designs made since construction (each a move of the frequency or a polarity change). */
    std::int64_t designCount() const { return designs; }

protected:
    void computeCoefficients(std::int32_t count, BiquadProcessor& target) override;

private:
    void design(float log2Hz);

    AnalogFilterPrototype prototype;
    double coefficients[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
    float lastFrequency = -1.0f;
    bool lastInvert = false;
    std::int64_t designs = 0;
};
