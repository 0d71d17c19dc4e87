/*
 * Computes the display's image steps one value at a time and offers them as a table of function
 * pointers, beside the calculation of the blur's coefficients. Levels become decibels, decibels
 * become 0 to 1 against the previous column, images are faded and mixed, and an image is blurred
 * and turned into pixels. The kernels keep no state of their own: the peak column that carries
 * over between calls belongs to the caller.
 */
#include <algorithm>
#include <cmath>

#include "kv70/framework/gui/DisplayKernels.h"

namespace Qaln::GUI {

namespace {
constexpr float kSilenceDb = -120.0f;
constexpr float kOnsetDropDb = 10.0f;
} // namespace

bool blurCoefficients(float sigma, BlurCoefficients& coefficients) {
    // σ of 0 makes a 0, and b divides by it.
    if (!(sigma > 0.0f)) return false;
    const float a = sigma * sigma * 0.5f;
    // The smaller root of a·b² - (2a + 1)·b + a = 0. For σ = 2, a is 2 and b is (5 - 3) / 4 = 0.5,
    // which gives an edge of 2 and a gain of 0.0625.
    const float b = (2.0f * a + 1.0f - std::sqrt(4.0f * a + 1.0f)) / (2.0f * a);
    const float ratio = b / a;
    coefficients.b = b;
    coefficients.edge = 1.0f / (1.0f - b);
    coefficients.gain = ratio * ratio;
    return true;
}

namespace scalar {

void levelsToDb(float* column, const float* factors, std::int32_t count) {
    for (std::int32_t r = 0; r < count; ++r) {
        const float value = factors[r] * column[r];
        // The logarithm of 0 is minus infinity, so an exact 0 takes the constant; a product of 0.1
        // gives -20.
        column[r] = value == 0.0f ? kSilenceDb : 20.0f * std::log10(value);
    }
}

void columnLevels(float* column, float* peak, std::int32_t count, float low, float high) {
    const float range = high - low;
    for (std::int32_t r = 0; r < count; ++r) {
        float value = column[r];
        if (peak != nullptr) {
            const float stored = peak[r];
            // The raw level is kept, not the lowered one, so the next column is compared with what
            // this one measured.
            peak[r] = value;
            // A level that did not rise is shown 10 dB under the stored one: -35 after -30 becomes
            // -40, which is 0.5 between -80 and 0.
            if (!(value > stored)) value = stored - kOnsetDropDb;
        }
        value = std::min(std::max(value, low), high);
        column[r] = range == 0.0f ? 0.0f : (value - low) / range;
    }
}

void morph(const float* previous, const float* decay, float* shown, std::int32_t count, float m) {
    const float keep = 1.0f - m;
    for (std::int32_t i = 0; i < count; ++i)
        shown[i] = previous[i] * keep + decay[i] * m;
}

void combine(const float* live, const float* shown, float* combined, std::int32_t count, float first,
             float second) {
    for (std::int32_t i = 0; i < count; ++i)
        combined[i] = live[i] * first * shown[i] + shown[i] * second;
}

void blur(float* image, std::int32_t width, std::int32_t stride, std::int32_t height,
          const BlurCoefficients& c) {
    if (width <= 0 || height <= 0) return;
    for (std::int32_t y = 0; y < height; ++y) {
        float* row = image + static_cast<std::ptrdiff_t>(y) * stride;
        // The edge factor 1 / (1 - b) acts as if the first value went on forever before the row,
        // so a flat image keeps its level up to the border.
        row[0] = row[0] * c.edge;
        for (std::int32_t k = 1; k < width; ++k)
            row[k] = row[k] + c.b * row[k - 1];
        row[width - 1] = row[width - 1] * c.edge;
        // The way back makes the blur symmetric: with b = 0.5 a row of 0, 4, 0 is 0, 4, 2 after
        // the first pass and 3, 6, 4 after this one.
        for (std::int32_t k = width - 2; k >= 0; --k)
            row[k] = row[k] + c.b * row[k + 1];
    }
    for (std::int32_t x = 0; x < stride; ++x) {
        float* column = image + x;
        column[0] = column[0] * c.edge;
        for (std::int32_t k = 1; k < height; ++k)
            column[k * stride] = column[k * stride] + c.b * column[(k - 1) * stride];
        column[(height - 1) * stride] = column[(height - 1) * stride] * c.edge;
        for (std::int32_t k = height - 2; k >= 0; --k)
            column[k * stride] = column[k * stride] + c.b * column[(k + 1) * stride];
    }
    // One factor undoes the growth of all four passes: with b = 0.5 each doubles a flat image, and
    // 16 · 0.0625 is 1.
    for (std::int32_t i = 0; i < stride * height; ++i)
        image[i] = image[i] * c.gain;
}

void colourMap(const float* image, std::int32_t width, std::int32_t stride, std::int32_t height,
               std::uint32_t* pixels, std::int32_t pixelStride, const ColourMapping& mapping) {
    const std::int32_t d = mapping.dominant;
    const float dominantFactor = mapping.weights[d];
    for (std::int32_t y = 0; y < height; ++y) {
        const float* row = image + static_cast<std::ptrdiff_t>(y) * stride;
        std::uint32_t* out = pixels + static_cast<std::ptrdiff_t>(y) * pixelStride;
        for (std::int32_t x = 0; x < width; ++x) {
            const float cd = row[x] * dominantFactor * mapping.scale;
            std::uint32_t pixel = 0xFF000000u;
            for (std::int32_t channel = 0; channel < 3; ++channel) {
                // The other channels' weights are relative to the dominant one, whose own weight
                // is already in cd.
                const float c = channel == d ? cd : mapping.weights[channel] * cd;
                // The base is added after the clamp at 0 and before the cap: c = 0.5 with a base
                // of 10 gives 137.5, cut to 137.
                const float level = std::min(std::max(c * 255.0f, 0.0f) + mapping.bases[channel], 255.0f);
                pixel |= static_cast<std::uint32_t>(static_cast<std::int32_t>(level)) << (16 - 8 * channel);
            }
            out[x] = pixel;
        }
    }
}

const DisplayKernelSet kernels = {"scalar", levelsToDb, columnLevels, morph, combine, blur, colourMap};

} // namespace scalar

} // namespace Qaln::GUI
