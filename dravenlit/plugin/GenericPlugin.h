#pragma once

#include "dravenlit/core/DisplayServices.h"
#include "dravenlit/core/GenericParameterOwner.h"
#include "dravenlit/core/GraphicsSettings.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/core/UpdatedObject.h"
#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/plugin/GenericPluginBase.h"
#include "dravenlit/plugin/GenericPluginListener.h"
#include "dravenlit/plugin/MidiMessageReceiver.h"
#include "dravenlit/plugin/PresetState.h"
#include "dravenlit/plugin/SourceProxies.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class AsyncEventQueue;
class BinaryDataReader;
class BinaryDataWriter;
class ControllerMapping;
class PresetFile;
class PresetManager;
class SettingSerializer;

/** The interface-side core of one plug-in instance: the sound parameters (the product's table) and the
    interface parameters, the current preset, the instance's settings and its place in the process-wide
    instance list. It is the hub that tells the host adapter and the open interface of every change: the
    adapter directly on the interface thread (the thread that made the core, or that attached its latest
    interface), through the asynchronous queue from other threads; the interface from any thread, inside the
    atomic in-use bracket that setInterface waits on. The product derives its plug-in class from it; the
    product's creation function calls initialize, its destructor shutdown. Owned by the host adapter.
    Process-wide objects (product information, controller map, shared settings, interface layouts) are made
    by the first instance of the process and removed by the last, under the plug-in lock. */
class GenericPlugin : public GenericPluginBase, public MidiMessageReceiver {
public:
    /** What the core calls on its open interface (the generic plug-in window). */
    using Listener = GenericPluginListener;

    /** What the core calls on its host adapter (VST 2 adapter, VST 3 controller). Parameter and latency
        notices come on the core's interface thread, or on the changing thread while the core has no queue;
        midiToProcessor on the thread that received the message. */
    class Adapter {
    public:
        /** The process-wide controller map changed: pass it on to the processor. */
        virtual void controllerMapChanged() = 0;
        /** The core's setup mode changed: pass it on to the processor. */
        virtual void setupChanged() = 0;
        /** The core's latency (samples) changed. */
        virtual void latencyChanged() = 0;
        virtual void midiToProcessor(const MidiMessage& message) = 0;
        /** index: a sound parameter, or -1 for all of them; allFlag: every parameter may have changed. */
        virtual void parameterChanged(std::int32_t index, bool allFlag) = 0;
        /** flag 0: the preset name changed; 1: only the instance name changed. */
        virtual void presetNameChanged(std::int32_t flag) = 0;
        /** Exchange real-time data with the processor now: the core's request out, the processor's data in. */
        virtual void requestRealTimeData() = 0;
        virtual ~Adapter() = default;
        /** Tell the host of the parameter's new value (value: the parameter's own domain). */
        virtual void automate(std::int32_t index, float value) = 0;
        /** The open interface's periodic call (at most every 5 ms), with the milliseconds since the last one:
            the real-time data exchange that brings the window the processor's measurements and MIDI.
            Interface thread. */
        virtual void interfaceIdle(std::int32_t /*elapsedMs*/) { requestRealTimeData(); }
    };

    /** What both settings objects of the core have. Each value is a property owned by the object; once the
        object is active, every change writes the whole object to the product key, and changes made under an
        update lock are written once, at the release of the outermost. Interface thread. */
    class SettingsBase : public PropertyOwner, public UpdatedObject {
    public:
        explicit SettingsBase(const GenericPlugin* owner) : plugin(owner) {}
        void propertyChanged(AbstractProperty& property) override;
        ~SettingsBase() override = default;
        /** Reads or writes every value through the serializer (nothing in the base). */
        virtual void serialize(SettingSerializer& serializer);

        /** Set by the core once loading is done; before that, changes are not saved. Has no owner. */
        Property<bool> active{nullptr, false};

    protected:
        /** Saves: the whole object, to the product key. */
        void update() override;

        /** The core the settings belong to; null for the shared settings, which outlive the core that made
            them. */
        const GenericPlugin* const plugin;
    };

    /** The instance's interface settings: layout index (-1 a free size), the optional panels shown (a bit
        each), and the free width and height. Made by createSettings; interface thread. Products derive
        their own and append values to serialize. */
    class Settings : public SettingsBase {
    public:
        static constexpr std::int32_t kLargestWidth = 16000;
        static constexpr std::int32_t kLargestHeight = 12000;

