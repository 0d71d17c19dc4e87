#include "bridge/host/HostSession.h"

#include "bridge/host/HostCallback.h"
#include "bridge/host/HostDisplay.h"
#include "bridge/host/LoadedLibraryCache.h"
#include "bridge/host/RkApp.h"
#include "bridge/host/RkVSTLibrary.h"
#include "bridge/host/src/AudioViews.h"
#include "bridge/host/src/Diagnostics.h"
#include "bridge/host/src/EditorWindows.h"
#include "bridge/host/src/RequestThreads.h"
#include "bridge/ipc/ExistingHostRequest.h"
#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/StaleObjects.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Process.h"
#include "platform/system/KnownFolders.h"
#include "platform/x11/Connection.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

namespace bridge {

namespace {

constexpr const char* kHostCaption = "kestrun";
constexpr const char* kBridgeCaption = "Corvala 1.74";
constexpr const char* kVersionWarningCaption = "kestrun warning";

constexpr std::uint32_t kCallbackAnswerTimeoutMs = 5000;
constexpr std::uint32_t kRoundTripTimeoutMs = 1000;
/** A callback channel wait without limit looks this often whether anyone is left to answer it. */
constexpr std::uint32_t kUnlimitedCallbackSliceMs = 1000;
/** The end of an instance waits this long for its plug-in's callbacks to leave it: one forwarded callback's
    time-out and some. */
constexpr std::chrono::milliseconds kCallbackLeaveTimeout{kCallbackAnswerTimeoutMs + 1000};
constexpr std::uint32_t kMidiLockTimeoutMs = 10000;
/** The proxy holds the automation queue's lock only while it takes the entries: a short wait is enough. */
constexpr std::uint32_t kAutomationLockTimeoutMs = 100;
/** The block's semaphore 11 guards the automation queue. */
constexpr int kAutomationQueueLock = kReserved11;
/** After a failed load the sole instance gives the proxy this long before the process ends. */
constexpr auto kLoadFailureGrace = std::chrono::seconds{5};
/** audioMasterSizeWindow: the proxy's window adds its own title strip. */
constexpr std::int32_t kEditorStripHeight = 34;
constexpr VstInt32 kLastAnsweredOpcode = 48;
/** A canDo text is read up to here; the block's field cuts it further. */
constexpr std::size_t kCanDoTextLimit = 256;
constexpr std::size_t kPluginTextScratch = 512;

constexpr VstInt32 kUniqueIdEmux = fourCharId('E', 'M', 'U', 'X');
constexpr VstInt32 kUniqueIdDr008 = fourCharId('D', '0', '0', '8');
constexpr std::string_view kDr008File = "DR-008.so";
constexpr std::string_view kShellFilePrefix = "WAVES";
constexpr std::string_view kNoUpdateDisplayPrefix = "VESSANT";

/** The effect of an ended instance keeps this in its second reserved field: never a live instance. */
constexpr VstIntPtr kEndedInstance = 1;

static_assert(kHostCanDoTexts.size() == block::kHostCanDo.count);

/** Effects whose instance ended without effClose and that may not be closed (a worker or a callback still
    runs in the plug-in, or the block asks for DIRTY_CLOSE because closing it crashes): they are kept for
    the process's life, never freed under the plug-in. Never freed itself: it outlives static destructors. */
std::mutex keptEffectsLock;
auto* const keptEffects = new std::vector<AEffect*>;
/** Instances left running for a worker or a callback that does not leave them; never freed. */
auto* const abandonedSessions = new std::vector<HostSession*>; // guarded by keptEffectsLock

std::recursive_mutex instanceLock;
std::vector<HostSession*> liveSessions; // guarded by instanceLock
HostSession* currentSession = nullptr;  // guarded by instanceLock
std::atomic<HostSession*> loadingSession{nullptr};

/** Marks the instance whose plug-in entry runs, so that the entry's callbacks reach it. */
class LoadingScope {
public:
    explicit LoadingScope(HostSession* session) : previous(loadingSession.exchange(session)) {}
    ~LoadingScope() { loadingSession.store(previous); }
    LoadingScope(const LoadingScope&) = delete;
    LoadingScope& operator=(const LoadingScope&) = delete;

private:
    HostSession* previous;
};

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::size_t afterLastSeparator(std::string_view path) {
    const auto separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? 0 : separator + 1;
}

std::string upperCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

/** The plug-in's file name without its library ending: what stands for a plug-in that names nothing. */
std::string pluginFileStem(std::string path) {
    for (std::string_view ending : {".so", ".dll"}) {
        if (endsWith(path, ending)) {
            path.resize(path.size() - ending.size());
            break;
        }
    }
    return path.substr(afterLastSeparator(path));
}

/** A plug-in text answered into a zeroed scratch area far larger than the interface allows, then cut at
    its terminator: a plug-in that writes too much never writes into the block. */
std::string askPluginText(AEffect* effect, VstInt32 opcode) {
    if (effect == nullptr || effect->dispatcher == nullptr) return {};
    std::array<char, kPluginTextScratch> scratch{};
    effect->dispatcher(effect, opcode, 0, 0, scratch.data(), 0.0f);
    return std::string(scratch.data(), strnlen(scratch.data(), scratch.size() - 1));
}

std::int32_t truncateToInt32(double value) {
    if (!std::isfinite(value)) return 0;
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(value, low, high));
}

} // namespace

