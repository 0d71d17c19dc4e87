#pragma once

#include "dravenlit/gui/Bitmap.h"

namespace gui {

/** A bitmap in plain memory with the Windows byte order of pixels (blue, green, red, stored alpha: the 32-bit
    value 0xAARRGGBB read little-endian), the order the window layer shows. Interface thread. */
class MemoryBitmap : public Bitmap {
public:
    using Bitmap::Bitmap;
    void colorToPixel(std::uint8_t out[4], Color color) const override;
    Color pixelToColor(std::uint32_t value) const override;
};

} // namespace gui
