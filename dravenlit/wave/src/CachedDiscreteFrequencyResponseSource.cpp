/*
 * Remembers complex responses that are computed point by point, so that asking again for a grid
 * point is cheap. The bulk and squared-magnitude queries both go through responseAt, the one place
 * that fills the cache. A change of the mapping makes the whole cache stale.
 */
#include "dravenlit/wave/CachedDiscreteFrequencyResponseSource.h"

#include <algorithm>
#include <limits>

CachedDiscreteFrequencyResponseSource::CachedDiscreteFrequencyResponseSource(Mapping& points)
    : DiscreteFrequencyResponseSource(points), cache(static_cast<std::size_t>(points.gridSize())) {}

// The cache is a prefix without gaps: entries below computed are valid. With computed at 3, asking
// for 5 computes it without storing it, while asking for 3 stores it and raises computed to 4.
std::complex<float> CachedDiscreteFrequencyResponseSource::responseAt(std::int32_t index) {
    if (index >= 0 && index < computed) return cache[static_cast<std::size_t>(index)];
    const std::complex<float> value = computeResponseAt(index);
    if (index == computed && static_cast<std::size_t>(index) < cache.size()) {
        cache[static_cast<std::size_t>(index)] = value;
        ++computed;
    }
    return value;
}

void CachedDiscreteFrequencyResponseSource::responsesAt(std::int32_t first, std::complex<float>* out,
                                                        std::int32_t count) {
    if (first > 0) count = std::min(count, std::numeric_limits<std::int32_t>::max() - first);
    for (std::int32_t i = 0; i < count; ++i)
        out[i] = responseAt(first + i);
}

float CachedDiscreteFrequencyResponseSource::magnitudeSquaredAt(std::int32_t index) {
    return std::norm(responseAt(index));
}

void CachedDiscreteFrequencyResponseSource::magnitudesSquaredAt(std::int32_t first, float* out,
                                                                std::int32_t count) {
    if (first > 0) count = std::min(count, std::numeric_limits<std::int32_t>::max() - first);
    for (std::int32_t i = 0; i < count; ++i)
        out[i] = magnitudeSquaredAt(first + i);
}

void CachedDiscreteFrequencyResponseSource::mappingChanged() {
    cache.resize(static_cast<std::size_t>(mapping().gridSize()));
    // resize keeps old values, so this is what invalidates them.
    computed = 0;
}
