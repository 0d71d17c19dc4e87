/*
 * Checks a real FFT against direct sums in double where the size allows them, and against its own
 * round trip at larger sizes. Random inputs are exact in float, so the transform and the reference
 * work on the same numbers. The data sits in aligned arrays whose guard values reveal writes past
 * the end, and most comparisons scale their tolerance by the largest expected value. Further cases
 * cover accepted sizes, refused pointers, and agreement between the SSE2 and AVX2 kernels.
 */
#include "dravenlit/dsp/RealFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace {

/** n floats, 32-byte aligned, with room for an off-by-one view and guard floats past the end. */
class AlignedArray {
public:
    static constexpr float kGuard = -2718.28f;
    // Reaching a 32-byte boundary takes at most 7 of the 16 spare floats, which leaves at least 9
    // guards behind the data. From 16 bytes past a boundary, start moves on by 4 floats. It points
    // into this object's own storage, so pass the array by reference: a copy's start would still
    // point into the original.
    explicit AlignedArray(int size) : n(size), storage(static_cast<std::size_t>(size + 8 + 8), kGuard) {
        const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
        start = storage.data() + ((32 - address % 32) % 32) / sizeof(float);
        std::fill(start, start + n, 0.0f);
    }
    float* data() { return start; }
    float& operator[](int i) { return start[i]; }
    bool guardsIntact() const {
        return std::all_of(start + n, start + n + 4, [](float v) { return v == kGuard; });
    }

private:
    int n;
    std::vector<float> storage;
    float* start;
};

/** Packed spectrum in double: real parts of bins 0 .. n/2 - 1, Nyquist at n/2, then the imaginary parts of
   the transform with kernel e^(+2 pi i k t / n). */
std::vector<double> packedDft(const std::vector<double>& x) {
    const std::size_t n = x.size();
    std::vector<double> packed(n);
    // For n = 16, the real parts of bins 0 to 8 fill slots 0 to 8 and the imaginary parts of bins
    // 1 to 7 fill slots 9 to 15. Bins 0 and n/2 have no imaginary part for real input, so n values
    // are enough.
    for (std::size_t k = 0; k <= n / 2; ++k) {
        double re = 0, im = 0;
        for (std::size_t t = 0; t < n; ++t) {
            // Reducing k * t modulo n leaves sine and cosine unchanged and keeps the angle below
            // one turn, where a double resolves it more finely.
            const double angle =
                2 * std::numbers::pi * static_cast<double>((k * t) % n) / static_cast<double>(n);
            re += x[t] * std::cos(angle);
            im += x[t] * std::sin(angle);
        }
        packed[k] = re;
        if (k > 0 && k < n / 2) packed[n / 2 + k] = im;
    }
    return packed;
}

/** n times the samples whose packed spectrum is given: the real inverse, in double. */
std::vector<double> unscaledInverse(const std::vector<double>& packed) {
    const std::size_t n = packed.size();
    std::vector<double> x(n);
    for (std::size_t t = 0; t < n; ++t) {
        // Bins 0 and n/2 have no mirror image and count once; the cosine of bin n/2 alternates
        // between 1 and -1 with t.
        double sum = packed[0] + (t % 2 ? -packed[n / 2] : packed[n / 2]);
        for (std::size_t k = 1; k < n / 2; ++k) {
            const double angle =
                2 * std::numbers::pi * static_cast<double>((k * t) % n) / static_cast<double>(n);
            // The factor 2 accounts for the conjugate bin n - k. The sine is added because the
            // imaginary part was stored with the +i kernel, which the inverse undoes with -i.
            sum += 2 * (packed[k] * std::cos(angle) + packed[n / 2 + k] * std::sin(angle));
        }
        x[t] = sum;
    }
    return x;
}

std::vector<double> randomValues(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1, 1);
    std::vector<double> values(static_cast<std::size_t>(n));
    for (double& v : values)
        v = static_cast<float>(uniform(random)); // exactly representable in the float input
    return values;
}

