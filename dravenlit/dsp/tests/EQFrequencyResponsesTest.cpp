/*
 * Checks the frequency responses of an equaliser against values that can be worked out
 * independently: the digital biquad cascade, the cached band sources, and the correction that
 * divides the product of numerator responses by the product of denominator responses. The helpers
 * at the top supply a closed-form analog prototype, a frequency grid, table-driven sources and a
 * double-precision cascade to compare with. The correction tests mostly go through the fixture,
 * where setBand builds a fresh correction with a chosen ratio and |Q|² per index and fill reads a
 * range from it. A correction carries its last reliable value from one point to the next and from
 * one call to the next, so points must be read in ascending order and a new case needs a new
 * correction.
 */
#include "dravenlit/dsp/EQFrequencyResponses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using cd = std::complex<double>;
using cf = std::complex<float>;

/** H(s) = 1 / (1 + s), s = j w / w0: a response known in closed form, so that the band sources can be checked
    without the designed prototypes. */
class OnePole : public AnalogFilterPrototypeBase {
public:
    // The frequency member belongs to the base class, so it is assigned in the body and not in an
    // initialiser list. It must not be 0, as both formulas below divide by it.
    explicit OnePole(double w0) { frequency = w0; }
    cd response(double w) const override { return 1.0 / cd(1.0, w / frequency); }
    // Must stay equal to |response(w)|², since the tests compare sources built on either method
    // with the same formula. At w = frequency, response gives 0.5 - 0.5j and this gives 0.5.
    double magnitudeSquared(double w) override { return 1.0 / (1.0 + (w / frequency) * (w / frequency)); }
    void magnitudesSquared(const float* w, float* out, std::int32_t count) override {
        ++vectorCalls;
        // Rounds the count up to whole groups of four, so a count of 5 reads and writes 8 values.
        // Both buffers need that room, which is why the grid table is padded.
        for (std::int32_t i = 0; i < ((count + 3) & ~3); ++i)
            out[i] = static_cast<float>(magnitudeSquared(static_cast<double>(w[i])));
    }
    // Counts the calls to magnitudesSquared, so that a test can tell whether a range went through
    // it and not through single-point calls.
    int vectorCalls = 0;
};

/** A grid of points radians per sample from 0 to pi, padded to a multiple of four. */
struct Grid {
    // Needs at least two points, because the step divides by points - 1. With 41 points, w has 44
    // entries: the last real one, index 40, is pi and the three padding entries stay 0.
    explicit Grid(std::int32_t points)
        : mapping(false, 22050.0F, points - 1, 0.0F), w(static_cast<std::size_t>((points + 3) & ~3)) {
        for (std::int32_t i = 0; i < points; ++i)
            w[static_cast<std::size_t>(i)] = static_cast<float>(std::numbers::pi * i / (points - 1));
    }
    DiscreteFrequencyResponseSource::Mapping mapping;
    std::vector<float> w;
};

/** A response given as a table; 1 outside it. Stands in for the band sources of the correction. */
class TableSource : public DiscreteFrequencyResponseSource {
public:
    TableSource(Mapping& points, std::vector<cf> table)
        : DiscreteFrequencyResponseSource(points), values(std::move(table)) {}
    // Answers each index by itself and keeps no state, so anything that depends on the order of
    // reads in a correction test comes from the correction.
    void responsesAt(std::int32_t first, cf* out, std::int32_t count) override {
        for (std::int32_t i = 0; i < count; ++i) {
            // Computed as a signed index so that a negative one is caught by the range test before
            // the cast to size_t would turn it into a huge number.
            const std::int32_t index = first + i;
            out[i] = index >= 0 && index < static_cast<std::int32_t>(values.size())
                         ? values[static_cast<std::size_t>(index)]
                         : cf(1.0F, 0.0F);
        }
    }
    std::vector<cf> values;
};

/** The cascade as a rational function of z (not of z^-1): (b0 z^2 + b1 z + b2) / (z^2 + a1 z + a2). */
cd cascadeInZ(const std::vector<wave::BiquadCoefficients>& records, double w) {
    // Multiplying numerator and denominator of the z^-1 form by z² leaves the quotient unchanged,
    // so this is the same response reached by different arithmetic and in double precision. A
    // record with a pole exactly at this z is not guarded against and would divide by zero.
    const cd z = std::exp(cd(0.0, w));
    cd h = 1.0;
    for (const wave::BiquadCoefficients& r : records)
        h *= ((r.c[0] * z + r.c[1]) * z + r.c[2]) / ((z + r.c[3]) * z + r.c[4]);
    return h;
}

