/*
 * Runs the core of a plug-in instance between the host adapter, the editor and the parameters:
 * changes are announced to both sides, and those made off the interface thread travel through a
 * queue when there is one. It also keeps the process-wide instance list, whose first member
 * creates the shared controller map, presets and settings and whose last one frees them, and the
 * proxies that carry measured data to the editor. initialize lists an instance and shutdown takes
 * it out again. The plug-in lock guards that list, while queue, listener and adapter are atomics
 * read without it.
 */
#include "dravenlit/plugin/GenericPlugin.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/AsyncEventQueue.h"
#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/core/SetupDocumentBundle.h"
#include "dravenlit/core/StartupData.h"
#include "dravenlit/plugin/ControllerMapping.h"
#include "dravenlit/plugin/InstanceProxy.h"
#include "dravenlit/plugin/StateHistory.h"
#include "dravenlit/plugin/src/ProcessWide.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace {

/** Channels of each channel layout, 0 to 14. */
constexpr std::array<std::int32_t, 15> kLayoutChannels = {1, 2, 3, 4, 4, 5, 6, 6, 7, 7, 7, 8, 8, 9, 10};
// Must equal the largest entry of kLayoutChannels, because sizeProxies reserves the level proxies
// with it.
constexpr std::int32_t kLargestLayoutChannels = 10;
/** A product's source counts beyond this are taken as this: the proxies are made from them. */
constexpr std::int32_t kMaximumSourceCount = 1024;

// Returns 0 for a layout outside the table, which setChannelLayout takes as the sign of an invalid
// one.
std::int32_t channelsOf(std::int32_t channelLayout) {
    if (channelLayout < 0 || channelLayout >= static_cast<std::int32_t>(kLayoutChannels.size())) return 0;
    return kLayoutChannels[static_cast<std::size_t>(channelLayout)];
}

// Negative counts become 0. The cap also keeps the size arithmetic far from overflow: at most 1024
// * 10 + 1024 = 11264 level proxies.
std::int32_t sourceCount(std::int32_t count) {
    return std::clamp(count, std::int32_t{0}, kMaximumSourceCount);
}

} // namespace

ProcessWide& processWide() {
    // Built on first use; the language lets only one thread initialise a local static, even when
    // several ask at once.
    static ProcessWide shared;
    return shared;
}

// A change of an interface parameter tells that parameter's own listeners and nobody else: it
// neither reaches the host nor marks the preset as modified.
void GenericPlugin::InterfaceParameters::parameterChanged(int index, float value, std::int32_t) {
    if (AbstractPluginParameter* changed = collection.at(index)) changed->notifyListeners(value);
}

// The count rises before the listener pointer is read, and setInterface swaps the pointer before
// it waits for the count to reach 0. A sender therefore either sees the new pointer or is waited
// for. Reading the pointer without an InterfaceUse would lose that guarantee.
GenericPlugin::InterfaceUse::InterfaceUse(GenericPlugin& plugin) : core(plugin) {
    core.listenerInUse.fetch_add(1);
}

GenericPlugin::InterfaceUse::~InterfaceUse() {
    core.listenerInUse.fetch_sub(1);
}

GenericPlugin::Listener* GenericPlugin::InterfaceUse::listener() const {
    return core.listener.load();
}

GenericPlugin::GenericPlugin(std::int32_t channelLayout)
    : GenericPluginBase(channelLayout), interfaceThread(std::this_thread::get_id()) {
    // Takes id 0 for the empty name, so the first real name gets id 1.
    stringTable.emplace_back();
    // The processor's set-up noise comes from this generator.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    bool onFirstInterfaceThread;
    {
        ScopedLock guard(pluginLock());
        onFirstInterfaceThread = processWide().firstInterfaceThread == std::this_thread::get_id();
    }
    // On another thread the queue is made later, when setInterface attaches an interface.
    if (onFirstInterfaceThread) makeQueue();
}

GenericPlugin::~GenericPlugin() {
    dropQueues();
    // A product that never called shutdown still leaves the list, so no one finds a dead instance there.
    {
        ScopedLock guard(pluginLock());
        if (listed) leaveInstanceList();
    }
    listener.store(nullptr);
}

