// The proxy's link to its auxiliary host over its life: the callback thread that performs the real
// plug-in's host calls on the DAW, the heartbeat that notices a crashed host, and the end of the link.
#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedDataBuffer.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "bridge/ipc/StaleObjects.h"
#include "bridge/ipc/ThreadBase.h"
#include "bridge/library/ProxyEffect.h"
#include "bridge/library/SettingsFile.h"
#include "platform/system/Priority.h"
#include "platform/system/Process.h"
#include "platform/vst2/AEffEditor.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace bridge {

/** What the callback thread uses of the link, held by the thread itself: a mapping of the block and
    handles on semaphores 2 and 3 of its own, and its stop flag. A thread that a DAW call holds past the
    proxy's destruction keeps them, so that it ends without touching the freed proxy; the proxy's own
    objects still remove the names. */
struct ProxyEffect::CallbackLink {
    RkSharedMemory memory;
    std::optional<SharedPluginBlock> block;
    NamedSemaphore posted;
    NamedSemaphore done;
    std::atomic<bool> stop{false};
};

/** A worker of the proxy whose body is one of the proxy's loops. */
class ProxyThread : public ThreadBase {
public:
    ProxyThread(ProxyEffect& proxy, std::string name, std::function<void()> body)
        : ThreadBase(&proxy), loop(std::move(body)) {
        setName(std::move(name));
    }

    /** Joins the thread for up to the time; a thread that does not end in time is handed its own object,
        which it frees once its body returns, never before. */
    static void stop(std::unique_ptr<ThreadBase> worker, std::chrono::milliseconds timeout) {
        if (!worker || worker->join(timeout)) return;
        // Every thread of the proxy is one of these.
        auto* thread = static_cast<ProxyThread*>(worker.get());
        std::lock_guard lock(thread->endLock);
        // A body that returned meanwhile touches nothing of its object any more: it goes with worker.
        if (!thread->hasEnded) thread->self.reset(static_cast<ProxyThread*>(worker.release()));
    }

protected:
    void run() override {
        loop();
        std::unique_ptr<ProxyThread> owned;
        {
            std::lock_guard lock(endLock);
            hasEnded = true;
            owned = std::move(self);
        }
        // Freed on its own thread after its body, under no lock of its own; the base touches only its
        // shared completion record from here on.
    }

private:
    std::function<void()> loop;
    std::mutex endLock;
    bool hasEnded = false;             // guarded by endLock
    std::unique_ptr<ProxyThread> self; // guarded by endLock: the object of a thread given up on
};

namespace {

constexpr std::uint32_t kHeartbeatTimeout = 10000;
constexpr int kHeartbeatMisses = 2;
constexpr std::uint32_t kEndRequestTimeout = 5000;
constexpr std::chrono::milliseconds kThreadJoinTimeout{15000};
/** How long a closing proxy waits for a host that is gone (or that it ended) to let go of its objects. */
constexpr std::chrono::milliseconds kGoneHostGrace{3000};

std::atomic<std::chrono::milliseconds::rep> threadJoinTimeoutMs{kThreadJoinTimeout.count()};

/** The stop flag of the callback link served on this thread; null on every other thread. */
thread_local const std::atomic<bool>* servedLinkStop = nullptr;

/** Unwinds a replay on the callback thread once its proxy is being destroyed. */
struct ProxyGoingAway {};

/** On the callback thread, after a DAW call: the DAW may have held the call while it destroyed the proxy,
    so nothing of the proxy is touched any more once the link is stopped. */
void leaveWhenStopped() {
    if (servedLinkStop != nullptr && servedLinkStop->load()) throw ProxyGoingAway{};
}

} // namespace

void ProxyEffect::setThreadJoinTimeout(std::chrono::milliseconds timeout) {
    threadJoinTimeoutMs = timeout.count();
}

