#include "dravenlit/dsp/BiquadDesign.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace wave {
namespace {

using Prototype = AnalogFilterPrototype;
using Section = AnalogFilterPrototype::BiquadPrototype;

constexpr double kPi = std::numbers::pi;
constexpr float kEpsilon = AnalogFilterPrototype::kEpsilon;

/** Below every band frequency the equaliser reaches (1 Hz at 768 kHz is 8.2e-6 radians per sample) and above
   0, so that the tangents of a design and their reciprocals stay finite. */
constexpr double kMinFrequency = 1e-9;

// The default caps of the match frequencies.
constexpr double kCapA = 0.98 * kPi;
constexpr double kCapB = 0.9 * kPi;
constexpr double kCapC = 3.0633669965154073; // 0.995 x 0.98 pi

constexpr double kFlatTolerance = 1e-4;
// Keeps the pole product B at least 0.05 ta sqrt(tb tc): poles never close in on the unit circle.
constexpr double kMinPoleProduct = 0.0025000000000000005;
constexpr double kSqrt2 = std::numbers::sqrt2;

float toFloat(double value) {
    return static_cast<float>(value);
}

template <typename T> T square(T value) {
    return value * value;
}

template <typename T> T limit(T value, T lo, T hi) {
    return std::min(std::max(value, lo), hi);
}

/** A frequency a design can work at: NaN, 0 and negative values become the smallest one. */
double positiveFrequency(double w) {
    return w > kMinFrequency ? w : kMinFrequency;
}

bool isFinite(const BiquadCoefficients& record) {
    return std::all_of(std::begin(record.c), std::end(record.c), [](double v) { return std::isfinite(v); });
}

/** A pure gain in either form; a gain that is not finite counts as unity. */
void writeFlat(BiquadCoefficients& record, double gain, double lowPassWeight, bool isStateVariableForm) {
    if (!std::isfinite(gain)) gain = 1.0;
    if (!std::isfinite(lowPassWeight)) lowPassWeight = gain;
    if (isStateVariableForm) {
        record.c[0] = 0.0, record.c[1] = 0.0, record.c[2] = lowPassWeight, record.c[3] = 0.0,
        record.c[4] = gain;
    } else {
        record.c[0] = gain, record.c[1] = 0.0, record.c[2] = 0.0, record.c[3] = 0.0, record.c[4] = 0.0;
    }
}

bool isShelfOrTilt(std::int32_t shape) {
    return shape == Prototype::LowShelf || shape == Prototype::LowShelfCentred ||
           shape == Prototype::HighShelf || shape == Prototype::HighShelfCentred ||
           shape == Prototype::TiltShelf;
}

/** The shape a section is matched as: FlatTilt's three sections are a low shelf, a tilt and a high shelf. */
std::int32_t sectionShape(const Prototype& prototype, std::int32_t index) {
    if (prototype.shape != Prototype::FlatTilt) return prototype.shape;
    if (index == 0) return Prototype::LowShelfCentred;
    return index == 1 ? Prototype::TiltShelf : Prototype::HighShelfCentred;
}

/** The frequency of section index: FlatTilt's sections each have their own. */
double sectionFrequency(const Prototype& prototype, std::int32_t index) {
    return prototype.shape == Prototype::FlatTilt ? prototype.sections[index].frequency : prototype.frequency;
}

/** The highest cap of any match frequency: the notch halves' 0.9999 pi. */
constexpr double kMaxMatchFrequency = 0.9999 * kPi;

/** A match frequency that tan(w/2) maps to finite values: Nyquist and above would not. */
double matchFrequency(double w) {
    if (!(w > 0.0)) return 0.0;
    return std::min(w, kMaxMatchFrequency);
}

} // namespace

