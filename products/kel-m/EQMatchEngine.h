#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/wave/BasicBlock.h"
#include "dravenlit/wave/PeakFinder.h"

#include <cstdint>
#include <vector>

/** The EQ match: fits equaliser bands (low cut, high cut, shelves, bells) one at a time to a curve in dB on a
    logarithmic frequency grid, each time taking the band that reduces the remaining difference most and
    subtracting its analog magnitude response. Owned by the interface's EQ match panel and used on the
   interface thread only; it allocates and has no audio path. */
class EQMatchEngine {
public:
    EQMatchEngine();
    virtual ~EQMatchEngine();
    EQMatchEngine(const EQMatchEngine&) = delete;
    EQMatchEngine& operator=(const EQMatchEngine&) = delete;

    /** Takes a curve of count values in dB on the grid from 2^minFrequencyLog2 to 2^maxFrequencyLog2 Hz, and
        the sample rate in Hz whose half ends the bins that count. false, with the engine unchanged, when
       there are fewer than 2 values, a value is not finite or beyond ±kCurveLimitDb, the grid is empty or not
        finite, or half the sample rate does not lie above the grid's first frequency. Throws std::bad_alloc,
        leaving the engine unchanged. */
    bool setSpectrum(const float* values, std::int32_t count, float sampleRate);
    /** Fits at most maxBandCount bands to the curve, consuming it (it then holds the remaining difference),
        and rebuilds results() and significantBandCount(). false, with everything unchanged, when no curve is
        set or the frequency bounds or the grid's range are empty, not positive or not finite. */
    bool match();

    /** The fitted bands in fitting order, frequencies in Hz. */
    const std::vector<AnalogFilterPrototype>& results() const { return fitted; }
    /** How many leading results count as significant. */
    std::int32_t significantBandCount() const { return significantCount; }
    /** Bins below half the sample rate: the ones the fit weighs. */
    std::int32_t nyquistBinCount() const { return nyquistBins; }
    std::int32_t binCount() const { return target.count(); }
    /** The curve still to match in dB, binCount() values. */
    const float* remainingCurve() const { return target.data(); }

    /** Far beyond any measurable level; keeps every sum of the curve finite. */
    static constexpr float kCurveLimitDb = 1000.0F;

    /** Upper bound of every frequency search, Hz. */
    Property<float> maxFrequency{nullptr, 20000.0F};
    /** log2 Hz of the grid's last bin. */
    Property<float> maxFrequencyLog2{nullptr, 14.287712F};
    Property<std::int32_t> maxBandCount{nullptr, 24};
    /** Lower bound of every frequency search, Hz. */
    Property<float> minFrequency{nullptr, 20.0F};
    /** log2 Hz of the grid's first bin. */
    Property<float> minFrequencyLog2{nullptr, 4.321928F};

private:
    bool isGridValid() const;
    std::int32_t binIndex(double frequencyHz) const;
    double rangeAverage(double lowHz, double highHz) const;
    /** Fills work with the prototype's magnitude in dB (floored at -90 dB) for the first count bins. */
    void computeDecibels(AnalogFilterPrototype& prototype, std::int32_t count);
    double residualError(AnalogFilterPrototype* prototype);
    void setCandidateParameter(AnalogFilterPrototype& prototype, std::int32_t which, double x);
    double optimizeParameter(AnalogFilterPrototype& prototype, std::int32_t which, double lo, double hi);
    void addCutCandidate(std::int32_t order);
    void addShelfCandidate();
    void addBellCandidate(std::int32_t bin, std::int32_t order);
    void addCandidate(const AnalogFilterPrototype& prototype, double error);

    wave::BasicBlock<float> target{nullptr};
    wave::BasicBlock<float> frequencies{nullptr};
    PeakFinder peakFinder;
    std::int32_t significantCount = 0;
    std::int32_t nyquistBins = 0;
    std::vector<double> candidateErrors;
    std::vector<AnalogFilterPrototype> candidates;
    std::vector<AnalogFilterPrototype> fitted;
    wave::BasicBlock<float> work{nullptr};
    std::vector<float> cumulativeSums;
};
