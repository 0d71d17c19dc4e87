#pragma once

#include "dravenlit/wave/AlignedBuffer.h"
#include "dravenlit/wave/DiscreteFrequencyResponseSource.h"

#include <complex>
#include <cstdint>

/** A discrete response known only by its squared magnitude, cached in order of index and filled in aligned
    groups of four points so that the subclass can compute four at a time. Its complex response is the
    magnitude with no phase. Read by one thread at a time; never allocates while it is read. */
class CachedDiscreteMagnitudeResponseSource : public DiscreteFrequencyResponseSource {
public:
    /** Throws std::bad_alloc. */
    explicit CachedDiscreteMagnitudeResponseSource(Mapping& points);

    /** √(magnitudeSquaredAt(index)) + 0i. */
    std::complex<float> responseAt(std::int32_t index) override;
    void responsesAt(std::int32_t first, std::complex<float>* out, std::int32_t count) override;
    /** Cached below cachedCount(); the point at cachedCount() is computed and cached; any other index is
        computed without caching. */
    float magnitudeSquaredAt(std::int32_t index) override;
    /** A range inside the grid fills the cache up to its end, in aligned groups of four; a range reaching
        outside is computed point by point. */
    void magnitudesSquaredAt(std::int32_t first, float* out, std::int32_t count) override;

    /** Forgets the cached values: the subclass calls it when what it computes changes. */
    void resetCache() { computed = 0; }
    std::int32_t cachedCount() const { return computed; }

protected:
    /** The squared magnitude at grid point index, which may lie outside the grid. */
    virtual float computeMagnitudeSquaredAt(std::int32_t index) = 0;
    /** Points first to first + count − 1 into out; first is a multiple of four, count too, and the last
        group may reach up to three points past the grid. out is 16-byte aligned. */
    virtual void computeMagnitudesSquared(std::int32_t first, float* out, std::int32_t count) = 0;
    /** Sizes the cache for the new grid and forgets it. Throws std::bad_alloc. */
    void mappingChanged() override;

private:
    AlignedBuffer<float> cache;
    std::int32_t computed = 0;
};
