#include "products/pelm-eq/Biquad.h"
#include "products/pelm-eq/tests/PelmTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

using pelm::Biquad;
using namespace pelm::testing;

constexpr double kSectionRate = 48000.0;

/** The section's gain in dB at hz, measured on a sine it plays. */
double measuredDb(Biquad& section, double hz) {
    section.clear();
    return gainDbAt(hz, kSectionRate, [&](const std::vector<double>& in) {
        std::vector<double> out(in.size());
        for (std::size_t n = 0; n < in.size(); ++n)
            out[n] = section.processSample(in[n]);
        return out;
    });
}

/** What the cookbook's analog prototypes fix at a probe frequency, independent of the digital formulas. */
struct DesignCase {
    std::function<void(Biquad&)> design;
    double probeHz;
    double expectedDb;
    double toleranceDb;
    const char* catches;
};

// The high- and low-pass sections meet their prototype's |H| = Q at the centre, with 1/Q = 2 sinh(ln 2 / 2 BW
// w0 / sin w0).
double passGainAtCentreDb(double hz, double bandwidth) {
    const double w0 = 2.0 * std::numbers::pi * hz / kSectionRate;
    return decibels(1.0 / (2.0 * std::sinh(std::log(2.0) / 2.0 * bandwidth * w0 / std::sin(w0))));
}

TEST(Biquad, meetsEachDesignsDefiningGainsWhenPlayed) {
    const DesignCase cases[] = {
        {[](Biquad& b) { b.designPeakingQ(1000.0, 12.0, 0.7); }, 1000.0, 12.0, 0.01,
         "a peak reaches its gain at its centre"},
        {[](Biquad& b) { b.designPeakingQ(1000.0, -9.0, 2.0); }, 1000.0, -9.0, 0.01,
         "a cut reaches its gain at its centre"},
        {[](Biquad& b) { b.designPeakingQ(1000.0, 12.0, 0.7); }, 20.0, 0.0, 0.05,
         "a peak leaves the far bass alone"},
        {[](Biquad& b) { b.designPeakingBandwidth(2000.0, 6.0, 1.0); }, 2000.0, 6.0, 0.01,
         "the bandwidth form reaches its gain at its centre"},
        {[](Biquad& b) { b.designPeakingBandwidth(2000.0, 6.0, 1.0); }, 50.0, 0.0, 0.05,
         "the bandwidth form leaves the bass alone"},
        {[](Biquad& b) { b.designLowShelf(300.0, 8.0, 1.0); }, 15.0, 8.0, 0.05,
         "a low shelf lifts the bass by its gain"},
        {[](Biquad& b) { b.designLowShelf(300.0, 8.0, 1.0); }, 300.0, 4.0, 0.01,
         "a low shelf is half way at its corner"},
        {[](Biquad& b) { b.designLowShelf(300.0, 8.0, 1.0); }, 15000.0, 0.0, 0.05,
         "a low shelf leaves the treble"},
        {[](Biquad& b) { b.designHighShelf(3000.0, -6.0, 1.0); }, 20000.0, -6.0, 0.05,
         "a high shelf cuts the treble"},
        {[](Biquad& b) { b.designHighShelf(3000.0, -6.0, 1.0); }, 3000.0, -3.0, 0.01,
         "a high shelf is half way at its corner"},
        {[](Biquad& b) { b.designHighShelf(3000.0, -6.0, 1.0); }, 40.0, 0.0, 0.05,
         "a high shelf leaves the bass"},
        {[](Biquad& b) { b.designHighPass(500.0, 1.0); }, 500.0, passGainAtCentreDb(500.0, 1.0), 0.01,
         "a high pass meets its Q at its corner"},
        {[](Biquad& b) { b.designHighPass(500.0, 1.0); }, 10000.0, 0.0, 0.05,
         "a high pass passes the treble"},
        {[](Biquad& b) { b.designLowPass(4000.0, 2.0); }, 4000.0, passGainAtCentreDb(4000.0, 2.0), 0.01,
         "a low pass meets its Q at its corner"},
        {[](Biquad& b) { b.designLowPass(4000.0, 2.0); }, 50.0, 0.0, 0.05, "a low pass passes the bass"},
    };
    for (const DesignCase& c : cases) {
        SCOPED_TRACE(c.catches);
        Biquad section;
        section.setSampleRate(kSectionRate);
        c.design(section);
        EXPECT_NEAR(measuredDb(section, c.probeHz), c.expectedDb, c.toleranceDb);
    }
}

TEST(Biquad, atZeroDecibelsLeavesTheSignalUnchangedWhateverItsQ) {
    const std::vector<double> in = sine(1234.0, kSectionRate, 4096);
    for (const double q : {0.1, 0.7, 3.0, 20.0}) {
        SCOPED_TRACE(q);
        Biquad section;
        section.setSampleRate(kSectionRate);
        section.designPeakingQ(1000.0, 0.0, q);
        for (std::size_t n = 0; n < in.size(); ++n)
            ASSERT_NEAR(section.processSample(in[n]), in[n], 1e-12) << "frame " << n;
    }
}