        /** Limits and initial values from the product's process-wide layouts and panels. */
        explicit Settings(const GenericPlugin& owner);

        /** "InterfaceLayout" when the product has several layouts or a resizable interface, "InterfacePanels"
            when it has panels, "InterfaceWidth" and "InterfaceHeight" when it is resizable. */
        void serialize(SettingSerializer& serializer) override;

        LimitedProperty<std::int32_t> layout;
        LimitedProperty<std::int32_t> height;
        LimitedProperty<std::int32_t> panels;
        LimitedProperty<std::int32_t> width;

    private:
        struct Limits;
        static Limits limitsFor(const GenericPlugin& product);
        Settings(const GenericPlugin& owner, const Limits& limits);
    };

    /** The options shared by every instance of the process. Made by the first core's
        createSharedSettings, deleted with the last core; changed on any core's interface thread. After
        every read or write they set the process-wide graphics mode and display scale override, unless
        the maker-wide values override those. Products derive their own and append values to serialize. */
    class SharedSettings : public SettingsBase {
    public:
        static constexpr std::int32_t kLargestInterfaceScale = 300;

        /** Takes what it needs of the first core (whether it keeps its state as a chunk), not the core. */
        explicit SharedSettings(const GenericPlugin& firstCore);
        ~SharedSettings() override;

        void serialize(SettingSerializer& serializer) override;

        /** Not stored for a product that keeps its state as a chunk. */
        Property<bool> correctDigiProductIds{this, true};
        /** MIDI program changes select presets. */
        Property<bool> enableMidiProgramChanges{this, false};
        Property<GraphicsAccelerationMode> graphicsAcceleration{this, kDefaultGraphicsAcceleration};
        /** "RetinaEnabled": percent from 100, 1 automatic, anything else 1 (displayScaleForSetting). */
        LimitedProperty<std::int32_t> interfaceScale{this, 0, kLargestInterfaceScale, 1};
        Property<bool> savePresetItemEnabled{this, false};
        Property<bool> showComponentDisplays{this, true};
        Property<bool> showInteractiveHelp{this, true};
        Property<bool> showWelcomeHint{this, false};

    protected:
        /** Saves, then sets the process-wide values. */
        void update() override;

    private:
        bool storesStateAsChunk;
    };

    /** One interface size of the product's table, in unscaled pixels. */
    struct InterfaceLayout {
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    /** An optional interface panel: visible when its bit of the panel mask is set (source -1) or when the
        interface parameter with index source is not zero. A size adds to its axis while the panel shows; a
        negative size fixes its axis to the magnitude while the panel is hidden. */
    struct InterfacePanel {
        std::int32_t source = -1;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    /** The interface parameters: a second collection beside the sound parameters, never seen by the host.
        Interface parameters are made with this owner. */
    class InterfaceParameters : public GenericParameterOwner {
    public:
        InterfaceParameters() = default;
        void beginChange() override {}
        void addResponder(GenericParameterResponder*) override {}
        void endChange() override {}
        int parameterCount() const override { return collection.count(); }
        AbstractPluginParameter* parameter(int index) const override { return collection.at(index); }
        int unitId() const override { return 0; }
        /** Tells the parameter's listeners; nothing goes to the host. */
        void parameterChanged(int index, float value, std::int32_t flags) override;
        int addParameter(AbstractPluginParameter& added) override { return collection.add(added); }
        int unitIdForName(const std::string&) override { return 0; }

        ParameterCollection collection{*this};
    };

    // Stored snapshots of the state (undo history and A/B comparison), and stand-ins for other instances of
    // the product in this process; defined in StateHistory.h and InstanceProxy.h.
    class StateList;
    class UndoHistory;
    class CompareStates;
    class InstanceProxy;

    /** Raises the in-use counter for its lifetime: every call into the interface runs inside one. */
    class InterfaceUse {
    public:
        explicit InterfaceUse(GenericPlugin& plugin);
        ~InterfaceUse();
        InterfaceUse(const InterfaceUse&) = delete;
        InterfaceUse& operator=(const InterfaceUse&) = delete;
        /** The interface attached now, or null. */
        Listener* listener() const;

    private:
        GenericPlugin& core;
    };

