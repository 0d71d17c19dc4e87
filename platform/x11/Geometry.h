#pragma once

namespace platform::x11 {

/** X11 window id (an XID); ids are the server's, so they cross processes. 0 is none. */
using WindowId = unsigned long;

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

/** Pixels, right and bottom exclusive, y downwards. */
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    static Rect at(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

/** 0xRRGGBB. */
using Colour = unsigned int;

} // namespace platform::x11
