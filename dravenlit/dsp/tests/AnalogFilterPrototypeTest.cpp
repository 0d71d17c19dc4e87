/*
 * Checks AnalogFilterPrototype by designing filters over families, shapes, orders, Qs and gains
 * and comparing their power response with closed forms. Most tests go through butterworth or
 * designed, which design a prototype and then place it at a centre frequency. They then read
 * magnitudeSquared, response or the section coefficients. Expected values come from formulas in
 * the tests or from independentPower, which evaluates the coefficients again in higher precision.
 * The later tests work on single sections: roots, transforms, peaks and the magnitude cache. The
 * last ones feed out-of-range arguments and a grid of extreme designs.
 */
#include "dravenlit/dsp/AnalogFilterPrototype.h"

#include "dravenlit/wave/NumericFunctions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Prototype = AnalogFilterPrototype;
using Section = AnalogFilterPrototype::BiquadPrototype;
using LongComplex = std::complex<long double>;

// The float nearest to 1/sqrt(2). Some tests compare it with EXPECT_EQ, so it has to be the same
// float that the class uses as its default Q.
constexpr float kButterworthQ = 0.70710677F;

// Converts to an amplitude factor: 12 dB gives about 3.98. The result is rounded to float, so the
// tests often convert it back with gainToDecibels and expect that value instead of the decibels
// they started from.
float fromDecibels(double decibels) {
    return static_cast<float>(std::pow(10.0, decibels / 20.0));
}

// Takes a squared magnitude, hence the factor 10: 0.25 gives -6.02 dB. A power of exactly 0 gives
// minus infinity, which still satisfies an upper bound.
double powerToDecibels(double power) {
    return 10.0 * std::log10(power);
}

// Takes an amplitude, hence the factor 20: 0.5 gives -6.02 dB, the same level as a power of 0.25.
double gainToDecibels(double gain) {
    return 20.0 * std::log10(gain);
}

// Builds the label that SCOPED_TRACE prints with a failure, so that a failing combination inside
// the nested loops can be identified.
std::string describe(int shape, int order, double q, double gain) {
    return "shape " + std::to_string(shape) + " order " + std::to_string(order) + " q " + std::to_string(q) +
           " gain " + std::to_string(gain);
}

/** |H(j w)|^2 evaluated afresh from the coefficients of the sections in use, in long double, at s = j w / f
   with f each section's own frequency: independent of the magnitude cache and of response(). */
long double independentPower(const Prototype& p, double w) {
    // Starts at 1, the empty product, so a prototype without sections has unit power.
    long double result = 1.0L;
    for (int i = 0; i < p.sectionCount; ++i) {
        const Section& s = p.sections[i];
        // Each section is normalised by its own frequency, not by the prototype's, because the
        // sections of a flat tilt sit at three different frequencies.
        const LongComplex x{0.0L, static_cast<long double>(w) / static_cast<long double>(s.frequency)};
        const LongComplex numerator = static_cast<long double>(s.b2) * x * x +
                                      static_cast<long double>(s.b1) * x + static_cast<long double>(s.b0);
        const LongComplex denominator = static_cast<long double>(s.a2) * x * x +
                                        static_cast<long double>(s.a1) * x + static_cast<long double>(s.a0);
        result *= std::norm(numerator) / std::norm(denominator);
    }
    return result;
}

// Designs first and sets the frequency second. The order matters: setFrequency reaches only the
// sections in use, and their number is known only after the design. w0 must not be 0, since its
// reciprocal is passed along.
Prototype designed(Prototype::Family family, Prototype::Shape shape, int order, float q, float gain,
                   double w0 = 1.0) {
    Prototype p;
    p.design(family, shape, order, q, gain);
    p.setFrequency(w0, 1.0 / w0);
    return p;
}

Prototype butterworth(Prototype::Shape shape, int order, float q, float gain, double w0 = 1.0) {
    return designed(Prototype::Butterworth, shape, order, q, gain, w0);
}

/** The modulus k of the elliptic design of order n from the degree equation K(1 - k^2) / K(k^2) =
    K(1 - m1) / (n K(m1)), solved by bisection on m = k^2 (independent of the nome series of the design). */
double ellipticModulus(int n) {
    const double m1 = 5.773063007511319e-12;
    // The target shrinks as 1/n. A smaller ratio belongs to a larger modulus, so higher orders get
    // a stopband edge 1/k closer to 1.
    const double target = wave::ellipticK(1.0 - m1) / (n * wave::ellipticK(m1));
    double low = 0.0, high = 1.0;
    // K(1 - m) / K(m) falls as m grows. A ratio above the target therefore means that m is still
    // too small, and the lower bound moves up. 200 halvings are more than a double can resolve.
    for (int i = 0; i < 200; ++i) {
        const double m = 0.5 * (low + high);
        if (wave::ellipticK(1.0 - m) / wave::ellipticK(m) > target)
            low = m;
        else
            high = m;
    }
    // The bisection runs on the parameter m = k^2, which is what ellipticK takes, so the root
    // converts it back to the modulus.
    return std::sqrt(0.5 * (low + high));
}

// Multiples of w0, not absolute frequencies. They crowd around 1, where the response turns, and
// reach out to 20 for the steep part.
const std::vector<double> kFrequencies = {0.05, 0.3, 0.7, 0.95, 1.0, 1.05, 1.5, 3.0, 20.0};
const std::vector<float> kQs = {1.0F / 40.0F, 0.25F, kButterworthQ, 2.0F, 40.0F};
// Holds no 0 dB entry: a gain of one has its own test, which demands exact equality of zeros and
// poles.
const std::vector<double> kGainsDb = {-48.0, -30.0, -12.0, -3.0, 3.0, 12.0, 30.0, 48.0};
const std::vector<double> kCentres = {0.02, 1.0, 2.5, 7.0}; // w0 in radians per sample, also above pi

// ---------------------------------------------------------------------------------------------------------------

TEST(AnalogFilterPrototype, ConstructionDefaults) {
    // Checks what a prototype holds before any design, including the sections that are not in use.
    // The values are assigned and not computed, so exact comparison is right.
    const Prototype p;
    EXPECT_EQ(p.sectionCount, 0);
    EXPECT_EQ(p.gain, 1.0F);
    EXPECT_EQ(p.q, kButterworthQ);
    EXPECT_EQ(p.shape, Prototype::LowPass);
    EXPECT_EQ(p.frequency, 0.0);
    // 0 and not the reciprocal of the frequency: the two numbers are stored side by side, and
    // neither is derived from the other.
    EXPECT_EQ(p.inverseFrequency, 0.0);
    for (const Section& s : p.sections) {
        EXPECT_EQ(s.tag, -1);
        EXPECT_EQ(s.damping, kButterworthQ);
        EXPECT_FALSE(s.cacheValid);
        EXPECT_EQ(s.b2, 0.0);
        EXPECT_EQ(s.b1, 0.0);
        EXPECT_EQ(s.b0, 0.0);
        EXPECT_EQ(s.a2, 0.0);
        EXPECT_EQ(s.a1, 0.0);
        EXPECT_EQ(s.a0, 0.0);
        EXPECT_EQ(s.frequency, 0.0);
    }
}

TEST(AnalogFilterPrototype, ShapeConstructorDesignsButterworthWithButterworthQ) {
    // The third argument is the gain, not the Q. This constructor takes no Q, so the reference is
    // designed with kButterworthQ.
    const Prototype made(Prototype::LowShelfCentred, 4, 2.0F);
    Prototype reference;
    reference.design(Prototype::Butterworth, Prototype::LowShelfCentred, 4, kButterworthQ, 2.0F);
    EXPECT_EQ(made.family, Prototype::Butterworth);
    EXPECT_EQ(made.shape, Prototype::LowShelfCentred);
    EXPECT_EQ(made.order, 4);
    EXPECT_EQ(made.gain, 2.0F);
    EXPECT_EQ(made.q, kButterworthQ);
    // Fatal on a mismatch, because the loop below indexes both section arrays with one count. Both
    // sides run the same design, so the coefficients must match bit for bit.
    ASSERT_EQ(made.sectionCount, reference.sectionCount);
    for (int i = 0; i < made.sectionCount; ++i) {
        EXPECT_EQ(made.sections[i].b2, reference.sections[i].b2);
        EXPECT_EQ(made.sections[i].b1, reference.sections[i].b1);
        EXPECT_EQ(made.sections[i].b0, reference.sections[i].b0);
        EXPECT_EQ(made.sections[i].a2, reference.sections[i].a2);
        EXPECT_EQ(made.sections[i].a1, reference.sections[i].a1);
        EXPECT_EQ(made.sections[i].a0, reference.sections[i].a0);
    }
}

// With no sections the product over sections is empty, so the scalar, complex and array forms must
// all give 1 at every frequency, DC included.
TEST(AnalogFilterPrototype, EmptyPrototypeAnswersOne) {
    Prototype p;
    p.setFrequency(2.0, 0.5);
    for (double w : {0.0, 1e-6, 1.0, 3.0, 1e6}) {
        EXPECT_EQ(p.magnitudeSquared(w), 1.0);
        EXPECT_EQ(p.response(w), std::complex<double>(1.0, 0.0));
    }
    float w[8] = {0.1F, 1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 6.0F, 7.0F};
    float out[8] = {};
    // The array form writes whole groups of four. The output needs room for the count rounded up
    // to a multiple of 4, here 8 floats for a count of 5.
    p.magnitudesSquared(w, out, 5);
    for (float v : out)
        EXPECT_EQ(v, 1.0F); // 5 elements padded to 8
}

