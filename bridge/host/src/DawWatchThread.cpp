#include "bridge/host/DawWatchThread.h"

#include "bridge/host/HostApplication.h"
#include "bridge/host/src/Diagnostics.h"
#include "platform/system/Process.h"

#include <cstdlib>

namespace bridge {

DawWatchThread::DawWatchThread(HostApplication& app, int dawProcessId)
    : application(app), dawPid(dawProcessId) {
    setName("kestrunDawWatch");
}

DawWatchThread::~DawWatchThread() {
    stopWatching();
}

void DawWatchThread::stopWatching() {
    {
        std::lock_guard lock(mutex);
        isStopped = true;
        stopped.notify_all();
    }
    join(kForcedEndDelay);
}

bool DawWatchThread::waitForStop(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return stopped.wait_for(lock, timeout, [this] { return isStopped; });
}

void DawWatchThread::run() {
    // Known by its start time too, so that a process that takes over the number is never taken for it.
    const std::optional<platform::ProcessId> daw = platform::identify(dawPid);
    for (;;) {
        if (!daw || !platform::isAlive(*daw)) break;
        if (waitForStop(kCheckInterval)) return;
    }
    printDiagnostic("\nkestrun: the DAW's process " + std::to_string(dawPid) + " is gone; the host ends\n");
    HostApplication& app = application;
    app.postTask([&app] { app.endHost(0); });
    if (waitForStop(kForcedEndDelay)) return;
    printDiagnostic("\nkestrun: the main thread did not end; the process ends now\n");
    std::_Exit(0);
}

} // namespace bridge
