#pragma once

#include "dravenlit/gui/Button.h"
#include "dravenlit/gui/Knob.h"
#include "dravenlit/gui/Switch.h"
#include "dravenlit/interface/DravenlitPluginInterface.h"
#include "dravenlit/interface/EQController.h"
#include "products/kel-m/interface/ExternalSpectrumList.h"
#include "products/kel-m/interface/KelMPianoDisplay.h"
#include "products/kel-m/interface/SurroundSpeakerPanel.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class CollisionSpectrumPlotter;
class DynamicRangeKnob;
class GainQKnob;
class KelMPlugin;
class LevelMeterDisplay;
class LevelPeakLabel;
class MidiControlManager;
class RealTimeFrequencyAnalyzer;
class SpectrumPlotter;
class SpectrumSource;
class ThresholdSlider;

namespace gui {
class AnimatedControl;
class Animation;
class ControlBar;
class Image;
class ImageSelectButton;
class Label;
class PopupButton;
class SelectButton;
class Shape;
class Timer;
class ToggleButton;
} // namespace gui

/** The equaliser's window: fills one plug-in window with the curve display and its panels and binds every
    control to the equaliser's parameters. Made by the host editors on the interface thread right after the
    toolkit's window, deleted by them; the plug-in core outlives it. Everything runs on the interface thread.

    The builders each live in a source file of their own: the display, meter and piano strip with the styles
    in KelMInterface.cpp, the band panel in KelMInterfaceBandPanel.cpp, the bars and the output panel in
    KelMInterfaceBars.cpp, the analyser panel in KelMInterfaceAnalyzerPanel.cpp. */
class KelMInterface : public DravenlitPluginInterface, public SurroundSpeakerPanel::Listener {
public:
    /** The window's reference size in points: all builder positions are given for it. */
    static constexpr float kReferenceWidth = 850.0f;
    static constexpr float kReferenceHeight = 540.0f;
    static constexpr int kAnimatorFrameRate = 25;
    static constexpr int kBandCount = 24;
    static constexpr int kBandControlCount = 11;
    /** Option bits of the generic window: MIDI enable item, one notice per refresh, component displays. */
    static constexpr std::uint32_t kOptionBits = 7;

    enum ButtonStyleIndex : int {
        kDark = 0, kDarkYellow, kBar, kOutputOption, kShape, kStereo, kSolo, kHover, kGainScale, kPlain,
        kButtonStyleCount
    };
    enum KnobStyleIndex : int { kOuter = 0, kInner, kLarge, kGain, kKnobStyleCount };
    /** The shared images, by their index in the generic window's owned objects. */
    enum SharedImage : int {
        kControlsBackground = 0, kControlsGlow, kControlsLabels, kBottomBackgroundLarge, kPeakLabelBackground,
        kEQMatchIcon, kEQMatchError, kShapeEQIconsOff, kShapeEQIconsOn, kSharedImageCount
    };

    /** The band panel's container: its background is rendered into two bitmaps (the panel and its middle
        strip) that follow its colour and width. */
    class BandControlsContainer : public gui::Control {
    public:
        BandControlsContainer(gui::UserInterface& ui, KelMInterface& owner);
        ~BandControlsContainer() override;
        void propertyChanged(AbstractProperty& property) override;
        /** Hits where the background is at least half opaque, the middle strip counting as its centre. */
        int alphaAt(gui::BasicPoint<float> point) const override;
        void backingScaleChanged() override;
        void draw(gui::Canvas& canvas) override;
        /** Renders background and middleStrip for the current colour and width. */
        void rebuildBackground();

        Property<gui::Color> colour{this, gui::Color{0, 0, 0, 255}};
        Property<bool> expanded{this, false};
        KelMInterface& window;
        std::unique_ptr<gui::Bitmap> background;
        std::unique_ptr<gui::Bitmap> middleStrip;
    };

    /** The EQ match panel over the display (KelMEQMatchPanel.h); hidden (opacity 0) until the editor's match
        mode shows it. A child of the root control, made by the bars' builder. */
    class EQMatchPanel;
    /** The band value pop-up of the equaliser, which edits every selected band. */
    class KelMParameterValueDisplay;

    /** What the dynamic controls' opacity follows while the threshold meter shows. */
    struct ThresholdMeterBinding {
        gui::Animator* animator = nullptr;
        gui::Control* group = nullptr;
        std::int32_t first = 1;
        std::int32_t level = 0;
        Property<int>* opacity = nullptr;
        bool active = false;
    };

