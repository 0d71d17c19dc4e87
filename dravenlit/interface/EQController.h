#pragma once

#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/interface/FrequencyGainDisplay.h"
#include "dravenlit/interface/ParameterValueDisplay.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class AbstractPluginParameter;
class IntervalTimer;
class LevelSource;
namespace gui {
class Timer;
class ValueDragTracker;
}
class NotifyEvent;
namespace gui {
class PopupMenu;
}

/** The interactive EQ curve editor: a frequency-gain display on which each band of a product's parameter set
    is a band curve with a handle, and the summed response of the bands that act on the same channels is a
    result curve. Bands are bound slot by slot, by meaning, so a product binding fewer slots (no Used
    parameter, a three-state Enabled) works unchanged. Owned by the product's window; interface thread. */
class EQController : public FrequencyGainDisplay, public ParameterValueDisplay::Listener {
public:
    enum Slot : int {
        kFrequency = 0, kGain, kDynamicsEnabled, kDynamicRange, kThreshold, kQ, kShape, kSlope,
        kStereoPlacement, kSpeakers, kEnabled, kUsed, kSolo, kSlotCount
    };
    enum Placement : int { kLeft = 0, kRight = 1, kStereo = 2, kMid = 3, kSide = 4 };
    static constexpr float kTiltReferenceHz = 640.0f;
    static constexpr float kMinimumDb = -90.0f;
    static constexpr float kGainLimitDb = 30.0f;
    /** Lead-in and run-out columns of every graph and of the frequency table. */
    static constexpr int kMargin = 2;

    /** Where the editor's edits go: the window's edit gestures and undo steps (the generic window in a
        product, a recorder in tests). Not owned. */
    class EditSink {
    public:
        virtual ~EditSink() = default;
        virtual void beginEdit(AbstractPluginParameter& parameter) = 0;
        virtual void performEdit(AbstractPluginParameter& parameter, float value) = 0;
        virtual void endEdit(AbstractPluginParameter& parameter) = 0;
        virtual void storeUndoState() = 0;
        /** One complete edit of a parameter and of the parameters linked to it (the window's group edit, which
            follows the link chain); the base edits the one parameter. */
        virtual void editParameterGroup(AbstractPluginParameter& parameter, float value);
        /** Brackets edits of several parameters that belong together (a menu action on the selection). */
        virtual void beginChange() {}
        virtual void endChange() {}
    };

    class ResultCurve;
    class EQParameterValueDisplay;

    /** One band: thirteen parameter slots (each may be unbound), its response per display column, its
        handles. Owned by the editor. */
    class Curve : public PropertyOwner {
    public:
        explicit Curve(EQController& owner);
        ~Curve() override;

        void propertyChanged(AbstractProperty& property) override;
        virtual std::int32_t slope() const;
        virtual bool acceptsResultCurve(int index) const;
        /** The map valueToY applies, taken once per graph; a curve with its own scale overrides both. */
        virtual GainLine valueLine() const;
        virtual float valueToY(float db) const;
        virtual float verticalDragScale() const;
        virtual float responseScale() const { return 0.5f; }
        virtual float yToValue(float y) const;
        /** mode 0 display only, 1 inside an edit gesture, 2 a complete edit. */
        virtual void setValue(int slot, float value, int mode);

        /** Binds a slot (null unbinds) and reads the parameter's current value into it. */
        void bind(int slot, AbstractPluginParameter* parameter);
        AbstractPluginParameter* parameter(int slot) const { return parameters[static_cast<std::size_t>(slot)]; }
        float value(int slot) const { return values[static_cast<std::size_t>(slot)]; }
        /** The value a slot's stored value stands for (an enumerated slot's entry). */
        float resolveSlotValue(int slot, float value) const;
        AnalogFilterPrototype::Shape shape() const;
        /** 0 disabled, 1 enabled, 2 free. */
        int enableState() const;
        bool isShapeAvailable(int shape) const;
        bool isZeroLineShape() const;
        void setEnableState(int state);
        bool isUsed() const { return enableState() != 2; }
        bool isDynamic() const;
        float effectiveDynamicRange() const;
        bool hasQ() const;
        float mapPrimaryToSecondary(float gain) const;
        float mapSecondaryToPrimary(float q) const;
        bool appliesToResultCurve(int index) const;
        void layoutHandle();
        void updateGraph();
        /** The band's response in dB per column (width + 4 values, from column -2); with a graph also its y
        per column on valueLine, in the same pass. */
        void computeResponse(float gainDb, std::vector<float>* graph = nullptr);
        void invalidate() { responseValid = false; layoutValid = false; }
        /** Shows this band in the value pop-up while it is the hovered band, and refreshes its texts. */
        void refreshValueDisplay();
        /** Puts the pop-up beside the handle: above, below for a cut-down gain shape on a tall display. */
        void placeValueDisplay(EQParameterValueDisplay& popup);
        /** The product's live gain reading of this band (null: none); the animator then ticks for it. */
        void setLevelSource(LevelSource* source);
        /** The index of the first result curve of the band's placement and speakers, or -1. */
        virtual int resultCurveIndex() const;
        /** 0 gain shapes: the gain, cuts: Q on the gain scale, others 0; 1 the dynamic range; 2, 3 with it. */
        float handleValue(int kind) const;
        bool hitsSecondaryHandle(gui::BasicPoint<float> point) const;
        bool isSecondaryShown() const { return secondaryVisibility > 0 && isDynamic(); }
        /** step 0 begin, 1 move, 2 end; only selected bands react. */
        virtual void drag(int step, gui::BasicPoint<float> point, int flags);
        /** One wheel call with the vertical speed and pixels as the toolkit delivers them. */
        virtual void wheel(gui::ScrollPhase phase, int flags, float speed, float pixels);
        /** Fades one of this band's animated values (selectionAlpha, lineOpacity ...) to end; ms <= 0 takes the
            animator's default; at once without an animator. */
        void fade(int& value, int end, int durationMs);
        /** Remakes the tinted handle and halo when the colour or the backing scale changed. */
        void updateTintedImages();
        const gui::Bitmap* handleImage() const { return tintedHandle.get(); }
        const gui::Bitmap* haloImage() const { return tintedHalo.get(); }

        Property<gui::Color> color{this, gui::Color{192, 192, 192, 255}};
        Property<bool> focused{this, false};
        Property<bool> highlighted{this, false};
        Property<bool> qMode{nullptr, false};
        Property<bool> selected{this, false};

        EQController& editor;
        int index = -1;
        float handleX = 0.0f, handleY = 0.0f, gainY = 0.0f, dynamicY = 0.0f, secondaryX = 0.0f, secondaryY = 0.0f;
        std::vector<float> response;
        std::vector<float> curveGraph;
        std::vector<float> dynamicGraph;
        float liveOffset = 0.0f;
        int lineOpacity = 128;
        int selectionAlpha = 0;
        int secondaryVisibility = 0;
        int secondaryHover = 100;
        int matchAlpha = 255;
        float dragScale = 1.0f;
        int dragKind = 0;

    private:
        friend class EQController;
        void closeEdits();
        /** ctrl: held during the drag (the start is then the gain even while a solo sounds). */
        void takeVerticalStart(gui::BasicPoint<float> point, int kind, bool ctrl = false);
        /** slot: the one just edited (kGain or kQ); Bells only, while the editor couples them. */
        void applyGainQInteraction(int slot);
        std::unique_ptr<gui::ValueDragTracker> slopeStepper;
        // Expires with the band, so that a fade of one of its values never outlives it.
        std::shared_ptr<const int> alive = std::make_shared<const int>(0);
        int lastWheelKind = -1;
        bool lastGainKeeping = false;
        bool secondaryHovered = false;
        std::unique_ptr<gui::Bitmap> tintedHandle;
        std::unique_ptr<gui::Bitmap> tintedHalo;
        gui::Color tintedColor{0, 0, 0, 0};
        float tintedScale = 0.0f;
        float startX = 0.0f, startFrequencyX = 0.0f, startY = 0.0f, startValue = 0.0f, startQ = 0.0f;
        float bellQSign = 1.0f;
        int lastKind = 0;
        bool lastFine = false;
        std::array<AbstractPluginParameter*, kSlotCount> parameters{};
        std::array<float, kSlotCount> values{0, 0, 1, 0, 0, 1, 0, 1, 2, 1, 1, 1, 0};
        std::array<bool, kSlotCount> editOpen{};
        LevelSource* levelSource = nullptr;
        bool responseValid = false;
        bool layoutValid = false;
        bool rangeStable = false;
        bool liveOffsetApplied = true;
    };

    /** The summed response of the bands of one placement and speaker set. Owned by the editor. */
    class ResultCurve : public PropertyOwner {
    public:
        ResultCurve(EQController& owner, int curvePlacement, int curveSpeakers);
        void propertyChanged(AbstractProperty&) override {}
        /** The map of the summed values to y; a curve on its own scale (not the gain axis) overrides it. */
        virtual GainLine valueLine() const;
        Property<gui::Color> color{this, gui::Color{255, 255, 255, 255}};
        Property<gui::Color> fillColor{this, gui::Color{0, 0, 0, 0}};
        EQController& editor;
        const int placement;
        const int speakers;
        int index = -1;
        int visibility = 255;
        int opacity = 255;
        int highlight = 255;
        float lineWidth = 2.0f;
        float shownLineWidth = 2.0f;
        std::unique_ptr<gui::Bitmap> markerImage;
        bool markerTinted = false;
        bool valid = false;
        std::vector<float> graph;
        std::vector<float> sum;
        bool needed = false;
        std::shared_ptr<const int> alive = std::make_shared<const int>(0);
    };

    EQController(gui::UserInterface& userInterface, gui::Animator* animator, EditSink& edits);
    ~EQController() override;

    void propertyChanged(AbstractProperty& property) override;
    void resized() override;
    void draw(gui::Canvas& canvas) override;

    /** Appends a band curve made by the product; the editor owns it from then on. */
    Curve& appendCurve(std::unique_ptr<Curve> curve);
    const std::vector<std::unique_ptr<Curve>>& curves() const { return bandCurves; }
    const std::vector<std::unique_ptr<ResultCurve>>& resultCurves() const { return results; }
    /** Every band reads its slots back from its parameters (index -1: all), then the result curves follow. */
    void parameterChanged(int parameterIndex);
    void updateResultCurves();
    /** Appends a result curve made by the product that stays whatever bands are used (one of the
        permanentResultCurves, which it counts up); the editor owns it from then on. */
    ResultCurve& appendPermanentResultCurve(std::unique_ptr<ResultCurve> curve);
    ResultCurve* findCurve(int placement, int speakers) const;
    int defaultResultCurve() const;
    /** Recomputes what is stale and sums a result curve into its graph. */
    void updateResultSum(ResultCurve& curve);
    void updateFrequencyGrid();
    const std::vector<float>& frequencyTable() const { return frequencies; }
    /** The shape a band created at a point gets; band may be null (every shape then counts as available). */
    int shapeForNewBand(gui::BasicPoint<float> point, int flags, const Curve* band) const;
    /** Reads every band's level source; invalidates what a changed live gain affects. True when one
        changed. */
    bool readLiveLevels();
    /** One animator tick: the spectra, then the bands' live levels. */
    void animate() override;
    /** Also while a band has a level source, so that its live gain keeps being read. */
    bool anyPlotterVisible() const override;
    float snap(float v) const;

