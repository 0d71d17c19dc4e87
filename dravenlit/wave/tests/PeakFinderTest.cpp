/*
 * Finds local maxima in short hand-made curves and compares their positions and heights. A peak is
 * reported at the index of its top, but its height comes from the falling value just after it, and
 * the list runs from the highest height down. A finder is given its settings and data first, then
 * findPeaks fills the list that peaks returns. The same finder can search again after a setting or
 * its data has changed.
 */
#include "dravenlit/wave/PeakFinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct Expected {
    std::int32_t index;
    float height;
};

// A wrong count leaves this helper at once, so the loop never indexes past the shorter list. It
// leaves only the helper; the calling test goes on.
void expectPeaks(const PeakFinder& finder, const std::vector<Expected>& expected, const char* what) {
    ASSERT_EQ(finder.peaks().size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(finder.peaks()[i].index, expected[i].index) << what << ", peak " << i;
        EXPECT_NEAR(finder.peaks()[i].height, expected[i].height, 1e-5f) << what << ", peak " << i;
    }
}

} // namespace

TEST(PeakFinder, findsLocalMaximaSortedByTheFallingValueAfterThem) {
    const std::vector<float> curve = {0.0f, 5.0f, 4.0f, 0.0f, 9.0f, 8.0f, 0.0f, 3.0f, 2.5f, 0.0f};
    struct Case {
        std::int32_t maxPeaks;
        float threshold;
        std::int32_t start;
        std::int32_t end;
        std::vector<Expected> peaks;
        const char* catches;
    };
    // With threshold 3 the peak at 7 drops out although its top is 3.0, because its falling value
    // is 2.5. In the range 3 to 8 that peak is missing since its falling value sits at index 8,
    // outside; the remaining index still counts from the start of the curve.
    const Case cases[] = {
        {0, 0.0f, 0, 10, {{4, 8.0f}, {1, 4.0f}, {7, 2.5f}}, "every candidate, highest first"},
        {2, 0.0f, 0, 10, {{4, 8.0f}, {1, 4.0f}}, "cut to the maximum count"},
        {0, 3.0f, 0, 10, {{4, 8.0f}, {1, 4.0f}}, "the falling value below the threshold"},
        {0, 0.0f, 3, 8, {{4, 8.0f}}, "only the range from start to end"},
        {0, 0.0f, -4, 3, {{1, 4.0f}}, "a start below 0 reads from 0"},
        {0, 0.0f, 5, 5, {}, "an empty range"},
    };
    for (const Case& c : cases) {
        PeakFinder finder;
        finder.maxPeaks.set(c.maxPeaks);
        finder.threshold.set(c.threshold);
        finder.start.set(c.start);
        finder.setData(curve.data(), c.end);
        finder.findPeaks();
        expectPeaks(finder, c.peaks, c.catches);
    }
}

TEST(PeakFinder, aCloseLaterPeakReplacesAnEarlierOneOnlyWhenItIsHigher) {
    struct Case {
        std::vector<float> curve;
        std::vector<Expected> peaks;
        const char* catches;
    };
    // Heights less half the mean of the last three values before the falling one.
    const Case cases[] = {
        {{0.0f, 5.0f, 4.0f, 6.0f, 5.5f, 1.0f}, {{3, 5.5f - 0.5f * 15.0f / 3.0f}}, "the later peak replaces"},
        {{0.0f, 6.0f, 4.0f, 6.5f, 5.5f, 1.0f}, {{1, 4.0f - 0.5f * 6.0f / 3.0f}}, "the later peak is dropped"},
        {{0.0f, 6.0f, 4.0f, 0.0f, 0.0f, 7.0f, 6.0f},
         {{5, 6.0f - 0.5f * 7.0f / 3.0f}, {1, 4.0f - 0.5f * 6.0f / 3.0f}},
         "peaks far enough apart"},
    };
    // The first two rows differ only in their two tops. The later falling value, 5.5, lies above
    // the earlier top of 5 in the first and below the 6 in the second.
    for (const Case& c : cases) {
        PeakFinder finder;
        finder.minDistance.set(3);
        finder.setData(c.curve.data(), static_cast<std::int32_t>(c.curve.size()));
        finder.findPeaks();
        expectPeaks(finder, c.peaks, c.catches);
    }

    // With a distance of 1 every candidate stays, side by side.
    const std::vector<float> alternating = {0.0f, 2.0f, 1.0f, 3.0f, 2.0f, 4.0f, 3.0f};
    // The distance is left at its default, and the heights are the plain falling values 3, 2 and 1
    // with no mean taken off.
    PeakFinder finder;
    finder.setData(alternating.data(), 7);
    finder.findPeaks();
    expectPeaks(finder, {{5, 3.0f}, {3, 2.0f}, {1, 1.0f}}, "distance 1");
}

TEST(PeakFinder, comparesAbsoluteValuesWhenAskedAndSurvivesBadCurves) {
    const std::vector<float> negative = {0.0f, -5.0f, -4.0f, 0.0f};
    PeakFinder finder;
    finder.setData(negative.data(), 4);
    finder.findPeaks();
    EXPECT_TRUE(finder.peaks().empty()) << "no rise in the signed values";
    // The data stays set, so only the setting changes before the second search, which reads the
    // curve as 0, 5, 4, 0.
    finder.useMagnitude.set(true);
    finder.findPeaks();
    expectPeaks(finder, {{1, 4.0f}}, "magnitudes");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN at index 3 and every seventh after it, among whole numbers from 0 to 10. Comparisons
    // with NaN are false, so the test asks only that the search ends and still finds peaks.
    std::vector<float> withNaN(64, 0.0f);
    for (std::size_t i = 0; i < withNaN.size(); ++i)
        withNaN[i] = i % 7 == 3 ? nan : static_cast<float>((i * 37) % 11);
    finder.minDistance.set(4);
    finder.setData(withNaN.data(), 64);
    finder.findPeaks();
    EXPECT_FALSE(finder.peaks().empty());

    // Without data the count of 10 must not be used, and the peaks from the search before must be
    // gone.
    finder.setData(nullptr, 10);
    finder.findPeaks();
    EXPECT_TRUE(finder.peaks().empty());
}