    // Codes of the asynchronous queue.
    static constexpr std::int32_t kLatencyChangedCode = 0;
    static constexpr std::int32_t kProgramChangeCode = 1; // argument: bank × 256 + program
    static constexpr std::int32_t kParameterChangeCode = 2;
    /** Argument of kParameterChangeCode: all parameters, with the all-changed flag. */
    static constexpr std::int32_t kAllParametersFlagged = -2;

    static constexpr std::int32_t kMaximumPanels = 16;
    /** Instance numbers stop here: a stored number at or above it is not taken over. */
    static constexpr std::int32_t kLargestInstanceNumber = 1 << 30;
    /** Height of a monitor that an interface cannot take (task bar and the host's window frame). */
    static constexpr std::int32_t kMonitorHeightReserve = 165;
    static constexpr std::int32_t kWidthAxis = 0;
    static constexpr std::int32_t kHeightAxis = 1;
    static constexpr float kDefaultSampleRate = 44100.0f;
    /** How often setInterface looks whether calls into the old interface have ended. */
    static constexpr auto kInterfacePollInterval = std::chrono::milliseconds{50};
    /** MIDI messages from the processor waiting for the interface; more are dropped. */
    static constexpr std::size_t kMaximumQueuedMidi = 1024;

    /** Remembers the calling thread as the interface thread; makes the asynchronous queue when that is the
        process's first interface thread. */
    explicit GenericPlugin(std::int32_t channelLayout);
    ~GenericPlugin() override;

    // Operations of the plug-in base.
    void beginChange() override;
    void endChange() override;
    /** Tells the parameter's listeners, the product, the preset state, then (outside a batch) the host
        adapter unless the change came from the host (flag bit 0), and the interface. */
    void parameterChanged(int index, float value, std::int32_t flags) override;
    /** The index of the group name, appending it when new; 0 is the empty name. */
    int unitIdForName(const std::string& name) override;
    /** The group names registered so far, by index; entry 0 is the empty name. */
    const std::vector<std::string>& unitNames() const { return stringTable; }
    /** The batch now open reports a change of every parameter, with the flag set. */
    void allChanged() override;