    // Drawing.
    enum Image : int {
        kHandleImage = 0, kHaloImage, kLeftMark, kRightMark, kMidMark, kSideMark, kSpeakerLabelBackground,
        kSoloEdgeMark, kSecondaryHandle, kPeakMark, kPeakLabelBackground, kMirroredSoloEdgeMark, kGrabMarker,
        kImageCount
    };
    /** The product's images (11 and 12 are made from 7 and 0 by remakeDerivedImages); empty slots draw nothing. */
    std::array<std::unique_ptr<gui::Bitmap>, kImageCount> images;
    void remakeDerivedImages();
    void backingScaleChanged() override;
    /** 0-255: the highlight of the band's result curve, 255 without one. */
    virtual int resultCurveAlphaForBand(const Curve& band) const;
    /** 0-255: the opacity of a result curve's line and fill (its highlight in the base). */
    virtual int resultCurveAlpha(const ResultCurve& curve) const { return curve.highlight; }
    /** 0 or 255: a permanent result curve shows only while it has what the user works on. */
    int resultVisibility(const ResultCurve& curve) const;
    /** 1.0 while a spectrum is worked on, 2.0 for the curves that matter now, 1.5 for the others. */
    float resultLineWidth(const ResultCurve& curve) const;
    /** Fades a result curve's opacity and line width to their targets (atOnce: sets them). */
    void updateResultLook(ResultCurve& curve, bool atOnce);
    /** How many tinted images were made since construction: they are remade only on a colour or scale change. */
    int tintedImageCount() const { return tintCount; }

    int soloAlpha = 0;
    /** Channels of the plug-in's layout: placement marks take part in hit tests only with more than one. */
    int channelCount = 2;
    int soloBand = -1;
    int matchMode = 0;
    int matchOverlayAlpha = 0;
    int grabOverlayAlpha = 0;
    int idleFillAlpha = 255;
    int stereoMode = 0;
    int markerCurve = -1;
    float markerX = 0.0f;
    gui::Color selectionRectColor{255, 255, 255, 128};

    // Editing.
    void mouseDown(int button, gui::BasicPoint<float> point, int flags) override;
    void mouseMove(gui::BasicPoint<float> point, int flags) override;
    void mouseUp(int button, gui::BasicPoint<float> point, int flags) override;
    bool scrolled(gui::ScrollPhase phase, gui::BasicPoint<float> point, int flags, gui::BasicPoint<float> speed,
                  gui::BasicPoint<float> pixels) override;
    /** radius 0: 10 points. */
    int findBandAt(gui::BasicPoint<float> point, float radius) const;
    int resultCurveAt(gui::BasicPoint<float> point) const;
    int firstFreeBand(int resultCurve) const;
    /** flags: 1 made by a drag from a result curve (it stores the undo step), 2 snap to a semitone, 4 dynamic,
        8 placement of the focused band's curve. The band's index, or -1 without a free band. */
    virtual int createBandAt(gui::BasicPoint<float> point, int flags, int resultCurve);
    virtual float gainProximityFactor(float x, int resultCurve) const;
    /** record: a 32-bit focused index and 24 selected flags; shorter records are refused. */
    bool applySelectionState(const std::uint8_t* record, std::size_t length);
    void selectFocusedBandOnly();
    void selectBandRange(int band);
    void focusLoudestSelected(int excluded);
    void setFocusedBand(int band);
    void setHoveredBand(int band);
    /** The largest |handleValue (kind)| of the used bands contributing to a result curve. */
    float maxAbsBandValue(int resultCurve, int kind) const;
    void updateDragScales(Curve& band, int kind);
    int countSelectedBands() const;
    /** Whether a press lies in the band's filled area (between its curves and 0 dB, or below a cut). */
    bool hitsFilledArea(const Curve& band, gui::BasicPoint<float> point) const;

    // Interaction, hover and selection fades.
    void mouseEntered() override;
    void mouseExited() override;
    /** Nesting: the pointer over the editor, the product's band controls (external) in use. */
    void beginInteraction();
    void endInteraction();
    void beginExternalInteraction();
    void endExternalInteraction();
    /** -1 shows every result curve fully. */
    void highlightResultCurve(int index);
    void updateResultCurveHighlight(gui::BasicPoint<float> point, bool inside);
    void updateIdleFill();
    /** Fires selectionChanged now when a change is pending and nothing holds it back. */
    void deliverSelectionChanged();
    /** A band's selected flag changed (the curve reports it). */
    void bandSelectionChanged(Curve& band);
    NotifyEvent& selectionChanged();
    /** Fired (deferred like selectionChanged) when the mean handle x of the selected bands moved. */
    NotifyEvent& selectionCentreChanged();
    /** The mean handle x of the selected bands, half the width without one. */
    float selectionCentre() const { return centre; }
    void updateSelectionCentre();
    /** Focuses the next higher (forward) or lower used band, wrapping at the ends. */
    void focusNextBand(bool forward);
    /** While a band is pressed the band menu opens at the press. */
    void doubleClickAt(gui::BasicPoint<float> point) override;
    bool acceptsReadout(gui::BasicPoint<float> point) override;
    /** While MIDI learn runs the content ends at the lower end of the gain scale. */
    gui::BasicRect<float> contentBounds() const override;
    Property<int> selectionFadeTime{nullptr, 4000};
    int interactionCount = 0;
    int externalInteractionCount = 0;
    int highlightedResultCurve = -1;
    bool selectionChangePending = false;
    static constexpr int kSelectionFadeMs = 250;
    static constexpr int kRubberBandSelectionFadeMs = 50;
    static constexpr int kLineFadeMs = 400;
    static constexpr int kIdleFillOutMs = 400;
    static constexpr int kUnhighlightMs = 500;
    gui::Timer* selectionFadeTimer() const;
    gui::Timer* unhighlightTimer() const;
    gui::Timer* singleClickTimer() const;
    /** Null once the window's animator is gone (a window may delete it before its controls). */
    gui::Animator* fadeAnimator() const { return editorAnimatorAlive.expired() ? nullptr : editorAnimator; }

    int mode = 0;
    int focusedBand = -1;
    int hoveredBand = -1;
    int pressedBand = -1;
    int anchorBand = -1;
    int lastFocusedBand = -1;
    int dynamicDrag = 0;
    int altParameterSlot = -1;
    int altSuppress = 0;
    bool ctrlAtPress = false;
    /** The frequency strip's range drag runs: it alone takes the pointer and the wheel until the release. */
    bool rangeDragging = false;
    bool gainQInteraction = false;
    bool qDragByDefault = false;
    bool rubberBandActive = false;
    gui::BasicRect<float> rubberBand;
    gui::BasicPoint<float> pressPoint;

    Property<bool> bypassed{this, false};
    LimitedProperty<float> gainScale{this, 0.0f, 2.0f, 1.0f};
    /** Ten colours: the base colours of placements 0-4, then the end colours of their gradients. Not owned. */
    const gui::Color* placementColors = nullptr;
    int permanentResultCurves = 0;
    /** The spectrum grab state: 0 idle, 1 arming, 2 grabbed. */
    int grabState = 0;
    EditSink& editSink;

    // Band menu, spectrum grab, solo and EQ match mode (EQBandMenu.h).
    class SpectrumPeakLabels;
    /** What those own: the menu, the grab timer, the peak labels. Made on first use. */
    struct BandTools;
    struct BandToolsDeleter {
        void operator()(BandTools* tools) const;
    };
    BandTools& bandTools();
    /** The plug-in's channel layout (chl::Layout, -1 for none); sets channelCount with it. */
    void setChannelLayout(int layout);
    int channelLayout = 1;
    bool appliesInLayout(const Curve& band) const;
    gui::PopupMenu& bandMenu();
    virtual void updateBandMenu();
    void buildParameterSubmenu(int item, int slot);
    void bandMenuItemChosen(void* item);
    void bandMenuOpening();
    /** A right press on a band: opens the band menu at the point (window coordinates). */
    void showBandMenu(gui::BasicPoint<float> windowPoint);
    void invertSelectedGains();
    void toggleSelectedDynamics();
    bool splitSelectedBands();
    void setSelectedBandsValue(int slot, float value);
    void removeSelectedBands();
    /** Not owned; set by the product to offer "Split". */
    const void* splitEnabler = nullptr;
    bool handlesGainQInteractionToggle() const;
    NotifyEvent& gainQInteractionToggled();
    NotifyEvent& spectrumModeChanged();