HostSession::HostSession() {
    // Placeholder views of one channel and four frames: the audio loop has valid views before the first
    // mapping, and a plug-in that uses more channels than they hold is never processed on them.
    auto placeholders = std::make_unique<AudioViews>();
    placeholders->floatIn = std::make_shared<AudioSide<float>>(nullptr, 1, 4);
    placeholders->floatOut = std::make_shared<AudioSide<float>>(nullptr, 1, 4);
    placeholders->doubleIn = std::make_shared<AudioSide<double>>(nullptr, 1, 4);
    placeholders->doubleOut = std::make_shared<AudioSide<double>>(nullptr, 1, 4);
    currentViews.store(placeholders.get());
    viewGenerations.push_back(std::move(placeholders));

    // The MIDI hand-over's list and records exist before the first cycle: the cycle allocates nothing.
    midiEventList = std::make_unique<std::byte[]>(midiEventListBytes());
    new (midiEventList.get()) VstEvents{};
    midiEvents = std::make_unique<VstMidiEvent[]>(block::kQueueLength);
    for (std::uint32_t i = 0; i < block::kQueueLength; ++i) {
        midiEvents[i] = VstMidiEvent{};
        midiEvents[i].deltaFrames = block::kEmptyEntry;
    }

    std::lock_guard lock(instanceLock);
    liveSessions.push_back(this);
    currentSession = this;
}

HostSession::~HostSession() {
    // Every path that frees an instance has stopped its workers and waited for its callbacks (dispose());
    // this is the last guard.
    const bool isStopped = stopThreads();
    const bool isLeft = withdraw(kCallbackLeaveTimeout);
    if (!isLeft) printDiagnostic("\nkestrun: an instance is freed with a callback of its plug-in inside it\n");
    // The plug-in's editor closes before the plug-in does; the windows go to the display to be deleted.
    retireEditorWindows(isStopped && isLeft);
    if (AEffect* effect = effectRecord.load()) {
        // A new instance may come to live at this address; the old effect must never reach it.
        effect->resvd2 = kEndedInstance;
        closeUnclosedEffect(*effect, isStopped && isLeft);
    }
    if (library != nullptr) {
        if (LoadedLibraryCache* cache = LoadedLibraryCache::existing()) cache->removeUser(library);
    }
    closeSemaphores();
    sharedBlock.reset();
    blockMemory.close();
}

void HostSession::closeUnclosedEffect(AEffect& effect, bool isIdle) {
    // An instance ended without effClose (the end request, the DAW gone, a refused start): the plug-in is
    // closed here, on the main thread, once nothing else of the instance runs in it.
    const bool isDirtyClose = sharedBlock && sharedBlock->get(block::kDirtyClose) != 0;
    if (isIdle && !isDirtyClose && effect.dispatcher != nullptr) {
        std::unique_lock life(effectLifeLock);
        effectRecord.store(nullptr);
        try {
            effect.dispatcher(&effect, effClose, 0, 0, nullptr, 0.0f);
        } catch (...) {
            printDiagnostic("\nkestrun: the plug-in of " + commandLineText + " failed to close\n");
        }
        return;
    }
    std::lock_guard lock(keptEffectsLock);
    keptEffects->push_back(&effect);
}

void HostSession::dispose(HostSession* session) {
    if (session == nullptr) return;
    if (session->stopThreads() && session->withdraw(kCallbackLeaveTimeout)) {
        delete session;
        return;
    }
    printDiagnostic("\nkestrun: a worker or a callback of " + session->commandLine() +
                    " does not end; the instance is left to the end of the process\n");
    session->abandon();
    std::lock_guard lock(keptEffectsLock);
    abandonedSessions->push_back(session);
}

bool HostSession::withdraw(std::chrono::milliseconds timeout) {
    abandon();
    std::unique_lock lock(callbackLeaveMutex);
    return callbackLeft.wait_for(lock, timeout, [this] { return callbacksInside.load() == 0; });
}

