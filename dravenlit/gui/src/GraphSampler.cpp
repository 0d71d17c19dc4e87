#include "dravenlit/gui/GraphSampler.h"

#include <algorithm>
#include <cmath>

namespace gui {

namespace {

constexpr int kLongestWindow = 105;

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
    for (int x = first; x < lastColumn + half + 1; ++x) {
        const float y = curve.valueAt(static_cast<float>(x - origin) / scale) * scale +
                        static_cast<float>(minorOrigin) + 0.5f;
        // A curve that is not a number there draws nothing in that column.
        samples.push_back(std::isfinite(y) ? std::clamp(y, -1.0e8f, 1.0e8f) : -1.0e8f);
    }
}

void GraphSampler::slopes(int column, float& rise, float& fall) const {
    const float right = sideSum(column, 1), left = sideSum(column, -1);
    rise = std::max(std::max(-right, 0.0f), std::max(-left, 0.0f));
    fall = std::max(std::max(right, 0.0f), std::max(left, 0.0f));
}

// Weighted differences of successive samples, outward from the centre; a term joins the sum only when it has
// the sum's sign or a larger magnitude.
float GraphSampler::sideSum(int column, int direction) const {
    float sum = 0.0f;
    for (int d = 0; d < half; ++d) {
        const float term = weights[static_cast<std::size_t>(d)] *
                           (at(column + direction * (d + 1)) - at(column + direction * d));
        if (sum == 0.0f || (term > 0.0f) == (sum > 0.0f) || std::fabs(term) > std::fabs(sum)) sum += term;
    }
    return sum;
}

} // namespace gui
