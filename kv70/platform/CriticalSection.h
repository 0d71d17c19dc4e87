#pragma once

#include <cstdint>

namespace Zh::Zbl {

/** A recursive lock whose system object comes from the process-wide critical-section pool, so that making
    and destroying locks does not go to the heap each time. Created and destroyed explicitly; a lock that is
    discarded while created is destroyed by its destructor, so its pool element is never lost. */
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection();

    /** True; answers at once when already created. Throws std::bad_alloc when the pool cannot grow. */
    bool create();
    void destroy();
    bool isCreated() const { return element != nullptr; }

    void lock();
    int unlock(); // answers 0
    bool tryLock();

    struct Element; // a pool element: the system lock and whether it was initialised

private:
    Element* element = nullptr;
};

/** Holds a created CriticalSection for a scope. */
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& section) : lockedSection(section) { lockedSection.lock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
    ~ScopedLock() { lockedSection.unlock(); }

private:
    CriticalSection& lockedSection;
};

/** The critical-section pool: first block 40 elements, then twice the previous up to 640 per block. init is
    idempotent (a lock's create also initialises it); exit releases every block, and refuses (false) while
    any lock is still created. */
bool initCriticalSectionPool();
bool exitCriticalSectionPool();
/** Locks currently taken from the pool, and the capacities of its blocks (for diagnostics and tests). */
std::uint32_t criticalSectionsInUse();
std::uint32_t criticalSectionPoolBlocks(std::uint32_t* capacities, std::uint32_t maxCount);

} // namespace Zh::Zbl
