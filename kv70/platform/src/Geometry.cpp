/*
 * Tests, combines and moves rectangles whose right and bottom edges lie outside them.
 */
#include "kv70/platform/Geometry.h"

#include <algorithm>

namespace Zh::Zbl {

bool Rect::contains(Point point) const {
    return !isEmpty() && left <= point.x && point.x < right && top <= point.y && point.y < bottom;
}

// Only the edges of the other rectangle are compared, so an empty one within the bounds counts as
// contained.
bool Rect::contains(const Rect& other) const {
    return !isEmpty() && other.left >= left && other.right <= right && other.top >= top &&
           other.bottom <= bottom;
}

// Touching edges do not overlap: {0,0,10,10} and {10,0,20,10} share no point.
bool Rect::intersects(const Rect& other) const {
    return !isEmpty() && !other.isEmpty() && left < other.right && other.left < right && top < other.bottom &&
           other.top < bottom;
}

void Rect::intersect(const Rect& other) {
    // Without this check, rectangles that lie apart would give inverted edges.
    if (!intersects(other)) {
        *this = Rect{};
        return;
    }
    *this = Rect{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                 std::min(bottom, other.bottom)};
}

Rect Rect::intersected(const Rect& other) const {
    Rect copy = *this;
    copy.intersect(other);
    return copy;
}

void Rect::unite(const Rect& other) {
    // An empty rectangle must not stretch the result towards its coordinates.
    if (other.isEmpty()) return;
    if (isEmpty()) {
        *this = other;
        return;
    }
    *this = Rect{std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
                 std::max(bottom, other.bottom)};
}

void Rect::moveTo(Point point) {
    const std::int32_t w = width();
    const std::int32_t h = height();
    *this = Rect{point.x, point.y, point.x + w, point.y + h};
}

} // namespace Zh::Zbl
