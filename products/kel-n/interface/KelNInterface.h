#pragma once

#include "dravenlit/gui/Button.h"
#include "dravenlit/gui/Knob.h"
#include "dravenlit/interface/DravenlitPluginInterface.h"
#include "dravenlit/interface/EQController.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class KelNParameters;
class KelNParameterValueDisplay;
class KelNPlugin;
class RealTimeFrequencyAnalyzer;
class ReverbDisplay;
class SpectrumPlotter;

namespace gui {
class Bitmap;
class ControlBar;
class Image;
class Label;
class PopupButton;
class SelectButton;
class Shape;
class ToggleButton;
} // namespace gui

/** The reverb's window: the row of seven main knobs with the Space buttons and labels, the decay and post EQ
    display with its band pop-up, the bars and the Predelay and Output panels, every control bound to the
    reverb's parameters. Made by the host editors on the interface thread right after the toolkit's window,
    deleted by them; the plug-in core outlives it. Everything runs on the interface thread.

    The constructor, the styles, the display and the reactions live in KelNInterface.cpp; the controls row,
    the bars, the panels and the help hints in KelNInterfaceBars.cpp. */
class KelNInterface : public DravenlitPluginInterface {
public:
    /** The design size: every builder position is given for it. */
    static constexpr float kReferenceWidth = 850.0f;
    static constexpr float kReferenceHeight = 600.0f;
    static constexpr int kAnimatorFrameRate = 25;
    /** A refresh of the whole window is one notice for all parameters (bit 1), and bit 0 of the generic
        window. */
    static constexpr std::uint32_t kOptionBits = 3;
    static constexpr int kBandCount = 12;
    /** The display's selection in the core's interface-state bytes: a 32-bit focused index and one flag per
        band, 24 of them. */
    static constexpr std::size_t kInterfaceStateSize = 28;
    static constexpr std::size_t kStateFlagCount = 24;
    /** From this width on the bottom bar's end piece shows and takes the resize and full-screen buttons. */
    static constexpr int kEndPieceWidth = 1060;
    static constexpr int kMonoCellOpacity = 128;

    enum StyleIndex : int {
        kBarButton = 0, kDarkButton, kHoverButton, kDeleteButton, kBypassButton, kPredelaySyncButton, kSpaceIcons,
        kOuterKnob = 9, kInnerKnob, kLargeKnob, kLargeOuterKnob, kSpaceKnob, kStyleCount
    };
    /** The window's shared pictures, in this order. */
    enum ImageIndex : int {
        kControlsLabels = 0, kCurvePeak, kCurveSelect, kShapeEQIconsOff, kShapeEQIconsOn, kShapeDecayIconsOff,
        kShapeDecayIconsOn, kSpaceIconsNormal, kSpaceIconsActive, kImageCount
    };

    KelNInterface(std::unique_ptr<gui::UserInterface> userInterface, KelNPlugin& plugin,
                  InterfaceListener* listener);
    ~KelNInterface() override;

    /** The bound parameter of the value control under the point; else the Frequency parameter of the band
        whose handle lies within 10 points of it; else -1. */
    std::int32_t parameterAt(gui::BasicPoint<float> point) const override;
    /** Focuses a band when none is (so that its pop-up values can be learnt) and adds the Space labels and
        the two panels to the overlay's targets. */
    AbstractMidiLearnController* createMidiLearnController() override;
    /** Applies a stored selection: only a record of exactly kInterfaceStateSize bytes. */
    void stateRestored() override;
    /** Writes the display's selection into the core's interface-state bytes before each undo step. */
    void willStoreUndoState(std::int32_t parameter) override;
    void channelLayoutChanged() override;
    void layoutForWidth() override;
    void parameterChanged(std::int32_t index) override;
    /** The common look, with light texts and frame for the window's dark pop-up box. */
    void styleValueDisplay(ParameterValueDisplay& display) override;

    /** The display's selection as the interface-state record. */
    std::string interfaceStateRecord() const;
    /** false, with nothing changed, for a record that is not exactly kInterfaceStateSize bytes. */
    bool applyInterfaceStateRecord(const std::string& record);
    void updateSpaceLabels();

