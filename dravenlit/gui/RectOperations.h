#pragma once

#include "dravenlit/gui/Geometry.h"

#include <cmath>

/** Rectangle arithmetic of the control tree: union, the subtraction that painting uses, area and the
    tolerance under which geometry counts as unchanged. Plain values, any thread. */
namespace gui {

/** Changes of geometry at or below this many points count as no change. */
inline constexpr float kGeometryTolerance = 0.001f;

/** a grown to hold b; an empty b leaves a unchanged and an empty a becomes b. */
template <class T> constexpr BasicRect<T> unite(BasicRect<T> a, const BasicRect<T>& b) {
    if (b.isEmpty()) return a;
    if (a.isEmpty()) return b;
    if (b.left < a.left) a.left = b.left;
    if (b.top < a.top) a.top = b.top;
    if (b.right > a.right) a.right = b.right;
    if (b.bottom > a.bottom) a.bottom = b.bottom;
    return a;
}

/** a less b where the remainder is still one rectangle (b covers a full side of a); otherwise a unchanged.
    Edges are compared exactly: the parts come from the same frames. */
template <class T> constexpr BasicRect<T> subtract(BasicRect<T> a, const BasicRect<T>& b) {
    if (b.isEmpty()) return a;
    const BasicRect<T> i = intersect(b, a);
    if (i.isEmpty()) return a;
    if (i.top == a.top && i.bottom == a.bottom) {
        if (i.left == a.left)
            a.left = i.right;
        else if (i.right == a.right)
            a.right = i.left;
    } else if (i.left == a.left && i.right == a.right) {
        if (i.top == a.top)
            a.top = i.bottom;
        else if (i.bottom == a.bottom)
            a.bottom = i.top;
    }
    return a;
}

/** 0 for an empty rectangle. */
template <class T> constexpr T area(const BasicRect<T>& r) {
    return r.isEmpty() ? T{} : r.width() * r.height();
}

inline bool differsBeyondTolerance(const BasicRect<float>& a, const BasicRect<float>& b) {
    return std::fabs(a.left - b.left) > kGeometryTolerance || std::fabs(a.top - b.top) > kGeometryTolerance ||
           std::fabs(a.right - b.right) > kGeometryTolerance || std::fabs(a.bottom - b.bottom) > kGeometryTolerance;
}

inline bool differsBeyondTolerance(BasicPoint<float> a, BasicPoint<float> b) {
    return std::fabs(a.x - b.x) > kGeometryTolerance || std::fabs(a.y - b.y) > kGeometryTolerance;
}

} // namespace gui
