/*
 * Compares conversions between gains, decibels, knob positions, octaves and display curves with
 * known values, then runs each mapping forwards and back. Complex division and the elliptic and
 * Bessel functions follow, checked against hand-worked quotients and the standard library. The
 * functions take plain numbers and the tests share no state, so they may run in any order. Bounds
 * are absolute where results stay near 1 and relative where they can grow large.
 */
#include "dravenlit/wave/NumericFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

TEST(NumericFunctions, meetsTheNumbersItIsKnownBy) {
    struct Case {
        const char* what;
        float actual;
        float expected;
        // Largest allowed absolute difference. A tolerance of 0 demands the exact value, as for
        // clamped results and for products a float holds exactly, such as 1.5 · 12 = 18.
        float tolerance;
    };
    // Decibels are 20 · log10 of the magnitude, so a gain of −2 gives +6.0206. A gain of 1e-10
    // would be −200 dB but stops at the floor of −180, where 0 and NaN end up too. The knob at
    // −0.6 stands for 36 · −0.6 = −21.6 dB, a gain of 10^(−1.08) = 0.0831764.
    const Case cases[] = {
        {"gainKnobToGain(-1)", wave::gainKnobToGain(-1.0f), 0.0f, 0.0f},
        {"gainKnobToGain(1), +36 dB", wave::gainKnobToGain(1.0f), 63.0957f, 1e-4f},
        {"gainKnobToGain at the bend, -21.6 dB", wave::gainKnobToGain(-0.6f), 0.0831764f, 1e-6f},
        {"gainToGainKnob(0)", wave::gainToGainKnob(0.0f), -1.0f, 0.0f},
        {"gainToGainKnob(1), 0 dB at the centre", wave::gainToGainKnob(1.0f), 0.0f, 1e-6f},
        {"decibelsToGain(-6.0206)", wave::decibelsToGain(-6.0206f), 0.5f, 1e-6f},
        {"decibelsToGain(20)", wave::decibelsToGain(20.0f), 10.0f, 1e-5f},
        {"gainToDecibels(1)", wave::gainToDecibels(1.0f), 0.0f, 0.0f},
        {"gainToDecibels(-2)", wave::gainToDecibels(-2.0f), 6.0206f, 1e-4f},
        {"gainToDecibels(0)", wave::gainToDecibels(0.0f), -180.0f, 0.0f},
        {"gainToDecibels(1e-10)", wave::gainToDecibels(1e-10f), -180.0f, 0.0f},
        {"gainToDecibels(1e-9), exactly the floor", wave::gainToDecibels(1e-9f), -180.0f, 1e-3f},
        {"gainToDecibels(NaN)", wave::gainToDecibels(std::numeric_limits<float>::quiet_NaN()), -180.0f, 0.0f},
        {"log2(8)", wave::log2(8.0f), 3.0f, 1e-6f},
        {"log2(0.25)", wave::log2(0.25f), -2.0f, 1e-6f},
        {"exp2(10)", wave::exp2(10.0f), 1024.0f, 1e-3f},
        {"exp2(-1)", wave::exp2(-1.0f), 0.5f, 1e-7f},
        {"octavesToSemitones(1.5)", wave::octavesToSemitones(1.5f), 18.0f, 0.0f},
        {"semitonesToOctaves(6)", wave::semitonesToOctaves(6.0f), 0.5f, 1e-7f},
        {"displayCurve(0.25)", wave::displayCurve(0.25f), 0.05f, 1e-7f},
        {"displayCurve(0.8), between two breakpoints", wave::displayCurve(0.8f), 0.635f, 1e-6f},
        {"displayCurve(-0.5), odd", wave::displayCurve(-0.5f), -0.16f, 1e-7f},
        {"displayCurve(3)", wave::displayCurve(3.0f), 1.0f, 0.0f},
        {"displayCurve(-3)", wave::displayCurve(-3.0f), -1.0f, 0.0f},
        {"displayCurve(0)", wave::displayCurve(0.0f), 0.0f, 0.0f},
        {"meterCurve(0.2)", wave::meterCurve(0.2f), 0.3f, 1e-7f},
        {"meterCurve(0.1)", wave::meterCurve(0.1f), 0.15f, 1e-7f},
        {"meterCurve(0.9)", wave::meterCurve(0.9f), 0.85f, 1e-6f},
        {"meterCurve(-1)", wave::meterCurve(-1.0f), 0.0f, 0.0f},
        {"meterCurve(2)", wave::meterCurve(2.0f), 1.0f, 0.0f},
        {"meterCurveInverse(0.4666667)", wave::meterCurveInverse(0.4666667f), 0.4f, 1e-7f},
        {"meterCurveInverse(1.5)", wave::meterCurveInverse(1.5f), 1.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.actual, c.expected, c.tolerance) << c.what;
}

TEST(NumericFunctions, eachMappingIsUndoneByItsInverse) {
    for (int i = 0; i <= 200; ++i) {
        // The 201 steps take x from −1 to 1, u from 0 to 1 and d from −90 to 30 dB. All stay where
        // the mappings can be undone: below the −180 dB floor, or outside a curve's clamped ends,
        // different inputs share one result.
        const float x = -1.0f + 0.01f * static_cast<float>(i);
        EXPECT_NEAR(wave::gainToGainKnob(wave::gainKnobToGain(x)), x, 2e-5f) << "knob " << x;
        const float u = 0.005f * static_cast<float>(i);
        EXPECT_NEAR(wave::meterCurveInverse(wave::meterCurve(u)), u, 1e-6f) << "meter " << u;
        const float d = -90.0f + 0.6f * static_cast<float>(i);
        EXPECT_NEAR(wave::gainToDecibels(wave::decibelsToGain(d)), d, 1e-4f) << "dB " << d;
        EXPECT_NEAR(wave::log2(wave::exp2(x * 10.0f)), x * 10.0f, 2e-6f) << "log2 " << x;
        EXPECT_FLOAT_EQ(wave::semitonesToOctaves(wave::octavesToSemitones(x)), x);
    }
}

TEST(NumericFunctions, divideComplexDividesSafely) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::complex<double> a;
        std::complex<double> b;
        std::complex<double> quotient; // NaN parts: the quotient is NaN + NaN·i
    };
    // The first row by hand: (1 + 2i)(3 − 4i) / 25 = (11 + 2i) / 25 = 0.44 + 0.08i. The first two
    // divisors have the larger part once in the imaginary and once in the real place. With 1e300
    // the squared magnitude would pass the largest double, yet the quotient is 1. A zero divisor
    // must give NaN in both parts, not infinity.
    const Case cases[] = {
        {{1.0, 2.0}, {3.0, 4.0}, {0.44, 0.08}},       {{1.0, 2.0}, {4.0, 3.0}, {0.4, 0.2}},
        {{-2.0, 5.0}, {0.0, 2.0}, {2.5, 1.0}},        {{3.0, -1.0}, {-2.0, 0.0}, {-1.5, 0.5}},
        {{1e300, 1e300}, {1e300, 1e300}, {1.0, 0.0}}, {{1.0, 2.0}, {0.0, 0.0}, {nan, nan}},
        {{1.0, 2.0}, {nan, 1.0}, {nan, nan}},         {{1.0, 2.0}, {1.0, nan}, {nan, nan}},
    };
    for (const Case& c : cases) {
        // divideComplex overwrites its first argument, so it works on a copy and c.a stays intact
        // for the failure message.
        std::complex<double> a = c.a;
        wave::divideComplex(a, c.b);
        // NaN differs from every number, itself included, so EXPECT_NEAR could not accept it and
        // these rows are checked apart.
        if (std::isnan(c.quotient.real())) {
            EXPECT_TRUE(std::isnan(a.real()) && std::isnan(a.imag())) << c.a << " / " << c.b;
            continue;
        }
        EXPECT_NEAR(a.real(), c.quotient.real(), 1e-15) << c.a << " / " << c.b;
        EXPECT_NEAR(a.imag(), c.quotient.imag(), 1e-15) << c.a << " / " << c.b;
    }
}

// The special functions against the standard library's own.
TEST(NumericFunctions, besselI0MatchesTheStandardLibrary) {
    for (const double x : {0.0, 0.5, 1.0, -2.0, 5.0, 10.0, 30.0, 100.0}) {
        // I0 is even, and the library function takes no negative argument, hence the magnitude.
        // The bound is relative because I0(100) is about 1e42.
        const double expected = std::cyl_bessel_i(0.0, std::fabs(x));
        EXPECT_NEAR(wave::besselI0(x), expected, 2e-9 * expected) << x;
    }
}

TEST(NumericFunctions, ellipticKMatchesTheStandardLibrary) {
    // ellipticK takes the parameter m = k², while the library takes the modulus k, hence the
    // square root. For m = −0.5 the identity uses 0.5 / 1.5 = 1/3 as the parameter and divides by
    // √1.5.
    for (const double m : {0.0, 0.1, 0.5, 0.9, 0.99, 0.999999, -0.5}) {
        // A negative parameter through K(m) = K(−m / (1 − m)) / √(1 − m).
        const double expected = m >= 0.0 ? std::comp_ellint_1(std::sqrt(m))
                                         : std::comp_ellint_1(std::sqrt(-m / (1.0 - m))) / std::sqrt(1.0 - m);
        // Near m = 1 the library's own K loses digits to 1 − k², so the bound is looser than the AGM's error.
        EXPECT_NEAR(wave::ellipticK(m), expected, 1e-11 * expected) << m;
    }
    // The edges of the domain: exactly π/2 at 0, infinite at 1 and NaN beyond it.
    EXPECT_EQ(wave::ellipticK(0.0), std::numbers::pi / 2.0);
    EXPECT_TRUE(std::isinf(wave::ellipticK(1.0)));
    EXPECT_TRUE(std::isnan(wave::ellipticK(1.5)));
}

