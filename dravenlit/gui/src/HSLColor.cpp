/*
 * Converts between byte colours and hue in degrees with saturation and lightness from 0 to 255.
 * Both directions rest on the largest and smallest channel: fromColor derives the three values
 * from them, and toColor recovers the pair and places the remaining channel by how far the hue is
 * into its 60-degree sector.
 */
#include "dravenlit/gui/HSLColor.h"

#include <algorithm>
#include <cmath>

namespace gui {
namespace {

std::uint8_t toByte(float v) {
    // Limiting comes before the cast, as converting a float outside the byte range is undefined.
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

} // namespace

HSLColor HSLColor::fromColor(Color color) {
    const float r = color.red, g = color.green, b = color.blue;
    const float maximum = std::max({r, g, b});
    const float minimum = std::min({r, g, b});
    HSLColor hsl;
    hsl.lightness = (maximum + minimum) / 2.0f;
    hsl.alpha = color.alpha;
    if (hsl.lightness == 0.0f) return hsl;
    const float d = maximum - minimum;
    // Greys keep the initial hue and saturation, which also keeps d from being a zero divisor
    // below.
    if (d == 0.0f) return hsl;
    // The order of the tests decides ties between equal channels.
    if (maximum == r && minimum == g) {
        hsl.hue = 300.0f + 60.0f * (r - b) / d;
        // Pure red comes out as 360 here and is folded to 0, which keeps hue below 360.
        if (hsl.hue >= 360.0f) hsl.hue = 0.0f;
    } else if (maximum == r) {
        hsl.hue = 60.0f - 60.0f * (r - g) / d;
    } else if (maximum == g && minimum == b) {
        hsl.hue = 60.0f + 60.0f * (g - r) / d;
    } else if (maximum == g) {
        hsl.hue = 180.0f - 60.0f * (g - b) / d;
    } else if (maximum == b && minimum == r) {
        hsl.hue = 180.0f + 60.0f * (b - g) / d;
    } else {
        hsl.hue = 300.0f - 60.0f * (b - r) / d;
    }
    // For (100, 50, 50) the sum is 150, so saturation is 255 * 50 / 150 = 85.
    hsl.saturation = hsl.lightness > 127.5f ? 255.0f * d / (510.0f - maximum - minimum) : 255.0f * d / (maximum + minimum);
    return hsl;
}

Color HSLColor::toColor() const {
    const float l = lightness, s = saturation;
    // Lightness 75 and saturation 85 give high = 340 * 75 / 255 = 100, and then low = 150 - 100 =
    // 50.
    const float high = std::round(l > 127.5f ? l + s - l * s / 255.0f : (s + 255.0f) * l / 255.0f);
    Color out{0, 0, 0, static_cast<std::uint8_t>(std::clamp(std::trunc(alpha), 0.0f, 255.0f))};
    if (high <= 0.0f) return out;
    const float low = std::round(2.0f * l - high);
    const float sector = hue / 60.0f;
    const int k = static_cast<int>(std::trunc(sector));
    const float q = sector - static_cast<float>(k);
    const float step = std::trunc((high - low) * q);
    const std::uint8_t top = toByte(high), bottom = toByte(low);
    const std::uint8_t rise = toByte(low + step), fall = toByte(high - step);
    switch (k) {
    case 0: out.red = top, out.green = rise, out.blue = bottom; break;
    case 1: out.red = fall, out.green = top, out.blue = bottom; break;
    case 2: out.red = bottom, out.green = top, out.blue = rise; break;
    case 3: out.red = bottom, out.green = fall, out.blue = top; break;
    case 4: out.red = rise, out.green = bottom, out.blue = top; break;
    default: out.red = top, out.green = bottom, out.blue = fall; break;
    }
    return out;
}

} // namespace gui
