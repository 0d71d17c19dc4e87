// The worker threads of a bridged instance: PluginOp, the parameter thread, the audio thread's start and
// stop, and the heartbeat, with their start, stop and hand-over to the main thread.
#include "bridge/host/src/RequestThreads.h"

#include "bridge/host/HostApplication.h"
#include "bridge/host/src/Diagnostics.h"
#include "bridge/ipc/NamedSemaphore.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Process.h"

#include <cerrno>
#include <cstdio>

namespace bridge {

namespace {

/** A worker that does not end within this after its stop is left running and its instance abandoned. */
constexpr auto kJoinTimeout = std::chrono::milliseconds{5000};
/** After the posted editor close, the proxy's answer waits this long so that the close comes first. */
constexpr auto kEditorClosePause = std::chrono::milliseconds{500};
/** A semaphore whose waits keep failing is broken: the loop ends rather than spin. */
constexpr int kFailedWaitLimit = 1000;

constexpr VstInt32 kUniqueIdWvpl = fourCharId('W', 'v', 'p', 'L');

std::uint32_t milliseconds(std::chrono::milliseconds time) {
    return static_cast<std::uint32_t>(std::max<std::chrono::milliseconds::rep>(time.count(), 0));
}

/** Stops one worker: its flag is already set; the semaphore it waits on wakes it. False when it did not
    end: the object is then kept (leaked), since the thread still runs in it. */
template <typename Worker> bool stopWorker(std::unique_ptr<Worker>& worker, NamedSemaphore* wake) {
    if (!worker) return true;
    // A worker that has ended by itself (PluginOp after the end request) leaves its semaphore alone.
    if (wake != nullptr && worker->isRunning()) wake->release();
    if (worker->join(kJoinTimeout)) {
        worker.reset();
        return true;
    }
    static_cast<void>(worker.release());
    return false;
}

/** Counts failed waits in a row; true once the semaphore is to be taken for broken. */
class FailedWaits {
public:
    bool note(std::int32_t result) {
        if (result != NamedSemaphore::kFailed) {
            count = 0;
            return false;
        }
        return ++count >= kFailedWaitLimit;
    }

private:
    int count = 0;
};

} // namespace

void HostSession::startRequestThreads() {
    if (!pluginOp) {
        auto made = std::make_unique<PluginOp>(*this);
        if (made->start()) pluginOp = std::move(made);
    }
    if (!parameterThread) {
        auto made = std::make_unique<ParameterThread>(*this);
        if (made->start()) parameterThread = std::move(made);
    }
}

void HostSession::startHostWatch() {
    if (!sharedBlock || sharedBlock->get(block::kCrashDetection) == 0 || hostWatch) return;
    auto made = std::make_unique<HostWatchThread>(*this);
    if (made->start()) hostWatch = std::move(made);
}

void HostSession::startAudioThread() {
    if (audioThread) return;
    auto made = std::make_unique<AudioThread>(*this);
    if (!made->start()) {
        platform::showMessage("Error creating apthread...Error " + std::to_string(errno), "kestrun");
        return;
    }
    audioThread = std::move(made);
    hasAudioThread.store(true);
}

bool HostSession::stopThreads() {
    stopAudio.store(true);
    stopParameter.store(true);
    stopDispatcher.store(true);
    stopHeartbeat.store(true);
    wakeWorkers();

    bool isStopped = stopWorker(parameterThread, semaphore(kParameterPosted));
    isStopped = stopAudioThread() && isStopped;
    isStopped = stopWorker(pluginOp, semaphore(kDispatcherPosted)) && isStopped;
    isStopped = stopWorker(hostWatch, semaphore(kHeartbeatCall)) && isStopped;
    if (!isStopped) hasStuckWorker = true;
    return !hasStuckWorker;
}

void HostSession::wakeWorkers() {
    // Each flag is set before this; taking the locks orders it with the waiters' checks.
    { std::lock_guard lock(pauseMutex); }
    pauseWake.notify_all();
    { std::lock_guard lock(dispatchMutex); }
    dispatchWake.notify_all();
}

bool HostSession::stopAudioThread() {
    stopAudio.store(true);
    if (!stopWorker(audioThread, semaphore(kAudioPosted))) {
        hasStuckWorker = true;
        return false;
    }
    hasAudioThread.store(false);
    return true;
}

void HostSession::answerRequest(std::int32_t requestId) {
    // The number goes back last, after every result: the proxy takes the answer only with its own number.
    sharedBlock->set(block::kDispatcherAnswerId, requestId);
    pendingRequestId.reset();
    releaseSemaphore(kDispatcherDone);
}

void HostSession::runPluginOp() {
    try {
        SharedPluginBlock& b = *sharedBlock;
        NamedSemaphore* posted = semaphore(kDispatcherPosted);
        if (b.get(block::kLoaded) == 0 || posted == nullptr) return;
        FailedWaits failures;
        for (;;) {
            const std::int32_t waited = posted->wait(NamedSemaphore::kInfinite);
            if (stopDispatcher.load()) return;
            if (failures.note(waited)) {
                printDiagnostic("\nkestrun: the dispatcher semaphore of " + commandLineText + " is broken\n");
                return;
            }
            if (waited != NamedSemaphore::kTaken) continue;
            const std::int32_t requestId = b.get(block::kDispatcherRequestId);
            const std::int32_t opcode = b.get(block::kDispatcherOpcode);
            pendingRequestId = requestId;
            if (opcode == kEndRequest) {
                // The end of the instance answers this request once the workers have stopped.
                postEndSession();
                return;
            }
            if (opcode == effEditClose && b.get(block::kPreventMainWindowControl) != 0 &&
                b.get(block::kIntegratedMode) != 0) {
                // The proxy has its answer before the editor is closed.
                if (RkApp* app = RkApp::instance()) app->post(kCloseEditor, this);
                const AEffect* effect = effectRecord.load();
                if ((effect == nullptr || effect->uniqueID != kUniqueIdWvpl) &&
                    pauseWorker(stopDispatcher, kEditorClosePause))
                    return;
            } else if (opcode == effEditIdle && b.get(block::kOpcode19Compatibility) != 0) {
                // The editor idles from its own window message; an instance without one has nothing to idle.
            } else if (opcode >= 0) {
                dispatchOnMainThread(requestId);
            }
            if (stopDispatcher.load()) return;
            answerRequest(requestId);
        }
    } catch (...) {
        printDiagnostic("\nkestrun: the dispatcher thread of " + commandLineText + " failed\n");
    }
}

bool HostSession::dispatchOnMainThread(std::int32_t requestId) {
    RkApp* app = RkApp::instance();
    if (app == nullptr) return false;
    std::uint64_t ticket;
    {
        std::lock_guard lock(dispatchMutex);
        ticket = ++dispatchQueued;
        dispatchRequestId = requestId;
    }
    if (!app->tryPost(kDispatch, this)) {
        // A full queue loses the request: the proxy gets its answer with the fields as they stand.
        std::lock_guard lock(dispatchMutex);
        --dispatchQueued;
        return false;
    }
    std::unique_lock lock(dispatchMutex);
    dispatchWake.wait(lock, [&] { return dispatchServed >= ticket || stopDispatcher.load(); });
    return dispatchServed >= ticket;
}

void HostSession::serveDispatchMessage() {
    std::int32_t requestId;
    {
        std::lock_guard lock(dispatchMutex);
        requestId = dispatchRequestId;
    }
    dispatch(requestId);
    {
        std::lock_guard lock(dispatchMutex);
        ++dispatchServed;
    }
    dispatchWake.notify_all();
}

void HostSession::postEndSession() {
    if (isEndAsked.exchange(true)) return;
    if (RkApp* app = RkApp::instance()) app->post(kEndSession, this);
}

void HostSession::runParameterLoop() {
    try {
        NamedSemaphore* posted = semaphore(kParameterPosted);
        NamedSemaphore* done = semaphore(kParameterDone);
        if (posted == nullptr || done == nullptr) return;
        FailedWaits failures;
        for (;;) {
            const std::int32_t waited = posted->wait(NamedSemaphore::kInfinite);
            if (stopParameter.load()) return;
            if (failures.note(waited)) return;
            if (waited != NamedSemaphore::kTaken) continue;
            serveParameterRequest();
            done->release();
        }
    } catch (...) {
        printDiagnostic("\nkestrun: the parameter thread of " + commandLineText + " failed\n");
    }
}

bool HostSession::pauseWorker(const std::atomic<bool>& stop, std::chrono::milliseconds time) {
    std::unique_lock lock(pauseMutex);
    return pauseWake.wait_for(lock, time, [&stop] { return stop.load(); });
}

void HostSession::runHostWatch() {
    try {
        NamedSemaphore* call = semaphore(kHeartbeatCall);
        NamedSemaphore* answer = semaphore(kHeartbeatAnswer);
        if (call == nullptr || answer == nullptr) return;
        // Known by its start time too, so that a process that takes over the number is never taken for it.
        const std::optional<platform::ProcessId> daw = platform::identify(dawPid);
        FailedWaits failures;
        if (failures.note(call->wait(milliseconds(heartbeat.firstCall)))) return;
        if (stopHeartbeat.load() || pauseWorker(stopHeartbeat, heartbeat.pause)) return;
        for (;;) {
            answer->release();
            const std::int32_t waited = call->wait(milliseconds(heartbeat.laterCall));
            if (stopHeartbeat.load()) return;
            if (failures.note(waited)) return;
            // A missed call alone is no fault: only a DAW that is gone ends the instance.
            if (waited != NamedSemaphore::kTaken && (!daw || !platform::isAlive(*daw))) postEndSession();
            if (pauseWorker(stopHeartbeat, heartbeat.pause)) return;
        }
    } catch (...) {
        printDiagnostic("\nkestrun: the heartbeat of " + commandLineText + " failed\n");
    }
}

} // namespace bridge