void ProxyEffect::startCallbackThread() {
    auto link = std::make_shared<CallbackLink>();
    if (!link->memory.open(blockNameText, block::kSize) ||
        !link->posted.open(semaphoreName(kCallbackPosted, blockNameText)) ||
        !link->done.open(semaphoreName(kCallbackDone, blockNameText)))
        return;
    link->block.emplace(link->memory.data());
    callbackLink = link;
    // The body moves the link out of the thread object: the link goes when the thread ends, also when the
    // thread object is given up.
    callbackThread = std::make_unique<ProxyThread>(*this, "CorvalaCallback", [this, link]() mutable {
        const std::shared_ptr<CallbackLink> held = std::move(link);
        runCallbacks(*this, *held);
    });
    callbackThread->start();
    callbackThread->setPriority(platform::ThreadPriority::timeCritical);
}

void ProxyEffect::startHeartbeat() {
    if (pluginBlock == nullptr || pluginBlock->get(block::kCrashDetection) == 0 || heartbeatThread) return;
    heartbeatStop = false;
    heartbeatThread = std::make_unique<ProxyThread>(*this, "CorvalaHeartbeat", [this] { runHeartbeat(); });
    heartbeatThread->start();
}

void ProxyEffect::runCallbacks(ProxyEffect& proxy, CallbackLink& link) {
    servedLinkStop = &link.stop;
    SharedPluginBlock& b = *link.block;
    for (;;) {
        if (link.posted.wait(NamedSemaphore::kInfinite) != NamedSemaphore::kTaken) return;
        if (link.stop) return;
        const std::int32_t id = b.get(block::kCallbackRequestId);
        bool isReplayDue = false;
        try {
            isReplayDue = proxy.serveHostCallback(b);
        } catch (...) {
            // The host's answer stays what the block holds; the channel goes on.
        }
        // A DAW call may have held this thread while the proxy was destroyed: only the link from here on.
        if (link.stop) return;
        b.set(block::kCallbackAnswerId, id);
        link.done.release();
        if (!isReplayDue) continue;
        // Replayed once the host has its answer: the plug-in's call may come from inside a parameter request
        // of the DAW, which holds the parameter lock that the replay's own requests wait for.
        try {
            proxy.replayAutomation();
        } catch (const ProxyGoingAway&) {
            return;
        } catch (...) {
        }
    }
}

void ProxyEffect::setParameterAutomated(VstInt32 index, float value) {
    leaveWhenStopped();
    AudioEffectX::setParameterAutomated(index, value);
    leaveWhenStopped();
}

bool ProxyEffect::beginEdit(VstInt32 index) {
    leaveWhenStopped();
    const bool answer = AudioEffectX::beginEdit(index);
    leaveWhenStopped();
    return answer;
}

bool ProxyEffect::endEdit(VstInt32 index) {
    leaveWhenStopped();
    const bool answer = AudioEffectX::endEdit(index);
    leaveWhenStopped();
    return answer;
}

