#pragma once

#include <cstddef>
#include <cstdint>

namespace Zh::Zbl {

/** A list head that threads change only by a 16-byte compare-and-swap of (node pointer, change count): every
    successful push or take raises the count, so a head that was changed and changed back is still seen as
    changed. A node's first word links to the next node. Shared by the interface and the audio thread. */
class LockFreeList {
public:
    LockFreeList() = default;
    LockFreeList(const LockFreeList&) = delete;
    LockFreeList& operator=(const LockFreeList&) = delete;

    void push(void* node);
    /** Null when empty (the head is then left alone); otherwise the caller owns the whole chain. */
    void* takeAll();
    std::uint64_t changeCount() const;
    void* first() const; // a snapshot: for walking the list while no thread changes it

    /** The head itself: 16-byte aligned so that the compare-and-swap can take it whole. */
    struct alignas(16) Head {
        void* node = nullptr;
        std::uint64_t count = 0;
    };

private:
    Head head;
};

namespace Atomic {

/** A pool of fixed-size elements that threads share without a lock: the free list's head is a tagged
    (element, change count) pair replaced only by a 16-byte compare-and-swap, so an element taken and put back
    by another thread between a read of the head and the swap cannot be handed out twice. Elements carry a
    pointer-sized header (32 bytes with kAligned) holding the free-list link. Blocks are never returned until
    releaseAll. */
class RegularAllocator {
public:
    static constexpr std::uint32_t kAligned = 4;
    static constexpr std::uint32_t kBlockHeader = 16; // the raw-block list's link, kept 16-byte aligned

    RegularAllocator() = default;
    RegularAllocator(const RegularAllocator&) = delete;
    RegularAllocator& operator=(const RegularAllocator&) = delete;
    ~RegularAllocator() = default; // frees nothing: the owner calls releaseAll

    /** Once; growthCount 0 grows by firstCount. True; false only when the first block cannot be had. */
    bool init(std::uint32_t elementSize, std::uint32_t firstCount, std::uint32_t growthCount = 0,
              std::uint32_t flags = 0);
    bool addBlock(std::uint32_t count);
    /** Throws std::bad_alloc when a needed block cannot be added. */
    void* allocate();
    void free(void* pointer); // null is ignored
    /** Only when no other thread uses the pool. */
    void releaseAll();

    bool isInitialised() const { return initialised; }
    std::uint32_t stride() const { return strideBytes; }
    std::uint32_t header() const { return elementHeader; }
    std::uint32_t blockCount() const; // only while no other thread uses the pool

private:
    std::uint32_t elementSize = 0;
    std::uint32_t strideBytes = 0;
    std::uint32_t growthCount = 0;
    std::uint32_t elementHeader = sizeof(void*);
    std::uint32_t flagBits = 0;
    bool initialised = false;
    LockFreeList rawBlocks;
    LockFreeList::Head freeHead;
};

} // namespace Atomic
} // namespace Zh::Zbl
