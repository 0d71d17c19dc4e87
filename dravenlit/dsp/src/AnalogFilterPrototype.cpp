/*
 * Builds analogue filters as a chain of first- and second-order sections normalised to a corner of
 * 1, then evaluates the chain at real frequencies. A design computes low-pass roots into shared
 * scratch records, turns each record into section coefficients, applies Q to the first one and
 * maps it to the wanted shape, which can split a section in two. Designing leaves the sections'
 * frequencies untouched, so setFrequency has to follow it before anything is evaluated. The
 * complex response works from the coefficients and the inverse frequency, while the magnitudes use
 * cached squared polynomials that hold the frequency itself and are rebuilt after a change.
 */
#include "dravenlit/dsp/AnalogFilterPrototype.h"

#include "dravenlit/wave/NumericFunctions.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

using Complex = std::complex<double>;
using Section = AnalogFilterPrototype::BiquadPrototype;

constexpr float kEps = AnalogFilterPrototype::kEpsilon;
constexpr float kMinimumDamping = 0.035355337F; // the floor of the first section's damping and first-order terms
constexpr float kFlatTiltQ = 0.35355338F;
constexpr float kMinimumQ = 1e-3F;
constexpr float kMaximumQ = 1e3F;

// The elliptic family: 0.025 dB passband ripple, 90 dB stopband attenuation.
constexpr double kEllipticM1 = 5.773063007511319e-12;         // (10^0.0025 - 1) / (10^9 - 1)
constexpr double kEllipticM1Complement = 0.9999999999942268; // 1 - m1
// The ripple term 10^0.0025 - 1 is 0.005773, its root 0.07598 is epsilon, and the inverse is
// 13.16.
constexpr double kEllipticInverseEpsilon = 13.161241296559476; // 1 / passband epsilon
// The exponents grow as j * j and j * (j + 1), so the sixth terms already carry the nome to the
// powers 36 and 42.
constexpr int kNomeTerms = 6;

Complex notANumber() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
}

/** |x| in single precision exceeds eps: the design's "is not zero" test. */
bool exceedsEpsilon(double x) {
    // The comparison runs after narrowing to float and is strict; a NaN compares false and so
    // counts as zero.
    return static_cast<float>(std::fabs(x)) > kEps;
}

// Rounds up to whole groups of four: 5 gives 8, 8 stays 8, and zero or a negative count gives 0.
std::int32_t paddedCount(std::int32_t count) {
    return count <= 0 ? 0 : ((count + 3) & ~3);
}

// Writes whole groups of four, so out needs room for the padded count: a count of 5 writes 8
// floats.
void fillOnes(float* out, std::int32_t count) {
    const std::int32_t padded = paddedCount(count);
    const __m128 one = _mm_set1_ps(1.0F);
    for (std::int32_t i = 0; i < padded; i += 4) _mm_storeu_ps(out + i, one);
}

/** The cached quotient in double, floored at 0 (a NaN quotient counts as 0 too). */
double cachedMagnitude(const Section& s, double u) {
    // u is the squared frequency, so each quadratic here is a fourth-degree polynomial in w.
    const double numerator = (s.num2 * u + s.num1) * u + s.num0;
    const double denominator = (s.den2 * u + s.den1) * u + s.den0;
    const double value = numerator / denominator;
    return value > 0.0 ? value : 0.0;
}

/** The square root of zr + j zi, principal branch; the imaginary part takes the sign of zi. Real arithmetic,
    without cancellation in either part. */
void principalSquareRoot(double zr, double zi, double& wr, double& wi) {
    const double modulus = std::hypot(zr, zi);
    // Without this exit a zero input would reach the division by wr below as 0 / 0.
    if (modulus == 0.0) {
        wr = 0.0;
        wi = 0.0;
        return;
    }
    // Each branch takes the root of a sum of two non-negative terms and derives the other part by
    // division. For 3 + 4j the modulus is 5, wr = sqrt(4) = 2 and wi = 4 / 4 = 1; for -3 + 4j the
    // roles swap and the result is 1 + 2j.
    if (zr >= 0.0) {
        wr = std::sqrt(0.5 * (modulus + zr));
        wi = zi / (2.0 * wr);
    } else {
        wi = std::copysign(std::sqrt(0.5 * (modulus - zr)), zi);
        wr = zi / (2.0 * wi);
    }
}

