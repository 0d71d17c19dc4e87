#pragma once

// What a capture test asks of a drawn text: where its ink lies and how well it stands out from what is behind it.
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Color.h"
#include "dravenlit/gui/Geometry.h"
#include "dravenlit/gui/Text.h"

#include <algorithm>
#include <cmath>

namespace gui::test {

/** The alpha of the text picture's most opaque pixel: a text drawn in a translucent colour is never opaque. */
inline int strongestAlpha(const Bitmap& picture) {
    int strongest = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) strongest = std::max(strongest, int{picture.getPixel(x, y).alpha});
    return strongest;
}

/** The points that the text's inked pixels (at least half its strongest alpha) cover when drawText draws it at `at` (as Canvas::drawText places
    it); empty for a text without ink. */
inline BasicRect<float> inkRect(Text& text, BasicPoint<float> at) {
    const Bitmap& picture = text.bitmap();
    const float pointWidth = picture.pointBounds().width();
    if (picture.width() <= 0 || !(pointWidth > 0.0f)) return {};
    const float scale = static_cast<float>(picture.width()) / pointWidth;
    const int ink = std::max(strongestAlpha(picture) / 2, 1);
    int left = picture.width(), top = picture.height(), right = -1, bottom = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.getPixel(x, y).alpha >= ink) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0) return {};
    const float originY = at.y + text.baselineOffset();
    return {at.x + static_cast<float>(left) / scale, originY + static_cast<float>(top) / scale,
            at.x + static_cast<float>(right + 1) / scale, originY + static_cast<float>(bottom + 1) / scale};
}

/** The contrast ratio of two colours (their alpha not used), from 1 (the same) to 21 (black on white), as
    readability guidelines measure it: 4.5 and above reads as body text. */
inline double contrastRatio(Color a, Color b) {
    const auto luminance = [](Color c) {
        const auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/** The strongest contrast with `behind` among the capture's pixels in the area (points; the capture is drawn at
    scale): how well the text drawn there stands out from its box. */
inline double strongestContrast(const Bitmap& capture, const BasicRect<float>& area, float scale, Color behind) {
    double strongest = 1.0;
    for (int y = static_cast<int>(std::floor(area.top * scale)); y < static_cast<int>(std::ceil(area.bottom * scale)); ++y)
        for (int x = static_cast<int>(std::floor(area.left * scale));
             x < static_cast<int>(std::ceil(area.right * scale)); ++x)
            if (x >= 0 && y >= 0 && x < capture.width() && y < capture.height())
                strongest = std::max(strongest, contrastRatio(capture.getPixel(x, y), behind));
    return strongest;
}

} // namespace gui::test
