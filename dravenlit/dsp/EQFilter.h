#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/dsp/BiquadDesign.h"
#include "dravenlit/dsp/BiquadFilter.h"
#include "dravenlit/wave/FloatParameterBus.h"

#include <cstdint>

/** One equaliser band as a processing node: a biquad cascade designed from three smoothed inputs
    (frequency as log2 Hz, gain in dB, Q) and its shape, slope and coefficient calculation. The processor
    keeps one per band and channel. Built off the audio thread; properties set and blocks processed on it.
    The static design functions are pure and also serve the curve displays on the interface thread. */
class EQFilter : public BiquadFilter {
public:
    enum Slope : std::int32_t {
        Slope6 = 0,
        Slope12 = 1,
        Slope18 = 2,
        Slope24 = 3,
        Slope30 = 4,
        Slope36 = 5,
        Slope48 = 6,
        Slope72 = 7,
        Slope96 = 8,
        Brickwall = 9,
    };
    enum CoefficientCalculation : std::int32_t { AnalogMatched = 0, Bilinear = 1, BilinearWarpedQ = 2 };

    static constexpr std::int32_t kMaxSections = AnalogFilterPrototype::kMaxSections;
    static constexpr float kMinFrequency = 0.0F; // log2 Hz
    static constexpr float kMaxFrequency = 15.0F;
    static constexpr float kMinGain = -30.0F; // dB
    static constexpr float kMaxGain = 30.0F;
    static constexpr float kMinQ = 0.025F;
    static constexpr float kMaxQ = 40.0F;

    /** How a copy is made: a configured band equal to its source (KeepConfiguration), not the fresh band
        of the sharing copy. */
    struct KeepConfiguration {};

    /** granularity 1: coefficients may change every sample; anything else: every 4 samples. Throws
        std::bad_alloc. */
    EQFilter(wave::Environment& env, std::int32_t maxSections, std::int32_t granularitySamples = 4);
    /** A fresh band on the same environment that shares original's run buffers; copies no settings. */
    EQFilter(EQFilter& original);
    /** A band configured as model: its calculation, flags, shape and slope, and inputs starting at
        model's targets, with run lists and a design of its own. Throws std::bad_alloc. */
    EQFilter(const EQFilter& model, KeepConfiguration);
    ~EQFilter() override;

    void reset() override;
    void unlink() override;
    void propertyChanged(AbstractProperty& property) override;

    static std::int32_t filterOrder(AnalogFilterPrototype::Shape shape, std::int32_t slope);
    static bool isSlopeApplicable(AnalogFilterPrototype::Shape shape, std::int32_t slope);
    /** Designs prototype for a band at w0 (radians per sample); pivot: the FlatTilt centre (radians per
        sample). */
    static void configurePrototype(AnalogFilterPrototype::Shape shape, std::int32_t slope, float gainDb,
                                   float q, float w0, AnalogFilterPrototype& prototype, float pivot);
    /** The band's edges for the displays, in the unit of frequency. */
    static void bandEdges(float q, float frequency, AnalogFilterPrototype::Shape shape, float& lower,
                          float& upper, std::int32_t slope);
    static float qFromNormalized(float x);
    static float qToNormalized(float q);
    static bool isGainShape(AnalogFilterPrototype::Shape shape);

    /** Designs made since construction (a diagnostic of the update policy). */
    std::int64_t designCount() const { return designs; }
    float wetShare() const { return mix; }
    bool isInterpolating() const { return interpolating; }
    const wave::BiquadCoefficients* currentCoefficients() const { return current; }
    const AnalogFilterPrototype& designedPrototype() const { return prototype; }
    /** Declares the parameter sources (at most 3) that keep the gain input steady while they rest at their
        values, when another producer drives it that reads nothing else while it is steady; none: such a gain
        is asked every chunk. */
    void setGainRestSources(FloatParameterSource* first, FloatParameterSource* second = nullptr,
                            FloatParameterSource* third = nullptr);

    Property<CoefficientCalculation> coefficientCalculation{this, AnalogMatched};
    FloatParameterBus frequency;
    FloatParameterBus gain;
    Property<bool> sampleAccurateGain{this, false};
    FloatParameterBus q;
    Property<AnalogFilterPrototype::Shape> shape{this, AnalogFilterPrototype::Bell};
    Property<Slope> slope{this, Slope12};

protected:
    void computeCoefficients(std::int32_t count, BiquadProcessor& target) override;
    bool keepsCoefficients(std::int32_t count) override;
    std::int32_t steadySources(FloatParameterSource** out, std::int32_t room) override;

private:
    void initializeParameterRanges();
    void updateFrequencyDerived();
    void designAtGain(float gainDb, wave::BiquadCoefficients* set);
    void updateCoefficients(bool interpolate);
    bool moveGainBracket(float g);
    void takeInputs(float frequencyValue, float gainValue, float qValue);
    void applyStructure();
    bool isStateVariableSets() const;

    AnalogFilterPrototype prototype;
    wave::BiquadCoefficients current[kMaxSections];
    wave::BiquadCoefficients lower[kMaxSections];
    wave::BiquadCoefficients upper[kMaxSections];
    float lastFrequency = -1.0F;
    float lastGain = 0.0F;
    float lowerGain = 0.0F;
    float upperGain = 0.0F;
    float mix = 1.0F;
    float lastQ = 1.0F;
    bool interpolating = false;
    float designQInput = 1.0F;
    float w0 = 1.0F;
    float pivot = 0.0F;
    std::int64_t designs = 0;
    std::int32_t granularity; // samples between coefficient changes at the finest: 1 or 4
    FloatParameterSource* gainRestSources[3] = {};
};
