#pragma once

#include "dravenlit/gui/linux/AcceleratedBitmap.h"

namespace gui {

/** The bitmap the user interface creates for every drawing purpose: pixels in plain memory with the byte order
    blue, green, red, stored alpha (the 32-bit value 0xAARRGGBB read little-endian), which the window layer shows
    and OpenGL reads as BGRA textures. Interface thread. */
class LinuxCompatibleBitmap : public AcceleratedBitmap {
public:
    using AcceleratedBitmap::AcceleratedBitmap;
    void colorToPixel(std::uint8_t out[4], Color color) const override;
    Color pixelToColor(std::uint32_t value) const override;
};

} // namespace gui