// The tolerance is absolute but follows the largest expected value, and never drops below 2e-6; a
// largest value of 16384 allows about 0.033. A failed ASSERT leaves only this helper, so the
// calling test continues.
void expectClose(AlignedArray& got, const std::vector<double>& expected) {
    double scale = 1;
    for (double v : expected)
        scale = std::max(scale, std::fabs(v));
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(got[static_cast<int>(i)], expected[i], 2e-6 * scale) << "at " << i;
    EXPECT_TRUE(got.guardsIntact());
}

// The direct sums take about n squared steps, which keeps these sizes small. Both even and odd
// powers of two are present.
constexpr int kSizes[] = {16, 32, 64, 128, 256, 1024, 2048};

} // namespace

TEST(RealFft, acceptsOnlyPowersOfTwoFromSixteen) {
    struct SizeCase {
        int size;
        bool accepted;
        const char* catches;
    };
    const SizeCase cases[] = {
        {16, true, "the smallest size"},
        {4096, true, "a usual size"},
        {8, false, "too small for the opening passes"},
        {0, false, "zero"},
        {-16, false, "negative"},
        {24, false, "not a power of two"},
        {1 << 24, true, "the largest plan"},
        {1 << 25, false, "the next power of two beyond the largest plan"},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const auto fft = RealFft::create(c.size);
        EXPECT_EQ(fft.has_value(), c.accepted);
        if (fft) {
            EXPECT_EQ(fft->size(), c.size);
        }
    }
}

TEST(RealFft, forwardGivesThePackedSpectrumOfTheDirectDft) {
    for (int n : kSizes) {
        SCOPED_TRACE(testing::Message() << "n " << n);
        auto fft = RealFft::create(n);
        ASSERT_TRUE(fft);
        const auto x = randomValues(n, static_cast<unsigned>(n));
        AlignedArray samples(n), spectrum(n);
        for (int i = 0; i < n; ++i)
            samples[i] = static_cast<float>(x[static_cast<std::size_t>(i)]);
        ASSERT_TRUE(fft->forward(samples.data(), spectrum.data()));
        expectClose(spectrum, packedDft(x));
    }
}

TEST(RealFft, anImpulseAtOneStoresPlusSineInTheImaginaryPart) {
    // Bin 1 of an impulse at t = 1 is e^(-2 pi i / n) in the usual DFT: the packed form holds +sin.
    constexpr int n = 16;
    // Bin k of this impulse is e^(+2 pi i k / 16). Bin 1 is about 0.9239 + 0.3827i, with the
    // imaginary part in slot 8 + 1 = 9. Of the three values checked, only that one tells the
    // kernel's sign.
    auto fft = RealFft::create(n);
    AlignedArray samples(n), spectrum(n);
    samples[1] = 1.0f;
    ASSERT_TRUE(fft->forward(samples.data(), spectrum.data()));
    EXPECT_NEAR(spectrum[n / 2 + 1], std::sin(2 * std::numbers::pi / n), 1e-7);
    EXPECT_NEAR(spectrum[1], std::cos(2 * std::numbers::pi / n), 1e-7);
    EXPECT_NEAR(spectrum[n / 2], -1.0, 1e-7) << "Nyquist of an impulse at an odd place";
}

TEST(RealFft, inverseGivesNTimesTheSamplesOfAPackedSpectrum) {
    for (int n : kSizes) {
        SCOPED_TRACE(testing::Message() << "n " << n);
        auto fft = RealFft::create(n);
        // The slots are independent, so any n real numbers form a valid packed spectrum. Testing
        // the inverse alone catches errors that would cancel out in a round trip.
        const auto packed = randomValues(n, static_cast<unsigned>(3 * n));
        AlignedArray spectrum(n), samples(n);
        for (int i = 0; i < n; ++i)
            spectrum[i] = static_cast<float>(packed[static_cast<std::size_t>(i)]);
        ASSERT_TRUE(fft->inverse(spectrum.data(), samples.data()));
        expectClose(samples, unscaledInverse(packed));
    }
}

