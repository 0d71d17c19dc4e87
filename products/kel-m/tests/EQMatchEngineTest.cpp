/*
 * Checks that the matching engine turns a target curve in dB into a short list of filter bands,
 * and that it turns down bad input without changing its state. Target curves are mostly built from
 * known bands with the same filter prototype the engine returns, so a fit can be judged against
 * the parameters that made the curve. A run loads the curve with setSpectrum, sets the band limit
 * and calls match; the results, the remaining curve and the counts are read after that. Because
 * match works the remaining curve down, a curve has to be loaded again before an independent fit.
 * The refusal tests compare snapshots taken before and after a call that must return false.
 */
#include "products/kel-m/EQMatchEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

namespace {

using Prototype = AnalogFilterPrototype;

// 128 bins make 127 steps over the 9.966 octaves from 20 Hz to 20 kHz, about 0.078 octaves each.
// The bin numbers expected in the half-sample-rate test depend on this value.
constexpr std::int32_t kBins = 128;
// Fine enough for a bell of Q 12 to span several bins.
constexpr std::int32_t kFineBins = 1024;
// Half of this rate is 24 kHz, above the 20 kHz top of the default grid, so the rate cuts nothing
// off the curves used for fitting.
constexpr float kSampleRate = 48000.0F;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The gain is in dB here but linear in the prototype, so responseDb converts on the way in and
// toDb on the way back. Cuts are listed with 0 dB, which becomes a linear gain of 1.
struct Band {
    Prototype::Shape shape;
    std::int32_t order;
    float q;
    double gainDb;
    double frequencyHz;
};

/** The bin frequency of the engine's default grid, 20 Hz to 20 kHz in equal ratios. */
double gridFrequency(std::int32_t bin, std::int32_t bins) {
    // Dividing by bins - 1 puts both ends exactly on the grid: bin 0 gives 20 Hz and the last bin
    // gives 20 * 1000 = 20 kHz. It needs at least two bins.
    return 20.0 * std::pow(1000.0, static_cast<double>(bin) / (bins - 1));
}

// Designs a fresh prototype on each call, so no state carries over from one band or frequency to
// the next. A gain of 6 dB goes in as 10^(6/20), about 1.995.
double responseDb(const Band& band, double frequencyHz) {
    Prototype p;
    p.design(Prototype::Butterworth, band.shape, band.order, band.q,
             static_cast<float>(std::pow(10.0, band.gainDb / 20.0)));
    p.setFrequency(band.frequencyHz, 1.0 / band.frequencyHz);
    // The magnitude is already squared, so the factor is 10 and not 20: a squared magnitude of
    // 3.98 gives 6 dB.
    return 10.0 * std::log10(p.magnitudeSquared(frequencyHz));
}

/** The summed response in dB of the bands on the default grid. */
std::vector<float> curveOf(std::initializer_list<Band> bands, std::int32_t bins = kBins) {
    std::vector<float> curve(static_cast<std::size_t>(bins), 0.0F);
    for (std::int32_t i = 0; i < bins; ++i) {
        // Adding dB values is the same as multiplying linear responses, so the curve is that of
        // the bands in series: +6 dB and -4 dB at one frequency give +2 dB. The sum is kept in
        // double and rounded to float once per bin.
        double sum = 0.0;
        for (const Band& band : bands)
            sum += responseDb(band, gridFrequency(i, bins));
        curve[static_cast<std::size_t>(i)] = static_cast<float>(sum);
    }
    return curve;
}

std::vector<float> constantCurve(float decibels, std::int32_t bins = kBins) {
    return std::vector<float>(static_cast<std::size_t>(bins), decibels);
}

/** Mean square over the bins the fit weighs. */
double meanSquare(const float* values, std::int32_t count) {
    double sum = 0.0;
    for (std::int32_t i = 0; i < count; ++i)
        sum += static_cast<double>(values[i]) * values[i];
    return sum / count;
}

double toDb(float linearGain) {
    return 20.0 * std::log10(static_cast<double>(linearGain));
}

// The tolerance is a fraction of the expected value, so that value must be positive: 0.03 at 1000
// Hz accepts 970 to 1030 Hz. Gains in dB can be negative and are therefore compared with an
// absolute tolerance instead.
void expectNear(double actual, double expected, double relative, const char* what) {
    EXPECT_NEAR(actual, expected, relative * expected) << what;
}

/** Fits curve on a fresh engine's default grid; the start error is that of the curve alone. */
struct Fit {
    EQMatchEngine engine;
    double startError = 0.0;

