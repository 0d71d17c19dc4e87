// The analysis display's image steps: each four-wide step against its scalar reference over a table of sizes
// with guard values past the data, and the values the display depends on (silence, the onset drop, the
// blur's coefficients and its constant image, an empty range).
#include "kv70/framework/gui/DisplayKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace display_kernels_test {

using namespace Qaln::GUI;

// Runs each four-wide image step beside its scalar twin on equal input and compares the results,
// then pins the scalar steps to values worked out by hand, so that the two cannot be wrong
// together unnoticed. Buffers come from Floats, which surrounds nothing but appends guard values;
// expectNear compares the data and then those guards. Inputs are copied before each run because
// several steps write their result over their input. This value lies far outside what the tests
// store, so a stray write shows.
constexpr float kGuard = 12345.678f;
// Two groups of four, so a loop that stores one whole group too many still lands inside the
// allocation and is seen.
constexpr std::int32_t kGuardCount = 8;

/** 16-byte aligned floats with guard values past count. */
class Floats {
public:
    // Everything starts as the guard value, the data included, so a test must fill or copy before
    // it reads.
    explicit Floats(std::int32_t valueCount) : count(valueCount) {
        // aligned_alloc wants a size that is a multiple of the alignment. A count of 1 needs 9 x 4
        // = 36 bytes, which becomes 51 & ~15 = 48.
        const std::size_t bytes =
            ((sizeof(float) * static_cast<std::size_t>(count + kGuardCount)) + 15) & ~std::size_t{15};
        data = static_cast<float*>(std::aligned_alloc(16, bytes));
        for (std::int32_t i = 0; i < count + kGuardCount; ++i)
            data[i] = kGuard;
    }
    // The destructor frees the block, so a copied object would free it a second time.
    Floats(const Floats&) = delete;
    Floats& operator=(const Floats&) = delete;
    ~Floats() { std::free(data); }
    // The same seed and range give the same values on every run; the guards are left alone.
    void fill(std::uint32_t seed, float low, float high) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> values(low, high);
        for (std::int32_t i = 0; i < count; ++i)
            data[i] = values(random);
    }
    // Copies this object's count, so the other must hold at least as many values. Guards are not
    // copied.
    void copyFrom(const Floats& other) {
        std::memcpy(data, other.data, sizeof(float) * static_cast<std::size_t>(count));
    }
    // Exact comparison is right here: the guard is stored and read back, never calculated.
    bool guardsKept() const {
        for (std::int32_t i = count; i < count + kGuardCount; ++i)
            if (data[i] != kGuard) return false;
        return true;
    }
    float* data;
    std::int32_t count;
};

// A failed ASSERT leaves only this function, so the first difference ends the comparison and skips
// the guard check, while the calling test goes on.
void expectNear(const Floats& got, const Floats& want, float tolerance) {
    for (std::int32_t i = 0; i < want.count; ++i)
        ASSERT_NEAR(got.data[i], want.data[i], tolerance) << "at " << i;
    EXPECT_TRUE(got.guardsKept()) << "nothing past the data is written";
}

// Counts below, at and just above a group of four, the same around 256, and 4099 = 4 x 1024 + 3
// for a long run with a tail.
constexpr std::int32_t kColumnCounts[] = {1, 3, 4, 5, 255, 256, 257, 4099};
// All multiples of four, so the rows have no filler.
constexpr std::int32_t kWidths[] = {4, 8, 12, 64, 252, 256, 260, 1024, 4096};

TEST(DisplayKernels, turnEachColumnIntoLevelsAsTheirReferenceDoes) {
    for (const std::int32_t count : kColumnCounts) {
        SCOPED_TRACE(count);
        Floats factors(count), vector(count), reference(count);
        factors.fill(1, 1.0f, 100.0f);
        vector.fill(2, 0.0f, 1000.0f);
        vector.data[0] = 0.0f; // exact silence in the first group, or in the tail when count is small
        // Tiny but not zero, at the last element, where the tail handling works. With a count of 1
        // it replaces the silence written just before.
        vector.data[count - 1] = 1e-30f;
        reference.copyFrom(vector);
        scalar::levelsToDb(reference.data, factors.data, count);
        sse::levelsToDb(vector.data, factors.data, count);
        expectNear(vector, reference, 2e-4f);

        // Two copies of the same peaks, since each version updates its own and the results are
        // compared afterwards.
        Floats peak(count), peakReference(count);
        peak.fill(3, -40.0f, 60.0f);
        peakReference.copyFrom(peak);
        for (const bool emphasis : {false, true}) {
            SCOPED_TRACE(emphasis);
            // Both versions start again from the scalar decibels, so the small difference allowed
            // above cannot enter, and the levels can be required to match exactly.
            vector.copyFrom(reference);
            Floats levels(count);
            levels.copyFrom(reference);
            scalar::columnLevels(levels.data, emphasis ? peakReference.data : nullptr, count, 15.0f, 50.0f);
            sse::columnLevels(vector.data, emphasis ? peak.data : nullptr, count, 15.0f, 50.0f);
            expectNear(vector, levels, 0.0f);
            expectNear(peak, peakReference, 0.0f);
        }
    }
}

