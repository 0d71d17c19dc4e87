#include "dravenlit/dsp/BiquadDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace {

using wave::BiquadCoefficients;
using Shape = AnalogFilterPrototype::Shape;
using Complex = std::complex<double>;

constexpr std::int32_t kMatched = 0;
constexpr std::int32_t kBilinear = 1;

double toDb(double magnitude) {
    return 20.0 * std::log10(magnitude);
}

/** H(e^jw) of y = b0 x + b1 x[-1] + b2 x[-2] - a1 y[-1] - a2 y[-2]. */
Complex directFormResponse(const BiquadCoefficients& r, double w) {
    const Complex zi = std::polar(1.0, -w);
    return (r.c[0] + r.c[1] * zi + r.c[2] * zi * zi) / (1.0 + r.c[3] * zi + r.c[4] * zi * zi);
}

/** One sample of the trapezoidal state-variable kernel is linear in the input x and the states s1, s2:
        hp = (x - (g + k) s1 - s2) / (1 + g (g + k)), bp = g hp + s1, lp = g bp + s2,
        y = mLP lp + mBP bp + mHP hp, s1' = bp + g hp, s2' = lp + g bp.
    For x[n] = z^n the states are S z^n with (z I - N) S = n_x, N and n_x the state rows of that map. */
Complex stateVariableResponse(const BiquadCoefficients& r, double w) {
    struct Linear {
        double x, s1, s2;
        Linear operator*(double f) const { return {x * f, s1 * f, s2 * f}; }
        Linear operator+(const Linear& o) const { return {x + o.x, s1 + o.s1, s2 + o.s2}; }
    };
    const double g = r.c[0], gk = r.c[1], mLP = r.c[2], mBP = r.c[3], mHP = r.c[4];
    const double den = 1.0 + g * gk;
    const Linear hp{1.0 / den, -gk / den, -1.0 / den};
    const Linear bp = hp * g + Linear{0, 1, 0};
    const Linear lp = bp * g + Linear{0, 0, 1};
    const Linear y = lp * mLP + bp * mBP + hp * mHP;
    const Linear n1 = bp + hp * g;
    const Linear n2 = lp + bp * g;
    if (n1.x == 0.0 && n2.x == 0.0) return y.x; // undriven states stay at rest
    const Complex z = std::polar(1.0, w);
    const Complex m00 = z - n1.s1, m01 = -n1.s2, m10 = -n2.s1, m11 = z - n2.s2;
    const Complex det = m00 * m11 - m01 * m10;
    const Complex s1 = (n1.x * m11 - m01 * n2.x) / det;
    const Complex s2 = (m00 * n2.x - m10 * n1.x) / det;
    return y.x + y.s1 * s1 + y.s2 * s2;
}

Complex recordResponse(const BiquadCoefficients& r, double w, bool isStateVariableForm) {
    return isStateVariableForm ? stateVariableResponse(r, w) : directFormResponse(r, w);
}

Complex cascadeResponse(const std::vector<BiquadCoefficients>& records, std::int32_t count, double w,
                        bool isStateVariableForm) {
    Complex h = 1.0;
    for (std::int32_t i = 0; i < count; ++i)
        h *= recordResponse(records[static_cast<std::size_t>(i)], w, isStateVariableForm);
    return h;
}

bool isGainShape(Shape shape) {
    return shape == Shape::LowShelf || shape == Shape::LowShelfCentred || shape == Shape::HighShelf ||
           shape == Shape::HighShelfCentred || shape == Shape::TiltShelf || shape == Shape::Bell ||
           shape == Shape::FlatTilt;
}

/** One equaliser band as the band filter prepares it: order from the slope (even for the band shapes, 6 for
   the flat tilt), the band Q turned into the design Q, the gain in dB turned linear. */
struct Band {
    Shape shape;
    std::int32_t order;
    double gainDb;
    double q;
    double hz;
    double sampleRate;
};

