#pragma once

#include "bridge/host/HostSession.h"
#include "bridge/ipc/ThreadBase.h"

namespace bridge {

// The worker threads of one bridged instance. Each is owned by its HostSession, runs one loop of it and
// ends when the session sets the loop's stop flag and releases the semaphore the loop waits on.

/** Takes the proxy's dispatcher requests (semaphore 0) and has the main thread serve them. */
class PluginOp : public ThreadBase {
public:
    explicit PluginOp(HostSession& owner) : ThreadBase(&owner), session(owner) { setName("kestrunPluginOp"); }

protected:
    void run() override { session.runPluginOp(); }

private:
    HostSession& session;
};

/** Takes the proxy's parameter requests (semaphore 4). */
class ParameterThread : public ThreadBase {
public:
    explicit ParameterThread(HostSession& owner) : ThreadBase(&owner), session(owner) {
        setName("kestrunParams");
    }

protected:
    void run() override { session.runParameterLoop(); }

private:
    HostSession& session;
};

/** Runs the audio loop: one cycle per block the proxy posts (semaphore 7). */
class AudioThread : public ThreadBase {
public:
    explicit AudioThread(HostSession& owner) : ThreadBase(&owner), session(owner) { setName("kestrunAudio"); }

protected:
    void run() override { session.runAudioLoop(); }

private:
    HostSession& session;
};

/** Answers the proxy's heartbeat (semaphores 13 and 12) and ends the instance when the DAW is gone. */
class HostWatchThread : public ThreadBase {
public:
    explicit HostWatchThread(HostSession& owner) : ThreadBase(&owner), session(owner) {
        setName("kestrunHostWatch");
    }

protected:
    void run() override { session.runHostWatch(); }

private:
    HostSession& session;
};

} // namespace bridge