HostSession::CallbackScope::CallbackScope(const AEffect* effect) {
    std::lock_guard lock(instanceLock);
    HostSession* target = nullptr;
    if (effect != nullptr && effect->resvd2 != 0) {
        target = reinterpret_cast<HostSession*>(effect->resvd2);
    } else {
        target = loadingSession.load();
        if (target == nullptr) target = currentSession;
    }
    // Counted while the instance is on the list: its end takes it off before it waits for the count.
    if (target == nullptr ||
        std::find(liveSessions.begin(), liveSessions.end(), target) == liveSessions.end())
        return;
    held = target;
    held->callbacksInside.fetch_add(1);
}

HostSession::CallbackScope::~CallbackScope() {
    if (held == nullptr) return;
    // Under the instance's own lock: once its end sees the count drop to 0 it may free the instance.
    std::lock_guard lock(held->callbackLeaveMutex);
    if (held->callbacksInside.fetch_sub(1) == 1) held->callbackLeft.notify_all();
}

void HostSession::abandon() {
    std::lock_guard lock(instanceLock);
    liveSessions.erase(std::remove(liveSessions.begin(), liveSessions.end(), this), liveSessions.end());
    if (currentSession == this) currentSession = nullptr;
}

std::vector<HostSession*> HostSession::liveInstances() {
    std::lock_guard lock(instanceLock);
    return liveSessions;
}

HostSession* HostSession::current() {
    std::lock_guard lock(instanceLock);
    return currentSession;
}

int HostSession::liveCount() {
    std::lock_guard lock(instanceLock);
    return static_cast<int>(liveSessions.size());
}

bool HostSession::isLive(const HostSession* session) {
    std::lock_guard lock(instanceLock);
    return std::find(liveSessions.begin(), liveSessions.end(), session) != liveSessions.end();
}

HostSession* HostSession::callbackTarget() {
    if (HostSession* loading = loadingSession.load()) return loading;
    return current();
}

void HostSession::setCommandLine(const std::string& text) {
    commandLineText = text;
}

bool HostSession::openBlock() {
    // Nothing is opened under a name that is not one the proxy gives its block.
    if (!request::isBlockName(commandLineText) || !blockMemory.open(commandLineText, block::kSize)) {
        platform::showMessage("Failed to open data structures", kHostCaption);
        return false;
    }
    sharedBlock.emplace(blockMemory.data());
    SharedPluginBlock& b = *sharedBlock;
    dawPid = b.get(block::kDawProcessId);
    // Known by its start time too, so that a process that takes over the number is never taken for it.
    dawIdentity = platform::identify(dawPid);
    b.set(block::kBlockFrames, kStartFrames);
    b.set(block::kMaxBlockSize, kStartFrames);
    b.set(block::kLoaded, 0);
    b.set(block::kHostStarted, 1);
    b.set(block::kHostProcessId, platform::currentProcessId());
    processLevels = {b.get(block::kProcessLevel), processLevels[0], processLevels[1]};
    resetTimeInfo();
    for (std::uint32_t i = 0; i < block::kQueueLength; ++i)
        b.setElement(block::kMidiInDelta, i, block::kEmptyEntry);
    // The OLE start of some plug-ins' main thread has nothing to stand for here.
    blockFrames.store(kStartFrames);
    return true;
}

void HostSession::resetTimeInfo() {
    VstTimeInfo& info = timeInfos[0];
    info = VstTimeInfo{};
    info.sampleRate = 44100.0;
    info.tempo = 120.0;
    info.timeSigNumerator = 4;
    info.timeSigDenominator = 4;
    // A plain number, not one of the frame-rate codes: what the proxy's side has always been given.
    info.smpteFrameRate = 44100;
}

void HostSession::openSemaphores() {
    // Named after the validated command line, which is the name the proxy wrote into the block.
    for (int i = 0; i < kSemaphoreCount; ++i) {
        const std::string name = semaphoreName(i, commandLineText);
        auto opened = std::make_unique<NamedSemaphore>();
        if (opened->open(name)) {
            semaphores[static_cast<std::size_t>(i)] = std::move(opened);
        } else {
            platform::showMessage("ERROR! Failed to open " + name +
                                      ", error is: " + std::to_string(opened->errorCode()),
                                  kBridgeCaption);
        }
    }
}

void HostSession::closeSemaphores() {
    for (auto& s : semaphores)
        s.reset();
}

NamedSemaphore* HostSession::semaphore(int index) const {
    if (index < 0 || index >= kSemaphoreCount) return nullptr;
    return semaphores[static_cast<std::size_t>(index)].get();
}

void HostSession::releaseSemaphore(int index) {
    if (NamedSemaphore* s = semaphore(index)) s->release();
}