AnalogFilterPrototype design(const Band& band,
                             AnalogFilterPrototype::Family family = AnalogFilterPrototype::Butterworth) {
    std::int32_t order = band.order;
    if ((band.shape == Shape::Bell || band.shape == Shape::BandPass || band.shape == Shape::Notch) &&
        order % 2)
        ++order;
    if (band.shape == Shape::FlatTilt) order = 6;
    const bool isShelf = band.shape == Shape::LowShelf || band.shape == Shape::LowShelfCentred ||
                         band.shape == Shape::HighShelf || band.shape == Shape::HighShelfCentred ||
                         band.shape == Shape::TiltShelf || band.shape == Shape::FlatTilt;
    const double designQ =
        isShelf ? 0.125 * std::pow(32.0, 0.13554251 * std::log(band.q) + 0.5) : 0.70710677 * band.q;
    AnalogFilterPrototype prototype;
    prototype.design(family, band.shape, order, static_cast<float>(designQ),
                     static_cast<float>(std::pow(10.0, band.gainDb / 20.0)));
    const double w0 = 2.0 * std::numbers::pi * band.hz / band.sampleRate;
    prototype.setFrequency(w0, 1.0 / w0);
    return prototype;
}

std::vector<BiquadCoefficients> digital(AnalogFilterPrototype& prototype, std::int32_t calculation,
                                        bool isStateVariableForm) {
    std::vector<BiquadCoefficients> records(AnalogFilterPrototype::kMaxSections);
    wave::computeDigitalCoefficients(prototype, records.data(), calculation, isStateVariableForm);
    return records;
}

std::string describe(const Band& b, std::int32_t calculation, bool isStateVariableForm) {
    return "shape " + std::to_string(b.shape) + " order " + std::to_string(b.order) + " gain " +
           std::to_string(b.gainDb) + " q " + std::to_string(b.q) + " " + std::to_string(b.hz) + " Hz at " +
           std::to_string(b.sampleRate) + (calculation == kMatched ? " matched" : " bilinear") +
           (isStateVariableForm ? " svf" : " direct");
}

constexpr Shape kEqShapes[] = {
    Shape::Bell,  Shape::LowShelfCentred, Shape::HighPass,  Shape::HighShelfCentred, Shape::LowPass,
    Shape::Notch, Shape::BandPass,        Shape::TiltShelf, Shape::FlatTilt};

// ---------------------------------------------------------------------------------------------------------------

struct AnalogCase {
    Band band;
    const char* catches;
    // The notch's zero on the axis puts E^2 of one half at its floor of 0: b and c then match only closely.
    double matchTolerance = 1e-5;
};
const AnalogCase kAnalogCases[] = {
    {{Shape::Bell, 2, 9, 1, 1000, 48000}, "second-order direct and state-variable terms"},
    {{Shape::Bell, 8, -12, 3, 5000, 44100}, "band-transformed pairs (tags 0 and 1)"},
    {{Shape::LowPass, 3, 0, 1, 2000, 48000}, "a first-order section (and its extra cancelling pole)"},
    {{Shape::HighPass, 5, 0, 0.4, 300, 96000}, "first-order high-pass: b0 = 0 numerator"},
    {{Shape::LowShelfCentred, 1, 6, 1, 200, 48000}, "first-order shelf with both numerator terms"},
    {{Shape::HighShelfCentred, 4, -8, 2, 9000, 48000}, "second-order shelf"},
    {{Shape::TiltShelf, 3, 5, 1, 700, 44100}, "tilt with its section gains"},
    {{Shape::Notch, 4, 0, 5, 3000, 48000}, "zeros on the axis", 5e-3},
    {{Shape::BandPass, 6, 0, 1, 12000, 48000}, "numerator s only"},
    {{Shape::FlatTilt, 6, 10, 1, 600, 48000}, "each flat-tilt section warped at its own frequency"},
    {{Shape::Bell, 2, 6, 1, 30000, 44100}, "a frequency above Nyquist warped at the limit"},
};

