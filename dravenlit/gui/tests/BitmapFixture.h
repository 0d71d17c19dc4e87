/*
 * Makes bitmaps in memory for tests, filled with one colour or with repeatable noise, and copies
 * their stored pixels out for comparison.
 */
#pragma once

#include "dravenlit/gui/DeviceBacking.h"
#include "dravenlit/gui/MemoryBitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace gui::test {

/** A backing at a scale and bitmaps on it. */
class Pixels {
public:
    explicit Pixels(float scale = 1.0f) { backing.setScaleFactor(scale); }

    // Width and height are device pixels, so the backing's scale does not change the pixel count.
    std::unique_ptr<MemoryBitmap> bitmap(int width, int height, Color fill = {255, 255, 255, 255}) {
        auto b = std::make_unique<MemoryBitmap>(backing);
        b->setPixelSize(width, height);
        b->clear();
        b->transparent.set(fill.alpha != 255);
        std::fill_n(b->pixels(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height), b->preparePixel(fill));
        return b;
    }

    /** Valid stored pixels (colour at most alpha) from a fixed seed. */
    std::unique_ptr<MemoryBitmap> noise(int width, int height, unsigned seed) {
        auto b = bitmap(width, height);
        b->transparent.set(true);
        std::mt19937 random(seed);
        for (int i = 0; i < width * height; ++i) {
            // At least about a quarter of the pixels are opaque, so both full and partial alpha
            // occur.
            const auto alpha = static_cast<std::uint8_t>(random() % 4 == 0 ? 255 : random() & 0xFF);
            // Braces evaluate from left to right, so a seed gives the same colours with any
            // compiler.
            b->pixels()[i] = b->preparePixel({static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                                              static_cast<std::uint8_t>(random()), alpha});
        }
        return b;
    }

    // A copy, so it keeps the old pixels when the bitmap is overwritten.
    static std::vector<std::uint32_t> snapshot(const Bitmap& b) {
        return {b.pixels(), b.pixels() + static_cast<std::ptrdiff_t>(b.width()) * b.height()};
    }

    DeviceBacking backing;
};

inline void PrintTo(const Color& c, std::ostream* os) {
    *os << "(" << int{c.red} << ", " << int{c.green} << ", " << int{c.blue} << ", " << int{c.alpha} << ")";
}

} // namespace gui::test

namespace gui {
// GoogleTest finds PrintTo through the namespace of the printed type.
inline void PrintTo(const Color& c, std::ostream* os) {
    test::PrintTo(c, os);
}
} // namespace gui
