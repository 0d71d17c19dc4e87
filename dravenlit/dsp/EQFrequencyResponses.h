#pragma once

#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/dsp/BiquadDesign.h"
#include "dravenlit/wave/CachedDiscreteFrequencyResponseSource.h"
#include "dravenlit/wave/CachedDiscreteMagnitudeResponseSource.h"
#include "dravenlit/wave/DiscreteFrequencyResponseSource.h"

#include <complex>
#include <cstdint>
#include <vector>

/** The response sources of one equaliser band for the linear-phase and natural-phase modes, sampled on the
    processor's grid of frequencies in radians per sample (grid[i] belongs to point i of the mapping; the
    table holds the mapping's gridSize() points plus padding to a multiple of four). Prototype, grid and
    mapping are the processor's and outlive the sources; the owner resets a source's cache when its band
    changes. Read by one thread at a time. */

/** The product over count direct-form records of (b0 + b1 z⁻¹ + b2 z⁻²) / (1 + a1 z⁻¹ + a2 z⁻²) at z = e^(jw);
    a record whose denominator has zero magnitude there contributes 1. */
std::complex<float> digitalResponse(const wave::BiquadCoefficients* records, std::int32_t count, float w);

/** |H|² of the analog prototype (linear phase). */
class EQMagnitudeResponse : public CachedDiscreteMagnitudeResponseSource {
public:
    EQMagnitudeResponse(Mapping& points, const float* gridFrequencies, AnalogFilterPrototypeBase& prototypeToUse);

protected:
    float computeMagnitudeSquaredAt(std::int32_t index) override;
    void computeMagnitudesSquared(std::int32_t first, float* out, std::int32_t count) override;

private:
    const float* grid;
    AnalogFilterPrototypeBase& prototype;
};

/** The analog prototype's complex response (natural phase: the numerator of the correction). */
class EQAnalogResponse : public CachedDiscreteFrequencyResponseSource {
public:
    EQAnalogResponse(Mapping& points, const float* gridFrequencies, AnalogFilterPrototypeBase& prototypeToUse);

protected:
    std::complex<float> computeResponseAt(std::int32_t index) override;

private:
    const float* grid;
    AnalogFilterPrototypeBase& prototype;
};

/** The digital cascade's complex response (natural phase: the denominator of the correction). Uses as many of
    its eight records as the prototype has sections; the owner fills them. */
class EQBiquadResponse : public CachedDiscreteFrequencyResponseSource {
public:
    EQBiquadResponse(Mapping& points, const float* gridFrequencies, AnalogFilterPrototype& prototypeToUse);

    wave::BiquadCoefficients records[AnalogFilterPrototype::kMaxSections];

protected:
    std::complex<float> computeResponseAt(std::int32_t index) override;

private:
    const float* grid;
    AnalogFilterPrototype& prototype;
};

/** The natural-phase correction of a channel: the product of the numerator sources over the product of the
    denominator sources at each grid point, with continuity kept through the last reliable value where the
    digital cascade is nearly zero, and the phase tapered to 0 from index 249 to 256. Not cached. The lists
    are sized by the owner outside the audio thread (addNumerator/addDenominator allocate). */
class NaturalPhaseFrequencyResponseSource : public DiscreteFrequencyResponseSource {
public:
    explicit NaturalPhaseFrequencyResponseSource(Mapping& points);

    void addNumerator(DiscreteFrequencyResponseSource& source);
    void addDenominator(DiscreteFrequencyResponseSource& source);
    void clearSources();

    std::complex<float> responseAt(std::int32_t index) override;
    /** Fills values[0 .. count-1] for the points first .. first + count - 1, keeping the last value for the
        next call. */
    void responsesAt(std::int32_t first, std::complex<float>* out, std::int32_t count) override;

    /** P/Q at index, or fallback where |Q|² is 0; m receives |Q|². */
    std::complex<double> ratio(std::int32_t index, std::complex<double> fallback, double& m);

private:
    std::vector<DiscreteFrequencyResponseSource*> numerators;
    std::vector<DiscreteFrequencyResponseSource*> denominators;
    std::complex<double> last{1.0, 0.0};
};
