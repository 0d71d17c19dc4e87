/*
 * Plays the host's side of a VST3 session for tests, in one process and without an audio device or
 * window. Vst3Host creates processor and controller, initializes them, joins their connection
 * points and later takes them down in a fixed order. ProcessBlock owns the sample memory,
 * parameter changes and events of one block and passes them to the processor as ProcessData.
 * HostFrame stands in for the Linux run loop: registered handlers run only when a test calls turn.
 * The component handler and context menu keep what the plug-in asked for, so that tests can read
 * it back.
 */
#include "Vst3Host.h"

#include "dravenlit/plugin/ProductFactory.h"
#include "dravenlit/plugin/Vst3PluginController.h"
#include "dravenlit/plugin/Vst3PluginProcessor.h"

#include <poll.h>

#include <algorithm>

using namespace Steinberg;
using platform::vst3::Ref;

namespace vst3test {

// Each entry with a target holds one reference, taken in addItem; entries still present at the end
// give theirs back here.
RecordingContextMenu::~RecordingContextMenu() {
    for (Entry& entry : entries)
        if (entry.target != nullptr) entry.target->release();
}

int32 PLUGIN_API RecordingContextMenu::getItemCount() {
    return static_cast<int32>(entries.size());
}

// Hands out the stored item and, if asked, its target. The target comes with a reference of its
// own, which the caller has to release; a null target argument means that only the item is wanted.
tresult PLUGIN_API RecordingContextMenu::getItem(int32 index, Item& item, Vst::IContextMenuTarget** target) {
    if (index < 0 || index >= getItemCount()) return kInvalidArgument;
    const Entry& entry = entries[static_cast<std::size_t>(index)];
    item = entry.item;
    if (target != nullptr) {
        *target = entry.target;
        // The extra reference keeps the target alive for the caller even if the item is removed
        // from the menu meanwhile.
        if (entry.target != nullptr) entry.target->addRef();
    }
    return kResultOk;
}

// Items keep the order of the calls, and duplicates are kept as separate entries. A null target is
// accepted, so other methods test for it before counting references.
tresult PLUGIN_API RecordingContextMenu::addItem(const Item& item, Vst::IContextMenuTarget* target) {
    if (target != nullptr) target->addRef();
    entries.push_back({item, target});
    return kResultOk;
}

// An entry matches when both tag and target pointer are equal; name and flags are not compared.
// With duplicates, one call removes just the earliest.
tresult PLUGIN_API RecordingContextMenu::removeItem(const Item& item, Vst::IContextMenuTarget* target) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->item.tag != item.tag || it->target != target) continue;
        if (it->target != nullptr) it->target->release();
        // Erasing invalidates the iterator, so the loop has to end here.
        entries.erase(it);
        return kResultOk;
    }
    return kResultFalse;
}

// Counts the request and returns at once without choosing an item; a test that wants one executed
// calls its target itself.
tresult PLUGIN_API RecordingContextMenu::popup(UCoord, UCoord) {
    ++popups;
    return kResultOk;
}

RecordingComponentHandler::~RecordingComponentHandler() = default;

HostFrame::~HostFrame() = default;

// With runLoopOffered off, the frame denies having a run loop while its other interfaces still
// answer, which lets a test play a host without one.
Steinberg::tresult PLUGIN_API HostFrame::queryInterface(const Steinberg::TUID queried, void** object) {
    if (!runLoopOffered && Steinberg::FUnknownPrivate::iidEqual(queried, Steinberg::Linux::IRunLoop::iid)) {
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    return HostObject::queryInterface(queried, object);
}

// Stores the requested size and reports success; the view gets no onSize call from here.
Steinberg::tresult PLUGIN_API HostFrame::resizeView(Steinberg::IPlugView*, Steinberg::ViewRect* newSize) {
    if (newSize == nullptr) return Steinberg::kInvalidArgument;
    resized.push_back(*newSize);
    return Steinberg::kResultTrue;
}

// Keeps a reference to the handler until it is unregistered. The same handler may be registered
// several times, for instance with two descriptors, and each registration gets its own serial.
Steinberg::tresult PLUGIN_API HostFrame::registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                              Steinberg::Linux::FileDescriptor fd) {
    if (handler == nullptr || fd < 0) return Steinberg::kInvalidArgument;
    eventHandlers.push_back({platform::vst3::Ref<Steinberg::Linux::IEventHandler>::share(handler), fd,
                             nextSerial++});
    return Steinberg::kResultOk;
}