bool ProxyEffect::serveHostCallback(SharedPluginBlock& b) {
    using namespace block;
    const std::int32_t opcode = b.get(kCallbackOpcode);
    char text[256] = {};
    switch (opcode) {
    case audioMasterAutomate:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
        // The values travel in the automation queue. An open editor window replays them on the DAW's
        // interface thread; without one nothing else would, so this thread does.
        return !postToEditor(false);
    case audioMasterVersion: b.set(kHostVstVersion, getMasterVersion()); break;
    case audioMasterCurrentId: b.set(kCallbackValue, getCurrentUniqueId()); break;
    case audioMasterIdle: masterIdle(); break;
    case audioMasterWantMidi: callHost(audioMasterWantMidi); break;
    case audioMasterGetTime:
        if (const auto* time = reinterpret_cast<const VstTimeInfo*>(
                callHost(audioMasterGetTime, b.get(kCallbackIndex), b.get(kCallbackValue))))
            b.write(kTimeInfo, time, sizeof(VstTimeInfo));
        break;
    case audioMasterSetTime:
        b.read(kTimeInfo, &pendingTime);
        pendingTimeFilter = b.get(kCallbackResult);
        timePending = true;
        break;
    case audioMasterTempoAt:
        b.set(kCallbackResult, static_cast<std::int32_t>(callHost(audioMasterTempoAt, 0, b.get(kCallbackIndex))));
        break;
    case audioMasterIOChanged:
        b.set(kCallbackBoolResult, 0);
        syncEffectRecord();
        b.set(kCallbackBoolResult, ioChanged() ? 1 : 0);
        break;
    case audioMasterNeedIdle: b.set(kCallbackBoolResult, callHost(audioMasterNeedIdle) != 0 ? 1 : 0); break;
    case audioMasterSizeWindow:
        editorWidth = b.get(kCallbackIndex);
        editorHeight = b.get(kCallbackValue);
        // The DAW is asked from its interface thread, when the container's posted call runs there.
        if (b.get(kIntegratedMode) != 0) postToEditor(true);
        break;
    case audioMasterGetSampleRate:
        b.set(kSampleRate, static_cast<float>(callHost(audioMasterGetSampleRate)));
        break;
    case audioMasterGetInputLatency:
    case audioMasterGetOutputLatency:
    case audioMasterGetAutomationState:
    case audioMasterOfflineGetCurrentPass:
    case audioMasterOfflineGetCurrentMetaPass:
        b.set(kCallbackResult, static_cast<std::int32_t>(callHost(opcode)));
        break;
    case audioMasterGetCurrentProcessLevel: b.set(kProcessLevel, getCurrentProcessLevel()); break;
    case audioMasterGetVendorString:
        b.set(kCallbackBoolResult, getHostVendorString(text) ? 1 : 0);
        text[sizeof text - 1] = '\0';
        b.setText(kHostVendor, text);
        break;
    case audioMasterGetProductString:
        b.set(kCallbackBoolResult, getHostProductString(text) ? 1 : 0);
        text[sizeof text - 1] = '\0';
        b.setText(kHostProduct, text);
        break;
    case audioMasterGetVendorVersion: b.set(kHostVendorVersion, getHostVendorVersion()); break;
    case audioMasterCanDo: {
        const std::string asked = b.text(kPluginCanDoText);
        b.set(kCallbackResult, canHostDo(asked.c_str()) != 0 ? 1 : 0);
        break;
    }
    case audioMasterGetLanguage: b.set(kCallbackResult, getHostLanguage()); break;
    case audioMasterUpdateDisplay: b.set(kCallbackBoolResult, callHost(audioMasterUpdateDisplay) != 0 ? 1 : 0); break;
    default: break;
    }
    return false;
}

void ProxyEffect::setEditorWindowPost(EditorWindowPost* post) {
    std::lock_guard lock(editorPostLock);
    editorPost = post;
}

bool ProxyEffect::postToEditor(bool isResize) {
    std::lock_guard lock(editorPostLock);
    if (editorPost == nullptr) return false;
    if (isResize) return editorPost->postResize();
    editorPost->postReplay();
    return true;
}

void ProxyEffect::runHeartbeat() {
    NamedSemaphore* call = semaphore(kHeartbeatCall);
    NamedSemaphore* answer = semaphore(kHeartbeatAnswer);
    if (!call || !answer) return;
    int misses = 0;
    for (;;) {
        call->release();
        const std::int32_t result = answer->wait(kHeartbeatTimeout);
        if (heartbeatStop) return;
        if (result == NamedSemaphore::kTaken) {
            misses = 0;
            continue;
        }
        if (++misses < kHeartbeatMisses) continue;
        SharedPluginBlock& b = *pluginBlock;
        b.set(block::kDead, 1);
        if (!heartbeatGaveUp) {
            if (b.get(block::kLoaded) != 0)
                if (NamedSemaphore* done = semaphore(kDispatcherDone)) done->release();
            if (b.get(block::kStartWaitOver) == 0) {
                cEffect.magic = 0;
                if (NamedSemaphore* started = semaphore(kPluginStartedSignal)) started->release();
            }
            heartbeatGaveUp = true;
        }
        // Only objects whose owner is gone go: a host that hangs keeps what it holds.
        removeHostLeftovers(blockNameText, sharedHostPipeName(), std::chrono::milliseconds{0});
        return;
    }
}

