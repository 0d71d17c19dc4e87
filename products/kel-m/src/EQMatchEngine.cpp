/*
 * Fits a short list of filters to a curve in dB on a logarithmic frequency grid. setSpectrum
 * checks and stores the curve; match then works greedily: each round it optimises cut, shelf and
 * bell candidates against what is left, keeps the one with the least squared error and subtracts
 * its response. target therefore holds the remainder after match, so a fresh fit needs setSpectrum
 * again. work is scratch that each response computation overwrites.
 */
#include "products/kel-m/EQMatchEngine.h"

#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/wave/NumericFunctions.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

using Prototype = AnalogFilterPrototype;

// 1 / ln 2, which turns a natural logarithm into log2.
constexpr double kLog2E = 1.4426950408889634;
// The peak search covers the audible range whatever the grid shows.
constexpr double kPeakSearchLowLog2 = 4.321928;   // 20 Hz
constexpr double kPeakSearchHighLog2 = 14.287712; // 20 kHz
constexpr std::int32_t kMaxPeaks = 8;
// The top band whose average decides between low and high cut or shelf.
constexpr double kTopBandLowHz = 15000.0;
constexpr double kTopBandHighHz = 20000.0;
constexpr double kCutThresholdDb = -6.0;
constexpr double kShelfThresholdDb = 1.0;
constexpr std::int32_t kCutOrders[] = {1, 2, 3, 4, 6, 8};
constexpr std::int32_t kBellOrders[] = {2, 4, 6, 8};
constexpr std::int32_t kShelfOrder = 2;

constexpr double kGainLimitDb = 30.0;
constexpr double kMinSearchGain = 0.031622775; // -30 dB
constexpr double kMaxSearchGain = 31.622776;   // +30 dB
constexpr double kMinShelfQ = 0.125;
constexpr double kMaxShelfQ = 4.0;
constexpr double kMinQ = 0.017677669; // 0.70710677 * 0.025
constexpr double kMaxQ = 28.284271;   // 0.70710677 * 40
// Wide enough for any search to start at the top of its range.
constexpr double kOpenLow = -100.0;
constexpr double kOpenHigh = 1e6;

// The step is the factor between neighbouring trial values. Its square root is taken for each
// pass: 0.5, 0.707, 0.841, 0.917, 0.958, 0.979, 0.989, then 0.995 ends the search, so there are at
// most seven passes.
constexpr double kFirstStepFactor = 0.5;
constexpr double kFinestStepFactor = 0.99;
constexpr double kSettledError = 0.01;

constexpr double kMinPower = 1e-10;
constexpr double kPowerFloorDb = -180.0; // 20 log10 of |H|², so -90 dB of magnitude
constexpr double kSignificantDbPerQ = 0.5;

// What a search varies. frequencyAndGain ties the gain to the remaining curve at the trial
// frequency.
enum Which : std::int32_t { frequencyOnly = 0, frequencyAndGain = 1, gainOnly = 2, qOnly = 3 };

double decibelsToGain(double decibels) {
    return std::pow(10.0, decibels / 20.0);
}

/** A gain in dB held within ±30 dB; a NaN takes the lower limit. */
double clampedDb(double decibels) {
    if (!(decibels > -kGainLimitDb)) return -kGainLimitDb;
    return decibels < kGainLimitDb ? decibels : kGainLimitDb;
}

bool isShelf(std::int32_t shape) {
    return shape == Prototype::LowShelf || shape == Prototype::LowShelfCentred ||
           shape == Prototype::HighShelf || shape == Prototype::HighShelfCentred ||
           shape == Prototype::TiltShelf || shape == Prototype::FlatTilt;
}

// A bell counts by its gain relative to its Q: at Q 4, 3 dB gives 0.75 and counts, 1.5 dB gives
// 0.375 and does not. A Q that is zero, negative or NaN never counts; other shapes do.
bool isSignificant(const Prototype& band) {
    if (band.shape != Prototype::Bell) return true;
    if (!(band.q > 0.0F)) return false;
    return std::fabs(wave::gainToDecibels(band.gain)) / band.q > kSignificantDbPerQ;
}