bool HostSession::prepare() {
    SharedPluginBlock& b = *sharedBlock;
    const std::string path = b.text(block::kPluginPath);
    // The proxy always sends an absolute path; any other would be looked up in the loader's own folders.
    if (path.empty() || path.front() != '/') {
        platform::showMessage("Plugin path is invalid!", kHostCaption);
        answerFailedStart();
        return false;
    }
    // The file name is known before the plug-in can ask anything: a shell is one from its first call.
    fileNameUpper = upperCase(path.substr(afterLastSeparator(path)));
    if (fileNameUpper.starts_with(kShellFilePrefix)) shellFlag.store(true);
    openSemaphores();
    startHostWatch();
    NamedSemaphore* started = semaphore(kHostStartedSignal);
    if (started == nullptr || started->release() != NamedSemaphore::kTaken)
        platform::showMessage("semaphore[ kestruninit ]->release() failed", kBridgeCaption);
    if (!loadPlugin()) {
        // The heartbeat waits on these semaphores: it ends before they are closed.
        if (stopThreads()) closeSemaphores();
        return false;
    }
    b.set(block::kLoaded, 1);
    findSettingsFile();
    publishEffectRecord();
    semaphores[static_cast<std::size_t>(kHostStartedSignal)].reset();
    // No console is ever opened for a plug-in here: its output goes to the host's standard output.
    return true;
}

bool HostSession::loadPlugin() {
    SharedPluginBlock& b = *sharedBlock;
    const std::string path = b.text(block::kPluginPath);
    const std::string folder = path.substr(0, afterLastSeparator(path));
    std::error_code error;
    std::filesystem::current_path(folder, error);
    if (error) platform::showMessage("Failed to set directory", kHostCaption);
    // There is no DLL directory to set: the loader takes a library's dependencies from its own run path.
    if (path.size() > kDr008File.size() && endsWith(path, kDr008File))
        b.set(block::kEffectUniqueId, kUniqueIdDr008);

    LoadedLibraryCache& cache = LoadedLibraryCache::process();
    RkVSTLibrary* loaded = cache.find(path);
    std::unique_ptr<RkVSTLibrary> made;
    if (loaded == nullptr) {
        made = std::make_unique<RkVSTLibrary>(path, &audioMasterEntry);
        loaded = made.get();
        if (!made->isLoaded())
            printDiagnostic("\nkestrun: cannot load " + path + ": " + made->loadError() + "\n");
    }

    AEffect* created = nullptr;
    if (loaded->isBridgingLoader()) {
        // A copy of the bridging loader is no plug-in; the proxy learns that the host reported it.
        b.set(block::kHostReportedLoadFailure, 1);
        printDiagnostic("\nkestrun: " + path + " is a bridging loader, not a plug-in\n");
    } else if (loaded->hasEntry()) {
        LoadingScope scope(this);
        created = loaded->createEffect();
    }
    // Only a library that did load is kept; a failed path may load later.
    if (made && made->isLoaded()) loaded = cache.add(std::move(made), b.get(block::kDirtyClose) == 0);

    if (created != nullptr && created->magic != kEffectMagic) {
        // Not an effect record: nothing in it can be trusted.
        printDiagnostic("\nkestrun: " + path + " gave a record that is not an effect\n");
        created = nullptr;
    }
    if (created != nullptr && created->uniqueID == kUniqueIdEmux && created->dispatcher != nullptr) {
        askPluginText(created, effGetEffectName);
        created->dispatcher(created, effOpen, 0, 0, nullptr, 0.0f);
    }
    if (created != nullptr) {
        created->resvd2 = reinterpret_cast<VstIntPtr>(this);
        effectRecord = created;
        library = loaded;
        cache.addUser(library);
        return true;
    }
    answerFailedStart();
    // Other instances of a shared host are not held up; a sole instance gives the proxy its time.
    if (liveCount() <= 1) std::this_thread::sleep_for(kLoadFailureGrace);
    return false;
}

bool HostSession::start() {
    if (!sharedBlock || !prepare()) return false;
    SharedPluginBlock& b = *sharedBlock;
    const std::string proxyVersion = b.text(block::kVersionText);
    if (proxyVersion != kBridgeVersionText) {
        platform::showMessage(std::string("\nVersion mismatch!\nKestrun: ") + kBridgeVersionText +
                                  " \nProxy: " + proxyVersion + " \nPlease reinstall Corvala!",
                              kVersionWarningCaption);
    }
    getEffectName();
    if (effectRecord != nullptr) getVendorString();
    // The audio thread starts later, on the first effOpen.
    startRequestThreads();
    NamedSemaphore* started = semaphore(kPluginStartedSignal);
    if (started == nullptr || started->release() != NamedSemaphore::kTaken)
        platform::showMessage("semaphore[ plugininit ]->release() failed!", kBridgeCaption);
    semaphores[static_cast<std::size_t>(kPluginStartedSignal)].reset();
    isStartAnswered = true;
    return true;
}

