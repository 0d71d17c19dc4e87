#pragma once

#include "dravenlit/gui/Curve.h"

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

    /** Upward (rise) and downward (fall) extent of the line near the column, both >= 0. */
    void slopes(int column, float& rise, float& fall) const;

private:
    float at(int column) const { return samples[static_cast<std::size_t>(column - first)]; }
    float sideSum(int column, int direction) const;

    int half = 1;
    int first = 0;
    std::vector<float> weights;
    std::vector<float> samples;
};

} // namespace gui