// One input and the level it must show. With a factor of 1 the decibels are 20 log10 of the
// magnitude, so 1000 gives 60 and 100 gives 40.
struct LevelCase {
    float magnitude;
    float peak;
    bool emphasis;
    float low;
    float high;
    float shown;
    const char* catches;
};
// In the third row 1000 is 60 dB and equals its peak, so 10 is taken off and (50 - 15) / 55 =
// 0.636 is shown. With a peak of 70 the drop lands on 60, and with 59 the value itself is shown,
// also 60.
constexpr LevelCase kLevels[] = {
    {0.0f, 0.0f, false, -20.0f, 20.0f, 0.0f, "exact silence is -120 dB, below the decay range"},
    {0.0f, 0.0f, true, 15.0f, 50.0f, 0.0f, "exact silence is below the live range too"},
    {1000.0f, 60.0f, true, 15.0f, 70.0f, (50.0f - 15.0f) / 55.0f,
     "a value equal to its peak shows 10 dB below it"},
    {1000.0f, 70.0f, true, 15.0f, 70.0f, (60.0f - 15.0f) / 55.0f,
     "the drop is taken from the peak, not the value"},
    {1000.0f, 59.0f, true, 15.0f, 70.0f, (60.0f - 15.0f) / 55.0f, "a value above its peak shows itself"},
    {100.0f, 0.0f, false, -20.0f, 20.0f, 1.0f, "40 dB is limited to the decay range's top"},
    {1.0f, 0.0f, false, -20.0f, 20.0f, 0.5f, "0 dB is the middle of -20..20"},
    {100.0f, 0.0f, false, 5.0f, 5.0f, 0.0f,
     "a range whose low equals its high maps to 0, not a division by 0"},
};

TEST(DisplayKernels, showSilenceTheOnsetDropAndTheRangeLimits) {
    for (const LevelCase& c : kLevels) {
        SCOPED_TRACE(c.catches);
        for (const bool vectorised : {false, true}) {
            SCOPED_TRACE(vectorised);
            Floats column(4), factors(4), peak(4);
            // Four equal rows make exactly one vector group; elements 0 and 3 are checked below as
            // its first and last lane.
            for (std::int32_t r = 0; r < 4; ++r) {
                column.data[r] = c.magnitude;
                factors.data[r] = 1.0f;
                peak.data[r] = c.peak;
            }
            auto toDb = vectorised ? &sse::levelsToDb : &scalar::levelsToDb;
            auto levels = vectorised ? &sse::columnLevels : &scalar::columnLevels;
            toDb(column.data, factors.data, 4);
            if (c.magnitude == 0.0f) {
                // Silence must give the floor exactly, not merely something near it, in both
                // versions.
                EXPECT_EQ(column.data[0], -120.0f);
            }
            levels(column.data, c.emphasis ? peak.data : nullptr, 4, c.low, c.high);
            EXPECT_NEAR(column.data[0], c.shown, 1e-5f);
            EXPECT_NEAR(column.data[3], c.shown, 1e-5f);
        }
    }
}

TEST(DisplayKernels, showAConstantLiveValue10DbBelowItselfAfterTheFirstColumn) {
    Floats peak(4), column(4);
    const float value = 30.0f;
    for (std::int32_t step = 0; step < 3; ++step) {
        // columnLevels writes the shown levels over the decibels, so the column is filled again
        // before each step.
        for (std::int32_t r = 0; r < 4; ++r)
            column.data[r] = value;
        sse::columnLevels(column.data, peak.data, 4, 15.0f, 50.0f);
        // At the first step the peaks still hold the guard value from the constructor, so that
        // column is not checked. Afterwards they must hold the last column's 30 dB, giving (30 -
        // 10 - 15) / 35 = 0.143.
        if (step > 0) {
            EXPECT_NEAR(column.data[2], (value - 10.0f - 15.0f) / 35.0f, 1e-6f) << "column " << step;
        }
    }
}