// The bilinear image of a section is the analog section at w_a = w0 tan(w/2) / tan(w0/2) (w0 clamped as
// designed).
TEST(BiquadDesign, bilinearRecordsAreTheAnalogSectionAtTheWarpedFrequency) {
    for (const AnalogCase& c : kAnalogCases) {
        for (const bool isSvf : {false, true}) {
            SCOPED_TRACE(std::string(c.catches) + ": " + describe(c.band, kBilinear, isSvf));
            AnalogFilterPrototype prototype = design(c.band);
            const auto records = digital(prototype, kBilinear, isSvf);
            for (std::int32_t i = 0; i < prototype.sectionCount; ++i) {
                const auto& section = prototype.sections[i];
                const float w0 = static_cast<float>(section.frequency);
                const double x = std::tan(0.5F * std::min(w0, 3.1315927F));
                for (const double w : {0.0, 0.01, 0.1, 0.5, 1.0, 2.0, 3.0, 3.14}) {
                    const Complex analog = section.response(section.frequency * std::tan(w / 2) / x);
                    const Complex got = recordResponse(records[static_cast<std::size_t>(i)], w, isSvf);
                    EXPECT_NEAR(std::abs(got - analog), 0.0, 1e-7 * (1.0 + std::abs(analog)))
                        << "section " << i << " w " << w;
                }
                // z = -1 is s = infinity.
                const double high = section.order() == 2 ? section.b2 / section.a2 : section.b1 / section.a1;
                EXPECT_NEAR(
                    std::abs(recordResponse(records[static_cast<std::size_t>(i)], std::numbers::pi, isSvf)),
                    std::fabs(high), 1e-7 * (1.0 + std::fabs(high)));
            }
        }
    }
}

// Both record forms realise one transfer function, for either calculation.
TEST(BiquadDesign, directAndStateVariableFormsGiveTheSameResponse) {
    for (const AnalogCase& c : kAnalogCases) {
        for (const std::int32_t calculation : {kMatched, kBilinear}) {
            SCOPED_TRACE(std::string(c.catches) + ": " + describe(c.band, calculation, false));
            AnalogFilterPrototype prototype = design(c.band);
            const auto direct = digital(prototype, calculation, false);
            const auto svf = digital(prototype, calculation, true);
            for (std::int32_t i = 0; i < prototype.sectionCount; ++i) {
                for (const double w : {0.0, 0.003, 0.1, 0.7, 1.5, 2.5, 3.0, std::numbers::pi}) {
                    const Complex d = directFormResponse(direct[static_cast<std::size_t>(i)], w);
                    const Complex s = stateVariableResponse(svf[static_cast<std::size_t>(i)], w);
                    EXPECT_NEAR(std::abs(d - s), 0.0, 1e-7 * (1.0 + std::abs(d)))
                        << "section " << i << " w " << w;
                }
            }
        }
    }
}

// The matched section has the analog magnitude at DC and at a, b and c; at Nyquist the analog magnitude at s.
TEST(BiquadDesign, matchedSectionsTakeTheAnalogMagnitudeAtTheirMatchFrequencies) {
    for (const AnalogCase& c : kAnalogCases) {
        for (const bool isSvf : {false, true}) {
            SCOPED_TRACE(std::string(c.catches) + ": " + describe(c.band, kMatched, isSvf));
            AnalogFilterPrototype prototype = design(c.band);
            const auto records = digital(prototype, kMatched, isSvf);
            for (std::int32_t i = 0; i < prototype.sectionCount; ++i) {
                auto& section = prototype.sections[i];
                double a = 0, b = 0, cc = 0, s = 0;
                wave::matchFrequencies(prototype, i, a, b, cc, s);
                const auto& record = records[static_cast<std::size_t>(i)];
                const auto expectMatch = [&](double wDigital, double wAnalog, const char* which) {
                    const double analog = std::sqrt(section.magnitudeSquared(wAnalog));
                    const double got = std::abs(recordResponse(record, wDigital, isSvf));
                    EXPECT_NEAR(got, analog, c.matchTolerance * (1.0 + analog))
                        << which << " of section " << i;
                };
                expectMatch(0.0, 0.0, "DC");
                expectMatch(a, a, "a");
                expectMatch(b, b, "b");
                expectMatch(cc, cc, "c");
                expectMatch(std::numbers::pi, s == 0.0 ? std::numbers::pi : s, "Nyquist");
            }
        }
    }
}

