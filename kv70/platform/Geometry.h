#pragma once

#include <cstdint>

namespace Zh::Zbl {

/** A point, or a size held as (width, height). */
struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

/** An integer rectangle; right and bottom are exclusive. Empty unless left < right and top < bottom; an empty
    rectangle that an operation produces is all zeros. */
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool operator==(const Rect&) const = default;
    bool isEmpty() const { return !(left < right && top < bottom); }
    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool contains(Point point) const;
    bool contains(const Rect& other) const;
    bool intersects(const Rect& other) const;
    void intersect(const Rect& other);
    Rect intersected(const Rect& other) const;
    void unite(const Rect& other);
    void moveTo(Point point);
};

inline bool inRange(std::int32_t value, std::int32_t min, std::int32_t max) {
    return min <= value && value <= max;
}
inline std::int32_t clamp(std::int32_t value, std::int32_t min, std::int32_t max) {
    return value < min ? min : (value > max ? max : value);
}

} // namespace Zh::Zbl