void HostSession::answerFailedStart() {
    if (!sharedBlock || isStartAnswered) return;
    isStartAnswered = true;
    sharedBlock->set(block::kLoaded, 0);
    auto& started = semaphores[static_cast<std::size_t>(kPluginStartedSignal)];
    if (!started) {
        auto opened = std::make_unique<NamedSemaphore>();
        if (opened->open(semaphoreName(kPluginStartedSignal, commandLineText))) started = std::move(opened);
    }
    // The proxy has seen the host start (its byte is set) and would otherwise wait its full 300 s.
    if (started) started->release();
}

void HostSession::publishNumbers(const AEffect& record) {
    SharedPluginBlock& b = *sharedBlock;
    b.set(block::kEffectFlags, record.flags);
    b.set(block::kEffectUniqueId, record.uniqueID);
    b.set(block::kEffectInitialDelay, record.initialDelay);
    b.set(block::kEffectIoRatio, record.ioRatio);
    b.set(block::kEffectOffQualities, record.offQualities);
    b.set(block::kEffectRealQualities, record.realQualities);
    b.set(block::kEffectInputs, record.numInputs);
    b.set(block::kEffectOutputs, record.numOutputs);
    b.set(block::kEffectParameters, record.numParams);
    b.set(block::kEffectPrograms, record.numPrograms);
    b.set(block::kEffectVersion, record.version);
}

void HostSession::publishEffectRecord() {
    const AEffect* effect = effectRecord.load();
    if (effect == nullptr || !sharedBlock) return;
    publishNumbers(*effect);
    sharedBlock->set(block::kEffectMagic, effect->magic);
    static_assert(sizeof(AEffect::future) == block::kEffectReserved.size);
    sharedBlock->write(block::kEffectReserved, effect->future);
}

void HostSession::getEffectName() {
    if (!sharedBlock) return;
    std::string name = askPluginText(effectRecord.load(), effGetEffectName);
    if (name.size() < 2) name = pluginFileStem(sharedBlock->text(block::kPluginPath));
    sharedBlock->setText(block::kEffectName, name);
}

void HostSession::getVendorString() {
    if (!sharedBlock || effectRecord == nullptr) return;
    sharedBlock->setText(block::kPluginVendor, askPluginText(effectRecord.load(), effGetVendorString));
}

bool HostSession::releaseSessionResources() {
    const bool isStopped = stopThreads();
    retireEditorWindows(isStopped);
    if (isStopped) {
        inputArrangementBuffer.reset();
        outputArrangementBuffer.reset();
        getChunkBuffer.reset();
        setChunkCopy.clear();
        // The shared audio buffers go with their views; their names are removed.
        std::lock_guard mapping(viewMappingLock);
        viewGenerations.clear();
        currentViews.store(nullptr);
    }
    if (const std::uint64_t dropped = midiOutDropped.load(); dropped > 0)
        printDiagnostic("\nkestrun: " + std::to_string(dropped) + " MIDI events of " + commandLineText +
                        " did not fit the MIDI output queue\n");
    // The proxy's end request (or a request the stop cut short) is answered only now, with its number.
    if (sharedBlock && pendingRequestId) sharedBlock->set(block::kDispatcherAnswerId, *pendingRequestId);
    pendingRequestId.reset();
    releaseSemaphore(kDispatcherDone);
    if (isStopped) closeSemaphores();
    // A DAW that crashed or was killed never removes what it made for the instance; its marks died with it.
    if (!dawIdentity || !platform::isAlive(*dawIdentity)) removeInstanceObjects(commandLineText);
    return isStopped;
}

bool HostSession::isPerformanceMode() const {
    return sharedBlock->get(block::kPerformanceMode) != 0;
}

bool HostSession::forwardCallback(std::int32_t opcode, std::int32_t index, std::int32_t value, float opt) {
    std::lock_guard lock(callbackLock);
    NamedSemaphore* posted = semaphore(kCallbackPosted);
    NamedSemaphore* done = semaphore(kCallbackDone);
    if (!sharedBlock || posted == nullptr || done == nullptr) return false;
    SharedPluginBlock& b = *sharedBlock;
    b.set(block::kCallbackOpcode, opcode);
    b.set(block::kCallbackIndex, index);
    b.set(block::kCallbackValue, value);
    b.set(block::kCallbackOpt, opt);
    return awaitCallbackAnswer(*done, postCallback(*posted), kCallbackAnswerTimeoutMs);
}

