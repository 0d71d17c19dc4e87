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
    /** Holds the object's lock for its own lifetime. */
    class Lock {
    public:
        explicit Lock(LockedObject& object) : guard(*object.lock) {}

    private:
        ScopedLock guard;
    };

    LockedObject() : lock(CriticalSection::create()) {}
    virtual ~LockedObject() = default;
    LockedObject(const LockedObject&) = delete;
    LockedObject& operator=(const LockedObject&) = delete;

    CriticalSection& criticalSection() { return *lock; }

private:
    std::unique_ptr<CriticalSection> lock;
};
