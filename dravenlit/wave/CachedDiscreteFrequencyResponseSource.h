#pragma once

#include "dravenlit/wave/DiscreteFrequencyResponseSource.h"

#include <complex>
#include <cstdint>
#include <vector>

/** A discrete response that computes each grid point once: complex values are cached in order of index as
    they are asked for. Each reader (the curve display, the processor's natural-phase path) has its own
    source; a source is read by one thread at a time and never allocates while it is read. */
class CachedDiscreteFrequencyResponseSource : public DiscreteFrequencyResponseSource {
public:
    /** Throws std::bad_alloc. */
    explicit CachedDiscreteFrequencyResponseSource(Mapping& points);

    /** Cached below cachedCount(); the point at cachedCount() is computed and cached; any other index is
        computed without caching. */
    std::complex<float> responseAt(std::int32_t index) override;
    void responsesAt(std::int32_t first, std::complex<float>* out, std::int32_t count) override;
    float magnitudeSquaredAt(std::int32_t index) override;
    void magnitudesSquaredAt(std::int32_t first, float* out, std::int32_t count) override;

    /** Forgets the cached values: the subclass calls it when what it computes changes. */
    void resetCache() { computed = 0; }
    std::int32_t cachedCount() const { return computed; }

protected:
    /** The response at grid point index, which may lie outside the grid. */
    virtual std::complex<float> computeResponseAt(std::int32_t index) = 0;
    /** Sizes the cache for the new grid and forgets it. Throws std::bad_alloc. */
    void mappingChanged() override;

private:
    std::vector<std::complex<float>> cache;
    std::int32_t computed = 0;
};