/** The two roots of the band transform s^2 - B p s + 1 = 0 for the roots p of c2 s^2 + c1 s + c0, as
    r(-sigma +- w) + j r(-omega +- w). */
void splitRoots(double c2, double c1, double c0, double bandwidth, Complex& first, Complex& second) {
    // c2 has to be positive, since its square root divides here.
    const double r = 0.5 / std::sqrt(c2);
    const double sigma = bandwidth * r * c1;
    // The floor at 0 stops rounding from producing the root of a negative number when the two
    // roots nearly coincide.
    const double omega = bandwidth * std::sqrt(std::max(0.0, c0 - (r * c1) * (r * c1)));
    const double zr = sigma * sigma - omega * omega - 4.0 * c2;
    const double zi = 2.0 * sigma * omega;
    double wr = 0.0;
    double wi = 0.0;
    principalSquareRoot(zr, zi, wr, wi);
    // One root of each conjugate pair is returned; setFromRoots adds the conjugate through its
    // quadratic. For s^2 + 1 and a bandwidth of 1.5, sigma is 0, omega 1.5 and w = 2.5j, giving
    // 0.5j and -2j: two frequencies whose product is 1, symmetric about the centre.
    first = {r * (-sigma + wr), r * (-omega + wi)};
    second = {r * (-sigma - wr), r * (-omega - wi)};
}

/** One design's low-pass root records (steps 2 to 3) and their placement with transforms (steps 4 to 5)
    into sections from firstSection on. Returns the number of sections used. */
struct DesignStep {
    // The step writes into this object's roots and sections. The roots are scratch: a later step
    // overwrites them from index 0.
    AnalogFilterPrototype& prototype;
    std::int32_t family;
    std::int32_t shape;
    // The order before any band transform, which doubles it.
    std::int32_t lowPassOrder;
    // Reaches the first section only, and only when that section is second order.
    float designQ;
    float gain;
    // Relative to the centre frequency; only the band-pass and band-stop transforms use it.
    double bandwidth;

    std::int32_t run(std::int32_t firstSection) {
        float dampings[AnalogFilterPrototype::kMaxSections];
        // One record per conjugate pole pair plus one for the real pole of an odd order: order 5
        // gives 3.
        const std::int32_t records = (lowPassOrder + 1) / 2;
        if (family == AnalogFilterPrototype::Elliptic) ellipticRoots(dampings);
        else butterworthRoots(dampings);
        return place(firstSection, records, dampings);
    }

    static bool isGainShape(std::int32_t s) {
        switch (s) {
        case AnalogFilterPrototype::LowShelf:
        case AnalogFilterPrototype::LowShelfCentred:
        case AnalogFilterPrototype::HighShelf:
        case AnalogFilterPrototype::HighShelfCentred:
        case AnalogFilterPrototype::TiltShelf:
        case AnalogFilterPrototype::Bell:
        case AnalogFilterPrototype::FlatTilt: return true;
        default: return false;
        }
    }

