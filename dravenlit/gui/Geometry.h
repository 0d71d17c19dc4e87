#pragma once

/** Rectangles and points of the toolkit: points (floats) for geometry in a window, ints for pixel areas of a
    bitmap. Plain values, any thread. */
namespace gui {

template <class T> struct BasicPoint {
    T x{};
    T y{};
    friend constexpr bool operator==(const BasicPoint&, const BasicPoint&) = default;
    friend constexpr BasicPoint operator+(BasicPoint a, BasicPoint b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr BasicPoint operator-(BasicPoint a, BasicPoint b) { return {a.x - b.x, a.y - b.y}; }
};

template <class T> struct BasicRect {
    T left{};
    T top{};
    T right{};
    T bottom{};

    constexpr T width() const { return right - left; }
    constexpr T height() const { return bottom - top; }
    // Written so that a NaN edge makes the rectangle empty.
    constexpr bool isEmpty() const { return !(right - left > T{} && bottom - top > T{}); }
    constexpr BasicPoint<T> topLeft() const { return {left, top}; }
    constexpr BasicRect offsetBy(BasicPoint<T> d) const { return {left + d.x, top + d.y, right + d.x, bottom + d.y}; }
    friend constexpr bool operator==(const BasicRect&, const BasicRect&) = default;
};

/** a clamped into b; an empty b collapses a to an empty rectangle at a's top-left corner. */
template <class T> constexpr BasicRect<T> intersect(BasicRect<T> a, const BasicRect<T>& b) {
    if (b.isEmpty()) return {a.left, a.top, a.left, a.top};
    if (a.left < b.left) a.left = b.left;
    if (a.top < b.top) a.top = b.top;
    if (a.right > b.right) a.right = b.right;
    if (a.bottom > b.bottom) a.bottom = b.bottom;
    return a;
}

/** Horizontal placement of content: texts in labels and editors, controls in bars. */
enum class Alignment : int { left = 0, centre = 1, right = 2 };
/** Vertical placement of content. */
enum class Layout : int { top = 0, centre = 1, bottom = 2 };
enum class Orientation : int { horizontal = 0, vertical = 1 };

} // namespace gui