TEST(RealFft, inverseOfForwardIsNTimesTheInputInPlaceOrNot) {
    for (int n : {16, 64, 4096, 16384}) {
        for (int inPlace = 0; inPlace < 2; ++inPlace) {
            SCOPED_TRACE(testing::Message() << "n " << n << (inPlace ? ", in place" : ""));
            auto fft = RealFft::create(n);
            const auto x = randomValues(n, 99);
            AlignedArray samples(n), spectrum(n), back(n);
            for (int i = 0; i < n; ++i)
                samples[i] = static_cast<float>(x[static_cast<std::size_t>(i)]);
            // With one array as both input and output, a pass that read a value after overwriting
            // it would spoil the round trip.
            if (inPlace) {
                for (int i = 0; i < n; ++i)
                    back[i] = samples[i];
                ASSERT_TRUE(fft->forward(back.data(), back.data()));
                ASSERT_TRUE(fft->inverse(back.data(), back.data()));
            } else {
                ASSERT_TRUE(fft->forward(samples.data(), spectrum.data()));
                ASSERT_TRUE(fft->inverse(spectrum.data(), back.data()));
            }
            std::vector<double> expected(x);
            for (double& v : expected)
                v *= n;
            expectClose(back, expected);
        }
    }
}

TEST(RealFft, refusesNullOrMisalignedArraysAndWritesNothing) {
    constexpr int n = 64;
    auto fft = RealFft::create(n);
    AlignedArray samples(n), spectrum(n);
    // Both arrays start at 0.5, so a write by a refused call would show. Offsets of 1 and 2 floats
    // are 4 and 8 bytes off the boundary.
    for (int i = 0; i < n; ++i)
        samples[i] = spectrum[i] = 0.5f;
    EXPECT_FALSE(fft->forward(samples.data() + 1, spectrum.data()));
    EXPECT_FALSE(fft->forward(samples.data(), spectrum.data() + 1));
    EXPECT_FALSE(fft->forward(nullptr, spectrum.data()));
    EXPECT_FALSE(fft->inverse(spectrum.data(), samples.data() + 2));
    EXPECT_FALSE(fft->inverse(nullptr, samples.data()));
    EXPECT_FALSE(fft->inverse(spectrum.data(), nullptr));
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(samples[i], 0.5f);
        ASSERT_EQ(spectrum[i], 0.5f);
    }
    ASSERT_TRUE(fft->forward(samples.data(), spectrum.data())) << "still usable";
    // Bin 0 is the plain sum: 64 samples of 0.5.
    EXPECT_FLOAT_EQ(spectrum[0], 32.0f);
}

TEST(RealFft, widerFormsStayWithinTheirToleranceOfTheSse2Form) {
    if (wave::widestKernelForm() < wave::KernelForm::avx2)
        GTEST_SKIP() << "the processor has no AVX2 with FMA";
    for (int n : {64, 1024, 4096, 16384, 65536}) {
        SCOPED_TRACE(testing::Message() << "n " << n);
        auto plain = RealFft::create(n, wave::KernelForm::sse2);
        auto fused = RealFft::create(n, wave::KernelForm::avx2);
        ASSERT_EQ(fused->form(), wave::KernelForm::avx2);
        const auto x = randomValues(n, 7);
        AlignedArray samples(n), expected(n), got(n);
        for (int i = 0; i < n; ++i)
            samples[i] = static_cast<float>(x[static_cast<std::size_t>(i)]);
        // The same random values serve as samples going forward and as a packed spectrum going
        // back.
        for (int direction = 0; direction < 2; ++direction) {
            SCOPED_TRACE(direction ? "inverse" : "forward");
            if (direction) {
                ASSERT_TRUE(plain->inverse(samples.data(), expected.data()));
                ASSERT_TRUE(fused->inverse(samples.data(), got.data()));
            } else {
                ASSERT_TRUE(plain->forward(samples.data(), expected.data()));
                ASSERT_TRUE(fused->forward(samples.data(), got.data()));
            }
            // Fused multiply-add rounds once where separate operations round twice, so the results
            // need not match bit for bit. The error is measured against the largest output,
            // because a small value can carry rounding error from much larger terms.
            float largest = 0;
            for (int i = 0; i < n; ++i)
                largest = std::max(largest, std::fabs(expected[i]));
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(got[i], expected[i], 1e-6 * largest) << "at " << i;
            EXPECT_TRUE(got.guardsIntact());
        }
    }
}
