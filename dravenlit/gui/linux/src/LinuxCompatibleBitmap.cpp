/*
 * Converts colours to and from 32-bit pixels, held in memory as blue, green, red, alpha.
 */
#include "dravenlit/gui/linux/LinuxCompatibleBitmap.h"

namespace gui {

void LinuxCompatibleBitmap::colorToPixel(std::uint8_t out[4], Color color) const {
    out[0] = color.blue;
    out[1] = color.green;
    out[2] = color.red;
    out[3] = color.alpha;
}

Color LinuxCompatibleBitmap::pixelToColor(std::uint32_t value) const {
    // Shifts fit colorToPixel's bytes read little-endian: red 0xFF with alpha 0x80 is 0x80FF0000.
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 24)};
}

} // namespace gui