/** The bin nearest to a log2 frequency, rounded half away from zero, on a grid of count bins. */
std::int32_t binOfLog2(double log2Frequency, double minLog2, double maxLog2, std::int32_t count) {
    // On 101 bins from log2 4 to 14, 1024 Hz (log2 10) lands on 6 · 100 / 10 = bin 60. Positions
    // off the grid take the nearest end, and the negated test sends NaN to bin 0. The grid needs
    // maxLog2 above minLog2.
    const double position = (log2Frequency - minLog2) * (count - 1) / (maxLog2 - minLog2);
    if (!(position > 0.0)) return 0;
    if (position >= count - 1) return count - 1;
    return static_cast<std::int32_t>(std::round(position));
}

} // namespace

EQMatchEngine::EQMatchEngine() {
    peakFinder.maxPeaks.set(kMaxPeaks);
    peakFinder.useMagnitude.set(true);
}

EQMatchEngine::~EQMatchEngine() = default;

bool EQMatchEngine::isGridValid() const {
    const double minLog2 = minFrequencyLog2.get();
    const double maxLog2 = maxFrequencyLog2.get();
    if (!std::isfinite(minLog2) || !std::isfinite(maxLog2) || !(minLog2 < maxLog2)) return false;
    // Every grid frequency is stored as a float: both ends must be positive, finite floats.
    return std::isnormal(static_cast<float>(std::exp2(minLog2))) &&
           std::isfinite(static_cast<float>(std::exp2(maxLog2)));
}

// Takes count values in dB, evenly spaced in log2 frequency over the grid. It returns false and
// leaves the stored curve alone if the values, the rate or the grid cannot be used.
bool EQMatchEngine::setSpectrum(const float* values, std::int32_t count, float sampleRate) {
    if (values == nullptr || count < 2 || !isGridValid()) return false;
    if (!std::isfinite(sampleRate) || !(sampleRate > 0.0F)) return false;
    const double minLog2 = minFrequencyLog2.get();
    const double maxLog2 = maxFrequencyLog2.get();
    const double firstFrequency = std::exp2(minLog2);
    // With half the rate at or below the grid, no bin would be weighed.
    if (!(0.5 * static_cast<double>(sampleRate) > firstFrequency)) return false;
    for (std::int32_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]) || std::fabs(values[i]) > kCurveLimitDb) return false;

    // Everything that can fail is had before the engine changes.
    AlignedBuffer<float> newTarget(count);
    AlignedBuffer<float> newFrequencies(count);
    AlignedBuffer<float> newWork(count);
    std::vector<float> newSums(static_cast<std::size_t>(count) + 1, 0.0F);
    // Room for a full round: 6 cuts, 1 shelf and 8 peaks with 4 bell orders each make 39, so
    // adding candidates in match does not reallocate.
    candidates.reserve(std::size(kCutOrders) + 1 + kMaxPeaks * std::size(kBellOrders));
    candidateErrors.reserve(candidates.capacity());

    static_cast<AlignedBuffer<float>&>(target) = std::move(newTarget);
    static_cast<AlignedBuffer<float>&>(frequencies) = std::move(newFrequencies);
    static_cast<AlignedBuffer<float>&>(work) = std::move(newWork);
    cumulativeSums = std::move(newSums);

    std::copy(values, values + count, target.data());
    // binIndex reads the bin count from target, so the new buffer must already be in place. At
    // least one bin is kept because residualError divides by this number and the fill below reads
    // the bin before it.
    nyquistBins = std::max(1, binIndex(0.5 * static_cast<double>(sampleRate)));
    // Bins from half the sample rate up repeat the last one below it, so averages and peaks there
    // do not see meaningless values.
    for (std::int32_t i = nyquistBins; i < count; ++i)
        target[i] = target[nyquistBins - 1];

    // Equal log2 steps are a constant factor in Hz. The running product stays in double and is
    // rounded only when stored, so float errors do not build up along the grid.
    const double ratio = std::exp2(minLog2 + (maxLog2 - minLog2) / (count - 1)) / firstFrequency;
    double frequency = firstFrequency;
    for (std::int32_t i = 0; i < count; ++i) {
        frequencies[i] = static_cast<float>(frequency);
        frequency *= ratio;
    }

    peakFinder.start.set(binOfLog2(kPeakSearchLowLog2, minLog2, maxLog2, count));
    peakFinder.setData(target.data(),
                       std::min(count, binOfLog2(kPeakSearchHighLog2, minLog2, maxLog2, count)));
    return true;
}

