/*
 * Computes the steps of a spectrum display in plain loops over the caller's arrays, from bin
 * maxima and decibel levels to smoothing, curve points and collision values. The functions keep no
 * state between calls. The four-wide versions pass their leftover values to several of these
 * loops, so a formula changed here has to change there too.
 */
#include "dravenlit/interface/SpectrumKernels.h"

#include "dravenlit/gui/Cubic.h"

#include <algorithm>
#include <cmath>

namespace spectrum::scalar {

// lastBins holds inclusive ends in rising order: {2, 5} gives the maxima of bins 0 to 2 and 3 to
// 5. A repeated end yields the single bin after it, which must be readable.
void binMaxima(const float* magnitudes, const std::int32_t* lastBins, std::int32_t count, float* out) {
    std::int32_t first = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        float m = magnitudes[first];
        for (std::int32_t b = first + 1; b <= lastBins[k]; ++b) m = std::max(m, magnitudes[b]);
        out[k] = m;
        first = lastBins[k] + 1;
    }
}

void levels(const float* magnitudes, const float* x, float x1k, float tilt, float floorLevel, std::int32_t count,
            float* out) {
    for (std::int32_t k = 0; k < count; ++k) {
        const float m = magnitudes[k];
        // The test keeps zero away from log10; a magnitude of 0.1 gives -20.
        const float level = m <= 1e-10f ? -180.0f : std::max(20.0f * std::log10(m), -180.0f);
        out[k] = std::max(floorLevel, level + (x[k] - x1k) * tilt);
    }
}

void ballistics(const float* current, float* displayed, std::int32_t count, float rise, float fall) {
    for (std::int32_t k = 0; k < count; ++k) {
        const float diff = current[k] - displayed[k];
        displayed[k] += (diff > 0.0f ? rise : fall) * diff;
    }
}

// Works in place because row[i] looks only forward. It reads width - 1 values past count.
void peakHold(float* row, std::int32_t count, std::int32_t width) {
    for (std::int32_t i = 0; i < count; ++i) {
        float m = row[i];
        // The -FLT_MAX tail stands in for the values past the end.
        for (std::int32_t k = 1; k < width; ++k) m = std::max(m, row[i + k]);
        row[i] = m;
    }
}

// Reads width - 1 values before row, and out must not overlap row, whose earlier values are still
// needed.
void convolve(const float* row, float* out, std::int32_t count, const float* window, std::int32_t width) {
    for (std::int32_t i = 0; i < count; ++i) {
        float sum = 0.0f;
        for (std::int32_t k = 0; k < width; ++k) sum += window[k] * row[i - k];
        out[i] = sum;
    }
}

bool curve(const float* levels, std::int32_t count, float top, float maximum, float axis, float range, float bottom,
           float* graph) {
    bool above = false;
    for (std::int32_t i = 0; i < count; ++i) {
        // A level equal to maximum lands on top and lower levels get a larger y, so y < bottom
        // means visible above the bottom edge.
        const float y = top + (maximum - levels[i]) * axis / range;
        graph[i] = y;
        above = above || y < bottom;
    }
    return above;
}

// The first box outputs share the first window's mean. Needs box of at least 1 and at most count.
void boxAverage(const float* row, float* out, std::int32_t count, std::int32_t box) {
    double sum = 0.0;
    for (std::int32_t g = 0; g < box; ++g) sum += row[g];
    const auto head = static_cast<float>(sum / box);
    for (std::int32_t g = 0; g < box; ++g) out[g] = head;
    for (std::int32_t g = box; g < count; ++g) {
        sum += static_cast<double>(row[g]) - static_cast<double>(row[g - box]);
        out[g] = static_cast<float>(sum / box);
    }
}

void collisionSums(const float* first, const float* second, float firstFloor, float secondFloor, std::int32_t count,
                   float* out) {
    for (std::int32_t i = 0; i < count; ++i)
        out[i] = first[i] <= firstFloor || second[i] <= secondFloor ? -180.0f : first[i] + second[i];
}

bool collisionStep(const float* sums, const float* averages, std::int32_t count, float k, float* values) {
    bool any = false;
    for (std::int32_t i = 0; i < count; ++i) {
        // A sum of -40 over an average of -50 leaves 7 after the margin of 3, so the target is
        // 0.35; 23 or more above gives 1.
        const float target = sums[i] >= -90.0f ? std::clamp(sums[i] - averages[i] - 3.0f, 0.0f, 20.0f) * 0.05f : 0.0f;
        values[i] += (target - values[i]) * k;
        any = any || values[i] > 0.001f;
    }
    return any;
}

} // namespace spectrum::scalar

namespace spectrum {

const Kernels& scalarKernels() {
    static constexpr Kernels kernels{scalar::binMaxima, scalar::levels, scalar::ballistics, scalar::peakHold,
                                     scalar::convolve, scalar::curve, scalar::boxAverage, gui::fitSegments, gui::fillCubic,
                                     scalar::collisionSums, scalar::collisionStep};
    return kernels;
}

} // namespace spectrum