// The leading denominator coefficient is an implied 1, and a1 and a2 carry the signs of the
// denominator. A recursion y = x + 0.6 y[-1] is therefore passed as a1 = -0.6.
wave::BiquadCoefficients record(double b0, double b1, double b2, double a1, double a2) {
    wave::BiquadCoefficients r;
    r.c[0] = b0;
    r.c[1] = b1;
    r.c[2] = b2;
    r.c[3] = a1;
    r.c[4] = a2;
    return r;
}

// The tolerance is absolute and applies to the real and the imaginary part separately; callers
// that expect large values scale it themselves. A failure does not end the test, so both parts are
// reported.
void expectNear(cf actual, cd expected, double tolerance, const char* what) {
    EXPECT_NEAR(actual.real(), expected.real(), tolerance) << what;
    EXPECT_NEAR(actual.imag(), expected.imag(), tolerance) << what;
}

// --- digitalResponse ---------------------------------------------------------------------------------------

TEST(EQFrequencyResponses, digitalResponseOfAOnePoleLowPassHasItsClosedFormValues) {
    // y = (1 - a) x + a y[-1]: H = (1 - a) / (1 - a e^-jw), 1 at DC and (1 - a) / (1 + a) at Nyquist.
    const double a = 0.6;
    const wave::BiquadCoefficients onePole = record(1.0 - a, 0.0, 0.0, -a, 0.0);
    expectNear(digitalResponse(&onePole, 1, 0.0F), cd(1.0, 0.0), 1e-6, "DC");
    // With a = 0.6 this is 0.4 / 1.6 = 0.25. The imaginary part must vanish as well, because z is
    // -1 there.
    expectNear(digitalResponse(&onePole, 1, static_cast<float>(std::numbers::pi)),
               cd((1.0 - a) / (1.0 + a), 0.0), 1e-6, "Nyquist");
    // A point between the two ends is needed because the response is real at both of them, so a
    // wrong sign of the phase would show only here.
    const float w = 0.3F;
    const cd expected = (1.0 - a) / (1.0 - a * std::exp(cd(0.0, -static_cast<double>(w))));
    expectNear(digitalResponse(&onePole, 1, w), expected, 1e-6, "w = 0.3");
}

TEST(EQFrequencyResponses, digitalResponseMultipliesTheRecordsAsPolynomialsInZ) {
    const std::vector<wave::BiquadCoefficients> records = {
        record(0.2, 0.4, 0.2, -0.5, 0.3),    // low pass
        record(1.1, -1.6, 0.7, -1.6, 0.8),   // bell
        record(0.9, -1.8, 0.9, -1.78, 0.81), // high pass
        record(1.0, 0.0, 0.0, 0.0, 0.0),     // flat
    };
    for (const float w : {0.0F, 0.01F, 0.5F, 1.0F, 2.0F, 3.0F, 3.1415927F}) {
        SCOPED_TRACE(testing::Message() << "w " << w);
        const cd expected = cascadeInZ(records, static_cast<double>(w));
        const cf actual = digitalResponse(records.data(), static_cast<std::int32_t>(records.size()), w);
        // The tolerance is relative above magnitude 1 and absolute below it. At DC the high pass
        // numerator 0.9 - 1.8 + 0.9 cancels to about 0, where a purely relative tolerance would
        // leave no room for rounding.
        expectNear(actual, expected, 1e-5 * std::max(1.0, std::abs(expected)), "cascade");
    }
}

TEST(EQFrequencyResponses, digitalResponseSkipsARecordWhoseDenominatorIsZero) {
    // 1 - 2 z^-1 + z^-2 is exactly 0 at DC: that record counts as 1, the gain of 3 stays.
    const wave::BiquadCoefficients records[] = {record(0.5, 0.0, 0.0, -2.0, 1.0),
                                                record(3.0, 0.0, 0.0, 0.0, 0.0)};
    const cf value = digitalResponse(records, 2, 0.0F);
    // Exact equality is meant: the skipped record must contribute a factor of exactly 1, and
    // neither its numerator 0.5 nor an infinity may reach the product.
    EXPECT_EQ(value, cf(3.0F, 0.0F));
    EXPECT_EQ(digitalResponse(records, 0, 1.0F), cf(1.0F, 0.0F)) << "an empty cascade is flat";
}

