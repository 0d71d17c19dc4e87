#pragma once

#include "bridge/host/RkApp.h"

#include <cstdint>
#include <string>

namespace bridge {

class HostSession;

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
    and ends instances on the main thread, and ends the program when no instance is left. Made by the
    program after the first block has been opened; lives until the loop has ended. */
class HostApplication : public RkApp {
public:
    /** The program's exit code when an instance could not start and none is left. */
    static constexpr int kStartFailedExitCode = -1;

    HostApplication() = default;
    ~HostApplication() override;

    /** Ends the loop (busy cleared, stopped); the program then exits with code. Main thread. */
    void endHost(int code);
    int exitCode() const { return programExitCode; }
    /** The block name of the last run-in-existing-host request. */
    const std::string& pendingBlockName() const { return pendingName; }

    void onStop() override;
    void handleMessage(std::int32_t id, void* pointer) override;

private:
    void startSession(HostSession* session);
    /** The end of an instance (EndSession): its resources released, then the instance freed; the program
        ends with the last one. */
    void endSession(HostSession* session);
    /** Frees an instance that could not start; the program ends when it was the last one. */
    void refuseSession(HostSession* session, bool hasStartFailed);

    std::string pendingName;
    int programExitCode = 0;
};

} // namespace bridge
