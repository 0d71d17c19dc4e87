#pragma once

#include <chrono>
#include <cstddef>

/** Runs work the way a host's audio thread runs a plug-in, on a thread of its own, and counts there what
    real-time code must never do: heap allocations (the test binary replaces the C allocation functions, so
    operator new is counted too), mutex acquisitions (pthread_mutex_lock and trylock are replaced as well) and
    system calls (a seccomp filter on that thread alone traps every one; the call then fails with ENOSYS
    instead of running). Only what the work itself does is counted, not the thread's start and end.
    In a sanitized build the sanitizer owns the allocator: allocations are counted through its hook, locks
    still through the mutex entries, and system calls are not trapped (its run-time makes its own). */
namespace realtime {

struct Report {
    /** The system might refuse the filter (a sandbox without seccomp), and a sanitized build never sets it:
        systemCalls then counts nothing. */
    bool systemCallsTrapped = false;
    std::size_t allocations = 0;
    std::size_t locks = 0;
    std::size_t systemCalls = 0;
    /** The number of the first system call trapped, -1 when there was none. */
    long firstSystemCall = -1;
};

/** A work that does not return within limit ends the test program: its thread can no longer be stopped. */
Report runAsAudioThread(void (*work)(void*), void* context, std::chrono::milliseconds limit);

template <class Work> Report runAsAudioThread(const Work& work, std::chrono::milliseconds limit) {
    return runAsAudioThread([](void* w) { (*static_cast<const Work*>(w))(); }, const_cast<Work*>(&work),
                            limit);
}

} // namespace realtime
