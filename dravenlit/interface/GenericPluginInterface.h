#pragma once

#include "dravenlit/core/DisplayServices.h"
#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Color.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/ValueControl.h"
#include "dravenlit/interface/InterfaceBuilder.h"
#include "dravenlit/interface/ParameterValueDisplay.h"
#include "dravenlit/interface/PresetListener.h"
#include "dravenlit/plugin/GenericPluginInterfaceListener.h"
#include "dravenlit/plugin/GenericPluginListener.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AbstractMidiLearnController;
class AbstractPluginParameter;
class GenericPlugin;
class IntervalTimer;
class PresetFile;

namespace gui {
class Animator;
class Button;
class MultiLabel;
class Light;
class PopupMenu;
} // namespace gui

/** The controller of one open plug-in window: it owns the window's user interface, binds the product's value
    controls to the plug-in core's parameters, turns their gestures into the host editor's begin, value and
    end edits (linked parameters moving along), keeps undo and A/B, drives the top bar and the window's size.
    The core reaches it from any thread through pluginEvent, which only pushes onto the window's queues;
    everything else runs on the window's interface thread (parameter notices also on the render thread, under
    the render lock). Made at the editor's open call, deleted at its close call, on the interface thread. */
class GenericPluginInterface : public GenericPluginListener,
                               public gui::UserInterface::Listener,
                               public PresetListener,
                               public PropertyOwner,
                               public ParameterValueDisplay::Listener,
                               public gui::ValueControlListener {
public:
    using InterfaceListener = GenericPluginInterfaceListener;

    enum class TopBarKind : std::int32_t {
        undo = 0, redo, compare, copy, previousPreset, presetName, nextPreset, help, unused, midiLearn, midi,
        options, interfaceSize, fullScreen
    };
    static constexpr std::size_t kTopBarKinds = 14;

    /** One per parameter of the core. A chain of linked parameters runs from its head through next. */
    struct LinkEntry {
        gui::ValueControl* control = nullptr; // not owned
        std::int32_t next = -1;
        std::int32_t previous = -1;
        /** The value (mode 2) or the leading control's step position (mode 1) at the gesture's beginning. */
        float start = 0.0f;
        bool visited = false;
        /** 0 takes the value passed on before it, 1 follows the leader's control steps, 2 the parameter's
            own rule for moving along with another value. */
        std::int32_t mode = 0;
    };

    // Commands the window posts to itself from other threads, and their codes on the queues.
    static constexpr std::int32_t kOpenWebAddress = -1;
    static constexpr std::int32_t kOpenHelpFile = -2;
    static constexpr std::int32_t kDialogClosed = -3;
    static constexpr std::int32_t kBindingsReset = -4;
    static constexpr std::int32_t kApplyInterfaceSize = -5;
    static constexpr std::int32_t kStoreUndoAfterPreset = -6;
    static constexpr std::int32_t kSetInterfaceOption = -7;
    static constexpr std::int32_t kCustomCommand = -1024;

    /** Steps of a continuous parameter's control. */
    static constexpr int kContinuousSteps = 36000;
    /** The core's idle operation is called at most this often. */
    static constexpr std::uint32_t kIdleIntervalMs = 5;
    static constexpr int kDisabledOpacity = 90;
    /** Alpha factor (of 255) of the preset name while the preset is modified. */
    static constexpr int kModifiedNameAlpha = 160;
    static constexpr int kMidiLightFadeMs = 250;
    static constexpr int kMidiLearnFadeMs = 150;
    static constexpr int kInterfaceOptionBits = 16;
    static constexpr int kLargestControllerNumber = 127;

    static constexpr const char* kResizeRefusedText =
        "Your host cannot dynamically resize the plug-in interface. To apply the new interface size, simply "
        "close the plug-in interface and then re-open it.";
    static constexpr const char* kPresetLoadFailedText =
        "The preset file could not be opened. It could be corrupt, from another Dravenlit plug-in, or it was "
        "written by an incompatible version of this plug-in.";
    static constexpr const char* kInitialStateDescription = "Initial state";
    static constexpr const char* kWelcomeText =
        "Welcome to Dravenlit Kel-M 3! This help hint window gives you hints and tips when you move the mouse "
        "cursor over a control. It pops up after one second.\n\nIf you want to learn more, open the user manual "
        "by clicking Help Topics on the Help menu.\n\nTip: You can disable help hints by unchecking Show "
        "Interactive Help Hints on the Help menu.";
    /** A dismissable hint takes clicks; otherwise clicks pass through it. */
    static constexpr int kHintTakesClicks = 240;
    static constexpr int kHintPassesClicks = 255;
    static constexpr const char* kPresetSaveFailedText =
        "An error occurred while saving the preset. Please check that the preset file is writable: ";
    static constexpr const char* kFactoryRestoreQuestion =
        "Are you sure you want to restore the factory presets?\n\nIf you have overwritten any factory presets or "
        "the default preset, your changes will be undone.";
    static constexpr const char* kFactoryRestoreFailedText =
        "Error: Unable to restore all factory presets.\n\nPlease make sure that your current preset folder path "
        "is valid and that your preset folder is not read-only.";
    static constexpr const char* kOpenPresetFilter = "Dravenlit Presets (*.dqp)|*.dqp|All Files (*.*)|*.*";
    static constexpr const char* kSavePresetFilter = "Dravenlit Preset (*.dqp)|*.dqp|Any File (*.*)|*.*";
    static constexpr const char* kPresetExtension = "dqp";
    /** messageBox flags of a confirmation (OK and Cancel). */
    static constexpr int kConfirmationBox = 3;

    /** Hears the plug-in core's channel layout (0 to 14) at every change; owned by the window. */
    class ChannelLayoutDelegate {
    public:
        virtual ~ChannelLayoutDelegate() = default;
        virtual void channelLayoutChanged(std::int32_t layout) = 0;
    };

    /** Sides of placePopupNear. */
    enum PopupSide : std::int32_t { left = 0, right = 1, above = 2, below = 3 };

    /** An entry of the MIDI menu's "Clear": "<controller>: <target>"; picking it frees that controller. */
    class MidiMenuItem : public gui::MenuItem {
    public:
        MidiMenuItem(std::int32_t controllerNumber, const std::string& targetName);
        void select() override;
        const std::int32_t controller;
    };

    /** Where the size menu learns the monitors; tests give their own. */
    using MonitorSource = std::vector<MonitorArea> (*)();

    /** Takes the user interface (whose root control exists); attaches itself to the core, which waits until
        no other thread is inside a call to its previous interface. listener may be null. */
    GenericPluginInterface(std::unique_ptr<gui::UserInterface> userInterface, GenericPlugin& plugin,
                           InterfaceListener* listener, std::string backgroundImageName = {});
    /** Detaches from the core and waits (50 ms polls, no time limit) until no other thread is inside
        pluginEvent or renderLock; then deletes the menus and the user interface. */
    ~GenericPluginInterface() override;
    GenericPluginInterface(const GenericPluginInterface&) = delete;
    GenericPluginInterface& operator=(const GenericPluginInterface&) = delete;

    // GenericPluginListener: any thread, inside the core's in-use bracket.
    CriticalSection* renderLock() override;
    /** postCommand: pushes only (no allocation, lock or system call), so the audio thread may call it. */
    void pluginEvent(std::int32_t code, std::int32_t data) override { postCommand(code, data); }
    /** Parameter notices go onto the queue drained before every frame, the rest onto the timer queue. A
        parameter's notice already waiting there stands for the later ones (it shows the value current when
        it is handled), so a burst of automation fills the queue with one entry per parameter at most. false
        when the queue was full; the entries still queued then refresh every control. Any thread. */
    bool postCommand(std::int32_t code, std::int32_t value);

    // gui::UserInterface::Listener: the queued commands and the hover texts, interface or render thread.
    void handleMessage(int code, int argument) override { handleEvent(code, argument); }
    void toolTipChanged(const std::string& text) override { showHelpHintText(text); }
    void handleEvent(std::int32_t code, std::int32_t value);
    virtual void showHelpHintText(const std::string& text);

    void propertyChanged(AbstractProperty& property) override;

    // gui::ValueControlListener
    int maxLinkedChange(gui::ValueControl& control, int delta) override { return largestLinkedStep(control, delta); }
    void valueGesture(gui::ValueControl& control, int phase, int delta) override {
        valueControlGesture(control, phase, delta);
    }
    /** The largest step a step-linked member after the control's parameter can still take; 0 for none. */
    int largestLinkedStep(const gui::ValueControl& control, int delta);
    /** kind 0 begin, 1 value (delta: the drag step in control steps, 0 for a jump), 2 end. */
    void valueControlGesture(gui::ValueControl& control, int kind, int delta);

    // Binding and links.
    /** control null unbinds. Binding the control the parameter already has dissolves its links. */
    virtual void bindControl(std::int32_t parameter, gui::ValueControl* control);
    virtual void unbindControl(gui::ValueControl& control);
    /** Inserts parameter right after the leading control's parameter in its chain. */
    virtual void linkParameter(std::int32_t parameter, const gui::ValueControl& leaderControl, std::int32_t mode);
    virtual void unlinkParameter(std::int32_t parameter, const gui::ValueControl* control);
    void configureControl(gui::ValueControl& control, std::int32_t parameter);
    /** What the builder does with every value control: hover, double click and right click reach the window. */
    void attachValueControl(gui::Control& control);
    /** The pointer entered or left an attached control: the value pop-up follows it. */
    virtual void valueControlEntered(void* sender);
    virtual void valueControlExited(void* sender);
    /** Shows the control's parameter in the pop-up and opens its value for typing. */
    virtual void valueControlDoubleClicked(void* sender);

    // ParameterValueDisplay::Listener
    void valueEdited(ParameterValueDisplay& display, int line, float value) override;
    bool canEditLine(ParameterValueDisplay& display, int line) override;
    bool parseLine(ParameterValueDisplay& display, int line, const std::string& text, float& value) override;
    void displayUpdated(ParameterValueDisplay& display) override;
    /** A typed value for the entry's parameter, every member of its chain alike, as one edit and one undo
        step. */
    void setLineValue(int entry, float value);
    ParameterValueDisplay& valueDisplay() const { return *valuePopup; }
    void showContextMenu(void* sender);
    void editParameterGroup(std::int32_t kind, std::int32_t index, float value = 0.0f, std::int32_t delta = 0);
    void forwardParameterEdit(std::int32_t kind, std::int32_t index, float value);
    void updateLinkedValueIndicator(std::int32_t index);
    /** The parameter bound to the value control under a window point (points), -1 for none. */
    virtual std::int32_t parameterAt(gui::BasicPoint<float> point) const;

    // Parameter notices.
    virtual void parameterChanged(std::int32_t index);
    void refreshAllControls();
    bool updateControlFromParameter(std::int32_t index);

    // Undo, A/B and the top bar.
    void storeUndoState(std::int32_t parameter);
    void updateUndoAndCompareButtons();
    static void setButtonEnabled(gui::Button* button, bool isOn);
    void registerTopBarButton(TopBarKind kind, gui::Button& button);
    void topBarButtonClicked(void* sender);
    void updatePresetNameDisplay();
    /** The preset's name colour: alpha × 160 / 255 rounded while it is modified. */
    static gui::Color presetNameColor(gui::Color base, bool isModified);

    // Presets and menus.
    /** Loads the preset; on success the undo step follows through the queue, on failure an information box. */
    virtual bool loadPresetFile(const PresetFile& preset);
    void presetChosen(const PresetFile& preset) override { loadPresetFile(preset); }
    virtual void buildHelpMenu();
    virtual void buildMidiMenu();
    virtual void buildPresetMenu();
    void openOtherPreset();
    virtual void savePresetAs();
    virtual void savePreset();
    /** The whole state to the default preset; the save-failure box when it cannot be written. */
    virtual void saveAsDefault();
    virtual void changePresetFolder();
    void restoreFactoryPresets();
    void refreshPresets();
    /** The save-failure box with the path when the file cannot be written. */
    bool savePresetToFile(const std::string& path);
    /** 0 the maker's home page, 1 its support page. */
    virtual std::string webAddress(std::int32_t topic) const;
    void openWebLink(const std::string& address);
    virtual void createAboutDialog() {}
    /** The MIDI learn overlay the learn switch shows; null in the generic window, which then shows none. */
    virtual AbstractMidiLearnController* createMidiLearnController() { return nullptr; }
    /** The MIDI on switch (0 means on) and the extra MIDI targets' names (ids 0x100000 + k); the product's. */
    virtual AbstractPluginParameter* midiSwitchParameter() const { return nullptr; }
    virtual std::vector<std::string> additionalMidiTargetNames() const { return {}; }
    gui::PopupMenu& presetMenuOf() const { return *presetMenu; }
    gui::PopupMenu& midiMenuOf() const { return *midiMenu; }
    gui::PopupMenu& helpMenuOf() const { return *helpMenu; }

    // Size and options.
    void applyInterfaceSize();
    /** false for a bit outside 0 to 15 (nothing changes); other threads post the call. */
    bool setInterfaceOption(std::int32_t bit, bool isOn);
    void updateInterfaceSizeMenu();
    void setMonitorSource(MonitorSource source) { monitors = source; }

    /** The animator's periodic call: the core's idle (at most every 5 ms), then the core's queued MIDI
        messages to the receivers. */
    void animatorTick();

    // Overridable steps; empty in the generic window.
    /** The host editor deletes the window next: the product stops what runs on its own (timers, gestures it
        holds open). May be called twice. */
    virtual void close() {}
    virtual void customCommand(std::int32_t) {}
    virtual void stateRestored() {}
    virtual void windowResized() {}
    virtual void willStoreUndoState(std::int32_t) {}
    virtual void layoutForWidth() {}
    virtual void layoutForHeight() {}
    virtual void instanceNameChanged() {}
    /** Passes the core's channel layout to every delegate, in list order. */
    virtual void channelLayoutChanged();
    /** The control shows only with two channels. */
    void addStereoOnlyControl(gui::Control& control);
    /** The control shows only with three channels or more. */
    void addSurroundOnlyControl(gui::Control& control);
    void addChannelLayoutDelegate(std::unique_ptr<ChannelLayoutDelegate> delegate);
    /** Puts popup (a child of the root afterwards) beside rect on side, gap points away, centred across: on
        the other side when it does not fit the bounds (cut to the root's frame) there, and kept inside them.
        Moves it only when its frame changes by more than 0.001. */
    static void placePopupNear(gui::Control& popup, gui::BasicRect<float> rect, PopupSide side, float gap,
                               gui::BasicRect<float> bounds);
    virtual void presetNameChanged() { updatePresetNameDisplay(); }
    virtual void midiNotice();
    /** The label the hints show in (the maker-level window's); null in the generic window, which then shows
        none. */
    virtual gui::MultiLabel* helpHintLabel() const { return nullptr; }
    /** flags bit 0: shown even while interactive help is off; bit 1: dismissable by a click. */
    virtual void showHelpHint(const std::string& text, std::int32_t flags);
    void showDismissableHint();
    virtual void clearHelpHint();
    void hideHelpHint() { clearHelpHint(); }
    /** The welcome text as the hover text, in a dismissable hint; the setting goes off. */
    virtual void showWelcomeHint();
    /** The product's welcome text. */
    virtual std::string welcomeHintText() const;
    /** The welcome text with another product's name in place of the equaliser's. */
    static std::string welcomeTextFor(const std::string& productName);

    /** A button that sets its control's parameter to a fixed value (plain range) when clicked. */
    struct ValueButton {
        gui::Button* button; // not owned
        gui::ValueControl* control; // not owned
        float value;
    };
    /** The click handler of a value button: the first entry of the sender sets the parameter, one undo step. */
    void applyValueButton(void* sender);
    /** Sets the window background from the background image, when there is one. */
    virtual void showBackground();

    gui::UserInterface& userInterface() const { return *ui; }
    /** Where the product lays out its controls; its parent starts as the root control. */
    InterfaceBuilder& builder() { return placement; }
    GenericPlugin& pluginCore() const { return plugin; }
    const std::vector<LinkEntry>& linkEntries() const { return links; }
    gui::Button* topBarButton(TopBarKind kind) const { return topBarButtons[static_cast<std::size_t>(kind)]; }
    /** Pushes refused by a full queue since the window opened. Any thread. */
    std::uint64_t refusedPushes() const { return queue->droppedCount() - droppedAtOpen; }

    /** Made by the maker-level window; null in the generic one (changes then apply at once). Deleted with the
        window, before the user interface. */
    std::unique_ptr<gui::Animator> animator;
    Property<bool> midiLearnActive{this, false};
    NotifyEvent controllerMapChanged;
    NotifyEvent midiLearnChanged;
    /** At the end of every rebuild of the MIDI menu: handlers append their items. */
    NotifyEvent midiMenuBuilding;
    /** Bit 0 the MIDI menu offers "Enable MIDI"; bit 1 a refresh is one notice for all parameters; bit 2
        the help menu offers "Show Component Displays". */
    std::uint32_t optionBits = 0;
    std::int32_t midiLearnTarget = -1;
    gui::Light* midiLight = nullptr; // placed by the product; not owned
    std::string pendingWebAddress;
    std::string backgroundImageName;
    /** Receivers of the core's queued MIDI messages (status, data1, data2 packed in the first word). */
    std::vector<std::function<void(const std::int32_t* event)>> midiReceivers;
    /** While the learn switch is on; deleted after it turns off. */
    AbstractMidiLearnController* midiLearnOverlay = nullptr;
    /** The dialog that asked to be deleted (command -3). */
    gui::Control* openDialog = nullptr;
    std::vector<ValueButton> valueButtons;

protected:
    void rootResized();
    /** The parameter of the value control that control stands for (a popup button's shown item). */
    const AbstractPluginParameter* shownParameter(gui::Control& control) const;
    void sizeRequested();
    virtual void backingScaleChanged();
    /** Runs the help file (an existing regular file) or an http(s) address through the shell's opener. */
    void openHelpFile();
    void openPendingWebAddress();

private:
    bool validParameter(std::int32_t index) const {
        return index >= 0 && index < static_cast<std::int32_t>(links.size());
    }
    TopBarKind kindOf(const gui::Button* button) const;
    /** A menu button is pressed: its menu is rebuilt before it shows. */
    void menuOpening(void* sender);
    void hintClicked() { hideHelpHint(); }
    void addContextMenuHandler(gui::Control& control);
    /** A notice refused by a full queue: every control is refreshed within the next kRefusalCheckInterval
        entries, which the full queue still holds. */
    void refreshAfterRefusedPush();
    static constexpr int kRefusalCheckInterval = 1024;

    GenericPlugin& plugin;
    std::unique_ptr<gui::UserInterface> ui;
    std::shared_ptr<gui::UserInterface::EventQueue> queue;
    InterfaceBuilder placement;
    ParameterValueDisplay* valuePopup; // a child of the root; deleted by the destructor
    InterfaceListener* interfaceListener;
    std::vector<LinkEntry> links;
    std::array<gui::Button*, kTopBarKinds> topBarButtons{};
    gui::Color presetNameColour{255, 255, 255, 255};
    std::vector<std::unique_ptr<ChannelLayoutDelegate>> channelLayoutDelegates;
    std::unique_ptr<gui::PopupMenu> presetMenu;
    std::unique_ptr<gui::PopupMenu> midiMenu;
    std::unique_ptr<gui::PopupMenu> helpMenu;
    std::unique_ptr<IntervalTimer> idleClock;
    MonitorSource monitors = &monitorAreas;
    bool resetPosted = false;
    bool sizeMenuFilled = false;
    std::uint64_t droppedAtOpen = 0;
    /** Per parameter: a notice of it waits in the frame queue. Set by the posting threads, cleared by the
        thread that handles the notice before it reads the value. A line each: the posting thread sets one
        flag while the handling thread clears the one a few parameters behind it. */
    struct alignas(64) NoticeWaiting {
        std::atomic<bool> waiting{false};
    };
    std::unique_ptr<NoticeWaiting[]> noticeWaiting;
    /** Handled entries since the refused-push mark was last looked at (interface or render thread, under the
        window's lock). */
    int entriesSinceRefusalCheck = 0;
    // Written by the posting threads: on a line of its own, away from what the interface thread touches.
    alignas(64) std::atomic<bool> pushRefused{false};
};
