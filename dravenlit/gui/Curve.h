#pragma once

namespace gui {

/** A function of one float that the canvas draws as a graph or a filled curve area (sample buffers,
    cubic segments). Interface thread. */
class Curve {
public:
    virtual ~Curve() = default;
    virtual float valueAt(float x) const = 0;
};

} // namespace gui