void GenericPlugin::dropQueues() {
    std::vector<std::unique_ptr<AsyncEventQueue>> dropped;
    {
        std::lock_guard<std::mutex> guard(queuesMutex);
        // Cleared before the queues are moved out, so that whoever asks from now on finds no queue
        // instead of one about to be destroyed.
        queue.store(nullptr);
        dropped.swap(queues);
        queueThreads.clear();
    }
    // Outside every lock: a queue's destruction waits for a delivery running on its own thread, whose
    // handler may take the plug-in lock.
    dropped.clear();
}

void GenericPlugin::makeQueue() {
    {
        // An editor opened again on the thread of the last one takes that queue back: one queue per thread.
        std::lock_guard<std::mutex> guard(queuesMutex);
        if (!queues.empty() && queueThreads.back() == std::this_thread::get_id()) {
            queue.store(queues.back().get());
            return;
        }
    }
    std::unique_ptr<AsyncEventQueue> made = AsyncEventQueue::create();
    // The handler is bound before the queue is published, so that the first item delivered already
    // finds it.
    made->event.setHandler(NotifyEvent::bind(*this, &GenericPlugin::queuedEvent));
    std::lock_guard<std::mutex> guard(queuesMutex);
    queue.store(made.get());
    queues.push_back(std::move(made));
    queueThreads.push_back(std::this_thread::get_id());
}

// Opens a batch. Batches nest, and only the endChange that closes the outermost one reports.
void GenericPlugin::beginChange() {
    changeDepth.fetch_add(1);
}

void GenericPlugin::endChange() {
    std::int32_t depth = changeDepth.load();
    // An end without a beginning is refused: the depth never goes below 0.
    do {
        if (depth <= 0) return;
    } while (!changeDepth.compare_exchange_weak(depth, depth - 1));
    // depth still holds the value before the decrement, so 1 means that the outermost batch has
    // just closed.
    if (depth != 1) return;
    // 0 means nothing changed, 1 that at least one change did not come from the host, 2 that all
    // of them did. The host is told only for 1, since it knows its own changes; the interface is
    // told for both.
    const std::int32_t pending = pendingChange.exchange(0);
    // Taken also from a batch that changed nothing, so that it never marks a later, unrelated change.
    const bool everything = allChangedFlag.exchange(false);
    if (pending == 0) return;
    if (pending == 1) notifyAdapter(-1, everything);
    sendInterfaceEvent(Listener::kParametersChanged, -1);
}

// The parameter's listeners, the hook and the modified mark follow each change at once, even
// inside a batch; only the reports to host and interface wait. Two product changes in one batch
// thus give two listener calls but a single adapter report with index -1.
void GenericPlugin::parameterChanged(int index, float value, std::int32_t changeFlags) {
    if (AbstractPluginParameter* changed = parameter(index)) changed->notifyListeners(value);
    parameterChangedHook(index);
    preset.modified.set(true);

    const bool fromHost = (changeFlags & kFromHost) != 0;
    if (changeDepth.load() > 0) {
        if (!fromHost) {
            // Overwrites a 2 left by a host change, because the host must now be told.
            pendingChange.store(1);
        } else {
            // Marks 2 only where nothing is pending, so that a host change cannot hide an earlier
            // 1.
            std::int32_t none = 0;
            pendingChange.compare_exchange_strong(none, 2);
        }
        // A batch that ended on another thread between the test and the mark did not see it: unless a
        // batch is open again, the mark is taken back and the change reported here.
        if (changeDepth.load() > 0 || pendingChange.exchange(0) == 0) return;
    }
    // A change that came from the host is not echoed to it.
    if (!fromHost) {
        if (Adapter* host = adapter.load()) {
            AsyncEventQueue* posted = queue.load();
            // Off the interface thread the index goes through the queue to handleQueuedEvent;
            // without a queue the adapter is called right here, on the changing thread.
            if (!isInterfaceThread() && posted != nullptr)
                posted->post(kParameterChangeCode, index);
            else
                host->parameterChanged(index, false);
        }
    }
    sendInterfaceEvent(Listener::kParametersChanged, index);
}

// Ids are positions in stringTable, so entries must not be removed or reordered once an id has
// been handed out. A known name gets its old id back.
int GenericPlugin::unitIdForName(const std::string& name) {
    const auto found = std::find(stringTable.begin(), stringTable.end(), name);
    if (found != stringTable.end()) return static_cast<int>(found - stringTable.begin());
    stringTable.push_back(name);
    return static_cast<int>(stringTable.size()) - 1;
}

