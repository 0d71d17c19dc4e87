#pragma once

#include <cstdint>

namespace Qaln::GUI {

/** What the colour mapping needs: the three channel weights, the dominant channel (0 to 2), the base colours
    added to each channel and the scale h of the image. Channel 0 is red, 1 green, 2 blue. */
struct ColourMapping {
    float weights[3] = {0.0f, 0.0f, 0.0f};
    std::int32_t dominant = 1;
    float bases[3] = {16.0f, 18.0f, 21.0f};
    float scale = 1.0f;
};

/** The blur's factors for a standard deviation σ: a = σ²/2, b = (2a + 1 − √(4a + 1)) / (2a), the edge factor
    1/(1 − b) and the gain (1 − b)⁴ as (b/a)². */
struct BlurCoefficients {
    float b = 0.0f;
    float edge = 1.0f;
    float gain = 1.0f;
};
/** False, and no blur, when σ is not above 0, where a would be 0. */
bool blurCoefficients(float sigma, BlurCoefficients& coefficients);

/** The analysis display's image steps. Images are rows of stride floats (a multiple of 4, at least width),
    16-byte aligned; columns are count floats, 16-byte aligned, any count. Nothing is allocated; nothing past
    count (or past the last row) is written. sse:: and scalar:: give the same values: scalar:: is the plainest
    loop, kept as the tests' oracle and the benchmarks' baseline. */
namespace scalar {
/** column[r] := factors[r] × column[r] in dB (20 log10), −120 for exactly 0. */
void levelsToDb(float* column, const float* factors, std::int32_t count);
/** With peak: a value not above its peak shows 10 dB below the peak, and the peak takes the value. Then each
    value is limited to low..high and scaled to 0..1; a range with low equal to high gives 0. */
void columnLevels(float* column, float* peak, std::int32_t count, float low, float high);
/** shown := previous × (1 − m) + decay × m over count floats (a multiple of 4). */
void morph(const float* previous, const float* decay, float* shown, std::int32_t count, float m);
/** combined := live × first × shown + shown × second over count floats (a multiple of 4). */
void combine(const float* live, const float* shown, float* combined, std::int32_t count, float first,
             float second);
/** The separable recursive blur in place: forward and backward along the width of every row, then along
    every column of the stride, then times the gain. */
void blur(float* image, std::int32_t width, std::int32_t stride, std::int32_t height,
          const BlurCoefficients& c);
/** 0xAARRGGBB pixels of width × height image values; pixel rows pixelStride apart, any alignment. */
void colourMap(const float* image, std::int32_t width, std::int32_t stride, std::int32_t height,
               std::uint32_t* pixels, std::int32_t pixelStride, const ColourMapping& mapping);
} // namespace scalar

namespace sse {
void levelsToDb(float* column, const float* factors, std::int32_t count);
void columnLevels(float* column, float* peak, std::int32_t count, float low, float high);
void morph(const float* previous, const float* decay, float* shown, std::int32_t count, float m);
void combine(const float* live, const float* shown, float* combined, std::int32_t count, float first,
             float second);
void blur(float* image, std::int32_t width, std::int32_t stride, std::int32_t height,
          const BlurCoefficients& c);
void colourMap(const float* image, std::int32_t width, std::int32_t stride, std::int32_t height,
               std::uint32_t* pixels, std::int32_t pixelStride, const ColourMapping& mapping);
} // namespace sse

/** The image steps of one form, so that a display runs the four-wide steps or, to compare them, their scalar
    references through the same render step. */
struct DisplayKernelSet {
    const char* name;
    void (*levelsToDb)(float* column, const float* factors, std::int32_t count);
    void (*columnLevels)(float* column, float* peak, std::int32_t count, float low, float high);
    void (*morph)(const float* previous, const float* decay, float* shown, std::int32_t count, float m);
    void (*combine)(const float* live, const float* shown, float* combined, std::int32_t count, float first,
                    float second);
    void (*blur)(float* image, std::int32_t width, std::int32_t stride, std::int32_t height,
                 const BlurCoefficients& c);
    void (*colourMap)(const float* image, std::int32_t width, std::int32_t stride, std::int32_t height,
                      std::uint32_t* pixels, std::int32_t pixelStride, const ColourMapping& mapping);
};

namespace scalar {
extern const DisplayKernelSet kernels; // "scalar"
}
namespace sse {
extern const DisplayKernelSet kernels; // "sse"
}

} // namespace Qaln::GUI