    KelMInterface(std::unique_ptr<gui::UserInterface> userInterface, KelMPlugin& plugin,
                  InterfaceListener* listener);
    ~KelMInterface() override;

    /** Stops the timers, ends open gestures and a held solo and releases pop-up holds: what the host editors
        call before they delete the window. Safe to call twice. */
    void close() override;

    AbstractMidiLearnController* createMidiLearnController() override;
    /** The dispatcher of the window's own buttons: nothing for any other sender. */
    void controlClicked(void* sender);
    void toggleAutoAdjustDisplayRange();
    void bandPanelMoveEnded() { bandPanelMove = nullptr; }

    // SurroundSpeakerPanel::Listener
    void speakerPanelChanged(int kind, AbstractProperty& property) override;

    void parameterChanged(std::int32_t index) override;
    void channelLayoutChanged() override;
    /** The band selection rides in the core's interface state: a 28-byte record (focused band, 24 flags). */
    void willStoreUndoState(std::int32_t parameter) override;
    void stateRestored() override;
    void instanceNameChanged() override;
    void windowResized() override;
    /** The bound control's parameter, else the Frequency parameter of the band handle under the point. */
    std::int32_t parameterAt(gui::BasicPoint<float> point) const override;
    void propertyChanged(AbstractProperty& property) override;
    /** The window's pop-up shows one parameter: every line edits and parses as its first. */
    void valueEdited(ParameterValueDisplay& display, int line, float value) override;
    bool parseLine(ParameterValueDisplay& display, int line, const std::string& text, float& value) override;
    /** With the piano strip shown, a band's Frequency gets a third line: its note and cents. */
    void displayUpdated(ParameterValueDisplay& display) override;
    void backingScaleChanged() override;
    /** The generic help menu with the equaliser's display options after the help hints. */
    void buildHelpMenu() override;
    void toggleShowMouseFrequency();
    static constexpr std::size_t kInterfaceStateSize = 28;

    /** Where the external curve of the analyser comes from: the side chain or another instance's output. */
    struct ExternalSourceInfo {
        bool valid = false;
        bool isSideChain = false;
        std::string name;
        SpectrumSource* source = nullptr;
    };
    ExternalSourceInfo externalSourceInfo();
    /** The plotters, the collision plotter and the analyser button's text follow the analyser parameters. */
    void updateAnalyzerSources();
    void updateAnalyzerIndicatorColour();
    /** The bars, the pop-ups and the EQ match panel follow the root's width (positions are for 850 points). */
    void layoutForWidth() override;
    /** The display's gain and level axes, and the band panel's height, follow the root's height. */
    void layoutForHeight() override;
    /** The MIDI learn overlay's band chooser changed: its band (0 the active one) becomes the focused one. */
    void midiLearnBandChanged(void* sender = nullptr);
    /** The editor's gain range for the "Display Range" parameter's current value, rounded: 3, 6, 12 or 30 dB. */
    void applyDisplayRange();
    static constexpr std::array<float, 4> kDisplayRanges{3.0f, 6.0f, 12.0f, 30.0f};

    // Behaviour after construction; the construction calls them.
    void applyPianoRoll(bool animated);
    void bindBandControls(void* sender = nullptr);
    void followSelectionCentre(void* sender = nullptr);
    void refreshTimerFired(void* sender = nullptr);
    void updateOutputOptionButtons();
    void layoutOutputArea();
    void setThresholdOfSelectedBands(float decibels);
    /** "Active Band " and band 1's slot parameter name without its "Band 1 " for slots 0 to 10, then
        "Previous Band", "Next Band", "Delete Active Band"; empty for the delete-dynamics button and beyond. */
    std::string activeBandControlName(int slot) const;
    /** "Active Band " and the parameter's name without its leading "Band 1 " (a name without it stays whole). */
    static std::string activeBandTargetName(const std::string& parameterName);

    // The band panel's behaviour (KelMInterfaceBandPanel.cpp).
    /** The parameter index of a band's panel slot: 0-9 Frequency, Gain, Dynamic Range, Threshold, Q, Shape,
        Slope, Stereo Placement, Enabled, Dynamics Enabled; any other slot its External Side Chain. */
    static std::int32_t bandParameter(int band, int slot);
    /** Enabling, texts and the dynamic section for the selected bands; after every parameter notice. */
    void updateBandControls();
    void setBandControlEnabled(int slot, bool on);
    /** Under the selection centre, inside the window and left of the output meter; eased when animate. */
    void placeBandPanel(bool animate);
    void updateBandPanelVisibility();
    void placeMidiLearnBandLabel();

