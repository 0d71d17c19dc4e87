#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace platform {

/** A named semaphore with maximum count 1, user-only, that 32- and 64-bit processes share: a futex count in
    the POSIX shared object "/sem." + name (glibc's own sem_t differs between the word sizes). It stands in
    for a Windows named semaphore. Names outlive a crash, so the creator holds an owner mark for the semaphore's life and unlinks
    it on close; a creator that finds one whose owner is gone replaces it. Any thread may wait or release;
    one object is not meant to be moved or destroyed while another thread uses it. */
class PosixSemaphore {
public:
    enum class WaitResult { signalled, timedOut, failed };

    /** Creates "/"+name with initialCount (0 or 1), maximum count 1, user-only. A live semaphore of that
        name is opened instead (initialCount is then ignored) and existed() answers true; a stale one is
        replaced. nullopt on failure: EINVAL for a bad name (empty, with '/', longer than 200 characters) or
        a count above 1. */
    static std::optional<PosixSemaphore> create(const std::string& name, unsigned initialCount, int& error);
    /** Opens an existing semaphore; ENOENT when there is none. One whose creator is gone counts as none,
        as it would on Windows. EACCES when another user owns it or anyone but its owner may write it (so
        does create() when it finds such a live one). */
    static std::optional<PosixSemaphore> open(const std::string& name, int& error);

    PosixSemaphore(PosixSemaphore&& other) noexcept;
    PosixSemaphore& operator=(PosixSemaphore&& other) noexcept;
    PosixSemaphore(const PosixSemaphore&) = delete;
    PosixSemaphore& operator=(const PosixSemaphore&) = delete;
    ~PosixSemaphore(); // closes; the creator (not an opener, not a create() that found a live one) unlinks

    /** True when create() found a live semaphore of that name and opened it. */
    bool existed() const;
    /** Waits on CLOCK_MONOTONIC; nullopt waits without limit; 0 ms (or less) polls. An interrupted wait
        goes on with the remaining time. */
    WaitResult wait(std::optional<std::chrono::milliseconds> timeout);
    /** Raises the count; false when it is already 1 (maximum count 1) or on failure. Releases from several
        threads or processes at once never raise it above 1. */
    bool release();
    const std::string& name() const;

private:
    struct State;
    explicit PosixSemaphore(std::unique_ptr<State> s);
    std::unique_ptr<State> state;
};

} // namespace platform
