/*
 * Converts levels, gains, pitches and knob positions between scales, and evaluates Bessel and
 * elliptic functions and complex quotients. The functions keep no state and can be called in any
 * order. meterCurve and its inverse read the same two tables with the roles swapped, so both
 * tables must rise strictly for the curve to stay invertible.
 */
#include "dravenlit/wave/NumericFunctions.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>

namespace wave {
namespace {

constexpr double kNepersPerDecibel = 0.1151292546497023; // ln 10 / 20
constexpr double kLog2OfE = 1.4426950408889634;
constexpr double kLn2 = 0.6931471805599453;
constexpr float kSmallestGain = 1e-10f;
constexpr float kFloorDecibels = -180.0f;

constexpr float kDisplayIn[] = {0.0f, 0.1f, 0.25f, 0.5f, 0.7f, 0.9f, 1.0f};
constexpr float kDisplayOut[] = {0.0f, 0.002f, 0.05f, 0.16f, 0.36f, 0.91f, 1.0f};
constexpr float kMeterIn[] = {0.0f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 1.0f};
constexpr float kMeterOut[] = {0.0f, 0.3f, 0.4f, 0.4666667f, 0.5f, 0.5333333f, 0.6f, 0.7f, 1.0f};

// Gain knob: positions (0 … 1) from 0.2 span 72 dB up to +36 dB; below, a parabola meets the line at -21.6
// dB.
constexpr double kKnobBend = 0.2;
constexpr double kKnobDecibelsPerPosition = 72.0;
constexpr double kKnobBendDecibels = -21.6;
constexpr float kKnobParabola = 2.0794094f;        // 10^(-21.6 / 20) / 0.2²
constexpr float kKnobBendGain = 0.08317638f;       // 10^(-21.6 / 20)
constexpr float kKnobInverseParabola = 12.022644f; // (2 / 0.4)² / kKnobParabola
constexpr float kKnobRootScale = 0.4f;
constexpr float kKnobDecibelsToPosition = 0.027777778f; // 2 / 72
constexpr float kKnobBendPosition = 0.4f; // 2 · 0.2: the bend on the −1 … 1 scale, from −1

constexpr float kSemitonesPerOctave = 12.0f;
constexpr float kOctavesPerSemitone = 0.083333336f;

constexpr double kBesselTolerance = 1e-9;
constexpr int kBesselTermLimit = 2000;
// The means of AGM(1, 0) halve towards 0 and get there after about 1075 steps.
constexpr int kAgmStepLimit = 2048;
constexpr int kLandenStepLimit = 16;
constexpr double kAmplitudeTolerance = 1e-8;
constexpr double kIntegralTolerance = 1.2e-7;
constexpr double kZeroCotangent = 1e-10;

// Linear between the breakpoints; x from xs.front() to xs.back().
template <std::size_t n> float piecewiseLinear(float x, const float (&xs)[n], const float (&ys)[n]) {
    // The first breakpoint not below x closes its segment. On the display curve 0.175 lies halfway
    // between 0.1 and 0.25 and gives the middle of 0.002 and 0.05, which is 0.026.
    for (std::size_t i = 1; i < n; ++i)
        if (x <= xs[i]) return ys[i - 1] + (x - xs[i - 1]) * (ys[i] - ys[i - 1]) / (xs[i] - xs[i - 1]);
    return ys[n - 1];
}

std::complex<double> notANumber() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
}

} // namespace

float displayCurve(float x) {
    const float magnitude = std::fabs(x);
    // The negated comparison also sends a value that is not a number to 0. The curve is worked out
    // for the magnitude and the sign is put back at the end.
    if (!(magnitude > 0.0f)) return 0.0f;
    const float y = magnitude > 1.0f ? 1.0f : piecewiseLinear(magnitude, kDisplayIn, kDisplayOut);
    return x < 0.0f ? -y : y;
}