TEST(Biquad, isAStraightWireForEveryDesignAtFrequencyZero) {
    const std::function<void(Biquad&)> designs[] = {
        [](Biquad& b) { b.designPeakingQ(0.0, 12.0, 0.7); },
        [](Biquad& b) { b.designPeakingBandwidth(0.0, 6.0, 1.0); },
        [](Biquad& b) { b.designLowShelf(0.0, 8.0, 1.0); },
        [](Biquad& b) { b.designHighShelf(0.0, 8.0, 1.0); },
        [](Biquad& b) { b.designHighPass(0.0, 1.0); },
        [](Biquad& b) { b.designLowPass(0.0, 1.0); },
    };
    for (const auto& design : designs) {
        Biquad section;
        section.designPeakingQ(1000.0, 12.0, 0.7); // a design of its own first, which the wire replaces
        design(section);
        section.clear();
        for (const double x : {0.5, -0.25, 0.125, 1.0})
            EXPECT_EQ(section.processSample(x), x);
    }
}

TEST(Biquad, flushesOutputsBelowTheFloorToExactlyZero) {
    Biquad wire;
    EXPECT_EQ(wire.processSample(9e-16), 0.0) << "a tiny output is flushed";
    EXPECT_EQ(wire.processSample(-9e-16), 0.0) << "on both sides";
    EXPECT_EQ(wire.processSample(1.1e-15), 1.1e-15) << "an output above the floor is kept";
    EXPECT_EQ(wire.processSample(std::nan("")), 0.0) << "not a number is flushed with them";

    // A resonant section left ringing decays into the floor and stops there.
    Biquad ringing;
    ringing.setSampleRate(kSectionRate);
    ringing.designPeakingQ(100.0, 12.0, 0.7);
    double y = ringing.processSample(1.0);
    for (int n = 0; n < 200000 && y != 0.0; ++n) {
        y = ringing.processSample(0.0);
        ASSERT_TRUE(y == 0.0 || std::fabs(y) >= 1e-15) << "frame " << n;
    }
    EXPECT_EQ(y, 0.0);
}

TEST(Biquad, aRunThroughTwoSectionsPlaysEverySampleAsTheTwoPlayItOneByOne) {
    const auto designedPair = [] {
        std::array<Biquad, 2> pair;
        for (Biquad& section : pair)
            section.setSampleRate(kSectionRate);
        pair[0].designPeakingQ(250.0, 9.0, 0.55);
        pair[1].designHighShelf(4000.0, -6.0, 1.0);
        return pair;
    };
    // Noise with not a number in it and a silence long enough for the ringing to reach the floor: the
    // flush is taken inside runs too.
    std::vector<double> signal(9000);
    std::uint32_t seed = 3;
    for (double& s : signal) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    }
    signal[40] = std::nan("");
    std::fill(signal.begin() + 1000, signal.begin() + 8000, 0.0);

    std::array<Biquad, 2> oneByOne = designedPair();
    std::vector<double> expected = signal;
    for (double& s : expected)
        s = oneByOne[1].processSample(oneByOne[0].processSample(s));
    ASSERT_EQ(expected[7999], 0.0) << "the silence reaches the floor";

    std::array<Biquad, 2> inRuns = designedPair();
    std::vector<double> played = signal;
    // Runs of uneven lengths carry both states from run to run.
    constexpr std::size_t kRuns[] = {1, 7, 256, 1301};
    std::size_t at = 0;
    for (std::size_t k = 0; at < played.size(); ++k) {
        const std::size_t count = std::min(kRuns[k % std::size(kRuns)], played.size() - at);
        Biquad::processRun(inRuns[0], inRuns[1], played.data() + at, static_cast<int>(count));
        at += count;
    }
    for (std::size_t n = 0; n < signal.size(); ++n)
        ASSERT_EQ(played[n], expected[n]) << "frame " << n;
    for (std::size_t section = 0; section < 2; ++section)
        EXPECT_EQ(inRuns[section].processSample(0.5), oneByOne[section].processSample(0.5))
            << "section " << section << " left its state as one by one";
}

TEST(Biquad, clearsItsStateWhenTurnedOnFromOff) {
    Biquad section;
    section.setSampleRate(kSectionRate);
    section.designPeakingQ(1000.0, 12.0, 0.7);
    section.processSample(1.0);
    section.setEnabled(true);
    EXPECT_NE(section.processSample(0.0), 0.0) << "on to on keeps the ringing";
    section.setEnabled(false);
    section.setEnabled(true);
    EXPECT_EQ(section.processSample(0.0), 0.0) << "off to on starts silent";
}

} // namespace
