#include "dravenlit/gui/Graph.h"

#include <cmath>

namespace gui {

float Graph::valueAt(float x) const {
    if (samples == nullptr || samples->empty()) return 0.0f;
    const double last = static_cast<double>(samples->size() - 1);
    const float f = std::floor(x);
    // Limited in double before the conversion: a huge or non-finite x must not reach the integer.
    double index = static_cast<double>(offset) + static_cast<double>(f);
    if (!(index >= 0.0)) index = 0.0;
    if (index > last) index = last;
    const auto i = static_cast<std::size_t>(index);
    const std::size_t j = i + 1 < samples->size() ? i + 1 : i;
    const float t = x - f;
    return (1.0f - t) * (*samples)[i] + t * (*samples)[j];
}

} // namespace gui