// --- the cached band sources
// ---------------------------------------------------------------------------------

TEST(EQFrequencyResponses, magnitudeResponseAnswersThePrototypesMagnitudeAndFollowsAChangeAfterAReset) {
    Grid grid(41);
    OnePole prototype(0.5);
    EQMagnitudeResponse source(grid.mapping, grid.w.data(), prototype);

    // Two ranges, the second starting off a group of four: each point must be the prototype's at its own
    // grid frequency.
    std::vector<float> out(41);
    source.magnitudesSquaredAt(0, out.data(), 5);
    // The count of 36 is a multiple of four, so 5 + 36 ends exactly at the 41 values of the
    // buffer.
    source.magnitudesSquaredAt(5, out.data() + 5, 36);
    EXPECT_GT(prototype.vectorCalls, 0) << "ranges use the prototype's vectorised magnitudes";
    for (std::int32_t i = 0; i < 41; ++i) {
        const double w = static_cast<double>(grid.w[static_cast<std::size_t>(i)]);
        EXPECT_NEAR(out[static_cast<std::size_t>(i)], 1.0 / (1.0 + (w / 0.5) * (w / 0.5)), 1e-6) << i;
        EXPECT_NEAR(std::abs(source.responseAt(i)), 1.0 / std::sqrt(1.0 + (w / 0.5) * (w / 0.5)), 1e-6) << i;
    }

    // The source was built on this same prototype object, so the new frequency reaches it without
    // rebuilding. Point 10 has already been read under the old design, so the cache is reset
    // before it is read again. Its frequency is pi / 4, where the squared magnitude goes from
    // about 0.288 to about 0.866, far more than the tolerance.
    prototype.frequency = 2.0;
    source.resetCache();
    const double w = static_cast<double>(grid.w[10]);
    EXPECT_NEAR(source.magnitudeSquaredAt(10), 1.0 / (1.0 + (w / 2.0) * (w / 2.0)), 1e-6);
}

TEST(EQFrequencyResponses, analogResponseAnswersThePrototypesComplexValueAndFollowsAChangeAfterAReset) {
    Grid grid(33);
    OnePole prototype(0.25);
    EQAnalogResponse source(grid.mapping, grid.w.data(), prototype);
    for (std::int32_t i = 0; i < 33; ++i) {
        const double w = static_cast<double>(grid.w[static_cast<std::size_t>(i)]);
        expectNear(source.responseAt(i), 1.0 / cd(1.0, w / 0.25), 1e-6, "first design");
    }
    prototype.frequency = 1.0;
    source.resetCache();
    // Index 0 is 1 for every one-pole frequency, so the change of design shows only at 7 and 32.
    for (std::int32_t i : {0, 7, 32}) {
        const double w = static_cast<double>(grid.w[static_cast<std::size_t>(i)]);
        expectNear(source.responseAt(i), 1.0 / cd(1.0, w), 1e-6, "after the change");
    }
}

// The number of records in use comes from the prototype's sectionCount, not from how many records
// hold coefficients. The third record has a gain of 5, so using it by mistake would multiply every
// value by 5.
TEST(EQFrequencyResponses, biquadResponseUsesAsManyRecordsAsThePrototypeHasSections) {
    Grid grid(17);
    AnalogFilterPrototype prototype;
    prototype.sectionCount = 1;
    EQBiquadResponse source(grid.mapping, grid.w.data(), prototype);
    source.records[0] = record(0.4, 0.0, 0.0, -0.6, 0.0);
    source.records[1] = record(1.1, -1.6, 0.7, -1.6, 0.8);
    source.records[2] = record(5.0, 0.0, 0.0, 0.0, 0.0); // never in use
    for (std::int32_t i = 0; i < 17; ++i) {
        const double w = static_cast<double>(grid.w[static_cast<std::size_t>(i)]);
        expectNear(source.responseAt(i), cascadeInZ({source.records[0]}, w), 1e-5, "one section");
    }
    prototype.sectionCount = 2;
    // All 17 points were read with one section, so the cache must be dropped before the new count
    // can show.
    source.resetCache();
    for (std::int32_t i = 0; i < 17; ++i) {
        const double w = static_cast<double>(grid.w[static_cast<std::size_t>(i)]);
        const cd expected = cascadeInZ({source.records[0], source.records[1]}, w);
        expectNear(source.responseAt(i), expected, 1e-5 * std::max(1.0, std::abs(expected)), "two sections");
    }
}

