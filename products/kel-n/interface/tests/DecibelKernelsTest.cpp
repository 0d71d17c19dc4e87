/*
 * Checks the decibel-to-gain conversion in two forms, the kernel and its scalar reference. Known
 * values pin both to the right curve and to its limits at extreme levels. Random levels then
 * require the two to agree in every bit, with guard elements around the output to reveal stray
 * writes. The last test covers counts that leave nothing to convert.
 */
#include "products/kel-n/interface/DecibelKernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// The tolerance is absolute, so it is scaled to the expected gain: 5e32 beside 2.4e38, and 0 where
// the result must be exact.
struct ValueCase {
    float decibels;
    float expected;
    float tolerance;
    const char* catches;
};

TEST(DecibelKernels, convertsDecibelsToGainsAndClampsTheExponent) {
    const ValueCase cases[] = {
        {0.0f, 1.0f, 0.0f, "0 dB is exactly 1: the polynomial's constant term and 2^0"},
        {20.0f, 10.0f, 1e-5f, "the decade: ln 10 / 20 per dB"},
        {-6.0206f, 0.5f, 1e-6f, "a negative level: the floor rounds towards minus infinity"},
        {6.0f, 1.9952623f, 1e-6f, "+6 (a decay sum of +1 octave) gives 10^0.3"},
        {-6.0f, 0.5011872f, 1e-6f, "-6 (a decay sum of -1 octave) gives 10^-0.3"},
        // e^88.37626 of the float nearest to 88.37626: 2.40614e38, a few millionths below the decimal's.
        {1000.0f, 2.4061464e38f, 5e32f, "the exponent clamps at +88.37626 instead of overflowing"},
        {-1000.0f, 0.0f, 0.0f, "far below: 2^-127 is built with a zero exponent field"},
        {-762.0f, 0.0f, 0.0f, "just below -761.6 dB the power of two is already 0"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.catches);
        for (const bool reference : {false, true}) {
            // No gain is negative, so a call that writes nothing fails even the cases that expect
            // 0.
            float out = -1.0f;
            if (reference)
                reverb::scalar::decibelsToGain(&c.decibels, &out, 1);
            else
                reverb::decibelsToGain(&c.decibels, &out, 1);
            EXPECT_NEAR(out, c.expected, c.tolerance)
                << (reference ? "reference" : "kernel") << " at " << c.decibels;
            EXPECT_TRUE(std::isfinite(out));
        }
    }
    // -761 dB is 2^-126.4, which rounds to the exponent -126, the lowest of a normal float; -762
    // dB is 2^-126.57 and rounds to -127.
    float low = -761.0f, out = 0.0f;
    reverb::decibelsToGain(&low, &out, 1);
    EXPECT_GT(out, 0.0f) << "-761 dB is still above the zero-field exponent";
}

// Every kernel count, aligned and one float off; guards past the count must stay untouched, so that an array
// of exactly count elements (the decay factors: width + 4) is never written past its end.
TEST(DecibelKernels, matchesItsReferenceBitForBitAndWritesNothingPastTheCount) {
    constexpr int kGuard = 8;
    // The source's guards hold this too: read as a level it would give the clamped top gain, so a
    // pass that runs on too far changes the guard it writes.
    constexpr float kGuardValue = 12345.0f;
    std::mt19937 random(20261219);
    // Wide enough to pass both limits, near +767.6 dB and -761.6 dB.
    std::uniform_real_distribution<float> level(-900.0f, 900.0f);
    // 256 divides evenly by any power-of-two block up to its own size, 255 leaves the longest
    // possible tail and 257 a single element.
    for (const int count : {0, 1, 2, 3, 4, 5, 255, 256, 257, 605, 4099}) {
        for (const int offset : {0, 1}) {
            for (const bool inPlace : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "count " << count << " offset " << offset << " in place " << inPlace);
                std::vector<float> source(static_cast<std::size_t>(offset + count + kGuard), kGuardValue);
                for (int i = 0; i < count; ++i)
                    source[static_cast<std::size_t>(offset + i)] = level(random);
                std::vector<float> kernel = inPlace ? source : std::vector<float>(source.size(), kGuardValue);
                std::vector<float> reference = kernel;
                reverb::decibelsToGain(source.data() + offset, kernel.data() + offset, count);
                reverb::scalar::decibelsToGain(source.data() + offset, reference.data() + offset, count);
                for (int i = 0; i < count; ++i) {
                    const auto at = static_cast<std::size_t>(offset + i);
                    // Comparing bits is stricter than comparing floats, which would take 0 and -0
                    // as equal.
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(kernel[at]),
                              std::bit_cast<std::uint32_t>(reference[at]))
                        << "element " << i << " of " << source[at] << " dB";
                }
                for (int i = 0; i < kGuard; ++i) {
                    const auto at = static_cast<std::size_t>(offset + count + i);
                    EXPECT_EQ(kernel[at], inPlace ? source[at] : kGuardValue) << "guard " << i;
                    EXPECT_EQ(reference[at], inPlace ? source[at] : kGuardValue) << "reference guard " << i;
                }
                // Only with an offset of 1 does element 0 lie outside the converted range; with 0
                // it is the first result.
                if (offset == 1) {
                    EXPECT_EQ(kernel[0], inPlace ? source[0] : kGuardValue) << "nothing before the array";
                }
            }
        }
    }
}

// 5 dB would become a gain of about 1.78, so even one converted element shows.
TEST(DecibelKernels, aCountOfZeroOrLessTouchesNothing) {
    float value = 5.0f;
    for (const int count : {0, -1, -4}) {
        reverb::decibelsToGain(&value, &value, count);
        reverb::scalar::decibelsToGain(&value, &value, count);
        EXPECT_EQ(value, 5.0f) << count;
    }
}

} // namespace
