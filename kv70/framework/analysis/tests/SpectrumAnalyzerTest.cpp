/*
 * Compares the analyzer's spectra with reference magnitudes computed for the same stretch of
 * input, then checks the window table, refused sizes and setup on several threads. The analyzer
 * must be set up before it analyses; its result is the number of spectra written, 0 when it is not
 * prepared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "AnalysisTesting.h"
#include "kv70/framework/analysis/SpectrumAnalyzer.h"

namespace {

using namespace kv70::analysis::testing;

using Qaln::COMP::SpectrumAnalyzer;

// Repeatable noise: the same seed gives the same signal on each run.
std::vector<float> noiseFrames(int frames, unsigned seed) {
    std::vector<float> signal(static_cast<std::size_t>(frames));
    unsigned state = seed;
    for (float& v : signal) {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly; dividing by 2^23 and taking 1 away gives values
        // from -1 up to just below 1.
        v = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
    return signal;
}

TEST(SpectrumAnalyzer, cutsSpectraApartAndPadsWithZerosPastTheInput) {
    struct Case {
        int frames;
        int spectra;
        bool normalize;
    };
    constexpr int kHalf = 64;
    constexpr int kN = 2 * kHalf;
    for (const Case& c : {Case{kN, 1, false}, Case{100, 1, false}, Case{3 * kN, 3, true}, Case{300, 2, false}}) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.spectra << " spectra");
        SpectrumAnalyzer analyzer;
        ASSERT_TRUE(analyzer.setup(kHalf, c.spectra, false));
        const std::vector<float> input = noiseFrames(c.frames, 7);
        std::vector<std::vector<float>> outputs(static_cast<std::size_t>(c.spectra), std::vector<float>(kHalf));
        std::vector<float*> pointers;
        for (auto& output : outputs)
            pointers.push_back(output.data());
        ASSERT_EQ(analyzer.analyze(input.data(), pointers.data(), c.frames, c.normalize), c.spectra);
        // 300 frames in 2 spectra start at 0 and 150, so frames 128 to 149 belong to neither; 384
        // in 3 lie end to end.
        const int distance = c.frames / c.spectra;
        for (int s = 0; s < c.spectra; ++s) {
            const int start = s * distance;
            // The end is held to the input: with 100 frames the reference gets 100, and the other
            // 28 of the transform count as zeros.
            std::vector<float> frames(input.begin() + start, input.begin() + std::min(start + kN, c.frames));
            std::vector<float> expected = magnitudesOf(frames, kN);
            if (c.normalize)
                for (float& v : expected)
                    v *= 2.0f / kN;
            expectSpectraNear(outputs[static_cast<std::size_t>(s)], expected);
        }
    }
}

TEST(SpectrumAnalyzer, windowsWithHammingAndRefusesEmptySizes) {
    SpectrumAnalyzer analyzer;
    ASSERT_TRUE(analyzer.setup(8, 1, true));
    const float* window = analyzer.windowTable();
    EXPECT_NEAR(window[0], 0.08f, 1e-7f);
    EXPECT_NEAR(window[15], 0.08f, 1e-6f);
    // The 16 points span 15 steps, so both ends are 0.54 - 0.46 = 0.08. Point 5 lies at 120
    // degrees, where the cosine is -0.5 and the value 0.77.
    EXPECT_NEAR(window[5], 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * 5.0 / 15.0), 1e-7);
    // The analyzer was prepared above, so a refused setup must also undo the earlier one.
    for (auto [half, spectra] : {std::pair{0, 1}, std::pair{8, 0}, std::pair{-4, 1}}) {
        EXPECT_FALSE(analyzer.setup(half, spectra, true));
        EXPECT_FALSE(analyzer.isPrepared());
        float* none = nullptr;
        EXPECT_EQ(analyzer.analyze(nullptr, &none, 16, false), 0);
    }
}

// Setups and destructions of 32, 64 and 128 bins overlap across four threads, with and without the
// window.
TEST(SpectrumAnalyzer, instancesOnManyThreadsPlanUnderOneLock) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 20; ++i) {
                SpectrumAnalyzer analyzer;
                ASSERT_TRUE(analyzer.setup(32 << (i % 3), 1, i % 2 == 0));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace
