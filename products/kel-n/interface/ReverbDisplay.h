#pragma once

#include "dravenlit/gui/Gradient.h"
#include "dravenlit/interface/EQBandPopup.h"
#include "dravenlit/interface/EQController.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class GenericPluginInterface;

namespace gui {
class Bitmap;
class Text;
} // namespace gui

/** The large display of the reverb's window: the EQ curve editor showing the Decay Rate EQ (six bands that
    make the decay faster or slower per frequency, on a logarithmic axis of decay-rate factors at the left)
    and the Post EQ (six ordinary bands on the gain axis) in one frequency plot. It layers the two EQs by
    opacity after what the pointer is over, titles each in its corner, makes a click in the lowest fifth a
    decay band, and shows how the reverb's input decays as sinking, fading decay snapshots. Made and owned by
    the reverb's window, which adds its twelve band curves (six DecayCurve, then six PostEQCurve); interface
    thread. */
class ReverbDisplay : public EQController {
public:
    static constexpr int kPostResultCurve = 0;
    static constexpr int kDecayResultCurve = 1;
    static constexpr int kBandsPerEQ = 6;
    static constexpr int kFullLayerAlpha = 255;
    static constexpr int kDimmedLayerAlpha = 110;
    static constexpr int kLayerFadeMs = 250;
    static constexpr float kDecayScaleWidth = 32.0f;
    static constexpr float kTitleInset = 4.0f;
    /** Notches draw a twelfth of their response: their dip would otherwise fill the whole decay scale. */
    static constexpr float kNotchResponseScale = 1.0f / 12.0f;
    static constexpr float kShelfQLimit = 0.5f;
    static constexpr float kDecayProximityFactor = 2.5f;
    /** The factor x of the decay sum's "decibels" x: 10^(6x/20) is about 2^x. */
    static constexpr float kDecaySumScale = 6.0f;

    static constexpr int kSnapshotCount = 12;
    static constexpr int kLongestFadeInMs = 500;
    static constexpr float kFadeInFraction = 0.15f;
    static constexpr float kSinkLimit = 50.0f;
    static constexpr float kShrinkCentre = 0.6f;
    static constexpr float kLowestDecayFactor = 0.1f;

    /** One decay band: its rate (octaves, a factor of 2^rate on the decay time) in the gain slot, drawn on
        the decay scale; shapes Bell, Low Shelf, High Shelf and Notch. */
    class DecayCurve : public Curve {
    public:
        explicit DecayCurve(ReverbDisplay& owner);
        bool acceptsResultCurve(int curve) const override { return curve == kDecayResultCurve; }
        int resultCurveIndex() const override { return kDecayResultCurve; }
        GainLine valueLine() const override;
        float valueToY(float rate) const override;
        float verticalDragScale() const override { return 1.0f; }
        float responseScale() const override;
        float yToValue(float y) const override;
        /** A shelf's Q stops at the middle of its normalised range. */
        void setValue(int slot, float value, int mode) override;

        ReverbDisplay& display;
    };

    /** The summed response of the decay bands, on the decay scale. */
    class DecayResultCurve : public ResultCurve {
    public:
        explicit DecayResultCurve(ReverbDisplay& owner);
        GainLine valueLine() const override;
        ReverbDisplay& display;
    };

    /** One Post EQ band: Bell, Low Shelf, Low Cut, High Shelf or High Cut; only the cuts have slopes. */
    class PostEQCurve : public Curve {
    public:
        using Curve::Curve;
        std::int32_t slope() const override;
        bool acceptsResultCurve(int curve) const override { return curve == kPostResultCurve; }
        int resultCurveIndex() const override { return kPostResultCurve; }
    };

    /** The pop-up the display's own factory makes; the window replaces it by its own at once. */
    class ReverbParameterValueDisplay : public EQParameterValueDisplay {
    public:
        explicit ReverbParameterValueDisplay(ReverbDisplay& owner);
        void mouseEntered() override;
        ReverbDisplay& display;
    };

    /** A learn target of the MIDI learn overlay over one parameter line of the band pop-up. */
    class ParameterValueDisplayGhostControl;

    /** A picture of the reverb's input spectrum, taken once per twelfth of decayTime, that sinks, fades and
        narrows as it ages. */
    struct DecaySnapshot {
        Property<gui::Color> colour{nullptr, gui::Color{0, 0, 0, 0}};
        int age = -1; // ms since taken; -1: empty
        float sink = 0.0f;
        std::vector<float> points; // y per column with two padding points on each side
        int fadeIn = 0;            // ms
        std::vector<float> levels; // dB per column, lowered as the snapshot ages
    };

    /** The labels of the decay scale from the top down, as rendered last. */
    struct DecayLabel {
        float value; // log2 of the factor
        float y;     // of its line; the text stands just above it
        std::string text;
        gui::BasicRect<float> box; // the text's picture in the display's points
    };

    ReverbDisplay(gui::UserInterface& userInterface, gui::Animator* animator, EditSink& edits);
    ~ReverbDisplay() override;

