/*
 * Holds the SSE kernels to their scalar references by running both on the same seeded random
 * input. Buffers start at two offsets, and guard floats behind the data reveal writes past the
 * end. The dot product is compared within a tolerance, as the order of summing changes its
 * rounding; the other kernels must match exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kv70/framework/interface/ConverterKernels.h"

using namespace Zh::Trel;

namespace {

// An SSE register holds four floats, so these counts cover nothing, less than one register, exact
// multiples and remainders: 5 leaves one float over, 4099 leaves three.
constexpr std::uint32_t kCounts[] = {0, 1, 3, 4, 5, 255, 256, 257, 4099};
constexpr std::size_t kGuard = 8;
// Lies outside the -1 to 1 range of the random samples, so no sample can be mistaken for a guard.
constexpr float kGuardValue = -12345.0f;
constexpr float kTolerance = 1e-5f; // relative to the sum of magnitudes

/** count floats at an offset of 0 or 1 from a 16-byte boundary, with guard floats behind them. */
struct Buffer {
    // Fills everything with guards first and then overwrites the data part. Three floats at offset
    // 1 make 16 in storage: samples at 1 to 3, guards from 4 to 15. Equal seeds give equal
    // contents, which the tests use to start both kernels from the same state.
    Buffer(std::uint32_t count, std::size_t offset, unsigned seed)
        : storage(count + offset + kGuard + 4), start(offset) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (float& x : storage)
            x = kGuardValue;
        for (std::uint32_t i = 0; i < count; ++i)
            data()[i] = d(random);
        end = count;
    }
    float* data() { return storage.data() + start; }
    // Looks behind the data only; the float skipped by an offset of 1 is not checked.
    bool guardsIntact() const {
        for (std::size_t i = start + end; i < storage.size(); ++i)
            if (storage[i] != kGuardValue) return false;
        return true;
    }
    std::vector<float> storage;
    std::size_t start;
    std::size_t end = 0;
};

TEST(ConverterKernels, sseDotProductAndScaledAddMatchTheirReferences) {
    for (const std::uint32_t count : kCounts) {
        for (const std::size_t offset : {std::size_t{0}, std::size_t{1}}) {
            SCOPED_TRACE(testing::Message() << count << " floats at offset " << offset);
            Buffer a(count, offset, 1), b(count, offset, 2);
            double magnitude = 0;
            for (std::uint32_t i = 0; i < count; ++i)
                magnitude += std::fabs(a.data()[i] * b.data()[i]);
            // The tolerance scales with the sum of magnitudes because products of opposite sign
            // can cancel to a result near zero. The added 1 keeps it above zero for an empty
            // input.
            EXPECT_NEAR(sse::dotProduct(a.data(), b.data(), count), scalar::dotProduct(a.data(), b.data(), count),
                        kTolerance * (magnitude + 1));
            Buffer sseAcc(count, offset, 3), scalarAcc(count, offset, 3);
            sse::addScaled(sseAcc.data(), b.data(), 0.37f, count);
            scalar::addScaled(scalarAcc.data(), b.data(), 0.37f, count);
            // Every element has its own multiply and add with no running sum, so exact equality
            // can be asked for.
            for (std::uint32_t i = 0; i < count; ++i)
                ASSERT_EQ(sseAcc.data()[i], scalarAcc.data()[i]) << i;
            EXPECT_TRUE(sseAcc.guardsIntact()) << "nothing past the count is written";
            EXPECT_TRUE(a.guardsIntact() && b.guardsIntact());
        }
    }
}

TEST(ConverterKernels, sseShiftMatchesTheReference) {
    for (const std::uint32_t length : {4u, 8u, 12u, 16u, 256u}) {
        for (const std::size_t offset : {std::size_t{0}, std::size_t{1}}) {
            SCOPED_TRACE(testing::Message() << length << " floats at offset " << offset);
            Buffer sseHistory(length, offset, 6), scalarHistory(length, offset, 6);
            sse::shiftIn(sseHistory.data(), length, 0.5f);
            scalar::shiftIn(scalarHistory.data(), length, 0.5f);
            for (std::uint32_t i = 0; i < length; ++i)
                ASSERT_EQ(sseHistory.data()[i], scalarHistory.data()[i]) << i;
            // Checks the value itself and not just agreement with the reference: the new sample
            // must stand at the end.
            EXPECT_EQ(sseHistory.data()[length - 1], 0.5f);
            EXPECT_TRUE(sseHistory.guardsIntact());
        }
    }
}

TEST(ConverterKernels, sseWeightsMatchTheReferenceOnBothSidesOfASplit) {
    for (const std::uint32_t order : {3u, 5u}) {
        for (const std::uint32_t groups : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "order " << order << ", " << groups << " groups");
            Buffer table(groups * weightGroupFloats(order), 0, 4);
            for (std::uint32_t g = 0; g < groups; ++g) {
                // The splits follow the 8 * (order + 1) coefficients of their group, at float 32
                // for order 3 and 48 for order 5. They replace random values there.
                float* splits = table.data() + g * weightGroupFloats(order) + 8 * (order + 1);
                // No phase reaches 2.0, so that weight stays on one side throughout, while 0.5 is
                // also a phase and tests the tie.
                const float kSplits[] = {0.25f, 2.0f, 0.5f, 0.75f};
                std::copy(kSplits, kSplits + 4, splits);
            }
            // Phases on both sides of the splits, in runs of every length the kernel takes together and apart.
            const float kPhases[] = {0.0f, 0.3f, 0.5f, 0.9999f, 1.0f, 0.1f, 0.2f, 0.26f, 0.6f};
            // Growing prefixes of the phases give every count from 0 to 9. Around the split at
            // 0.25 the full list falls into runs of 1, 4, 2 and 2.
            for (std::uint32_t count = 0; count <= std::size(kPhases); ++count) {
                // Four weights per group and phase, up to 3 * 4 * 9 = 108.
                Buffer sseWeights(groups * 4 * count, 0, 5), scalarWeights(groups * 4 * count, 0, 5);
                sse::evaluateWeights(table.data(), groups, order, kPhases, count, sseWeights.data());
                scalar::evaluateWeights(table.data(), groups, order, kPhases, count, scalarWeights.data());
                for (std::uint32_t i = 0; i < groups * 4 * count; ++i)
                    ASSERT_EQ(sseWeights.data()[i], scalarWeights.data()[i]) << count << " phases, weight " << i;
                EXPECT_TRUE(sseWeights.guardsIntact());
            }
        }
    }
}

} // namespace
