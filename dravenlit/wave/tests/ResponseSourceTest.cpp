/*
 * Checks a grid of frequencies, and the two response sources that cache values on it, against a
 * one-pole low-pass computed in double. The test subclasses supply the computation of a point and
 * record each request for one, so a test can tell a cached read from a fresh computation. A grid
 * tells its listeners when one of its properties changes, and a source on that grid then drops its
 * cache. The recorded counts and ranges pile up through a test, and resetCache leaves them alone,
 * so an expected count depends on the calls before it.
 */
#include "dravenlit/wave/CachedDiscreteFrequencyResponseSource.h"
#include "dravenlit/wave/CachedDiscreteMagnitudeResponseSource.h"
#include "dravenlit/wave/DiscreteFrequencyResponseSource.h"
#include "dravenlit/wave/FrequencyResponseSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

using Mapping = DiscreteFrequencyResponseSource::Mapping;

namespace {

constexpr double kCorner = 1000.0;

// The oracles: a one-pole low-pass and the grid's frequencies, both from their definitions.
std::complex<double> onePole(double frequency) {
    // At the corner this is 1 / (1 + i) = 0.5 - 0.5i, a squared magnitude of 0.5; at 0 Hz it is 1.
    return 1.0 / std::complex<double>(1.0, frequency / kCorner);
}

// count is the number of intervals, so index 0 gives lower and index count gives upper. From 20 to
// 20000 Hz in 3 logarithmic intervals, index 1 gives 20 * 1000^(1/3) = 200 Hz. An index outside 0
// to count carries the same rule on past the ends.
double gridFrequency(bool isLogarithmic, double upper, int count, double lower, int index) {
    if (isLogarithmic) return lower * std::pow(upper / lower, static_cast<double>(index) / count);
    return lower + (upper - lower) * index / count;
}

class OnePoleResponse : public CachedDiscreteFrequencyResponseSource {
public:
    using CachedDiscreteFrequencyResponseSource::CachedDiscreteFrequencyResponseSource;
    int computations = 0;

protected:
    // Runs when the base class has no cached value for the index. It asks the mapping for the
    // frequency at each call, so it follows a changed grid without keeping anything itself.
    std::complex<float> computeResponseAt(std::int32_t index) override {
        ++computations;
        return std::complex<float>(onePole(mapping().frequencyAt(index)));
    }
};

class OnePoleMagnitude : public CachedDiscreteMagnitudeResponseSource {
public:
    using CachedDiscreteMagnitudeResponseSource::CachedDiscreteMagnitudeResponseSource;
    // First index and length of each group the base class asked for; singles holds the indices it
    // asked for one by one. Together they show which path a request took.
    std::vector<std::pair<std::int32_t, std::int32_t>> groups;
    std::vector<std::int32_t> singles;

protected:
    float computeMagnitudeSquaredAt(std::int32_t index) override {
        singles.push_back(index);
        return static_cast<float>(std::norm(onePole(mapping().frequencyAt(index))));
    }
    void computeMagnitudesSquared(std::int32_t first, float* out, std::int32_t count) override {
        groups.emplace_back(first, count);
        // The base class must hand over a 16-byte aligned destination, so a group may start only
        // at a multiple of four floats in an aligned cache.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(out) % 16, 0u);
        for (std::int32_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(std::norm(onePole(mapping().frequencyAt(first + i))));
    }
};

struct ChangeCounter {
    void changed(void* sender) {
        ++count;
        lastSender = sender;
    }
    int count = 0;
    void* lastSender = nullptr;
};

// The tolerance grows with the magnitude of the whole complex value, not of the part compared. A
// tiny real part beside a large imaginary one is thus not held to a bound finer than float can
// give; at magnitude 1 the bound is 1.2e-6.
void expectNear(std::complex<float> actual, std::complex<double> expected, const char* what, int index) {
    EXPECT_NEAR(actual.real(), expected.real(), 2e-7 + 1e-6 * std::abs(expected)) << what << " " << index;
    EXPECT_NEAR(actual.imag(), expected.imag(), 2e-7 + 1e-6 * std::abs(expected)) << what << " " << index;
}

} // namespace

TEST(FrequencyResponseSource, theBaseAnswersUnity) {
    FrequencyResponseSource flat;
    EXPECT_EQ(flat.response(1234.0f), std::complex<float>(1.0f, 0.0f));
}

TEST(DiscreteFrequencyResponseMapping, placesItsPointsLogarithmicallyOrLinearly) {
    struct Case {
        bool isLogarithmic;
        float upper;
        std::int32_t count;
        float lower;
    };
    const Case cases[] = {
        {false, 20000.0f, 255, 20.0f}, {true, 20000.0f, 255, 20.0f}, {true, 20000.0f, 3, 20.0f},
        {false, 100.0f, 1, 0.0f},      {true, 10.0f, 4, 1000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const Mapping grid(c.isLogarithmic, c.upper, c.count, c.lower);
        ASSERT_EQ(grid.gridSize(), c.count + 1);
        // Two points past each end are checked as well, because frequencyAt extrapolates instead
        // of clamping: the linear grid from 0 to 100 Hz with one interval gives -200 Hz at index
        // -2.
        for (std::int32_t i = -2; i <= c.count + 2; ++i) {
            const double expected = gridFrequency(c.isLogarithmic, c.upper, c.count, c.lower, i);
            EXPECT_NEAR(grid.frequencyAt(i), expected, 1e-12 * (std::fabs(expected) + 1.0)) << "point " << i;
        }
    }
}

TEST(DiscreteFrequencyResponseMapping, aGridWithoutPointsHasSizeZero) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        bool isLogarithmic;
        float upper;
        std::int32_t count;
        float lower;
        const char* catches;
    };
    const Case cases[] = {
        {false, 20000.0f, 0, 20.0f, "no interval"},
        {false, 20000.0f, -3, 20.0f, "a negative count"},
        {true, 20000.0f, 10, 0.0f, "a logarithmic grid from 0 Hz"},
        {true, -5.0f, 10, 20.0f, "a logarithmic grid to a negative frequency"},
        {false, inf, 10, 20.0f, "an infinite frequency"},
        {false, 100.0f, 10, std::numeric_limits<float>::quiet_NaN(), "NaN"},
    };
    for (const Case& c : cases) {
        Mapping grid(c.isLogarithmic, c.upper, c.count, c.lower);
        EXPECT_EQ(grid.gridSize(), 0) << c.catches;
        EXPECT_EQ(grid.indexOf(100.0f), 0) << c.catches;
        EXPECT_EQ(grid.frequencyAt(2), 0.0) << c.catches;
        OnePoleResponse source(grid);
        // The low-pass would give about 0.990 - 0.099i at 100 Hz; on a grid without points the
        // source answers unity instead.
        EXPECT_EQ(source.response(100.0f), std::complex<float>(1.0f, 0.0f)) << c.catches;
    }
}

