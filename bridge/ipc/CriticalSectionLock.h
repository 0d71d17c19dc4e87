#pragma once

#include <mutex>

namespace bridge {

/** A re-entrant lock between threads of one process (the proxy's request and parameter channels). */
class CriticalSectionLock {
public:
    void enter() { mutex.lock(); }
    void leave() { mutex.unlock(); }
    bool tryEnter() { return mutex.try_lock(); }
    // BasicLockable, so that std::lock_guard and std::unique_lock work with it.
    void lock() { enter(); }
    void unlock() { leave(); }
    bool try_lock() { return tryEnter(); }

private:
    std::recursive_mutex mutex;
};

} // namespace bridge
