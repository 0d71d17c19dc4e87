#include "bridge/host/HostApplication.h"

#include "bridge/host/EPT.h"
#include "bridge/host/HostSession.h"
#include "bridge/host/LoadedLibraryCache.h"
#include "bridge/host/PipeListenerThread.h"
#include "bridge/host/src/Diagnostics.h"
#include "bridge/ipc/ExistingHostRequest.h"
#include "platform/system/MessageBox.h"

namespace bridge {

HostApplication::HostApplication() = default;

HostApplication::~HostApplication() {
    stopWorkers();
}

void HostApplication::adoptListener(std::unique_ptr<PipeListenerThread> pipeListener) {
    std::lock_guard lock(listenerLock);
    listener = std::move(pipeListener);
}

bool HostApplication::closeListener(std::chrono::milliseconds timeout) {
    std::lock_guard lock(listenerLock);
    if (!listener) return true;
    // A request on its way to the main thread brings an instance: the listener is left to hand it over.
    if (listener->isHandingOver()) return false;
    if (!listener->stopListening(timeout)) {
        printDiagnostic("\nkestrun: the pipe listener does not end; it is left running\n");
        static_cast<void>(listener.release()); // its thread still runs in the object
        return false;
    }
    listener.reset();
    return true;
}

void HostApplication::stopWorkers() {
    // The EPT may be stopping the listener itself: it ends first.
    if (endThread && !endThread->stopPasses(kEndThreadStopWait)) {
        printDiagnostic("\nkestrun: the end-of-process thread does not end; it is left running\n");
        static_cast<void>(endThread.release());
    }
    closeListener(kListenerStopWait);
}

void HostApplication::startEndOfProcessThread(const std::optional<platform::ProcessId>& daw) {
    if (endThread) return;
    auto made = std::make_unique<EPT>(*this, daw);
    if (!made->start()) {
        // Without its end-of-process thread the host would never end: it ends with its last instance.
        printDiagnostic("\nkestrun: the end-of-process thread cannot start; the host ends now\n");
        endHost(0);
        return;
    }
    endThread = std::move(made);
}

void HostApplication::endHost(int code) {
    programExitCode = code;
    setBusy(false);
    stop();
}

void HostApplication::onStop() {
    LoadedLibraryCache::endProcess();
}

void HostApplication::handleMessage(std::int32_t id, void* pointer) {
    switch (id) {
    case kNewSession: {
        const auto* request = static_cast<const request::Parsed*>(pointer);
        if (request == nullptr) return;
        pendingName = request->blockName;
        auto* session = new HostSession;
        session->setCommandLine(pendingName);
        if (!session->openBlock()) {
            refuseSession(session, false);
            return;
        }
        startSession(session);
        return;
    }
    case kStartSession: {
        auto* session = static_cast<HostSession*>(pointer);
        if (session == nullptr) return;
        // The start runs at the loop's next turn, as the start window's own message did.
        postTask([this, session] { startSession(session); });
        return;
    }
    case kDispatch:
        if (auto* session = static_cast<HostSession*>(pointer);
            session != nullptr && HostSession::isLive(session))
            session->serveDispatchMessage();
        return;
    case kEndSession: {
        auto* session = static_cast<HostSession*>(pointer);
        if (session == nullptr || !HostSession::isLive(session) || !session->markEnding()) return;
        // The end waits for the instance's workers, which may be queueing messages themselves: it runs
        // after this drain, with the queue free.
        postTask([this, session] { endSession(session); });
        return;
    }
    case kEditIdle:
        if (auto* session = static_cast<HostSession*>(pointer);
            session != nullptr && HostSession::isLive(session))
            session->editIdle();
        return;
    case kIdle:
        if (auto* session = static_cast<HostSession*>(pointer);
            session != nullptr && HostSession::isLive(session))
            session->idle();
        return;
    case kOpenEditor:
        if (auto* session = static_cast<HostSession*>(pointer);
            session != nullptr && HostSession::isLive(session))
            session->openEditor();
        return;
    case kCloseEditor:
        if (auto* session = static_cast<HostSession*>(pointer);
            session != nullptr && HostSession::isLive(session))
            session->closeEditor();
        return;
    default:
        // Other ids are not the host's.
        return;
    }
}

void HostApplication::endSession(HostSession* session) {
    if (!HostSession::isLive(session)) return;
    if (session->isSettingsDialogRunning()) {
        // Its dialog runs a modal loop that this task was taken in: the dialog ends first, and the instance
        // once the loop has unwound.
        session->endSettingsDialog();
        postTask([this, session] { endSession(session); });
        return;
    }
    const std::optional<platform::ProcessId> daw = session->dawProcess();
    session->releaseSessionResources();
    // Nothing queued for the instance may reach a handler once it is freed.
    discard(session);
    HostSession::dispose(session);
    // The host outlives its last instance by a pass of the EPT: a proxy of the same DAW may hand it
    // another one meanwhile.
    if (HostSession::liveCount() < 1) startEndOfProcessThread(daw);
}

void HostApplication::startSession(HostSession* session) {
    if (!HostSession::isLive(session)) return;
    bool isStarted = false;
    try {
        isStarted = session->start();
    } catch (...) {
        printDiagnostic("\nkestrun: the start of " + session->commandLine() + " failed");
    }
    if (!isStarted) refuseSession(session, true);
}

void HostApplication::refuseSession(HostSession* session, bool hasStartFailed) {
    // One instance that cannot start never takes the others of a shared host with it.
    const bool isLast = HostSession::liveCount() <= 1;
    const std::string name = session->commandLine();
    if (hasStartFailed) session->answerFailedStart();
    discard(session);
    HostSession::dispose(session);
    if (!isLast) {
        printDiagnostic("\nkestrun: instance " + name + " refused; the others go on\n");
        return;
    }
    if (hasStartFailed)
        platform::showMessage("kestrun was not started correctly, program will now exit", "Corvala 1.74");
    endHost(kStartFailedExitCode);
}

} // namespace bridge
