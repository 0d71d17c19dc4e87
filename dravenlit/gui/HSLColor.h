#pragma once

#include "dravenlit/gui/Color.h"

namespace gui {

/** Hue (degrees, 0 up to 360), saturation, lightness and alpha (0-255 each) of a colour, as the toolkit
    recolours images in a theme colour. A plain value. */
struct HSLColor {
    float hue = 0.0f;
    float saturation = 0.0f;
    float lightness = 0.0f;
    float alpha = 0.0f;

    static HSLColor fromColor(Color color);
    /** Integer arithmetic of the toolkit: the channel levels are rounded, the ramps within a sector truncated. */
    Color toColor() const;
};

} // namespace gui