// --- Butterworth low-pass and high-pass
// ------------------------------------------------------------------------

TEST(AnalogFilterPrototype, ButterworthLowPassAndHighPassMatchTheClosedForm) {
    // Covers every order from 1 to 16 at three centre frequencies. The closed form depends only on
    // x = w / w0, so a wrong frequency scaling shows up at 0.3 and 5.
    for (int n = 1; n <= 16; ++n) {
        for (double w0 : {0.3, 1.0, 5.0}) {
            Prototype low = butterworth(Prototype::LowPass, n, kButterworthQ, 1.0F, w0);
            Prototype high = butterworth(Prototype::HighPass, n, kButterworthQ, 1.0F, w0);
            for (double x : kFrequencies) {
                SCOPED_TRACE("order " + std::to_string(n) + " w0 " + std::to_string(w0) + " x " +
                             std::to_string(x));
                const double w = x * w0;
                // At x = 1 this is 0.5 for every order; for order 2 at x = 3 it is 1 / 82. The
                // high-pass uses the negative exponent, which is finite because x is never 0.
                const double lowExpected = 1.0 / (1.0 + std::pow(x, 2.0 * n));
                const double highExpected = 1.0 / (1.0 + std::pow(x, -2.0 * n));
                // Dividing by the expected value makes the tolerance relative. For order 16 at x =
                // 20 the low-pass power is about 2.3e-42, and an absolute tolerance would accept
                // almost anything there.
                EXPECT_NEAR(low.magnitudeSquared(w) / lowExpected, 1.0, 2e-6);
                EXPECT_NEAR(std::norm(low.response(w)) / lowExpected, 1.0, 2e-6);
                EXPECT_NEAR(high.magnitudeSquared(w) / highExpected, 1.0, 2e-6);
                EXPECT_NEAR(std::norm(high.response(w)) / highExpected, 1.0, 2e-6);
            }
        }
    }
}

// Ties the order to the section layout: order 5 gives two pole pairs and one real pole, so (5 + 1)
// / 2 = 3 sections.
TEST(AnalogFilterPrototype, ButterworthSectionsAndDampings) {
    for (int n = 1; n <= 16; ++n) {
        SCOPED_TRACE("order " + std::to_string(n));
        const Prototype p = butterworth(Prototype::LowPass, n, kButterworthQ, 1.0F);
        const int pairs = n / 2;
        ASSERT_EQ(p.sectionCount, (n + 1) / 2);
        EXPECT_EQ(p.order, n);
        // The dampings rise with k, so the least damped pair comes first. For order 4 they are
        // sin(pi / 8) = 0.3827 and sin(3 pi / 8) = 0.9239.
        for (int k = 0; k < pairs; ++k) {
            EXPECT_EQ(p.sections[k].order(), 2);
            EXPECT_EQ(p.sections[k].tag, -1);
            // 1/(2Q) of the pole pair at angle (2k + 1) pi / (2n) from the imaginary axis.
            EXPECT_NEAR(p.sections[k].damping, std::sin((2 * k + 1) * std::numbers::pi / (2 * n)), 1e-7);
        }
        // An odd order leaves one real pole, and it takes the last section. That section is first
        // order, so both quadratic coefficients are 0 and the damping is 1.
        if (n % 2 == 1) {
            const Section& last = p.sections[p.sectionCount - 1];
            EXPECT_EQ(last.order(), 1);
            EXPECT_EQ(last.damping, 1.0F);
            EXPECT_EQ(last.b2, 0.0);
            EXPECT_EQ(last.a2, 0.0);
        }
    }
}

// Reads the coefficients for the given Q and, where the filter resonates, also checks the height
// of the resonance against its closed form.
TEST(AnalogFilterPrototype, FirstSectionTakesTheDesignQ) {
    // Order 2 with design Q q: one pole pair of damping 1/(2q), i.e. a1 = 1/q.
    for (float q : {0.25F, 0.5F, 2.0F, 5.0F, 10.0F}) {
        SCOPED_TRACE(q);
        const Prototype p = butterworth(Prototype::LowPass, 2, q, 1.0F);
        // The tolerance is divided by q as the value is, which keeps the comparison relative: a1
        // is 4 for q = 0.25 but only 0.1 for q = 10.
        EXPECT_NEAR(p.sections[0].a1, 1.0 / q, 1e-6 / q);
        EXPECT_NEAR(p.sections[0].damping, 0.5 / q, 1e-6 / q);
        // Resonance at sqrt(1 - 2 zeta^2) with |H|^2 = 1 / (4 zeta^2 (1 - zeta^2)) when zeta < 1/sqrt(2).
        const double zeta = 0.5 / q;
        // Q 0.25 and 0.5 give a zeta of 2 and 1 and have no resonance, so they stop here. Q 2
        // gives zeta 0.25: a peak at sqrt(0.875) = 0.935 with a power of about 4.267.
        if (zeta < std::sqrt(0.5)) {
            // Evaluating the magnitude fills the sections' caches, so it is done on a mutable copy
            // while p stays const.
            Prototype copy = p;
            const double peak = std::sqrt(1.0 - 2.0 * zeta * zeta);
            const double expected = 1.0 / (4.0 * zeta * zeta * (1.0 - zeta * zeta));
            EXPECT_NEAR(copy.magnitudeSquared(peak), expected, 1e-6 * expected);
        }
    }
    // Very high Q: the damping has a floor.
    const Prototype sharp = butterworth(Prototype::LowPass, 2, 1000.0F, 1.0F);
    // Without the floor, Q 1000 would give an a1 of 0.001 and a damping of 0.0005. Both stop at
    // the same value, so the usual relation damping = a1 / 2 does not hold here.
    EXPECT_NEAR(sharp.sections[0].a1, 0.035355337, 1e-9);
    EXPECT_NEAR(sharp.sections[0].damping, 0.035355337, 1e-9);
}

// --- Bell
// --------------------------------------------------------------------------------------------------------

TEST(AnalogFilterPrototype, BellHasItsGainAtTheCentreAndUnityFarAway) {
    // Runs each combination of order, Q and gain at two centres and looks at three places: the
    // centre, DC and frequencies far out on both sides.
    for (int n = 1; n <= 16; ++n) {
        for (float q : kQs) {
            for (double gainDb : kGainsDb) {
                const float g = fromDecibels(gainDb);
                SCOPED_TRACE(describe(Prototype::Bell, n, q, gainDb));
                for (double w0 : {1.0, 2.5}) {
                    Prototype p = butterworth(Prototype::Bell, n, q, g, w0);
                    // Compares with the decibels of the rounded float g, since that is the gain
                    // which the design received.
                    EXPECT_NEAR(powerToDecibels(p.magnitudeSquared(w0)), gainToDecibels(g), 1e-5);
                    EXPECT_NEAR(powerToDecibels(std::norm(p.response(w0))), gainToDecibels(g), 1e-5);
                    EXPECT_NEAR(powerToDecibels(p.magnitudeSquared(0.0)), 0.0, 1e-5);
                    // The widest bell, with Q 1/40, has a bandwidth of 40 w0, so its skirts reach
                    // far out. Only factors of a million count as far away, and the tolerance is
                    // ten times that at DC.
                    EXPECT_NEAR(powerToDecibels(p.magnitudeSquared(1e-6 * w0)), 0.0, 1e-4);
                    EXPECT_NEAR(powerToDecibels(p.magnitudeSquared(1e6 * w0)), 0.0, 1e-4);
                }
            }
        }
    }
}

// The band edges are where the bell reaches half its gain in decibels, and their position depends
// on Q alone. The same two frequencies must therefore hold for every order and gain.
TEST(AnalogFilterPrototype, BellHalfGainEdgesForEveryOrder) {
    for (int n = 1; n <= 16; ++n) {
        for (float q : kQs) {
            for (double gainDb : kGainsDb) {
                const float g = fromDecibels(gainDb);
                SCOPED_TRACE(describe(Prototype::Bell, n, q, gainDb));
                const double w0 = 0.8;
                Prototype p = butterworth(Prototype::Bell, n, q, g, w0);
                // Half the relative bandwidth 1 / q. The edges differ by 2 k w0 and multiply to
                // w0^2: for q = 0.25, k is 2 and the edges lie at 0.236 and 4.236 times w0.
                const double k = 1.0 / (2.0 * static_cast<double>(q));
                // Half in decibels is the square root of the gain, not half the factor: a 12 dB
                // bell passes its edges at 6 dB.
                const double half = 0.5 * gainToDecibels(g);
                const double lower = (std::sqrt(k * k + 1.0) - k) * w0;
                const double upper = (std::sqrt(k * k + 1.0) + k) * w0;
                EXPECT_NEAR(powerToDecibels(p.magnitudeSquared(lower)), half, 2e-5);
                EXPECT_NEAR(powerToDecibels(p.magnitudeSquared(upper)), half, 2e-5);
                // Repeats the lower edge straight from the coefficients, so an error in the cached
                // evaluation cannot hide one in the design.
                EXPECT_NEAR(powerToDecibels(static_cast<double>(independentPower(p, lower))), half, 2e-5);
            }
        }
    }
}