float meterCurve(float x) {
    if (!(x > 0.0f)) return 0.0f;
    if (x > 1.0f) return 1.0f;
    return piecewiseLinear(x, kMeterIn, kMeterOut);
}

float meterCurveInverse(float y) {
    if (!(y > 0.0f)) return 0.0f;
    if (y > 1.0f) return 1.0f;
    return piecewiseLinear(y, kMeterOut, kMeterIn);
}

float log2(float x) {
    return static_cast<float>(static_cast<double>(std::log(x)) * kLog2OfE);
}

float exp2(float x) {
    return static_cast<float>(std::exp(static_cast<double>(x) * kLn2));
}

float gainKnobToGain(float position) {
    // Maps -1 … 1 to 0 … 1. The middle position 0 becomes 0.5, and (0.5 - 0.2) · 72 - 21.6 = 0 dB
    // is a gain of 1.
    const float a = (position + 1.0f) * 0.5f;
    if (a >= static_cast<float>(kKnobBend)) {
        const double decibels =
            (static_cast<double>(a) - kKnobBend) * kKnobDecibelsPerPosition + kKnobBendDecibels;
        return static_cast<float>(std::exp(decibels * kNepersPerDecibel));
    }
    // Unlike a line in decibels, the parabola reaches true silence at the lowest position.
    return a * a * kKnobParabola;
}

float gainToGainKnob(float gain) {
    if (gain < kKnobBendGain)
        return std::sqrt(std::max(gain, 0.0f) * kKnobInverseParabola) * kKnobRootScale - 1.0f;
    return (gainToDecibels(gain) - static_cast<float>(kKnobBendDecibels)) * kKnobDecibelsToPosition +
           kKnobBendPosition - 1.0f;
}

float decibelsToGain(float decibels) {
    return static_cast<float>(std::exp(static_cast<double>(decibels) * kNepersPerDecibel));
}

float gainToDecibels(float gain) {
    const float magnitude = std::fabs(gain);
    // Keeps zero and values that are not a number away from the logarithm. The limit lies at -200
    // dB, so gains between that and -180 dB pass here and are raised by the max below.
    if (!(magnitude > kSmallestGain)) return kFloorDecibels;
    return std::max(static_cast<float>(20.0 * std::log10(static_cast<double>(magnitude))), kFloorDecibels);
}

float octavesToSemitones(float octaves) {
    return octaves * kSemitonesPerOctave;
}

float semitonesToOctaves(float semitones) {
    return semitones * kOctavesPerSemitone;
}

// Sums the squares of (x/2)^k / k! until a term no longer matters against the sum, so the sign of
// x has no effect. For x = 2 the terms 1, 1, 0.25, 0.028 and so on add up to about 2.28.
double besselI0(double x) {
    const double half = x * 0.5;
    double sum = 1.0;
    double root = 1.0; // (x/2)^k / k!
    for (int k = 1; k < kBesselTermLimit; ++k) {
        root *= half / k;
        const double term = root * root;
        sum += term;
        if (!(term > kBesselTolerance * sum)) break;
    }
    return sum;
}

// Divides pi / 2 by the arithmetic-geometric mean of 1 and sqrt(1 - m), where m is the squared
// modulus. With m = 0 both means are 1 and the result is pi / 2; with m = 1 the mean sinks to 0
// and the result is infinite.
double ellipticK(double m) {
    double a = 1.0;
    double b = std::sqrt(1.0 - m);
    double gap = std::fabs(a - b);
    for (int i = 0; i < kAgmStepLimit; ++i) {
        const double mean = (a + b) * 0.5;
        // Needs the old a, which is why the new mean waits in a variable of its own.
        b = std::sqrt(a * b);
        a = mean;
        const double next = std::fabs(a - b);
        // The gap shrinks with each step until rounding stops it, so no tolerance is needed.
        if (!(next < gap)) break;
        gap = next;
    }
    return std::numbers::pi / 2.0 / a;
}