// False means unusable settings or no spectrum. True says only that the fit ran: fitted may be
// empty if no candidate improved on the curve.
bool EQMatchEngine::match() {
    const std::int32_t n = target.count();
    if (n < 2 || !isGridValid()) return false;
    const double lowest = minFrequency.get();
    const double highest = maxFrequency.get();
    if (!std::isfinite(lowest) || !std::isfinite(highest) || !(lowest > 0.0) || !(lowest < highest))
        return false;

    fitted.clear();
    significantCount = 0;
    // The size is compared as a signed number, so a limit of zero or less gives no bands.
    while (static_cast<std::int64_t>(fitted.size()) < maxBandCount.get()) {
        candidates.clear();
        candidateErrors.clear();
        double sum = 0.0;
        // Entry i is the sum of the bins before i. The sums are rebuilt each round because the
        // last band's response has been subtracted since.
        cumulativeSums[0] = 0.0F;
        for (std::int32_t i = 0; i < n; ++i) {
            sum += target[i];
            cumulativeSums[static_cast<std::size_t>(i) + 1] = static_cast<float>(sum);
        }

        for (const std::int32_t order : kCutOrders)
            addCutCandidate(order);
        addShelfCandidate();
        peakFinder.findPeaks();
        for (const PeakFinder::Peak& peak : peakFinder.peaks())
            for (const std::int32_t order : kBellOrders)
                addBellCandidate(peak.index, order);
        if (candidates.empty()) break;

        std::size_t best = 0;
        // On a tie the earlier candidate wins: cuts come before the shelf, the shelf before bells,
        // and lower orders before higher ones.
        for (std::size_t i = 1; i < candidateErrors.size(); ++i)
            if (candidateErrors[i] < candidateErrors[best]) best = i;
        // A band must beat leaving the curve as it is. Once none does, the fit ends, even below
        // the band limit.
        if (!(residualError(nullptr) > candidateErrors[best])) break;

        // Only the leading run of significant bands counts.
        if (static_cast<std::size_t>(significantCount) == fitted.size() && isSignificant(candidates[best]))
            ++significantCount;
        fitted.push_back(candidates[best]);
        // Computed over the whole grid, not just the bins the error weighs, because the averages
        // and the peak search may read the bins above.
        computeDecibels(fitted.back(), n);
        for (std::int32_t i = 0; i < n; ++i)
            target[i] -= work[i];
    }
    return true;
}

std::int32_t EQMatchEngine::binIndex(double frequencyHz) const {
    return binOfLog2(std::log(frequencyHz) * kLog2E, minFrequencyLog2.get(), maxFrequencyLog2.get(),
                     target.count());
}

// Covers the bins from i1 up to but not including i2: 10 and 20 average the ten bins 10 to 19. A
// range that falls within one bin gives 0, which reads as flat. It relies on the sums match builds
// at the start of a round.
double EQMatchEngine::rangeAverage(double lowHz, double highHz) const {
    const std::int32_t i1 = binIndex(lowHz);
    const std::int32_t i2 = binIndex(highHz);
    if (i2 <= i1) return 0.0;
    return (static_cast<double>(cumulativeSums[static_cast<std::size_t>(i2)]) -
            cumulativeSums[static_cast<std::size_t>(i1)]) /
           (i2 - i1);
}

void EQMatchEngine::computeDecibels(AnalogFilterPrototype& prototype, std::int32_t count) {
    prototype.magnitudesSquared(frequencies.data(), work.data(), count);
    for (std::int32_t i = 0; i < count; ++i) {
        // A power that is not a number counts as the floor, so that no NaN reaches the curve.
        const double power = work[i] > kMinPower ? static_cast<double>(work[i]) : kMinPower;
        // Halved because the input is a power: 0.25 gives -12.04, so -6.02 dB. At the minimum
        // power, -200 is raised to -180 and gives -90 dB.
        work[i] = static_cast<float>(0.5 * std::max(20.0 * std::log10(power), kPowerFloorDb));
    }
}

