#pragma once

#include "bridge/host/RkApp.h"
#include "platform/system/Process.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace bridge {

class EPT;
class HostSession;
class PipeListenerThread;

/** The messages of the auxiliary host's main thread. The pointer of each is the HostSession concerned,
    except kNewSession, whose pointer is the request::Parsed of a run-in-existing-host request. */
enum HostMessage : std::int32_t {
    kNewSession = 0x8044,
    kStartSession = 0x8045,
    kDispatch = 0x8046,
    kEndSession = 0x8047,
    kEditIdle = 0x8048,
    kIdle = 0x8049,
    kOpenEditor = 0x804A,
    kCloseEditor = 0x804B,
};

/** The application of a bridged-instance host: RkApp with the host's message table. It starts, refuses
    and ends instances on the main thread. When its last instance has ended it starts the end-of-process
    thread (EPT), which ends the loop once no instance is left or the DAW is gone; it owns that thread and
    the pipe listener of a shared host. Made by the program after the first block has been opened; lives
    until the loop has ended and stopWorkers() has run. */
class HostApplication : public RkApp {
public:
    /** The program's exit code when an instance could not start and none is left. */
    static constexpr int kStartFailedExitCode = -1;

    /** The most the program's end waits for the EPT: a pass holds the hand-over lock for up to 10 s and
        waits for the listener for up to 5 s. */
    static constexpr auto kEndThreadStopWait = std::chrono::milliseconds{20000};
    static constexpr auto kListenerStopWait = std::chrono::milliseconds{5000};

    HostApplication();
    ~HostApplication() override;

    /** Ends the loop (busy cleared, stopped); the program then exits with code. Main thread. */
    void endHost(int code);
    int exitCode() const { return programExitCode; }
    /** The block name of the last run-in-existing-host request. */
    const std::string& pendingBlockName() const { return pendingName; }

    void onStop() override;
    void handleMessage(std::int32_t id, void* pointer) override;

    /** The listener of a shared host (null: none). Before the loop runs. */
    void adoptListener(std::unique_ptr<PipeListenerThread> pipeListener);
    /** Stops the listener, which closes its pipe, and forgets it. True when no listener is left; false
        while it hands a request to the main thread (it goes on then) or when it did not end within timeout
        (it is then left running, never freed). Any thread. */
    bool closeListener(std::chrono::milliseconds timeout);
    /** The program's end, after the loop: the EPT and then the listener are stopped; one that does not end
        within its bound is reported and left running, never freed. Main thread. */
    void stopWorkers();

private:
    /** Once per process, when the last instance has ended. */
    void startEndOfProcessThread(const std::optional<platform::ProcessId>& daw);
    void startSession(HostSession* session);
    /** The end of an instance (EndSession): its resources released, then the instance freed; the last
        one starts the EPT. */
    void endSession(HostSession* session);
    /** Frees an instance that could not start; the program ends when it was the last one. */
    void refuseSession(HostSession* session, bool hasStartFailed);

    std::string pendingName;
    int programExitCode = 0;
    std::unique_ptr<EPT> endThread; // main thread
    std::mutex listenerLock;
    std::unique_ptr<PipeListenerThread> listener; // guarded by listenerLock
};

} // namespace bridge