// Checks how many sections a bell needs and how they are tagged. Its low-pass has half the bell's
// order, and each pole pair of that low-pass becomes two sections.
TEST(AnalogFilterPrototype, BellSectionsAndTags) {
    // Order 2 (and 1, and 3): one section from the first-order low-pass; even orders 2m from m: m pairs
    // split.
    const struct {
        int order;
        int sections;
    } table[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {8, 4}, {12, 6}, {15, 7}, {16, 8}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.order);
        const Prototype p = butterworth(Prototype::Bell, row.order, 1.0F, 2.0F);
        ASSERT_EQ(p.sectionCount, row.sections);
        EXPECT_EQ(p.order, row.order);
        // Pole pairs of the low-pass of order max(order / 2, 1). Order 6 gives a low-pass of order
        // 3, hence one pair; order 15 gives order 7, hence three.
        const int pairs = (std::max(row.order / 2, 1)) / 2;
        // The two halves of a split pair are neighbours, tagged 0 and 1. They come before the
        // section made from a real pole.
        for (int i = 0; i < 2 * pairs; ++i) {
            EXPECT_EQ(p.sections[i].tag, i % 2);
            EXPECT_EQ(p.sections[i].order(), 2);
        }
        // A real pole turns into one second-order section and has no partner, so it keeps the tag
        // -1. Order 6 thus ends up with the tags 0, 1, -1.
        for (int i = 2 * pairs; i < p.sectionCount; ++i) {
            EXPECT_EQ(p.sections[i].tag, -1);
            EXPECT_EQ(p.sections[i].order(), 2);
        }
    }
}

// --- Shelves
// -----------------------------------------------------------------------------------------------------

/** Whether the first section's Q adjustment of a centred shelf leaves both b1 = 2 g sigma l and a1 = 2 sigma
   l / g above the floor 0.035355337 (sigma = sin(pi / 2N) of the first pole pair, l = 0.70710677 / q, g =
   G^(1/2N)): only then are zeros and poles mirror images about |s| = 1, which gives exactly half the gain at
   w0. */
bool centredShelfAboveFloors(int n, float q, float gain) {
    if (n == 1) return true; // first order: no adjustment
    const double sigma = std::sin(std::numbers::pi / (2.0 * n));
    const double l = static_cast<double>(kButterworthQ) / q;
    // The gain is spread over 2N equal factors, N for the zeros and N for the poles, which is why
    // it multiplies in b1 and divides in a1.
    const double g = std::pow(static_cast<double>(gain), 1.0 / (2.0 * n));
    // 0.0354 lies just above the floor, so borderline designs count as floored and are not held to
    // the exact rule. Order 16 with q = 40 and a gain near 1 gives about 0.0035 and is floored.
    return std::min(2.0 * g * sigma * l, 2.0 * sigma * l / g) > 0.0354;
}

// Checks both ends, the centre and the mirror symmetry of each centred shelf. The exact centre
// level is demanded only where centredShelfAboveFloors says that no coefficient was floored.
TEST(AnalogFilterPrototype, CentredShelvesHaveHalfTheGainAtTheCentre) {
    // Counts the designs that were checked exactly, out of 16 x 5 x 8 x 2 = 1280.
    int exactCases = 0;
    for (int n = 1; n <= 16; ++n) {
        for (float q : {1.0F / 40.0F, 0.125F, kButterworthQ, 4.0F, 40.0F}) {
            for (double gainDb : kGainsDb) {
                const float g = fromDecibels(gainDb);
                const double full = gainToDecibels(g);
                for (double w0 : {0.02, 3.0}) {
                    SCOPED_TRACE(describe(Prototype::LowShelfCentred, n, q, gainDb) + " w0 " +
                                 std::to_string(w0));
                    Prototype low = butterworth(Prototype::LowShelfCentred, n, q, g, w0);
                    Prototype high = butterworth(Prototype::HighShelfCentred, n, q, g, w0);
                    EXPECT_NEAR(powerToDecibels(low.magnitudeSquared(0.0)), full, 1e-5);
                    // A frequency of 1e7 w0 stands in for infinity. It still differs slightly from
                    // the limit, hence a looser tolerance than at DC.
                    EXPECT_NEAR(powerToDecibels(low.magnitudeSquared(1e7 * w0)), 0.0, 1e-4);
                    EXPECT_NEAR(powerToDecibels(high.magnitudeSquared(0.0)), 0.0, 1e-5);
                    EXPECT_NEAR(powerToDecibels(high.magnitudeSquared(1e7 * w0)), full, 1e-4);
                    // Q 0.125 and 0.70710677 keep every order and gain above the floors.
                    if (q == 0.125F || q == kButterworthQ) {
                        // Tests the helper's own condition. If it turned false for these Qs, the
                        // weaker branch below would quietly take over their cases.
                        EXPECT_TRUE(centredShelfAboveFloors(n, q, g));
                    }
                    if (centredShelfAboveFloors(n, q, g)) {
                        ++exactCases;
                        // At w0 a 12 dB shelf stands at 6 dB. Low and high shelf must agree there,
                        // since each is the other's mirror image.
                        EXPECT_NEAR(powerToDecibels(low.magnitudeSquared(w0)), 0.5 * full, 1e-5);
                        EXPECT_NEAR(powerToDecibels(high.magnitudeSquared(w0)), 0.5 * full, 1e-5);
                    } else {
                        // A floored coefficient moves the centre level, but it stays between 0 dB and the
                        // gain.
                        const double centre = powerToDecibels(low.magnitudeSquared(w0));
                        EXPECT_LE(std::fabs(centre), std::fabs(full) + 1e-9);
                        // A product that is not negative means that the centre level has the sign
                        // of the gain, or is 0. With the bound above, this puts it between 0 dB
                        // and the full gain for boosts and cuts alike.
                        EXPECT_GE(centre * full, 0.0);
                    }
                    // Mirror images on the log frequency axis.
                    for (double x : {0.1, 0.5, 2.0, 10.0})
                        EXPECT_NEAR(powerToDecibels(low.magnitudeSquared(x * w0)),
                                    powerToDecibels(high.magnitudeSquared(w0 / x)), 1e-4);
                }
            }
        }
    }
    // Keeps the test from passing emptily: if the helper rejected too many designs, the exact
    // branch would hardly run and nothing else would report it.
    EXPECT_GT(exactCases, 900);
}

// Uses the Butterworth Q throughout, because the closed form below holds for plain Butterworth
// poles only.
TEST(AnalogFilterPrototype, PlainShelvesReachTheirGain) {
    for (int n = 1; n <= 16; ++n) {
        for (double gainDb : {-30.0, 12.0, 48.0}) {
            const float g = fromDecibels(gainDb);
            SCOPED_TRACE(describe(Prototype::LowShelf, n, 1.0, gainDb));
            Prototype low = butterworth(Prototype::LowShelf, n, kButterworthQ, g);
            Prototype high = butterworth(Prototype::HighShelf, n, kButterworthQ, g);
            EXPECT_NEAR(powerToDecibels(low.magnitudeSquared(0.0)), gainToDecibels(g), 1e-5);
            EXPECT_NEAR(powerToDecibels(low.magnitudeSquared(1e7)), 0.0, 1e-4);
            EXPECT_NEAR(powerToDecibels(high.magnitudeSquared(0.0)), 0.0, 1e-5);
            EXPECT_NEAR(powerToDecibels(high.magnitudeSquared(1e7)), gainToDecibels(g), 1e-4);
            // The zeros sit at g^(1/N) times the Butterworth poles: |H|^2 = (g^2 + x^2N) / (1 + x^2N), x =
            // w/w0.
            for (double x : {0.5, 1.0, 2.0}) {
                const double xn = std::pow(x, 2.0 * n);
                // At x = 1 the power is (g^2 + 1) / 2. For 12 dB that is about 8.4, or 9.3 dB, and
                // not the 6 dB of a centred shelf: this shelf's w0 marks its poles, not its
                // midpoint.
                const double expected = (static_cast<double>(g) * g + xn) / (1.0 + xn);
                EXPECT_NEAR(low.magnitudeSquared(x) / expected, 1.0, 1e-5);
            }
        }
    }
}

// A tilt turns about w0: the lows move by the gain in one direction and the highs by the same
// amount in the other, so the whole span is twice the gain.
TEST(AnalogFilterPrototype, TiltShelfRunsFromInverseGainToGainThroughZeroDecibels) {
    for (int n = 1; n <= 16; ++n) {
        for (float q : {1.0F / 40.0F, 0.125F, kButterworthQ, 4.0F, 40.0F}) {
            for (double gainDb : kGainsDb) {
                const float g = fromDecibels(gainDb);
                const double full = gainToDecibels(g);
                SCOPED_TRACE(describe(Prototype::TiltShelf, n, q, gainDb));
                const double w0 = 1.7;
                Prototype p = butterworth(Prototype::TiltShelf, n, q, g, w0);
                // With a gain of 12 dB, DC sits at -12 dB and the far end at +12 dB. A negative
                // gain swaps the two ends.
                EXPECT_NEAR(powerToDecibels(p.magnitudeSquared(0.0)), -full, 1e-5);
                EXPECT_NEAR(powerToDecibels(p.magnitudeSquared(w0)), 0.0, 1e-5);
                EXPECT_NEAR(powerToDecibels(p.magnitudeSquared(1e7 * w0)), full, 1e-4);
            }
        }
    }
}