TEST(BiquadDesign, matchedBellNearNyquistKeepsItsAnalogShapeWhereBilinearIsSqueezed) {
    const Band band{Shape::Bell, 2, 12, 1, 18000, 44100};
    const double w0 = 2 * std::numbers::pi * 18000 / 44100;
    for (const bool isSvf : {false, true}) {
        SCOPED_TRACE(isSvf ? "state-variable form" : "direct form");
        AnalogFilterPrototype prototype = design(band);
        ASSERT_EQ(prototype.sectionCount, 1);
        const auto matched = digital(prototype, kMatched, isSvf);
        EXPECT_NEAR(toDb(std::abs(cascadeResponse(matched, 1, w0, isSvf))), 12.0, 0.05);
        double a = 0, b = 0, c = 0, s = 0;
        wave::matchFrequencies(prototype, 0, a, b, c, s);
        const double nyquistDb = toDb(std::abs(cascadeResponse(matched, 1, std::numbers::pi, isSvf)));
        EXPECT_NEAR(nyquistDb, 10.0 * std::log10(prototype.magnitudeSquared(s == 0 ? std::numbers::pi : s)),
                    1e-3);
        EXPECT_NEAR(nyquistDb, 11.0, 0.25);

        const auto bilinear = digital(prototype, kBilinear, isSvf);
        EXPECT_NEAR(toDb(std::abs(cascadeResponse(bilinear, 1, w0, isSvf))), 12.0, 1e-3);
        EXPECT_NEAR(toDb(std::abs(cascadeResponse(bilinear, 1, std::numbers::pi, isSvf))), 0.0, 1e-6);
    }
}

double largestPoleRadius(const BiquadCoefficients& r) {
    const Complex root = std::sqrt(Complex(r.c[3] * r.c[3] - 4.0 * r.c[4]));
    return std::max(std::abs((-r.c[3] + root) / 2.0), std::abs((-r.c[3] - root) / 2.0));
}

// Shelves and tilts near Nyquist, matched at fixed band settings: every pole stays clear of the unit circle,
// DC has the analog value, the band frequency keeps the shape's value there (half the gain in dB for the
// centred shelves, 0 dB for the tilt) and an octave below it the digital curve is the analog one.
TEST(BiquadDesign, matchedShelvesNearNyquistKeepTheirPolesInsideAndTheirAnalogShape) {
    struct ShelfCase {
        Band band;
        double dcDb, centreDb;
        const char* catches;
    };
    const ShelfCase cases[] = {
        {{Shape::LowShelfCentred, 2, 12, 2, 18000, 48000}, 12, 6, "a boost: a and b taken in extremum order"},
        {{Shape::LowShelfCentred, 2, -12, 2, 18000, 48000}, -12, -6, "a cut"},
        {{Shape::LowShelfCentred, 4, 12, 1, 19000, 48000}, 12, 6, "two sections, one pole at 0.98"},
        {{Shape::LowShelfCentred, 3, 6, 1, 18000, 48000}, 6, 3, "with a first-order section"},
        {{Shape::LowShelfCentred, 8, 6, 0.7, 17000, 44100}, 6, 3, "four sections at 44.1 kHz"},
        {{Shape::HighShelfCentred, 2, 12, 2, 18000, 48000}, 0, 6, "a high shelf"},
        {{Shape::HighShelfCentred, 4, -12, 1, 19000, 48000}, 0, -6, "a high shelf cut of two sections"},
        {{Shape::TiltShelf, 2, 12, 2, 18000, 48000}, -12, 0, "a tilt crosses 0 dB at its frequency"},
    };
    for (const ShelfCase& c : cases) {
        for (const bool isSvf : {false, true}) {
            SCOPED_TRACE(std::string(c.catches) + ": " + describe(c.band, kMatched, isSvf));
            AnalogFilterPrototype prototype = design(c.band);
            const auto records = digital(prototype, kMatched, isSvf);
            if (!isSvf) {
                for (std::int32_t i = 0; i < prototype.sectionCount; ++i)
                    EXPECT_LT(largestPoleRadius(records[static_cast<std::size_t>(i)]), 0.99)
                        << "section " << i;
            }
            const double w0 = 2.0 * std::numbers::pi * c.band.hz / c.band.sampleRate;
            const auto digitalDb = [&](double w) {
                return toDb(std::abs(cascadeResponse(records, prototype.sectionCount, w, isSvf)));
            };
            EXPECT_NEAR(digitalDb(0.0), c.dcDb, 1e-4);
            EXPECT_NEAR(digitalDb(w0), c.centreDb, 1.0);
            EXPECT_NEAR(digitalDb(w0 / 2.0), 10.0 * std::log10(prototype.magnitudeSquared(w0 / 2.0)), 0.05);
        }
    }
}