TEST(DiscreteFrequencyResponseMapping, findsTheNearestPoint) {
    const Mapping logarithmic(true, 20000.0f, 3, 20.0f); // 20, 200, 2000, 20000 Hz
    const Mapping linear(false, 100.0f, 10, 0.0f);       // every 10 Hz
    struct Case {
        const Mapping* grid;
        float frequency;
        std::int32_t index;
    };
    // Nearest is meant on the grid's own scale. Between 20 and 200 Hz a logarithmic grid switches
    // at sqrt(20 * 200) = 63.2 Hz, so 60 gives 0 and 70 gives 1. Linear ties go up: 15 Hz lies at
    // 1.5 and gives 2, 25 Hz lies at 2.5 and gives 3. Frequencies outside are clamped to the end
    // points, and NaN gives 0.
    const Case cases[] = {
        {&logarithmic, 20.0f, 0},    {&logarithmic, 60.0f, 0},
        {&logarithmic, 70.0f, 1},    {&logarithmic, 2000.0f, 2},
        {&logarithmic, 19999.0f, 3}, {&logarithmic, 1e6f, 3},
        {&logarithmic, 1.0f, 0},     {&logarithmic, -5.0f, 0},
        {&linear, 14.9f, 1},         {&linear, 15.0f, 2},
        {&linear, 25.0f, 3},         {&linear, -40.0f, 0},
        {&linear, 1000.0f, 10},      {&linear, std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.grid->indexOf(c.frequency), c.index) << c.frequency;
}

TEST(DiscreteFrequencyResponseMapping, aChangeRecomputesThePointsAndTellsTheListeners) {
    Mapping grid(false, 20000.0f, 255, 20.0f);
    ChangeCounter counter;
    grid.changed.add(NotifyEvent::bind(counter, &ChangeCounter::changed));
    grid.count.set(9);
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(counter.lastSender, &grid);
    EXPECT_EQ(grid.gridSize(), 10);
    // Each of the three settings sends its own notice, 1 + 3 = 4. The grid then runs from 200 to
    // 2000 Hz in 9 intervals, so its step is the natural logarithm of the ratio, ln(10) / 9.
    grid.logarithmic.set(true);
    grid.lowerFrequency.set(200.0f);
    grid.upperFrequency.set(2000.0f);
    EXPECT_EQ(counter.count, 4);
    EXPECT_NEAR(grid.frequencyAt(9), 2000.0, 1e-9);
    EXPECT_NEAR(grid.step(), std::log(10.0) / 9.0, 1e-15);
    grid.count.set(9);
    EXPECT_EQ(counter.count, 4) << "no change, no notice";
}

TEST(CachedDiscreteFrequencyResponseSource, computesEachPointOnceInOrder) {
    Mapping grid(true, 20000.0f, 63, 20.0f);
    OnePoleResponse source(grid);
    EXPECT_EQ(source.cachedCount(), 0);

    expectNear(source.responseAt(0), onePole(20.0), "point", 0);
    EXPECT_EQ(source.cachedCount(), 1);
    source.responseAt(0);
    EXPECT_EQ(source.computations, 1);
    source.responseAt(1);
    EXPECT_EQ(source.cachedCount(), 2) << "the point at the cached count is appended";

    // The cache is an unbroken run from index 0. Storing point 5 now would leave a gap at 2 to 4,
    // so both calls compute it, which brings the count from 2 to 4.
    source.responseAt(5);
    source.responseAt(5);
    EXPECT_EQ(source.cachedCount(), 2) << "a point beyond the cached count is not cached";
    EXPECT_EQ(source.computations, 4);

    std::vector<std::complex<float>> all(64);
    // Points 0 and 1 come from the cache and the other 62 are computed and appended, point 5 among
    // them.
    source.responsesAt(0, all.data(), 64);
    EXPECT_EQ(source.cachedCount(), 64);
    EXPECT_EQ(source.computations, 4 + 62);
    for (std::int32_t i = 0; i < 64; ++i)
        expectNear(all[static_cast<std::size_t>(i)], onePole(gridFrequency(true, 20000.0, 63, 20.0, i)),
                   "point", i);

    std::vector<float> magnitudes(64);
    source.magnitudesSquaredAt(0, magnitudes.data(), 64);
    EXPECT_EQ(source.computations, 66) << "read from the cache";
    for (std::int32_t i = 0; i < 64; ++i)
        EXPECT_NEAR(magnitudes[static_cast<std::size_t>(i)],
                    std::norm(onePole(gridFrequency(true, 20000.0, 63, 20.0, i))), 1e-6)
            << i;

    // Indices 64 and -1 lie outside the 64 points: each is computed at its extrapolated frequency
    // and neither enters the cache.
    expectNear(source.responseAt(64), onePole(gridFrequency(true, 20000.0, 63, 20.0, 64)), "past the grid",
               64);
    expectNear(source.responseAt(-1), onePole(gridFrequency(true, 20000.0, 63, 20.0, -1)), "before the grid",
               -1);
    EXPECT_EQ(source.cachedCount(), 64);
    EXPECT_EQ(source.computations, 68);

    // The answer belongs to the nearest grid point, here index 36 at about 1036 Hz, and not to
    // 1000 Hz itself. It is read from the cache, so the count stays at 68 until the reset.
    expectNear(source.response(1000.0f), onePole(grid.frequencyAt(grid.indexOf(1000.0f))), "by frequency", 0);
    source.resetCache();
    source.responseAt(0);
    EXPECT_EQ(source.computations, 69) << "a reset cache computes again";
}

TEST(CachedDiscreteFrequencyResponseSource, followsAChangeOfItsGrid) {
    Mapping grid(false, 20000.0f, 15, 20.0f);
    { OnePoleResponse gone(grid); }
    OnePoleResponse source(grid);
    std::vector<std::complex<float>> values(16);
    source.responsesAt(0, values.data(), 16);
    EXPECT_EQ(source.cachedCount(), 16);

    // This notice goes to the listeners still registered. The source destroyed above must have
    // left the list by now, or the grid would call into a dead object.
    grid.count.set(31);
    EXPECT_EQ(source.cachedCount(), 0);
    values.resize(32);
    source.responsesAt(0, values.data(), 32);
    EXPECT_EQ(source.cachedCount(), 32);
    for (std::int32_t i = 0; i < 32; ++i)
        expectNear(values[static_cast<std::size_t>(i)], onePole(gridFrequency(false, 20000.0, 31, 20.0, i)),
                   "new grid", i);
}

TEST(CachedDiscreteMagnitudeResponseSource, fillsItsCacheInAlignedGroupsOfFour) {
    Mapping grid(true, 20000.0f, 9, 20.0f); // ten points
    OnePoleMagnitude source(grid);
    const auto expected = [](std::int32_t i) {
        return std::norm(onePole(gridFrequency(true, 20000.0, 9, 20.0, i)));
    };

    std::vector<float> out(10);
    // Points 1 to 5 are wanted and nothing is cached, so the range widens to whole groups of four
    // from the cached count on: 0 to 7, computed in one call.
    source.magnitudesSquaredAt(1, out.data(), 5);
    EXPECT_EQ(source.groups, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 8}}));
    EXPECT_EQ(source.cachedCount(), 8);
    for (std::int32_t i = 0; i < 5; ++i)
        EXPECT_NEAR(out[static_cast<std::size_t>(i)], expected(i + 1), 1e-6) << i;

    // Points 6 and 7 are cached and 8 and 9 are missing. The group 8 to 11 is computed whole
    // although the grid ends at 9, so the cache needs room up to the next multiple of four.
    source.magnitudesSquaredAt(6, out.data(), 4);
    EXPECT_EQ(source.groups.back(), (std::pair<std::int32_t, std::int32_t>{8, 4}))
        << "the last group may pass the grid";
    source.magnitudesSquaredAt(0, out.data(), 10);
    EXPECT_EQ(source.groups.size(), 2u);
    EXPECT_TRUE(source.singles.empty());
    for (std::int32_t i = 0; i < 10; ++i) {
        EXPECT_NEAR(out[static_cast<std::size_t>(i)], expected(i), 1e-6) << i;
        // A magnitude source knows no phase: its complex response is the square root of the
        // squared magnitude, with an imaginary part of zero.
        const std::complex<float> h = source.responseAt(i);
        EXPECT_NEAR(h.real(), std::sqrt(expected(i)), 1e-6) << i;
        EXPECT_EQ(h.imag(), 0.0f);
    }

    source.magnitudesSquaredAt(8, out.data(), 3);
    EXPECT_EQ(source.singles, (std::vector<std::int32_t>{10})) << "a range past the grid, point by point";
    EXPECT_NEAR(out[2], expected(10), 1e-6);

    source.resetCache();
    source.magnitudeSquaredAt(0);
    EXPECT_EQ(source.cachedCount(), 1) << "a single point at the cached count is appended";
    source.magnitudeSquaredAt(5);
    EXPECT_EQ(source.cachedCount(), 1);
    EXPECT_EQ(source.singles, (std::vector<std::int32_t>{10, 0, 5}));
    // One point is cached, and its successor lies in the group that starts at 0. The fill
    // therefore begins at 0 and computes that point a second time, which keeps groups aligned.
    source.magnitudesSquaredAt(0, out.data(), 6);
    EXPECT_EQ(source.groups.back(), (std::pair<std::int32_t, std::int32_t>{0, 8}))
        << "from the whole group that holds the cached count";

    grid.count.set(2);
    EXPECT_EQ(source.cachedCount(), 0);
    source.magnitudesSquaredAt(0, out.data(), 3);
    EXPECT_EQ(source.groups.back(), (std::pair<std::int32_t, std::int32_t>{0, 4}));
}