void bilinearSection(const AnalogFilterPrototype::BiquadPrototype& section, BiquadCoefficients& record,
                     double x, bool isStateVariableForm) {
    const double b2 = section.b2, b1 = section.b1, b0 = section.b0;
    const double a2 = section.a2, a1 = section.a1, a0 = section.a0;
    const bool isSecondOrder = section.order() == 2;
    if (!(x > 0.0) || !std::isfinite(x)) {
        // A section frequency of 0 leaves the whole band above it (the section's gain at infinity), one at
        // Nyquist (x infinite) leaves it below (the gain at DC).
        const bool isAbove = !(x > 0.0);
        const double num = isAbove ? (isSecondOrder ? b2 : b1) : b0;
        const double den = isAbove ? (isSecondOrder ? a2 : a1) : a0;
        const double gain = den != 0.0 ? std::fabs(num / den) : 1.0;
        writeFlat(record, gain, gain, isStateVariableForm);
        return;
    }
    bool isSolved = false;
    double* r = record.c;
    if (isSecondOrder) {
        if (isStateVariableForm) {
            // Poles in the left half-plane have a0 and a2 of one sign; anything else has no state-variable
            // form.
            const double product = a0 * a2;
            if (product > 0.0) {
                const double c = 1.0 / std::sqrt(product);
                const double g = a0 * x * c;
                r[0] = g, r[1] = a1 * c + g, r[2] = b0 / a0, r[3] = b1 * c, r[4] = b2 / a2;
                isSolved = true;
            }
        } else {
            const double p = b2 + x * x * b0;
            const double q = a2 + x * x * a0;
            const double d = q + x * a1;
            if (d != 0.0) {
                const double h = 1.0 / d;
                r[0] = (p + x * b1) * h, r[1] = 2.0 * (x * x * b0 - b2) * h, r[2] = (p - x * b1) * h;
                r[3] = 2.0 * (x * x * a0 - a2) * h, r[4] = (q - x * a1) * h;
                isSolved = true;
            }
        }
    } else if (isStateVariableForm) {
        // The first-order section rides on a second-order one with an extra pole and zero that cancel.
        const double c = a0 * x;
        if (c > 0.0 && a1 > 0.0) {
            const double g = std::sqrt(c) / std::sqrt(a1);
            const double h = 1.0 / (std::sqrt(a1) * std::sqrt(c));
            r[0] = g, r[1] = (c + a1) * h + g, r[2] = b0 / a0, r[3] = (x * b0 + b1) * h, r[4] = b1 / a1;
            isSolved = true;
        }
    } else {
        const double d = a0 * x + a1;
        if (d != 0.0) {
            const double h = 1.0 / d;
            r[0] = (x * b0 + b1) * h, r[1] = (x * b0 - b1) * h, r[2] = 0.0, r[3] = (a0 * x - a1) * h,
            r[4] = 0.0;
            isSolved = true;
        }
    }
    if (!isSolved || !isFinite(record)) {
        // A section with no digital image keeps its analog gain at its own frequency.
        const double gain = std::abs(section.response(section.frequency));
        writeFlat(record, gain, gain, isStateVariableForm);
    }
}