    // Places the poles on the left half of the unit circle, the least damped pair first. Order 3
    // gives -0.5 + 0.866j with damping 0.5, then the real pole -1. Gain shapes also get finite
    // zeros, which are the poles moved outwards or inwards by g.
    void butterworthRoots(float* dampings) {
        const std::int32_t n = lowPassOrder;
        const std::int32_t records = (n + 1) / 2;
        const bool odd = (n & 1) != 0;
        const bool gainShape = isGainShape(shape);
        const bool centred = shape == AnalogFilterPrototype::LowShelfCentred ||
                             shape == AnalogFilterPrototype::HighShelfCentred ||
                             shape == AnalogFilterPrototype::Bell;
        const bool tilt = shape == AnalogFilterPrototype::TiltShelf;
        const double linear = gain;
        double g = linear;
        // g is the radius factor per root, chosen so that the product over all roots gives the
        // full gain. A centred shelf moves zeros by g and poles by 1 / g: with order 2 and gain 4,
        // g is 1.414, the squared radii are 2 and 0.5, and their ratio is 4.
        if (std::fabs(gain - 1.0F) > kEps) {
            if (centred) g = std::pow(linear, 1.0 / (2.0 * n));
            else if (tilt) g = std::pow(linear * linear, 1.0 / (2.0 * n));
            else g = std::pow(linear, 1.0 / n);
        }
        for (std::int32_t k = 0; k < records; ++k) {
            AnalogFilterPrototype::RootRecord& record = prototype.roots[k];
            Complex pole;
            if (odd && k == records - 1) {
                pole = {-1.0, 0.0};
                dampings[k] = 1.0F;
            } else {
                const double theta = (2.0 * k + 1.0) * std::numbers::pi / (2.0 * n);
                pole = {-std::sin(theta), std::cos(theta)};
                dampings[k] = static_cast<float>(std::sin(theta));
            }
            Complex zero = Section::noZero();
            double sectionGain = 1.0;
            if (gainShape) {
                zero = {g * pole.real(), g * pole.imag()};
                if (centred || tilt) pole = {pole.real() / g, pole.imag() / g};
                // The tilt spans the squared gain, and this factor centres it around 1. With order
                // 2 and gain 2 the pair would run from 4 down to 1; multiplied by 1 / (g * g) =
                // 0.5 it runs from 2 to 0.5. A real pole holds half as many roots and takes 1 / g.
                if (tilt) sectionGain = exceedsEpsilon(pole.imag()) ? 1.0 / (g * g) : 1.0 / g;
            }
            record.pole = pole;
            record.zero = zero;
            record.gain = sectionGain;
        }
    }

    // Solves the degree equation through the nome: the fixed ripple and attenuation together with
    // the order determine the selectivity modulus, and from it come the pole and zero positions.
    // Frequency 1 is the passband edge.
    void ellipticRoots(float* dampings) {
        const std::int32_t n = lowPassOrder;
        const double order = n;
        const std::int32_t records = (n + 1) / 2;
        const bool odd = (n & 1) != 0;
        const double k1 = wave::ellipticK(kEllipticM1);
        const double k1Complement = wave::ellipticK(kEllipticM1Complement);
        const double nome = std::exp(-std::numbers::pi * k1Complement / (order * k1));
        double numeratorSum = 0.0;
        double denominatorSum = 0.0;
        for (int j = 1; j <= kNomeTerms; ++j) {
            numeratorSum += std::pow(nome, static_cast<double>(j * (j + 1)));
            denominatorSum += std::pow(nome, static_cast<double>(j * j));
        }
        const double ratio = (1.0 + numeratorSum) / (1.0 + 2.0 * denominatorSum);
        const double modulus = 4.0 * std::sqrt(nome) * ratio * ratio;
        const double m = modulus * modulus;
        const double km = wave::ellipticK(m);
        const double v = wave::ellipticF(kEllipticInverseEpsilon, kEllipticM1) * km / (order * k1);
        const double phi0 = wave::jacobiAmplitude(v, 1.0 - m);
        const double s0 = std::sin(phi0);
        const double c0 = std::cos(phi0);
        const double dn0 = std::sqrt(1.0 - (1.0 - m) * s0 * s0);
        // Shifts the sample points by parity. Order 4 uses K/4 and 3K/4; order 5 uses 2K/5 and
        // 4K/5, and its last record is the real pole.
        const double e = odd ? 0.0 : 1.0;
        for (std::int32_t i = 1; i <= records; ++i) {
            double sn = 0.0;
            double cn = 1.0;
            double dn = 1.0;
            Complex zero = Section::noZero();
            // The real pole keeps sn at exactly 0, so its imaginary part is exactly 0 and the
            // equality test on it below is reliable. It has no finite zero.
            if (!(odd && i == records)) {
                const double u = (2.0 * i - e) * km / order;
                const double phi = wave::jacobiAmplitude(u, m);
                sn = std::sin(phi);
                cn = std::cos(phi);
                dn = std::sqrt(1.0 - m * sn * sn);
                // modulus * sn is below 1, so the zero lies on the imaginary axis beyond the
                // passband edge.
                zero = {0.0, 1.0 / (modulus * sn)};
            }
            const double d = 1.0 / (1.0 - dn * dn * s0 * s0);
            const Complex pole{-cn * dn * s0 * c0 * d, dn0 * sn * d};
            AnalogFilterPrototype::RootRecord& record = prototype.roots[i - 1];
            record.pole = pole;
            record.zero = zero;
            // Scales the section to unity at frequency 0: the numerator constant becomes -p for a
            // real pole, or |p|^2 for a pair, equal to the denominator constant.
            record.gain = pole.imag() == 0.0 ? -pole.real() : std::norm(pole) / std::norm(zero);
            // 1/(2Q) of the pole pair; the text leaves the elliptic damping open.
            const double magnitude = std::abs(pole);
            dampings[i - 1] = magnitude > 0.0 ? static_cast<float>(-pole.real() / magnitude) : 1.0F;
        }
    }

