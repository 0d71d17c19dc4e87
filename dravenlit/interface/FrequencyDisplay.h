#pragma once

#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Color.h"
#include "dravenlit/gui/Control.h"

#include <cmath>

namespace gui {
class Canvas;
class UserInterface;
} // namespace gui

/** The base of every display with a logarithmic frequency axis running left to right (spectrum displays, the
    EQ curve editor, the piano): its range in log2 Hz, the inset of the axis, the one mapping from frequency to
    x and the vertical grid at fixed frequencies. Owned by its parent control; interface thread. */
class FrequencyDisplay : public gui::Control {
public:
    static constexpr float kLog2Of440 = 8.78136f;

    explicit FrequencyDisplay(gui::UserInterface& userInterface);
    ~FrequencyDisplay() override;

    void propertyChanged(AbstractProperty& property) override;
    void draw(gui::Canvas& canvas) override;
    /** The grid line of one frequency in whole hertz. */
    virtual void drawGridLine(gui::Canvas& canvas, int frequency);

    /** inset at the lowest frequency, width - inset - 1 at the highest. */
    float frequencyToX(float frequency) const { return log2ToX(std::log2(frequency)); }
    float log2ToX(float log2Frequency) const;
    /** log2 Hz at a position: the inverse of log2ToX. */
    float xToLog2(float x) const;
    /** width - (2 inset + 1): the axis' extent in points. */
    float axisLength() const;
    /** false for an axis under 2 points or an empty range: such a display draws nothing. */
    bool hasAxis() const;
    void drawGrid(gui::Canvas& canvas);
    float backingScale() const;
    float width() const { return bounds().right; }
    float height() const { return bounds().bottom; }
    void repaint() { invalidateRect(bounds()); }

    Property<float> inset{this, 0.0f};
    Property<gui::Color> gridColor{this, gui::Color{128, 128, 128, 128}};
    LimitedProperty<float> maximumFrequency{this, 0.0f, 17.0f, 16.2064f};
    LimitedProperty<float> minimumFrequency{this, 0.0f, 17.0f, 2.2666f};
    NotifyEvent rangeChanged;

protected:
    bool isRangeProperty(const AbstractProperty& property) const {
        return &property == &inset || &property == &minimumFrequency || &property == &maximumFrequency;
    }
};

/** An alpha times the square root of the backing scale, truncated and held to 0..255: thin lines keep their
    weight on dense displays. */
int scaledLineAlpha(int alpha, float backingScale);