TEST(EQFrequencyResponses, bandSourcesAnswerTheNearestEndForAnIndexOffTheGrid) {
    // The grid table ends with the mapping's points: an index past it must not be read.
    Grid grid(9);
    // With 9 points the table is padded to 12 and the padding is 0. Reading a padding entry would
    // give the DC value 1, while the last real point, pi, gives about 0.025, so the two cannot be
    // confused.
    OnePole prototype(0.5);
    EQMagnitudeResponse magnitude(grid.mapping, grid.w.data(), prototype);
    EQAnalogResponse analog(grid.mapping, grid.w.data(), prototype);
    const double end = static_cast<double>(grid.w[8]);
    EXPECT_NEAR(magnitude.magnitudeSquaredAt(-3), 1.0, 1e-6);
    EXPECT_NEAR(magnitude.magnitudeSquaredAt(1000), 1.0 / (1.0 + (end / 0.5) * (end / 0.5)), 1e-6);
    expectNear(analog.responseAt(-1), cd(1.0, 0.0), 1e-6, "below");
    expectNear(analog.responseAt(50), 1.0 / cd(1.0, end / 0.5), 1e-6, "above");
}

// --- natural-phase correction
// --------------------------------------------------------------------------------

constexpr std::int32_t kPoints = 264;

/** The correction over table sources: one numerator and one denominator band. */
class Correction : public testing::Test {
protected:
    Correction() : grid(kPoints) {}

    /** Numerator and denominator so that the ratio at i is ratioAt(i) and |Q|² at i is mAt(i). */
    template <typename RatioAt, typename MAt> void setBand(RatioAt ratioAt, MAt mAt) {
        // Builds both tables from a common q with |q|² = mAt(i), so q cancels in the quotient and
        // the ratio and |Q|² can be chosen independently. The slowly turning phase of q makes sure
        // that it really has to cancel. Where mAt is 0, numerator and denominator are both 0.
        std::vector<cf> num(kPoints), den(kPoints);
        for (std::int32_t i = 0; i < kPoints; ++i) {
            const cd q = std::polar(std::sqrt(static_cast<double>(mAt(i))), 0.3 * i / kPoints);
            num[static_cast<std::size_t>(i)] = cf(ratioAt(i) * q);
            den[static_cast<std::size_t>(i)] = cf(q);
        }
        numerator = std::make_unique<TableSource>(grid.mapping, num);
        denominator = std::make_unique<TableSource>(grid.mapping, den);
        // A new correction for each band, so no value held from an earlier case can leak into the
        // next one.
        correction = std::make_unique<NaturalPhaseFrequencyResponseSource>(grid.mapping);
        correction->addNumerator(*numerator);
        correction->addDenominator(*denominator);
    }

    // Reads from the current correction without resetting it, so consecutive calls continue one
    // another. Call setBand first: until then the pointer is null.
    std::vector<cf> fill(std::int32_t first, std::int32_t count) {
        std::vector<cf> out(static_cast<std::size_t>(count));
        correction->responsesAt(first, out.data(), count);
        return out;
    }

    Grid grid;
    std::unique_ptr<TableSource> numerator;
    std::unique_ptr<TableSource> denominator;
    // Declared after the tables, so it is destroyed before them.
    std::unique_ptr<NaturalPhaseFrequencyResponseSource> correction;
};