    // ASSERT_TRUE needs a function returning void and on failure leaves only this function, not
    // the test that called it. That is why the tests check the size of results() before they index
    // into it.
    void run(const std::vector<float>& curve, std::int32_t maxBands) {
        const auto count = static_cast<std::int32_t>(curve.size());
        ASSERT_TRUE(engine.setSpectrum(curve.data(), count, kSampleRate));
        // nyquistBinCount() belongs to the curve just loaded, so this has to come after
        // setSpectrum. Both errors then cover the same bins and their ratio is meaningful.
        startError = meanSquare(curve.data(), engine.nyquistBinCount());
        engine.maxBandCount.set(maxBands);
        ASSERT_TRUE(engine.match());
    }
    // Meaningful only after run: the remaining curve is then what the fitted bands did not account
    // for.
    double remainingError() const { return meanSquare(engine.remainingCurve(), engine.nyquistBinCount()); }
};

// ---------------------------------------------------------------------------------------------------------------
// Fitting known curves

struct BandCase {
    Band band;
    // Passed to SCOPED_TRACE, so a failing check names the case it came from.
    const char* catches;
};

TEST(EQMatchEngine, fitsABellCurveWithOneBellOfItsFrequencyGainAndQ) {
    const BandCase cases[] = {
        {{Prototype::Bell, 2, 1.0F, 6.0, 1000.0}, "a boost in the middle of the grid"},
        {{Prototype::Bell, 2, 2.0F, -8.0, 300.0}, "a cut: the peak search compares magnitudes"},
        {{Prototype::Bell, 2, 0.7F, 4.0, 6000.0}, "a wide boost high up"},
        {{Prototype::Bell, 4, 1.5F, 5.0, 2000.0}, "a steeper bell is matched with its own order"},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.catches);
        Fit fit;
        // Up to three bands are allowed, but only the first is compared with the source bell. It
        // has to capture the bell by itself, and later bands may only tidy up what is left.
        fit.run(curveOf({c.band}), 3);
        ASSERT_FALSE(fit.engine.results().empty());
        const Prototype& first = fit.engine.results()[0];
        EXPECT_EQ(first.shape, Prototype::Bell);
        EXPECT_EQ(first.order, c.band.order);
        expectNear(first.frequency, c.band.frequencyHz, 0.03, "frequency");
        EXPECT_NEAR(toDb(first.gain), c.band.gainDb, 0.25);
        expectNear(first.q, c.band.q, 0.1, "Q");
        // A limit of 1e-3 on the mean square means the RMS error falls to about 3 percent of its
        // starting value, since the square root of 0.001 is 0.032.
        EXPECT_LT(fit.remainingError(), 1e-3 * fit.startError);
        EXPECT_GE(fit.engine.significantBandCount(), 1);
    }
}

TEST(EQMatchEngine, fitsAHighShelfCurveWithAHighShelf) {
    struct ShelfCase {
        std::vector<float> curve;
        double gainDb;
        // A constant curve has no corner, so its shelf frequency is not determined by the input
        // and the check is skipped.
        double frequencyHz; // 0: any
        const char* catches;
    };
    const ShelfCase cases[] = {
        {curveOf({{Prototype::HighShelfCentred, 2, 0.70710677F, 6.0, 2000.0}}), 6.0, 2000.0, "a boost"},
        {curveOf({{Prototype::HighShelfCentred, 2, 0.70710677F, -4.0, 6000.0}}), -4.0, 6000.0,
         "a cut that starts close to the top band"},
        {constantCurve(-10.0F), -10.0, 0.0, "equal ends choose the high shelf"},
    };
    for (const ShelfCase& c : cases) {
        SCOPED_TRACE(c.catches);
        Fit fit;
        fit.run(c.curve, 2);
        ASSERT_FALSE(fit.engine.results().empty());
        const Prototype& first = fit.engine.results()[0];
        EXPECT_EQ(first.shape, Prototype::HighShelfCentred);
        EXPECT_NEAR(toDb(first.gain), c.gainDb, 0.25);
        if (c.frequencyHz > 0.0) expectNear(first.frequency, c.frequencyHz, 0.03, "frequency");
        // Looser than the bell test: 0.02 of the mean square leaves about 14 percent of the
        // starting RMS.
        EXPECT_LT(fit.remainingError(), 0.02 * fit.startError);
    }
}

