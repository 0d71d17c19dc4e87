#pragma once

#include "bridge/ipc/ThreadBase.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace bridge {

class HostApplication;

/** Ends the auxiliary host when the DAW's process is gone: it checks once a second and then asks the main
    thread to end the loop. A main thread that does not end within 10 s (stuck in a plug-in call) does not
    keep the process alive: it is then ended without cleanup. */
class DawWatchThread : public ThreadBase {
public:
    static constexpr auto kCheckInterval = std::chrono::seconds{1};
    static constexpr auto kForcedEndDelay = std::chrono::seconds{10};

    DawWatchThread(HostApplication& app, int dawProcessId);
    ~DawWatchThread() override;

    /** The program's loop has ended: the watcher stops (and is joined). */
    void stopWatching();

protected:
    void run() override;

private:
    /** Waits up to timeout; true when stopWatching() came first. */
    bool waitForStop(std::chrono::milliseconds timeout);

    HostApplication& application;
    int dawPid;
    std::mutex mutex;
    std::condition_variable stopped;
    bool isStopped = false;
};

} // namespace bridge