// Marks the batch in progress as touching everything. endChange consumes the flag, so it has to be
// set before the outermost batch closes.
void GenericPlugin::allChanged() {
    allChangedFlag.store(true);
}

void GenericPlugin::notifyAdapter(std::int32_t index, bool allFlag) {
    Adapter* host = adapter.load();
    if (host == nullptr) return;
    AsyncEventQueue* posted = queue.load();
    if (!isInterfaceThread() && posted != nullptr) {
        // The flag only travels with "all parameters".
        posted->post(kParameterChangeCode, index == -1 && allFlag ? kAllParametersFlagged : index);
        return;
    }
    host->parameterChanged(index, allFlag);
}

void GenericPlugin::notifyLatencyChanged() {
    Adapter* host = adapter.load();
    if (host == nullptr) return;
    if (isInterfaceThread()) {
        host->latencyChanged();
        return;
    }
    AsyncEventQueue* posted = queue.load();
    // Unlike a parameter change, this is not reported on a foreign thread: without a queue, or
    // when the post is refused, it waits until deliverPendingWork picks it up.
    if (posted == nullptr || !posted->post(kLatencyChangedCode, 0)) latencyPending.store(true);
}

void GenericPlugin::queuedEvent(void* sender) {
    const auto* delivered = static_cast<AsyncEventQueue*>(sender);
    handleQueuedEvent(delivered->lastCode, delivered->lastArgument);
}

void GenericPlugin::handleQueuedEvent(std::int32_t code, std::int64_t data) {
    switch (code) {
    case kLatencyChangedCode:
        if (Adapter* host = adapter.load()) host->latencyChanged();
        break;
    case kProgramChangeCode:
        // Undoes the packing of requestProgramChange: 773 gives bank 773 / 256 = 3 and program 773
        // % 256 = 5.
        if (data >= 0) programChange(static_cast<std::int32_t>(data / 256), static_cast<std::int32_t>(data % 256));
        break;
    case kParameterChangeCode: {
        // Read again at delivery, since the adapter may have changed after the item was posted.
        Adapter* host = adapter.load();
        if (host == nullptr) break;
        // An index that is no parameter (any more) is dropped.
        if (data == kAllParametersFlagged)
            host->parameterChanged(-1, true);
        else if (data >= -1 && data < parameterCount())
            host->parameterChanged(static_cast<std::int32_t>(data), false);
        break;
    }
    default:
        break;
    }
}

void GenericPlugin::sendInterfaceEvent(std::int32_t code, std::int32_t data) {
    // Has to live through the whole call below, because setInterface waits for it before the old
    // listener may go.
    InterfaceUse use(*this);
    if (Listener* attached = use.listener()) attached->pluginEvent(code, data);
}

// Attaches an interface, or detaches it with null. Once this returns, no sender is still using the
// previous listener, so its owner may destroy it. It must not be called from within pluginEvent:
// that call holds an InterfaceUse itself, and the wait below would never end.
void GenericPlugin::setInterface(Listener* attached) {
    if (attached != nullptr) {
        const std::thread::id self = std::this_thread::get_id();
        // No window tells an interface thread here: attaching an interface is what makes a thread one.
        if (self != interfaceThread.load() || queue.load() == nullptr) {
            interfaceThread.store(self);
            makeQueue();
        }
        ScopedLock guard(pluginLock());
        // Recorded once per process; a core constructed on this thread afterwards gets its queue
        // in the constructor.
        if (processWide().firstInterfaceThread == std::thread::id{}) processWide().firstInterfaceThread = self;
    }
    // The swap has to come before the wait: in the other order a sender could pick up the old
    // pointer just after the count was seen at 0.
    listener.store(attached);
    interfaceChanged.store(true);
    midiHeld.store(true);
    while (listenerInUse.load() != 0)
        std::this_thread::sleep_for(kInterfacePollInterval);
    if (attached == nullptr) retireQueue();
}

void GenericPlugin::retireQueue() {
    // The interface thread's pump is the host's editor idle, which stops with the editor: items posted later
    // would wait for the next editor. Without a queue, changes reach the adapter directly. The queue object
    // stays until the core ends, for posts already on their way.
    {
        std::lock_guard<std::mutex> guard(queuesMutex);
        if (queue.load() == nullptr) return;
        queue.store(nullptr);
    }
    // Items posted before the pointer was cleared are delivered now, but only on the interface
    // thread, where their handler belongs.
    if (std::this_thread::get_id() == interfaceThread.load()) AsyncEventQueue::deliverPostedCalls();
}

// Meant for the interface thread: after the queued items it handles the latency and program
// changes that could not be queued.
void GenericPlugin::deliverPendingWork() {
    AsyncEventQueue::deliverPostedCalls();
    if (takePendingLatency())
        if (Adapter* host = adapter.load()) host->latencyChanged();
    applyPendingProgramChange();
}

void GenericPlugin::takeInterfaceThread() {
    // With an interface attached or a queue in use, the recorded thread has to stay the one the
    // queue was made on.
    if (listener.load() != nullptr || queue.load() != nullptr) return;
    interfaceThread.store(std::this_thread::get_id());
}

// pendingProgram holds a single code, so a newer request replaces one that has not been applied
// yet.
void GenericPlugin::requestProgramChange(std::int32_t bank, std::int32_t program) {
    // The bank limit keeps the packed code within 31 bits: (2^23 - 1) * 256 + 255 = 2^31 - 1.
    if (bank < 0 || program < 0 || bank >= (1 << 23) || program > 255) return;
    const std::int64_t code = std::int64_t{bank} * 256 + program;
    AsyncEventQueue* posted = queue.load();
    if (posted != nullptr && posted->post(kProgramChangeCode, code)) return;
    // Never loaded here: the caller may be the audio thread, and the preset state is the interface thread's.
    pendingProgram.store(code);
}

bool GenericPlugin::applyPendingProgramChange() {
    // The exchange takes the request out, so it is applied only once; -1 marks the place as empty.
    const std::int64_t code = pendingProgram.exchange(-1);
    if (code < 0) return false;
    programChange(static_cast<std::int32_t>(code / 256), static_cast<std::int32_t>(code % 256));
    return true;
}

void GenericPlugin::controllerMapChangedHandler() {
    if (Adapter* host = adapter.load()) host->controllerMapChanged();
    sendInterfaceEvent(Listener::kControllerMapChanged, 0);
}

void GenericPlugin::receive(const MidiMessage& message) {
    if (Adapter* host = adapter.load()) host->midiToProcessor(message);
}

// Returns false, changing nothing, when the instance is already listed. The plug-in lock is held
// throughout, so two instances starting together cannot both take themselves for the first.
bool GenericPlugin::initialize(const std::string& productName, const ProductVersion& version) {
    ScopedLock guard(pluginLock());
    if (listed) return false;
    ProcessWide& shared = processWide();
    // True for the first instance of the process and again for the first one after all others have
    // closed; the shared objects are then built anew.
    if (shared.instances.empty()) {
        shared.nextInstanceNumber = 0;
        shared.noSideChain.store(false);
        // Stored first, because initializeShared passes it on to VersionInfo.
        versionNumbers = version;
        initializeShared(productName);
        instanceSettings = createSettings();
        shared.refusedMapFile = false;
        if (!loadControllerMap()) loadBuiltInControllerMap();
        // Taken after loading, so that it describes the loaded map and not the empty one.
        shared.controllerMapAtStart = controllerMapRecord();
    } else {
        instanceSettings = createSettings();
    }
    // Replaces a null from createSettings, since the object is dereferenced just below.
    if (!instanceSettings) instanceSettings = std::make_unique<Settings>(*this);
    loadSettings();
    instanceSettings->active.set(true);
    if (shared.sharedSettings) shared.sharedSettings->active.set(true);
    if (shared.controllerMap)
        shared.controllerMap->changedEvent.add(NotifyEvent::bind(*this, &GenericPlugin::controllerMapChangedHandler));
    shared.instances.insert(shared.instances.begin(), this);
    listed = true;
    if ((flags & kNamedInstance) != 0) updateInstanceName(std::string{});
    makeStateHistory();
    // Reads the product's source counts, which therefore have to be set before initialize is
    // called.
    sizeProxies();
    keepsMidiQueue = (flags & kMidiOutput) != 0;
    return true;
}

void GenericPlugin::shutdown() {
    // First, while the product is whole: no queued item may reach a core that is being taken apart.
    dropQueues();
    {
        ScopedLock guard(pluginLock());
        // A second shutdown ends here.
        if (!listed) return;
        leaveInstanceList();
    }
    {
        std::lock_guard<std::mutex> midiGuard(midiMutex);
        midiQueue.clear();
        keepsMidiQueue = false;
    }
    // Freed only after the list was left, so that instanceList no longer hands out a core without
    // its settings.
    instanceSettings.reset();
    compare.reset();
    undo.reset();
}