TEST_F(Correction, isOneEverywhereWhenTheCascadeEqualsTheAnalogResponse) {
    // Each band's biquad response equals its analog one (any value): every ratio is 1, so is every output.
    std::vector<cf> band(kPoints);
    // The magnitude runs from 0.2 to 2.83 and the phase to 5.26 rad. Together with band B, whose
    // |.|² is 0.5, the smallest |Q|² is 0.04 * 0.5 = 0.02, so every point counts as reliable and
    // none is held.
    for (std::int32_t i = 0; i < kPoints; ++i)
        band[static_cast<std::size_t>(i)] =
            std::polar(0.2F + 0.01F * static_cast<float>(i), 0.02F * static_cast<float>(i));
    TableSource analogA(grid.mapping, band), biquadA(grid.mapping, band);
    TableSource analogB(grid.mapping, std::vector<cf>(kPoints, cf(0.5F, -0.5F)));
    TableSource biquadB(grid.mapping, std::vector<cf>(kPoints, cf(0.5F, -0.5F)));
    NaturalPhaseFrequencyResponseSource flat(grid.mapping);
    flat.addNumerator(analogA);
    flat.addNumerator(analogB);
    flat.addDenominator(biquadA);
    flat.addDenominator(biquadB);
    std::vector<cf> out(kPoints);
    flat.responsesAt(0, out.data(), kPoints);
    for (std::int32_t i = 0; i < kPoints; ++i) {
        EXPECT_NEAR(out[static_cast<std::size_t>(i)].real(), 1.0F, 1e-6F) << i;
        EXPECT_NEAR(out[static_cast<std::size_t>(i)].imag(), 0.0F, 1e-6F) << i;
    }

    NaturalPhaseFrequencyResponseSource empty(grid.mapping);
    empty.responsesAt(0, out.data(), kPoints);
    for (std::int32_t i = 0; i < kPoints; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)], cf(1.0F, 0.0F)) << "no bands, index " << i;
}

TEST_F(Correction, givesTheRatioOfNumeratorAndDenominatorProductsWhereTheCascadeIsReliable) {
    TableSource n1(grid.mapping, std::vector<cf>(kPoints, cf(2.0F, 1.0F)));
    TableSource n2(grid.mapping, std::vector<cf>(kPoints, cf(0.5F, 0.0F)));
    TableSource d1(grid.mapping, std::vector<cf>(kPoints, cf(1.0F, 1.0F)));
    NaturalPhaseFrequencyResponseSource source(grid.mapping);
    source.addNumerator(n1);
    source.addNumerator(n2);
    source.addDenominator(d1);
    // Works out to (1 + 0.5j) / (1 + j) = 0.75 - 0.25j, with |Q|² = |1 + j|² = 2. The fallback 9 +
    // 9j passed to ratio is far from this, so its use would be noticed.
    const cd expected = cd(2.0, 1.0) * 0.5 / cd(1.0, 1.0);
    double m = 0.0;
    const cd r = source.ratio(5, cd(9.0, 9.0), m);
    EXPECT_NEAR(m, 2.0, 1e-12);
    EXPECT_NEAR(std::abs(r - expected), 0.0, 1e-7);
    // The range starts at 100 with no earlier read: a reliable point needs no held value before
    // it.
    std::vector<cf> out(100);
    source.responsesAt(100, out.data(), 100);
    for (const cf v : out)
        expectNear(v, expected, 1e-6, "between DC and the taper");

    source.clearSources();
    EXPECT_EQ(source.responseAt(50), cf(1.0F, 0.0F)) << "cleared lists give 1";
}

TEST_F(Correction, ratioTakesTheFallbackWhereTheDenominatorIsZero) {
    setBand([](std::int32_t) { return cd(3.0, 0.0); }, [](std::int32_t i) { return i == 20 ? 0.0 : 1.0; });
    // Starts at a value that no |Q|² can have, so the check for 0 proves that ratio wrote the
    // result even though it took the fallback.
    double m = -1.0;
    EXPECT_EQ(correction->ratio(20, cd(0.25, 0.5), m), cd(0.25, 0.5));
    EXPECT_EQ(m, 0.0);
}

// One case for the value at index 0, which depends on the ratio and |Q|² at index 1. The expected
// field is the real part at index 0; the imaginary part must be exactly 0 in all cases.
struct DcCase {
    cd ratioAtOne;
    double mAtOne;
    double expected;
    const char* catches;
};

TEST_F(Correction, startsAFillAtIndexZeroWithARealDcValue) {
    const DcCase cases[] = {
        {std::polar(2.0, 0.05), 1e-3, 1.0, "a reliable next point gives 1, whatever its value"},
        {std::polar(2.0, 0.05), 2.5e-5, 2.0,
         "next to a zero of the cascade, the next magnitude when its phase is small"},
        {std::polar(2.0, -0.05), 2.5e-5, 2.0, "a small negative phase counts as small"},
        {std::polar(2.0, 0.3), 2.5e-5, 1.0, "a next phase of 0.1 rad or more gives 1"},
        {std::polar(2.0, -0.3), 2.5e-5, 1.0, "likewise below"},
    };
    for (const DcCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // Index 0 itself gets the ratio 7 + 3j with a reliable |Q|², which shows that its own
        // ratio is not passed on.
        setBand([&](std::int32_t i) { return i == 1 ? c.ratioAtOne : cd(7.0, 3.0); },
                [&](std::int32_t i) { return i == 1 ? c.mAtOne : 1.0; });
        const std::vector<cf> out = fill(0, 4);
        EXPECT_NEAR(out[0].real(), c.expected, 1e-6);
        EXPECT_EQ(out[0].imag(), 0.0F);
        // A fill of the single point 0 has no next point to look at.
        EXPECT_EQ(correction->responseAt(0), cf(1.0F, 0.0F));
    }
}