    void setGrabState(int state);
    bool isUnderSpectrum(gui::BasicPoint<float> point, float n) const;
    /** y of the plotter's level at a column; the y of -180 dB outside its spectrum. */
    float spectrumLevelY(int plotter, int column) const;
    /** The plotter the grab works on: 1 when there are two and it is visible, else 0; -1 without one. */
    int grabPlotterIndex() const;
    /** Hover in mode 0; overBandOrCurve when a band or a result curve lies under the pointer. */
    void grabHover(gui::BasicPoint<float> point, bool overBandOrCurve);
    /** A left press in grab state 1 or 2; true when it counts as a press on empty space whatever band lies
        there (it is on the grabbed spectrum's line). */
    bool grabPress(gui::BasicPoint<float> point);
    /** While the grab arms or holds (states 1, 2) the grabbed presenter's focus point follows the
        pointer. */
    void followGrabFocus(float x);
    /** A band the grab made: its response joins the grabbed spectrum. */
    void grabBandCreated(Curve& band);
    void grabTimerFired();
    void updatePlotterHold();
    void updateGrabColours();
    /** Once, at the first parameter change (or the grab's first recolouring when the plotters came later). */
    void rememberPlotterColours();
    SpectrumPeakLabels& peakLabels();
    bool spectrumGrabEnabled = true;
    /** While set every plotter holds its levels (the product's analyser freeze). */
    bool spectrumEmphasis = false;
    void setSpectrumEmphasis(bool on);
    /** The base's update; in grab state 2 a changed spectrum also moves the peak labels. */
    bool updateSpectra(float elapsedMs) override;
    bool showNoteNames = false;
    bool grabLocked = false;
    float grabMarkerX = -1.0f;
    int grabSpectrum = 0;
    gui::BasicPoint<float> grabAnchor;

    /** The solo button's press for valueDisplayBand (pressPoint in the editor's coordinates); false when
        nothing can be soloed. */
    bool beginSolo(gui::BasicPoint<float> pressAt);
    /** Ends a held solo: the editor's release, a lost capture, the pop-up going away, the window closing. */
    void endSolo();
    /** The editor's move while soloActive: a vertical drag sets the solo gain, 0.1 dB per point. */
    void soloDrag(gui::BasicPoint<float> point);
    void cancelMouse() override;
    /** Fired when a solo ends, so that the pop-up releases its button. */
    NotifyEvent& soloEnded();
    bool soloActive = false;
    AbstractPluginParameter* soloParameter = nullptr;
    AbstractPluginParameter* soloGainParameter = nullptr;
    int valueDisplayBand = -1;