double jacobiAmplitude(double u, double m) {
    double a[kLandenStepLimit + 1];
    double c[kLandenStepLimit + 1];
    a[0] = 1.0;
    c[0] = std::sqrt(m);
    double b = std::sqrt(1.0 - m);
    int n = 0;
    // The step limit also keeps n + 1 within the two arrays. With m = 0 no step is taken and the
    // amplitude is u itself.
    while (n < kLandenStepLimit && !(c[n] / a[n] < kAmplitudeTolerance)) {
        a[n + 1] = (a[n] + b) * 0.5;
        c[n + 1] = (a[n] - b) * 0.5;
        b = std::sqrt(a[n] * b);
        ++n;
    }
    double phi = std::ldexp(a[n] * u, n);
    // Walks the stored steps back from the last to the first, as each angle follows from the one a
    // step further on.
    for (int k = n; k >= 1; --k)
        phi = (phi + std::asin(c[k] / a[k] * std::sin(phi))) * 0.5;
    return phi;
}

// t is the tangent of the amplitude and kc the complementary modulus. The sign of t is left aside
// during the iteration and put back at the end.
double ellipticF(double t, double kc) {
    if (t == 0.0) return 0.0;
    // With kc = 0 the iteration below never converges; F(atan t | 1) is asinh t.
    if (kc == 0.0) return std::asinh(t);
    double y = std::fabs(1.0 / t); // the cotangent of the amplitude, scaled step by step
    double k = std::fabs(kc);
    double m = 1.0;
    long long turns = 0; // multiples of pi of the doubled angle
    for (int step = 1;; ++step) {
        const double e = m * k;
        const double g = m;
        m += k;
        y = y - e / y;
        // y is a divisor in the next step and in the final arctangent. For t = 1 and kc = 1 it
        // becomes exactly 0; with 1e-10 instead the result is atan(2e10) / 2, about pi / 4.
        if (y == 0.0) y = std::sqrt(e) * kZeroCotangent;
        if (!(std::fabs(g - k) > kIntegralTolerance * g) || step >= kLandenStepLimit) break;
        k = 2.0 * std::sqrt(e);
        // The angle doubles with every step, so the turns counted so far double too; a negative
        // cotangent adds one more. The arctangent alone would lose them.
        turns += turns;
        if (y < 0.0) ++turns;
    }
    if (y < 0.0) ++turns;
    const double phi = (std::atan(m / y) + std::numbers::pi * static_cast<double>(turns)) / m;
    return t < 0.0 ? -phi : phi;
}

void divideComplex(std::complex<double>& a, std::complex<double> b) {
    const double br = b.real();
    const double bi = b.imag();
    if (std::isnan(br) || std::isnan(bi)) {
        a = notANumber();
        return;
    }
    const double ar = a.real();
    const double ai = a.imag();
    // Dividing by the larger part of b keeps r between -1 and 1 and avoids squaring b, which could
    // overflow. For 25 / (3 + 4i) the second branch has r = 0.75 and d = 6.25 and gives 3 - 4i.
    if (std::fabs(bi) < std::fabs(br)) {
        const double r = bi / br;
        const double d = r * bi + br;
        if (d == 0.0 || std::isnan(d)) {
            a = notANumber();
            return;
        }
        const double inverse = 1.0 / d;
        a = {(ai * r + ar) * inverse, (ai - ar * r) * inverse};
        return;
    }
    // The imaginary part is the larger one here, so if it is 0, b is 0 as a whole.
    if (bi == 0.0) {
        a = notANumber();
        return;
    }
    const double r = br / bi;
    const double d = r * br + bi;
    // Two infinite parts make r, and with it d, not a number.
    if (d == 0.0 || std::isnan(d)) {
        a = notANumber();
        return;
    }
    const double inverse = 1.0 / d;
    a = {(ar * r + ai) * inverse, (ai * r - ar) * inverse};
}

} // namespace wave