// One case for a single doubtful point, index 10, between reliable neighbours. In the case
// descriptions C is the ratio at that point, L the last reliable value before it and Q the
// denominator product.
struct ReliabilityCase {
    cd held;     // the reliable ratio before index 10
    cd ratio;    // the ratio at index 10
    double m;    // |Q|² at index 10
    cd next;     // the ratio at index 11 (reliable)
    bool isHeld; // index 10 gives held instead of ratio
    const char* catches;
};

TEST_F(Correction, holdsTheLastReliableValueWhereTheRatioNearAZeroIsUnbelievable) {
    const cd one(1.0, 0.0);
    // The limits are on squared magnitudes. After L = 1, a ratio of 5 beside a deep zero has |C|²
    // = 25, above 10 * 1, and is held; after L = 3, a ratio of 8 has 64, below 10 * 9, and passes;
    // after L = 5, a ratio of 11 has 121, below 250 but above the cap of 100, and is held.
    // Downwards, after L = 0.1 the limit is 0.01 / 1000 = 1e-5, so 0.005 with 2.5e-5 passes.
    // Phases of 3.1 and -3.1 are only about 0.083 rad apart across pi.
    const ReliabilityCase cases[] = {
        {one, 150.0, 1e-5, one, true, "|C|² above 10000 is never believed"},
        {one, 5.0, 1e-8, one, true, "a rise above ten times |L|² beside a deep zero"},
        {3.0, 8.0, 1e-8, one, false, "the allowed rise grows with |L|²"},
        {5.0, 11.0, 1e-8, one, true, "but stops at |C|² = 100"},
        {one, 5.0, 1e-5, one, false, "a moderate |Q|² trusts a large ratio"},
        {one, 0.01, 1e-8, one, true, "a collapse below a thousandth of |L|² beside a deep zero"},
        {0.1, 0.005, 1e-8, one, false, "the allowed fall is measured against |L|² below 1"},
        {one, 0.01, 1e-5, one, false, "a moderate |Q|² trusts a small ratio"},
        {one, 1e-4, 1e-5, one, true, "but not a vanishing one"},
        {one, std::polar(1.0, 1.0), 1e-8, one, true, "a phase jump that the next point does not follow"},
        {one, std::polar(1.0, 1.0), 1e-8, std::polar(1.0, 1.0), false, "a phase step the next point follows"},
        {one, std::polar(1.0, 0.08), 1e-8, one, false, "a phase step of less than 0.1 rad"},
        {std::polar(1.0, 3.1), std::polar(1.0, -3.1), 1e-8, std::polar(1.0, 3.1), false,
         "phase steps are measured across pi"},
        {one, std::polar(1.0, 1.0), 1e-3, one, false, "a reliable point is never tested"},
        {one, 1e6, 2e-4, one, false, "a reliable point is never tested for magnitude either"},
    };
    for (const ReliabilityCase& c : cases) {
        SCOPED_TRACE(c.catches);
        setBand(
            [&](std::int32_t i) {
                // The points before 10 carry the held value with |Q|² = 1, so index 9 sets the
                // reference for the test at 10. Index 11 is reliable and serves as the point that
                // a phase step is compared with.
                if (i == 10) return c.ratio;
                return i == 11 ? c.next : c.held;
            },
            [&](std::int32_t i) { return i == 10 ? c.m : 1.0; });
        const std::vector<cf> out = fill(0, 20);
        expectNear(out[9], c.held, 1e-5, "the reliable point before");
        const cd expected = c.isHeld ? c.held : c.ratio;
        // Scaled by the expected magnitude, because some cases expect values as small as 0.005,
        // where a fixed 1e-5 would be loose.
        expectNear(out[10], expected, 1e-5 * std::abs(expected), "the point near the zero");
        expectNear(out[11], c.next, 1e-5, "the reliable point after");
    }
}