    // When any comes back false the shape keeps its low-pass form, and the returned kind is only a
    // filler that must not be applied.
    AnalogFilterPrototype::Transform transformKind(bool& any) const {
        any = true;
        switch (shape) {
        case AnalogFilterPrototype::HighPass:
        case AnalogFilterPrototype::HighShelf:
        case AnalogFilterPrototype::HighShelfCentred:
        case AnalogFilterPrototype::TiltShelf: return AnalogFilterPrototype::Transform::lowPassToHighPass;
        case AnalogFilterPrototype::Bell:
        case AnalogFilterPrototype::BandPass: return AnalogFilterPrototype::Transform::lowPassToBandPass;
        case AnalogFilterPrototype::Notch: return AnalogFilterPrototype::Transform::lowPassToBandStop;
        case AnalogFilterPrototype::AllPass: return AnalogFilterPrototype::Transform::allPass;
        default: any = false; return AnalogFilterPrototype::Transform::lowPassToHighPass;
        }
    }

    // Turns the records into sections in order. A second-order record under a band transform takes
    // two slots, any other record one, and the return value is what the next step has to start
    // after.
    std::int32_t place(std::int32_t firstSection, std::int32_t records, const float* dampings) {
        bool transformed = false;
        const AnalogFilterPrototype::Transform kind = transformKind(transformed);
        const bool band = transformed && (kind == AnalogFilterPrototype::Transform::lowPassToBandPass ||
                                          kind == AnalogFilterPrototype::Transform::lowPassToBandStop);
        std::int32_t next = firstSection;
        for (std::int32_t i = 0; i < records; ++i) {
            const AnalogFilterPrototype::RootRecord& record = prototype.roots[i];
            Section& section = prototype.sections[next];
            section.setFromRoots(record.pole, record.zero, record.gain, -1);
            section.damping = dampings[i];
            // Read before the transform, because a first-order section becomes second order in a
            // band transform.
            const bool secondOrder = section.order() == 2;
            // Q is applied while the section is still a low-pass, so the transform carries it
            // along. At kButterworthQ the factor is 1; at twice that Q it is 0.5 and halves the
            // damping, down to the floor.
            if (i == 0 && secondOrder) {
                const float l = AnalogFilterPrototype::kButterworthQ / designQ;
                section.damping = std::max(l * section.damping, kMinimumDamping);
                // A numerator without a linear term has to stay that way; the floor would
                // otherwise add one and move the zeros.
                if (std::fabs(section.b1) > kEps)
                    section.b1 = std::max(static_cast<float>(section.b1) * l, kMinimumDamping);
                section.a1 = std::max(static_cast<float>(section.a1) * l, kMinimumDamping);
            }
            ++next;
            if (!transformed) continue;
            if (band && secondOrder) {
                Section& second = prototype.sections[next];
                section.transform(kind, bandwidth, &second);
                second.damping = section.damping; // both halves come from one low-pass pole pair
                ++next;
            } else {
                section.transform(kind, bandwidth, nullptr);
            }
        }
        return next - firstSection;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// AnalogFilterPrototypeBase

void AnalogFilterPrototypeBase::magnitudesSquared(const float* w, float* out, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) out[i] = static_cast<float>(magnitudeSquared(w[i]));
}

// Generic route through the complex response; the sections and the whole prototype use their
// cached polynomials instead.
double AnalogFilterPrototypeBase::magnitudeSquared(double w) {
    return std::norm(response(w));
}

void AnalogFilterPrototypeBase::setFrequency(double w0, double inverse) {
    frequency = w0;
    inverseFrequency = inverse;
}

// ---------------------------------------------------------------------------------------------------------------
// BiquadPrototype

std::complex<double> AnalogFilterPrototype::BiquadPrototype::noZero() {
    return {std::numeric_limits<double>::infinity(), 0.0};
}

// Evaluates both polynomials at s = jx with x relative to the corner, so the squared terms turn
// negative and the linear ones imaginary. An overflowing or NaN denominator gives NaN in both
// parts.
std::complex<double> AnalogFilterPrototype::BiquadPrototype::response(double w) const {
    const double x = w * inverseFrequency;
    const bool second = order() == 2;
    const double x2 = second ? x * x : 0.0;
    const Complex denominator{a0 - (second ? a2 * x2 : 0.0), a1 * x};
    if (!std::isfinite(denominator.real()) || !std::isfinite(denominator.imag())) return notANumber();
    Complex result{b0 - (second ? b2 * x2 : 0.0), b1 * x};
    wave::divideComplex(result, denominator);
    return result;
}

void AnalogFilterPrototype::BiquadPrototype::magnitudesSquared(const float* w, float* out, std::int32_t count) {
    fillOnes(out, count);
    applyMagnitudeSquared(w, out, count);
}

double AnalogFilterPrototype::BiquadPrototype::magnitudeSquared(double w) {
    updateMagnitudeCache();
    return cachedMagnitude(*this, w * w);
}

// Both values have to describe the same frequency: response() reads the inverse, the magnitudes
// read w0. The cache contains w0 and expires here.
void AnalogFilterPrototype::BiquadPrototype::setFrequency(double w0, double inverse) {
    frequency = w0;
    inverseFrequency = inverse;
    cacheValid = false;
}

// A squared term in either polynomial makes the section second order, so a numerator of lower
// degree does not hide a pole pair.
std::int32_t AnalogFilterPrototype::BiquadPrototype::order() const {
    return exceedsEpsilon(b2) || exceedsEpsilon(a2) ? 2 : 1;
}

// Expands one root per polynomial: infinite gives the constant 1, complex gives the quadratic with
// its conjugate, real gives s - root. For -0.5 + 0.866j the coefficients are 1, 1, 1. The gain
// scales only the numerator, and the frequency is left alone.
void AnalogFilterPrototype::BiquadPrototype::setFromRoots(std::complex<double> pole, std::complex<double> zero,
                                                          double gain, std::int32_t sectionTag) {
    const auto fill = [](Complex root, double& c2, double& c1, double& c0) {
        // Has to be tested first: the marker from noZero() has no imaginary part and would
        // otherwise be taken for a real root.
        if (std::isinf(root.real())) {
            c2 = 0.0;
            c1 = 0.0;
            c0 = 1.0;
        } else if (exceedsEpsilon(root.imag())) {
            c2 = 1.0;
            c1 = -2.0 * root.real();
            c0 = std::norm(root);
        } else {
            c2 = 0.0;
            c1 = 1.0;
            c0 = -root.real();
        }
    };
    fill(zero, b2, b1, b0);
    const double g = static_cast<float>(gain);
    b2 *= g;
    b1 *= g;
    b0 *= g;
    fill(pole, a2, a1, a0);
    tag = sectionTag;
    cacheValid = false;
}

// Rewrites the coefficients in place. Band-stop is the high-pass inversion followed by the
// band-pass mapping, and second is needed only when a second-order section goes through a band
// mapping.
void AnalogFilterPrototype::BiquadPrototype::transform(Transform kind, double bandwidth, BiquadPrototype* second) {
    const bool secondOrder = order() == 2;
    switch (kind) {
    case Transform::allPass:
        if (secondOrder) {
            // The numerator mirrors the denominator with its linear term negated, so both have the
            // same magnitude at every real frequency.
            b2 = a2;
            b1 = -a1;
            b0 = a0;
        } else {
            // For 1 / (s + 1) this gives (s - 1) / (s + 1).
            const double oldB1 = b1, oldB0 = b0, oldA1 = a1, oldA0 = a0;
            b1 = oldB0;
            a1 = oldA0;
            a0 = 2.0 * oldA1 - oldA0;
            b0 = 2.0 * oldB1 - oldB0;
        }
        cacheValid = false;
        return;
    case Transform::lowPassToHighPass:
    case Transform::lowPassToBandStop:
        if (secondOrder) {
            // Replacing s by 1 / s and multiplying through by s^2 reverses the coefficient order;
            // the linear terms stay where they are.
            std::swap(b2, b0);
            std::swap(a2, a0);
        } else {
            std::swap(b1, b0);
            std::swap(a1, a0);
        }
        cacheValid = false;
        if (kind == Transform::lowPassToHighPass) return;
        break;
    case Transform::lowPassToBandPass: break;
    }

    // Low-pass to band-pass: s -> (s^2 + 1) / (B s).
    if (!secondOrder) {
        // The degree doubles within the same section. 1 / (s + 1) with a bandwidth of 0.5 becomes
        // s / (2 s^2 + s + 2), which is 1 at the centre.
        const double inverseB = 1.0F / static_cast<float>(bandwidth);
        const double oldB1 = b1, oldB0 = b0, oldA1 = a1, oldA0 = a0;
        b2 = oldB1 * inverseB;
        b1 = oldB0;
        b0 = oldB1 * inverseB;
        a2 = oldA1 * inverseB;
        a1 = oldA0;
        a0 = oldA1 * inverseB;
        cacheValid = false;
        return;
    }
    if (!second) return; // nowhere to put the other half

    Complex p1;
    Complex p2;
    splitRoots(a2, a1, a0, bandwidth, p1, p2);
    Complex z1;
    Complex z2;
    double gain1 = 1.0;
    double gain2 = 1.0;
    if (exceedsEpsilon(b2)) {
        splitRoots(b2, b1, b0, bandwidth, z1, z2);
    } else {
        // A constant numerator becomes s^2 after the mapping, so each half receives one zero at
        // the origin.
        z1 = {0.0, 0.0};
        z2 = {0.0, 0.0};
        double rho = p1.real() / p2.real();
        if (!(rho > 0.0) || !std::isfinite(rho)) rho = 1.0;
        // The gains multiply to |b0| times the squared bandwidth, and their ratio equals that of
        // the pole real parts, which gives both halves the same peak. With b0 = 1, rho = 4 and
        // bandwidth 0.5 they are 1 and 0.25. The sign of b0 goes to the first half alone.
        gain1 = std::sqrt(std::fabs(b0 * rho)) * bandwidth;
        gain2 = std::sqrt(std::fabs(b0 / rho)) * bandwidth;
        if (b0 < 0.0) gain1 = -gain1;
    }
    // Overwrites the coefficients the roots were computed from, so it has to come after both
    // splits. The tags 0 and 1 mark the halves; an unsplit section carries -1.
    setFromRoots(p1, z1, gain1, 0);
    second->setFromRoots(p2, z2, gain2, 1);
}

// Expands |b0 - b2 x^2 + j b1 x|^2 in powers of w^2, and the denominator likewise. Both are
// multiplied by f^4, or f^2 for first order, which cancels in the quotient and avoids dividing by
// the frequency.
void AnalogFilterPrototype::BiquadPrototype::updateMagnitudeCache() {
    if (cacheValid) return;
    const double f = frequency;
    const double f2 = f * f;
    if (order() == 1) {
        num2 = 0.0;
        num1 = b1 * b1;
        num0 = b0 * b0 * f2;
        den2 = 0.0;
        den1 = a1 * a1;
        den0 = a0 * a0 * f2;
    } else {
        num2 = b2 * b2;
        num1 = (b1 * b1 - 2.0 * b2 * b0) * f2;
        num0 = (b0 * f2) * (b0 * f2);
        den2 = a2 * a2;
        den1 = (a1 * a1 - 2.0 * a2 * a0) * f2;
        den0 = (a0 * f2) * (a0 * f2);
    }
    cacheValid = true;
}

// Multiplies into out, which must already hold ones or the product of earlier sections. Both
// arrays are accessed up to the padded count, so each needs room for a multiple of four floats.
void AnalogFilterPrototype::BiquadPrototype::applyMagnitudeSquared(const float* w, float* out, std::int32_t count) {
    updateMagnitudeCache();
    const std::int32_t padded = paddedCount(count);
    const __m128 n2 = _mm_set1_ps(static_cast<float>(num2));
    const __m128 n1 = _mm_set1_ps(static_cast<float>(num1));
    const __m128 n0 = _mm_set1_ps(static_cast<float>(num0));
    const __m128 d2 = _mm_set1_ps(static_cast<float>(den2));
    const __m128 d1 = _mm_set1_ps(static_cast<float>(den1));
    const __m128 d0 = _mm_set1_ps(static_cast<float>(den0));
    const __m128 zero = _mm_setzero_ps();
    for (std::int32_t i = 0; i < padded; i += 4) {
        const __m128 x = _mm_loadu_ps(w + i);
        const __m128 u = _mm_mul_ps(x, x);
        const __m128 numerator = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(n2, u), n1), u), n0);
        const __m128 denominator = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(d2, u), d1), u), d0);
        // max with the quotient first: a NaN quotient gives the second operand, 0.
        const __m128 value = _mm_max_ps(_mm_div_ps(numerator, denominator), zero);
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(out + i), value));
    }
}

