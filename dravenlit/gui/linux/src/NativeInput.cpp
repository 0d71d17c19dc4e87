/*
 * Turns points into whole pixels and passes key text on from platform/x11.
 */
#include "dravenlit/gui/linux/src/NativeInput.h"

#include "platform/x11/KeyText.h"

#include <cmath>

namespace gui::native {

int toPixels(float points, float scale) {
    const float pixels = std::floor(points * scale + 0.75f);
    // Written negated so that NaN, which fails both comparisons, gives 0 too.
    if (!(pixels > -1e6f && pixels < 1e6f)) return 0;
    return static_cast<int>(pixels);
}

std::string textOfKey(unsigned keySym, unsigned character) {
    return platform::x11::textOfKey(keySym, character);
}

} // namespace gui::native
