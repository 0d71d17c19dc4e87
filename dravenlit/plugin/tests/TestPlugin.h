/*
 * Gives tests of the plug-in core a concrete plug-in and two recorders for what the core sends
 * out. create constructs a TestPlugin, whose constructor hands the options to the base's fields
 * and sets the ranges, and only then initializes it; the destructor shuts it down. The recorders
 * implement the core's adapter and listener interfaces: each incoming call is stored with its
 * thread under a mutex, and a test reads a copy of the list, so it can look while other threads
 * still report.
 */
#pragma once

#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/core/IndexedPluginParameter.h"
#include "dravenlit/plugin/GenericPlugin.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** What a TestPlugin is made with. */
struct TestPluginOptions {
    std::int32_t inputKind = 1;
    std::int32_t flags = 0;
    bool resizable = false;
    std::int32_t audioSources = 0;
    std::int32_t levelSourcesPerChannel = 0;
    std::int32_t extraLevelSources = 0;
    std::int32_t spectrumSources = 0;
    /** Used by the shared initialisation, so only by the first instance of the process. */
    std::vector<GenericPlugin::InterfacePanel> panels;
};

/** A small product on the plug-in core, shaped as a real one: its creation function builds the parameter
    table and calls initialize; its shared initialisation adds the interface layouts and panels; its
    sample-rate hook recomputes the latency and reports it. Six sound parameters, one interface parameter. */
class TestPlugin : public GenericPlugin {
public:
    using Options = TestPluginOptions;

    static constexpr const char* kProductName = "Tessellate";

    /** The five interface sizes the first instance installs, default index 2. */
    static std::vector<InterfaceLayout> layoutTable() {
        return {{720, 335}, {775, 465}, {900, 540}, {1040, 624}, {1200, 720}};
    }

    /* Construction and initialize are separate steps because a virtual call made from a base
       constructor would not reach TestPlugin's overrides. Making a TestPlugin directly leaves out
       the second step. */
    static std::unique_ptr<TestPlugin> create(std::int32_t channelLayout, const Options& options = Options{}) {
        auto plugin = std::make_unique<TestPlugin>(channelLayout, options);
        plugin->initialize(kProductName, ProductVersion{0, 2, 1, false, 0});
        return plugin;
    }

    TestPlugin(std::int32_t channelLayout, const Options& options)
        : GenericPlugin(channelLayout), chosen(options) {
        inputKind = options.inputKind;
        flags = options.flags;
        recordedAudioSources = options.audioSources;
        levelSourcesPerChannel = options.levelSourcesPerChannel;
        extraLevelSources = options.extraLevelSources;
        spectrumSources = options.spectrumSources;
        gain.setRange(-24.0f, 24.0f, 0.0f);
        mix.setRange(0.0f, 1.0f, 1.0f);
        drive.setRange(0.0f, 10.0f, 2.0f);
        mode.setRange(0, 3);
        mode.setNames("Clean,Warm,Hot,Broken");
        tone.setRange(-1.0f, 1.0f, 0.0f);
        width.setRange(0.0f, 2.0f, 1.0f);
    }
    /* Shuts down here and not in the base's destructor, since by then the parameters and the
       overrides of this class are gone. */
    ~TestPlugin() override { shutdown(); }

    std::string pluginId() const override { return "Tst1"; }
    bool hasEditor() const override { return true; }
    bool isResizable() const override { return chosen.resizable; }
    /* The base's part runs first, then this product's layouts and panels go in; the count rises
       last, so a counted initialisation is a finished one. */
    void initializeShared(const std::string& productName) override {
        GenericPlugin::initializeShared(productName);
        setInterfaceLayouts(layoutTable(), 2);
        setInterfacePanels(chosen.panels);
        sharedInitializations.fetch_add(1);
    }
    void parameterChangedHook(int) override { hookCalls.fetch_add(1); }
    void sampleRateChanged() override {
        /* One millisecond in whole samples, cut towards zero: 44100 gives 44, 48000 gives 48. */
        const auto newLatency = static_cast<std::int32_t>(sampleRate() / 1000.0f);
        /* An unchanged latency is not reported, so setting the same rate twice notifies at most
           once. */
        if (newLatency == latency) return;
        latency = newLatency;
        notifyLatencyChanged();
    }
    void lastInstanceClosed() override {
        lastInstanceClosings.fetch_add(1);
        GenericPlugin::lastInstanceClosed();
    }

