/*
 * Hands out fixed-size elements from a lock-free free list, carved from malloc blocks that are
 * chained on a second list. Both heads pair a node with a count that grows by one at each
 * successful swap, so a head that left and came back to the same node no longer matches what a
 * thread read earlier. init must succeed before allocate is used; blocks go back to the system
 * only in releaseAll.
 */
#include "kv70/platform/AtomicAllocator.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "kv70/platform/src/TaggedHead.h"

namespace Zh::Zbl {

using detail::HeadSwap;
using detail::HeadValue;
using detail::loadHead;
using detail::loadLink;
using detail::storeLink;

// The link is written again on each retry, since a failed swap brings the head's newer value into
// seen.
void LockFreeList::push(void* node) {
    HeadSwap swap;
    HeadValue seen = loadHead(head);
    do {
        storeLink(node, seen.node);
    } while (!swap(head, seen, {node, seen.count + 1}));
}

void* LockFreeList::takeAll() {
    HeadSwap swap;
    HeadValue seen = loadHead(head);
    do {
        if (seen.node == nullptr) return nullptr;
    } while (!swap(head, seen, {nullptr, seen.count + 1}));
    return seen.node;
}

void* LockFreeList::first() const {
    return __atomic_load_n(&head.node, __ATOMIC_ACQUIRE);
}

std::uint64_t LockFreeList::changeCount() const {
    return __atomic_load_n(&head.count, __ATOMIC_ACQUIRE);
}

namespace Atomic {

// A repeated call returns true and keeps the first sizes. The stride is header plus size, rounded
// up: with 8-byte pointers, size 20 gives 8 + 20 = 28, so 32 bytes unaligned, and 32 + 20 = 52, so
// 64 aligned.
bool RegularAllocator::init(std::uint32_t size, std::uint32_t firstCount, std::uint32_t growth,
                            std::uint32_t flags) {
    if (initialised) return true;
    const bool aligned = (flags & kAligned) != 0;
    constexpr auto kPointer = static_cast<std::uint32_t>(sizeof(void*));
    elementSize = size;
    elementHeader = aligned ? 32 : kPointer;
    const std::uint32_t multiple = aligned ? 32 : kPointer;
    strideBytes = (std::max(size + elementHeader, kPointer) + multiple - 1) / multiple * multiple;
    growthCount = growth != 0 ? growth : std::max<std::uint32_t>(firstCount, 1);
    flagBits = flags;
    if (!addBlock(std::max<std::uint32_t>(firstCount, 1))) return false;
    initialised = true;
    return true;
}

// Links the new elements while no other thread can see them, then puts the whole chain on the free
// list with one swap.
bool RegularAllocator::addBlock(std::uint32_t count) {
    if (count == 0) return false;
    const bool aligned = (flagBits & kAligned) != 0;
    const std::size_t bytes = std::size_t{count} * strideBytes + kBlockHeader + (aligned ? 28u : 0u);
    auto* raw = static_cast<unsigned char*>(std::malloc(bytes));
    if (raw == nullptr) return false;
    std::uintptr_t first = reinterpret_cast<std::uintptr_t>(raw) + kBlockHeader;
    if (aligned) first = (first + 31) / 32 * 32;
    auto* elements = raw + (first - reinterpret_cast<std::uintptr_t>(raw));
    for (std::uint32_t i = 0; i + 1 < count; ++i)
        storeLink(elements + std::size_t{i} * strideBytes, elements + std::size_t{i + 1} * strideBytes);
    void* last = elements + std::size_t{count - 1} * strideBytes;
    rawBlocks.push(raw);

    HeadSwap swap;
    HeadValue seen = loadHead(freeHead);
    do {
        storeLink(last, seen.node);
    } while (!swap(freeHead, seen, {elements, seen.count + 1}));
    return true;
}

// Blocks stay allocated until releaseAll, so the link of an element that another thread has just
// taken can still be read. Threads that find the list empty together may each add a block.
void* RegularAllocator::allocate() {
    HeadSwap swap;
    HeadValue seen = loadHead(freeHead);
    for (;;) {
        if (seen.node == nullptr) {
            if (!addBlock(growthCount)) throw std::bad_alloc();
            seen = loadHead(freeHead);
            continue;
        }
        // The link may be stale when another thread took the element meanwhile; the count then fails the
        // swap.
        if (swap(freeHead, seen, {loadLink(seen.node), seen.count + 1})) break;
    }
    return static_cast<unsigned char*>(seen.node) + elementHeader;
}

void RegularAllocator::free(void* pointer) {
    if (pointer == nullptr) return;
    void* element = static_cast<unsigned char*>(pointer) - elementHeader;
    HeadSwap swap;
    HeadValue seen = loadHead(freeHead);
    do {
        storeLink(element, seen.node);
    } while (!swap(freeHead, seen, {element, seen.count + 1}));
}

// No element may be in use any more. The free head's count is left as it is, and a later init may
// choose new sizes.
void RegularAllocator::releaseAll() {
    if (!initialised) return;
    for (void* block = rawBlocks.takeAll(); block != nullptr;) {
        void* next = loadLink(block);
        std::free(block);
        block = next;
    }
    __atomic_store_n(&freeHead.node, nullptr, __ATOMIC_RELEASE);
    initialised = false;
}

std::uint32_t RegularAllocator::blockCount() const {
    std::uint32_t count = 0;
    for (void* block = rawBlocks.first(); block != nullptr; block = loadLink(block))
        ++count;
    return count;
}

} // namespace Atomic
} // namespace Zh::Zbl