// Mean squared difference in dB² below half the sample rate. With a null prototype it measures the
// remaining curve itself, the mark a new band has to beat.
double EQMatchEngine::residualError(AnalogFilterPrototype* prototype) {
    if (prototype != nullptr) computeDecibels(*prototype, nyquistBins);
    double sum = 0.0;
    for (std::int32_t i = 0; i < nyquistBins; ++i) {
        const double r = static_cast<double>(target[i]) - (prototype != nullptr ? work[i] : 0.0F);
        sum += r * r;
    }
    return sum / nyquistBins;
}

void EQMatchEngine::setCandidateParameter(AnalogFilterPrototype& prototype, std::int32_t which, double x) {
    double frequency = prototype.frequency;
    float gain = prototype.gain;
    float q = prototype.q;
    switch (which) {
    case frequencyOnly:
        // Moving the frequency needs no new design, which keeps this search cheaper than those
        // that change gain or Q.
        prototype.setFrequency(x, 1.0 / x);
        return;
    case frequencyAndGain:
        frequency = x;
        gain = static_cast<float>(decibelsToGain(clampedDb(target[binIndex(x)])));
        break;
    case gainOnly:
        gain = static_cast<float>(x);
        break;
    default:
        q = static_cast<float>(x);
        break;
    }
    prototype.design(static_cast<Prototype::Family>(prototype.family),
                     static_cast<Prototype::Shape>(prototype.shape), prototype.order, q, gain);
    // The design call takes no frequency, so the one read at the top, or the trial value, is set
    // afterwards.
    prototype.setFrequency(frequency, 1.0 / frequency);
}

// Searches downwards from hi by a shrinking factor, leaves the prototype at the best value found
// and returns its error. It assumes a single dip: a pass stops at the first value that is worse
// than the one before.
double EQMatchEngine::optimizeParameter(AnalogFilterPrototype& prototype, std::int32_t which, double lo,
                                        double hi) {
    double lowest = kMinQ;
    double highest = kMaxQ;
    if (which == frequencyOnly || which == frequencyAndGain) {
        lowest = minFrequency.get();
        highest = maxFrequency.get();
    } else if (which == gainOnly) {
        lowest = kMinSearchGain;
        highest = kMaxSearchGain;
    } else if (isShelf(prototype.shape)) {
        lowest = kMinShelfQ;
        highest = kMaxShelfQ;
    }
    // Written so that a bound that is not a number takes the limit.
    lo = lo > lowest ? lo : lowest;
    hi = hi < highest ? hi : highest;

    double upper = hi;
    setCandidateParameter(prototype, which, upper);
    double upperError = residualError(&prototype);
    double best = upper;
    double bestError = upperError;
    bool isSettled = false;
    for (double step = kFirstStepFactor; step < kFinestStepFactor && !isSettled; step = std::sqrt(step)) {
        // Each finer pass descends again from the point just above the best one.
        best = upper;
        bestError = upperError;
        for (double c = step * upper; c > lo; c *= step) {
            setCandidateParameter(prototype, which, c);
            const double e = residualError(&prototype);
            // The dip is now bracketed by c below and upper above. With errors 10, 6, 3, 5 at 8,
            // 4, 2, 1 the best is 2, and the next pass runs from 4 down to above 1. The search
            // settles when the errors at both ends of the bracket differ by no more than
            // kSettledError.
            if (e > bestError) {
                lo = c;
                isSettled = std::fabs(e - upperError) <= kSettledError;
                break;
            }
            upper = best;
            upperError = bestError;
            best = c;
            bestError = e;
        }
    }
    setCandidateParameter(prototype, which, best);
    return bestError;
}

// The two lists share their index, which match relies on when it picks the best.
void EQMatchEngine::addCandidate(const AnalogFilterPrototype& prototype, double error) {
    candidates.push_back(prototype);
    candidateErrors.push_back(error);
}