    // Operations a product may override.
    virtual bool isResizable() const { return false; }
    /** width and height come in as the least size wanted and go out as the least size allowed. */
    virtual void minimumInterfaceSize(std::int32_t& width, std::int32_t& height) const;
    /** 1 instrument, 0 other effect; products answer 2 filter, 3 delay, 4 dynamics, 5 equaliser,
        6 distortion, 7 analyser, 8 reverb. */
    virtual std::int32_t category() const { return inputKind == 0 ? 1 : 0; }
    /** Product query without use in the framework (1 in the base). */
    virtual std::int32_t productQuery() const { return 1; }
    /** Frequency responses for the host's vendor-specific queries (kind 0 and 1: count values at the input
        frequencies, kind 0 in decibels; kind 2: three values). false when nothing was written. */
    virtual bool frequencyResponse(std::int32_t kind, const float* input, float* output, std::int32_t count);
    /** "Default Setting" for an effect, "Default Sound" for an instrument. */
    virtual std::string defaultPresetName() const;
    /** The product's four-character id. */
    virtual std::string pluginId() const = 0;
    /** The panel's size on the axis; 0 for a negative size or an unknown panel or axis. */
    virtual std::int32_t layoutValue(std::int32_t panel, std::int32_t axis) const;
    virtual std::int32_t largestInterfaceHeight() const;
    virtual std::int32_t largestInterfaceWidth() const;
    /** Pairs (from, to) of host entries whose values a host program load moves; none in the base. */
    virtual std::vector<std::pair<std::int32_t, std::int32_t>>
    programRemapList(const std::vector<std::int32_t>& hostSetFlags) const;
    /** -1 the main preset manager, else a component preset manager; null while there is none. The tree
        changes at every rescan: hold pluginLock() for as long as anything reached through it is used, and
        copy a PresetFile before letting the lock go. */
    virtual PresetManager* presetManager(std::int32_t index) const;
    virtual std::int32_t interfaceHeight() const;
    virtual std::int32_t interfaceWidth() const;
    /** Product flag without use in the framework (false in the base). */
    virtual bool productFlag() const { return false; }
    virtual bool hasEditor() const { return false; }
    /** Clears the process-wide controller map, then reads the embedded data file "MidiControllerMap.dqm" when
        the module carries one. */
    virtual void loadBuiltInControllerMap();
    /** Reads the user's controller map; false while no map file can be read. */
    virtual bool loadControllerMap();
    /** Writes the user's controller map; false when the file could not be written (a map kept unchanged
        over a refused file is not written and answers true). */
    virtual bool saveControllerMap();
    /** Writes the sound parameters [first, first + count) (first -1: all) into the preset file at path with
        the product's preset version; on success rescans the preset tree and takes the file as the current
        preset (still modified after a partial save), telling the host and the interface. */
    virtual bool savePresetFile(const std::string& path, std::int32_t first, std::int32_t count);
    /** Loads the preset into the sound parameters as one change (the interface parameters keep their values,
        or come from the interface defaults while loadingDefaultPreset is set); on success it becomes the
        current preset, unmodified, and the host and the interface are told. false, with nothing changed,
        when the file is refused. */
    virtual bool loadPreset(const PresetFile& entry);
    /** Takes the name when it differs from the current one (in its first compareLength bytes; -1 the whole
        name); the path becomes the preset's of that name, or empty. */
    virtual void setPresetName(const std::string& name, std::int32_t compareLength);
    virtual std::unique_ptr<Settings> createSettings();
    /** First instance only, under the plug-in lock: the product information for productName, the
        process-wide controller map and the shared settings. Products add their layouts and panels. */
    virtual void initializeShared(const std::string& productName);
    virtual std::unique_ptr<SharedSettings> createSharedSettings();
    /** Reads a preset file into the sound parameters through the product's preset loader (a
        CustomPresetLoader of the plug-in id and the product's preset version, any older version mapped). */
    virtual bool loadPresetFile(const std::string& path);
    /** Reads the processor's real-time data into the source proxies; false when the stream failed or a
        record was corrupt (what was read before stays). */
    virtual bool readRealTimeData(std::istream& stream);
    virtual std::string presetExtension() const { return ".dqp"; }
    /** After every change of a sound parameter, on the thread that made it. */
    virtual void parameterChangedHook(int index);
    /** The last instance of the process is closing, under the plug-in lock: removes the process-wide
        objects. */
    virtual void lastInstanceClosed();
    /** After a real change of the sample rate. */
    virtual void sampleRateChanged() {}

    /** Joins the process's instance list under the plug-in lock; the first instance makes the process-wide
        objects. false, with nothing changed, when the instance is already initialised. */
    bool initialize(const std::string& productName, const ProductVersion& version = ProductVersion{});
    /** Leaves the instance list; the last instance removes the process-wide objects. A second call does
        nothing. */
    void shutdown();

    /** Reads or writes all settings: the shared settings, the instance's, then (reading only)
        "VST2_DefaultToNoSideChain" and "PresetFolder". Values read in are saved once, after the read. */
    void serializeSettings(SettingSerializer& serializer);
    /** Reads all settings from the product key, then the maker-wide overrides of the graphics mode and the
        display scale, then fits the interface size to the monitors. Part of initialize. */
    void loadSettings();
    /** Writes all settings to the product key. */
    void saveSettings();
    /** With several layouts or a resizable interface: lowers the layout until its size fits the largest
        monitor size (less kMonitorHeightReserve of its height), and cuts the free size to it. */
    void fitSettingsToMonitors(ScreenSize largest);
    /** The host or the interface resized the window (unscaled pixels): a resizable interface takes the size,
        raised to its minimum, as its free size; saved once. Nothing for an interface that is not resizable
        or a size it already has. */
    void setInterfaceSize(std::int32_t width, std::int32_t height);

