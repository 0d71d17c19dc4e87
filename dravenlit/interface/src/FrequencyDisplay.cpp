/*
 * Maps frequencies, held as base-2 logarithms, linearly onto the width between two insets and
 * draws the vertical grid lines of that axis. Drawing walks the decades and hands each multiple to
 * drawGridLine. Changes of the range go out through rangeChanged, while the inset and the grid
 * colour only ask for a repaint.
 */
#include "dravenlit/interface/FrequencyDisplay.h"

#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>

namespace {

constexpr float kWideGridWidth = 300.0f;
constexpr int kDecadeStarts[] = {10, 100, 1000, 10000};
constexpr float kWideSteps[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
constexpr float kNarrowSteps[] = {1, 3, 5, 7, 8.5f};

} // namespace

// Strengthens lines one device pixel wide, which get thinner in points as the scale grows: alpha
// 100 at scale 2 gives 141, and 200 is held at 255 instead of reaching 282.
int scaledLineAlpha(int alpha, float backingScale) {
    return std::clamp(static_cast<int>(static_cast<float>(alpha) * std::sqrt(backingScale)), 0, 255);
}

FrequencyDisplay::FrequencyDisplay(gui::UserInterface& userInterface) : gui::Control(userInterface) {}

FrequencyDisplay::~FrequencyDisplay() = default;

void FrequencyDisplay::propertyChanged(AbstractProperty& property) {
    if (isRangeProperty(property)) rangeChanged.fire(this);
    if (&property == &inset || &property == &gridColor)
        repaint();
    else if (!isRangeProperty(property))
        gui::Control::propertyChanged(property);
}

float FrequencyDisplay::axisLength() const {
    // The extra point keeps a line at the maximum inside the inset: width 321 with inset 10 gives
    // 300, so the maximum lands at x 310.
    return width() - (2.0f * inset.get() + 1.0f);
}

bool FrequencyDisplay::hasAxis() const {
    return axisLength() >= 2.0f && maximumFrequency.get() > minimumFrequency.get();
}

float FrequencyDisplay::log2ToX(float log2Frequency) const {
    const float span = maximumFrequency.get() - minimumFrequency.get();
    // An empty range has no scale: everything sits at the axis' start.
    if (!(span > 0.0f)) return inset.get();
    return inset.get() + (log2Frequency - minimumFrequency.get()) * axisLength() / span;
}

float FrequencyDisplay::xToLog2(float x) const {
    const float length = axisLength();
    if (!(length > 0.0f)) return minimumFrequency.get();
    return minimumFrequency.get() + (x - inset.get()) * (maximumFrequency.get() - minimumFrequency.get()) / length;
}

float FrequencyDisplay::backingScale() const {
    return userInterface().backing().scaleFactor;
}

void FrequencyDisplay::drawGrid(gui::Canvas& canvas) {
    if (!hasAxis()) return;
    const bool wide = width() >= kWideGridWidth;
    for (const int start : kDecadeStarts) {
        if (wide) {
            for (const float step : kWideSteps) drawGridLine(canvas, static_cast<int>(step * static_cast<float>(start)));
        } else {
            // The products stay whole even for step 8.5, since the smallest decade start is 10 and
            // gives 85.
            for (const float step : kNarrowSteps)
                drawGridLine(canvas, static_cast<int>(step * static_cast<float>(start)));
        }
    }
}

void FrequencyDisplay::drawGridLine(gui::Canvas& canvas, int frequency) {
    gui::Color color = gridColor.get();
    const float scale = backingScale();
    color.alpha = static_cast<std::uint8_t>(scaledLineAlpha(color.alpha, scale));
    const float x = frequencyToX(static_cast<float>(frequency));
    // One device pixel wide at any scale.
    canvas.fillRect({x, 0.0f, x + 1.0f / scale, height()}, color);
}

void FrequencyDisplay::draw(gui::Canvas& canvas) {
    drawGrid(canvas);
}
