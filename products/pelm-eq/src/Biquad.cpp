/*
 * Designs and runs a second-order recursive filter section in double precision. A design method
 * turns a frequency and its shape values into five coefficients, already divided by a0, using the
 * rate held at that moment, so the rate has to be set before a design and a new rate needs a new
 * design. Samples then pass through processSample() or, for two sections in series, processRun(),
 * which share one step. The last two inputs and outputs carry over from call to call and from one
 * design to the next.
 */
#include "products/pelm-eq/Biquad.h"

#include <cmath>

namespace pelm {

namespace {

const double kPi = 4.0 * std::atan(1.0);
// Outputs below this size are flushed to 0, which keeps denormals out of the recursion.
constexpr double kFlushBelow = 1e-15;
constexpr double kDbToAmplitudeExponent = 0.025; // A = 10^(gain/40)

// The exponent holds half the decibels, because a peak's gain at its centre is the square of this
// value: 12 dB gives 10^0.3 = 1.995, and 1.995 squared is 3.98, which is 12 dB.
double amplitudeOf(double gainDb) {
    return std::pow(10.0, gainDb * kDbToAmplitudeExponent);
}

} // namespace

Biquad::Biquad() {
    initialise();
}

// With b0 = 1 and the rest 0 the section hands its input on unchanged until a design replaces the
// coefficients.
void Biquad::initialise() {
    setCoefficients(1.0, 0.0, 0.0, 0.0, 0.0);
    rate = 44100.0;
    enabled = true;
    clear();
}

void Biquad::clear() {
    x1 = x2 = y1 = y2 = 0.0;
}

// The state stays as it is, so a redesign while a signal plays goes on from the samples already
// heard.
void Biquad::setCoefficients(double newB0, double newB1, double newB2, double newA1, double newA2) {
    b0 = newB0;
    b1 = newB1;
    b2 = newB2;
    a1 = newA1;
    a2 = newA2;
}

namespace {

/** One sample through a section whose state the caller holds: the one place the sums and the flush are. */
inline double step(const Biquad::Coefficients& c, double& x1, double& x2, double& y1, double& y2, double x) {
    // The feedback terms are subtracted, so a1 and a2 are stored with the signs they have in the
    // denominator.
    double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    // Not a number fails the comparison too, and is flushed with the tiny values. A branch, not a select:
    // while a signal plays it goes one way, and a select would put its compare on the recursion's chain.
    // The empty statement keeps the compiler from making it a select.
    if (!(std::fabs(y) >= kFlushBelow)) [[unlikely]] {
        asm volatile("");
        y = 0.0;
    }
    // The older entries are written first: x1 would otherwise be lost before x2 could take it.
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

} // namespace

double Biquad::processSample(double x) {
    return step(coefficients(), x1, x2, y1, y2, x);
}

// Both sections run in one pass and in place, the output of the first being the input of the
// second. The states are worked on in locals and written back after the loop, so first and second
// must be two different objects.
void Biquad::processRun(Biquad& first, Biquad& second, double* samples, int count) {
    const Coefficients p = first.coefficients();
    const Coefficients q = second.coefficients();
    double px1 = first.x1, px2 = first.x2, py1 = first.y1, py2 = first.y2;
    double qx1 = second.x1, qx2 = second.x2, qy1 = second.y1, qy2 = second.y2;
    for (int i = 0; i < count; ++i)
        samples[i] = step(q, qx1, qx2, qy1, qy2, step(p, px1, px2, py1, py2, samples[i]));
    first.x1 = px1;
    first.x2 = px2;
    first.y1 = py1;
    first.y2 = py2;
    second.x1 = qx1;
    second.x2 = qx2;
    second.y1 = qy1;
    second.y2 = qy2;
}

void Biquad::setSampleRate(double hz) {
    rate = hz;
}

void Biquad::setEnabled(bool on) {
    // A section coming back on starts from silence instead of ringing on from old samples; a
    // repeated call with true leaves the running state alone.
    if (on && !enabled) clear();
    enabled = on;
}

void Biquad::designPeakingQ(double frequency, double gainDb, double q) {
    if (frequency == 0.0) return setCoefficients(1.0, 0.0, 0.0, 0.0, 0.0);
    const double a = amplitudeOf(gainDb);
    const double w0 = 2.0 * kPi * frequency / rate;
    const double alpha = std::sin(w0) / (2.0 * q);
    // At 0 dB A is 1, so numerator and denominator agree and the section is transparent. Opposite
    // gains swap the two, so a cut undoes the boost of the same size and q.
    const double a0 = 1.0 + alpha / a;
    setCoefficients((1.0 + alpha * a) / a0, -2.0 * std::cos(w0) / a0, (1.0 - alpha * a) / a0,
                    -2.0 * std::cos(w0) / a0, (1.0 - alpha / a) / a0);
}

void Biquad::designPeakingBandwidth(double frequency, double gainDb, double bandwidth) {
    if (frequency == 0.0) return setCoefficients(1.0, 0.0, 0.0, 0.0, 0.0);
    const double a = amplitudeOf(gainDb);
    const double w0 = 2.0 * kPi * frequency / rate;
    // The bandwidth narrows towards the top of the band, where the bilinear transform widens it.
    const double t = frequency / rate;
    // At t near 0 the factor is 0.5 * 2.1098 = 1.055; at a quarter of the rate it is 0.5 * (2.1098
    // - 0.25 * 1.8773) = 0.820.
    const double k = 0.5 * (2.1098 - t * (6.5695 * t + 0.23494));
    // The bandwidth is in octaves. The frequency has to stay below half the rate, where sin(w0), a
    // divisor here, falls to 0.
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * bandwidth * k * w0 / std::sin(w0));
    const double a0 = 1.0 + alpha / a;
    setCoefficients((1.0 + alpha * a) / a0, -2.0 * std::cos(w0) / a0, (1.0 - alpha * a) / a0,
                    -2.0 * std::cos(w0) / a0, (1.0 - alpha / a) / a0);
}

void Biquad::designLowShelf(double frequency, double gainDb, double slope) {
    if (frequency == 0.0) return setCoefficients(1.0, 0.0, 0.0, 0.0, 0.0);
    const double a = amplitudeOf(gainDb);
    const double w0 = 2.0 * kPi * frequency / rate;
    const double c = std::cos(w0);
    // A slope of 1 reduces the root's argument to 2A. The argument must not go below 0, which
    // limits the slope to (A^2 + 1) / (A - 1)^2, about 5 at 12 dB.
    const double twoRootAAlpha = std::sin(w0) * std::sqrt((a * a + 1.0) / slope - (a - 1.0) * (a - 1.0));
    const double a0 = (a + 1.0) + (a - 1.0) * c + twoRootAAlpha;
    setCoefficients(
        a * ((a + 1.0) - (a - 1.0) * c + twoRootAAlpha) / a0, 2.0 * a * ((a - 1.0) - (a + 1.0) * c) / a0,
        a * ((a + 1.0) - (a - 1.0) * c - twoRootAAlpha) / a0, -2.0 * ((a - 1.0) + (a + 1.0) * c) / a0,
        ((a + 1.0) + (a - 1.0) * c - twoRootAAlpha) / a0);
}

// This is the low shelf mirrored in frequency: the cosine changes sign throughout, and so do b1
// and a1. A change to one shelf belongs in the other too.
void Biquad::designHighShelf(double frequency, double gainDb, double slope) {
    if (frequency == 0.0) return setCoefficients(1.0, 0.0, 0.0, 0.0, 0.0);
    const double a = amplitudeOf(gainDb);
    const double w0 = 2.0 * kPi * frequency / rate;
    const double c = std::cos(w0);
    const double twoRootAAlpha = std::sin(w0) * std::sqrt((a * a + 1.0) / slope - (a - 1.0) * (a - 1.0));
    const double a0 = (a + 1.0) - (a - 1.0) * c + twoRootAAlpha;
    setCoefficients(a * ((a + 1.0) + (a - 1.0) * c + twoRootAAlpha) / a0,
                    -2.0 * a * ((a - 1.0) + (a + 1.0) * c) / a0,
                    a * ((a + 1.0) + (a - 1.0) * c - twoRootAAlpha) / a0,
                    2.0 * ((a - 1.0) - (a + 1.0) * c) / a0, ((a + 1.0) - (a - 1.0) * c - twoRootAAlpha) / a0);
}

// The numerator's coefficients sum to 0, which blocks 0 Hz, and the gain at half the rate is 1.
// The bandwidth in octaves sets the resonance, without the narrowing that the peaking design
// applies.
void Biquad::designHighPass(double frequency, double bandwidth) {
    if (frequency == 0.0) return setCoefficients(1.0, 0.0, 0.0, 0.0, 0.0);
    const double w0 = 2.0 * kPi * frequency / rate;
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * bandwidth * w0 / std::sin(w0));
    const double a0 = 1.0 + alpha;
    setCoefficients((1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0,
                    (1.0 - alpha) / a0);
}

// The counterpart of the high-pass: gain 1 at 0 Hz and 0 at half the rate. A frequency of 0 makes
// the section a pass-through, not a filter closed to all sound.
void Biquad::designLowPass(double frequency, double bandwidth) {
    if (frequency == 0.0) return setCoefficients(1.0, 0.0, 0.0, 0.0, 0.0);
    const double w0 = 2.0 * kPi * frequency / rate;
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * bandwidth * w0 / std::sin(w0));
    const double a0 = 1.0 + alpha;
    setCoefficients((1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0,
                    (1.0 - alpha) / a0);
}

} // namespace pelm