    /** Takes a channel layout (0 to 14), re-sizes the level proxies in use and tells the interface. false
        for a layout outside the table; the same layout changes nothing. */
    bool setChannelLayout(std::int32_t channelLayout);
    /** Takes the rate (Hz) when it differs by more than the change threshold. false, with nothing changed,
        for a rate that is not a positive finite number. */
    bool setSampleRate(float rate);
    float sampleRate() const { return rate.load(); }
    /** Tells the host adapter: directly on the interface thread (or with no queue), else posted. index: a
        sound parameter or -1 for all; allFlag only travels with -1. */
    void notifyAdapter(std::int32_t index, bool allFlag);
    /** Tells the host adapter that latency changed: directly on the interface thread, else posted to the queue;
        without a queue it is kept pending for the adapter's next call on the interface thread, so that the host
        never hears of it on an audio or worker thread. */
    void notifyLatencyChanged();
    /** While no interface is attached and the core has no queue, the calling thread becomes the interface
        thread: the host adapter calls it from the host's own thread (the one that opens the plug-in and sends
        idle calls), which may not be the one that made the core. */
    void takeInterfaceThread();
    /** Whether a latency change waits for the interface thread; clears the mark. */
    bool takePendingLatency() { return latencyPending.exchange(false); }
    /** The host adapter's chance, at a host call on the interface thread, to take what other threads left for it:
        calls posted to this thread's queues, a waiting latency change (to the adapter) and a program change.
        Interface thread, never inside a call the adapter makes into the host. */
    void deliverPendingWork();
    /** Loads the preset with that bank and program number; nothing when there is none. Interface thread. */
    void programChange(std::int32_t bank, std::int32_t program);
    /** A program change from the processor (any thread, the audio thread included): posted to the queue, or,
        without one, kept (the latest wins) until applyPendingProgramChange on the interface thread. */
    void requestProgramChange(std::int32_t bank, std::int32_t program);
    /** Loads the program change kept by requestProgramChange, if any; the host adapter calls it on the
        interface thread at each host call. */
    bool applyPendingProgramChange();
    /** Adds the preset folder that major version n of the product used ("PresetFolder" of its product key) to
        the preset tree as "V<n> Preset Folder"; nothing when that version has none. For initializeShared. */
    void addLegacyPresetFolder(std::int32_t majorVersion);
    /** Makes "Component Presets\<name>" in the data folder and a component preset manager on it. For
        initializeShared. */
    void initComponentPresetFolders(const std::string& name, const std::string& extension);
    /** The default preset's entry in the preset folder (the caller owns it). */
    std::unique_ptr<PresetFile> defaultPresetItem() const;
    /** The entry of "InterfaceDefaults.dqd" in the data folder (the caller owns it). */
    std::unique_ptr<PresetFile> interfaceDefaultsPath() const;
    /** Writes the interface parameters to "InterfaceDefaults.dqd"; false when they could not be written. */
    bool saveInterfaceDefaults();
    /** The preset format version of the product's presets, set in initializeShared (1 by default). */
    static void setPresetVersion(std::int32_t version);
    static std::int32_t presetVersion();
    /** Scans the main preset manager's root again on folder (the settings' "PresetFolder", or a restore of the
        factory presets). */
    static void rescanPresets(const std::string& folder);

    /** Set by the product around the load of its default preset at creation: the interface parameters then
        come from the interface defaults instead of keeping their values. */
    bool loadingDefaultPreset = false;
    /** Hands the message to the adapter's processor; dropped while there is no adapter. */
    void receive(const MidiMessage& message) override;

    /** One request byte per level proxy in use; the requests are cleared. */
    void writeRealTimeRequest(std::ostream& stream);

    /** The instance's number, assigned under the plug-in lock on first use: 0, 1, 2, ... in the order in which
        the instances of the process first need one. */
    std::int32_t instanceNumber();
    /** The number without assigning one: -1 while the instance has none. */
    std::int32_t assignedInstanceNumber() const;
    /** Names and track names keep at most this many characters, without control characters. */
    static constexpr std::int32_t kMaximumInstanceNameLength = 64;
    /** A copy taken under the plug-in lock. */
    std::string instanceName() const;
    bool hasAutomaticName() const;
    /** The instance's display name, unique among the instances of the process: for an automatic name the
        host's track name (else the product name), followed by " (2)", " (3)", ... when taken; otherwise
        name. Re-sorts the instance list and tells the interface of a change. */
    void updateInstanceName(const std::string& name);
    /** An empty name switches to automatic naming; tells the host adapter (flag 1) of a change. */
    void setInstanceName(const std::string& name);
    /** The naming mode and name of a stored instance state, taken without telling the host; a different name
        sorts the instance list again and tells the interface. */
    void restoreInstanceName(bool automatic, const std::string& name);
    /** Only for a product that keeps a name in the instance list (kNamedInstance). */
    void setHostTrackName(const std::string& text);
    std::string hostTrackName() const;
    /** Under the plug-in lock: a number taken over from a stored instance state, unless another instance has
        it. */
    void adoptInstanceNumber(std::int32_t number);
    /** Stand-ins for every other listed instance, in list order. */
    std::vector<std::unique_ptr<InstanceProxy>> otherInstances();