TEST(EQMatchEngine, matchesALowShelfCurveAtItsFullGainWithOneBand) {
    // A curve falling away from its first bin peaks there, so a very wide bell at the grid's edge competes
    // with the shelf; the band that wins must still lift the low end by the shelf's gain.
    const Band shelves[] = {
        {Prototype::LowShelfCentred, 2, 0.70710677F, 6.0, 200.0},
        {Prototype::LowShelfCentred, 2, 0.70710677F, -5.0, 1000.0},
    };
    for (const Band& shelf : shelves) {
        SCOPED_TRACE(shelf.gainDb);
        Fit fit;
        // With a limit of one band, the remaining error below belongs to that band alone and
        // cannot be hidden by a second one.
        fit.run(curveOf({shelf}), 1);
        ASSERT_EQ(fit.engine.results().size(), 1U);
        Prototype first = fit.engine.results()[0];
        EXPECT_TRUE(first.shape == Prototype::LowShelfCentred || first.shape == Prototype::Bell);
        // The response is compared instead of the parameters because either shape may win. 25 Hz
        // lies three octaves below the lower corner of 200 Hz, and 15 kHz almost four octaves
        // above the higher corner of 1000 Hz, so both points sit on the level parts of the shelf.
        EXPECT_NEAR(10.0 * std::log10(first.magnitudeSquared(25.0)), shelf.gainDb, 0.25);
        EXPECT_NEAR(10.0 * std::log10(first.magnitudeSquared(15000.0)), 0.0, 0.25);
        EXPECT_LT(fit.remainingError(), 1e-3 * fit.startError);
    }
}

TEST(EQMatchEngine, fitsARollOffWithACutOfItsOrder) {
    const BandCase cases[] = {
        {{Prototype::HighPass, 4, 0.70710677F, 0.0, 80.0}, "a low roll-off is a low cut"},
        {{Prototype::HighPass, 8, 0.70710677F, 0.0, 60.0}, "the steepest order is tried"},
        {{Prototype::HighPass, 1, 0.70710677F, 0.0, 300.0}, "a first-order cut"},
        {{Prototype::LowPass, 2, 0.70710677F, 0.0, 8000.0}, "a high roll-off is a high cut"},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.catches);
        Fit fit;
        fit.run(curveOf({c.band}), 2);
        ASSERT_FALSE(fit.engine.results().empty());
        const Prototype& first = fit.engine.results()[0];
        EXPECT_EQ(first.shape, c.band.shape);
        EXPECT_EQ(first.order, c.band.order);
        expectNear(first.frequency, c.band.frequencyHz, 0.03, "frequency");
        EXPECT_LT(fit.remainingError(), 1e-3 * fit.startError);
        // A cut made with 0 dB has no gain to compare with a threshold, so it has to be counted by
        // its shape.
        EXPECT_GE(fit.engine.significantBandCount(), 1) << "a cut always counts as significant";
    }
}