    KelMPlugin& product() const { return *productPlugin; }
    EQController& editor() const { return *eqController; }
    gui::Button::Style& buttonStyle(ButtonStyleIndex index) const { return *buttonStyles[index]; }
    gui::Knob::Style& knobStyle(KnobStyleIndex index) const { return *knobStyles[index]; }
    gui::Bitmap& sharedImage(SharedImage index) const;
    /** The parameter index of a name in the product's table; -1 when there is none. */
    std::int32_t parameterIndex(const std::string& name) const;

    // Members in the order of the window's data; controls belong to the control tree, the window keeps
    // plain pointers to them.
    std::unique_ptr<RealTimeFrequencyAnalyzer> spectrumAnalyzer;
    gui::PopupButton* analyzerButton = nullptr;
    gui::Shape* analyzerIndicator = nullptr;
    gui::PopupButton* analyzerSettingsButton = nullptr;
    gui::AnimatedControl* frequencyKnob = nullptr;
    GainQKnob* gainKnob = nullptr;
    DynamicRangeKnob* dynamicRangeKnob = nullptr;
    ThresholdSlider* thresholdSlider = nullptr;
    GainQKnob* qKnob = nullptr;
    gui::ImageSelectButton* shapeButton = nullptr;
    gui::SelectButton* slopeButton = nullptr;
    gui::ImageSelectButton* placementButton = nullptr;
    gui::ToggleButton* bandEnableButton = nullptr;
    gui::ToggleButton* dynamicsEnableButton = nullptr;
    gui::ToggleButton* sideChainButton = nullptr;
    gui::Button* previousBandButton = nullptr;
    gui::Button* nextBandButton = nullptr;
    gui::Button* deleteBandButton = nullptr;
    gui::Button* deleteDynamicsButton = nullptr;
    gui::Button* splitButton = nullptr;
    gui::ToggleButton* gainQButton = nullptr;
    gui::Button* thresholdAutoButton = nullptr;
    gui::Button* thresholdAutoOnButton = nullptr;
    /** The band panel's running move; null when none. */
    gui::Animation* bandPanelMove = nullptr;
    BandControlsContainer* bandControlsContainer = nullptr;
    gui::Image* bandPanelLabelsLeft = nullptr;
    gui::Image* bandPanelLabelsRight = nullptr;
    gui::Label* bandNumberLabel = nullptr;
    gui::ControlBar* bottomBar = nullptr;
    gui::Image* bottomBarEnd = nullptr;
    std::array<gui::Button::Style*, kButtonStyleCount> buttonStyles{};
    CollisionSpectrumPlotter* collisionPlotter = nullptr;
    gui::SelectButton* displayRangeButton = nullptr;
    ThresholdMeterBinding thresholdMeterBinding;
    /** The controls shown only for dynamic bands. */
    gui::Control* dynamicGroup = nullptr;
    EQController* eqController = nullptr;
    gui::Button* eqMatchButton = nullptr;
    EQMatchPanel* eqMatchPanel = nullptr;
    std::unique_ptr<RealTimeFrequencyAnalyzer> externalAnalyzer;
    /** The other instance chosen as external spectrum; its id is -1 when none. */
    std::unique_ptr<GenericPlugin::InstanceProxy> externalInstance;
    std::int32_t boundBand = -1;
    ExternalSpectrumList* externalSpectrumList = nullptr;
    gui::Label* instanceNameLabel = nullptr;
    std::array<gui::Knob::Style*, kKnobStyleCount> knobStyles{};
    LevelMeterDisplay* outputMeter = nullptr;
    std::unique_ptr<MidiControlManager> midiControlManager;
    gui::PopupButton* outputButton = nullptr;
    gui::ToggleButton* invertPhaseButton = nullptr;
    gui::ToggleButton* autoGainButton = nullptr;
    gui::ToggleButton* meterButton = nullptr;
    std::array<gui::Shape*, 3> outputLights{};
    LevelPeakLabel* outputPeakLabel = nullptr;
    KelMPianoDisplay* pianoDisplay = nullptr;
    gui::ToggleButton* pianoRollButton = nullptr;
    KelMPlugin* productPlugin;
    gui::SelectButton* processingModeButton = nullptr;
    gui::SelectButton* processingResolutionButton = nullptr;
    gui::Label* processingResolutionLabel = nullptr;
    gui::Image* dynamicsWarningIcon = nullptr;
    std::array<SpectrumPlotter*, 3> spectrumPlotters{};
    gui::PopupButton* surroundButton = nullptr;
    SurroundSpeakerPanel* surroundPanel = nullptr;
    gui::Label* placementNote = nullptr;
    gui::Label* thresholdLabel = nullptr;
    gui::Image* thresholdBackground = nullptr;
    gui::Switch::Style* sliderStyle = nullptr;
    gui::ControlBar* topBar = nullptr;
    LevelMeterDisplay* thresholdMeter = nullptr;
    /** Made by the user interface's timer factory, which would delete it at its teardown: the window deletes
        it before, in close. */
    gui::Timer* refreshTimer = nullptr;
    gui::Image* zeroDbLabel = nullptr;
    // Held by no member in the window's data; kept here for the layouts and the tests.
    gui::Image* bottomBarBackground = nullptr;
    gui::Image* logoStrip = nullptr;
    gui::Image* outputPanel = nullptr;
    gui::Image* analyzerPanel = nullptr;
    gui::Image* analyzerSettingsPanel = nullptr;
    gui::Image* monoLabel = nullptr;
    gui::SelectButton* sizeButton = nullptr;

