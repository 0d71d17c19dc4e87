#pragma once

#include <cmath>

// Shape groups and the 8-bit alpha product shared by the editor's curve, drawing and editing code.
namespace eq_detail {

inline int nearest(float v) {
    return static_cast<int>(std::lround(v));
}

inline bool isGainShape(int s) {
    return s == 1 || s == 2 || s == 4 || s == 5 || s == 6 || s == 7 || s == 11;
}

inline bool isCut(int s) {
    return s == 0 || s == 3;
}

inline bool isShelf(int s) {
    return s == 1 || s == 2 || s == 4 || s == 5;
}

/** x × y / 255 to the nearest integer, as every 8-bit product of the editor. */
inline int mul8(int x, int y) {
    const int t = x * y + 128;
    return (t / 256 + t) / 256;
}

} // namespace eq_detail