TEST(EQMatchEngine, findsNoBandsInACurveFlatWithinOneDecibel) {
    const float levels[] = {0.0F, 0.5F, -0.9F};
    for (const float level : levels) {
        SCOPED_TRACE(level);
        Fit fit;
        // Flat here means close to 0 dB, not merely without slope: the constant -10 dB curve in
        // the shelf test does get a band. Room for 24 bands shows that the curve, not the limit,
        // keeps the list empty. run also requires match to return true, so finding nothing is a
        // success.
        fit.run(constantCurve(level), 24);
        EXPECT_TRUE(fit.engine.results().empty());
        EXPECT_EQ(fit.engine.significantBandCount(), 0);
        for (std::int32_t i = 0; i < kBins; ++i)
            ASSERT_EQ(fit.engine.remainingCurve()[i], level) << i;
    }
}

TEST(EQMatchEngine, fitsNoMoreThanMaxBandCountAndRebuildsTheResultsOnEachMatch) {
    // Enough features that every row stops at its limit; one engine, so each match must start from empty.
    const std::vector<float> curve = curveOf({{Prototype::Bell, 2, 1.0F, 6.0, 150.0},
                                              {Prototype::Bell, 2, 3.0F, -7.0, 900.0},
                                              {Prototype::Bell, 2, 2.0F, 4.0, 3000.0},
                                              {Prototype::HighShelfCentred, 2, 0.70710677F, -3.0, 9000.0}});
    // Small limits follow larger ones, so bands left over from an earlier match would make the
    // list too long. Zero and negative limits both mean no bands, which is what std::max(limit, 0)
    // expresses.
    const std::int32_t limits[] = {5, 1, 0, 2, -1};
    Fit fit;
    for (const std::int32_t limit : limits) {
        SCOPED_TRACE(limit);
        // run loads the curve again each time; without that, the next match would start from what
        // the previous one left over.
        fit.run(curve, limit);
        EXPECT_EQ(static_cast<std::int32_t>(fit.engine.results().size()), std::max(limit, 0));
        EXPECT_LE(fit.engine.significantBandCount(), std::max(limit, 0));
    }
}

TEST(EQMatchEngine, countsOnlyTheLeadingRunOfSignificantBands) {
    struct SignificanceCase {
        std::vector<float> curve;
        std::int32_t expected;
        const char* catches;
    };
    // A bell's weight here is its gain in dB over its Q, held against 0.5: 3 / 12 = 0.25 falls
    // short, while 0.6 / 0.7 = 0.86 and 2 / 1 = 2 pass. Counting ends at the first band that falls
    // short, so the order of the results matters. In the second case the 2 dB wide bell must come
    // first although the narrow one is taller; otherwise the count would be 0.
    const SignificanceCase cases[] = {
        {curveOf({{Prototype::Bell, 2, 12.0F, 3.0, 1000.0}, {Prototype::Bell, 2, 0.7F, 0.6, 5000.0}},
                 kFineBins),
         0, "a narrow +3 dB bell (3 dB / Q 12 < 0.5) first: the wide bell after it does not count"},
        {curveOf({{Prototype::Bell, 2, 1.0F, 2.0, 200.0}, {Prototype::Bell, 2, 12.0F, 3.0, 3000.0}},
                 kFineBins),
         1, "a wide bell counts, the narrow one after it does not"},
        {curveOf({{Prototype::Bell, 2, 1.0F, 6.0, 200.0}, {Prototype::Bell, 2, 1.0F, -5.0, 4000.0}},
                 kFineBins),
         2, "two wide bells both count"},
        {curveOf({{Prototype::HighPass, 4, 0.70710677F, 0.0, 80.0}, {Prototype::Bell, 2, 12.0F, 3.0, 3000.0}},
                 kFineBins),
         1, "a cut counts whatever its gain"},
    };
    for (const SignificanceCase& c : cases) {
        SCOPED_TRACE(c.catches);
        Fit fit;
        fit.run(c.curve, 2);
        // Both bands must be present, or a count of 0 or 1 could come from a missing band and not
        // from the leading-run rule.
        ASSERT_EQ(fit.engine.results().size(), 2U);
        EXPECT_EQ(fit.engine.significantBandCount(), c.expected);
    }
}