    /** "Predelay" value texts: milliseconds while free ("0.0 ms", "50 ms"), else the sync text with the offset
        when it is not 100 % ("1/8", "1/8 150%"). */
    static std::string predelayText(const KelNParameters& parameters);
    /** "+0.0 dB", "-INF dB". */
    static std::string levelText(float decibels);
    /** The two Space labels' texts: the effective decay time, and the Space time with the Decay Rate. */
    static std::string decayTimeText(float spaceSeconds, float decayRatePercent);
    static std::string spaceAndRateText(float spaceSeconds, float decayRatePercent);
    /** The labels' offset from their resting place for the Space knob's normalised value. */
    static gui::BasicPoint<float> spaceLabelShift(float normalisedSpace, bool rateShown);

    KelNPlugin& product() const { return *productPlugin; }
    ReverbDisplay& display() const { return *reverbDisplay; }
    gui::Button::Style& buttonStyle(StyleIndex index) const { return *buttonStyles[static_cast<std::size_t>(index)]; }
    gui::Knob::Style& knobStyle(StyleIndex index) const { return *knobStyles[static_cast<std::size_t>(index)]; }
    gui::Bitmap& sharedImage(ImageIndex index) const { return *images[static_cast<std::size_t>(index)]; }

    // The builders, run once each by the constructor in this order.
    void createStyles();
    void buildDisplay();
    void buildControlsRow();
    void buildBottomBar();
    void buildTopBar();
    void buildPanels();

    // Controls belong to the control tree; the window keeps plain pointers to them.
    std::unique_ptr<RealTimeFrequencyAnalyzer> analyzer;
    ReverbDisplay* reverbDisplay = nullptr;
    KelNParameterValueDisplay* bandPopup = nullptr; // the display's
    std::array<SpectrumPlotter*, 2> plotters{};
    gui::SelectButton* displayRangeButton = nullptr;
    gui::Image* controlsBackground = nullptr;
    gui::ControlBar* controlsRow = nullptr;
    /** Brightness, Character, Distance, Space, Decay Rate, Stereo Width, Mix. */
    std::array<gui::Knob*, 7> mainKnobs{};
    std::array<gui::Image*, 7> controlCells{};
    gui::Knob* stereoWidthKnob = nullptr;
    gui::ToggleButton* lockMixButton = nullptr;
    std::array<gui::Button*, 6> spaceButtons{};
    std::array<gui::Label*, 2> spaceLabels{};
    gui::Image* bottomBarBackground = nullptr;
    gui::Image* bottomBarEnd = nullptr;
    gui::ControlBar* bottomBar = nullptr;
    gui::Button* midiLearnButton = nullptr;
    gui::Button* midiMenuButton = nullptr;
    gui::PopupButton* predelayButton = nullptr;
    gui::SelectButton* analyzerButton = nullptr;
    gui::PopupButton* outputButton = nullptr;
    gui::Shape* bypassIndicator = nullptr;
    gui::SelectButton* sizeButton = nullptr;
    gui::Image* logoBar = nullptr;
    gui::ControlBar* topBar = nullptr;
    gui::Button* helpButton = nullptr;
    gui::ToggleButton* fullScreenButton = nullptr;
    gui::Image* predelayPanel = nullptr;
    gui::Knob* predelayKnob = nullptr;
    gui::Knob* predelayOffsetKnob = nullptr;
    gui::Image* outputPanel = nullptr;
    gui::ToggleButton* bypassButton = nullptr;

private:
    /** The display's edits become the generic window's edits and undo steps. */
    class Edits final : public EQController::EditSink {
    public:
        explicit Edits(KelNInterface& owner) : window(owner) {}
        void beginEdit(AbstractPluginParameter& parameter) override;
        void performEdit(AbstractPluginParameter& parameter, float value) override;
        void endEdit(AbstractPluginParameter& parameter) override;
        void storeUndoState() override;

    private:
        KelNInterface& window;
    };

    void applyDisplayRange();
    void updatePredelay();
    void updateLevels();
    void updateAnalyzer();
    void spaceButtonClicked(void* sender);
    /** The Space knob's name in the controls strip hangs over the display's top: the display's grid lines
        keep clear of its ink. */
    void keepSpaceNameClear();
    /** A label's target: set at once the first time, later moved there by the animator. */
    void moveSpaceLabel(std::size_t label, gui::BasicPoint<float> target);

    Edits edits{*this};
    KelNPlugin* productPlugin;
    std::array<std::unique_ptr<gui::Bitmap>, kImageCount> images;
    std::array<gui::Button::Style*, kStyleCount> buttonStyles{};
    std::array<gui::Knob::Style*, kStyleCount> knobStyles{};
    int secondLabelOpacityTarget = -1;
    std::array<bool, 2> spaceLabelPlaced{};
    std::array<gui::BasicPoint<float>, 2> spaceLabelTargets{};
};
