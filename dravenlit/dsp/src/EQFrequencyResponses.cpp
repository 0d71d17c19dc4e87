#include "dravenlit/dsp/EQFrequencyResponses.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Below this |Q|² the biquad cascade is nearly zero and the ratio is unreliable.
constexpr double kReliableDenominator = 1e-4;
// Beside a zero, |Q|² above kTrustedDenominator with |C|² above kTrustedRatio skips the magnitude tests.
constexpr double kTrustedDenominator = 1e-6;
constexpr double kTrustedRatio = 1e-6;
constexpr double kHugeRatio = 10000.0;
constexpr double kMaxRatioRise = 10.0;
constexpr double kMaxRatio = 100.0;
constexpr double kMinRatioFall = 0.001;
// A phase step larger than this (radians) that the next point does not follow marks an outlier.
constexpr double kPhaseJump = 0.1;
// The phase fades out from kTaperStart + 1 and is 0 from kTaperStart + kTaperLength on.
constexpr std::int32_t kTaperStart = 248;
constexpr float kTaperLength = 8.0F;

constexpr double kFloatMax = static_cast<double>(std::numeric_limits<float>::max());

/** |a - b| of two phases, wrapped to 0 .. pi. */
double phaseDistance(double a, double b) {
    return std::abs(std::remainder(a - b, 2.0 * std::numbers::pi));
}

/** Whether the value and its magnitude stay finite in single precision (false for NaN). */
bool fitsFloat(std::complex<double> c) {
    return std::abs(c) <= kFloatMax;
}

std::complex<float> toFloat(std::complex<double> c) {
    return {static_cast<float>(c.real()), static_cast<float>(c.imag())};
}

/** A grid index kept on the grid: the table behind it holds only the mapping's points (and padding). */
std::int32_t onGrid(std::int32_t index, std::int32_t gridSize) {
    return std::clamp(index, 0, gridSize - 1);
}

} // namespace

std::complex<float> digitalResponse(const wave::BiquadCoefficients* records, std::int32_t count, float w) {
    const auto omega = static_cast<double>(w);
    const std::complex<double> z1(std::cos(omega), -std::sin(omega));
    const std::complex<double> z2(std::cos(2.0 * omega), -std::sin(2.0 * omega));
    std::complex<double> product(1.0, 0.0);
    for (std::int32_t r = 0; r < count; ++r) {
        const double* c = records[r].c;
        const std::complex<double> denominator = 1.0 + c[3] * z1 + c[4] * z2;
        if (std::norm(denominator) == 0.0) continue;
        product *= (c[0] + c[1] * z1 + c[2] * z2) / denominator;
    }
    // A pole next to the unit circle may exceed single precision: the value saturates instead of turning
    // infinite, which would make the correction's ratios NaN.
    return {static_cast<float>(std::clamp(product.real(), -kFloatMax, kFloatMax)),
            static_cast<float>(std::clamp(product.imag(), -kFloatMax, kFloatMax))};
}

EQMagnitudeResponse::EQMagnitudeResponse(Mapping& points, const float* gridFrequencies,
                                         AnalogFilterPrototypeBase& prototypeToUse)
    : CachedDiscreteMagnitudeResponseSource(points), grid(gridFrequencies), prototype(prototypeToUse) {}

float EQMagnitudeResponse::computeMagnitudeSquaredAt(std::int32_t index) {
    const std::int32_t size = mapping().gridSize();
    if (size == 0) return 1.0F;
    const auto w = static_cast<double>(grid[onGrid(index, size)]);
    return static_cast<float>(prototype.magnitudeSquared(w));
}

void EQMagnitudeResponse::computeMagnitudesSquared(std::int32_t first, float* out, std::int32_t count) {
    prototype.magnitudesSquared(grid + first, out, count);
}

EQAnalogResponse::EQAnalogResponse(Mapping& points, const float* gridFrequencies,
                                   AnalogFilterPrototypeBase& prototypeToUse)
    : CachedDiscreteFrequencyResponseSource(points), grid(gridFrequencies), prototype(prototypeToUse) {}

std::complex<float> EQAnalogResponse::computeResponseAt(std::int32_t index) {
    const std::int32_t size = mapping().gridSize();
    if (size == 0) return {1.0F, 0.0F};
    return toFloat(prototype.response(static_cast<double>(grid[onGrid(index, size)])));
}

