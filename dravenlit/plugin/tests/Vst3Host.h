#pragma once

// A small VST 3 host for the tests: it makes the two halves of the test product (productFactory(), compiled
// into the test program) in this process, initialises them with a host application, connects them to each
// other as hosts do, and drives them through the SDK interfaces only: state streams, bus arrangements, set-up
// and process calls with parameter changes, events and buffers. The controller's core reads settings: a test
// holds a TemporarySettingsRoot for as long as its halves live; product options are switched through the
// test product's DRAVENLIT_TESTPRODUCT_* variables (platform/testing/ScopedEnvironment.h) before the host is
// made.

#include "platform/vst3/HostObjects.h"
#include "platform/vst3/Sdk.h"
#include "platform/vst3/Unknown.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Vst3PluginController;
class Vst3PluginProcessor;

namespace vst3test {

/** The FUnknown of a host object of the tests: it answers a query for each of its interfaces (FUnknown
   through the first), counts its references and deletes itself when the last one goes. */
template <class First, class... More> class HostObject : public First, public More... {
public:
    virtual ~HostObject() = default;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID queried, void** object) override {
        using platform::vst3::offerInterface;
        if (offerInterface<Steinberg::FUnknown>(queried, static_cast<First*>(this), object) ||
            offerInterface<First>(queried, this, object) ||
            (offerInterface<More>(queried, this, object) || ...))
            return Steinberg::kResultOk;
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return references.add(); }
    Steinberg::uint32 PLUGIN_API release() override {
        Steinberg::uint32 left = 0;
        if (references.drop(left)) delete this;
        return left;
    }

private:
    platform::vst3::ReferenceCount references;
};

/** A host's context menu: the items the plug-in added, and the target of each. */
class RecordingContextMenu : public HostObject<Steinberg::Vst::IContextMenu> {
public:
    ~RecordingContextMenu() override;

    Steinberg::int32 PLUGIN_API getItemCount() override;
    Steinberg::tresult PLUGIN_API getItem(Steinberg::int32 index, Item& item,
                                          Steinberg::Vst::IContextMenuTarget** target) override;
    Steinberg::tresult PLUGIN_API addItem(const Item& item,
                                          Steinberg::Vst::IContextMenuTarget* target) override;
    Steinberg::tresult PLUGIN_API removeItem(const Item& item,
                                             Steinberg::Vst::IContextMenuTarget* target) override;
    /** Records the call; the menu shows nothing. */
    Steinberg::tresult PLUGIN_API popup(Steinberg::UCoord x, Steinberg::UCoord y) override;

    struct Entry {
        Item item;
        Steinberg::Vst::IContextMenuTarget* target; // one reference held, or null
    };
    std::vector<Entry> entries;
    int popups = 0;
};

/** The host's component handler: every call recorded in order. It answers a context menu only when
    answersContextMenu is set. */
class RecordingComponentHandler
    : public HostObject<Steinberg::Vst::IComponentHandler, Steinberg::Vst::IComponentHandler2,
                        Steinberg::Vst::IComponentHandler3> {
public:
    enum class Kind {
        beginEdit,
        performEdit,
        endEdit,
        restartComponent,
        setDirty,
        requestOpenEditor,
        startGroupEdit,
        finishGroupEdit,
        createContextMenu
    };
    struct Call {
        Kind kind;
        Steinberg::Vst::ParamID id = 0;
        double value = 0.0; // performEdit: the value; restartComponent: the flags; setDirty: 0 or 1
    };

    ~RecordingComponentHandler() override;

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;
    Steinberg::tresult PLUGIN_API setDirty(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API requestOpenEditor(Steinberg::FIDString name) override;
    Steinberg::tresult PLUGIN_API startGroupEdit() override;
    Steinberg::tresult PLUGIN_API finishGroupEdit() override;
    /** A new RecordingContextMenu (also kept in menus) when answersContextMenu, else null. */
    Steinberg::Vst::IContextMenu* PLUGIN_API
    createContextMenu(Steinberg::IPlugView* plugView, const Steinberg::Vst::ParamID* paramID) override;

    /** The calls of one kind, in order. */
    std::vector<Call> callsOf(Kind kind) const;
    /** The performEdit values of id, in order. */
    std::vector<double> editsOf(Steinberg::Vst::ParamID id) const;

    std::vector<Call> calls;
    bool answersContextMenu = false;
    /** Every menu handed out, with a reference of the handler's own. */
    std::vector<platform::vst3::Ref<RecordingContextMenu>> menus;
};

/** The host's frame around a view, and the run loop a Linux host offers through it (asked for on the frame,
    as the SDK has it). Every resize is recorded and accepted. Each registration holds a reference to its
    handler; turn() waits on the registered descriptors until the earliest timer is due, then calls the
    handlers of readable descriptors and of due timers. A handler unregistered during a turn, by itself or
    by another, is not called after that. One thread. */
class HostFrame : public HostObject<Steinberg::IPlugFrame, Steinberg::Linux::IRunLoop> {
public:
    explicit HostFrame(bool offersRunLoop = true) : runLoopOffered(offersRunLoop) {}
    ~HostFrame() override;

    /** Without a run loop the frame answers only for itself. */
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID queried, void** object) override;
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    /** One turn of the loop, waiting at most limit. */
    void turn(std::chrono::milliseconds limit);

    struct EventRegistration {
        platform::vst3::Ref<Steinberg::Linux::IEventHandler> handler;
        Steinberg::Linux::FileDescriptor fd;
        std::uint64_t serial;
    };
    struct TimerRegistration {
        platform::vst3::Ref<Steinberg::Linux::ITimerHandler> handler;
        Steinberg::Linux::TimerInterval interval;
        std::chrono::steady_clock::time_point due;
        std::uint64_t serial;
    };
    std::vector<EventRegistration> eventHandlers;
    std::vector<TimerRegistration> timers;
    /** Handlers the loop keeps after they were unregistered, as a host that releases late: a test may call
        them once more. Kept only when keepsUnregistered is set. */
    std::vector<platform::vst3::Ref<Steinberg::Linux::IEventHandler>> lateEventHandlers;
    std::vector<platform::vst3::Ref<Steinberg::Linux::ITimerHandler>> lateTimers;
    bool keepsUnregistered = false;
    std::vector<Steinberg::ViewRect> resized;
    int descriptorCalls = 0;
    int timerCalls = 0;
    /** Registered descriptors that poll found closed: a plug-in closed one before unregistering it. */
    int closedDescriptors = 0;

private:
    bool runLoopOffered;
    std::uint64_t nextSerial = 1;
};