// Far below Nyquist both calculations follow the analog curve at DC and at the band frequency.
TEST(BiquadDesign, bellsAndShelvesWellBelowNyquistKeepTheAnalogValuesAtDcAndCentre) {
    const Band bands[] = {
        {Shape::Bell, 2, 9, 1, 1000, 48000},
        {Shape::Bell, 4, -15, 4, 300, 44100},
        {Shape::Bell, 6, 6, 0.3, 2000, 96000},
        {Shape::LowShelfCentred, 2, 12, 1, 500, 48000},
        {Shape::LowShelfCentred, 5, -9, 2, 150, 48000},
        {Shape::HighShelfCentred, 2, -6, 1, 1500, 48000},
        {Shape::HighShelfCentred, 8, 10, 0.5, 800, 44100},
        {Shape::TiltShelf, 2, 8, 1, 1000, 48000},
    };
    for (const Band& band : bands) {
        for (const std::int32_t calculation : {kMatched, kBilinear}) {
            for (const bool isSvf : {false, true}) {
                SCOPED_TRACE(describe(band, calculation, isSvf));
                AnalogFilterPrototype prototype = design(band);
                const auto records = digital(prototype, calculation, isSvf);
                const double w0 = prototype.frequency;
                const auto digitalDb = [&](double w) {
                    return toDb(std::abs(cascadeResponse(records, prototype.sectionCount, w, isSvf)));
                };
                const auto analogDb = [&](double w) {
                    return 10.0 * std::log10(prototype.magnitudeSquared(w));
                };
                EXPECT_NEAR(digitalDb(0.0), analogDb(0.0), 1e-4);
                EXPECT_NEAR(digitalDb(w0), analogDb(w0), 0.05);
            }
        }
    }
}

TEST(BiquadDesign, aFlatSectionBecomesAPureGain) {
    const Band bands[] = {
        {Shape::Bell, 2, 0, 1, 1000, 48000},           {Shape::Bell, 8, 0, 5, 19000, 44100},
        {Shape::LowShelfCentred, 3, 0, 1, 100, 48000}, {Shape::HighShelfCentred, 4, 0, 0.1, 10000, 48000},
        {Shape::TiltShelf, 2, 0, 1, 20000, 44100},
    };
    for (const Band& band : bands) {
        for (const bool isSvf : {false, true}) {
            SCOPED_TRACE(describe(band, kMatched, isSvf));
            AnalogFilterPrototype prototype = design(band);
            const auto records = digital(prototype, kMatched, isSvf);
            for (std::int32_t i = 0; i < prototype.sectionCount; ++i) {
                const auto& r = records[static_cast<std::size_t>(i)].c;
                if (isSvf) {
                    EXPECT_EQ(r[0], 0.0) << "g = 0 marks the flat section";
                    EXPECT_NEAR(r[4], 1.0, 1e-6);
                } else {
                    EXPECT_NEAR(r[0], 1.0, 1e-6);
                    EXPECT_EQ(r[1], 0.0);
                    EXPECT_EQ(r[2], 0.0);
                    EXPECT_EQ(r[3], 0.0);
                    EXPECT_EQ(r[4], 0.0);
                }
            }
        }
    }
    // Directly: a constant section at 0.5 (b = a scaled) is 0.5 whatever the match frequencies.
    AnalogFilterPrototype::BiquadPrototype section;
    section.b2 = 0.5, section.b1 = 0.7, section.b0 = 0.5, section.a2 = 1, section.a1 = 1.4, section.a0 = 1;
    section.setFrequency(1.0, 1.0);
    BiquadCoefficients record;
    wave::matchedSection(section, 2.0, 0.5, 1.0, record, 0.0, false);
    EXPECT_NEAR(record.c[0], 0.5, 1e-12);
    EXPECT_EQ(record.c[3], 0.0);
}

