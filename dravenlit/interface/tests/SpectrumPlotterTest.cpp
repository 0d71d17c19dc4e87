/*
 * Pushes levels through the presenter and plotter chain and checks the graph values that come out.
 * A display supplies the width, a fake source or an in-memory file supplies the spectrum, and a
 * plotter turns its presenter's row into graph values, which the collision plotter combines for
 * two plotters. The order of updates matters: a presenter needs its row before buildIntensity, and
 * both plotters must be updated before the collision.
 */
#include "dravenlit/interface/SpectrumPlotter.h"

#include "DisplayFakes.h"
#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/interface/CollisionSpectrumPlotter.h"
#include "dravenlit/interface/FrequencySpectrumDisplay.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using displays::testing::FakeSpectrum;
using gui::testing::FakeInterface;

struct IntensityCase {
    float level;
    float expected;
    const char* catches;
};
// With a range of -60 to 0, -30 lies halfway, and 0.5 squared is 0.25; 6 and -70 lie outside and
// clamp to 1 and 0.
constexpr IntensityCase kIntensities[] = {
    {-30.0f, 0.25f, "half the range squared"},
    {6.0f, 1.0f, "above the top is full"},
    {-70.0f, 0.0f, "below the bottom is none"},
};

TEST(SpectrumPlotter, mapsLevelsToSquaredIntensity) {
    FakeInterface ui;
    FrequencySpectrumDisplay display(ui, nullptr);
    display.setSize(100.0f, 50.0f);
    for (const IntensityCase& c : kIntensities) {
        SCOPED_TRACE(c.catches);
        FakeSpectrum source(2048);
        SpectrumPlotter plotter(display, &source);
        plotter.representation.set(SpectrumPlotter::Representation::intensity);
        SpectrumPresenter& p = plotter.spectrumPresenter();
        // A file spectrum at one level: the presenter holds it without a live source.
        std::string file = "DQSP";
        const std::int32_t version = 2, n = 2048;
        file.append(reinterpret_cast<const char*>(&version), 4).append(reinterpret_cast<const char*>(&n), 4);
        for (int b = 0; b < n / 2; ++b) file.append(reinterpret_cast<const char*>(&c.level), 4);
        const float rate = 44100.0f;
        file.append(reinterpret_cast<const char*>(&rate), 4);
        // The floor must lie below the lowest case, or -70 would be raised to it and fail the
        // check on the row.
        p.floorLevel.set(-180.0f);
        BinaryMemoryReader reader(file);
        ASSERT_TRUE(p.readSpectrumFile(reader));
        p.floorLevel.set(-180.0f);
        ASSERT_TRUE(p.update(0.0f));
        const float mid = p.output()[50];
        ASSERT_NEAR(mid, c.level, 1e-3f);
        plotter.buildIntensity();
        // Graph values start with kLeadValues extra entries, so column 50 of the row sits that
        // much further on.
        EXPECT_NEAR(plotter.graphValues()[50 + SpectrumPlotter::kLeadValues], c.expected, 1e-4f);
    }
}

// The box of 2 covers a value and the one before it: out[3] is (0 + 4) / 2 = 2 and out[7] is (4 +
// 8) / 2 = 6.
TEST(SmoothRow, averagesOverABoxAndCopiesNarrowRows) {
    const float row[] = {0, 0, 0, 4, 4, 4, 4, 8, 8, 8};
    float out[10];
    smoothRow(row, out, 10, 0.5f); // box of 2
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[3], 2.0f);
    EXPECT_FLOAT_EQ(out[7], 6.0f);
    smoothRow(row, out, 10, 0.3f); // box of 1: copied
    EXPECT_FLOAT_EQ(out[3], 4.0f);
}

TEST(CollisionSpectrumPlotter, fallsToATenthWithinOneAndAHalfSecondsWhenASpectrumNearsItsFloor) {
    FakeInterface ui;
    FrequencySpectrumDisplay display(ui, nullptr);
    display.setSize(400.0f, 100.0f);
    FakeSpectrum a(2048), b(2048);
    SpectrumPlotter first(display, &a), second(display, &b);
    CollisionSpectrumPlotter collision(display, first, second);
    for (SpectrumPlotter* p : {&first, &second}) p->spectrumPresenter().smoothingWidth.set(1);
    // A peak near 1 kHz in both: prominent against its neighbourhood.
    const auto shape = [](FakeSpectrum& s, float base) {
        for (std::size_t k = 0; k < s.bins.size(); ++k) s.bins[k] = base * (k >= 44 && k <= 50 ? 30.0f : 1.0f);
        ++s.serial;
    };
    const auto frame = [&](float ms) {
        first.update(ms);
        second.update(ms);
        return collision.update(ms);
    };
    // The peak is read at its column, past the lead values.
    const std::size_t peak = static_cast<std::size_t>(display.frequencyToX(1000.0f)) + SpectrumPlotter::kLeadValues;
    shape(a, 0.01f);
    shape(b, 0.01f);
    for (int i = 0; i < 100; ++i) frame(100.0f);
    const float lit = collision.graphValues()[peak];
    // A dark collision would meet the final bound trivially, so the test first proves that it
    // lights up.
    ASSERT_GT(lit, 0.3f);
    second.spectrumPresenter().fallTime.set(0.001f);
    shape(b, 0.0f); // silence: the second spectrum falls to its floor
    b.fill(0.0f);
    for (int i = 0; i < 10; ++i) frame(20.0f); // the display falls at once, the collision follows
    // The ten 20 ms frames let the second spectrum reach its floor, so the fall is measured from
    // here, over one 1500 ms frame.
    const float start = collision.graphValues()[peak];
    frame(1500.0f);
    EXPECT_LE(collision.graphValues()[peak], start * 0.1f + 1e-4f);
}

} // namespace
