/*
 * Holds colour stops and blends between the two that surround a position. colorAt gets the index
 * of the upper one from findSegment, which keeps its last search result in cursor; changing the
 * stops resets it to -1. Stops must be in rising order of position, because they are searched by
 * halving and addStop appends without sorting.
 */
#include "dravenlit/gui/Gradient.h"

namespace gui {

Gradient::Gradient(Color first, Color middle, float middlePosition, Color last)
    : stops{{first, 0.0f}, {middle, middlePosition}, {last, 1.0f}} {}

Gradient& Gradient::operator=(const Gradient& other) {
    stops = other.stops;
    cursor = -1;
    return *this;
}

void Gradient::addStop(Color color, float position) {
    stops.push_back({color, position});
    cursor = -1;
}

// Returns -1 without stops, 0 before the first, the count at or past the last, and otherwise the i
// whose stop lies above x while stop i - 1 does not. With stops at 0, 0.5 and 1, x = 0.5 gives 2.
int Gradient::findSegment(float x) const {
    const int count = static_cast<int>(stops.size());
    if (count == 0) return -1;
    if (x < stops.front().position) return 0;
    if (x >= stops.back().position) return count;
    // A lookup in the same segment as the last search skips the halving.
    if (cursor > 0 && cursor < count && x < stops[static_cast<std::size_t>(cursor)].position &&
        x >= stops[static_cast<std::size_t>(cursor - 1)].position)
        return cursor;
    // First stop above x; the first stop is at or below it and the last above it.
    int low = 0, high = count - 1;
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        if (stops[static_cast<std::size_t>(middle)].position > x)
            high = middle;
        else
            low = middle;
    }
    cursor = high;
    return high;
}

ColorF Gradient::colorAt(float x) const {
    const int segment = findSegment(x);
    if (segment < 0) return {};
    auto toFloats = [](Color c) {
        return ColorF{static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                      static_cast<float>(c.alpha)};
    };
    if (segment == 0) return toFloats(stops.front().color);
    if (segment >= static_cast<int>(stops.size())) return toFloats(stops.back().color);
    const Stop& a = stops[static_cast<std::size_t>(segment - 1)];
    const Stop& b = stops[static_cast<std::size_t>(segment)];
    // The divisor is above zero even where stops share a position, since x lies at or above a and
    // strictly below b.
    const float t = (x - a.position) / (b.position - a.position);
    const ColorF c0 = toFloats(a.color), c1 = toFloats(b.color);
    return {c0.red + (c1.red - c0.red) * t, c0.green + (c1.green - c0.green) * t, c0.blue + (c1.blue - c0.blue) * t,
            c0.alpha + (c1.alpha - c0.alpha) * t};
}

bool operator==(const Gradient& a, const Gradient& b) {
    if (a.stops.size() != b.stops.size()) return false;
    for (std::size_t i = 0; i < a.stops.size(); ++i) {
        const Gradient::Stop& x = a.stops[i];
        const Gradient::Stop& y = b.stops[i];
        if (x.color != y.color || x.position < y.position || x.position > y.position) return false;
    }
    return true;
}

} // namespace gui