    /** The band panel's first 19 controls in slot order (the eleven band controls, then previous, next,
        delete, delete dynamics, split, gain-Q, threshold auto and auto on); null where a control is missing. */
    std::array<gui::Control*, 19> bandPanelControls() const;

    // The builders, run once each by the constructor in this order.
    void createStyles();
    void buildEQDisplay();
    void buildOutputMeter();
    void buildPianoDisplay();
    void buildBandPanel();
    void buildBottomBar();
    void buildTopBar();
    void buildOutputPanel();
    void buildAnalyzerPanel();

private:
    /** The editor's edits become the generic window's group edits and undo steps. */
    class Edits final : public EQController::EditSink {
    public:
        explicit Edits(KelMInterface& owner) : window(owner) {}
        void beginEdit(AbstractPluginParameter& parameter) override;
        void performEdit(AbstractPluginParameter& parameter, float value) override;
        void endEdit(AbstractPluginParameter& parameter) override;
        void storeUndoState() override;
        void editParameterGroup(AbstractPluginParameter& parameter, float value) override;

    private:
        KelMInterface& window;
    };
    /** The piano strip's view of the band pop-up. */
    class PianoPopups final : public KelMPianoDisplay::PopupHost {
    public:
        explicit PianoPopups(KelMInterface& owner) : window(owner) {}
        ParameterValueDisplay& valueDisplay() override;
        ParameterValueDisplay::Listener& popupListener() override;
        void positionValueDisplay(gui::BasicRect<float> windowRect) override;

    private:
        KelMInterface& window;
    };
    /** What the surround panel and the external spectrum list need of the window. */
    class PanelServices final : public SurroundSpeakerPanel::Window, public ExternalSpectrumList::Window {
    public:
        explicit PanelServices(KelMInterface& owner) : window(owner) {}
        gui::Animator* animator() const override;
        std::int32_t channelLayout() const override;
        void storeUndoState() override;
        void addChannelLayoutDelegate(std::unique_ptr<GenericPluginInterface::ChannelLayoutDelegate>) override;
        GenericPlugin& core() override;
        void storeUndoState(const std::string& name) override;
        void holdPopup(bool held) override;

    private:
        KelMInterface& window;
    };

    /** The display range link of the editor: the "Display Range" parameter as its range steps. */
    class DisplayRangeLink;

    void controlClickedEvent(void* sender) { controlClicked(sender); }
    /** The destructor's: every control but the value pop-up and the top-bar buttons' holders. */
    void deleteControls();
    void spectrumModeChanged(void* sender = nullptr);
    void frequencyRangeChanged(void* sender = nullptr);
    /** The settings pop-up closes with the analyser panel. */
    void analyzerPanelClosed();
    /** The instance name label's commit: the dispatcher renames the instance from the label's text. */
    void instanceNameCommitted(void* sender);
    void beginExternalInteraction(void* sender = nullptr);
    void endExternalInteraction(void* sender = nullptr);

public:
    Edits edits{*this};
    PianoPopups pianoPopups{*this};
    PanelServices panelServices{*this};

private:
    std::array<std::unique_ptr<gui::Bitmap>, kSharedImageCount> sharedImages;
    std::unique_ptr<DisplayRangeLink> displayRangeLink;
    /** Holds on the analyser pop-up that the external spectrum list asked for and has not given back. */
    int popupHolds = 0;
    bool closed = false;
    /** The dynamics warning was shown at the last check: its hint goes when it goes. */
    bool dynamicsWarningShown = false;
    void updateDynamicsWarning();
    void updateOutputButtonText();
};