TEST(AnalogFilterPrototype, GainOfOneIsFlatForEveryGainShape) {
    const Prototype::Shape shapes[] = {Prototype::LowShelf,  Prototype::LowShelfCentred,
                                       Prototype::HighShelf, Prototype::HighShelfCentred,
                                       Prototype::TiltShelf, Prototype::Bell,
                                       Prototype::FlatTilt};
    // Takes only shapes whose zeros move with the gain. At a gain of 1 the zeros fall on the
    // poles, and each section cancels out.
    for (Prototype::Shape shape : shapes) {
        for (int n = 1; n <= 16; ++n) {
            for (float q : kQs) {
                SCOPED_TRACE(describe(shape, n, q, 1.0));
                Prototype p = butterworth(shape, n, q, 1.0F, 0.5);
                // An empty prototype would also answer 1 everywhere, so at least one section is
                // required before flatness means anything.
                ASSERT_GE(p.sectionCount, 1);
                for (int i = 0; i < p.sectionCount; ++i) {
                    const Section& s = p.sections[i];
                    // Zeros equal to the poles: numerator equal to the denominator.
                    EXPECT_EQ(s.b2, s.a2);
                    // Exact equality, not closeness: the numerator has to come out of the same
                    // arithmetic as the denominator when the gain is 1.
                    EXPECT_EQ(s.b1, s.a1);
                    EXPECT_EQ(s.b0, s.a0);
                }
                for (double x : {1e-4, 0.1, 1.0, 7.0, 1e4})
                    EXPECT_NEAR(p.magnitudeSquared(0.5 * x), 1.0, 1e-12);
            }
        }
    }
}

// --- Band-pass, notch, all-pass
// ------------------------------------------------------------------------------

TEST(AnalogFilterPrototype, BandPassHasUnityAtTheCentre) {
    // Normalisation is checked at four centres, two of them below and two above 1, with Qs from
    // 1/40 to 40.
    for (int n = 1; n <= 16; ++n) {
        for (float q : kQs) {
            for (double w0 : kCentres) {
                SCOPED_TRACE(describe(Prototype::BandPass, n, q, 1.0) + " w0 " + std::to_string(w0));
                Prototype p = butterworth(Prototype::BandPass, n, q, 1.0F, w0);
                EXPECT_NEAR(p.magnitudeSquared(w0), 1.0, 1e-5);
                EXPECT_NEAR(std::norm(p.response(w0)), 1.0, 1e-5);
                // Exactly 0, because the band transform gives the numerator a factor s and leaves
                // it without a constant term.
                EXPECT_EQ(p.magnitudeSquared(0.0), 0.0);
                // The slowest case is a first-order low-pass with Q 1/40, whose bandwidth is 40.
                // At 1e-3 w0 it is evaluated at 1 / (40 x 0.001) = 25, which leaves a power of 1 /
                // 626 = 0.0016.
                EXPECT_LT(p.magnitudeSquared(1e-3 * w0), 1e-2);
                EXPECT_LT(p.magnitudeSquared(1e3 * w0), 1e-2);
            }
        }
    }
}

TEST(AnalogFilterPrototype, BandPassBandEdgesAreButterworth) {
    // The band transform maps the low-pass frequency 1 to the edges (sqrt(k^2 + 1) -+ k) w0, k = B/2: -3 dB
    // there.
    for (int n : {2, 4, 8, 16}) {
        for (float q : {0.5F, kButterworthQ, 3.0F}) {
            SCOPED_TRACE(describe(Prototype::BandPass, n, q, 1.0));
            Prototype p = butterworth(Prototype::BandPass, n, q, 1.0F);
            // For q = 0.5 this is 1, which puts the edges at 0.414 and 2.414. The power there is
            // 0.5 for every order, since each Butterworth low-pass has that value at 1.
            const double k = 0.5 / static_cast<double>(q);
            EXPECT_NEAR(p.magnitudeSquared(std::sqrt(k * k + 1.0) - k), 0.5, 1e-5);
            EXPECT_NEAR(p.magnitudeSquared(std::sqrt(k * k + 1.0) + k), 0.5, 1e-5);
        }
    }
}

// The zeros lie on the imaginary axis at w0, so the power there vanishes up to rounding, while DC
// and very high frequencies pass unchanged.
TEST(AnalogFilterPrototype, NotchHasAZeroAtTheCentre) {
    for (int n : {1, 2, 3, 4, 6, 8, 12, 16}) {
        for (float q : kQs) {
            for (double w0 : kCentres) {
                SCOPED_TRACE(describe(Prototype::Notch, n, q, 1.0) + " w0 " + std::to_string(w0));
                Prototype p = butterworth(Prototype::Notch, n, q, 1.0F, w0);
                // Compared as a power, since the logarithm of a true zero would be minus infinity.
                // The four centres make sure that the cancellation survives the scaling by w0.
                EXPECT_LT(p.magnitudeSquared(w0), 1e-12); // rounding only
                EXPECT_LT(std::norm(p.response(w0)), 1e-12);
                EXPECT_NEAR(p.magnitudeSquared(0.0), 1.0, 1e-5);
                EXPECT_NEAR(p.magnitudeSquared(1e6 * w0), 1.0, 1e-4);
            }
        }
    }
}

// Numerator and denominator differ only in the sign of their odd terms, so their magnitudes agree
// for any coefficients. That allows a tolerance of 1e-12 even though Q is a float.
TEST(AnalogFilterPrototype, AllPassHasUnitMagnitudeEverywhere) {
    for (int n = 1; n <= 16; ++n) {
        for (float q : kQs) {
            SCOPED_TRACE(describe(Prototype::AllPass, n, q, 1.0));
            Prototype p = butterworth(Prototype::AllPass, n, q, 1.0F, 2.0);
            for (double x : {0.0, 1e-3, 0.3, 1.0, 3.0, 1e3}) {
                EXPECT_NEAR(p.magnitudeSquared(2.0 * x), 1.0, 1e-12);
                EXPECT_NEAR(std::abs(p.response(2.0 * x)), 1.0, 1e-12);
            }
        }
    }
    // First order: (s - 1) / (s + 1), which is j at w0 and -1 at DC.
    Prototype first = butterworth(Prototype::AllPass, 1, kButterworthQ, 1.0F, 2.0);
    // The magnitude is 1 whatever the phase is, so a wrong sign would go unseen above. These
    // checks compare the complex value instead.
    const std::complex<double> atCentre = first.response(2.0);
    EXPECT_NEAR(atCentre.real(), 0.0, 1e-12);
    EXPECT_NEAR(atCentre.imag(), 1.0, 1e-12);
    EXPECT_NEAR(first.response(0.0).real(), -1.0, 1e-12);
    // Second order Butterworth: (s^2 - sqrt2 s + 1) / (s^2 + sqrt2 s + 1), which is -1 at w0.
    Prototype second = butterworth(Prototype::AllPass, 2, kButterworthQ, 1.0F, 2.0);
    // At w0 the s^2 term and the 1 cancel. What remains is -a1 s over a1 s, which is -1 for any
    // a1.
    EXPECT_NEAR(second.response(2.0).real(), -1.0, 1e-6);
    EXPECT_NEAR(second.response(2.0).imag(), 0.0, 1e-6);
}

// --- Elliptic
// ----------------------------------------------------------------------------------------------------

TEST(AnalogFilterPrototype, EllipticModulusOfOrder12) {
    // Checks the bisection helper itself against fixed numbers, since the elliptic tests below
    // take their stopband edge from it. 1 / 0.8797 is about 1.137.
    const double k = ellipticModulus(12);
    EXPECT_NEAR(k, 0.8797, 1e-4);
    EXPECT_NEAR(1.0 / k, 1.137, 1e-3);
}

// Samples the passband for its ripple and sweeps the stopband for its loudest point, for every
// order and at two cutoff frequencies.
TEST(AnalogFilterPrototype, EllipticLowPassRippleAndStopband) {
    for (int n = 1; n <= 16; ++n) {
        for (double w0 : {1.0, 0.25}) {
            SCOPED_TRACE("order " + std::to_string(n) + " w0 " + std::to_string(w0));
            Prototype p = designed(Prototype::Elliptic, Prototype::LowPass, n, kButterworthQ, 1.0F, w0);
            ASSERT_EQ(p.sectionCount, (n + 1) / 2);
            EXPECT_EQ(p.family, Prototype::Elliptic);
            EXPECT_NEAR(powerToDecibels(p.magnitudeSquared(0.0)), 0.0, 1e-5);
            double lowest = 1e9, highest = -1e9;
            // 4001 evenly spaced points from DC to w0, both ends included, so that the extremes of
            // the ripple are met closely even at order 16.
            for (int i = 0; i <= 4000; ++i) {
                const double decibels = powerToDecibels(p.magnitudeSquared(w0 * i / 4000.0));
                lowest = std::min(lowest, decibels);
                highest = std::max(highest, decibels);
            }
            // Equiripple of 0.025 dB over [0, w0]; 0 dB at DC is the bottom of the ripple for even orders
            // (the passband lies between 0 and +0.025 dB) and its top for odd orders (between -0.025 and 0
            // dB).
            EXPECT_NEAR(highest - lowest, 0.025, 1e-4);
            // The sign of the ripple relative to DC depends on the parity of the order, so each
            // parity has its own pair of bounds.
            if (n % 2 == 0) {
                EXPECT_GT(lowest, -1e-5);
                EXPECT_LT(highest, 0.025 + 1e-4);
            } else {
                EXPECT_LT(highest, 1e-5);
                EXPECT_GT(lowest, -0.025 - 1e-4);
            }
            // At least 90 dB below the passband's peak from 1/k on.
            const double edge = w0 / ellipticModulus(n);
            // Tracks the loudest point of a sweep in steps of 0.2 percent. Geometric steps resolve
            // the lobes just above the edge and still reach 1e7 w0 in reasonable time.
            double loudest = -1e9;
            for (double w = edge; w < 1e7 * w0; w *= 1.002)
                loudest = std::max(loudest, powerToDecibels(p.magnitudeSquared(w)));
            // Measured from the passband peak, not from 0 dB. For an even order the peak is +0.025
            // dB, which puts the limit at -89.975 dB.
            EXPECT_LE(loudest, highest - 90.0 + 1e-3);
            EXPECT_LE(powerToDecibels(static_cast<double>(independentPower(p, edge))), highest - 90.0 + 1e-3);
            // The edge is sharp: less attenuation just below it.
            if (n >= 2) {
                // Half a percent below the edge the response must still be above the limit. A
                // design with a needlessly early stopband would pass the sweep but fail here.
                EXPECT_GT(powerToDecibels(p.magnitudeSquared(0.995 * edge)), highest - 90.0);
            }
        }
    }
}