TEST(DisplayKernels, morphAndCombineAsTheirReferenceDoes) {
    for (const std::int32_t width : kWidths) {
        SCOPED_TRACE(width);
        const std::int32_t count = width * 3;
        Floats a(count), b(count), vector(count), reference(count);
        a.fill(4, 0.0f, 1.0f);
        b.fill(5, 0.0f, 1.0f);
        scalar::morph(a.data, b.data, reference.data, count, 0.05f);
        sse::morph(a.data, b.data, vector.data, count, 0.05f);
        expectNear(vector, reference, 0.0f);
        // Ties the scalar version to the formula itself: 95 % of the first image plus 5 % of the
        // second.
        EXPECT_NEAR(reference.data[0], a.data[0] * 0.95f + b.data[0] * 0.05f, 1e-6f)
            << "5 % of the new image";
        scalar::combine(a.data, b.data, reference.data, count, 0.5f, 0.3f);
        sse::combine(a.data, b.data, vector.data, count, 0.5f, 0.3f);
        expectNear(vector, reference, 0.0f);
    }
}

TEST(DisplayKernels, takeTheBlurCoefficientsFromSigmaAndRefuseOneNotAboveZero) {
    BlurCoefficients c;
    ASSERT_TRUE(blurCoefficients(4.5f, c));
    // With sigma 4.5 this is 10.125, and the expected b satisfies b + 1/b = 2 + 1/a: 0.7313 +
    // 1.3674 = 2.0987. The edge value is then about 3.72, the sum of 1 + b + b² and so on.
    const float a = 4.5f * 4.5f / 2.0f;
    EXPECT_FLOAT_EQ(a, 10.125f);
    EXPECT_NEAR(c.b, 0.7313f, 5e-5f);
    EXPECT_NEAR(c.edge, 1.0f / (1.0f - c.b), 1e-5f);
    EXPECT_NEAR(c.gain, std::pow(1.0f - c.b, 4.0f), 1e-6f);
    // Not-a-number fails every comparison, so a check written as sigma <= 0 would let it through;
    // the condition has to be that sigma is above zero.
    for (const float sigma : {0.0f, -1.0f, std::nanf("")}) {
        SCOPED_TRACE(sigma);
        BlurCoefficients untouched;
        EXPECT_FALSE(blurCoefficients(sigma, untouched)) << "a of 0 would divide by zero";
    }
}

struct ImageSize {
    std::int32_t width;
    std::int32_t height;
};

TEST(DisplayKernels, blurAsTheirReferenceDoesAndKeepAConstantImage) {
    BlurCoefficients c;
    ASSERT_TRUE(blurCoefficients(4.5f, c));
    std::vector<ImageSize> sizes;
    for (const std::int32_t width : kWidths)
        sizes.push_back({width, width >= 1024 ? 5 : 9});
    // 33 x 13: rows in eight, four and one at a time, columns in sixteen and four.
    for (const ImageSize odd : {ImageSize{1, 4}, ImageSize{3, 3}, ImageSize{5, 1}, ImageSize{7, 8},
                                ImageSize{13, 6}, ImageSize{33, 13}})
        sizes.push_back(odd);
    for (const ImageSize size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
        // Rows are padded to whole groups of four floats: a width of 33 takes 36, and 5 takes 8.
        const std::int32_t stride = (size.width + 3) & ~3;
        const std::int32_t count = stride * size.height;
        Floats vector(count), reference(count);
        vector.fill(6, 0.0f, 1.0f);
        reference.copyFrom(vector);
        scalar::blur(reference.data, size.width, stride, size.height, c);
        sse::blur(vector.data, size.width, stride, size.height, c);
        // The count covers the filler at the row ends as well, which was filled with random
        // values, so both versions must leave nearly the same there.
        expectNear(vector, reference, 1e-5f);

        // A blur whose gain or edge start were off would lighten or darken a flat image, above all
        // near its borders. Only real pixels are checked below, not the filler.
        for (std::int32_t i = 0; i < count; ++i)
            vector.data[i] = 0.625f;
        sse::blur(vector.data, size.width, stride, size.height, c);
        for (std::int32_t y = 0; y < size.height; ++y)
            for (std::int32_t x = 0; x < size.width; ++x)
                ASSERT_NEAR(vector.data[y * stride + x], 0.625f, 0.625f * 2e-5f) << x << ", " << y;
    }
}