void matchFrequencies(AnalogFilterPrototype& prototype, std::int32_t index, double& a, double& b, double& c,
                      double& s) {
    a = b = c = s = 0.0;
    if (index < 0 || index >= AnalogFilterPrototype::kMaxSections) return;
    Section& section = prototype.sections[index];
    const std::int32_t shape = sectionShape(prototype, index);
    if (shape == Prototype::AllPass) return;
    const double e = positiveFrequency(sectionFrequency(prototype, index));
    const double f = 1.0 / std::max(static_cast<double>(prototype.q), static_cast<double>(kEpsilon));
    double capA = kCapA, capB = kCapB, capC = kCapC;

    double tolerance = 1e-6;
    if (shape == Prototype::Bell && section.tag == 0) tolerance = e >= 0.5 ? 1e-5 : 1e-4;
    double lower = 0.0, upper = 0.0;
    const std::int32_t n = section.peakFrequencies(lower, upper, tolerance);
    double l = 0.0;
    if (n >= 1) {
        a = std::min(lower, kPi);
        if (n == 2) {
            b = std::min(upper, kPi);
            if (isShelfOrTilt(shape)) std::swap(a, b); // a holds the higher extremum
        }
        l = a;
    } else {
        a = l = std::min(e, kPi);
    }
    const float v = square(limit(toFloat(l / kPi) - 0.8F, 0.0F, 0.2F)) * 25.0F;
    float t = section.damping;
    if (shape == Prototype::Bell || shape == Prototype::BandPass || shape == Prototype::Notch)
        t = section.damping * 0.5F * toFloat(f) / AnalogFilterPrototype::kButterworthQ;

    if (section.order() == 1) {
        a = 0.9 * kPi;
        c = 0.09 * kPi;
        b = 0.005 * a;
    } else if (shape == Prototype::LowPass) {
        double cutoff = e / 2.0;
        if (n == 1) cutoff = std::max(a, cutoff);
        c = cutoff;
        a = e;
        b = c / 2.0;
    } else if (isShelfOrTilt(shape)) {
        const float w = limit(square(v) / 4.0F + t, 0.1F, 0.8F);
        const double d = 1.0 - 0.05 * static_cast<double>(w);
        if (n == 2 && (a >= 0.95 * kPi || shape == Prototype::TiltShelf)) {
            a = b;
            b = (1.0 - w) * a;
            c = d * a;
        } else if (n == 2) {
            const double bigF = 0.77 * kPi + 0.0196 * kPi * square(std::max(a, 0.7));
            const double bigG = a + 0.1 * (kPi - a);
            s = bigF >= bigG ? std::min(bigF, kPi) : bigG;
            const float i = limit(toFloat(a - b - 0.15), 0.0F, 1.0F);
            c = d * b;
            capA = 0.98 * kPi - 0.15 * static_cast<double>(i) * kPi;
            capB = 0.95 * capA;
            capC = 0.995 * capB;
        } else if (shape == Prototype::TiltShelf) {
            a = std::min(e, 0.6 * kPi);
            c = a / 2.0;
            b = 0.05 * a;
        } else {
            a = e / 2.0;
            b = (1.0 - w) * a;
            c = d * a;
        }
    } else if (shape == Prototype::HighPass) {
        if (n >= 1) {
            const float bigF = std::min(
                0.785F + 0.2F * square(toFloat(0.44209706414415373 * a - 0.41666666666666663)), 0.96F);
            s = std::min(kPi, std::max(static_cast<double>(bigF) * kPi, std::min(a, kPi)));
        }
        const float d = 4.0F * square(t) - 2.0F;
        const double j = d >= 0.0F ? 0.5 : std::max(std::sqrt(static_cast<double>(-d) / 2.0), 0.5);
        const double k = limit(static_cast<double>(-d) / 2.0, 0.0, 1.0);
        const double warped = e / ((j - 1.0) * k + 1.0);
        const double h = limit(warped - kPi, 0.0, 0.3 * kPi);
        a = std::min({0.7 * kPi + 0.3 * kPi * k, kPi - h, warped});
        double bigL = 0.2;
        if (d >= 6.0F) bigL = 0.2 - (std::min(static_cast<double>(d), 20.0) - 6.0) * 0.012857142857142859;
        c = bigL * a;
        b = 0.001 * a;
    } else if (shape == Prototype::Bell) {
        const float bigA = toFloat(kSqrt2 / f);
        const double bandB = std::min(static_cast<double>(bigA), 1.0);
        const double m = std::max(bandB, 0.3);
        if (section.tag == -1) {
            s = limit(1.2 * a, 0.9 * kPi, kPi);
            const float w = limit(square(v) / 4.0F + t, 0.1F, 0.8F);
            b = (1.0 - w) * a;
            c = (1.0 - 0.05 * static_cast<double>(w)) * a;
        } else {
            s = limit(1.8 * a, 0.83 * kPi, kPi);
            const double spread = std::max(std::pow(0.5, f / 2.0), 0.05);
            const double bigF = section.tag == 0 ? spread * e : e / spread;
            if (bandB < 0.3 || n == 0)
                a = std::min(bigF, kPi / 2.0);
            else if (n == 2)
                a = section.tag == 1 ? std::max(e / 2.0, a) : std::max(0.05 * e, a);
            else
                a = std::min(a, e) * m;
            c = 0.999 * m * m * a;
            b = (0.995 - 0.5 * std::min(1.0 / static_cast<double>(bigA), 1.0)) * c;
            capA = section.tag == 0 ? 0.99 * kPi : 0.998 * kPi;
            if (section.tag == 1) {
                if ((bandB >= 0.3 && n > 0) || bigA >= 0.1F) {
                    b = (1.0 - 0.1 * static_cast<double>(square(v))) * b;
                } else {
                    c = 0.8 * a + 10.0 * static_cast<double>(bigA) * (c - 0.8 * a);
                    b = 0.1 * a + 10.0 * static_cast<double>(bigA) * (b - 0.1 * a);
                }
            }
            capB = 0.99 * capA;
            capC = 0.9995 * capA;
        }
    } else if (shape == Prototype::BandPass) {
        const double bandB = std::min(kSqrt2 / f, 1.0);
        s = section.tag == -1 ? limit(1.25 * l, 0.85 * kPi, kPi) : limit(1.5 * l, 0.9 * kPi, 0.99 * kPi);
        c = (0.999 - 0.5 * square(1.0 - bandB)) * a;
        b = 0.01 * a;
    } else if (shape == Prototype::Notch) {
        const double bigA = kSqrt2 / f;
        const double bandB = std::min(bigA, 1.0);
        const double v2 = static_cast<double>(square(v));
        if (section.tag == -1) {
            a = std::min((0.9998 - 0.001 * v2) * l, 0.98 * kPi);
            s = limit(1.2 * a, 0.95 * kPi, kPi);
            c = 0.999 * a;
            b = 0.01 * a;
            capC = 0.999 * 0.98 * kPi;
        } else {
            s = limit(1.8 * l, 0.83 * kPi, kPi);
            capA = 0.9999 * kPi;
            capB = 0.99 * capA;
            capC = 0.999 * capA;
            double centre = l;
            if (section.tag == 1)
                centre = std::min((0.9998 - 0.0005 * v2) * l, 0.9999 * kPi);
            else if (n == 1)
                centre = std::max(std::pow(0.5, f / 2.0), 0.1) * e;
            a = std::max(bandB * centre, e / 2.0);
            c = std::max(0.999 * bandB * bandB * a, 0.02 * e);
            b = std::max((0.995 - 0.9 * square(std::min(1.0 / bigA, 1.0))) * c, 0.001 * e);
        }
    }
    a = std::min(a, capA);
    b = std::min(b, capB);
    c = std::min(c, capC);
}