/** A reference counted stream over memory. */
platform::vst3::Ref<platform::vst3::MemoryStream> memoryStream(std::string bytes = {});

/** Little-endian records written by hand, independent of the writers under test. */
class Bytes {
public:
    Bytes& tag(const char* text) {
        out.append(text, 4);
        return *this;
    }
    Bytes& int32(std::int32_t value) { return word(&value); }
    Bytes& float32(float value) { return word(&value); }
    Bytes& text(const std::string& value) {
        out += value;
        return *this;
    }
    /** Drops the last count bytes, for a record cut short. */
    Bytes& cut(std::size_t count) {
        out.resize(out.size() - count);
        return *this;
    }
    std::string str() const { return out; }

private:
    Bytes& word(const void* value) {
        char bytes[4];
        std::memcpy(bytes, value, 4);
        out.append(bytes, 4);
        return *this;
    }
    std::string out;
};

/** What a Vst3Host builds at construction. */
struct HostSetup {
    bool makeProcessor = true;
    bool makeController = true;
    bool initialize = true;
    /** Connects the halves to each other (both initialised). */
    bool connect = true;
    /** Gives the controller the recording handler. */
    bool setHandler = true;
};

/** The halves of one instance of the test product in a test host. Both are released (after terminate when
    initialised) at the end. One thread. */
class Vst3Host {
public:
    explicit Vst3Host(HostSetup setup = {});
    ~Vst3Host();
    Vst3Host(const Vst3Host&) = delete;
    Vst3Host& operator=(const Vst3Host&) = delete;

    /** Null when it was not asked for or the product refused. */
    Vst3PluginProcessor* processor() const { return processorObject; }
    Vst3PluginController* controller() const { return controllerObject; }
    Steinberg::Vst::IComponent* component() const { return componentFace.get(); }
    Steinberg::Vst::IAudioProcessor* audioProcessor() const { return processorFace.get(); }
    Steinberg::Vst::IEditController* editController() const { return controllerFace.get(); }
    Steinberg::Vst::IConnectionPoint* processorConnection() const { return processorPoint.get(); }
    Steinberg::Vst::IConnectionPoint* controllerConnection() const { return controllerPoint.get(); }
    RecordingComponentHandler& handler() const { return *componentHandler.get(); }
    platform::vst3::HostApplication& application() const { return *hostApplication.get(); }

    /** Both halves connected to each other; false when either refused. */
    bool connect();
    void disconnect();
    /** Terminates and releases the halves now (the destructor then does nothing more). */
    void shutDown();

    /** The processor's getState, or nullopt when it refused. */
    std::optional<std::string> processorState() const;
    Steinberg::tresult setProcessorState(const std::string& bytes) const;
    std::optional<std::string> controllerState() const;
    Steinberg::tresult setControllerState(const std::string& bytes) const;
    /** The controller's setComponentState with the given processor record. */
    Steinberg::tresult setComponentState(const std::string& bytes) const;