void HostSession::signalCallback(std::uint32_t milliseconds) {
    NamedSemaphore* posted = semaphore(kCallbackPosted);
    NamedSemaphore* done = semaphore(kCallbackDone);
    if (!sharedBlock || posted == nullptr || done == nullptr) return;
    awaitCallbackAnswer(*done, postCallback(*posted), milliseconds);
}

std::int32_t HostSession::postCallback(NamedSemaphore& posted) {
    callbackCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(callbackCounter) + 1u);
    sharedBlock->set(block::kCallbackRequestId, callbackCounter);
    posted.release();
    return callbackCounter;
}

bool HostSession::awaitCallbackAnswer(NamedSemaphore& done, std::int32_t id, std::uint32_t milliseconds) {
    using Clock = std::chrono::steady_clock;
    const bool isUnlimited = milliseconds == NamedSemaphore::kInfinite;
    const auto deadline = Clock::now() + std::chrono::milliseconds{isUnlimited ? 0 : milliseconds};
    for (;;) {
        std::uint32_t slice = kUnlimitedCallbackSliceMs;
        if (!isUnlimited) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            slice = static_cast<std::uint32_t>(left.count());
        }
        const std::int32_t waited = done.wait(slice);
        if (waited == NamedSemaphore::kFailed) {
            std::fflush(stdout);
            return true;
        }
        // An answer the channel gave up on earlier may come in first: only this callback's own counts.
        if (waited == NamedSemaphore::kTaken) {
            if (sharedBlock->get(block::kCallbackAnswerId) == id) return true;
            continue;
        }
        // Nobody is left to answer once the instance stops (the proxy ends its callback thread before it
        // ends the instance) or the DAW is gone.
        if (isUnlimited && (isEnding.load() || stopAudio.load() || stopDispatcher.load() || !dawIdentity ||
                            !platform::isAlive(*dawIdentity)))
            return false;
    }
}

bool HostSession::queueAutomation(std::int32_t type, std::int32_t index, float value) {
    if (!sharedBlock) return false;
    NamedSemaphore* queueLock = semaphore(kAutomationQueueLock);
    // The proxy takes the entries and resets the count under this lock, so an append never falls between
    // the two: no entry is lost or replayed twice. A lock the proxy keeps is passed over after a short wait.
    const bool isLocked =
        queueLock != nullptr && queueLock->wait(kAutomationLockTimeoutMs) == NamedSemaphore::kTaken;
    const bool isQueued = sharedBlock->appendAutomation(type, index, value);
    if (isLocked) queueLock->release();
    return isQueued;
}

void HostSession::queueMidiOut(const VstEvents* events) {
    if (!sharedBlock || events == nullptr) return;
    SharedPluginBlock& b = *sharedBlock;
    if (b.get(block::kMidiOutputSent) == 0) b.set(block::kMidiOutputSent, 1);
    NamedSemaphore* queueLock = semaphore(kMidiOutLock);
    // A lock the proxy never gives back is passed over, but never released by the side that did not take it.
    const bool isLocked =
        queueLock != nullptr && queueLock->wait(kMidiLockTimeoutMs) == NamedSemaphore::kTaken;
    std::uint64_t dropped = 0;
    for (VstInt32 i = 0; i < events->numEvents; ++i) {
        const VstEvent* event = events->events[i];
        if (event == nullptr || event->type != kVstMidiType) continue;
        const std::int32_t count = b.get(block::kMidiOutCount);
        // The queue holds and counts all 512 entries; an event beyond them (or behind a corrupt count) is
        // counted, never written over the last one.
        if (count < 0 || count >= static_cast<std::int32_t>(block::kQueueLength)) {
            ++dropped;
            continue;
        }
        const auto at = static_cast<std::uint32_t>(count);
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        b.setElement(block::kMidiOutByte0, at, static_cast<std::uint8_t>(midi->midiData[0]));
        b.setElement(block::kMidiOutByte1, at, static_cast<std::uint8_t>(midi->midiData[1]));
        b.setElement(block::kMidiOutByte2, at, static_cast<std::uint8_t>(midi->midiData[2]));
        b.setElement(block::kMidiOutDelta, at, midi->deltaFrames);
        b.set(block::kMidiOutCount, count + 1);
    }
    if (isLocked) queueLock->release();
    if (dropped > 0) midiOutDropped.fetch_add(dropped);
}

void HostSession::shiftCycleHistory() {
    if (!sharedBlock) return;
    processLevels = {sharedBlock->get(block::kProcessLevel), processLevels[0], processLevels[1]};
    timeInfos[2] = timeInfos[1];
    timeInfos[1] = timeInfos[0];
    sharedBlock->read(block::kTimeInfo, &timeInfos[0]);
}

