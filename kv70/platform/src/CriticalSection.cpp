#include "kv70/platform/CriticalSection.h"

#include <mutex>
#include <new>

#include "kv70/platform/RegularAllocator.h"

namespace Zh::Zbl {

struct CriticalSection::Element {
    std::recursive_mutex mutex;
    bool isInitialised;
};

namespace {

constexpr std::uint32_t kFirstBlockCount = 40;
constexpr std::uint32_t kBlockByteLimit = 20480;

// The pool's own lock is a plain mutex so that it exists before the pool and never needs a pool element.
struct Pool {
    std::mutex guard;
    DA::RegularAllocator allocator;
    std::uint32_t inUse = 0;
};

// Never destroyed: locks of other static objects may still give their elements back during exit.
Pool& pool() {
    static Pool* instance = new Pool;
    return *instance;
}

bool initLocked(Pool& p) {
    using Base = DETAIL::RegularAllocatorBase;
    constexpr auto size = Base::pointerAlignedSize(sizeof(CriticalSection::Element));
    static_assert(alignof(CriticalSection::Element) <= 8);
    // The byte limit scales with the element so that blocks hold at most 640 elements here as well.
    constexpr std::uint32_t limit = kBlockByteLimit / 32 * (size + 4);
    return p.allocator.init(size, kFirstBlockCount, limit);
}

} // namespace

bool initCriticalSectionPool() {
    Pool& p = pool();
    std::lock_guard guard(p.guard);
    return initLocked(p);
}

bool exitCriticalSectionPool() {
    Pool& p = pool();
    std::lock_guard guard(p.guard);
    // Releasing blocks under live locks would leave them pointing into freed memory.
    if (p.inUse != 0) return false;
    p.allocator.releaseAll();
    return true;
}

std::uint32_t criticalSectionsInUse() {
    Pool& p = pool();
    std::lock_guard guard(p.guard);
    return p.inUse;
}

std::uint32_t criticalSectionPoolBlocks(std::uint32_t* capacities, std::uint32_t maxCount) {
    Pool& p = pool();
    std::lock_guard guard(p.guard);
    return static_cast<std::uint32_t>(p.allocator.blockCapacities(capacities, maxCount));
}

CriticalSection::~CriticalSection() {
    destroy();
}

bool CriticalSection::create() {
    if (element != nullptr) return true;
    Pool& p = pool();
    void* memory;
    {
        std::lock_guard guard(p.guard);
        if (!initLocked(p)) throw std::bad_alloc();
        memory = p.allocator.allocate();
        ++p.inUse;
    }
    auto* created = new (memory) Element{{}, false};
    created->isInitialised = true;
    element = created;
    return true;
}

void CriticalSection::destroy() {
    if (element == nullptr) return;
    if (element->isInitialised) element->~Element();
    Pool& p = pool();
    std::lock_guard guard(p.guard);
    p.allocator.free(element);
    --p.inUse;
    element = nullptr;
}

void CriticalSection::lock() {
    element->mutex.lock();
}

int CriticalSection::unlock() {
    element->mutex.unlock();
    return 0;
}

bool CriticalSection::tryLock() {
    return element->mutex.try_lock();
}

} // namespace Zh::Zbl
