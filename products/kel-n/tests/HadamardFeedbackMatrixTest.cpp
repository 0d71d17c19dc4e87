#include "products/kel-n/HadamardFeedbackMatrix.h"

#include "dravenlit/wave/Environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

/** Plays given samples; a constant one writes only its first sample and says so, as the graph's constant
    sources do. */
class Samples : public wave::Producer {
public:
    Samples(wave::Environment& env, std::vector<float> values, bool isSame)
        : Producer(env, 0), samples(std::move(values)), isSameThroughout(isSame) {}

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        setConstant(isSameThroughout);
        std::copy_n(samples.begin(), isSameThroughout ? 1 : count, block->data());
    }

private:
    std::vector<float> samples;
    bool isSameThroughout;
};

/** The butterfly network sample by sample, widths m/2 down to 1, in the orientation of the flags. */
std::vector<std::vector<float>> reference(std::vector<std::vector<float>> x, std::int32_t flags) {
    const auto m = static_cast<std::int32_t>(x.size());
    for (std::int32_t width = m / 2; width >= 1; width /= 2)
        for (std::int32_t group = 0; group < m; group += 2 * width)
            for (std::int32_t i = 0; i < width; ++i)
                for (std::size_t n = 0; n < x[0].size(); ++n) {
                    float& lower = x[static_cast<std::size_t>(group + i)][n];
                    float& upper = x[static_cast<std::size_t>(group + i + width)][n];
                    const float sum = lower + upper;
                    const float difference = (flags & HadamardFeedbackMatrix::kUpperMinusLower) != 0
                                                 ? upper - lower
                                                 : lower - upper;
                    const bool sumUp = (flags & HadamardFeedbackMatrix::kSumToUpper) != 0;
                    lower = sumUp ? difference : sum;
                    upper = sumUp ? sum : difference;
                }
    return x;
}

// Every size the reverb uses and beyond (32 takes the block-by-block passes), every orientation, a count
// that is no multiple of four, and rows fed by a constant source and by none: exactly the butterfly network.
TEST(HadamardFeedbackMatrix, transformsEveryRowAsTheButterflyNetworkInEachOrientation) {
    constexpr std::int32_t kCount = 13;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (const std::int32_t m : {2, 4, 8, 16, 32}) {
        for (const std::int32_t flags : {0, 1, 2, 3}) {
            SCOPED_TRACE("size " + std::to_string(m) + ", flags " + std::to_string(flags));
            wave::Environment env;
            HadamardFeedbackMatrix matrix(env, m, flags);
            std::vector<std::vector<float>> x(static_cast<std::size_t>(m), std::vector<float>(kCount));
            std::vector<std::unique_ptr<Samples>> sources;
            for (std::int32_t k = 0; k < m; ++k) {
                auto& row = x[static_cast<std::size_t>(k)];
                const bool isConstant = k == 1;
                const bool isMissing = k == m - 1;
                for (float& v : row)
                    v = isMissing ? 0.0f : value(random);
                if (isConstant) std::fill(row.begin(), row.end(), row[0]);
                if (isMissing) continue;
                sources.push_back(std::make_unique<Samples>(env, row, isConstant));
                matrix.setInput(k, sources.back().get());
            }
            const std::vector<std::vector<float>> expected = reference(x, flags);
            env.advanceTick();
            for (std::int32_t k = 0; k < m; ++k) {
                const float* y = matrix.output(k).pull(kCount).data();
                for (std::int32_t n = 0; n < kCount; ++n)
                    ASSERT_EQ(y[n], expected[static_cast<std::size_t>(k)][static_cast<std::size_t>(n)])
                        << "output " << k << ", sample " << n;
            }
        }
    }
}

} // namespace