TEST(NumericFunctions, jacobiAmplitudeInvertsTheEllipticIntegral) {
    for (const double m : {0.0, 0.3, 0.8, 0.99}) {
        for (const double u : {0.1, 0.7, 1.5, 3.0, -1.2}) {
            const double phi = wave::jacobiAmplitude(u, m);
            // The integral is odd in the angle, so it is taken of the magnitude and given the sign
            // back. For m up to 0.8, u = 3 lies beyond K(m), so the angle passes π/2 there.
            const double back = std::copysign(std::ellint_1(std::sqrt(m), std::fabs(phi)), phi);
            EXPECT_NEAR(back, u, 1e-9) << "m " << m << ", u " << u;
        }
        EXPECT_NEAR(wave::jacobiAmplitude(wave::ellipticK(m), m), std::numbers::pi / 2.0, 1e-9)
            << "am(K) " << m;
    }
}

TEST(NumericFunctions, ellipticFMatchesTheStandardLibrary) {
    for (const double kc : {1.0, 0.8, 0.3, 0.05, -0.6}) {
        for (const double t : {0.1, 1.0, 3.0, 50.0, -2.0}) {
            // The arguments are t = tan φ and the complementary modulus kc, with k² = 1 − kc². So
            // kc = 0.8 means k = 0.6, and kc = −0.6 gives the same as 0.6.
            const double k = std::sqrt(1.0 - kc * kc);
            const double expected = std::copysign(std::ellint_1(k, std::atan(std::fabs(t))), t);
            EXPECT_NEAR(wave::ellipticF(t, kc), expected, 1e-9 * std::fabs(expected))
                << "kc " << kc << ", t " << t;
        }
    }
    // At t = 0 the relative bound above would shrink to zero, so this value is compared exactly.
    // With k = 1 the integral reduces to asinh(t).
    EXPECT_EQ(wave::ellipticF(0.0, 0.5), 0.0);
    EXPECT_NEAR(wave::ellipticF(2.0, 0.0), std::asinh(2.0), 1e-15) << "kc 0: k = 1";
}
