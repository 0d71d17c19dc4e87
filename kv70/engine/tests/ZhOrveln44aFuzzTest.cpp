// Random parameter values (NaN, infinities and far out of range among them), random inputs, block sizes and
// channel configurations from a fixed seed: the model's output stays finite and bounded, a configuration it
// cannot adapt leaves the outputs untouched, and the block path never allocates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "kv70/engine/CMarlintAmp_ZhOrveln.h"
#include "kv70/platform/tests/AllocationCounter.h"

using Zh::VARN96::DSP::CMarlintAmp_ZhOrveln44a;

namespace {
constexpr unsigned kSeed = 0x4B563730;
constexpr int kRounds = 300;
constexpr int kMaxFrames = 1100;

// Seven of the ten equally likely draws pick an odd value; the other three give an ordinary one in
// 0..1.
float oddValue(std::mt19937& random) {
    constexpr float kOdd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, -0.5f, 1.5f};
    std::uniform_int_distribution<int> pick(0, 9);
    const int k = pick(random);
    if (k < 7) return kOdd[k];
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
}
} // namespace

TEST(ZhOrveln44aFuzz, staysFiniteBoundedAndAllocationFree) {
    std::mt19937 random(kSeed);
    CMarlintAmp_ZhOrveln44a model;
    model.configure(2, 2);
    model.prepare();
    // Eight buffers are supplied although at most three channels are configured per side.
    std::vector<std::vector<float>> in(8, std::vector<float>(kMaxFrames)), out = in;
    std::vector<float*> inputs(8), outputs(8);
    for (int round = 0; round < kRounds; ++round) {
        const int parameter = std::uniform_int_distribution<int>(0, CMarlintAmp_ZhOrveln44a::kParameterCount - 1)(random);
        // One parameter changes per round and the model is kept, so odd values pile up across
        // parameters over the run.
        model.parameterList()[parameter].setValue(oddValue(random));
        const int inputCount = std::uniform_int_distribution<int>(1, 3)(random);
        const int outputCount = std::uniform_int_distribution<int>(1, 3)(random);
        ASSERT_TRUE(model.configure(inputCount, outputCount));
        // Equal counts, or one channel on either side, can be adapted. That leaves 2 to 3 and 3 to
        // 2, which configure() still accepts but processBlock() must answer by writing nothing.
        const bool isAdaptable = inputCount == outputCount || inputCount == 1 || outputCount == 1;
        // Zero frames is a legal draw, so an empty block is covered too.
        const int frames = std::uniform_int_distribution<int>(0, kMaxFrames)(random);
        std::uniform_real_distribution<float> sample(-4.0f, 4.0f);
        for (int c = 0; c < 8; ++c) {
            for (float& x : in[static_cast<std::size_t>(c)]) x = sample(random);
            // The marker lies above the bound of 1000 tested below, so a sample left unwritten in
            // an adaptable round fails as surely as a runaway one.
            for (float& x : out[static_cast<std::size_t>(c)]) x = 12345.0f;
            inputs[static_cast<std::size_t>(c)] = in[static_cast<std::size_t>(c)].data();
            outputs[static_cast<std::size_t>(c)] = out[static_cast<std::size_t>(c)].data();
        }
        // A single NaN sample must not lodge in the recursive state: the model is reset only every
        // 29th round, so later rounds would show it.
        if (round % 17 == 0) in[0][0] = std::numeric_limits<float>::quiet_NaN();
        if (round % 29 == 0) model.reset();
        // Counting encloses processBlock() alone, because the test's own messages and setup may
        // allocate.
        allocation_test::startCounting();
        model.processBlock(inputs.data(), outputs.data(), frames, 1.0f, nullptr, 0);
        const allocation_test::Counted counted = allocation_test::stopCounting();
        ASSERT_EQ(counted.total, 0u) << "round " << round;
        // A stereo model fills two outputs; a third is the host's to fill.
        for (int c = 0; c < std::min(outputCount, 2); ++c)
            for (int i = 0; i < frames; ++i) {
                const float y = out[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
                if (!isAdaptable) {
                    ASSERT_EQ(y, 12345.0f) << "round " << round;
                    continue;
                }
                ASSERT_TRUE(std::isfinite(y) && std::fabs(y) < 1000.0f) << "round " << round << ": " << y;
            }
    }
}
