/*
 * Tests a pool that hands out fixed-size elements from growing blocks, and a base class that gives
 * its derived types aligned storage from new. The pool tests call init, take and free elements,
 * and then compare stride, block capacities and bytes in use with figures worked out by hand. The
 * Aligner tests create objects and arrays of several types and look at their addresses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <set>
#include <vector>

#include "kv70/platform/Aligner.h"
#include "kv70/platform/RegularAllocator.h"

namespace Zh::Zbl {
namespace {

using Base = DETAIL::RegularAllocatorBase;

struct StrideCase {
    std::uint32_t elementSize;
    std::uint32_t flags;
    std::uint32_t stride;
    const char* catches;
};
// The stride is element size plus header, rounded up. Without flags, 1 + 4 = 5 becomes 8; with
// kAligned, 1 + 32 = 33 becomes 64, while 32 + 32 is already 64.
constexpr StrideCase kStrides[] = {
    {24, 0, 28, "the 4-byte header is added"},
    {28, 0, 32, "a stride already on a multiple of 4 stays"},
    {1, 0, 8, "a byte element still rounds up to a multiple of 4"},
    {0, 0, 4, "an empty element keeps room for its header"},
    {1, Base::kAligned, 64, "the aligned flag takes a 32-byte header and rounds to 32"},
    {32, Base::kAligned, 64, "an aligned stride on a multiple of 32 stays"},
};

TEST(RegularAllocator, roundsTheStrideOverTheElementHeader) {
    for (const StrideCase& c : kStrides) {
        SCOPED_TRACE(c.catches);
        DA::RegularAllocator pool;
        ASSERT_TRUE(pool.init(c.elementSize, 4, 0, c.flags));
        EXPECT_EQ(pool.stride(), c.stride);
    }
}

// Pools that add blocks one after another: capacities double up to the byte limit.
struct GrowthCase {
    std::uint32_t elementSize;
    std::uint32_t firstCount;
    // Bounds the size of a single later block, not of the whole pool; 0 means no bound.
    std::uint32_t byteLimit;
    std::uint32_t allocations;
    std::vector<std::uint32_t> capacities;
    const char* catches;
};

TEST(RegularAllocator, doublesItsBlocksUpToTheByteLimit) {
    // In the fourth case the blocks of 40, 80, 160, 320 and 640 hold 1240 elements together, so
    // the 1241st opens a sixth block, which stays at 640 because 640 strides of 32 bytes reach the
    // limit of 20480.
    const GrowthCase cases[] = {
        {28, 40, 20480, 40, {40}, "a full first block adds nothing yet"},
        {28, 40, 20480, 41, {40, 80}, "the 41st element adds a block of 80"},
        {28,
         40,
         20480,
         40 + 80 + 160 + 320 + 640 + 1,
         {40, 80, 160, 320, 640, 640},
         "blocks stop growing at 640 elements (20480 bytes / 32)"},
        {24, 8192, 0, 8193, {8192, 16384}, "without a limit the next block doubles too"},
        {1000, 1, 100, 3, {1, 1, 1}, "a limit below one stride still gives one element per block"},
    };
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(c.catches);
        DA::RegularAllocator pool;
        ASSERT_TRUE(pool.init(c.elementSize, c.firstCount, c.byteLimit));
        std::vector<void*> taken;
        for (std::uint32_t i = 0; i < c.allocations; ++i)
            taken.push_back(pool.allocate());
        // Room for 16 blocks is more than any case needs (six at most); blockCapacities answers
        // how many it has, and the resize trims the rest before the comparison.
        std::vector<std::uint32_t> capacities(16);
        capacities.resize(pool.blockCapacities(capacities.data(), capacities.size()));
        EXPECT_EQ(capacities, c.capacities);
        // Bytes in use means whole blocks, header and unused elements included, not just the
        // elements handed out.
        std::uint32_t bytes = 0;
        for (std::uint32_t capacity : capacities)
            bytes += pool.blockHeaderSize() + capacity * pool.stride();
        EXPECT_EQ(pool.bytesInUse(), bytes);
        for (void* p : taken)
            pool.free(p);
    }
}

TEST(RegularAllocator, handsOutDistinctWritableElementsFromTheEndOfABlock) {
    DA::RegularAllocator pool;
    ASSERT_TRUE(pool.init(24, 8));
    std::vector<unsigned char*> taken;
    // Twenty elements outgrow the first block of 8 and run into a second of 16. Each is filled
    // with its own number, and nothing is checked until all are written, so a later element that
    // overlaps an earlier one shows.
    for (int i = 0; i < 20; ++i) {
        auto* p = static_cast<unsigned char*>(pool.allocate());
        std::fill(p, p + 24, static_cast<unsigned char>(i));
        taken.push_back(p);
    }
    EXPECT_GT(taken[0], taken[1]) << "allocation runs from the end of the block towards its start";
    for (int i = 0; i < 20; ++i)
        for (int b = 0; b < 24; ++b)
            ASSERT_EQ(taken[static_cast<std::size_t>(i)][b], i) << "elements overlap";
    EXPECT_EQ(std::set<unsigned char*>(taken.begin(), taken.end()).size(), taken.size());
    for (auto* p : taken)
        pool.free(p);
}

TEST(RegularAllocator, returnsEmptyLaterBlocksButKeepsTheFirst) {
    DA::RegularAllocator pool;
    ASSERT_TRUE(pool.init(28, 4));
    std::vector<void*> first, second;
    for (int i = 0; i < 4; ++i)
        first.push_back(pool.allocate());
    // The first four elements filled the first block, so these eight fill exactly the second, of
    // twice the capacity, and freeing them leaves it empty.
    for (int i = 0; i < 8; ++i)
        second.push_back(pool.allocate());
    std::uint32_t capacities[4];
    ASSERT_EQ(pool.blockCapacities(capacities, 4), 2u);
    for (void* p : second)
        pool.free(p);
    EXPECT_EQ(pool.blockCapacities(capacities, 4), 1u) << "an empty later block goes back to the heap";
    for (void* p : first)
        pool.free(p);
    EXPECT_EQ(pool.blockCapacities(capacities, 4), 1u) << "the first block is never returned";
    // The remaining block holds 4, so doubling gives 8 again; going on from the returned block of
    // 8 would give 16.
    EXPECT_EQ(pool.nextBlockCount(), 8u) << "the next block count falls back to the largest block's";
    pool.free(nullptr);
    void* again = pool.allocate();
    EXPECT_NE(again, nullptr);
    pool.free(again);
}

TEST(RegularAllocator, oneBlockOnlyPoolRefusesToGrow) {
    DA::RegularAllocator pool;
    ASSERT_TRUE(pool.init(16, 2, 0, Base::kOneBlockOnly));
    void* a = pool.allocate();
    void* b = pool.allocate();
    EXPECT_THROW(pool.allocate(), std::bad_alloc);
    pool.free(a);
    // This call takes the element out again, so the free of a that follows is not a double free.
    EXPECT_EQ(pool.allocate(), a) << "a freed element is the next one handed out";
    pool.free(a);
    pool.free(b);
}

TEST(RegularAllocator, alignsElementsWithTheAlignedFlag) {
    DA::RegularAllocator pool;
    ASSERT_TRUE(pool.init(40, 3, 0, Base::kAligned));
    std::vector<void*> taken;
    // Blocks of 3 and 6 hold nine elements, so the tenth comes from a third block and the
    // alignment is checked across block starts too.
    for (int i = 0; i < 10; ++i) {
        taken.push_back(pool.allocate());
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(taken.back()) % 32, 0u);
    }
    for (void* p : taken)
        pool.free(p);
}

TEST(RegularAllocator, keepsPointerElementsEightByteAligned) {
    DA::RegularAllocator pool;
    // With the 4-byte header a plain size of 32 would give a stride of 36, and two neighbours 36
    // bytes apart cannot both sit on a multiple of 8. The size has to be adjusted before init.
    ASSERT_TRUE(pool.init(Base::pointerAlignedSize(32), 5));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pool.allocate()) % 8, 0u);
    // Ends the pool with all twelve elements still out; they need no free of their own.
    pool.releaseAll();
}

TEST(RegularAllocator, initTwiceKeepsThePoolAndReleaseAllEndsIt) {
    DA::RegularAllocator pool;
    ASSERT_TRUE(pool.init(8, 4));
    void* p = pool.allocate();
    // The ignored call still answers true, so the result does not tell whether the new sizes were
    // taken. The stride does: it stays 8 + 4 = 12, where 100 would have given 104.
    EXPECT_TRUE(pool.init(100, 100)) << "a second init does nothing";
    EXPECT_EQ(pool.stride(), 12u);
    pool.free(p);
    pool.releaseAll();
    EXPECT_FALSE(pool.isInitialised());
    EXPECT_EQ(pool.bytesInUse(), 0u);
    pool.releaseAll();
}

TEST(RegularAllocator, refusesToAllocateWithoutInit) {
    DA::RegularAllocator never;
    EXPECT_THROW(never.allocate(), std::bad_alloc) << "a pool that was never initialised";
    DA::RegularAllocator released;
    ASSERT_TRUE(released.init(16, 4));
    released.releaseAll();
    EXPECT_THROW(released.allocate(), std::bad_alloc) << "a pool after releaseAll";
    // The refused allocation must not have left a block behind.
    EXPECT_EQ(released.bytesInUse(), 0u);
}

// The tail after 16 bytes of floats makes the compiler pad the size to a multiple of 16, so the
// elements of an array stay aligned as well.
struct Vector4 : SIMD::Aligner {
    alignas(16) float values[4];
    char tail;
};
struct Vector8 : SIMD::Aligner {
    alignas(32) float values[8];
};
// 72 bytes do not fill a whole number of 64-byte lines, so the size is padded to at least 128.
struct CacheLine : SIMD::Aligner {
    alignas(64) char bytes[72];
};
struct Plain : SIMD::Aligner {
    char bytes[3];
};

// Each kind made singly and in arrays, many times, so that an allocator that aligns less than asked is seen.
template <class T>
void expectAligned(std::size_t alignment) {
    // All objects stay alive until the end; freeing each at once could bring the same address back
    // every time and hide a poor alignment.
    std::vector<T*> made;
    std::vector<T*> arrays;
    for (int i = 0; i < 32; ++i) {
        made.push_back(new T);
        arrays.push_back(new T[3]);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made.back()) % alignment, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(arrays.back()) % alignment, 0u);
    }
    for (T* p : made)
        delete p;
    for (T* p : arrays)
        delete[] p;
}

TEST(Aligner, allocatesAtLeastSixteenByteAlignedAndMoreWhenAsked) {
    {
        SCOPED_TRACE("a type of its own alignment 1 still gets 16");
        expectAligned<Plain>(16);
    }
    {
        SCOPED_TRACE("SSE vectors");
        expectAligned<Vector4>(16);
    }
    {
        SCOPED_TRACE("a 32-byte vector type gets 32, not the base's 16");
        expectAligned<Vector8>(32);
    }
    {
        SCOPED_TRACE("a cache-line type gets 64");
        expectAligned<CacheLine>(64);
    }
}

} // namespace
} // namespace Zh::Zbl