TEST(EQMatchEngine, stopsWhenNoBandImprovesTheFit) {
    // On a grid up to 40 kHz, a dip in the top band makes cut and shelf candidates, but both would deepen the
    // larger boost above 21 kHz: no band may be taken, and the curve stays as it was.
    EQMatchEngine engine;
    // Set before setSpectrum, which checks the grid bounds and places half the sample rate on that
    // grid.
    engine.maxFrequencyLog2.set(static_cast<float>(std::log2(40000.0)));
    std::vector<float> curve(kBins);
    for (std::int32_t i = 0; i < kBins; ++i) {
        // The ratio is 40000 / 20 = 2000, to agree with the grid top set above. Bins 0 to 106 lie
        // below 12 kHz and get 0 dB, bins 107 to 116 get -10 dB and bins 117 to 127 get +20 dB.
        const double hz = 20.0 * std::pow(2000.0, static_cast<double>(i) / (kBins - 1));
        curve[static_cast<std::size_t>(i)] = hz < 12000.0 ? 0.0F : (hz < 21000.0 ? -10.0F : 20.0F);
    }
    ASSERT_TRUE(engine.setSpectrum(curve.data(), kBins, 96000.0F));
    // Returns true although nothing is fitted: false is kept for input that match refuses.
    EXPECT_TRUE(engine.match());
    EXPECT_TRUE(engine.results().empty());
    for (std::int32_t i = 0; i < kBins; ++i)
        ASSERT_EQ(engine.remainingCurve()[i], curve[static_cast<std::size_t>(i)]);
}

TEST(EQMatchEngine, holdsTheBinsFromHalfTheSampleRateOnAtTheLastValueBelow) {
    struct RateCase {
        float sampleRate;
        std::int32_t nyquistBins;
        const char* catches;
    };
    // The count is one more than the last bin that keeps its own value. With 110, bins 0 to 109
    // stay as given and bins 110 to 127 repeat bin 109. At 41 Hz, half the rate is 20.5 Hz, about
    // 0.45 of a step above bin 0, yet one bin still counts.
    const RateCase cases[] = {
        {48000.0F, kBins - 1, "half the rate above the grid still leaves the last bin held"},
        {16000.0F, 110, "8 kHz lies 8.644 of 9.966 octaves up a grid of 127 steps: bin 110.15"},
        {41.0F, 1, "half the rate just above the first bin keeps that bin alone"},
    };
    std::vector<float> ramp(kBins);
    // Each value equals its bin number, so a held value shows directly which bin it was copied
    // from.
    for (std::int32_t i = 0; i < kBins; ++i)
        ramp[static_cast<std::size_t>(i)] = static_cast<float>(i);
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.catches);
        EQMatchEngine engine;
        ASSERT_TRUE(engine.setSpectrum(ramp.data(), kBins, c.sampleRate));
        ASSERT_EQ(engine.nyquistBinCount(), c.nyquistBins);
        for (std::int32_t i = 0; i < kBins; ++i)
            EXPECT_EQ(engine.remainingCurve()[i], static_cast<float>(std::min(i, c.nyquistBins - 1))) << i;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Refusals

/** What a caller can read of an engine: a refused call must leave all of it as it was. */
struct Snapshot {
    struct Result {
        std::int32_t shape;
        std::int32_t order;
        double frequency;
        float gain;
        float q;
        // The defaulted comparison goes member by member and is exact, so even a change in the
        // last bit of a frequency shows up. The vector comparison in Snapshot relies on it.
        bool operator==(const Result&) const = default;
    };
    std::vector<Result> results;
    std::vector<float> remaining;
    std::int32_t significant;
    std::int32_t nyquistBins;
    bool operator==(const Snapshot&) const = default;

    // Copies the values out, since pointers into the engine would show the same data before and
    // after a call and hide a change. The frequency bounds and the band limit are not recorded, so
    // a test may change them between two snapshots.
    explicit Snapshot(const EQMatchEngine& engine)
        : remaining(engine.remainingCurve(), engine.remainingCurve() + engine.binCount()),
          significant(engine.significantBandCount()), nyquistBins(engine.nyquistBinCount()) {
        for (const Prototype& p : engine.results())
            results.push_back({p.shape, p.order, p.frequency, p.gain, p.q});
    }
};