// Finds where the derivative of the squared magnitude vanishes, which covers dips as well as
// peaks. With u = w^2 the condition is a u^2 + 2 c u + e = 0. Returns how many significant ones
// there are; a single one is stored in lower, with upper left at 0.
std::int32_t AnalogFilterPrototype::BiquadPrototype::peakFrequencies(double& lower, double& upper,
                                                                      double tolerance) {
    lower = 0.0;
    upper = 0.0;
    updateMagnitudeCache();
    if (order() == 1) return 0;
    const double a = num2 * den1 - num1 * den2;
    const double c = num2 * den0 - num0 * den2;
    const double e = num1 * den0 - num0 * den1;
    double roots[2] = {0.0, 0.0};
    if (a == 0.0) {
        // 2 C w^2 + E = 0, solved in w.
        if (c == 0.0) return 0;
        const double square = -e / (2.0 * c);
        // The negated comparison also rejects NaN.
        if (!(square >= 0.0)) return 0;
        roots[0] = std::sqrt(square);
        roots[1] = -roots[0];
    } else {
        const double discriminant = c * c - a * e;
        if (!(discriminant >= 0.0)) return 0;
        const double root = std::sqrt(discriminant);
        // Adds two terms of equal sign, so nothing cancels; the other root follows from the
        // product e / a. For a = 1, c = -2.5, e = 4 the root is 1.5, qq is 4, and u is 4 and 1,
        // hence w is 2 and 1.
        const double qq = -(c + std::copysign(root, c));
        const double u1 = qq / a;
        const double u2 = qq != 0.0 ? e / qq : u1;
        // A negative u has no real frequency; 0 marks it as absent for the filter below.
        roots[0] = u1 > 0.0 ? std::sqrt(u1) : 0.0;
        roots[1] = u2 > 0.0 ? std::sqrt(u2) : 0.0;
    }
    for (double& w : roots)
        if (!(w > 0.0) || !isPeakSignificant(w, tolerance)) w = 0.0;
    if (roots[0] > 0.0 && roots[1] > 0.0) {
        lower = std::min(roots[0], roots[1]);
        upper = std::max(roots[0], roots[1]);
        return 2;
    }
    if (roots[0] > 0.0 || roots[1] > 0.0) {
        // The rejected root is 0, so the maximum picks the remaining one.
        lower = std::max(roots[0], roots[1]);
        return 1;
    }
    return 0;
}