// Both callers hold the plug-in lock, and a new caller has to do the same. The map's handler is
// removed before the last instance frees the map.
void GenericPlugin::leaveInstanceList() {
    ProcessWide& shared = processWide();
    if (shared.controllerMap)
        shared.controllerMap->changedEvent.remove(*NotifyEvent::bind(*this, &GenericPlugin::controllerMapChangedHandler));
    std::erase(shared.instances, this);
    listed = false;
    if (shared.instances.empty()) lastInstanceClosed();
}

void GenericPlugin::initializeShared(const std::string& productName) {
    ProcessWide& shared = processWide();
    VersionInfo::initialize(productName, versionNumbers);
    shared.controllerMap = std::make_unique<ControllerMapping>();
    shared.presetVersion = 1;
    makePresetManager();
    shared.sharedSettings = createSharedSettings();
    if (!shared.sharedSettings) shared.sharedSettings = std::make_unique<SharedSettings>(*this);
    // Comes last, when the controller map and the shared settings exist.
    startProcessSettings();
}

void GenericPlugin::lastInstanceClosed() {
    // The order counts: the map is saved before it is freed, and the rescan hook is emptied before
    // the preset manager goes.
    saveControllerMap();
    ProcessWide& shared = processWide();
    shared.controllerMap.reset();
    setPresetRescanHook({});
    shared.presetManager.reset();
    shared.componentPresetManagers.clear();
    shared.sharedSettings.reset();
}

std::unique_ptr<GenericPlugin::Settings> GenericPlugin::createSettings() {
    return std::make_unique<Settings>(*this);
}

std::unique_ptr<GenericPlugin::SharedSettings> GenericPlugin::createSharedSettings() {
    return std::make_unique<SharedSettings>(*this);
}

void GenericPlugin::sizeProxies() {
    AudioSourceProxy prototype;
    prototype.setSampleRate(rate.load());
    audioProxies = std::vector<AudioSourceProxy>(static_cast<std::size_t>(sourceCount(recordedAudioSources)), prototype);
    // Room for the largest layout, so that a layout change only moves the count in use.
    const std::int32_t levels =
        sourceCount(levelSourcesPerChannel) * kLargestLayoutChannels + sourceCount(extraLevelSources);
    // With 2 sources per channel and 1 extra, 2 * 10 + 1 = 21 proxies are made, of which layout 1
    // with its 2 channels uses 2 * 2 + 1 = 5.
    levelProxies.assign(static_cast<std::size_t>(levels), LevelSourceProxy{});
    levelProxiesInUse = levelProxiesFor(layout);
    spectrumProxies.assign(static_cast<std::size_t>(sourceCount(spectrumSources)), SpectrumSourceProxy{});
}

std::int32_t GenericPlugin::levelProxiesFor(std::int32_t channelLayout) const {
    const std::int32_t used =
        channelsOf(channelLayout) * sourceCount(levelSourcesPerChannel) + sourceCount(extraLevelSources);
    // Before sizeProxies has run the vector is empty; the count in use is then 0 and no index
    // passes the check in levelSourceProxy.
    return std::min(used, static_cast<std::int32_t>(levelProxies.size()));
}

bool GenericPlugin::setChannelLayout(std::int32_t channelLayout) {
    if (channelsOf(channelLayout) == 0) return false;
    if (channelLayout == layout) return true;
    layout = channelLayout;
    levelProxiesInUse = levelProxiesFor(channelLayout);
    // Channels the new layout adds or drops change what the combined sources point to, so they are
    // refilled before the interface hears of the layout.
    for (std::size_t i = 0; i < combinedLevelSources.size(); ++i) fillCombinedLevelSource(static_cast<std::int32_t>(i));
    sendInterfaceEvent(Listener::kChannelLayoutChanged, channelLayout);
    return true;
}

LevelSourceProxy* GenericPlugin::channelLevelSource(std::int32_t channel, std::int32_t kind) {
    const std::int32_t kinds = sourceCount(levelSourcesPerChannel);
    if (channel < 0 || channel >= channelsOf(layout) || kind < 0 || kind >= kinds) return nullptr;
    // The extra sources come first, then all kinds of channel 0, of channel 1 and so on. With 1
    // extra and 2 kinds, channel 1, kind 0 is 1 + 1 * 2 + 0 = 3.
    return levelSourceProxy(sourceCount(extraLevelSources) + channel * kinds + kind);
}

