#pragma once

#include "dravenlit/interface/FrequencySpectrumDisplay.h"

#include <memory>
#include <vector>

/** The spectrum display with a second vertical axis for gain in dB, centred on 0 dB, with its own grid and
    labels beside the spectrum's level labels. The shown range R follows gainRange through a 250 ms
    animation and may step itself up while a band is dragged beyond it. The EQ curve editor derives from it.
    Owned by its parent control; interface thread. */
class FrequencyGainDisplay : public FrequencySpectrumDisplay {
public:
    static constexpr int kRangeAnimationMs = 250;
    static constexpr float kGainLabelWidth = 24.0f;
    static constexpr float kLevelLabelWidthRight = 30.0f;
    static constexpr float kLevelLabelWidthLeft = 56.0f;
    /** Points above the top of the axis at which a dragged gain steps the range up. */
    static constexpr float kStepUpMargin = 30.0f;
    static constexpr float kStepUpLimitFactor = 1.1f;

    /** The control that holds the range as a step (the window's display-range control); not owned. */
    class RangeControl {
    public:
        virtual ~RangeControl() = default;
        virtual float rangeValue() const = 0;
        virtual float rangeMaximum() const = 0;
        virtual void setRangeValue(float value) = 0;
    };

    FrequencyGainDisplay(gui::UserInterface& userInterface, gui::Animator* animator);
    ~FrequencyGainDisplay() override;

    void propertyChanged(AbstractProperty& property) override;
    void mouseDown(int button, gui::BasicPoint<float> point, int flags) override;
    void mouseUp(int button, gui::BasicPoint<float> point, int flags) override;
    void backingScaleChanged() override;
    void draw(gui::Canvas& canvas) override;
    void resized() override;
    virtual void drawGainLabels(gui::Canvas& canvas, int gainAlpha, int levelAlpha);

    /** The gain-to-y map of one axis state, taken once per graph so that rows need not re-read the axis:
        y = top + scale * (range - gain). */
    struct GainLine {
        float top = 0.0f;
        float scale = 0.0f;
        float range = 0.0f;
        float y(float gain) const { return top + scale * (range - gain); }
    };
    /** The map gainToY applies; scale 0 (every gain on the middle line) without a gain axis. */
    GainLine gainLine() const;
    /** 0 dB at the middle of the gain area, R at its top, -R at its bottom. Without a gain axis every gain
        lies on the middle line. */
    float gainToY(float gain) const { return gainLine().y(gain); }
    /** The inverse of gainToY; 0 without a gain axis. */
    float yToGain(float y) const;
    /** Half the gain area's height, truncated (points per R). */
    float halfGainHeight() const;
    /** false for a gain area under 2 points or a range of 0: nothing is drawn or hit on the gain axis. */
    bool hasGainAxis() const;
    /** The shown range R, which animates towards gainRange. */
    float shownRange() const { return displayedRange.get(); }
    bool isRangeAnimating() const;
    /** The grid step for a range: 1, 3, 6 or 10 dB. */
    static int gainStep(float range);
    /** The gains of the grid lines from the top down. */
    std::vector<int> gainLines() const;
    /** The texts of the gain labels from the top down (the top line has none). */
    std::vector<std::string> gainLabelTexts() const;
    /** The gain at which a drag steps the range up. */
    float stepUpLimit() const;
    /** Steps the range up or down while a band is dragged to gain (dB). */
    void adjustGainRange(float gain);
    void clearRangeHistory();
    void clearRangeHistoryAndMark();
    /** control and table are not owned; table maps the control's values to range steps (may be null). */
    void setRangeControl(RangeControl* control, const std::vector<int>* table);
    const std::vector<float>& rangeHistory() const { return history; }
    float rangeAtLastPress() const { return rangeAtPress; }
    /** The alpha of the gain line at y for gain x (255 for 0 dB). */
    int gainLineAlpha(int gain, float y) const;
    /** Where curves end: the left edge of the level labels' column while drawGainLabels draws it at the right
        edge at full opacity, else the width. */
    float curvesRight() const;

    Property<bool> autoAdjustRange{nullptr, true};
    Property<bool> levelLabelsNeedSpectrum{nullptr, true};
    Property<int> gainBottomReserve{this, 0};
    Property<gui::Color> gainLabelColor{this, gui::Color{0, 0, 0, 255}};
    Property<float> gainRange{this, 30.0f};
    Property<bool> showGainScale{this, true};
    Property<gui::Alignment> levelLabelAlignment{this, gui::Alignment::left};
    Property<int> levelLabelStep{this, 0};

protected:
    void drawGainGrid(gui::Canvas& canvas);
    void markGainLabelsStale() { labelsRange = 0.0f; labelsStale = true; }

private:
    void renderGainLabels();
    void drawLabel(gui::Canvas& canvas, gui::Text& label, float y, int value, const char* shown, bool right,
                   float bitmapWidth);
    int roundedRange() const;

    gui::Animator* gainAnimator;
    std::unique_ptr<gui::Bitmap> gainLabels;
    std::unique_ptr<gui::Bitmap> levelLabels;
    std::unique_ptr<gui::Text> labelText;
    LimitedProperty<float> displayedRange{this, 0.0f, 1.0e6f, 30.0f};
    float labelsRange = 0.0f;
    bool labelsStale = true;
    std::vector<float> history;
    bool busy = false;
    RangeControl* rangeControl = nullptr;
    const std::vector<int>* rangeTable = nullptr;
    float rangeAtPress = 30.0f;
};