TEST(AnalogFilterPrototype, EllipticOrder12StopbandStartsAt1137) {
    // States the edge of order 12 as a plain number, independent of ellipticModulus. The cutoff is
    // 0.5, so x is multiplied by 0.5 before each evaluation.
    Prototype p = designed(Prototype::Elliptic, Prototype::LowPass, 12, kButterworthQ, 1.0F, 0.5);
    for (double x = 1.137; x < 1e4; x *= 1.001)
        ASSERT_LT(powerToDecibels(p.magnitudeSquared(0.5 * x)), -89.97) << x;
    // At 1.12, just below the edge at 1.137, the limit is not reached yet. The two checks together
    // enclose the edge from both sides.
    EXPECT_GT(powerToDecibels(p.magnitudeSquared(0.5 * 1.12)), -89.97);
}

// The high-pass comes from s -> 1 / s, so its level at x equals that of the low-pass at 1 / x:
// 0.01 is compared with 100.
TEST(AnalogFilterPrototype, EllipticHighPassMirrorsTheLowPass) {
    for (int n : {2, 5, 8, 12, 16}) {
        SCOPED_TRACE(n);
        Prototype low = designed(Prototype::Elliptic, Prototype::LowPass, n, kButterworthQ, 1.0F);
        Prototype high = designed(Prototype::Elliptic, Prototype::HighPass, n, kButterworthQ, 1.0F);
        for (double x : {0.01, 0.2, 0.5, 0.9, 1.0, 1.2, 3.0, 50.0})
            EXPECT_NEAR(powerToDecibels(high.magnitudeSquared(x)),
                        powerToDecibels(low.magnitudeSquared(1.0 / x)), 1e-4);
    }
}

// --- Flat tilt
// ----------------------------------------------------------------------------------------------------

TEST(AnalogFilterPrototype, FlatTiltComposite) {
    // Both signs of gain at three centres, since the composite must scale with the gain and keep
    // its shape wherever it is placed.
    for (double gainDb : {-30.0, -12.0, -3.0, 3.0, 12.0, 30.0}) {
        for (double w0 : {0.05, 1.0, 4.0}) {
            SCOPED_TRACE(describe(Prototype::FlatTilt, 0, 0, gainDb) + " w0 " + std::to_string(w0));
            // Order 9 and Q 5 are deliberately not what comes out: the flat tilt has a fixed
            // make-up of three second-order sections and reports its own order and Q.
            Prototype p = butterworth(Prototype::FlatTilt, 9, 5.0F, fromDecibels(gainDb), w0);
            EXPECT_EQ(p.sectionCount, 3);
            EXPECT_EQ(p.order, 6);
            EXPECT_EQ(p.q, 0.35355338F);
            // One section lies at w0 and the others about five octaves to either side.
            // setFrequency has to scale each by its own factor, unlike the other shapes, where all
            // sections share w0.
            const double w0s[3] = {w0 / 32.0, w0, 31.25 * w0};
            for (int i = 0; i < 3; ++i) {
                EXPECT_DOUBLE_EQ(p.sections[i].frequency, w0s[i]);
                EXPECT_DOUBLE_EQ(p.sections[i].inverseFrequency, 1.0 / w0s[i]);
                EXPECT_EQ(p.sections[i].order(), 2);
            }
            // 0 dB at w0; -1.5 and +1.5 times the gain far outside.
            EXPECT_NEAR(powerToDecibels(p.magnitudeSquared(w0)), 0.0, 0.01);
            // The three sections together run from -1.5 to +1.5 times the gain, so a 12 dB tilt
            // spans -18 to +18 dB. The tolerance grows with the gain.
            EXPECT_NEAR(powerToDecibels(p.magnitudeSquared(1e-5 * w0)), -1.5 * gainDb,
                        0.002 * std::fabs(gainDb));
            EXPECT_NEAR(powerToDecibels(p.magnitudeSquared(1e5 * w0)), 1.5 * gainDb,
                        0.002 * std::fabs(gainDb));
            // About 0.2 x gain dB per octave in the middle region.
            for (double x = 1.0 / 16.0; x <= 8.0; x *= 2.0) {
                // The difference over one octave, divided by the signed gain, so cuts and boosts
                // share one expectation: 12 dB should rise by about 2.4 dB per octave.
                const double slope = powerToDecibels(p.magnitudeSquared(2.0 * x * w0)) -
                                     powerToDecibels(p.magnitudeSquared(x * w0));
                EXPECT_NEAR(slope / gainDb, 0.2, 0.015) << x;
            }
            const double span =
                powerToDecibels(p.magnitudeSquared(8.0 * w0)) - powerToDecibels(p.magnitudeSquared(w0 / 8.0));
            // From w0 / 8 to 8 w0 there are six octaves. Averaged over them the slope must be
            // closer to 0.2 than any single octave, because the local waviness evens out: 12 dB
            // spans about 14.4 dB.
            EXPECT_NEAR(span / 6.0 / gainDb, 0.2, 0.005);
            EXPECT_NEAR(static_cast<double>(independentPower(p, 3.0 * w0)), p.magnitudeSquared(3.0 * w0),
                        1e-9 * p.magnitudeSquared(3.0 * w0));
        }
    }
}

// --- Array magnitudes, cache, response
// ---------------------------------------------------------------------------

TEST(AnalogFilterPrototype, MagnitudesOfAnArrayAgreeWithTheScalarForms) {
    // One row of the design table below. The gain is in decibels; rows whose shape has no gain use
    // 0, which converts to a factor of 1.
    struct Design {
        Prototype::Family family;
        Prototype::Shape shape;
        int order;
        float q;
        double gainDb;
        double w0;
    };
    const Design designs[] = {
        {Prototype::Butterworth, Prototype::LowPass, 5, kButterworthQ, 0.0, 0.5},
        {Prototype::Butterworth, Prototype::HighPass, 8, 3.0F, 0.0, 1.0},
        {Prototype::Butterworth, Prototype::Bell, 4, 2.0F, 12.0, 0.1},
        {Prototype::Butterworth, Prototype::Bell, 2, 0.3F, -24.0, 2.0},
        {Prototype::Butterworth, Prototype::LowShelfCentred, 3, kButterworthQ, 9.0, 0.3},
        {Prototype::Butterworth, Prototype::TiltShelf, 2, 1.0F, -6.0, 1.0},
        {Prototype::Butterworth, Prototype::BandPass, 6, 1.0F, 0.0, 1.2},
        {Prototype::Butterworth, Prototype::FlatTilt, 6, 1.0F, 10.0, 0.2},
        {Prototype::Butterworth, Prototype::AllPass, 3, 1.0F, 0.0, 0.7},
        {Prototype::Elliptic, Prototype::LowPass, 12, kButterworthQ, 0.0, 0.6},
    };
    for (const Design& d : designs) {
        // Counts below, at and above a multiple of 4, so both full groups and partly used last
        // groups are covered.
        for (int count : {1, 3, 4, 5, 13, 64}) {
            SCOPED_TRACE(describe(d.shape, d.order, d.q, d.gainDb) + " count " + std::to_string(count));
            Prototype p = designed(d.family, d.shape, d.order, d.q, fromDecibels(d.gainDb), d.w0);
            // Rounds up to a multiple of 4: 1 gives 4, 4 stays 4 and 13 gives 16. This is how many
            // output values the array form fills in.
            const int padded = (count + 3) / 4 * 4;
            // A power is never negative, so this value cannot be a genuine result, and any write
            // behind the padded range shows.
            constexpr float kGuard = -12345.0F;
            std::vector<float> w(static_cast<std::size_t>(padded + 4), 1.0F);
            std::vector<float> out(static_cast<std::size_t>(padded + 4), kGuard);
            // A logarithmic grid in 64 steps over four decades: it starts at 0.01 w0 and meets w0
            // at i = 32. The padding elements get real frequencies too, because their results are
            // checked as well.
            for (int i = 0; i < padded; ++i)
                w[static_cast<std::size_t>(i)] =
                    static_cast<float>(d.w0 * std::pow(10.0, -2.0 + 4.0 * i / 64.0));
            p.magnitudesSquared(w.data(), out.data(), count);
            for (int i = 0; i < padded; ++i) {
                // Reads the frequency back as the float that the array form saw. Using the
                // unrounded value would add a rounding difference to the comparison.
                const double x = w[static_cast<std::size_t>(i)];
                const double expected = static_cast<double>(independentPower(p, x));
                const double value = out[static_cast<std::size_t>(i)];
                // Single precision: relative agreement, except in the elliptic stopband, whose values (below
                // -90 dB) come from cancelling terms: there within 1e-12 (-120 dB) absolutely.
                const double absolute = d.family == Prototype::Elliptic ? 1e-12 : 1e-30;
                EXPECT_NEAR(value, expected, 2e-5 * expected + absolute) << "element " << i;
                // The double-precision forms are held to 1e-9, far tighter than the array form,
                // which works in single precision.
                EXPECT_NEAR(p.magnitudeSquared(x), expected, 1e-9 * expected + 1e-300) << "element " << i;
                EXPECT_NEAR(std::norm(p.response(x)), expected, 1e-9 * expected + 1e-300) << "element " << i;
            }
            for (int i = padded; i < padded + 4; ++i)
                EXPECT_EQ(out[static_cast<std::size_t>(i)], kGuard);

            // The section's own array form equals its scalar form.
            Section& s = p.sections[0];
            // The section's array form must set its output, not multiply into it: if it
            // multiplied, the guard values would show in the results.
            std::vector<float> one(static_cast<std::size_t>(padded + 4), kGuard);
            s.magnitudesSquared(w.data(), one.data(), count);
            for (int i = 0; i < padded; ++i) {
                const double expected = s.magnitudeSquared(w[static_cast<std::size_t>(i)]);
                EXPECT_NEAR(one[static_cast<std::size_t>(i)], expected, 2e-5 * expected + 1e-30);
            }
            EXPECT_EQ(one[static_cast<std::size_t>(padded)], kGuard);
        }
    }
}