    /** setupProcessing with 32-bit samples in realtime mode, then setProcessing(true). */
    Steinberg::tresult startProcessing(double sampleRate = 48000.0,
                                       Steinberg::int32 largestBlock = 512) const;

private:
    platform::vst3::Ref<platform::vst3::HostApplication> hostApplication;
    platform::vst3::Ref<RecordingComponentHandler> componentHandler;
    Vst3PluginProcessor* processorObject = nullptr;
    Vst3PluginController* controllerObject = nullptr;
    platform::vst3::Ref<Steinberg::Vst::IComponent> componentFace;
    platform::vst3::Ref<Steinberg::Vst::IAudioProcessor> processorFace;
    platform::vst3::Ref<Steinberg::Vst::IEditController> controllerFace;
    platform::vst3::Ref<Steinberg::Vst::IConnectionPoint> processorPoint;
    platform::vst3::Ref<Steinberg::Vst::IConnectionPoint> controllerPoint;
    bool processorInitialized = false;
    bool controllerInitialized = false;
    bool connected = false;
};

/** One process call's data: audio buffers for each bus (channels of frames samples, inputs filled with
    zeros until the test writes them), input parameter changes, input events, an optional process context,
    and the output parameter changes the plug-in gives back. The audio buffer pointers stay valid for the
    block's life. */
class ProcessBlock {
public:
    /** inputChannels and outputChannels: the channel count of each bus, in bus order. */
    ProcessBlock(Steinberg::int32 frames, std::vector<Steinberg::int32> inputChannels,
                 std::vector<Steinberg::int32> outputChannels);
    ~ProcessBlock();
    ProcessBlock(const ProcessBlock&) = delete;
    ProcessBlock& operator=(const ProcessBlock&) = delete;

    std::vector<float>& input(std::size_t bus, std::size_t channel) { return inputs[bus][channel]; }
    std::vector<float>& output(std::size_t bus, std::size_t channel) { return outputs[bus][channel]; }
    /** Fills every channel of every input bus with value. */
    void fillInputs(float value);
    void addPoint(Steinberg::Vst::ParamID id, Steinberg::int32 offset, Steinberg::Vst::ParamValue value);
    void addEvent(const Steinberg::Vst::Event& event);
    /** Gives the call a process context with this tempo (and a valid-tempo flag). */
    void setTempo(double bpm);
    /** Leaves out the bus's buffers (the host gives the bus no channels). */
    void dropInputBuffers(std::size_t bus);
    void setInputSilenceFlags(std::size_t bus, Steinberg::uint64 flags);

    /** Builds the process data and runs one process call; the output changes are kept. */
    Steinberg::tresult run(Steinberg::Vst::IAudioProcessor& processor);

    /** The points the plug-in gave back for id in the last call, in order. */
    std::vector<platform::vst3::ParameterValueQueue::Point> outputPoints(Steinberg::Vst::ParamID id) const;
    Steinberg::uint64 outputSilenceFlags(std::size_t bus) const { return outputBuffers[bus].silenceFlags; }

    platform::vst3::ParameterChanges& inputChanges() { return *inputParameters.get(); }
    platform::vst3::ParameterChanges& outputChanges() { return *outputParameters.get(); }
    platform::vst3::EventList& events() { return *eventList.get(); }
    Steinberg::Vst::ProcessData& data() { return processData; }

private:
    static void buildBuses(std::vector<std::vector<std::vector<float>>>& channels,
                           std::vector<std::vector<float*>>& pointers,
                           std::vector<Steinberg::Vst::AudioBusBuffers>& buffers);

    Steinberg::int32 frameCount;
    std::vector<std::vector<std::vector<float>>> inputs;
    std::vector<std::vector<std::vector<float>>> outputs;
    std::vector<std::vector<float*>> inputPointers;
    std::vector<std::vector<float*>> outputPointers;
    std::vector<Steinberg::Vst::AudioBusBuffers> inputBuffers;
    std::vector<Steinberg::Vst::AudioBusBuffers> outputBuffers;
    platform::vst3::Ref<platform::vst3::ParameterChanges> inputParameters;
    platform::vst3::Ref<platform::vst3::ParameterChanges> outputParameters;
    platform::vst3::Ref<platform::vst3::EventList> eventList;
    std::optional<Steinberg::Vst::ProcessContext> context;
    Steinberg::Vst::ProcessData processData{};
};

/** A note event at offset on channel 0 (noteOn: velocity, else release velocity, 0 to 1). */
Steinberg::Vst::Event noteEvent(bool noteOn, Steinberg::int32 offset, Steinberg::int16 pitch, float velocity);

/** A message of the host's kind with this id and no attributes yet. */
inline platform::vst3::Ref<platform::vst3::HostMessage> message(const char* id) {
    auto made = platform::vst3::Ref<platform::vst3::HostMessage>::adopt(new platform::vst3::HostMessage);
    made->setMessageID(id);
    return made;
}

} // namespace vst3test