VstIntPtr HostSession::queueEditGesture(std::int32_t type, VstInt32 index, float opt) {
    SharedPluginBlock& b = *sharedBlock;
    if (b.get(block::kSluggishGuiFix) != 0 || b.get(block::kLoaded) == 0) return 0;
    queueAutomation(type, index, opt);
    // The gesture's type is its own callback opcode (0, 43, 44).
    if (b.get(block::kIntegratedMode) != 0 && b.get(block::kLegacyIntegratedMode) == 0)
        forwardCallback(type, 0, 0, 0.0f);
    return 1;
}

VstIntPtr HostSession::copyHostText(block::TextField field, void* ptr) const {
    if (ptr == nullptr) return 0;
    std::string text = sharedBlock->text(field);
    if (text.empty()) text = "?";
    // The plug-in's buffer holds kVstMaxVendorStrLen (= kVstMaxProductStrLen) bytes by the interface.
    static_assert(kVstMaxVendorStrLen == kVstMaxProductStrLen);
    const std::size_t n = std::min<std::size_t>(text.size(), kVstMaxVendorStrLen - 1);
    auto* out = static_cast<char*>(ptr);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return 1;
}

VstIntPtr HostSession::canDo(const char* text) {
    if (text == nullptr) return 0;
    const std::string asked(text, strnlen(text, kCanDoTextLimit));
    // Each comparison runs over the asked text's length: a leading part of an entry matches that entry.
    const auto matches = [&](std::string_view entry) {
        return entry.size() >= asked.size() && entry.compare(0, asked.size(), asked) == 0;
    };
    // The empty text is a leading part of everything; it goes to the table's first entry.
    if (!asked.empty()) {
        if (matches("supportShell")) shellFlag.store(true);
        if (matches("openFileSelector") || matches("editFile") || matches("closeFileSelector")) return 0;
    }
    SharedPluginBlock& b = *sharedBlock;
    for (std::uint32_t i = 0; i < kHostCanDoTexts.size(); ++i) {
        if (!matches(kHostCanDoTexts[i])) continue;
        if (asked == "hasCockosExtensions" || asked == "hasCockosViewAsConfig") return 0;
        return b.element(block::kHostCanDo, i);
    }
    std::lock_guard lock(callbackLock); // the answer is read before another request takes the channel
    b.setText(block::kPluginCanDoText, asked);
    forwardCallback(audioMasterCanDo, 0, 0, 0.0f);
    return b.get(block::kCallbackResult);
}

