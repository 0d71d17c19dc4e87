#include "dravenlit/gui/GraphSampler.h"

#include "dravenlit/gui/Graph.h"

#include <typeinfo>

namespace gui {

namespace {

constexpr int kLongestWindow = 105;

// A point of the graph's column before it is stored: a curve that is not a number there draws nothing.
inline float sampleAt(float value, float scale, int minorOrigin) {
    const float y = value * scale + static_cast<float>(minorOrigin) + 0.5f;
    return std::isfinite(y) ? std::clamp(y, -1.0e8f, 1.0e8f) : -1.0e8f;
}

} // namespace

GraphSampler::GraphSampler(const Curve& curve, float lineWidthPx, float softnessPx, int firstColumn,
                           int lastColumn, int origin, int minorOrigin, float scale) {
    const float k = std::trunc((softnessPx + lineWidthPx) * 0.5f + 0.495f);
    const int windowLength =
        (k >= 0.0f && k <= 51.0f) ? std::min(2 * static_cast<int>(k) + 3, kLongestWindow) : 3;
    half = windowLength / 2;
    const float reach = std::max(1.0f, (lineWidthPx + softnessPx + 1.0f) / 2.0f);
    for (int d = 0; d < half; ++d)
        weights.push_back(std::clamp(reach - static_cast<float>(d), 0.0f, 1.0f) / reach);
    first = firstColumn - half;
    const int end = lastColumn + half + 1;
    samples.resize(static_cast<std::size_t>(std::max(end - first, 0)));
    float* out = samples.data();
    // A buffer of samples (the graphs the editors draw) is read here directly, without a call per column:
    // Graph::valueAt's arithmetic, the index limited in integers where x is small enough to be exact.
    const auto* graph = typeid(curve) == typeid(Graph) ? static_cast<const Graph*>(&curve) : nullptr;
    if (graph != nullptr && graph->samples != nullptr && !graph->samples->empty()) {
        const float* values = graph->samples->data();
        const auto last = static_cast<long long>(graph->samples->size()) - 1;
        // Dividing by a power of two is exactly multiplying by its inverse (both are the same real number,
        // rounded once), and backing scales are mostly 1 or 2.
        int exponent = 0;
        const bool powerOfTwo =
            scale >= 0x1p-60f && scale <= 0x1p60f && std::frexp(scale, &exponent) == 0.5f;
        const float inverse = powerOfTwo ? 1.0f / scale : 0.0f;
        for (int x = first; x < end; ++x) {
            const float column = static_cast<float>(x - origin);
            const float at = powerOfTwo ? column * inverse : column / scale;
            const float f = std::floor(at);
            float value;
            if (std::fabs(f) < 1.0e15f) {
                const long long index = std::clamp(static_cast<long long>(graph->offset) +
                                                       static_cast<long long>(f), 0LL, last);
                const long long next = index < last ? index + 1 : index;
                const float t = at - f;
                value = (1.0f - t) * values[index] + t * values[next];
            } else {
                value = graph->valueAt(at);
            }
            *out++ = sampleAt(value, scale, minorOrigin);
        }
        return;
    }
    for (int x = first; x < end; ++x)
        *out++ = sampleAt(curve.valueAt(static_cast<float>(x - origin) / scale), scale, minorOrigin);
}

} // namespace gui