    /* Members are constructed in the order declared, so the owner is handed gain first and width
       last. Moving a line changes that order. */
    FloatPluginParameter gain{*this, "Gain"};
    FloatPluginParameter mix{*this, "Mix"};
    FloatPluginParameter drive{*this, "Drive"};
    IndexedPluginParameter<int> mode{*this, "Mode"};
    FloatPluginParameter tone{*this, "Tone"};
    FloatPluginParameter width{*this, "Width"};
    /** Interface parameter: shows the panel whose source is 0. */
    FloatPluginParameter meterPanel{interfaceParameterOwner(), "Meter panel"};

    std::atomic<int> hookCalls{0};
    /* These two count for the whole process and nothing here resets them, so a test should compare
       against a value read beforehand; hookCalls belongs to one instance. */
    static inline std::atomic<int> sharedInitializations{0};
    static inline std::atomic<int> lastInstanceClosings{0};

private:
    Options chosen;
};

/** A host adapter that records every call with the thread it came on. */
class RecordingAdapter : public GenericPlugin::Adapter {
public:
    struct Call {
        Call(std::string name, std::int32_t callIndex = 0, bool callFlag = false)
            : operation(std::move(name)), index(callIndex), flag(callFlag) {}
        std::string operation;
        std::int32_t index = 0;
        bool flag = false;
        std::thread::id thread;
        /* Leaves the thread out, so that a test can compare with expected calls written without a
           thread id and check the thread separately. */
        bool operator==(const Call& other) const {
            return operation == other.operation && index == other.index && flag == other.flag;
        }
    };

    void controllerMapChanged() override { record({"controllerMapChanged"}); }
    void setupChanged() override { record({"setupChanged"}); }
    void latencyChanged() override { record({"latencyChanged"}); }
    void midiToProcessor(const MidiMessage& message) override {
        /* Packs the three bytes into one index: 0x90, 60, 100 becomes 144 * 65536 + 60 * 256 + 100
           = 9452644. */
        record({"midiToProcessor", message.status * 65536 + message.data1 * 256 + message.data2});
    }
    void parameterChanged(std::int32_t index, bool allFlag) override {
        record({"parameterChanged", index, allFlag});
    }
    void presetNameChanged(std::int32_t flag) override { record({"presetNameChanged", flag}); }
    void requestRealTimeData() override { record({"requestRealTimeData"}); }
    void automate(std::int32_t index, float) override { record({"automate", index}); }

    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> guard(mutex);
        return recorded;
    }

private:
    void record(Call call) {
        /* Must be read on the caller's thread, which is the one the test asks about; the
           constructor leaves the id empty. */
        call.thread = std::this_thread::get_id();
        std::lock_guard<std::mutex> guard(mutex);
        recorded.push_back(std::move(call));
    }

    mutable std::mutex mutex;
    std::vector<Call> recorded;
};

/** An interface that records the events it receives with the thread they came on. */
class RecordingInterface : public GenericPlugin::Listener {
public:
    struct Event {
        std::int32_t code;
        std::int32_t data;
        std::thread::id thread;
        /* As with Call, the thread takes no part in the comparison. */
        bool operator==(const Event& other) const { return code == other.code && data == other.data; }
    };

    void pluginEvent(std::int32_t code, std::int32_t data) override {
        std::lock_guard<std::mutex> guard(mutex);
        recorded.push_back({code, data, std::this_thread::get_id()});
    }
    std::vector<Event> events() const {
        std::lock_guard<std::mutex> guard(mutex);
        return recorded;
    }

private:
    mutable std::mutex mutex;
    std::vector<Event> recorded;
};