/** An engine that has fitted two bands to a bell and a shelf, so that a refusal has results to keep. */
class EQMatchRefusal : public ::testing::Test {
protected:
    // Runs before each test of the fixture on a new engine. If an assertion fails here, GoogleTest
    // skips the test body, so the tests can rely on two results being there.
    void SetUp() override {
        curve = curveOf({{Prototype::Bell, 2, 1.0F, 6.0, 1000.0},
                         {Prototype::HighShelfCentred, 2, 0.70710677F, -4.0, 5000.0}});
        ASSERT_TRUE(engine.setSpectrum(curve.data(), kBins, kSampleRate));
        engine.maxBandCount.set(2);
        ASSERT_TRUE(engine.match());
        ASSERT_EQ(engine.results().size(), 2U);
    }

    std::vector<float> curve;
    EQMatchEngine engine;
};

TEST_F(EQMatchRefusal, setSpectrumRefusesABadCurveRateOrGridAndKeepsTheEngine) {
    struct BadSpectrum {
        std::vector<float> values;
        // Since -1 stands for the full size, the negative-count case below uses -7 to reach the
        // engine unchanged.
        std::int32_t count; // -1: all of values
        float sampleRate;
        float minLog2;
        float maxLog2;
        const char* catches;
    };
    const float minLog2 = engine.minFrequencyLog2.get();
    const float maxLog2 = engine.maxFrequencyLog2.get();
    const std::vector<float> good(kBins, 1.0F);
    std::vector<float> withNaN = good;
    withNaN[7] = kNaN;
    std::vector<float> withInfinity = good;
    // The last bin is not among the 127 weighed at 48 kHz, so this shows that the whole input is
    // checked and not just the bins that count.
    withInfinity[kBins - 1] = -kInfinity;
    std::vector<float> withHugeValue = good;
    withHugeValue[3] = 2.0F * EQMatchEngine::kCurveLimitDb;
    // Each row spoils one thing and keeps the rest valid, so a refusal can be traced to it. For
    // the extreme grids, 2^200 exceeds the float range, which ends just below 2^128, and 2^-200 is
    // below the smallest float, 2^-149, and becomes 0.
    const BadSpectrum cases[] = {
        {{}, 0, kSampleRate, minLog2, maxLog2, "no values"},
        {good, 1, kSampleRate, minLog2, maxLog2, "one value: the grid's step divides by n - 1"},
        {good, -7, kSampleRate, minLog2, maxLog2, "a negative count"},
        {withNaN, -1, kSampleRate, minLog2, maxLog2, "a NaN in the curve"},
        {withInfinity, -1, kSampleRate, minLog2, maxLog2,
         "an infinity in the curve, even above half the rate"},
        {withHugeValue, -1, kSampleRate, minLog2, maxLog2, "a value whose sums could overflow"},
        {good, -1, 0.0F, minLog2, maxLog2, "a zero sample rate"},
        {good, -1, -48000.0F, minLog2, maxLog2, "a negative sample rate"},
        {good, -1, kNaN, minLog2, maxLog2, "a NaN sample rate"},
        {good, -1, kInfinity, minLog2, maxLog2, "an infinite sample rate"},
        {good, -1, 30.0F, minLog2, maxLog2, "half the rate below the grid leaves no bin to weigh"},
        {good, -1, kSampleRate, maxLog2, maxLog2, "an empty grid: binIndex divides by its width"},
        {good, -1, kSampleRate, maxLog2, minLog2, "a reversed grid"},
        {good, -1, kSampleRate, kNaN, maxLog2, "a NaN grid bottom"},
        {good, -1, kSampleRate, minLog2, kInfinity, "an infinite grid top"},
        {good, -1, kSampleRate, minLog2, 200.0F, "a grid top beyond any float frequency"},
        {good, -1, kSampleRate, -200.0F, maxLog2, "a grid bottom that is 0 as a float"},
    };
    for (const BadSpectrum& c : cases) {
        SCOPED_TRACE(c.catches);
        const Snapshot before(engine);
        engine.minFrequencyLog2.set(c.minLog2);
        engine.maxFrequencyLog2.set(c.maxLog2);
        const std::int32_t count = c.count == -1 ? static_cast<std::int32_t>(c.values.size()) : c.count;
        EXPECT_FALSE(engine.setSpectrum(c.values.empty() ? nullptr : c.values.data(), count, c.sampleRate));
        EXPECT_TRUE(Snapshot(engine) == before);
        // The bounds are restored so that the next case starts from a valid grid, and its snapshot
        // from the same engine state.
        engine.minFrequencyLog2.set(minLog2);
        engine.maxFrequencyLog2.set(maxLog2);
    }
    // Kept apart from the table, where a null pointer occurs only together with a count of 0.
    EXPECT_FALSE(engine.setSpectrum(nullptr, kBins, kSampleRate)) << "no values behind a count";
}