TEST_F(Correction, holdsThroughANotchOfTheDigitalCascade) {
    // A digital notch at the grid point 100 against a flat analog band: 1 / H has a pole there.
    AnalogFilterPrototype prototype;
    prototype.sectionCount = 1;
    EQBiquadResponse notch(grid.mapping, grid.w.data(), prototype);
    const double w0 = static_cast<double>(grid.w[100]);
    const double r = 0.98;
    // At DC the numerator is 2 - 2 cos(w0) and the denominator 1 + r² - 2 r cos(w0); g is the
    // inverse of their quotient. The zeros lie on the unit circle at w0 and the poles at radius
    // 0.98 on the same angle, so the gain is near 1 away from the notch.
    const double g = (1.0 + r * r - 2.0 * r * std::cos(w0)) / (2.0 - 2.0 * std::cos(w0)); // 1 at DC
    notch.records[0] = record(g, -2.0 * g * std::cos(w0), g, -2.0 * r * std::cos(w0), r * r);
    TableSource flat(grid.mapping, std::vector<cf>(kPoints, cf(1.0F, 0.0F)));
    NaturalPhaseFrequencyResponseSource source(grid.mapping);
    source.addNumerator(flat);
    source.addDenominator(notch);
    std::vector<cf> out(kPoints);
    source.responsesAt(0, out.data(), kPoints);

    std::int32_t held = 0;
    // Index 0 is left out because it follows the DC rule, and because a held point is compared
    // with the one before it.
    for (std::int32_t i = 1; i < kPoints; ++i) {
        const cf v = out[static_cast<std::size_t>(i)];
        ASSERT_TRUE(std::isfinite(v.real()) && std::isfinite(v.imag())) << i;
        EXPECT_LE(std::norm(v), 100.0F) << "no huge value at " << i;
        const cd exact =
            1.0 / cascadeInZ({notch.records[0]}, static_cast<double>(grid.w[static_cast<std::size_t>(i)]));
        // The exact value is 1 / H, so this recovers |H|², the |Q|² on which the correction bases
        // its decision.
        const double m = std::norm(1.0 / exact);
        if (m >= 1e-4) {
            // From index 249 on the phase is tapered, so the output no longer equals the plain
            // ratio.
            if (i < 249) expectNear(v, exact, 1e-4 * std::max(1.0, std::abs(exact)), "reliable points pass");
        } else {
            ++held;
            EXPECT_EQ(v, out[static_cast<std::size_t>(i - 1)]) << "held at " << i;
        }
    }
    EXPECT_GE(held, 1) << "the notch reaches below the reliability threshold on the grid";
}

TEST_F(Correction, tapersThePhaseFromIndex249ToZeroAt256AndKeepsTheMagnitude) {
    const cd value = std::polar(2.0, 0.8);
    setBand([&](std::int32_t) { return value; }, [](std::int32_t) { return 1.0; });
    const std::vector<cf> out = fill(0, kPoints);
    for (std::int32_t i = 240; i < kPoints; ++i) {
        SCOPED_TRACE(testing::Message() << "index " << i);
        const cf v = out[static_cast<std::size_t>(i)];
        // The factor is 1 - x²: 63/64 at index 249, 0.75 at 252, which turns the phase 0.8 into
        // 0.6, and 0 at 256. Without the limit of 1 on x the factor would become negative beyond
        // 256 and the phase would grow again with the opposite sign.
        const double x = std::min((i - 248.0) / 8.0, 1.0);
        const double phase = i <= 248 ? 0.8 : 0.8 * (1.0 - x * x);
        EXPECT_NEAR(std::abs(v), 2.0, 1e-5);
        EXPECT_NEAR(std::arg(v), phase, 1e-5) << "phase 0 from 256 on, not growing back";
    }
}

TEST_F(Correction, holdsTheUntaperedValueInsideTheTaper) {
    // Index 252 lies beside a zero: it repeats 251's untapered value, tapered with 252's own factor.
    const cd value = std::polar(2.0, 0.8);
    // The ratio 1e4 has |C|² = 1e8, so index 252 is certain to be held.
    setBand([&](std::int32_t i) { return i == 252 ? cd(1e4, 0.0) : value; },
            [](std::int32_t i) { return i == 252 ? 1e-9 : 1.0; });
    const std::vector<cf> out = fill(0, kPoints);
    // Gives 0.75 and thus a phase of 0.6. Had the already tapered value of 251 been held, its
    // factor 55/64 would apply as well and the phase would be about 0.516.
    const double factor = 1.0 - (4.0 / 8.0) * (4.0 / 8.0);
    expectNear(out[252], std::polar(2.0, 0.8 * factor), 1e-5, "tapered from the untapered hold");
}