// The extremum has to stand clear of both ends of the curve, frequency 0 and the limit towards
// infinity, by a fraction of its own squared magnitude. With a = 2, ends 1 and 1.9 and tolerance
// 0.1, the smaller distance 0.1 does not exceed 0.2, so it is dropped.
bool AnalogFilterPrototype::BiquadPrototype::isPeakSignificant(double w, double tolerance) {
    updateMagnitudeCache();
    const double a = magnitudeSquared(w);
    const double c = cachedMagnitude(*this, 0.0);
    const double r = order() == 2 ? num2 / den2 : num1 / den1;
    return std::min(std::fabs(a - r), std::fabs(a - c)) > a * tolerance;
}

// ---------------------------------------------------------------------------------------------------------------
// AnalogFilterPrototype

AnalogFilterPrototype::AnalogFilterPrototype() = default;

AnalogFilterPrototype::AnalogFilterPrototype(Shape shapeToDesign, std::int32_t orderToDesign, float linearGain) {
    design(Butterworth, shapeToDesign, orderToDesign, kButterworthQ, linearGain);
}

// Replaces unusable arguments instead of failing: an unknown shape becomes LowPass, the order is
// clamped to at least 1, a gain that is not finite and positive becomes 1, and a non-finite Q
// becomes kButterworthQ.
void AnalogFilterPrototype::design(Family familyToUse, Shape shapeToDesign, std::int32_t orderToDesign,
                                   float designQ, float linearGain) {
    const std::int32_t designFamily = familyToUse == Elliptic ? Elliptic : Butterworth;
    const std::int32_t designShape =
        shapeToDesign >= 0 && shapeToDesign < kShapeCount ? static_cast<std::int32_t>(shapeToDesign) : LowPass;
    const std::int32_t n = std::clamp(orderToDesign, 1, kMaxOrder);
    const float g = std::isfinite(linearGain) && linearGain > 0.0F ? linearGain : 1.0F;
    const float qq = std::isfinite(designQ) ? std::clamp(designQ, kMinimumQ, kMaximumQ) : kButterworthQ;

    family = designFamily;
    shape = designShape;
    order = n;
    q = qq;
    gain = g;

    if (designShape == FlatTilt) {
        q = kFlatTiltQ;
        const double bandwidth = 1.0F / kFlatTiltQ;
        // With g = 4 the shelves contribute 0.25 at the bottom and 4 at the top, and the tilt 0.5
        // and 2, so the chain runs from 0.125 to 8. Each step yields one section, and setFrequency
        // relies on this order of low, tilt, high.
        DesignStep low{*this, Butterworth, LowShelfCentred, 2, kFlatTiltQ, 1.0F / g, bandwidth};
        DesignStep tilt{*this, Butterworth, TiltShelf, 2, kFlatTiltQ, std::sqrt(g), bandwidth};
        DesignStep high{*this, Butterworth, HighShelfCentred, 2, kFlatTiltQ, g, bandwidth};
        std::int32_t used = low.run(0);
        used += tilt.run(used);
        used += high.run(used);
        order = 6;
        sectionCount = used;
        return;
    }

    const double bandwidth = 1.0F / qq;
    std::int32_t lowPassOrder = n;
    float lowPassQ = qq;
    // The band transform doubles the order, so the low-pass starts from half: order 5 uses 2 and
    // ends at 4. Q has already gone into the bandwidth, and the low-pass stays at its neutral
    // value.
    if (designShape == Bell || designShape == BandPass || designShape == Notch) {
        lowPassOrder = std::max(n / 2, 1); // order 1 would give a low-pass of order 0
        lowPassQ = kButterworthQ;
    }
    DesignStep step{*this, designFamily, designShape, lowPassOrder, lowPassQ, g, bandwidth};
    sectionCount = step.run(0);
}