void matchedSection(AnalogFilterPrototype::BiquadPrototype& section, double a, double b, double c,
                    BiquadCoefficients& record, double s, bool isStateVariableForm) {
    a = matchFrequency(a), b = matchFrequency(b), c = matchFrequency(c);
    if (!(std::fabs(toFloat(s)) > kEpsilon) || !std::isfinite(s)) s = kPi;
    const double g0 = section.magnitudeSquared(0.0);
    const double gs = section.magnitudeSquared(s);
    const double ga = section.magnitudeSquared(a);
    const double gb = section.magnitudeSquared(b);
    const double gc = section.magnitudeSquared(c);
    const double ta = std::tan(a / 2.0), tb = std::tan(b / 2.0), tc = std::tan(c / 2.0);
    const double ta2 = ta * ta, tb2 = tb * tb, tc2 = tc * tc;

    const double flatTolerance = kFlatTolerance * ga;
    if (std::fabs(ga - g0) < flatTolerance && std::fabs(ga - gs) < flatTolerance &&
        std::fabs(ga - gb) < flatTolerance && std::fabs(ga - gc) < flatTolerance) {
        writeFlat(record, std::sqrt(ga), std::sqrt(ga), isStateVariableForm);
        return;
    }

    double bigA = std::sqrt(gs);
    double bigB = 0.0;
    const double w =
        ((gb - gc) * (g0 - ga) * tb2 - (ga - gc) * (g0 - gb) * ta2) * tc2 + (g0 - gc) * (ga - gb) * ta2 * tb2;
    if (w != 0.0) {
        double d = (ga * ((tb2 - tc2) * gs + (ta2 - tb2) * gb + (tc2 - ta2) * gc) +
                    gs * ((tc2 - ta2) * gb + (ta2 - tb2) * gc) + gb * gc * (tb2 - tc2)) /
                   w;
        // Match frequencies at 0 would leave no least damping: the bound is then 0.
        const double tcb = tc * tb;
        const double minD = tcb > 0.0 ? kMinPoleProduct / tcb : 0.0;
        if (d < minD) {
            d = minD;
            // Equal magnitudes at a, b and c leave the Nyquist value free: it stays the analog one.
            const double denominator = (tb2 - tc2) * ga + (ta2 - tb2) * gc + (tc2 - ta2) * gb;
            if (denominator != 0.0)
                bigA = std::sqrt(std::max(0.0, (ga * (ta2 * gc - ta2 * gb + tb2 * gb - tc2 * gc) +
                                                (tc2 - tb2) * gb * gc + minD * w) /
                                                   denominator));
        }
        bigB = ta * tb * tc * std::sqrt(d);
    }
    const double sqrtG0 = std::sqrt(g0);
    // With no pole radius left (B = 0) the section would put a pole on z = 1 against a zero there: it becomes
    // the pure gain the state-variable form gives it, in both forms.
    if (!(bigB > 0.0) || !std::isfinite(bigB) || !std::isfinite(bigA)) {
        writeFlat(record, bigA, sqrtG0, isStateVariableForm);
        return;
    }
    const double bigC = bigB * sqrtG0;
    const double x = (ga - gb) * ta2 * tb2;
    double e2 = 0.0;
    if (x != 0.0)
        e2 = std::max(
            0.0, (square(ta2 * bigA - bigC) * tb2 * gb -
                  ((tb2 * ta2 - bigB * bigB) * (ta2 - tb2) * gb + square(tb2 * bigA - bigC) * ta2) * ga) /
                     x);
    const double y = ta2 * ga;
    double u2 = 0.0;
    if (y != 0.0) u2 = std::max(0.0, (e2 * ta2 - square(ta2 - bigB) * ga + square(ta2 * bigA - bigC)) / y);
    const double bigE = std::sqrt(e2), bigU = std::sqrt(u2);
    // A match that leaves no damping (U = 0) puts both poles on the unit circle: the section takes its
    // bilinear image instead, which is stable for every analog section.
    if (!(bigU > 0.0)) {
        const float warp = std::tan(0.5F * std::min(toFloat(section.frequency), kMaxPrewarpFrequency));
        bilinearSection(section, record, static_cast<double>(warp), isStateVariableForm);
        return;
    }

    double* r = record.c;
    if (isStateVariableForm) {
        const double radius = std::sqrt(bigB);
        r[0] = radius, r[1] = bigU / radius + radius, r[2] = sqrtG0, r[3] = bigE / radius, r[4] = bigA;
    } else {
        const double scale = 1.0 / (bigB + 1.0 + bigU);
        r[0] = (bigA + bigC + bigE) * scale, r[1] = -2.0 * (bigA - bigC) * scale;
        r[2] = (bigA + bigC - bigE) * scale, r[3] = -2.0 * (1.0 - bigB) * scale,
        r[4] = (1.0 + bigB - bigU) * scale;
    }
    if (!isFinite(record)) writeFlat(record, bigA, sqrtG0, isStateVariableForm);
}

void computeDigitalCoefficients(AnalogFilterPrototype& prototype, BiquadCoefficients* records,
                                std::int32_t calculation, bool isStateVariableForm) {
    const std::int32_t count = std::clamp(prototype.sectionCount, 0, AnalogFilterPrototype::kMaxSections);
    const bool isMatched = calculation == 0 && prototype.family == AnalogFilterPrototype::Butterworth;
    for (std::int32_t i = 0; i < count; ++i) {
        AnalogFilterPrototype::BiquadPrototype& section = prototype.sections[i];
        const double w = sectionFrequency(prototype, i);
        if (!(w > 0.0)) {
            // A frequency never set (or not positive) leaves the whole band above it.
            bilinearSection(section, records[i], 0.0, isStateVariableForm);
        } else if (isMatched) {
            double a = 0.0, b = 0.0, c = 0.0, s = 0.0;
            matchFrequencies(prototype, i, a, b, c, s);
            matchedSection(section, a, b, c, records[i], s, isStateVariableForm);
        } else {
            const float x = std::tan(0.5F * std::min(toFloat(w), kMaxPrewarpFrequency));
            bilinearSection(section, records[i], static_cast<double>(x), isStateVariableForm);
        }
    }
}

} // namespace wave
