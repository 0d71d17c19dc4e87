#pragma once

#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/interface/FrequencyGainDisplay.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class AbstractPluginParameter;
class IntervalTimer;
class LevelSource;

/** The interactive EQ curve editor: a frequency-gain display on which each band of a product's parameter set
    is a band curve with a handle, and the summed response of the bands that act on the same channels is a
    result curve. Bands are bound slot by slot, by meaning, so a product binding fewer slots (no Used
    parameter, a three-state Enabled) works unchanged. Owned by the product's window; interface thread. */
class EQController : public FrequencyGainDisplay {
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
    };

    class ResultCurve;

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
        void setLevelSource(LevelSource* source) { levelSource = source; }
        /** The index of the first result curve of the band's placement and speakers, or -1. */
        int resultCurveIndex() const;
        /** 0 gain shapes: the gain, cuts: Q on the gain scale, others 0; 1 the dynamic range; 2, 3 with it. */
        float handleValue(int kind) const;
        bool hitsSecondaryHandle(gui::BasicPoint<float> point) const;
        bool isSecondaryShown() const { return secondaryVisibility > 0 && isDynamic(); }
        /** step 0 begin, 1 move, 2 end; only selected bands react. */
        virtual void drag(int step, gui::BasicPoint<float> point, int flags);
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
        void takeVerticalStart(gui::BasicPoint<float> point, int kind);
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
    ResultCurve* findCurve(int placement, int speakers) const;
    int defaultResultCurve() const;
    /** Recomputes what is stale and sums a result curve into its graph. */
    void updateResultSum(ResultCurve& curve);
    void updateFrequencyGrid();
    const std::vector<float>& frequencyTable() const { return frequencies; }
    /** The shape a band created at a point gets; band may be null (every shape then counts as available). */
    int shapeForNewBand(gui::BasicPoint<float> point, int flags, const Curve* band) const;
    /** Reads every band's level source; invalidates what a changed live gain affects. */
    void readLiveLevels();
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
    int resultCurveAlphaForBand(const Curve& band) const;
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
    int createBandAt(gui::BasicPoint<float> point, int flags, int resultCurve);
    float gainProximityFactor(float x, int resultCurve) const;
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

private:
    void drawBand(gui::Canvas& canvas, Curve& band);
    void drawResult(gui::Canvas& canvas, ResultCurve& curve);
    void drawHandles(gui::Canvas& canvas, Curve& band);
    void fillToZero(gui::Canvas& canvas, const std::vector<float>& graph, gui::Color color);
    void strokeGraph(gui::Canvas& canvas, const std::vector<float>& graph, gui::Color color, float lineWidth);
    void drawCentred(gui::Canvas& canvas, const gui::Bitmap* image, float x, float y, int alpha);
    void tint(std::unique_ptr<gui::Bitmap>& into, const gui::Bitmap& source, gui::Color color);
    void beginBandDrag(int flags);
    void dragBands(gui::BasicPoint<float> point, int flags);
    void updateRubberBand(gui::BasicPoint<float> point);
    void cycleAltParameter();
    int tintCount = 0;
    std::unique_ptr<IntervalTimer> pressWatch;
    std::array<bool, 64> selectionSnapshot{};
    gui::BasicPoint<float> lockExtent;
    int wheelBand = -1;
    int wheelKind = 0;

    std::vector<std::unique_ptr<Curve>> bandCurves;
    std::vector<std::unique_ptr<ResultCurve>> results;
    std::vector<float> frequencies;
};
