/*
 * Hands out event records from chunks that stay allocated until the pool is destroyed, so that
 * threads can allocate, queue and free events without a lock. Events refer to each other by index,
 * with 0 meaning none. A stack head packs the top index into its low 32 bits and a change counter
 * into the high ones. The pool's free list is such a stack, and its growth lock is taken only to
 * add a chunk.
 */
#include "kv70/framework/interface/InstrumentEvent.h"

#include <new>

namespace Zh::Trel {

void EventStack::push(InstrumentEvent& event) {
    std::uint64_t seen = head.load(std::memory_order_acquire);
    do {
        event.stackLink.store(indexOf(seen), std::memory_order_relaxed);
    } while (!head.compare_exchange_weak(seen, word(event.self, (seen >> 32) + 1), std::memory_order_acq_rel,
                                         std::memory_order_acquire));
}

// Detaches the whole chain in one swap and returns its newest index; the caller then walks it
// through stackLink.
std::uint32_t EventStack::takeAll() {
    std::uint64_t seen = head.load(std::memory_order_acquire);
    do {
        if (indexOf(seen) == 0) return 0;
    } while (!head.compare_exchange_weak(seen, word(0, (seen >> 32) + 1), std::memory_order_acq_rel,
                                         std::memory_order_acquire));
    return indexOf(seen);
}

EventPool::~EventPool() {
    for (std::uint32_t i = 0; i < chunkCount.load(); ++i)
        delete[] chunks[i].load();
}

bool EventPool::init(std::uint32_t firstCount, std::uint32_t growthCount) {
    if (chunkSize != 0) return true;
    // With no growth count, init(64, 0) makes chunks of 64 and init(0, 0) chunks of one.
    chunkSize = growthCount != 0 ? growthCount : (firstCount != 0 ? firstCount : 1);
    const std::lock_guard lock(growthLock);
    do {
        if (!addChunk()) return false;
    } while (capacity() < firstCount);
    return true;
}

bool EventPool::addChunk() {
    const std::uint32_t chunk = chunkCount.load(std::memory_order_acquire);
    if (chunk == kMaximumChunks) return false;
    auto* events = new (std::nothrow) InstrumentEvent[chunkSize];
    if (events == nullptr) return false;
    // Chunk 2 of a pool with 256 events per chunk holds indices 513 to 768; index 0 stays free as
    // the end mark.
    const std::uint32_t first = chunk * chunkSize + 1;
    for (std::uint32_t i = 0; i < chunkSize; ++i)
        events[i].self = first + i;
    // The chunk is stored before its events reach the free list, because a thread that pops an
    // index looks it up at once.
    chunks[chunk].store(events, std::memory_order_release);
    chunkCount.store(chunk + 1, std::memory_order_release);
    for (std::uint32_t i = chunkSize; i > 0; --i)
        freeList.push(events[i - 1]);
    return true;
}

InstrumentEvent* EventPool::allocate(std::uint32_t type, bool mayGrow) {
    std::uint64_t seen = freeList.head.load(std::memory_order_acquire);
    for (;;) {
        const std::uint32_t index = EventStack::indexOf(seen);
        if (index == 0) {
            // An event that finds no room is dropped and counted, never thrown across the host's call.
            if (!mayGrow) break;
            const std::lock_guard lock(growthLock);
            // Another thread may have grown the pool or freed an event while this one waited for
            // the lock, so the list is looked at again first.
            if (EventStack::indexOf(freeList.head.load(std::memory_order_acquire)) == 0 && !addChunk()) break;
            seen = freeList.head.load(std::memory_order_acquire);
            continue;
        }
        // A stale link (another thread took the event meanwhile) fails the swap through the counter.
        const std::uint32_t link = at(index).stackLink.load(std::memory_order_relaxed);
        if (freeList.head.compare_exchange_weak(seen, EventStack::word(link, (seen >> 32) + 1),
                                                std::memory_order_acq_rel, std::memory_order_acquire)) {
            InstrumentEvent& event = at(index);
            event.clearBody(type);
            event.previous = event.next = 0;
            return &event;
        }
    }
    dropped.fetch_add(1, std::memory_order_acq_rel);
    return nullptr;
}

void EventPool::free(InstrumentEvent* event) {
    if (event != nullptr) freeList.push(*event);
}

} // namespace Zh::Trel
