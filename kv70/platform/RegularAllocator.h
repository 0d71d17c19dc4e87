#pragma once

#include <cstddef>
#include <cstdint>

namespace Zh::Zbl {
namespace DETAIL {

/** A block pool of fixed-size elements. Elements carry a 4-byte header (32 bytes with kAligned) in front of
    the user's bytes; blocks double in size up to a per-block byte limit and empty blocks other than the first
    go back to the heap. Not thread-safe: every process-wide pool is guarded by one critical section that its
    users take around allocate and free. */
class RegularAllocatorBase {
public:
    static constexpr std::uint32_t kOneBlockOnly = 1;
    static constexpr std::uint32_t kAligned = 4;
    static constexpr std::uint32_t kDefaultByteLimit = 0x10000000;
    // Block headers with 32-bit links; 64-bit links make the plain one 52 bytes (see blockHeaderSize).
    static constexpr std::uint32_t kBlockHeader = 28;
    static constexpr std::uint32_t kAlignedBlockHeader = 32;

    RegularAllocatorBase() = default;
    RegularAllocatorBase(const RegularAllocatorBase&) = delete;
    RegularAllocatorBase& operator=(const RegularAllocatorBase&) = delete;
    virtual ~RegularAllocatorBase();

    /** byteLimit 0 means no limit of its own (kDefaultByteLimit). True; does nothing when initialised. */
    bool init(std::uint32_t elementSize, std::uint32_t firstCount, std::uint32_t byteLimit = 0,
              std::uint32_t flags = 0);
    /** Throws std::bad_alloc when no block has a free element and none can be added. */
    void* allocate();
    void free(void* pointer); // null is ignored
    void releaseAll();

    bool isInitialised() const { return initialised; }
    std::uint32_t stride() const { return strideBytes; }
    std::uint32_t nextBlockCount() const { return nextCount; }
    std::uint32_t maximumBlockCount() const { return maximumCount; }
    std::uint32_t bytesInUse() const { return usedBytes; }
    std::uint32_t blockHeaderSize() const { return blockHeader; } // 28 with 32-bit links, 52 with 64-bit
    /** Capacities of the live blocks in order of creation, up to maxCount of them; answers the block count.
     */
    std::size_t blockCapacities(std::uint32_t* capacities, std::size_t maxCount) const;

    /** The element size that makes a pool keep its elements' user bytes aligned to 8 bytes (for elements that
        hold pointers or system objects): the 4-byte header plus the size fill a multiple of 8. */
    static constexpr std::uint32_t pointerAlignedSize(std::size_t size) {
        return static_cast<std::uint32_t>((size + 4 + 7) / 8 * 8 - 4);
    }

protected:
    virtual void* allocateRaw(std::size_t bytes) = 0; // null when the memory cannot be had
    virtual void freeRaw(void* block) = 0;

private:
    struct Block;
    Block* addBlock();
    void unlink(Block* block);

    std::uint32_t elementSize = 0;
    std::uint32_t elementHeader = 4;
    std::uint32_t strideBytes = 0;
    std::uint32_t blockHeader = kBlockHeader;
    std::uint32_t nextCount = 0;
    std::uint32_t largestCount = 0;
    std::uint32_t maximumCount = 0;
    std::uint32_t usedBytes = 0;
    std::uint32_t flagBits = 0;
    bool initialised = false;
    Block* firstBlock = nullptr;
    Block* lastBlock = nullptr;
    Block* firstFreeBlock = nullptr;
    Block* lastFreeBlock = nullptr;
};

} // namespace DETAIL

namespace DA {

/** The heap-backed pool: blocks come from the heap's array allocation. */
class RegularAllocator : public DETAIL::RegularAllocatorBase {
public:
    ~RegularAllocator() override;

protected:
    void* allocateRaw(std::size_t bytes) override;
    void freeRaw(void* block) override;
};

} // namespace DA
} // namespace Zh::Zbl
