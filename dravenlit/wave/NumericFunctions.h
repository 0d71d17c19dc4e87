#pragma once

#include <complex>

/** The scalar mappings of parameter and display values and the special functions of window and filter
    design. Pure functions, callable from any thread; float unless noted. */
namespace wave {

/** Odd piecewise-linear curve through |x| = 0, 0.1, 0.25, 0.5, 0.7, 0.9, 1 → 0, 0.002, 0.05, 0.16, 0.36,
   0.91, 1; ±1 beyond ±1. */
float displayCurve(float x);
/** Piecewise-linear curve through 0, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 1 → 0, 0.3, 0.4, 0.4666667, 0.5,
    0.5333333, 0.6, 0.7, 1; 0 for x <= 0, 1 for x > 1. */
float meterCurve(float x);
/** The inverse of meterCurve. */
float meterCurveInverse(float y);
/** log2 x from the float natural logarithm. */
float log2(float x);
/** 2^x, computed in double. */
float exp2(float x);
/** A gain knob's position −1 … 1 as a linear gain: 0 to +36 dB, starting quadratically below −21.6 dB. */
float gainKnobToGain(float position);
/** The inverse of gainKnobToGain; a negative gain counts as 0. */
float gainToGainKnob(float gain);
float decibelsToGain(float decibels);
/** 20·log10|gain|, floored at −180 (−180 for |gain| <= 1e-10). */
float gainToDecibels(float gain);
float octavesToSemitones(float octaves);
float semitonesToOctaves(float semitones);

/** The modified Bessel function of the first kind of order 0 (for the Kaiser window). */
double besselI0(double x);
/** The complete elliptic integral of the first kind K(m), parameter m = k². */
double ellipticK(double m);
/** The Jacobi amplitude am(u | m), m from 0 to below 1. */
double jacobiAmplitude(double u, double m);
/** The incomplete elliptic integral of the first kind F(atan t | 1 − kc²), kc the complementary modulus:
    the inverse of the Jacobi sc function. */
double ellipticF(double t, double kc);

/** a = a / b without overflow in between (Smith's method); NaN + NaN·i when b is 0 or holds a NaN. */
void divideComplex(std::complex<double>& a, std::complex<double> b);

} // namespace wave
