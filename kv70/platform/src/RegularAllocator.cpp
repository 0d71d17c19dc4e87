/*
 * Hands out fixed-size elements from larger raw blocks, so that most allocations only pop a free
 * list inside a block. The base class does the bookkeeping and gets memory through allocateRaw and
 * freeRaw, which the derived allocator implements with the heap. Calls to init come first;
 * allocate then takes from the first block with room and adds a block when none has any, and free
 * finds the block from the element's header. Nothing here takes a lock, so calls on one pool must
 * not overlap.
 */
#include "kv70/platform/RegularAllocator.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Zh::Zbl {
namespace DETAIL {

// Element headers hold 32-bit offsets from their block's start (blocks are far below 4 GiB): while free, the
// offset of the next free element of the block (0 for none); while in use, the element's own offset, which
// leads back to its block.
struct RegularAllocatorBase::Block {
    Block* previous;
    Block* next;
    // Links only blocks that have a free element; a full block is off this list with both pointers
    // null.
    Block* previousFree;
    Block* nextFree;
    // Zero can mean "none" because offset 0 is the block's own header, never an element.
    std::uint32_t firstFree;
    std::uint32_t inUse;
    std::uint32_t capacity;
};

namespace {
// The header is followed by 4 bytes so that element headers end on an 8-byte boundary.
constexpr std::uint32_t kHeaderBytes = static_cast<std::uint32_t>(sizeof(void*) == 8 ? 52 : 28);

std::uint32_t roundUp(std::uint32_t value, std::uint32_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

std::uint32_t readWord(const unsigned char* at) {
    std::uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

void writeWord(unsigned char* at, std::uint32_t word) {
    std::memcpy(at, &word, sizeof word);
}
} // namespace

RegularAllocatorBase::~RegularAllocatorBase() = default;

// Arguments count only on the first successful call; later ones return true unchanged until
// releaseAll. A failed first block leaves the pool uninitialised, so init can be tried again.
bool RegularAllocatorBase::init(std::uint32_t size, std::uint32_t firstCount, std::uint32_t byteLimit,
                                std::uint32_t flags) {
    if (initialised) return true;
    const bool aligned = (flags & kAligned) != 0;
    elementSize = size;
    elementHeader = aligned ? 32 : 4;
    // An unaligned size of 10 gives 10 + 4 = 14, rounded up to 16; aligned, 10 + 32 = 42 becomes
    // 64.
    strideBytes = roundUp(std::max<std::uint32_t>(size + elementHeader, 4), aligned ? 32 : 4);
    blockHeader = aligned ? std::max<std::uint32_t>(kAlignedBlockHeader, kHeaderBytes) : kHeaderBytes;
    flagBits = flags;
    nextCount = std::max<std::uint32_t>(firstCount, 1);
    largestCount = nextCount;
    // The limit caps how far block sizes grow, not the pool's total. With a stride of 24, a limit
    // of 1000 and a first count of 16, blocks hold 16, 32, 41 and 41 elements.
    maximumCount = std::max<std::uint32_t>((byteLimit == 0 ? kDefaultByteLimit : byteLimit) / strideBytes, 1);
    usedBytes = 0;
    static_assert(sizeof(Block) <= 52);
    if (addBlock() == nullptr) return false;
    initialised = true;
    return true;
}

RegularAllocatorBase::Block* RegularAllocatorBase::addBlock() {
    if ((flagBits & kOneBlockOnly) != 0 && firstBlock != nullptr) return nullptr;
    const bool aligned = (flagBits & kAligned) != 0;
    const std::uint32_t count = nextCount;
    const std::size_t bytes =
        std::size_t{blockHeader} + std::size_t{count} * strideBytes + (aligned ? 28u : 0u);
    void* raw = nullptr;
    try {
        // Failure may arrive as null or as bad_alloc; both return before any list or counter has
        // changed.
        raw = allocateRaw(bytes);
    } catch (const std::bad_alloc&) {
        raw = nullptr;
    }
    if (raw == nullptr) return nullptr;
    auto* block = new (raw) Block{};
    block->capacity = count;
    usedBytes += static_cast<std::uint32_t>(bytes);

    block->previous = lastBlock;
    (lastBlock != nullptr ? lastBlock->next : firstBlock) = block;
    lastBlock = block;
    block->previousFree = lastFreeBlock;
    (lastFreeBlock != nullptr ? lastFreeBlock->nextFree : firstFreeBlock) = block;
    lastFreeBlock = block;

    auto* base = static_cast<unsigned char*>(raw);
    std::uint32_t first = blockHeader;
    if (aligned) {
        const auto address = reinterpret_cast<std::uintptr_t>(base) + blockHeader;
        // Moves the first element header up to a 32-byte boundary: address 0x1044 becomes 0x1060,
        // a shift of 28, the most a 4-byte-aligned address needs and what the extra bytes reserve.
        first = static_cast<std::uint32_t>((address + 31) / 32 * 32 - reinterpret_cast<std::uintptr_t>(base));
    }
    // Allocation runs from the end of the block towards its start.
    std::uint32_t link = 0;
    // With three elements at 52, 68 and 84, the links become 0, 52 and 68, and firstFree ends at
    // 84.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t offset = first + i * strideBytes;
        writeWord(base + offset, link);
        link = offset;
    }
    block->firstFree = link;

    largestCount = std::max(largestCount, count);
    if (count >= largestCount) nextCount = std::min(count * 2, maximumCount);
    return block;
}

void* RegularAllocatorBase::allocate() {
    // A pool without init (or after releaseAll) has no element size to build a block from.
    if (!initialised) throw std::bad_alloc();
    // A new block joins an empty free list here, so it becomes firstFreeBlock.
    if (firstFreeBlock == nullptr && addBlock() == nullptr) throw std::bad_alloc();
    Block* block = firstFreeBlock;
    auto* base = reinterpret_cast<unsigned char*>(block);
    const std::uint32_t offset = block->firstFree;
    block->firstFree = readWord(base + offset);
    writeWord(base + offset, offset);
    if (++block->inUse == block->capacity) {
        (block->previousFree != nullptr ? block->previousFree->nextFree : firstFreeBlock) = block->nextFree;
        (block->nextFree != nullptr ? block->nextFree->previousFree : lastFreeBlock) = block->previousFree;
        block->previousFree = block->nextFree = nullptr;
    }
    return base + offset + elementHeader;
}

// The pointer must be an element of this pool still in use: once freed, its header holds a link
// instead of its own offset.
void RegularAllocatorBase::free(void* pointer) {
    if (pointer == nullptr) return;
    auto* element = static_cast<unsigned char*>(pointer) - elementHeader;
    const std::uint32_t offset = readWord(element);
    auto* block = reinterpret_cast<Block*>(element - offset);
    const bool wasFull = block->inUse == block->capacity;
    writeWord(element, block->firstFree);
    block->firstFree = offset;
    // Relinking must precede the release below: unlink on a block outside the free list would
    // overwrite both ends of that list. A block of capacity 1 takes both steps in one call.
    if (wasFull) {
        block->previousFree = lastFreeBlock;
        block->nextFree = nullptr;
        (lastFreeBlock != nullptr ? lastFreeBlock->nextFree : firstFreeBlock) = block;
        lastFreeBlock = block;
    }
    // The first block stays even when empty, so a pool going back and forth around zero elements
    // does not reallocate it.
    if (--block->inUse == 0 && block != firstBlock) {
        unlink(block);
        const bool aligned = (flagBits & kAligned) != 0;
        // Must mirror the size computed in addBlock, or usedBytes drifts.
        usedBytes -=
            static_cast<std::uint32_t>(blockHeader + block->capacity * strideBytes + (aligned ? 28u : 0u));
        // Undoes the pending doubling: after releasing a largest block of 8, the next one holds 8
        // again, not 16.
        if (block->capacity >= largestCount) nextCount = largestCount;
        freeRaw(block);
    }
}

void RegularAllocatorBase::unlink(Block* block) {
    (block->previous != nullptr ? block->previous->next : firstBlock) = block->next;
    (block->next != nullptr ? block->next->previous : lastBlock) = block->previous;
    (block->previousFree != nullptr ? block->previousFree->nextFree : firstFreeBlock) = block->nextFree;
    (block->nextFree != nullptr ? block->nextFree->previousFree : lastFreeBlock) = block->previousFree;
}

// Elements still in use become invalid, and no destructors run for them. The pool can be
// initialised again afterwards.
void RegularAllocatorBase::releaseAll() {
    if (!initialised) return;
    for (Block* block = firstBlock; block != nullptr;) {
        Block* next = block->next;
        freeRaw(block);
        block = next;
    }
    firstBlock = lastBlock = firstFreeBlock = lastFreeBlock = nullptr;
    usedBytes = 0;
    initialised = false;
}

// Returns the number of blocks even when it exceeds maxCount, in which case only the first
// maxCount entries are written.
std::size_t RegularAllocatorBase::blockCapacities(std::uint32_t* capacities, std::size_t maxCount) const {
    std::size_t count = 0;
    for (const Block* block = firstBlock; block != nullptr; block = block->next, ++count)
        if (count < maxCount) capacities[count] = block->capacity;
    return count;
}

} // namespace DETAIL

namespace DA {

// Blocks must be released here, because the override of freeRaw is out of reach once the base
// destructor runs.
RegularAllocator::~RegularAllocator() {
    releaseAll();
}

void* RegularAllocator::allocateRaw(std::size_t bytes) {
    return new (std::nothrow) unsigned char[bytes];
}

void RegularAllocator::freeRaw(void* block) {
    delete[] static_cast<unsigned char*>(block);
}

} // namespace DA
} // namespace Zh::Zbl
