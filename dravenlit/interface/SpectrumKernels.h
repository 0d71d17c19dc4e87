#pragma once

#include <cstdint>

namespace gui {
class Cubic;
}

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
    /** cubics[j] = the segment of the points first[j] - 1 .. first[j] + 2 of the row (x, y), as fitSegment. */
    void (*cubicFit)(const float* x, const float* y, const std::int32_t* first, std::int32_t count,
                     gui::Cubic* cubics);
    /** out[i] = cubic.valueAt(first + i) for i < count: one interpolated segment of the output row. */
    void (*cubicFill)(const gui::Cubic& cubic, std::int32_t first, std::int32_t count, float* out);
    /** The collision sum: out[i] = -180 where first[i] <= firstFloor or second[i] <= secondFloor, else
        first[i] + second[i]. */
    void (*collisionSums)(const float* first, const float* second, float firstFloor, float secondFloor,
                          std::int32_t count, float* out);
    /** The collision step: target = clamp(sums - averages - 3, 0, 20) x 0.05 where sums >= -90, else 0;
        values += (target - values) x k. true when any value exceeds 0.001. */
    bool (*collisionStep)(const float* sums, const float* averages, std::int32_t count, float k, float* values);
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
void collisionSums(const float* first, const float* second, float firstFloor, float secondFloor, std::int32_t count,
                   float* out);
bool collisionStep(const float* sums, const float* averages, std::int32_t count, float k, float* values);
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
/** Differences of a prefix sum in double, built two values a step: within rounding of the scalar build's
    running sum. */
void boxAverage(const float* row, float* out, std::int32_t count, std::int32_t box);
/** Both bit for bit as the scalar build. */
void collisionSums(const float* first, const float* second, float firstFloor, float secondFloor, std::int32_t count,
                   float* out);
bool collisionStep(const float* sums, const float* averages, std::int32_t count, float k, float* values);
} // namespace sse

} // namespace spectrum
