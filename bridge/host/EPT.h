#pragma once

#include "bridge/ipc/ExistingHostRequest.h"
#include "bridge/ipc/ThreadBase.h"
#include "platform/system/Process.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace bridge {

class HostApplication;

/** The end-of-process thread of a bridged-instance host. The application starts it once, when its last
    instance has ended; from then on it decides every 5 s whether the host goes on: it does while an instance
    lives and the DAW's process runs. The decision is taken under the machine-wide hand-over lock
    ("kestrunOP") that a proxy holds while it hands an instance to a shared host, so that no proxy hands one
    to a host that is ending: a host that is to end first stops its pipe listener (which closes the pipe),
    then asks the main thread to end the loop. Owned by the application; the program's end stops it. */
class EPT : public ThreadBase {
public:
    static constexpr auto kPassInterval = std::chrono::milliseconds{5000};
    static constexpr auto kHandOverLockWait = std::chrono::milliseconds{10000};
    static constexpr auto kListenerStopWait = std::chrono::milliseconds{5000};

    /** The pause before each pass, the wait for the hand-over lock and its name; tests shorten the times
        and take a lock of their own. */
    struct Timing {
        std::chrono::milliseconds passInterval = kPassInterval;
        std::chrono::milliseconds handOverLockWait = kHandOverLockWait;
        std::string handOverLockName = request::kHandOverLockName;
    };

    /** daw: the DAW's process as the last instance knew it; none counts as gone. */
    EPT(HostApplication& app, std::optional<platform::ProcessId> daw);
    EPT(HostApplication& app, std::optional<platform::ProcessId> daw, Timing timing);
    ~EPT() override;

    /** Ends the thread at its next pause and waits up to timeout for it; false when it did not end (it is
        then left to end on its own and this object must be kept). */
    bool stopPasses(std::chrono::milliseconds timeout);

protected:
    void run() override;

private:
    /** Waits up to timeout; true when stopPasses() came first. */
    bool waitForStop(std::chrono::milliseconds timeout);
    /** One pass under the hand-over lock; true when the host is to end. */
    bool decide();
    /** An instance lives and the DAW runs. */
    bool isHostNeeded() const;

    HostApplication& application;
    std::optional<platform::ProcessId> dawProcess;
    Timing times;
    std::mutex mutex;
    std::condition_variable stopped;
    bool isStopped = false;
};

} // namespace bridge