// The output starts at 2, so an implementation that overwrites would give half the expected value.
// At w = 2 the result is 2 / (1 + 4) = 0.4.
TEST(AnalogFilterPrototype, ApplyMagnitudeSquaredMultipliesInPlace) {
    Prototype p = butterworth(Prototype::LowPass, 1, kButterworthQ, 1.0F, 1.0);
    float w[4] = {0.0F, 1.0F, 2.0F, 3.0F};
    float out[4] = {2.0F, 2.0F, 2.0F, 2.0F};
    p.sections[0].applyMagnitudeSquared(w, out, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[i], 2.0 / (1.0 + w[i] * w[i]), 1e-6);
}

TEST(AnalogFilterPrototype, CachedMagnitudeIsFlooredAtZero) {
    Section s;
    s.b0 = 1.0;
    s.a0 = 1.0;
    s.a1 = 1.0;
    s.setFrequency(1.0, 1.0);
    // The cache is filled first and then altered by hand. Because it stays marked valid, the
    // evaluation uses the altered number and does not rebuild it from the coefficients.
    s.updateMagnitudeCache();
    ASSERT_TRUE(s.cacheValid);
    s.num0 = -1.0; // a cache that would give a negative quotient
    EXPECT_EQ(s.magnitudeSquared(0.0), 0.0);
    float w[4] = {0.0F, 0.0F, 0.0F, 0.0F};
    float out[4] = {};
    // Only one value is requested, but the whole group of four is filled, and the floor has to
    // hold in each of them.
    s.magnitudesSquared(w, out, 1);
    for (float v : out)
        EXPECT_EQ(v, 0.0F);
}

// Walks one section through each kind of change that must drop the cache: a new frequency, new
// roots and a transform. Each time it checks the flag and then a value that a stale cache would
// get wrong.
TEST(AnalogFilterPrototype, MagnitudeCacheFollowsCoefficientsAndFrequency) {
    Section s;
    s.setFromRoots({-1.0, 0.0}, Section::noZero(), 1.0, -1); // 1 / (s + 1)
    EXPECT_EQ(s.order(), 1);
    EXPECT_EQ(s.b0, 1.0);
    EXPECT_EQ(s.a1, 1.0);
    EXPECT_EQ(s.a0, 1.0);
    s.setFrequency(2.0, 0.5);
    // At w = 2 with the section at 2, the normalised frequency is 1, so 1 / (s + 1) has a power of
    // 1 / (1 + 1).
    EXPECT_NEAR(s.magnitudeSquared(2.0), 0.5, 1e-15);
    EXPECT_TRUE(s.cacheValid);
    s.setFrequency(4.0, 0.25);
    EXPECT_FALSE(s.cacheValid);
    EXPECT_NEAR(s.magnitudeSquared(2.0), 1.0 / (1.0 + 0.25), 1e-15);
    s.setFromRoots({-2.0, 0.0}, Section::noZero(), 1.0, -1); // 1 / (s + 2)
    EXPECT_FALSE(s.cacheValid);
    // The section still sits at 4, so the normalised frequency is 1 and the power is 1 / (4 + 1).
    EXPECT_NEAR(s.magnitudeSquared(4.0), 1.0 / 5.0, 1e-15);
    s.transform(Prototype::Transform::lowPassToHighPass, 1.0, nullptr); // s / (2 s + 1)
    EXPECT_FALSE(s.cacheValid);
    EXPECT_NEAR(s.magnitudeSquared(4.0), 1.0 / 5.0, 1e-15);
    // The check at w = 4 gives 1/5 before and after the transform, so it cannot show a stale
    // cache. At w = 2 the normalised frequency is 0.5, and the high-pass gives 0.25 / 2 where the
    // low-pass would give 1 / 4.25.
    EXPECT_NEAR(s.magnitudeSquared(2.0), 0.25 / 2.0, 1e-15);
}

TEST(AnalogFilterPrototype, ResponseIsNaNForAZeroOrNonFiniteDenominator) {
    Prototype p = butterworth(Prototype::LowPass, 4, kButterworthQ, 1.0F, 1.0);
    // Only the second of the two sections is altered. The response is a product, so one undefined
    // factor has to make the whole result NaN.
    Section& s = p.sections[1];
    s.a2 = 0.0;
    s.a1 = 0.0;
    s.a0 = 0.0;
    // Coefficients written directly do not reset the cache, so it has to be dropped by hand.
    s.invalidate();
    for (double w : {0.0, 0.5, 1.0, 10.0}) {
        const std::complex<double> h = p.response(w);
        EXPECT_TRUE(std::isnan(h.real())) << w;
        EXPECT_TRUE(std::isnan(h.imag())) << w;
        const std::complex<double> one = s.response(w);
        EXPECT_TRUE(std::isnan(one.real()) && std::isnan(one.imag())) << w;
    }
    // Plain division by an infinite denominator would give 0, which looks like a valid result. The
    // section has to report NaN instead.
    s.a0 = std::numeric_limits<double>::infinity();
    s.invalidate();
    EXPECT_TRUE(std::isnan(s.response(1.0).real()));
    EXPECT_TRUE(std::isnan(s.response(1.0).imag()));
    s.a0 = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(s.response(1.0).real()));
    // A section whose denominator vanishes at one frequency only: s^2 + 1 at w0.
    Section resonant;
    resonant.b0 = 1.0;
    resonant.a2 = 1.0;
    resonant.a0 = 1.0;
    resonant.setFrequency(1.0, 1.0);
    // At w = 1 the denominator is -1 + 1 = 0. At w = 2 it is -4 + 1 = -3, so the same section
    // gives an ordinary -1/3 there.
    EXPECT_TRUE(std::isnan(resonant.response(1.0).real()));
    EXPECT_NEAR(resonant.response(2.0).real(), -1.0 / 3.0, 1e-15);
}

TEST(AnalogFilterPrototype, SetFrequencyPassesBothValuesToTheSectionsInUse) {
    Prototype p;
    // An order 8 bell uses four sections and leaves others unused, so both loops below have
    // something to check.
    p.design(Prototype::Butterworth, Prototype::Bell, 8, 1.0F, 2.0F);
    p.setFrequency(2.0, 0.25); // not 1/w0 on purpose: passed unchanged
    EXPECT_EQ(p.frequency, 2.0);
    EXPECT_EQ(p.inverseFrequency, 0.25);
    for (int i = 0; i < p.sectionCount; ++i) {
        EXPECT_EQ(p.sections[i].frequency, 2.0);
        EXPECT_EQ(p.sections[i].inverseFrequency, 0.25);
    }
    // Sections beyond the count keep their default frequency. A caller that designs more sections
    // later therefore has to set the frequency again.
    for (int i = p.sectionCount; i < Prototype::kMaxSections; ++i)
        EXPECT_EQ(p.sections[i].frequency, 0.0);
}

TEST(AnalogFilterPrototype, CopiesAnswerLikeTheOriginal) {
    Prototype original = butterworth(Prototype::Bell, 8, 3.0F, fromDecibels(-9.0), 0.4);
    // Copied before anything is evaluated, so each object has to fill its own cache and still give
    // exactly the same numbers.
    Prototype copy = original;
    for (double w : {0.01, 0.3, 0.4, 0.5, 3.0}) {
        EXPECT_EQ(copy.magnitudeSquared(w), original.magnitudeSquared(w));
        EXPECT_EQ(copy.response(w), original.response(w));
    }
    // Moves only the copy. The original must still peak at 0.4, which shows that the two share no
    // section state.
    copy.setFrequency(0.8, 1.25);
    EXPECT_NEAR(powerToDecibels(copy.magnitudeSquared(0.8)), -9.0, 1e-5);
    EXPECT_NEAR(powerToDecibels(original.magnitudeSquared(0.4)), -9.0, 1e-5);
}