// Drops every registration of this handler, whatever its descriptor, and answers kResultFalse when
// there was none.
Steinberg::tresult PLUGIN_API HostFrame::unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) {
    if (handler == nullptr) return Steinberg::kInvalidArgument;
    const auto gone = std::remove_if(eventHandlers.begin(), eventHandlers.end(), [&](const auto& entry) {
        return entry.handler.get() == handler;
    });
    if (gone == eventHandlers.end()) return Steinberg::kResultFalse;
    if (keepsUnregistered)
        for (auto entry = gone; entry != eventHandlers.end(); ++entry)
            lateEventHandlers.push_back(entry->handler);
    eventHandlers.erase(gone, eventHandlers.end());
    return Steinberg::kResultOk;
}

// An interval of zero is refused, since such a timer would be due on every turn. The first call
// comes one full interval after registration.
Steinberg::tresult PLUGIN_API HostFrame::registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                       Steinberg::Linux::TimerInterval milliseconds) {
    if (handler == nullptr || milliseconds == 0) return Steinberg::kInvalidArgument;
    timers.push_back({platform::vst3::Ref<Steinberg::Linux::ITimerHandler>::share(handler), milliseconds,
                      std::chrono::steady_clock::now() + std::chrono::milliseconds{milliseconds},
                      nextSerial++});
    return Steinberg::kResultOk;
}

// Removes all timers of the handler at once, even those with different intervals.
Steinberg::tresult PLUGIN_API HostFrame::unregisterTimer(Steinberg::Linux::ITimerHandler* handler) {
    if (handler == nullptr) return Steinberg::kInvalidArgument;
    const auto gone = std::remove_if(timers.begin(), timers.end(),
                                     [&](const auto& entry) { return entry.handler.get() == handler; });
    if (gone == timers.end()) return Steinberg::kResultFalse;
    if (keepsUnregistered)
        for (auto entry = gone; entry != timers.end(); ++entry)
            lateTimers.push_back(entry->handler);
    timers.erase(gone, timers.end());
    return Steinberg::kResultOk;
}