TEST_F(EQMatchRefusal, matchRefusesEmptyBoundsAndKeepsResultsAndCurve) {
    struct BadBounds {
        float minHz;
        float maxHz;
        float minLog2;
        float maxLog2;
        const char* catches;
    };
    // Two ranges are tested: minFrequency and maxFrequency in Hz, and the grid bounds as base-2
    // logarithms. Their starting values are saved to fill the valid fields of each case and to
    // restore the engine afterwards.
    const float minHz = engine.minFrequency.get();
    const float maxHz = engine.maxFrequency.get();
    const float minLog2 = engine.minFrequencyLog2.get();
    const float maxLog2 = engine.maxFrequencyLog2.get();
    const BadBounds cases[] = {
        {0.0F, maxHz, minLog2, maxLog2, "a zero lower frequency: a band at 0 Hz divides by zero"},
        {-20.0F, maxHz, minLog2, maxLog2, "a negative lower frequency"},
        {maxHz, maxHz, minLog2, maxLog2, "an empty frequency range"},
        {maxHz, minHz, minLog2, maxLog2, "a reversed frequency range"},
        {kNaN, maxHz, minLog2, maxLog2, "a NaN lower frequency"},
        {minHz, kInfinity, minLog2, maxLog2, "an infinite upper frequency"},
        {minHz, maxHz, maxLog2, maxLog2, "an empty grid range set after the curve"},
        {minHz, maxHz, minLog2, kNaN, "a NaN grid top set after the curve"},
    };
    // A fresh curve, so that a refused match shows whether it consumed it.
    ASSERT_TRUE(engine.setSpectrum(curve.data(), kBins, kSampleRate));
    for (const BadBounds& c : cases) {
        SCOPED_TRACE(c.catches);
        const Snapshot before(engine);
        engine.minFrequency.set(c.minHz);
        engine.maxFrequency.set(c.maxHz);
        // The curve was accepted with a valid grid and the bounds change only now, so match has to
        // check them itself and cannot rely on the check in setSpectrum.
        engine.minFrequencyLog2.set(c.minLog2);
        engine.maxFrequencyLog2.set(c.maxLog2);
        EXPECT_FALSE(engine.match());
        EXPECT_TRUE(Snapshot(engine) == before);
        engine.minFrequency.set(minHz);
        engine.maxFrequency.set(maxHz);
        engine.minFrequencyLog2.set(minLog2);
        engine.maxFrequencyLog2.set(maxLog2);
    }
    // No setSpectrum call comes in between, so getting two bands again shows that the refused
    // calls left the loaded curve usable.
    EXPECT_TRUE(engine.match()) << "the bounds restored, the same curve fits again";
    EXPECT_EQ(engine.results().size(), 2U);
}

TEST(EQMatchEngine, refusesToMatchBeforeACurveIsSet) {
    EQMatchEngine engine;
    // False here differs from the flat curve, where match returns true with an equally empty list;
    // the return value is what tells the two apart.
    EXPECT_FALSE(engine.match());
    EXPECT_TRUE(engine.results().empty());
    EXPECT_EQ(engine.significantBandCount(), 0);
}

} // namespace
