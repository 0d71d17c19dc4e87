#include "bridge/host/EPT.h"

#include "bridge/host/HostApplication.h"
#include "bridge/host/HostSession.h"
#include "bridge/host/src/Diagnostics.h"
#include "platform/ipc/GlobalLock.h"
#include "platform/system/MessageBox.h"

#include <utility>

namespace bridge {

namespace {
constexpr const char* kHostCaption = "kestrun";
} // namespace

EPT::EPT(HostApplication& app, std::optional<platform::ProcessId> daw) : EPT(app, daw, Timing{}) {}

EPT::EPT(HostApplication& app, std::optional<platform::ProcessId> daw, Timing timing)
    : application(app), dawProcess(daw), times(std::move(timing)) {
    setName("kestrunEPT");
}

EPT::~EPT() {
    stopPasses(times.handOverLockWait + kListenerStopWait);
}

bool EPT::stopPasses(std::chrono::milliseconds timeout) {
    {
        std::lock_guard lock(mutex);
        isStopped = true;
    }
    stopped.notify_all();
    return join(timeout);
}

bool EPT::waitForStop(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return stopped.wait_for(lock, timeout, [this] { return isStopped; });
}

bool EPT::isHostNeeded() const {
    return HostSession::liveCount() > 0 && dawProcess && platform::isAlive(*dawProcess);
}

void EPT::run() {
    try {
        for (;;) {
            if (waitForStop(times.passInterval)) return;
            if (!decide()) continue;
            HostApplication& app = application;
            app.postTask([&app] { app.endHost(0); });
            return;
        }
    } catch (...) {
        printDiagnostic("\nkestrun: the end-of-process thread failed\n");
    }
}

bool EPT::decide() {
    int error = 0;
    std::optional<platform::GlobalLock> handOver = platform::GlobalLock::open(times.handOverLockName, error);
    bool isHeld = false;
    if (!handOver) {
        platform::showMessage("kestrun exclusive lock failed!", kHostCaption);
    } else if (!(isHeld = handOver->lock(times.handOverLockWait))) {
        printDiagnostic("kestrunaccess timeout!!!!!!!!!!!\n");
        platform::showMessage("end thread timeout!", kHostCaption);
    }
    bool isToEnd = !isHostNeeded();
    if (isToEnd) {
        // Stopping the listener closes the pipe: no proxy reaches this host any more. An instance that
        // came through it meanwhile keeps the host, which then serves on without a listener.
        isToEnd = application.closeListener(kListenerStopWait) && !isHostNeeded();
    }
    if (isHeld) handOver->unlock();
    return isToEnd;
}

} // namespace bridge