void ProxyEffect::stopThreads() {
    const std::chrono::milliseconds timeout{threadJoinTimeoutMs.load()};
    // A thread that does not end in time still runs in its thread object: the thread frees it at its end.
    if (callbackThread && callbackLink) {
        callbackLink->stop = true;
        callbackLink->posted.release();
        ProxyThread::stop(std::move(callbackThread), timeout);
    }
    callbackLink.reset();
    if (heartbeatThread) {
        heartbeatStop = true;
        if (NamedSemaphore* answer = semaphore(kHeartbeatAnswer)) answer->release();
        ProxyThread::stop(std::move(heartbeatThread), timeout);
    }
}

void ProxyEffect::releaseInstance() {
    stopThreads();
    // A host of its own serves nobody else; a shared one refuses the instance itself.
    bool isHostGone = pluginBlock != nullptr && !hostIsAlive();
    if (ownHost && pluginBlock != nullptr && pluginBlock->get(block::kRunInExistingHost) == 0 &&
        platform::isAlive(*ownHost))
        isHostGone = platform::killProcess(*ownHost) || isHostGone;
    const std::string pipe = sharedHostPipeName();
    ownHost.reset();
    settings.reset();
    inputBuffers = {};
    outputBuffers = {};
    for (auto& semaphore : semaphores) semaphore.reset();
    pluginBlock = nullptr;
    blockView.reset();
    blockMemory.reset();
    if (!blockNameText.empty())
        removeHostLeftovers(blockNameText, pipe, isHostGone ? kGoneHostGrace : std::chrono::milliseconds{0});
    // The proxy outlives its instance for the process's life (the DAW holds its record): only the record stays.
    midiOutRecords.clear();
    midiOutRecords.shrink_to_fit();
    midiOutList.clear();
    midiOutList.shrink_to_fit();
    clearEffectRecord();
}

ProxyEffect::~ProxyEffect() {
    try {
        // The editor goes while the proxy it reads and posts through is whole; one the DAW left open is
        // closed as effEditClose would.
        if (editor != nullptr) {
            if (editor->isOpen()) editor->close();
            setEditorWindowPost(nullptr);
            delete editor;
            editor = nullptr;
        }
    } catch (...) {
    }
    // Whether the host is gone, or going because it was ended here, once the instance is released.
    bool isHostGone = false;
    std::string pipe;
    try {
        stopThreads();
        if (pluginBlock != nullptr) {
            const bool dirtyClose = pluginBlock->get(block::kDirtyClose) != 0;
            const bool shared = pluginBlock->get(block::kRunInExistingHost) != 0;
            std::int32_t ended = 0;
            if (!hostEndedByForce) ended = sendRequestQuietly(kEndRequest, kEndRequestTimeout);
            // The host answers the end request once it has ended the instance; a host of its own that does
            // not (or any host of its own under DIRTY_CLOSE) is ended by force; a shared host never is.
            isHostGone = hostEndedByForce || !hostIsAlive();
            if (!hostEndedByForce && !shared && ownHost && (dirtyClose || ended != NamedSemaphore::kTaken) &&
                platform::isAlive(*ownHost))
                isHostGone = platform::killProcess(*ownHost) || isHostGone;
            pipe = sharedHostPipeName();
        }
    } catch (...) {
    }
    const bool hadBlock = pluginBlock != nullptr;
    for (auto& semaphore : semaphores) semaphore.reset();
    inputBuffers = {};
    outputBuffers = {};
    pluginBlock = nullptr;
    blockView.reset();
    blockMemory.reset();
    // Only a creator removes a name: what a killed or crashed host made for the instance would stay.
    if (hadBlock)
        removeHostLeftovers(blockNameText, pipe, isHostGone ? kGoneHostGrace : std::chrono::milliseconds{0});
}

} // namespace bridge