    void setMatchMode(int newMode);
    void matchModeChanged();
    void updateMatchPlotterWidths();
    /** The EQ match curve: colours, and y per column (from column -2) while matchOverlayAlpha is above 0. */
    gui::Color matchLineColor{255, 255, 255, 255};
    gui::Color matchFillColor{0, 0, 0, 0};
    std::vector<float> matchGraph;
    void updateMatchCurve();

private:
    void drawBand(gui::Canvas& canvas, Curve& band);
    void drawResult(gui::Canvas& canvas, ResultCurve& curve);
    void drawHandles(gui::Canvas& canvas, Curve& band);
    void drawSpeakerLabel(gui::Canvas& canvas, Curve& band, float handleHalf);
    void fillToZero(gui::Canvas& canvas, const std::vector<float>& graph, gui::Color color);
    void strokeGraph(gui::Canvas& canvas, const std::vector<float>& graph, gui::Color color, float lineWidth);
    void drawCentred(gui::Canvas& canvas, const gui::Bitmap* image, float x, float y, int alpha);
    void tint(std::unique_ptr<gui::Bitmap>& into, const gui::Bitmap& source, gui::Color color);
    void beginBandDrag(int flags);
    void dragBands(gui::BasicPoint<float> point, int flags);
    void updateRubberBand(gui::BasicPoint<float> point);
    void cycleAltParameter();
    int tintCount = 0;
    bool parametersSeen = false;
    std::unique_ptr<IntervalTimer> pressWatch;
    std::array<bool, 64> selectionSnapshot{};
    gui::BasicPoint<float> lockExtent;
    int wheelBand = -1;
    int wheelKind = 0;
    /** The editor's timers, deleted here or by the user interface's teardown, whichever comes first. */
    struct OwnedTimer {
        gui::Timer* timer = nullptr;
        std::weak_ptr<const void> alive;
    };
    gui::Timer* makeTimer(OwnedTimer& owned, int intervalMs, void (EQController::*fired)(void*));
    void selectionFadeFired(void*);
    void unhighlightFired(void*);
    void singleClickFired(void*);
    OwnedTimer fadeTimer, highlightTimer, clickTimer;
    gui::Animator* editorAnimator = nullptr;
    std::weak_ptr<const void> editorAnimatorAlive;
    std::unique_ptr<NotifyEvent> selectionEvent;
    int selectionHolds = 0;
    int idleFillTarget = 255;
    bool pressOnGrabbedLine = false;
    std::unique_ptr<NotifyEvent> centreEvent;
    float centre = -1.0f;
    bool centreChangePending = false;

    std::vector<std::unique_ptr<Curve>> bandCurves;
    std::vector<std::unique_ptr<ResultCurve>> results;
    std::vector<float> frequencies;
    // Last: it is deleted first, while the bands it may still end a solo on are alive.
    std::unique_ptr<BandTools, BandToolsDeleter> tools;

public:
    // The band value pop-up (EQBandPopup.h).
    /** The pop-up the editor makes on first use; it owns what this answers. */
    virtual EQParameterValueDisplay* createValueDisplay();
    /** band -1 (and every band in grab state 2) empties the pop-up, which fades out. */
    void showBandValueDisplay(int band);
    void refreshValueDisplayBand();
    /** The pop-up's texts and place again for valueDisplayBand (after its parameters changed). */
    void refreshValueDisplayTexts();
    /** Types into a line of the pop-up while it shows a band (a double click on the band: line 0). */
    void editValueDisplayLine(int line);
    /** Null until first used. */
    EQParameterValueDisplay* bandValueDisplay() const { return valueDisplay.get(); }
    /** Takes over a pop-up the product made (a previous one is deleted). */
    void setValueDisplay(EQParameterValueDisplay* popup);
    /** A pop-up line as the index of its parameter line: every line after the first less one while the note
        shows; -1 for the note line. */
    int valueDisplayEntry(int line) const;
    void valueEdited(ParameterValueDisplay& display, int line, float value) override;
    bool canEditLine(ParameterValueDisplay& display, int line) override;
    bool parseLine(ParameterValueDisplay& display, int line, const std::string& typed, float& value) override;
    void displayUpdated(ParameterValueDisplay& display) override;
    /** How far the pop-up may reach beyond the display: left, top, right, bottom in points. */
    gui::BasicRect<float> valueDisplayMargins{12.0f, 12.0f, 12.0f, 12.0f};
    /** The shared setting "ShowComponentDisplays" and MIDI learn, as the product reports them. */
    bool showComponentDisplays = true;
    bool midiLearnActive = false;

private:
    struct ValueDisplayDeleter {
        void operator()(EQParameterValueDisplay* popup) const;
    };
    // After tools: deleted before them, so that a solo its button holds still ends.
    std::unique_ptr<EQParameterValueDisplay, ValueDisplayDeleter> valueDisplay;
};
