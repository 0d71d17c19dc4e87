#pragma once

#include <cstdint>

namespace gui {

/** A colour as the toolkit's interfaces take it: red, green, blue and alpha bytes, not premultiplied, 255
    opaque. How it reaches pixels: `gui::Bitmap` and `dravenlit/gui/PixelFormat.h`. */
struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;

    static constexpr Color grey(std::uint8_t level, std::uint8_t alpha = 255) { return {level, level, level, alpha}; }
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

/** A colour with float channels 0-255, not rounded (what a gradient gives between its stops). */
struct ColorF {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;
    friend constexpr bool operator==(const ColorF&, const ColorF&) = default;
};

} // namespace gui
