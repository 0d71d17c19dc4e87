#pragma once

#include "dravenlit/gui/Curve.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace gui {

/** The samples of one graph over the columns (pixel rows for vertical graphs), with the window that
    estimates the line's rise and fall around a column. Both renderers draw graphs from it, so that they see
    the same line. */
class GraphSampler {
public:
    GraphSampler(const Curve& curve, float lineWidthPx, float softnessPx, int firstColumn, int lastColumn,
                 int origin, int minorOrigin, float scale);

    float centre(int column) const { return at(column); }

    /** Upward (rise) and downward (fall) extent of the line near the column, both >= 0. Inline: the
        renderers ask it for every column. */
    void slopes(int column, float& rise, float& fall) const {
        const float right = sideSum(column, 1), left = sideSum(column, -1);
        rise = std::max(std::max(-right, 0.0f), std::max(-left, 0.0f));
        fall = std::max(std::max(right, 0.0f), std::max(left, 0.0f));
    }

private:
    float at(int column) const { return samples[static_cast<std::size_t>(column - first)]; }

    // Weighted differences of successive samples, outward from the centre; a term joins the sum only when it
    // has the sum's sign or a larger magnitude.
    float sideSum(int column, int direction) const {
        float sum = 0.0f;
        for (int d = 0; d < half; ++d) {
            const float term = weights[static_cast<std::size_t>(d)] *
                               (at(column + direction * (d + 1)) - at(column + direction * d));
            if (sum == 0.0f || (term > 0.0f) == (sum > 0.0f) || std::fabs(term) > std::fabs(sum)) sum += term;
        }
        return sum;
    }

    int half = 1;
    int first = 0;
    std::vector<float> weights;
    std::vector<float> samples;
};

} // namespace gui