TEST(BiquadDesign, bilinearPrewarpsAtMostAt3_1315927) {
    for (const bool isSvf : {false, true}) {
        SCOPED_TRACE(isSvf ? "state-variable form" : "direct form");
        std::vector<BiquadCoefficients> atLimit;
        for (const double w : {3.1315927, 3.14, std::numbers::pi, 4.0, 25.0}) {
            AnalogFilterPrototype prototype;
            prototype.design(AnalogFilterPrototype::Butterworth, Shape::Bell, 4, 0.70710677F, 2.0F);
            prototype.setFrequency(w, 1.0 / w);
            auto records = digital(prototype, kBilinear, isSvf);
            for (std::int32_t i = 0; i < prototype.sectionCount; ++i)
                for (double& v : records[static_cast<std::size_t>(i)].c)
                    ASSERT_TRUE(std::isfinite(v));
            if (atLimit.empty()) {
                atLimit = records;
                continue;
            }
            for (std::int32_t i = 0; i < prototype.sectionCount; ++i)
                for (int k = 0; k < 5; ++k)
                    EXPECT_EQ(records[static_cast<std::size_t>(i)].c[k],
                              atLimit[static_cast<std::size_t>(i)].c[k])
                        << "w " << w;
        }
    }
}

TEST(BiquadDesign, ellipticPrototypesAlwaysUseTheBilinearTransform) {
    for (const Shape shape : {Shape::LowPass, Shape::HighPass}) {
        for (const bool isSvf : {false, true}) {
            AnalogFilterPrototype prototype =
                design({shape, 12, 0, 1, 15000, 48000}, AnalogFilterPrototype::Elliptic);
            const auto matched = digital(prototype, kMatched, isSvf);
            const auto bilinear = digital(prototype, kBilinear, isSvf);
            const auto warped = digital(prototype, 2, isSvf);
            for (std::int32_t i = 0; i < prototype.sectionCount; ++i)
                for (int k = 0; k < 5; ++k) {
                    EXPECT_EQ(matched[static_cast<std::size_t>(i)].c[k],
                              bilinear[static_cast<std::size_t>(i)].c[k]);
                    EXPECT_EQ(warped[static_cast<std::size_t>(i)].c[k],
                              bilinear[static_cast<std::size_t>(i)].c[k]);
                }
        }
    }
}