void GenericPlugin::fillCombinedLevelSource(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(combinedLevelSources.size())) return;
    CombinedLevelSource* combined = combinedLevelSources[static_cast<std::size_t>(index)].get();
    if (combined == nullptr) return;
    // Only kind 0 of a channel is combined; slots past the layout's channels are given null.
    for (std::int32_t c = 0; c < kCombinedLevelSlots; ++c) combined->setSource(c, channelLevelSource(c, 0));
}

bool GenericPlugin::setSampleRate(float newRate) {
    if (!std::isfinite(newRate) || newRate <= 0.0f) return false;
    // A rate this close to the present one succeeds without calling sampleRateChanged.
    if (std::fabs(newRate - rate.load()) <= AbstractPluginParameter::kChangeThreshold) return true;
    rate.store(newRate);
    for (AudioSourceProxy& proxy : audioProxies)
        proxy.setSampleRate(newRate);
    sampleRateChanged();
    return true;
}

AudioSourceProxy* GenericPlugin::audioSourceProxy(std::int32_t index) {
    if (index < 0 || index >= audioSourceProxyCount()) return nullptr;
    return &audioProxies[static_cast<std::size_t>(index)];
}

LevelSourceProxy* GenericPlugin::levelSourceProxy(std::int32_t index) {
    // Checked against the count in use, not the vector's size, which has room for the largest
    // layout.
    if (index < 0 || index >= levelProxiesInUse) return nullptr;
    return &levelProxies[static_cast<std::size_t>(index)];
}

SpectrumSourceProxy* GenericPlugin::spectrumSourceProxy(std::int32_t index) {
    if (index < 0 || index >= spectrumSourceProxyCount()) return nullptr;
    return &spectrumProxies[static_cast<std::size_t>(index)];
}

void GenericPlugin::writeRealTimeRequest(std::ostream& stream) {
    // Writes one byte per proxy in use, in index order, so the length of the request follows the
    // channel layout.
    for (std::int32_t i = 0; i < levelProxiesInUse; ++i)
        stream.put(static_cast<char>(levelProxies[static_cast<std::size_t>(i)].takeRequests()));
}

bool GenericPlugin::readRealTimeData(std::istream& input) {
    BinaryDataReader stream(input);
    // The hold on the processor's MIDI messages ends with every read, a refused one too.
    const auto corrupt = [this, &input] {
        input.setstate(std::ios::failbit);
        midiHeld.store(false);
        return false;
    };
    // Audio, level and spectrum proxies are read in this fixed order. A failure in one ends the
    // read, because the start of the next one's data is then unknown.
    for (AudioSourceProxy& proxy : audioProxies)
        if (!proxy.readRealTimeData(stream)) return corrupt();
    for (std::int32_t i = 0; i < levelProxiesInUse; ++i)
        if (!levelProxies[static_cast<std::size_t>(i)].readRealTimeData(stream)) return corrupt();
    for (SpectrumSourceProxy& proxy : spectrumProxies)
        if (!proxy.readRealTimeData(stream)) return corrupt();
    if (keepsMidiQueue) {
        // The first messages after an interface was attached belong to no one who asked for them.
        const bool held = midiHeld.load();
        // A byte of 1 announces each message and its three bytes follow; any other byte, or the
        // end of the stream, closes the list.
        while (input.get() == 1) {
            std::array<char, 3> bytes{};
            if (!input.read(bytes.data(), 3)) break;
            // Held messages are still read, so that the stream moves on, but they are not queued.
            if (held) continue;
            std::lock_guard<std::mutex> guard(midiMutex);
            // Nobody may be reading: the queue keeps a bounded backlog, never the whole session.
            if (midiQueue.size() < kMaximumQueuedMidi)
                midiQueue.push_back({static_cast<std::uint8_t>(bytes[0]), static_cast<std::uint8_t>(bytes[1]),
                                     static_cast<std::uint8_t>(bytes[2])});
        }
    }
    midiHeld.store(false);
    return stream.good();
}