    UndoHistory* undoHistory() const { return undo.get(); }
    CompareStates* compareStates() const { return compare.get(); }

    /** What the product's interface keeps of its view in stored states: written before a snapshot, read back
        at kStateRestored. Interface thread. */
    std::string interfaceState;

    void setAdapter(Adapter* hostAdapter) { adapter.store(hostAdapter); }
    Adapter* hostAdapter() const { return adapter.load(); }

    /** Attaches an interface, or detaches it with null. An interface attached from another thread than the
        interface thread makes the calling thread the interface thread, with a new queue made on it. Returns
        only when no call into the old interface runs any more, polling every 50 ms: never call it from
        inside a call of this core into its interface. */
    void setInterface(Listener* attached);
    bool hasInterface() const { return listener.load() != nullptr; }
    /** Whether an interface was attached or detached since the last call; clears the mark. */
    bool takeInterfaceChanged() { return interfaceChanged.exchange(false); }
    /** Sends an event to the interface, if one is attached, inside the in-use bracket. Any thread. */
    void sendInterfaceEvent(std::int32_t code, std::int32_t data);

    /** The queue on the interface thread, or null while the core has none. */
    AsyncEventQueue* asyncQueue() const { return queue.load(); }
    bool isInterfaceThread() const { return std::this_thread::get_id() == interfaceThread.load(); }

    PresetState& presetState() { return preset; }
    Settings* settings() const { return instanceSettings.get(); }
    ParameterCollection& interfaceParameters() { return interfaceOwner.collection; }
    /** The owner the product makes its interface parameters with. */
    GenericParameterOwner& interfaceParameterOwner() { return interfaceOwner; }

    std::int32_t audioSourceProxyCount() const { return static_cast<std::int32_t>(audioProxies.size()); }
    AudioSourceProxy* audioSourceProxy(std::int32_t index);
    /** Level proxies that the current layout uses. */
    std::int32_t levelSourceProxyCount() const { return levelProxiesInUse; }
    LevelSourceProxy* levelSourceProxy(std::int32_t index);
    std::int32_t spectrumSourceProxyCount() const { return static_cast<std::int32_t>(spectrumProxies.size()); }
    SpectrumSourceProxy* spectrumSourceProxy(std::int32_t index);
    /** The level proxy of a channel of the current layout and a kind (0 to levelSourcesPerChannel - 1): the
        channels' entries follow the extra ones. Null outside the layout's channels or the kinds. */
    LevelSourceProxy* channelLevelSource(std::int32_t channel, std::int32_t kind);
    /** Slot c (0 to kCombinedLevelSlots - 1) of combined source index becomes the level source of channel c of
        the current layout, or empty beyond its channels; nothing for an index without a source. Interface
        thread. */
    void fillCombinedLevelSource(std::int32_t index);
    static constexpr std::int32_t kCombinedLevelSlots = 10;
    /** Meter feeds over several level sources, kept by the core so that every window of the instance shares
        them: entry 0 is the output of all channels of the current layout, made by the first window that needs
        it. Refilled at every layout change. Interface thread. */
    std::vector<std::unique_ptr<CombinedLevelSource>> combinedLevelSources;
    /** The oldest MIDI message from the processor; false when none waits (or the product keeps no queue). */
    bool takeMidiMessage(MidiMessage& message);