    void propertyChanged(AbstractProperty& property) override;
    void mouseExited() override;
    void mouseMove(gui::BasicPoint<float> point, int flags) override;
    void backingScaleChanged() override;
    void resized() override;
    void drawSpectra(gui::Canvas& canvas, int alpha) override;
    /** The base's line, left out where it would cross a decay label, a title or the kept-clear box. */
    void drawGridLine(gui::Canvas& canvas, int frequency) override;
    /** Also while the snapshots run, so that the animator keeps ticking for them. */
    bool anyPlotterVisible() const override;
    bool updateSpectra(float elapsedMs) override;
    /** The gain labels at the right with the Post EQ's opacity, the decay labels at the left and both titles.
     */
    void drawGainLabels(gui::Canvas& canvas, int gainAlpha, int levelAlpha) override;
    /** A click (no curve asked for, not a drag, not in the match mode) at or below 80 % of the height makes a
        decay band; everything else is the base's choice. */
    int createBandAt(gui::BasicPoint<float> point, int flags, int resultCurve) override;
    EQParameterValueDisplay* createValueDisplay() override;
    int resultCurveAlphaForBand(const Curve& band) const override;
    int resultCurveAlpha(const ResultCurve& curve) const override;
    float gainProximityFactor(float x, int resultCurve) const override;

    /** The base's plot height: height - 2 inset - strip - top margin - gain bottom reserve - 1. */
    float plotHeight() const;
    void updateDecayScale();
    /** The decay scale's map of log2 factors to y. */
    GainLine decayLine() const { return {topMargin.get() + inset.get(), decayPixelsPerOctave, decayTop}; }
    void renderDecayScale();
    void updateDecayFactors();
    void invalidateDecayFactors() { decayFactorsValid = false; }
    void updateLayerAlphas();
    /** The log2 factors at which the decay scale has labels, from the top down, for a display range in whole
        dB; none when the factors or the step leave nothing to walk. */
    static std::vector<float> decayLabelValues(float maximumFactor, float minimumFactor, int range);
    /** "200%" ... "12%": the label of a factor. */
    static std::string decayLabelText(float factor);
    const std::vector<DecayLabel>& decayLabels() const { return labels; }

    /** Position 0 is the youngest snapshot, 11 the oldest. */
    /** Follows the window's MIDI learn switch: while it is on the pop-up's parameter lines are learn targets,
        when it goes off the pop-up closes. The window outlives the display. */
    void attachToWindow(GenericPluginInterface& window);
    void midiLearnSwitched(void* sender);

    const DecaySnapshot& snapshot(int position) const;
    float snapshotClockMs() const { return snapshotClock; }
    /** Advances the snapshots by elapsed ms (the clock of updateSpectra); true when one shows something. */
    bool updateSnapshots(float elapsedMs);
    void clearSnapshots();

    Property<float> decayTime{this, 2000.0f};
    Property<int> decayTitleY{this, 0};
    Property<gui::Color> decayColour{this, gui::Color{255, 255, 255, 255}};
    Property<int> postTitleY{this, 0};
    Property<float> maximumDecayFactor{this, 2.0f};
    Property<float> minimumDecayFactor{this, 0.25f};
    Property<bool> showDecaySnapshots{this, true};
    Property<gui::Gradient> snapshotGradient{this};
    Property<int> postLayerAlpha{this, kFullLayerAlpha};

    int decayLayerAlpha = kFullLayerAlpha;
    bool decayLayerActive = true;
    bool postLayerActive = true;
    float decayTop = 1.0f;
    float decayPixelsPerOctave = 0.0f;
    /** One linear decay-rate factor per column, from column -2 (width + 4 values). */
    std::vector<float> decayFactors;
    /** The decay scale's lines that the gain grid does not draw, with whether each is the 100 % line. */
    struct ScaleLine {
        float y;
        bool isUnity;
    };
    std::vector<ScaleLine> decayScaleLines;
    std::unique_ptr<gui::Bitmap> decayScaleBitmap;
    bool decayScaleValid = false;
    std::unique_ptr<gui::Text> decayTitle;
    std::unique_ptr<gui::Text> postTitle;
    /** A label of the window's that lies over the display (its points): the grid lines stop short of it. */
    gui::BasicRect<float> keptClear{};
    /** The window's display-range selector, whose opacity follows postLayerAlpha; not owned. */
    gui::Control* rangeSelector = nullptr;
    /** The result curve under the pointer while no band is hovered, -1 for none. */
    int hoveredResultCurve = -1;

private:
    void advanceSnapshot(DecaySnapshot& snapshot, float elapsedMs);
    void drawSnapshots(gui::Canvas& canvas, int alpha);
    void fadeLayer(bool decay, bool full);

    std::array<DecaySnapshot, kSnapshotCount> snapshots;
    int snapshotHead = 0;
    float snapshotClock = 0.0f;
    bool decayFactorsValid = false;
    std::vector<DecayLabel> labels;
    int renderedRange = -1;
    GenericPluginInterface* window = nullptr;
    std::shared_ptr<const int> alive = std::make_shared<const int>(0);
};