TEST_F(Correction, continuesAFillSplitIntoCallsAsOneFill) {
    // Reliable stretches around a deep zero with noise across several points, one of them exactly 0.
    auto ratioAt = [](std::int32_t i) {
        // Magnitudes of 1000 to 3000 put |C|² at 1e6 or more, so the whole stretch from 40 to 47
        // has to repeat the value of 39.
        if (i >= 40 && i < 48) return std::polar(1e3 * (1 + i % 3), 0.7 * i);
        return std::polar(1.0 + 0.5 * std::sin(0.05 * i), 0.6 * std::sin(0.03 * i));
    };
    auto mAt = [](std::int32_t i) {
        if (i == 44) return 0.0;
        return i >= 40 && i < 48 ? 1e-9 : 1.0;
    };
    setBand(ratioAt, mAt);
    const std::vector<cf> whole = fill(0, kPoints);
    // The splits fall right after DC, at the edges of the noisy stretch and inside it, on both
    // sides of the exact zero at 44, and within and at the end of the taper. Splits inside the
    // stretch work only if the held value survives from one call to the next.
    for (const std::int32_t split : {1, 3, 40, 41, 43, 44, 45, 47, 48, 200, 250, 256}) {
        SCOPED_TRACE(testing::Message() << "split at " << split);
        // Rebuilt for each split, so the second call can only continue from what the first one
        // left behind.
        setBand(ratioAt, mAt);
        std::vector<cf> parts = fill(0, split);
        const std::vector<cf> rest = fill(split, kPoints - split);
        parts.insert(parts.end(), rest.begin(), rest.end());
        for (std::int32_t i = 0; i < kPoints; ++i)
            EXPECT_EQ(parts[static_cast<std::size_t>(i)], whole[static_cast<std::size_t>(i)]) << i;
    }
    // Point by point, as the one-value lookup does.
    setBand(ratioAt, mAt);
    // Ascending order matters: each call handles one point, and the points 40 to 47 depend on the
    // value kept from 39. Stopping at 60 still covers the return to reliable points.
    for (std::int32_t i = 0; i < 60; ++i)
        EXPECT_EQ(correction->responseAt(i), whole[static_cast<std::size_t>(i)]) << i;
}

TEST_F(Correction, neverPassesOnANonFiniteRatio) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<cf> num(kPoints, cf(2.0F, 0.0F)), den(kPoints, cf(1.0F, 0.0F));
    // |Q|² is 1 at 30 and 31, so the points count as reliable by that measure; being finite has to
    // be checked there too.
    num[30] = cf(inf, 0.0F);
    num[31] = cf(nan, nan);
    den[32] = cf(nan, 0.0F);
    num[0] = cf(nan, 0.0F);
    // Gives |Q|² = 1e-6 at index 1, too small to be reliable, so the DC rule looks at the
    // magnitude of that point, which the next line makes infinite. The answer then has to be 1.
    den[1] = cf(1e-3F, 0.0F);
    num[1] = cf(inf, 0.0F);
    TableSource n(grid.mapping, num), d(grid.mapping, den);
    NaturalPhaseFrequencyResponseSource source(grid.mapping);
    source.addNumerator(n);
    source.addDenominator(d);
    std::vector<cf> out(kPoints);
    source.responsesAt(0, out.data(), kPoints);
    EXPECT_EQ(out[0], cf(1.0F, 0.0F)) << "an infinite |X| is no DC value";
    for (std::int32_t i = 0; i < kPoints; ++i)
        ASSERT_TRUE(std::isfinite(out[static_cast<std::size_t>(i)].real()) &&
                    std::isfinite(out[static_cast<std::size_t>(i)].imag()))
            << i;
    expectNear(out[30], cd(2.0, 0.0), 1e-6, "held instead of infinity");
    // Three bad points in a row, 30 to 32, all go back to the 2 of index 29, so a bad point must
    // not replace the held value.
    expectNear(out[32], cd(2.0, 0.0), 1e-6, "held instead of NaN");
}

} // namespace