// Hands out the oldest message first; on false, message is left as it was.
bool GenericPlugin::takeMidiMessage(MidiMessage& message) {
    std::lock_guard<std::mutex> guard(midiMutex);
    if (midiQueue.empty()) return false;
    message = midiQueue.front();
    midiQueue.pop_front();
    return true;
}

// A panel with source -1 is shown by its own bit in the settings: for position 2 and the value 4,
// (4 >> 2) & 1 is 1. Any other panel follows the interface parameter its source names and is shown
// while that is not 0.
bool GenericPlugin::panelVisible(const InterfacePanel& panel, std::int32_t position) const {
    if (panel.source == -1)
        return instanceSettings != nullptr && ((instanceSettings->panels.get() >> position) & 1) != 0;
    const AbstractPluginParameter* shown = interfaceOwner.collection.at(panel.source);
    return shown != nullptr && std::fabs(shown->value()) > AbstractPluginParameter::kChangeThreshold;
}

// Visible panels add their size to base, but a hidden panel with a negative size dictates the
// whole. With base 800, a visible panel of 200 and a hidden one of -600 the result is 600, not
// 1000; of several such panels the last one decides. The sum runs in 64 bits, so that the clamp
// sees the true total.
std::int32_t GenericPlugin::axisSize(std::int32_t base, std::int32_t axis, bool& fixed) const {
    const std::vector<InterfacePanel>& panels = processWide().panels;
    std::int64_t size = base;
    std::int64_t fixedSize = 0;
    fixed = false;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const auto position = static_cast<std::int32_t>(i);
        const std::int32_t panelSize = axis == kWidthAxis ? panels[i].width : panels[i].height;
        if (panelVisible(panels[i], position)) {
            size += layoutValue(position, axis);
        } else if (panelSize < 0) {
            fixed = true;
            fixedSize = -static_cast<std::int64_t>(panelSize);
        }
    }
    const std::int64_t result = fixed ? fixedSize : size;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(result, 0, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t GenericPlugin::layoutValue(std::int32_t panel, std::int32_t axis) const {
    const std::vector<InterfacePanel>& panels = processWide().panels;
    if (panel < 0 || panel >= static_cast<std::int32_t>(panels.size())) return 0;
    const InterfacePanel& chosen = panels[static_cast<std::size_t>(panel)];
    const std::int32_t size = axis == kWidthAxis ? chosen.width : axis == kHeightAxis ? chosen.height : 0;
    // Negative sizes are the fixed totals of axisSize, not extents, so they count as 0 here and a
    // visible panel never shrinks the interface.
    return std::max(size, std::int32_t{0});
}

namespace {

std::int32_t layoutSize(std::int32_t index, std::int32_t axis) {
    const std::vector<GenericPlugin::InterfaceLayout>& layouts = processWide().layouts;
    if (index < 0 || index >= static_cast<std::int32_t>(layouts.size())) return 0;
    const GenericPlugin::InterfaceLayout& chosen = layouts[static_cast<std::size_t>(index)];
    return axis == GenericPlugin::kWidthAxis ? chosen.width : chosen.height;
}

std::int32_t largestLayoutSize(std::int32_t axis) {
    std::int32_t largest = 0;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(processWide().layouts.size()); ++i)
        largest = std::max(largest, layoutSize(i, axis));
    return largest;
}

std::int32_t smallestLayoutSize(std::int32_t axis) {
    const auto count = static_cast<std::int32_t>(processWide().layouts.size());
    if (count == 0) return 0;
    // Starts from the first layout, since a start at 0 would win every comparison.
    std::int32_t smallest = layoutSize(0, axis);
    for (std::int32_t i = 1; i < count; ++i)
        smallest = std::min(smallest, layoutSize(i, axis));
    return smallest;
}

} // namespace

std::int32_t GenericPlugin::interfaceWidth() const {
    const std::int32_t chosen = instanceSettings ? instanceSettings->layout.get() : defaultInterfaceLayout();
    // A chosen layout of -1 takes the width kept in the settings. setInterfaceLayouts never stores
    // a negative default, so -1 comes from the settings themselves, which then exist.
    const std::int32_t base = chosen == -1 ? instanceSettings->width.get() : layoutSize(chosen, kWidthAxis);
    bool fixed = false;
    return axisSize(base, kWidthAxis, fixed);
}

