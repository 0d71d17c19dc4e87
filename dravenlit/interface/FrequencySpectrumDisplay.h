#pragma once

#include "dravenlit/gui/Animator.h"
#include "dravenlit/interface/FrequencyDisplay.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IntervalTimer;
class SpectrumPlotter;

namespace spectrum {
struct Kernels;
}

namespace gui {
class Bitmap;
class Text;
class Timer;
} // namespace gui

/** The frequency display on which spectra are drawn: a level axis in dB, the plotters it updates and draws on
    every animation frame, a labelled frequency scale along the bottom, a read-out of the frequency under the
    mouse, grid lines fading towards the edges and, while zoomable, zooming and panning on the scale strip.
    Pictures (grid lines, labels, fades) are rendered once and again only when what they show changes. Owned
    by its parent control; interface thread. Each frame holds the plotters' source locks only around their
    updates, never while drawing. */
class FrequencySpectrumDisplay : public FrequencyDisplay, public gui::AnimatedObject {
public:
    static constexpr float kMinimumSpanOctaves = 2.0f;
    static constexpr int kReadoutDelayMs = 100;
    static constexpr int kReadoutFadeMs = 350;
    static constexpr float kReadoutMargin = 25.0f;

    struct ScaleLabel {
        float frequency; // log2 Hz
        float x;
        float width;
        std::string text;
    };

    /** animator: the window's, not owned; null applies every change at once and never animates. */
    FrequencySpectrumDisplay(gui::UserInterface& userInterface, gui::Animator* animator);
    ~FrequencySpectrumDisplay() override;

    void propertyChanged(AbstractProperty& property) override;
    void animate() override;
    void draw(gui::Canvas& canvas) override;
    void drawGridLine(gui::Canvas& canvas, int frequency) override;
    void resized() override;
    void backingScaleChanged() override;
    void mouseDown(int button, gui::BasicPoint<float> point, int flags) override;
    void mouseMove(gui::BasicPoint<float> point, int flags) override;
    void mouseUp(int button, gui::BasicPoint<float> point, int flags) override;
    void mouseExited() override;
    bool scrollBySpeed(gui::BasicPoint<float> point, int flags, float amount, int axis) override;

    virtual bool acceptsReadout(gui::BasicPoint<float> point);
    virtual void drawSpectra(gui::Canvas& canvas, int alpha);
    virtual bool anyPlotterVisible() const;
    /** Locks every plotter's source, updates every plotter, unlocks; true when any has something to show. */
    virtual bool updateSpectra(float elapsedMs);

    /** Not owned; the window keeps the plotters alive while they are listed. */
    void addPlotter(SpectrumPlotter& plotter);
    void removePlotter(SpectrumPlotter& plotter);
    const std::vector<SpectrumPlotter*>& plotters() const { return plotterList; }
    void updateAnimationRegistration();

    /** y of a level; the level axis' height H is height - 2 inset - bottomMargin - scaleReserve - topMargin - 1.
        A level range or axis that is empty puts every level at the bottom. */
    float levelToY(float level) const;
    float levelAxisHeight() const;
    /** Graph y values for count levels, with lead-in and run-out; true when any lies above the bottom. rows:
        the row operations (null: the four-wide ones). */
    bool buildCurve(std::vector<float>& graph, const float* levels, std::int32_t count,
                    const spectrum::Kernels* rows = nullptr) const;
    bool isInSpectrumStrip(gui::BasicPoint<float> point);
    void renderFadeBitmap(gui::Bitmap& bitmap, bool vertical, gui::Color color);
    /** The read-out text of a position: "440.0 Hz", "2500 Hz". */
    std::string readoutText(float x) const;
    /** The labels of the last scale rendering (rendered now when stale). */
    const std::vector<ScaleLabel>& scaleLabels();
    /** Sets the range from an anchor frequency (log2 Hz), its fraction along the axis and a span in octaves,
        never narrower than two octaves nor beyond the limits. */
    void setRangeAround(float anchor, float fraction, float span);
    int readoutAlpha() const { return readoutLevel; }
    bool isReadoutShowing() const { return readoutShown; }
    bool hasScaleBackground() const { return scaleImage != nullptr; }
    /** The owner's scale background picture (not owned) and where in it the display's bottom lies. */
    void setScaleBackground(const gui::Bitmap* image, gui::BasicPoint<float> sourceOffset);
    /** Nanoseconds the sources were held locked by the last frame's update. */
    std::int64_t lastLockHoldNs() const { return lockHoldNs; }

    Property<int> scaleReserve{this, 0};
    Property<bool> zoomable{this, false};
    Property<float> fadeLength{this, 40.0f};
    Property<int> gridAlpha{this, 128};
    Property<float> rightReserve{this, 0.0f};
    Property<float> scaleSpacing{this, 0.0f};
    Property<gui::Color> scaleColor{this, gui::Color{0, 0, 0, 255}};
    Property<float> scaleBackgroundFade{this, 4.0f};
    Property<int> scaleAlpha{this, 255};
    Property<float> maximumLevel{this, 0.0f};
    Property<float> minimumLevel{this, -60.0f};
    Property<gui::Color> readoutColor{this, gui::Color{0, 0, 0, 255}};
    Property<bool> showMouseFrequency{this, false};
    Property<float> bottomMargin{this, 0.0f};
    Property<float> topMargin{this, 0.0f};
    /** The plug-in's current sample rate, which the plotters pass to their presenters. */
    std::function<float()> sampleRateOf = [] { return 44100.0f; };

protected:
    void drawScale(gui::Canvas& canvas);
    void drawEdgeFades(gui::Canvas& canvas);
    /** The horizontal grid line, one device pixel high and fading towards both ends. */
    const gui::Bitmap& horizontalGridLine() const { return *horizontalLine; }

private:
    enum class DragMode { none, zoom, pan };

    void renderGridBitmaps();
    void renderScale();
    void readoutTimerFired();
    void hideReadout();
    float labelRowHeight();
    float snappedFrequencyAt(float x);
    void startDrag(gui::BasicPoint<float> point, DragMode mode);

    gui::Animator* animatorPtr;
    const gui::Bitmap* scaleImage = nullptr;
    gui::BasicPoint<float> scaleImageOffset;
    int labelAlpha = 255;
    std::unique_ptr<gui::Bitmap> scaleBackground;
    std::unique_ptr<gui::Bitmap> labelsBitmap;
    std::unique_ptr<gui::Bitmap> horizontalLine;
    std::unique_ptr<gui::Bitmap> verticalLine;
    std::unique_ptr<gui::Bitmap> readoutBitmap;
    std::unique_ptr<gui::Bitmap> leftFade;
    std::unique_ptr<gui::Bitmap> rightFade;
    std::vector<ScaleLabel> labels;
    std::unique_ptr<gui::Text> text;
    gui::Timer* readoutTimer;
    float readoutX = 0.0f;
    float settledX = -1.0e9f;
    int readoutLevel = 0;
    bool readoutShown = false;
    bool readoutValid = false;
    std::vector<SpectrumPlotter*> plotterList;
    std::unique_ptr<IntervalTimer> stopwatch;
    gui::BasicPoint<float> dragStartPoint;
    gui::BasicPoint<float> dragLast;
    gui::BasicPoint<float> smoothedMotion;
    DragMode dragMode = DragMode::none;
    float anchorFrequency = 0.0f;
    float anchorFraction = 0.0f;
    float dragSpan = 0.0f;
    bool labelsRendered = false;
    bool fadesRendered = false;
    bool registered = false;
    bool readoutNeedsRepaint = false;
    bool hovering = false;
    std::int64_t lockHoldNs = 0;
};
