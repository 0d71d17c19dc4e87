#pragma once

#include <memory>

/** A re-entrant lock of the framework: the thread that holds it may enter again and leaves as often. It
    orders threads only: no time-out, no try form. Made by create(); any thread. */
class CriticalSection {
public:
    static std::unique_ptr<CriticalSection> create();

    virtual ~CriticalSection() = default;
    virtual void enter() = 0;
    virtual void leave() = 0;
};

/** Enters a CriticalSection for its own lifetime (also when an exception passes). */
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& section) : criticalSection(section) { criticalSection.enter(); }
    ~ScopedLock() { criticalSection.leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection& criticalSection;
};

/** An object used by several threads that owns one CriticalSection; windows and others derive from it. */
class LockedObject {
public:
    /** Holds the object's lock for its own lifetime and counts the nesting, so that a holder can let the
        lock go completely for a while (a host's modal menu) and take it back at the same depth. */
    class Lock {
    public:
        explicit Lock(LockedObject& object);
        /** Takes the lock back first when it was released and not yet reacquired, so the nesting stays
            balanced for the outer holders. */
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        /** Leaves the lock at every nesting level that the calling thread holds, remembering the depth. */
        void release();
        /** Takes the lock again after release and restores the remembered depth; nothing without a release. */
        void reacquire();

    private:
        LockedObject& locked;
        int savedDepth = 0;
    };

    LockedObject() : lock(CriticalSection::create()) {}
    virtual ~LockedObject() = default;
    LockedObject(const LockedObject&) = delete;
    LockedObject& operator=(const LockedObject&) = delete;

    CriticalSection& criticalSection() { return *lock; }
    /** Nesting depth of Locks held on this object; meaningful to the thread that holds it. */
    int lockDepth() const { return depth; }

private:
    std::unique_ptr<CriticalSection> lock;
    int depth = 0;   // changed only by the thread inside the lock
};
