#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace platform {

/** A machine-wide named lock for this user: flock on "<runtimeFolder>/<name>.lock". It dies with its
    holder, so a crashed holder never blocks the others. Threads of one process exclude each other too (each
    GlobalLock object has its own open file description). Not re-entrant through one object: locking a held
    object answers true at once. A child forked while the lock is held shares the hold until both let go. */
class GlobalLock {
public:
    /** Opens (creating when missing) the lock file; nothing is locked yet. */
    static std::optional<GlobalLock> open(const std::string& name, int& error);

    GlobalLock(GlobalLock&& other) noexcept;
    GlobalLock& operator=(GlobalLock&& other) noexcept;
    GlobalLock(const GlobalLock&) = delete;
    GlobalLock& operator=(const GlobalLock&) = delete;
    ~GlobalLock(); // unlocks

    bool tryLock();
    /** nullopt waits without limit; otherwise polls (short sleeps, never more than 5 ms late) until the
        time-out. False when the time-out passes first. */
    bool lock(std::optional<std::chrono::milliseconds> timeout);
    void unlock();
    bool isHeld() const;

private:
    explicit GlobalLock(int lockFd);
    int fd = -1;
    bool held = false;
};

} // namespace platform
