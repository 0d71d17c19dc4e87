#pragma once

#include "dravenlit/gui/Color.h"

#include <vector>

namespace gui {

/** How a gradient runs over a rectangle (Bitmap::fillGradient): its start (position 0) at the named edge. */
enum class Direction : int { startRight = 0, startLeft = 1, startBottom = 2, startTop = 3 };

/** A list of colour stops evaluated by position: fills of bitmaps, graph lines coloured by height, shape
    properties. Stops are expected in increasing position; nothing sorts them. Interface thread. */
class Gradient {
public:
    struct Stop {
        Color color;
        float position = 0.0f;
    };

    Gradient() = default;
    /** Three stops at 0, middlePosition and 1. */
    Gradient(Color first, Color middle, float middlePosition, Color last);
    Gradient(const Gradient& other) : stops(other.stops) {}
    Gradient& operator=(const Gradient& other);

    void addStop(Color color, float position);
    const std::vector<Stop>& allStops() const { return stops; }

    /** -1 without stops; 0 below the first position; the stop count at or above the last; else the index of
        the first stop whose position is greater than x. */
    int findSegment(float x) const;
    /** Channels 0-255, interpolated linearly within the segment; transparent black without stops. */
    ColorF colorAt(float x) const;

    /** Equal stop counts, colour bytes and positions (neither smaller nor greater, so two NaNs match). */
    friend bool operator==(const Gradient& a, const Gradient& b);

private:
    std::vector<Stop> stops;
    // The segment of the last hit: a sweep through one segment does not search again. -1: none.
    mutable int cursor = -1;
};

} // namespace gui