// --- Section operations
// ------------------------------------------------------------------------------------------

TEST(AnalogFilterPrototype, SetFromRootsRules) {
    Section s;
    // A complex pole pair and a complex zero pair, gain in single precision.
    s.setFromRoots({-0.5, 2.0}, {-0.25, 3.0}, 0.1, 1);
    EXPECT_EQ(s.tag, 1);
    EXPECT_EQ(s.order(), 2);
    // The gain passes through single precision, so the expected values are built from 0.1F widened
    // to double. The double 0.1 differs by about 1.5e-9 and would fail.
    const double g = 0.1F;
    EXPECT_DOUBLE_EQ(s.b2, g);
    EXPECT_DOUBLE_EQ(s.b1, 0.5 * g);
    // A root pair at a +- jb expands to s^2 - 2 a s + a^2 + b^2. The zero at -0.25 +- 3j gives 0.5
    // and 9.0625; the pole at -0.5 +- 2j gives 1 and 4.25.
    EXPECT_DOUBLE_EQ(s.b0, (0.0625 + 9.0) * g);
    EXPECT_DOUBLE_EQ(s.a2, 1.0);
    EXPECT_DOUBLE_EQ(s.a1, 1.0);
    EXPECT_DOUBLE_EQ(s.a0, 4.25);
    // A real zero, no pole (infinity): first order.
    s.setFromRoots(Section::noZero(), {-3.0, 0.0}, 2.0, 0);
    EXPECT_EQ(s.tag, 0);
    EXPECT_EQ(s.order(), 1);
    EXPECT_EQ(s.b1, 2.0);
    // 2 (s + 3) expands to 2 s + 6. With no pole the denominator is the constant 1, and the order
    // then comes from the numerator.
    EXPECT_EQ(s.b0, 6.0);
    EXPECT_EQ(s.a1, 0.0);
    EXPECT_EQ(s.a0, 1.0);
    // An imaginary part within eps counts as real.
    s.setFromRoots({-1.0, 1e-8}, Section::noZero(), 1.0, -1);
    // Taken as a complex pair, this pole would give a second-order section with a double root at
    // -1. Counting it as real keeps it first order.
    EXPECT_EQ(s.order(), 1);
}

TEST(AnalogFilterPrototype, FirstOrderTransforms) {
    Section s;
    s.setFromRoots({-1.0, 0.0}, Section::noZero(), 1.0, -1);  // 1 / (s + 1)
    s.transform(Prototype::Transform::allPass, 1.0, nullptr); // (s - 1) / (s + 1)
    EXPECT_EQ(s.b1, 1.0);
    EXPECT_EQ(s.b0, -1.0);
    EXPECT_EQ(s.a1, 1.0);
    EXPECT_EQ(s.a0, 1.0);

    s.setFromRoots({-3.0, 0.0}, {-0.5, 0.0}, 1.0, -1); // (s + 0.5) / (s + 3)
    // A first-order section becomes one second-order section under the band transform, so no place
    // for a second half is needed and nullptr is passed.
    s.transform(Prototype::Transform::lowPassToBandPass, 4.0, nullptr);
    // s -> (s^2 + 1) / (4 s): ((s^2 + 1)/4 + 0.5 s) / ((s^2 + 1)/4 + 3 s).
    EXPECT_EQ(s.order(), 2);
    EXPECT_DOUBLE_EQ(s.b2, 0.25);
    EXPECT_DOUBLE_EQ(s.b1, 0.5);
    EXPECT_DOUBLE_EQ(s.b0, 0.25);
    EXPECT_DOUBLE_EQ(s.a2, 0.25);
    EXPECT_DOUBLE_EQ(s.a1, 3.0);
    EXPECT_DOUBLE_EQ(s.a0, 0.25);
}

TEST(AnalogFilterPrototype, BandTransformSplitsASectionIntoTwo) {
    // H(v) = (v^2 + b1 v + b0) / (v^2 + a1 v + a0), or 1 / (v^2 + a1 v + a0): the product of the two halves
    // equals H((s^2 + 1) / (B s)) for the band-pass kind. The band-stop kind first turns H into H(1/v), whose
    // quadratics (b0 v^2 + b1 v + 1) / (a0 v^2 + a1 v + 1) it splits into monic factors: the product is H(B s
    // / (s^2 + 1)) times a0 / b0 (1 for the designs, whose poles and zeros have equal magnitudes there).
    const struct {
        // Whether the section has a complex zero pair; without it the numerator is constant.
        bool zeros;
        Prototype::Transform kind;
        double bandwidth;
    } table[] = {{true, Prototype::Transform::lowPassToBandPass, 0.5},
                 {true, Prototype::Transform::lowPassToBandPass, 7.0},
                 {false, Prototype::Transform::lowPassToBandPass, 0.5},
                 {false, Prototype::Transform::lowPassToBandPass, 40.0},
                 {false, Prototype::Transform::lowPassToBandStop, 1.5},
                 {true, Prototype::Transform::lowPassToBandStop, 0.1}};
    const std::complex<double> pole{-0.3, 0.9};
    const std::complex<double> zero{-0.6, 1.1};
    for (const auto& row : table) {
        SCOPED_TRACE(row.bandwidth);
        Section first;
        Section second;
        first.setFromRoots(pole, row.zeros ? zero : Section::noZero(), 1.0, -1);
        // Has to be read before the transform, which overwrites b0. The squared pole magnitude is
        // 0.09 + 0.81 = 0.9. Without zeros b0 is 1 and the factor 0.9; with zeros b0 is 0.36 +
        // 1.21 = 1.57 and the factor about 0.573.
        const double factor =
            row.kind == Prototype::Transform::lowPassToBandStop ? std::norm(pole) / first.b0 : 1.0;
        first.transform(row.kind, row.bandwidth, &second);
        EXPECT_EQ(first.tag, 0);
        EXPECT_EQ(second.tag, 1);
        EXPECT_EQ(first.order(), 2);
        EXPECT_EQ(second.order(), 2);
        // Both halves are placed at 1, so w below is already the normalised frequency and can go
        // straight into the transform formula.
        first.setFrequency(1.0, 1.0);
        second.setFrequency(1.0, 1.0);
        for (double w : {0.1, 0.5, 0.9, 1.3, 4.0}) {
            const std::complex<double> s{0.0, w};
            std::complex<double> v = (s * s + 1.0) / (row.bandwidth * s);
            // Band-stop uses the reciprocal of the band-pass mapping: the centre w = 1 goes to
            // infinity instead of to 0.
            if (row.kind == Prototype::Transform::lowPassToBandStop) v = 1.0 / v;
            const std::complex<double> numerator =
                row.zeros ? (v - zero) * (v - std::conj(zero)) : std::complex<double>(1.0, 0.0);
            const std::complex<double> expected = factor * numerator / ((v - pole) * (v - std::conj(pole)));
            // The complex product is compared, not just its magnitude, so a swapped sign in either
            // half would show.
            const std::complex<double> product = first.response(w) * second.response(w);
            EXPECT_NEAR(product.real(), expected.real(), 1e-6 * std::abs(expected)) << w;
            EXPECT_NEAR(product.imag(), expected.imag(), 1e-6 * std::abs(expected)) << w;
            EXPECT_NEAR(first.magnitudeSquared(w) * second.magnitudeSquared(w), std::norm(expected),
                        1e-6 * std::norm(expected))
                << w;
        }
    }
}