// Runs one round of the loop: wait for a descriptor or the next timer, serve the ready
// descriptors, then the due timers. With a limit of 50 ms and a timer due in 20 ms, the wait lasts
// 20 ms at most.
void HostFrame::turn(std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    auto wakeAt = Clock::now() + limit;
    for (const TimerRegistration& timer : timers)
        wakeAt = std::min(wakeAt, timer.due);
    std::vector<pollfd> waited;
    for (const EventRegistration& entry : eventHandlers)
        waited.push_back({entry.fd, POLLIN, 0});
    // Rounding up avoids waking just before a timer is due: 3.2 ms left becomes 4, where cutting
    // to 3 would end the turn without the call. An overdue timer gives a negative number, which is
    // raised to 0 because poll takes a negative timeout as endless.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - Clock::now()).count();
    ::poll(waited.data(), waited.size(), static_cast<int>(std::max<decltype(wait)>(wait, 0)));

    // Copies, with references: a handler may register, unregister or release anything meanwhile.
    const std::vector<EventRegistration> ready = eventHandlers;
    // Compares serials instead of handler pointers, so a handler removed and registered again
    // during this turn counts as new and is not called for its old entry.
    const auto stillRegistered = [](const auto& list, std::uint64_t serial) {
        return std::any_of(list.begin(), list.end(), [&](const auto& entry) { return entry.serial == serial; });
    };
    // The snapshot was taken before any handler ran, so index i means the same registration in
    // both lists.
    for (std::size_t i = 0; i < ready.size() && i < waited.size(); ++i) {
        // POLLNVAL tells that the descriptor was not open. It is counted for the test, and does
        // not by itself lead to a handler call.
        if ((waited[i].revents & POLLNVAL) != 0) ++closedDescriptors;
        // Hang-up and error count as ready too; poll reports them although only POLLIN was
        // requested.
        if ((waited[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        // An earlier handler of this same round may have unregistered this one.
        if (!stillRegistered(eventHandlers, ready[i].serial)) continue;
        ++descriptorCalls;
        ready[i].handler->onFDIsSet(ready[i].fd);
    }
    // Read after the descriptor handlers, so time spent in them counts and timers they registered
    // are already in the list.
    const auto now = Clock::now();
    const std::vector<TimerRegistration> due = timers;
    for (const TimerRegistration& timer : due) {
        if (timer.due > now || !stillRegistered(timers, timer.serial)) continue;
        // The next due time is set before the call, while the entry surely exists; onTimer may
        // remove it. It counts from now, not from the missed time: a 10 ms timer served 35 ms late
        // runs once, then again 10 ms later, without catching up.
        for (TimerRegistration& kept : timers)
            if (kept.serial == timer.serial) kept.due = now + std::chrono::milliseconds{timer.interval};
        ++timerCalls;
        timer.handler->onTimer();
    }
}

tresult PLUGIN_API RecordingComponentHandler::beginEdit(Vst::ParamID id) {
    calls.push_back({Kind::beginEdit, id, 0.0});
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::performEdit(Vst::ParamID id, Vst::ParamValue valueNormalized) {
    calls.push_back({Kind::performEdit, id, valueNormalized});
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::endEdit(Vst::ParamID id) {
    calls.push_back({Kind::endEdit, id, 0.0});
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::restartComponent(int32 flags) {
    // The flags share the double value field with the edits; a double holds every int32 exactly,
    // so they can be cast back without loss.
    calls.push_back({Kind::restartComponent, 0, static_cast<double>(flags)});
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::setDirty(TBool state) {
    calls.push_back({Kind::setDirty, 0, state ? 1.0 : 0.0});
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::requestOpenEditor(FIDString) {
    calls.push_back({Kind::requestOpenEditor, 0, 0.0});
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::startGroupEdit() {
    calls.push_back({Kind::startGroupEdit, 0, 0.0});
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::finishGroupEdit() {
    calls.push_back({Kind::finishGroupEdit, 0, 0.0});
    return kResultOk;
}

// The request is recorded even when it is then refused. A null paramID is stored as 0, so the
// record looks the same as one for parameter 0.
Vst::IContextMenu* PLUGIN_API RecordingComponentHandler::createContextMenu(IPlugView*,
                                                                           const Vst::ParamID* paramID) {
    calls.push_back({Kind::createContextMenu, paramID != nullptr ? *paramID : 0, 0.0});
    if (!answersContextMenu) return nullptr;
    auto* menu = new RecordingContextMenu; // the caller's reference
    // A second reference for the handler keeps the menu readable by the test after the plug-in has
    // released its own.
    menus.push_back(Ref<RecordingContextMenu>::share(menu));
    return menu;
}

std::vector<RecordingComponentHandler::Call> RecordingComponentHandler::callsOf(Kind kind) const {
    std::vector<Call> found;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
                 [kind](const Call& call) { return call.kind == kind; });
    return found;
}

// Values of performEdit calls alone, in call order; beginEdit and endEdit carry no value and are
// left out.
std::vector<double> RecordingComponentHandler::editsOf(Vst::ParamID id) const {
    std::vector<double> values;
    for (const Call& call : calls)
        if (call.kind == Kind::performEdit && call.id == id) values.push_back(call.value);
    return values;
}

// The new object already has one reference; adopt takes it over rather than adding another, so the
// stream is freed with its last Ref.
Ref<platform::vst3::MemoryStream> memoryStream(std::string bytes) {
    return Ref<platform::vst3::MemoryStream>::adopt(new platform::vst3::MemoryStream(std::move(bytes)));
}

// The setup flags let a test stop at any stage, from bare objects to a connected pair. The steps
// build on each other: create, initialize, set the handler, connect.
Vst3Host::Vst3Host(HostSetup setup)
    : hostApplication(Ref<platform::vst3::HostApplication>::adopt(new platform::vst3::HostApplication)),
      componentHandler(Ref<RecordingComponentHandler>::adopt(new RecordingComponentHandler)) {
    auto* context = const_cast<ProductFactory*>(&productFactory());
    if (setup.makeProcessor) {
        // The creation reference is dropped once the faces hold their own.
        Ref<FUnknown> made = Ref<FUnknown>::adopt(Vst3PluginProcessor::create(context));
        componentFace = Ref<Vst::IComponent>::query(made.get());
        processorFace = Ref<Vst::IAudioProcessor>::query(made.get());
        processorPoint = Ref<Vst::IConnectionPoint>::query(made.get());
        // The cast holds because create made the object just above. The raw pointer owns nothing
        // and is valid only while the faces are held, so shutDown clears it.
        if (processorFace) processorObject = static_cast<Vst3PluginProcessor*>(processorFace.get());
    }
    if (setup.makeController) {
        Ref<FUnknown> made = Ref<FUnknown>::adopt(Vst3PluginController::create(context));
        controllerFace = Ref<Vst::IEditController>::query(made.get());
        controllerPoint = Ref<Vst::IConnectionPoint>::query(made.get());
        if (controllerFace) controllerObject = static_cast<Vst3PluginController*>(controllerFace.get());
    }
    if (setup.initialize) {
        // The results are kept because shutDown terminates only the parts whose initialize
        // succeeded.
        if (componentFace)
            processorInitialized = componentFace->initialize(hostApplication.get()) == kResultOk;
        if (controllerFace)
            controllerInitialized = controllerFace->initialize(hostApplication.get()) == kResultOk;
    }
    if (setup.setHandler && controllerFace) controllerFace->setComponentHandler(componentHandler.get());
    // Both sides must have been initialized; a failed initialize leaves the pair unconnected, and
    // a test can still call connect itself.
    if (setup.connect && processorInitialized && controllerInitialized) connect();
}

Vst3Host::~Vst3Host() {
    shutDown();
}

// Each side is told about the other in turn, and the second call is made even if the first was
// refused.
bool Vst3Host::connect() {
    if (!processorPoint || !controllerPoint) return false;
    const bool toController = processorPoint->connect(controllerPoint.get()) == kResultOk;
    const bool toProcessor = controllerPoint->connect(processorPoint.get()) == kResultOk;
    // One accepted direction is enough to need undoing, so connected can be true although the
    // method returns false.
    connected = toController || toProcessor;
    return toController && toProcessor;
}

void Vst3Host::disconnect() {
    if (!connected) return;
    processorPoint->disconnect(controllerPoint.get());
    controllerPoint->disconnect(processorPoint.get());
    connected = false;
}

// Takes the session down in reverse: disconnect, stop processing, terminate, release. May be
// called early by a test; the destructor's second call then finds the flags false and the faces
// empty and does nothing.
void Vst3Host::shutDown() {
    disconnect();
    if (processorInitialized && processorFace) processorFace->setProcessing(false);
    if (controllerInitialized) controllerFace->terminate();
    if (processorInitialized) componentFace->terminate();
    processorInitialized = controllerInitialized = false;
    processorObject = nullptr;
    controllerObject = nullptr;
    componentFace.reset();
    processorFace.reset();
    processorPoint.reset();
    controllerFace.reset();
    controllerPoint.reset();
}

// No value means there is no processor or getState failed; a successful call that wrote nothing
// gives an empty string instead.
std::optional<std::string> Vst3Host::processorState() const {
    Ref<platform::vst3::MemoryStream> stream = memoryStream();
    if (!componentFace || componentFace->getState(stream.get()) != kResultOk) return std::nullopt;
    return stream->data();
}

// May be called only while the processor exists, so not after shutDown.
tresult Vst3Host::setProcessorState(const std::string& bytes) const {
    Ref<platform::vst3::MemoryStream> stream = memoryStream(bytes);
    return componentFace->setState(stream.get());
}

std::optional<std::string> Vst3Host::controllerState() const {
    Ref<platform::vst3::MemoryStream> stream = memoryStream();
    if (!controllerFace || controllerFace->getState(stream.get()) != kResultOk) return std::nullopt;
    return stream->data();
}

tresult Vst3Host::setControllerState(const std::string& bytes) const {
    Ref<platform::vst3::MemoryStream> stream = memoryStream(bytes);
    return controllerFace->setState(stream.get());
}

// Gives the controller the processor's state, as a host does after loading; the bytes are normally
// those from processorState. Needs a controller.
tresult Vst3Host::setComponentState(const std::string& bytes) const {
    Ref<platform::vst3::MemoryStream> stream = memoryStream(bytes);
    return controllerFace->setComponentState(stream.get());
}

// Setup comes first because the sample rate and largest block must be known before processing
// starts. If it is refused, processing is not switched on and that result is returned.
tresult Vst3Host::startProcessing(double sampleRate, int32 largestBlock) const {
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, largestBlock, sampleRate};
    const tresult result = processorFace->setupProcessing(setup);
    if (result != kResultOk) return result;
    return processorFace->setProcessing(true);
}

// Each list entry is one bus and its value the channel count: 64 frames with inputs {2, 1} give a
// stereo and a mono bus, each channel holding 64 zeros.
ProcessBlock::ProcessBlock(int32 frames, std::vector<int32> inputChannels, std::vector<int32> outputChannels)
    : frameCount(frames),
      inputParameters(Ref<platform::vst3::ParameterChanges>::adopt(new platform::vst3::ParameterChanges)),
      outputParameters(Ref<platform::vst3::ParameterChanges>::adopt(new platform::vst3::ParameterChanges)),
      eventList(Ref<platform::vst3::EventList>::adopt(new platform::vst3::EventList)) {
    // A negative frame count allocates no samples, but frameCount keeps it, so run can present
    // such a block to the processor.
    const auto samples = static_cast<std::size_t>(std::max(frames, int32{0}));
    for (int32 count : inputChannels)
        inputs.emplace_back(static_cast<std::size_t>(count), std::vector<float>(samples, 0.0f));
    for (int32 count : outputChannels)
        outputs.emplace_back(static_cast<std::size_t>(count), std::vector<float>(samples, 0.0f));
    buildBuses(inputs, inputPointers, inputBuffers);
    buildBuses(outputs, outputPointers, outputBuffers);
}

ProcessBlock::~ProcessBlock() = default;

// Builds the pointer tables that the bus structures refer to. They point into the sample vectors,
// which therefore must not be resized afterwards.
void ProcessBlock::buildBuses(std::vector<std::vector<std::vector<float>>>& channels,
                              std::vector<std::vector<float*>>& pointers,
                              std::vector<Vst::AudioBusBuffers>& buffers) {
    // Sized before any address is taken, so that later growth cannot move the tables.
    pointers.resize(channels.size());
    buffers.resize(channels.size());
    for (std::size_t bus = 0; bus < channels.size(); ++bus) {
        for (std::vector<float>& channel : channels[bus])
            pointers[bus].push_back(channel.data());
        buffers[bus] = Vst::AudioBusBuffers{};
        buffers[bus].numChannels = static_cast<int32>(channels[bus].size());
        // Taken once all the bus's channels are added, since push_back may move the array. A bus
        // without channels gets a null pointer.
        buffers[bus].channelBuffers32 = pointers[bus].empty() ? nullptr : pointers[bus].data();
    }
}

void ProcessBlock::fillInputs(float value) {
    for (auto& bus : inputs)
        for (auto& channel : bus)
            std::fill(channel.begin(), channel.end(), value);
}

void ProcessBlock::addPoint(Vst::ParamID id, int32 offset, Vst::ParamValue value) {
    int32 index = 0;
    Vst::IParamValueQueue* queue = inputParameters->addParameterData(id, index);
    queue->addPoint(offset, value, index);
}

void ProcessBlock::addEvent(const Vst::Event& event) {
    // The list's addEvent takes a non-const reference, hence the local copy.
    Vst::Event copy = event;
    eventList->addEvent(copy);
}

void ProcessBlock::setTempo(double bpm) {
    context.emplace();
    *context = Vst::ProcessContext{};
    context->tempo = bpm;
    // Tempo is the only field marked valid; the others stay zero and a processor should not read
    // them as information.
    context->state = Vst::ProcessContext::kTempoValid;
}

// The bus still counts in numInputs but shows no channels, like an input the host left
// unconnected. The samples themselves are kept.
void ProcessBlock::dropInputBuffers(std::size_t bus) {
    inputBuffers[bus].numChannels = 0;
    inputBuffers[bus].channelBuffers32 = nullptr;
}

void ProcessBlock::setInputSilenceFlags(std::size_t bus, uint64 flags) {
    inputBuffers[bus].silenceFlags = flags;
}

// Output changes and output silence flags are reset, so what is read afterwards comes from this
// run. Input points and events stay: a second run delivers them again at the same offsets.
tresult ProcessBlock::run(Vst::IAudioProcessor& processor) {
    outputParameters->clear();
    for (Vst::AudioBusBuffers& buffers : outputBuffers)
        buffers.silenceFlags = 0;
    processData = Vst::ProcessData{};
    processData.processMode = Vst::kRealtime;
    processData.symbolicSampleSize = Vst::kSample32;
    processData.numSamples = frameCount;
    processData.numInputs = static_cast<int32>(inputBuffers.size());
    processData.numOutputs = static_cast<int32>(outputBuffers.size());
    processData.inputs = inputBuffers.empty() ? nullptr : inputBuffers.data();
    processData.outputs = outputBuffers.empty() ? nullptr : outputBuffers.data();
    processData.inputParameterChanges = inputParameters.get();
    processData.outputParameterChanges = outputParameters.get();
    processData.inputEvents = eventList.get();
    // Without a call to setTempo the processor gets no context at all.
    processData.processContext = context ? &*context : nullptr;
    return processor.process(processData);
}

// Returns a copy, which outlives the next run. An empty result means that the processor wrote no
// points for this parameter.
std::vector<platform::vst3::ParameterValueQueue::Point> ProcessBlock::outputPoints(Vst::ParamID id) const {
    const platform::vst3::ParameterValueQueue* queue = outputParameters->queueOf(id);
    if (queue == nullptr) return {};
    return queue->points;
}

Vst::Event noteEvent(bool noteOn, int32 offset, int16 pitch, float velocity) {
    // Zeroed first, so fields not set below have a defined value.
    Vst::Event event{};
    event.busIndex = 0;
    event.sampleOffset = offset;
    if (noteOn) {
        event.type = Vst::Event::kNoteOnEvent;
        event.noteOn.channel = 0;
        event.noteOn.pitch = pitch;
        event.noteOn.velocity = velocity;
        // In VST3, -1 means that the note has no ID, so a note-off is matched by channel and
        // pitch.
        event.noteOn.noteId = -1;
    } else {
        event.type = Vst::Event::kNoteOffEvent;
        event.noteOff.channel = 0;
        event.noteOff.pitch = pitch;
        event.noteOff.velocity = velocity;
        event.noteOff.noteId = -1;
    }
    return event;
}

} // namespace vst3test