std::int32_t GenericPlugin::interfaceHeight() const {
    const std::int32_t chosen = instanceSettings ? instanceSettings->layout.get() : defaultInterfaceLayout();
    const std::int32_t base = chosen == -1 ? instanceSettings->height.get() : layoutSize(chosen, kHeightAxis);
    bool fixed = false;
    return axisSize(base, kHeightAxis, fixed);
}

std::int32_t GenericPlugin::largestInterfaceWidth() const {
    // The present size counts too, since visible panels or a size from the settings can exceed
    // every layout.
    return std::max(interfaceWidth(), largestLayoutSize(kWidthAxis));
}

std::int32_t GenericPlugin::largestInterfaceHeight() const {
    return std::max(interfaceHeight(), largestLayoutSize(kHeightAxis));
}

// width and height come in as lower bounds and go out as the minimum: 400 in with 500 measured
// gives 500. A fixed size replaces the bound even where it is smaller.
void GenericPlugin::minimumInterfaceSize(std::int32_t& width, std::int32_t& height) const {
    bool fixed = false;
    const std::int32_t smallestWidth = axisSize(smallestLayoutSize(kWidthAxis), kWidthAxis, fixed);
    width = fixed ? smallestWidth : std::max(smallestWidth, width);
    const std::int32_t smallestHeight = axisSize(smallestLayoutSize(kHeightAxis), kHeightAxis, fixed);
    height = fixed ? smallestHeight : std::max(smallestHeight, height);
}

bool GenericPlugin::frequencyResponse(std::int32_t, const float*, float*, std::int32_t) {
    return false;
}

std::string GenericPlugin::defaultPresetName() const {
    return inputKind == 0 ? "Default Sound" : "Default Setting";
}

std::vector<std::pair<std::int32_t, std::int32_t>>
GenericPlugin::programRemapList(const std::vector<std::int32_t>&) const {
    return {};
}

void GenericPlugin::parameterChangedHook(int) {}

// The lock covers only the reading of the pointer. The map is freed when the last instance leaves
// the list, so the pointer must not be kept beyond that.
ControllerMapping* GenericPlugin::controllerMap() {
    ScopedLock guard(pluginLock());
    return processWide().controllerMap.get();
}

GenericPlugin::SharedSettings* GenericPlugin::sharedSettings() {
    ScopedLock guard(pluginLock());
    return processWide().sharedSettings.get();
}

bool GenericPlugin::defaultsToNoSideChain() {
    return processWide().noSideChain.load();
}

void GenericPlugin::setDefaultToNoSideChain(bool isOn) {
    processWide().noSideChain.store(isOn);
}

// Returned by value, so that the caller can walk the list while instances come and go; the copy
// does not keep them alive.
std::vector<GenericPlugin*> GenericPlugin::instanceList() {
    ScopedLock guard(pluginLock());
    return processWide().instances;
}

void GenericPlugin::setInterfaceLayouts(std::vector<InterfaceLayout> layouts, std::int32_t defaultLayout) {
    ScopedLock guard(pluginLock());
    for (InterfaceLayout& entry : layouts) {
        entry.width = std::max(entry.width, std::int32_t{0});
        entry.height = std::max(entry.height, std::int32_t{0});
    }
    const auto last = static_cast<std::int32_t>(layouts.size()) - 1;
    // With 3 layouts a default of 7 becomes 2 and -1 becomes 0. An empty list gives 0, for which
    // layoutSize returns 0.
    processWide().defaultLayout = last < 0 ? 0 : std::clamp(defaultLayout, std::int32_t{0}, last);
    processWide().layouts = std::move(layouts);
}

// Refers to the shared list itself, so entries must not be held across a call of
// setInterfaceLayouts.
const std::vector<GenericPlugin::InterfaceLayout>& GenericPlugin::interfaceLayouts() {
    return processWide().layouts;
}

std::int32_t GenericPlugin::defaultInterfaceLayout() {
    return processWide().defaultLayout;
}

bool GenericPlugin::setInterfacePanels(std::vector<InterfacePanel> panels) {
    // panelVisible shifts the settings' panel word by a panel's position, so the number of panels
    // has to stay bounded. Negative sizes are kept, unlike those of layouts, because axisSize
    // gives them a meaning.
    if (panels.size() > static_cast<std::size_t>(kMaximumPanels)) return false;
    ScopedLock guard(pluginLock());
    processWide().panels = std::move(panels);
    return true;
}

const std::vector<GenericPlugin::InterfacePanel>& GenericPlugin::interfacePanels() {
    return processWide().panels;
}