VstIntPtr HostSession::hostCallback(AEffect* calling, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                    void* ptr, float opt) {
    if (!sharedBlock) return 0;
    SharedPluginBlock& b = *sharedBlock;
    b.set(block::kLastCallbackOpcode, opcode);
    if (opcode > kLastAnsweredOpcode) return 0;
    const int history = isPerformanceMode() ? 1 : 0;
    switch (opcode) {
    case audioMasterAutomate:
        return queueEditGesture(audioMasterAutomate, index, opt);
    case audioMasterBeginEdit:
        return queueEditGesture(audioMasterBeginEdit, index, opt);
    case audioMasterEndEdit:
        return queueEditGesture(audioMasterEndEdit, index, opt);
    case audioMasterVersion:
        return b.get(block::kHostVstVersion);
    case audioMasterCurrentId: {
        const std::int32_t id = b.get(block::kHostUniqueId);
        const AEffect* own = effectRecord.load();
        const AEffect* record = own != nullptr ? own : calling;
        if (id != 0 && record != nullptr) publishNumbers(*record);
        return id;
    }
    case audioMasterPinConnected: {
        if (index < 0 || index >= static_cast<VstInt32>(block::kInputPinConnected.count)) return 0;
        const auto pin = static_cast<std::uint32_t>(index);
        if (value == 0) return b.element(block::kInputPinConnected, pin);
        if (value == 1) return b.element(block::kOutputPinConnected, pin);
        return 0;
    }
    case audioMasterWantMidi:
        b.set(block::kWantEventsPending, 1);
        b.set(block::kWantEventsArgument, static_cast<std::int32_t>(value));
        return 1;
    case audioMasterGetTime:
        return reinterpret_cast<VstIntPtr>(&timeInfos[static_cast<std::size_t>(history)]);
    case audioMasterProcessEvents:
        queueMidiOut(static_cast<const VstEvents*>(ptr));
        return 1;
    case audioMasterSetTime: {
        std::lock_guard lock(callbackLock); // the channel serves one request at a time
        b.set(block::kCallbackOpcode, audioMasterSetTime);
        if (ptr != nullptr) b.write(block::kTimeInfo, ptr);
        b.set(block::kCallbackResult, static_cast<std::int32_t>(value));
        signalCallback(NamedSemaphore::kInfinite);
        return 0;
    }
    case audioMasterTempoAt: {
        const std::int32_t tempo =
            truncateToInt32(timeInfos[static_cast<std::size_t>(history)].tempo * 10000.0);
        b.set(block::kCallbackResult, tempo);
        return tempo;
    }
    case audioMasterIOChanged: {
        const AEffect* record = calling != nullptr ? calling : effectRecord.load();
        if (record != nullptr) {
            const auto update = [&](block::Int32Field field, std::int32_t v) {
                if (b.get(field) != v) b.set(field, v);
            };
            update(block::kEffectInputs, record->numInputs);
            update(block::kEffectOutputs, record->numOutputs);
            update(block::kEffectInitialDelay, record->initialDelay);
            update(block::kEffectParameters, record->numParams);
            update(block::kEffectPrograms, record->numPrograms);
        }
        b.set(block::kIoChanged, 1);
        return 1;
    }
    case audioMasterNeedIdle:
        if (b.get(block::kUseDeprecatedOpcodes) == 0) return 0;
        b.set(block::kNeedIdle, 1);
        return 1;
    case audioMasterSizeWindow:
        editorWidth.store(index);
        editorHeight.store(static_cast<std::int32_t>(value));
        forwardCallback(audioMasterSizeWindow, index, static_cast<std::int32_t>(value) + kEditorStripHeight,
                        0.0f);
        // The panel follows on the main thread, as a size message of its own, outside the plug-in's call.
        {
            auto follow = [this] {
                if (HostSession::isLive(this)) layoutPanel();
            };
            RkApp* app = RkApp::instance();
            if (app != nullptr && !app->isMainThread()) {
                app->postTask(std::move(follow));
            } else if (HostDisplay* display = HostDisplay::existing()) {
                display->connection().post(std::move(follow));
            }
        }
        return 1;
    case audioMasterGetSampleRate: {
        float rate = b.get(block::kSampleRate);
        if (rate == 0.0f) {
            b.set(block::kSampleRate, kFallbackSampleRate);
            rate = kFallbackSampleRate;
        }
        lastSampleRate.store(rate);
        return truncateToInt32(rate);
    }
    case audioMasterGetBlockSize:
        return blockFrames.load();
    case audioMasterGetInputLatency:
    case audioMasterGetOutputLatency: {
        const block::Int32Field field =
            opcode == audioMasterGetInputLatency ? block::kInputLatency : block::kOutputLatency;
        const std::int32_t latency = b.get(field);
        if (latency == -1) return 0;
        b.set(field, -1); // the proxy refreshes it from the DAW when it finds -1
        return latency;
    }
    case audioMasterGetCurrentProcessLevel:
        return processLevels[static_cast<std::size_t>(history)];
    case audioMasterGetAutomationState: {
        std::lock_guard lock(callbackLock);
        b.set(block::kCallbackResult, 0);
        b.set(block::kCallbackOpcode, audioMasterGetAutomationState);
        signalCallback(kRoundTripTimeoutMs);
        return 0;
    }
    case audioMasterOfflineStart:
    case audioMasterOfflineRead:
    case audioMasterOfflineWrite:
        platform::showMessage(
            "\nAudiomaster opcode " + std::to_string(opcode) +
                " not implemented, please report, refering the host and the plugin you are using.",
            kHostCaption);
        return 0;
    case audioMasterOfflineGetCurrentPass:
    case audioMasterOfflineGetCurrentMetaPass: {
        std::lock_guard lock(callbackLock);
        b.set(block::kCallbackOpcode, opcode);
        b.set(block::kCallbackResult, 0);
        signalCallback(kRoundTripTimeoutMs);
        return b.get(block::kCallbackResult);
    }
    case audioMasterGetVendorString:
        return copyHostText(block::kHostVendor, ptr);
    case audioMasterGetProductString:
        return copyHostText(block::kHostProduct, ptr);
    case audioMasterGetVendorVersion:
        return b.get(block::kHostVendorVersion);
    case audioMasterCanDo:
        return canDo(static_cast<const char*>(ptr));
    case audioMasterGetLanguage:
        return b.get(block::kHostLanguage);
    case audioMasterGetDirectory: {
        directoryText.fill('\0');
        const std::string directory = platform::currentDirectory();
        std::memcpy(directoryText.data(), directory.data(),
                    std::min(directory.size(), directoryText.size() - 1));
        return reinterpret_cast<VstIntPtr>(directoryText.data());
    }
    case audioMasterUpdateDisplay:
        if (!fileNameUpper.starts_with(kNoUpdateDisplayPrefix)) b.set(block::kUpdateDisplay, 1);
        return 0;
    default:
        return 0;
    }
}

} // namespace bridge