void AnalogFilterPrototype::setFrequency(double w0, double inverse) {
    AnalogFilterPrototypeBase::setFrequency(w0, inverse);
    if (shape == FlatTilt) {
        // Spreads the low shelf, tilt and high shelf over the spectrum. Their inverses are
        // computed here because the inverse passed in fits only w0; a zero frequency gets a zero
        // inverse.
        const double frequencies[3] = {w0 / 32.0, w0, 31.25 * w0};
        for (std::int32_t i = 0; i < sectionCount && i < 3; ++i) {
            const double f = frequencies[i];
            sections[i].setFrequency(f, f != 0.0 ? 1.0 / f : 0.0);
        }
        return;
    }
    for (std::int32_t i = 0; i < sectionCount; ++i) sections[i].setFrequency(w0, inverse);
}

std::complex<double> AnalogFilterPrototype::response(double w) const {
    Complex result{1.0, 0.0};
    for (std::int32_t i = 0; i < sectionCount; ++i) result *= sections[i].response(w);
    return result;
}

double AnalogFilterPrototype::magnitudeSquared(double w) {
    double result = 1.0;
    for (std::int32_t i = 0; i < sectionCount; ++i) result *= sections[i].magnitudeSquared(w);
    return result;
}

// Each section multiplies its values into the same buffer, so the ones must be written first. With
// no sections the result stays 1.
void AnalogFilterPrototype::magnitudesSquared(const float* w, float* out, std::int32_t count) {
    fillOnes(out, count);
    for (std::int32_t i = 0; i < sectionCount; ++i) sections[i].applyMagnitudeSquared(w, out, count);
}
