/*
 * Serves squared magnitudes from a cache over the mapping's grid and derives the complex responses
 * from them. Single queries extend the cache one point at a time and bulk queries in groups of
 * four, both sharing the prefix length computed. The complex responses are real, the square root
 * of the cached value, since no phase is kept.
 */
#include "dravenlit/wave/CachedDiscreteMagnitudeResponseSource.h"

#include <algorithm>
#include <cmath>
#include <limits>

CachedDiscreteMagnitudeResponseSource::CachedDiscreteMagnitudeResponseSource(Mapping& points)
    : DiscreteFrequencyResponseSource(points), cache(points.gridSize()) {}

std::complex<float> CachedDiscreteMagnitudeResponseSource::responseAt(std::int32_t index) {
    return {std::sqrt(magnitudeSquaredAt(index)), 0.0f};
}

void CachedDiscreteMagnitudeResponseSource::responsesAt(std::int32_t first, std::complex<float>* out,
                                                        std::int32_t count) {
    if (first > 0) count = std::min(count, std::numeric_limits<std::int32_t>::max() - first);
    for (std::int32_t i = 0; i < count; ++i)
        out[i] = responseAt(first + i);
}

float CachedDiscreteMagnitudeResponseSource::magnitudeSquaredAt(std::int32_t index) {
    const std::int32_t size = cache.count();
    if (index >= 0 && index < computed && index < size) return cache[index];
    const float value = computeMagnitudeSquaredAt(index);
    if (index == computed && index < size) {
        cache[index] = value;
        ++computed;
    }
    return value;
}

void CachedDiscreteMagnitudeResponseSource::magnitudesSquaredAt(std::int32_t first, float* out,
                                                                std::int32_t count) {
    if (count <= 0) return;
    const std::int32_t size = cache.count();
    // Ranges not wholly on the grid go point by point, where points off the grid are computed but
    // not cached.
    if (first < 0 || first > size - count) {
        if (first > 0) count = std::min(count, std::numeric_limits<std::int32_t>::max() - first);
        for (std::int32_t i = 0; i < count; ++i)
            out[i] = magnitudeSquaredAt(first + i);
        return;
    }
    const std::int32_t end = first + count;
    // With a size of 10, computed at 5, first 6 and count 3, end is 9 and entries 4 to 11 are
    // filled. Starting from computed rather than first leaves no gap.
    if (end > computed) {
        // Whole aligned groups of four; the last may reach past the grid into the cache's padding.
        const std::int32_t from = std::min(computed, size) & ~3;
        const std::int32_t to = (end + 3) & ~3;
        computeMagnitudesSquared(from, cache.data() + from, to - from);
        // May exceed the grid size, hence the separate size checks in magnitudeSquaredAt.
        computed = to;
    }
    std::copy(cache.data() + first, cache.data() + end, out);
}

void CachedDiscreteMagnitudeResponseSource::mappingChanged() {
    cache.resize(mapping().gridSize());
    computed = 0;
}
