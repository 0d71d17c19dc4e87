#pragma once

#include "dravenlit/gui/Curve.h"

#include <vector>

namespace gui {

/** A curve read from a buffer of samples, one per unit of x, linear between neighbours; outside the buffer the
    end samples repeat. The spectrum and level displays hand it to the canvas. The buffer is its owner's and
    must outlive the drawing. Interface thread. */
class Graph : public Curve {
public:
    /** 0 without samples. */
    float valueAt(float x) const override;

    /** Index of the sample at x = 0. */
    int offset = 0;
    /** Not owned; null: no samples. */
    const std::vector<float>* samples = nullptr;
};

} // namespace gui
