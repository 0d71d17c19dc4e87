/*
 * Supplies the POSIX lock and a scoped Lock that can give up every nested hold at once and later
 * take them all back.
 */
#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/core/src/PosixCriticalSection.h"

std::unique_ptr<CriticalSection> CriticalSection::create() {
    return std::make_unique<PosixCriticalSection>();
}

LockedObject::Lock::Lock(LockedObject& object) : locked(object) {
    locked.lock->enter();
    ++locked.depth;
}

LockedObject::Lock::~Lock() {
    // Takes back what release gave up, so the leave below has a matching enter.
    reacquire();
    --locked.depth;
    locked.lock->leave();
}

void LockedObject::Lock::release() {
    if (savedDepth != 0) return;
    savedDepth = locked.depth;
    // Cleared while the lock is still held, since depth is shared with the next holder.
    locked.depth = 0;
    for (int i = 0; i < savedDepth; ++i)
        locked.lock->leave();
}

void LockedObject::Lock::reacquire() {
    if (savedDepth == 0) return;
    for (int i = 0; i < savedDepth; ++i)
        locked.lock->enter();
    locked.depth = savedDepth;
    savedDepth = 0;
}