// DC and Nyquist by the closed-form analog facts of each shape: bilinear takes the analog value at infinity
// to Nyquist, the matched design the analog value at its chosen s (the analog magnitude at DC either way).
TEST(BiquadDesign, dcAndNyquistResponsesFollowEachCalculation) {
    const double g = std::pow(10.0, 9.0 / 20.0);
    struct EdgeCase {
        Band band;
        double dc, infinity;
    };
    const EdgeCase cases[] = {
        {{Shape::LowPass, 4, 0, 1, 3000, 48000}, 1, 0},
        {{Shape::HighPass, 3, 0, 1, 3000, 48000}, 0, 1},
        {{Shape::LowShelfCentred, 2, 9, 1, 3000, 48000}, g, 1},
        {{Shape::HighShelfCentred, 3, 9, 1, 3000, 48000}, 1, g},
        {{Shape::TiltShelf, 2, 9, 1, 3000, 48000}, 1 / g, g},
        {{Shape::Bell, 4, 9, 2, 3000, 48000}, 1, 1},
        {{Shape::Notch, 2, 0, 1, 3000, 48000}, 1, 1},
        {{Shape::BandPass, 4, 0, 1, 3000, 48000}, 0, 0},
    };
    for (const EdgeCase& c : cases) {
        for (const bool isSvf : {false, true}) {
            SCOPED_TRACE(describe(c.band, kBilinear, isSvf));
            AnalogFilterPrototype prototype = design(c.band);
            const auto bilinear = digital(prototype, kBilinear, isSvf);
            EXPECT_NEAR(std::abs(cascadeResponse(bilinear, prototype.sectionCount, 0.0, isSvf)), c.dc, 1e-5);
            EXPECT_NEAR(std::abs(cascadeResponse(bilinear, prototype.sectionCount, std::numbers::pi, isSvf)),
                        c.infinity, 1e-5);

            const auto matched = digital(prototype, kMatched, isSvf);
            EXPECT_NEAR(std::abs(cascadeResponse(matched, prototype.sectionCount, 0.0, isSvf)), c.dc, 1e-5);
            double nyquist = 1.0;
            for (std::int32_t i = 0; i < prototype.sectionCount; ++i) {
                double a = 0, b = 0, cc = 0, s = 0;
                wave::matchFrequencies(prototype, i, a, b, cc, s);
                nyquist *= std::sqrt(prototype.sections[i].magnitudeSquared(s == 0 ? std::numbers::pi : s));
            }
            EXPECT_NEAR(std::abs(cascadeResponse(matched, prototype.sectionCount, std::numbers::pi, isSvf)),
                        nyquist, 1e-5 * (1 + nyquist));
        }
    }
}

// Every reachable band setting gives finite coefficients and a finite, stable filter in both calculations and
// both forms: gains at 0 dB (linear 1), near it and at the limits, Q at 1/40 and 40, band frequencies from 1
// Hz up to 2^15 Hz (far above Nyquist at 8 kHz), sample rates from 8 kHz to 768 kHz, every order (17 standing
// for the elliptic brickwall of the cuts). One table: shape x order x gain x Q x frequency x sample rate x
// calculation x form, walked by a mixed-radix index.
TEST(BiquadDesign, everyReachableCornerGivesFiniteStableSections) {
    const double gainsDb[] = {-30, -0.01, 0, 0.01, 30};
    const double qs[] = {1.0 / 40, 1, 40};
    const double frequencies[] = {1, 20, 1000, 4000, 20000, 32768};
    const double sampleRates[] = {8000, 44100, 768000};
    const std::int32_t calculations[] = {kMatched, kBilinear};
    const bool forms[] = {false, true};
    const double probes[] = {0.0, 1e-5, 1e-3, 0.1, 1.0, 2.0, 3.0, std::numbers::pi};
    constexpr std::size_t kOrders = 17;
    const std::size_t radices[] = {std::size(kEqShapes),    kOrders,
                                   std::size(gainsDb),      std::size(qs),
                                   std::size(frequencies),  std::size(sampleRates),
                                   std::size(calculations), std::size(forms)};
    std::size_t total = 1;
    for (const std::size_t r : radices)
        total *= r;
    for (std::size_t index = 0; index < total; ++index) {
        std::size_t digit[std::size(radices)];
        std::size_t rest = index;
        for (std::size_t k = 0; k < std::size(radices); ++k)
            digit[k] = rest % radices[k], rest /= radices[k];
        const Shape shape = kEqShapes[digit[0]];
        const std::int32_t order = static_cast<std::int32_t>(digit[1]) + 1;
        const double gainDb = gainsDb[digit[2]];
        const bool isElliptic = order == 17;
        if ((!isGainShape(shape) && gainDb != 0) ||
            (isElliptic && shape != Shape::LowPass && shape != Shape::HighPass))
            continue;
        const Band band{shape,
                        isElliptic ? 12 : order,
                        gainDb,
                        isElliptic ? 1.0 : qs[digit[3]],
                        frequencies[digit[4]],
                        sampleRates[digit[5]]};
        const std::int32_t calculation = calculations[digit[6]];
        const bool isSvf = forms[digit[7]];
        AnalogFilterPrototype prototype =
            design(band, isElliptic ? AnalogFilterPrototype::Elliptic : AnalogFilterPrototype::Butterworth);
        const auto records = digital(prototype, calculation, isSvf);
        for (std::int32_t i = 0; i < prototype.sectionCount; ++i) {
            const BiquadCoefficients& record = records[static_cast<std::size_t>(i)];
            const double* r = record.c;
            bool isFine = std::all_of(r, r + 5, [](double v) { return std::isfinite(v); });
            // Strictly inside: a pole pair on the unit circle rings for ever.
            if (!isSvf) // both poles inside the unit circle
                isFine = isFine && std::fabs(r[4]) < 1.0 && std::fabs(r[3]) < 1.0 + r[4];
            else // a flat section (g = 0), or g > 0 and k > 0: the trapezoidal filter's stable region
                isFine = isFine && r[0] >= 0.0 && (r[0] == 0.0 ? r[1] == 0.0 : r[1] - r[0] > 0.0);
            for (const double w : probes)
                isFine = isFine && std::isfinite(std::abs(recordResponse(record, w, isSvf)));
            ASSERT_TRUE(isFine) << describe(band, calculation, isSvf) << " section " << i << ": " << r[0]
                                << " " << r[1] << " " << r[2] << " " << r[3] << " " << r[4];
        }
    }
}