EQBiquadResponse::EQBiquadResponse(Mapping& points, const float* gridFrequencies,
                                   AnalogFilterPrototype& prototypeToUse)
    : CachedDiscreteFrequencyResponseSource(points), grid(gridFrequencies), prototype(prototypeToUse) {}

std::complex<float> EQBiquadResponse::computeResponseAt(std::int32_t index) {
    const std::int32_t size = mapping().gridSize();
    if (size == 0) return {1.0F, 0.0F};
    const std::int32_t sections = std::clamp(prototype.sectionCount, 0, AnalogFilterPrototype::kMaxSections);
    return digitalResponse(records, sections, grid[onGrid(index, size)]);
}

NaturalPhaseFrequencyResponseSource::NaturalPhaseFrequencyResponseSource(Mapping& points)
    : DiscreteFrequencyResponseSource(points) {}

void NaturalPhaseFrequencyResponseSource::addNumerator(DiscreteFrequencyResponseSource& source) {
    numerators.push_back(&source);
}

void NaturalPhaseFrequencyResponseSource::addDenominator(DiscreteFrequencyResponseSource& source) {
    denominators.push_back(&source);
}

void NaturalPhaseFrequencyResponseSource::clearSources() {
    numerators.clear();
    denominators.clear();
}

std::complex<float> NaturalPhaseFrequencyResponseSource::responseAt(std::int32_t index) {
    std::complex<float> value;
    responsesAt(index, &value, 1);
    return value;
}

std::complex<double> NaturalPhaseFrequencyResponseSource::ratio(std::int32_t index,
                                                                std::complex<double> fallback, double& m) {
    std::complex<double> p(1.0, 0.0);
    for (DiscreteFrequencyResponseSource* source : numerators)
        p *= std::complex<double>(source->responseAt(index));
    std::complex<double> q(1.0, 0.0);
    for (DiscreteFrequencyResponseSource* source : denominators)
        q *= std::complex<double>(source->responseAt(index));
    m = std::norm(q);
    // Written so that a NaN |Q|² takes the fallback as well.
    if (!(m > 0.0)) return fallback;
    return p / q;
}

void NaturalPhaseFrequencyResponseSource::responsesAt(std::int32_t first, std::complex<float>* out,
                                                      std::int32_t count) {
    if (count <= 0) return;
    if (first > 0) count = std::min(count, std::numeric_limits<std::int32_t>::max() - first);
    const std::int32_t end = first + count;

    std::complex<double> l = last;
    double m = 1.0;
    std::complex<double> c(1.0, 0.0);
    if (first != 0) c = ratio(first, l, m);

    for (std::int32_t i = first; i < end; ++i) {
        double mNext = m;
        std::complex<double> x = c;
        if (i + 1 < end) x = ratio(i + 1, l, mNext);

        if (i == 0) {
            // DC must be real: the magnitude of the next point stands in only where the cascade is nearly
            // zero and the next point's phase is small enough to drop.
            c = 1.0;
            if (mNext < kReliableDenominator && std::abs(std::arg(x)) < kPhaseJump) c = std::abs(x);
            // A huge |X| beside a zero of the cascade is no DC value to keep.
            if (!fitsFloat(c)) c = 1.0;
        } else {
            if (m < kReliableDenominator) {
                const double cc = std::norm(c);
                const double ll = std::norm(l);
                bool isReplaced = false;
                if (cc > kHugeRatio) {
                    isReplaced = true;
                } else if (!(m > kTrustedDenominator && cc > kTrustedRatio)) {
                    isReplaced = cc < kMinRatioFall * std::min(ll, 1.0) ||
                                 cc > std::min(kMaxRatioRise * std::max(ll, 1.0), kMaxRatio);
                }
                if (!isReplaced) {
                    const double step = phaseDistance(std::arg(c), std::arg(l));
                    isReplaced = step > kPhaseJump && phaseDistance(std::arg(x), std::arg(l)) < step / 2.0;
                }
                if (isReplaced) c = l;
            }
            // Sources that answer NaN or beyond single precision must not reach the kernel or the held value.
            if (!fitsFloat(c)) c = l;
        }
        l = c;

        std::complex<float> value = toFloat(c);
        if (i > kTaperStart) {
            // Beyond the end of the taper the phase stays 0 rather than growing back with the other sign.
            const float t = std::min(static_cast<float>(i - kTaperStart) / kTaperLength, 1.0F);
            value = std::polar(std::abs(value), std::arg(value) * (1.0F - t * t));
        }
        out[i - first] = value;

        c = x;
        m = mNext;
    }
    last = l;
}