void EQMatchEngine::addCutCandidate(std::int32_t order) {
    const double lowEnd = std::exp2(static_cast<double>(minFrequencyLog2.get()));
    const double lowAverage = rangeAverage(lowEnd, 2.0 * lowEnd);
    const double highAverage = rangeAverage(kTopBandLowHz, kTopBandHighHz);
    // A cut is tried if the lowest octave or the 15 to 20 kHz range averages -6 dB or less. The
    // deeper end decides: -20 dB low and -1 dB high give a HighPass.
    if (std::min(lowAverage, highAverage) > kCutThresholdDb) return;
    Prototype cut(highAverage > lowAverage ? Prototype::HighPass : Prototype::LowPass, order, 1.0F);
    const double error = optimizeParameter(cut, frequencyOnly, kOpenLow, kOpenHigh);
    addCandidate(cut, error);
}

void EQMatchEngine::addShelfCandidate() {
    const double lowEnd = std::exp2(static_cast<double>(minFrequencyLog2.get()));
    const double lowAverage = rangeAverage(lowEnd, 2.0 * lowEnd);
    const double highAverage = rangeAverage(kTopBandLowHz, kTopBandHighHz);
    // The end that strays further from 0 dB gets the shelf, with its average as gain: +4 dB low
    // and -2 dB high give a low shelf of +4 dB, a factor of 1.585.
    const bool isLow = std::fabs(lowAverage) > std::fabs(highAverage);
    const double average = isLow ? lowAverage : highAverage;
    if (std::fabs(average) < kShelfThresholdDb) return;
    // Like every other band, a shelf stays within ±30 dB however far the curve's ends lie.
    Prototype shelf(isLow ? Prototype::LowShelfCentred : Prototype::HighShelfCentred, kShelfOrder,
                    static_cast<float>(decibelsToGain(clampedDb(average))));
    const double error = optimizeParameter(shelf, frequencyOnly, kOpenLow, kOpenHigh);
    addCandidate(shelf, error);
}

// Starts at a peak with the curve's own value as gain and refines in turn Q, frequency with gain,
// gain alone, and Q again. After the first search a step is undone if it made the error worse, so
// kept always belongs to the bell as it stands.
void EQMatchEngine::addBellCandidate(std::int32_t bin, std::int32_t order) {
    Prototype bell(Prototype::Bell, order, static_cast<float>(decibelsToGain(clampedDb(target[bin]))));
    const double centre = frequencies[bin];
    bell.setFrequency(centre, 1.0 / centre);
    double kept = optimizeParameter(bell, qOnly, kOpenLow, kOpenHigh);

    // The band edges of a bell of the equaliser's default slope bound the frequency search.
    const double edgeOrder = EQFilter::filterOrder(Prototype::Bell, EQFilter::Slope12);
    // The two edge factors are reciprocal, so the range is symmetrical in octaves. For an
    // edgeOrder of 2 and a Q of 1, k is 1 and root 1.414: the search runs from 0.414 to 2.414
    // times the centre.
    const double k = 0.5 / bell.q * (2.0 / edgeOrder + 1.0);
    const double root = std::sqrt(k * k + 1.0);
    const double frequency = bell.frequency;
    const double frequencyError =
        optimizeParameter(bell, frequencyAndGain, (root - k) * frequency, (root + k) * frequency);
    // Going back to the old frequency also restores the gain, since this mode reads it again from
    // the curve at that bin.
    if (frequencyError > kept)
        setCandidateParameter(bell, frequencyAndGain, frequency);
    else
        kept = frequencyError;

    const double gain = bell.gain;
    // Half to double the gain is about 6 dB either way, still within the ±30 dB limits.
    const double gainError = optimizeParameter(bell, gainOnly, gain / 2.0, 2.0 * gain);
    if (gainError > kept)
        setCandidateParameter(bell, gainOnly, gain);
    else
        kept = gainError;

    const double q = bell.q;
    // Q is searched again because the first pass fitted it to the starting frequency and gain.
    const double qError = optimizeParameter(bell, qOnly, q / 2.0, 2.0 * q);
    if (qError > kept)
        setCandidateParameter(bell, qOnly, q);
    else
        kept = qError;

    addCandidate(bell, kept);
}