    // Process-wide objects, made by the first instance and removed with the last.
    static ControllerMapping* controllerMap();
    /** The process-wide map as a "DQCM" record, taken under the plug-in lock; empty while there is none. */
    static std::string controllerMapRecord();
    static SharedSettings* sharedSettings();
    /** Whether MIDI program changes select presets: the shared setting, readable on the audio thread without
        a lock. */
    static bool midiProgramChangesEnabled();
    /** The root of the preset tree: the default preset folder, or the existing folder the settings name. */
    static std::string presetFolder();
    /** VST 2 builds start without a side chain. Cleared by the first instance of the process. */
    static bool defaultsToNoSideChain();
    static void setDefaultToNoSideChain(bool isOn);
    /** Every instance of the process, the newest first (a copy taken under the plug-in lock). */
    static std::vector<GenericPlugin*> instanceList();
    /** The product's interface sizes and the index of the one a new instance starts with (clamped into the
        table). For a product's initializeShared. */
    static void setInterfaceLayouts(std::vector<InterfaceLayout> layouts, std::int32_t defaultLayout);
    static const std::vector<InterfaceLayout>& interfaceLayouts();
    static std::int32_t defaultInterfaceLayout();
    /** false, with nothing changed, for more than kMaximumPanels panels. */
    static bool setInterfacePanels(std::vector<InterfacePanel> panels);
    static const std::vector<InterfacePanel>& interfacePanels();

    /** The processing delay in samples, set by the product on whatever thread changed it; the host adapters
        read it on theirs. */
    std::atomic<std::int32_t> latency{0};
    /** The set-up mode the processor renders in (0 normal, 1 silence, other noise). */
    std::int32_t setupMode = 0;

private:
    friend class InterfaceUse;

    void queuedEvent(void* sender);
    void handleQueuedEvent(std::int32_t code, std::int64_t data);
    void controllerMapChangedHandler();
    void makeQueue();
    /** Destroys every queue of this core, waiting for a delivery in progress on another thread. */
    void dropQueues();
    /** Stops posting to the queue once no interface is attached, delivering what waits in it. */
    void retireQueue();
    void sizeProxies();
    std::int32_t levelProxiesFor(std::int32_t channelLayout) const;
    bool panelVisible(const InterfacePanel& panel, std::int32_t position) const;
    /** The size along one axis from base plus the panels; fixed tells whether a hidden panel set it. */
    std::int32_t axisSize(std::int32_t base, std::int32_t axis, bool& fixed) const;
    void leaveInstanceList();
    /** Part of initializeShared: the main preset manager (empty root until the settings name one) and the
        rescan hook of the set-up documents. */
    void makePresetManager();
    /** Part of initialize, under the plug-in lock: the undo history and the A/B states. */
    void makeStateHistory();
    /** First instance, after the product information: the process-wide settings values start again. */
    static void startProcessSettings();

    std::int32_t ownNumber = -1;
    std::string ownName;
    bool automaticName = true;
    std::string trackName;
    /** Milliseconds (steady clock) of the last real-time request another instance made for this one. */
    std::atomic<std::int64_t> lastOtherRequest{0};
    std::unique_ptr<UndoHistory> undo;
    std::unique_ptr<CompareStates> compare;
    InterfaceParameters interfaceOwner;
    std::vector<std::string> stringTable;
    std::atomic<Adapter*> adapter{nullptr};
    std::atomic<AsyncEventQueue*> queue{nullptr};
    // Every queue the core made; one made on an earlier interface thread may still hold items for it.
    std::vector<std::unique_ptr<AsyncEventQueue>> queues;
    std::vector<std::thread::id> queueThreads; // the thread each of queues was made on
    std::mutex queuesMutex;
    std::atomic<Listener*> listener{nullptr};
    std::atomic<std::int32_t> listenerInUse{0};
    std::atomic<bool> interfaceChanged{false};
    std::atomic<bool> latencyPending{false};
    std::atomic<std::int64_t> pendingProgram{-1};
    std::atomic<std::int32_t> changeDepth{0};
    std::atomic<std::int32_t> pendingChange{0}; // 0 none, 1 report to the host, 2 host-originated only
    std::atomic<bool> allChangedFlag{false};
    PresetState preset;
    /** Set on the host's thread; products read it on whatever thread changes a parameter. */
    std::atomic<float> rate{kDefaultSampleRate};
    std::unique_ptr<Settings> instanceSettings;
    std::atomic<std::thread::id> interfaceThread;
    std::vector<AudioSourceProxy> audioProxies;
    std::vector<LevelSourceProxy> levelProxies;
    std::int32_t levelProxiesInUse = 0;
    std::vector<SpectrumSourceProxy> spectrumProxies;
    bool keepsMidiQueue = false;
    std::deque<MidiMessage> midiQueue;
    std::mutex midiMutex;
    std::atomic<bool> midiHeld{false};
    bool listed = false;
    ProductVersion versionNumbers;
};