// Inputs outside what the design produces still give a finite record rather than a division by zero.
TEST(BiquadDesign, degenerateInputsFallBackToAPureGain) {
    AnalogFilterPrototype prototype;
    prototype.design(AnalogFilterPrototype::Butterworth, Shape::Bell, 2, 0.70710677F, 2.0F);
    for (const bool isSvf : {false, true}) {
        SCOPED_TRACE(isSvf ? "state-variable form" : "direct form");
        // A frequency never set (0): the band lies wholly above it, the section's gain at infinity (1 for a
        // bell).
        prototype.setFrequency(0.0, 0.0);
        for (const std::int32_t calculation : {kMatched, kBilinear}) {
            const auto records = digital(prototype, calculation, isSvf);
            for (const double w : {0.0, 1.0, std::numbers::pi})
                EXPECT_NEAR(std::abs(recordResponse(records[0], w, isSvf)), 1.0, 1e-3) << calculation;
        }
        // Match frequencies all at 0 (the all-pass rule) on a section that is not flat.
        prototype.setFrequency(1.0, 1.0);
        BiquadCoefficients record;
        wave::matchedSection(prototype.sections[0], 0.0, 0.0, 0.0, record, 0.0, isSvf);
        for (const double v : record.c)
            EXPECT_TRUE(std::isfinite(v));
        // W = 0 leaves no pole radius: a pure gain of the analog value at s (Nyquist here).
        const double nyquist = std::sqrt(prototype.sections[0].magnitudeSquared(std::numbers::pi));
        for (const double w : {0.0, 1.0, std::numbers::pi})
            EXPECT_NEAR(std::abs(recordResponse(record, w, isSvf)), nyquist, 1e-9);
        // x = 0 in the bilinear transform: the section's gain at infinity, 1 for a bell.
        wave::bilinearSection(prototype.sections[0], record, 0.0, isSvf);
        for (const double w : {0.0, 1.0, std::numbers::pi})
            EXPECT_NEAR(std::abs(recordResponse(record, w, isSvf)), 1.0, 1e-6);
    }
}

} // namespace