TEST(AnalogFilterPrototype, PeakFrequencies) {
    // A bell section (order 2 bell: one section) peaks at w0.
    for (double w0 : {0.3, 1.0, 4.0}) {
        for (double gainDb : {-18.0, -3.0, 6.0, 24.0}) {
            for (float q : {0.3F, 1.0F, 8.0F}) {
                SCOPED_TRACE(describe(Prototype::Bell, 2, q, gainDb) + " w0 " + std::to_string(w0));
                Prototype p = butterworth(Prototype::Bell, 2, q, fromDecibels(gainDb), w0);
                ASSERT_EQ(p.sectionCount, 1);
                // Negative start values cannot be mistaken for a frequency, so a call that reports
                // a peak without storing it would fail.
                double lower = -1.0, upper = -1.0;
                ASSERT_EQ(p.sections[0].peakFrequencies(lower, upper, 1e-6), 1);
                // The only peak is stored in the first argument. A cut counts too: for negative
                // gains the extremum at w0 is a dip.
                EXPECT_NEAR(lower, w0, 1e-7 * w0);
                EXPECT_TRUE(p.sections[0].isPeakSignificant(w0, 1e-6));
            }
        }
    }
    // A first-order section has none.
    Prototype first = butterworth(Prototype::LowPass, 1, kButterworthQ, 1.0F, 1.0);
    double lower = -1.0, upper = -1.0;
    EXPECT_EQ(first.sections[0].peakFrequencies(lower, upper, 1e-6), 0);
    // A resonant low-pass 1 / (s^2 + a1 s + 1) peaks at w0 sqrt(1 - a1^2 / 2).
    Prototype resonant = butterworth(Prototype::LowPass, 2, 5.0F, 1.0F, 2.0);
    const double a1 = resonant.sections[0].a1;
    ASSERT_EQ(resonant.sections[0].peakFrequencies(lower, upper, 1e-6), 1);
    // For Q 5, a1 is 0.2 and the peak lies at 2 sqrt(1 - 0.02) = 1.98, slightly below w0. The
    // tolerance can be tight because a1 is read from the section itself.
    EXPECT_NEAR(lower, 2.0 * std::sqrt(1.0 - a1 * a1 / 2.0), 1e-9);
    // The Butterworth pair is maximally flat: no peak.
    Prototype flat = butterworth(Prototype::LowPass, 2, kButterworthQ, 1.0F, 2.0);
    EXPECT_EQ(flat.sections[0].peakFrequencies(lower, upper, 1e-6), 0);
    // A flat section has no significant peak anywhere.
    Prototype unity = butterworth(Prototype::Bell, 2, 1.0F, 1.0F, 1.0);
    EXPECT_FALSE(unity.sections[0].isPeakSignificant(1.0, 1e-6));
    EXPECT_EQ(unity.sections[0].peakFrequencies(lower, upper, 1e-6), 0);
    // A band-pass split in two (order 4): each half peaks once, on either side of w0, mirrored.
    Prototype pair = butterworth(Prototype::BandPass, 4, 2.0F, 1.0F, 1.0);
    double first0 = 0.0, first1 = 0.0, second0 = 0.0, second1 = 0.0;
    ASSERT_EQ(pair.sections[0].peakFrequencies(first0, first1, 1e-6), 1);
    ASSERT_EQ(pair.sections[1].peakFrequencies(second0, second1, 1e-6), 1);
    // The peaks mirror each other about w0 = 1 on a logarithmic axis, so they multiply to 1. The
    // next check rules out the trivial solution with both at w0.
    EXPECT_NEAR(first0 * second0, 1.0, 1e-9);
    EXPECT_NE(first0, second0);
}

// --- Clamps and the corner table
// --------------------------------------------------------------------------------

bool finiteSections(const Prototype& p) {
    for (int i = 0; i < p.sectionCount; ++i) {
        const Section& s = p.sections[i];
        for (double c : {s.b2, s.b1, s.b0, s.a2, s.a1, s.a0})
            if (!std::isfinite(c)) return false;
        if (!std::isfinite(s.damping)) return false;
    }
    return true;
}

TEST(AnalogFilterPrototype, DesignClampsWhatCallersCouldPassWrong) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each row spoils one argument and names the order and gain that must result. Orders are held
    // to 1..16, and a gain that is NaN, infinite, zero or negative becomes 1.
    const struct {
        int order;
        float q;
        float gain;
        int expectedOrder;
        float expectedGain;
    } table[] = {{0, kButterworthQ, 2.0F, 1, 2.0F},
                 {-7, kButterworthQ, 2.0F, 1, 2.0F},
                 {17, kButterworthQ, 2.0F, 16, 2.0F},
                 {1000, kButterworthQ, 2.0F, 16, 2.0F},
                 {4, nan, 2.0F, 4, 2.0F},
                 {4, 0.0F, 2.0F, 4, 2.0F},
                 {4, -1.0F, 2.0F, 4, 2.0F},
                 {4, inf, 2.0F, 4, 2.0F},
                 {4, 1e30F, 2.0F, 4, 2.0F},
                 {4, 1e-30F, 2.0F, 4, 2.0F},
                 {4, kButterworthQ, nan, 4, 1.0F},
                 {4, kButterworthQ, inf, 4, 1.0F},
                 {4, kButterworthQ, -inf, 4, 1.0F},
                 {4, kButterworthQ, 0.0F, 4, 1.0F},
                 {4, kButterworthQ, -2.0F, 4, 1.0F}};
    // Shapes are visited by number, which relies on the enumerators running from 0 to kShapeCount
    // - 1 without gaps.
    for (int shape = 0; shape < Prototype::kShapeCount; ++shape) {
        for (const auto& row : table) {
            SCOPED_TRACE(describe(shape, row.order, row.q, row.gain));
            Prototype p;
            p.design(Prototype::Butterworth, static_cast<Prototype::Shape>(shape), row.order, row.q,
                     row.gain);
            p.setFrequency(1.0, 1.0);
            // The flat tilt is left out because it replaces the order and Q by its own, whatever
            // the caller passes.
            if (shape != Prototype::FlatTilt) {
                EXPECT_EQ(p.order, row.expectedOrder);
                // Only a finite, positive Q is required, not a particular one, so the limits
                // themselves may change without touching this test.
                EXPECT_TRUE(std::isfinite(p.q) && p.q > 0.0F);
            }
            EXPECT_EQ(p.gain, row.expectedGain);
            EXPECT_GE(p.sectionCount, 1);
            EXPECT_LE(p.sectionCount, Prototype::kMaxSections);
            EXPECT_TRUE(finiteSections(p));
            for (double w : {1e-3, 1.0, 1e3}) {
                const double power = p.magnitudeSquared(w);
                EXPECT_TRUE(std::isfinite(power) && power >= 0.0) << w;
            }
        }
    }
    // Odd orders of the band shapes use order / 2 for the low-pass; order 1 counts as a low-pass of order 1.
    for (Prototype::Shape shape : {Prototype::Bell, Prototype::BandPass, Prototype::Notch}) {
        const Prototype one = butterworth(shape, 1, 1.0F, 2.0F);
        const Prototype two = butterworth(shape, 2, 1.0F, 2.0F);
        ASSERT_EQ(one.sectionCount, 1);
        EXPECT_EQ(one.order, 1);
        // Order 1 and order 2 both use a low-pass of order 1, so their coefficients agree exactly,
        // while the reported order stays the one that was asked for.
        EXPECT_EQ(one.sections[0].b1, two.sections[0].b1);
        EXPECT_EQ(one.sections[0].a1, two.sections[0].a1);
    }
    // A shape outside the table designs a low-pass.
    Prototype unknown;
    unknown.design(Prototype::Butterworth, static_cast<Prototype::Shape>(42), 3, kButterworthQ, 1.0F);
    EXPECT_EQ(unknown.shape, Prototype::LowPass);
    // A low-pass of order 3 has one pole pair and one real pole, hence two sections.
    EXPECT_EQ(unknown.sectionCount, 2);
}

// Runs through extreme combinations of design and frequency and asks only for finite, non-negative
// results. The exact values are the business of the tests above.
TEST(AnalogFilterPrototype, CornerTableGivesFiniteResponses) {
    const double gainsDb[] = {0.0, -30.0, 30.0, -48.0, 48.0};
    // The last two values lie outside 1/40 .. 40, to exercise how the design handles extreme Qs.
    const float qs[] = {1.0F / 40.0F, 0.70710677F, 40.0F, 1e-3F, 1e3F};
    const double centres[] = {1e-3, 1.0, 3.0, 10.0};
    // Relative to w0 and including exactly 1, where a notch has its zero and a bell its extremum.
    const double offsets[] = {1e-6, 0.01, 1.0, 3.14, 100.0};
    float w[8] = {};
    float out[8] = {};
    for (Prototype::Family family : {Prototype::Butterworth, Prototype::Elliptic}) {
        for (int shape = 0; shape < Prototype::kShapeCount; ++shape) {
            for (int n : {1, 2, 3, 8, 16}) {
                for (double gainDb : gainsDb) {
                    for (float q : qs) {
                        SCOPED_TRACE(describe(shape, n, q, gainDb) + " family " + std::to_string(family));
                        Prototype p;
                        p.design(family, static_cast<Prototype::Shape>(shape), n, q,
                                 gainDb == 0.0 ? 1.0F : fromDecibels(gainDb));
                        // Fatal checks are used in these loops, so a broken design stops the test
                        // at its first bad corner instead of repeating the message for many more.
                        ASSERT_GE(p.sectionCount, 1);
                        ASSERT_LE(p.sectionCount, Prototype::kMaxSections);
                        ASSERT_TRUE(finiteSections(p));
                        for (double w0 : centres) {
                            // The design is made once and then moved to each centre, which also
                            // checks that setFrequency can be called again on the same sections.
                            p.setFrequency(w0, 1.0 / w0);
                            for (int i = 0; i < 5; ++i)
                                w[i] = static_cast<float>(offsets[i] * w0);
                            // Five values fill two groups of four, which is why both arrays have 8
                            // elements; the last three frequencies stay 0.
                            p.magnitudesSquared(w, out, 5);
                            for (int i = 0; i < 5; ++i) {
                                // The scalar forms get the frequency in double precision, so it
                                // can differ from the array element by a float rounding. That does
                                // not matter here, since no values are compared.
                                const double x = offsets[i] * w0;
                                const double power = p.magnitudeSquared(x);
                                const std::complex<double> h = p.response(x);
                                ASSERT_TRUE(std::isfinite(power) && power >= 0.0)
                                    << "w0 " << w0 << " w " << x;
                                ASSERT_TRUE(std::isfinite(h.real()) && std::isfinite(h.imag()))
                                    << "w0 " << w0 << " w " << x;
                                // The single-precision form: for the Q range of the equaliser (1/40 .. 40).
                                if (q >= 1.0F / 40.0F && q <= 40.0F) {
                                    ASSERT_TRUE(std::isfinite(out[i]) && out[i] >= 0.0F)
                                        << "w0 " << w0 << " w " << x;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

} // namespace
