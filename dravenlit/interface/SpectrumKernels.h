#pragma once

#include <cstdint>

// The per-frame row operations of the spectrum presenter, in two builds of one contract: spectrum::scalar (the
// plainest correct loops: the tests' oracle and the benchmarks' baseline) and spectrum::sse (four-wide steps).
// Rows are the presenter's own; any thread, no state.
namespace spectrum {

/** One set of the presenter's row operations. */
struct Kernels {
    /** out[k] = the largest of magnitudes[lastBins[k - 1] + 1 .. lastBins[k]] (from bin 0 for k = 0). The bins
        rise strictly. */
    void (*binMaxima)(const float* magnitudes, const std::int32_t* lastBins, std::int32_t count, float* out);
    /** out[k] = max(floorLevel, L + (x[k] - x1k) x tilt), L = 20 log10 m floored at -180 (-180 for m <= 1e-10). */
    void (*levels)(const float* magnitudes, const float* x, float x1k, float tilt, float floorLevel,
                   std::int32_t count, float* out);
    /** displayed += (current - displayed) x (rise when it rises, else fall). */
    void (*ballistics)(const float* current, float* displayed, std::int32_t count, float rise, float fall);
    /** In place: row[i] = the largest of row[i .. i + width - 1]; row[count .. count + 19] must be readable and
        hold -FLT_MAX. width 1 .. 16. */
    void (*peakHold)(float* row, std::int32_t count, std::int32_t width);
    /** out[i] = sum over k < width of window[k] x row[i - k]; row[-15 .. -1] must be readable. width 1 .. 16. */
    void (*convolve)(const float* row, float* out, std::int32_t count, const float* window, std::int32_t width);
    /** graph[i] = top + (maximum - levels[i]) x axis / range; true when any lies above bottom. */
    bool (*curve)(const float* levels, std::int32_t count, float top, float maximum, float axis, float range,
                  float bottom, float* graph);
    /** out[g] = the mean of row[g - box + 1 .. g] for g >= box - 1, of row[0 .. box - 1] before; sums in
        double precision. box 2 .. count. */
    void (*boxAverage)(const float* row, float* out, std::int32_t count, std::int32_t box);
};

/** The build product code uses: the four-wide one on x86-64. */
const Kernels& defaultKernels();
/** The plain loops. */
const Kernels& scalarKernels();

namespace scalar {
void binMaxima(const float* magnitudes, const std::int32_t* lastBins, std::int32_t count, float* out);
void levels(const float* magnitudes, const float* x, float x1k, float tilt, float floorLevel, std::int32_t count,
            float* out);
void ballistics(const float* current, float* displayed, std::int32_t count, float rise, float fall);
void peakHold(float* row, std::int32_t count, std::int32_t width);
void convolve(const float* row, float* out, std::int32_t count, const float* window, std::int32_t width);
bool curve(const float* levels, std::int32_t count, float top, float maximum, float axis, float range, float bottom,
           float* graph);
void boxAverage(const float* row, float* out, std::int32_t count, std::int32_t box);
} // namespace scalar

namespace sse {
void binMaxima(const float* magnitudes, const std::int32_t* lastBins, std::int32_t count, float* out);
/** Within 1e-3 dB of the scalar build: the logarithm is a series, not the library's. */
void levels(const float* magnitudes, const float* x, float x1k, float tilt, float floorLevel, std::int32_t count,
            float* out);
void ballistics(const float* current, float* displayed, std::int32_t count, float rise, float fall);
void peakHold(float* row, std::int32_t count, std::int32_t width);
void convolve(const float* row, float* out, std::int32_t count, const float* window, std::int32_t width);
bool curve(const float* levels, std::int32_t count, float top, float maximum, float axis, float range, float bottom,
           float* graph);
/** Four running sums over four quarters of the row, each started from its own window: within rounding of
    the scalar build's one running sum. */
void boxAverage(const float* row, float* out, std::int32_t count, std::int32_t box);
} // namespace sse

} // namespace spectrum