struct MappingCase {
    float weights[3];
    std::int32_t dominant;
    float scale;
    float value;
    std::uint32_t pixel;
    const char* catches;
};
// Third row: 0.1 x 0.3 x 5.2 = 0.156 is red's level, and 0.156 x 255 + 16 = 55.8 is cut to 0x37.
// Green takes 0.35 of that level: 0.0546 x 255 + 18 = 31.9, cut to 0x1F. In the second row blue
// follows red's unlimited 5.2, giving 0.78 and 0xDB.
constexpr MappingCase kMappings[] = {
    {{5.2f, 0.35f, 0.15f}, 0, 1.0f, 0.0f, 0xFF101215u, "nothing shows the base colours"},
    {{5.2f, 0.35f, 0.15f}, 0, 1.0f, 1.0f, 0xFFFFFFDBu, "red saturates; green and blue follow red's level"},
    {{5.2f, 0.35f, 0.15f}, 0, 0.3f, 0.1f, 0xFF371F1Au, "the scale comes before the other channels' weights"},
    {{5.2f, 0.35f, 0.15f}, 0, 1.0f, -1.0f, 0xFF101215u, "negative levels stop at the base colours"},
    {{0.5f, 2.0f, 0.25f}, 1, 1.0f, 0.21f, 0xFF457D2Fu, "the dominant channel may be green"},
};

TEST(DisplayKernels, mapLevelsToPixelsFromTheDominantChannel) {
    for (const MappingCase& c : kMappings) {
        SCOPED_TRACE(c.catches);
        ColourMapping mapping;
        std::copy(std::begin(c.weights), std::end(c.weights), mapping.weights);
        mapping.dominant = c.dominant;
        mapping.scale = c.scale;
        Floats image(4);
        for (std::int32_t i = 0; i < 4; ++i)
            image.data[i] = c.value;
        std::uint32_t pixels[4] = {};
        // Only the scalar version is held to these pixels; the next test holds the four-wide one
        // to the scalar.
        scalar::colourMap(image.data, 4, 4, 1, pixels, 4, mapping);
        EXPECT_EQ(pixels[0], c.pixel) << std::hex << pixels[0];
    }
}

TEST(DisplayKernels, mapPixelsAsTheirReferenceDoesWithoutWritingPastARow) {
    ColourMapping mapping;
    mapping.weights[0] = 5.2f;
    mapping.weights[1] = 0.35f;
    mapping.weights[2] = 0.15f;
    mapping.dominant = 0;
    for (const ImageSize size : {ImageSize{4, 3}, ImageSize{7, 2}, ImageSize{13, 3}, ImageSize{256, 4},
                                 ImageSize{1023, 2}, ImageSize{4096, 2}}) {
        SCOPED_TRACE(size.width);
        const std::int32_t stride = (size.width + 3) & ~3;
        Floats image(stride * size.height);
        // The range goes past both ends, so the limits at the base colours and at full brightness
        // are used.
        image.fill(7, -0.2f, 1.2f);
        // Pixel rows one word wider than the image, the extra word a guard, and the block one word off 16
        // bytes.
        const std::int32_t pixelStride = size.width + 1;
        // One word before the rows and one after them, besides the guard that ends each row.
        const std::size_t words = static_cast<std::size_t>(pixelStride * size.height) + 2;
        std::vector<std::uint32_t> vector(words, 0xDEADBEEFu), reference(words, 0xDEADBEEFu);
        scalar::colourMap(image.data, size.width, stride, size.height, reference.data() + 1, pixelStride,
                          mapping);
        sse::colourMap(image.data, size.width, stride, size.height, vector.data() + 1, pixelStride, mapping);
        // Compares pixels and guards together, with no tolerance.
        EXPECT_EQ(vector, reference);
        // For width 7 the rows are 8 words apart, so row 1 starts at index 9 and its guard is at
        // 16.
        for (std::int32_t y = 0; y < size.height; ++y)
            EXPECT_EQ(vector[1 + static_cast<std::size_t>(y * pixelStride + size.width)], 0xDEADBEEFu)
                << "row " << y;
        EXPECT_EQ(vector.front(), 0xDEADBEEFu);
        EXPECT_EQ(vector.back(), 0xDEADBEEFu);
    }
}

} // namespace display_kernels_test
