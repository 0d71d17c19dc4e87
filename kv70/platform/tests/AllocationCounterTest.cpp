/*
 * Runs each pairing of an allocating and a freeing form in a table with one request of 200 bytes,
 * and checks that the counter saw exactly that. The rows for aligned forms also have their address
 * checked.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>

#include "AllocationCounter.h"

namespace {

constexpr std::align_val_t kAlignment{64};

// The library allocates through the nothrow and aligned forms too, and frees with whatever delete its owner
// holds; a form the counter misses lets a reader's allocation escape the bound, or mixes two allocators.
struct FormCase {
    const char* form;
    void* (*allocate)(std::size_t);
    void (*release)(void*);
    bool isAligned;
};
// Lambdas without captures convert to plain function pointers, so each row can fix its own pair of
// new and delete.
const FormCase kForms[] = {
    {"plain", [](std::size_t n) { return ::operator new(n); }, [](void* p) { ::operator delete(p); }, false},
    {"array", [](std::size_t n) { return ::operator new[](n); }, [](void* p) { ::operator delete[](p); },
     false},
    {"nothrow, freed by the plain delete an owning pointer uses",
     [](std::size_t n) { return ::operator new(n, std::nothrow); }, [](void* p) { ::operator delete(p); },
     false},
    {"nothrow array", [](std::size_t n) { return ::operator new[](n, std::nothrow); },
     [](void* p) { ::operator delete[](p); }, false},
    {"aligned", [](std::size_t n) { return ::operator new(n, kAlignment); },
     [](void* p) { ::operator delete(p, kAlignment); }, true},
    {"aligned array", [](std::size_t n) { return ::operator new[](n, kAlignment); },
     [](void* p) { ::operator delete[](p, kAlignment); }, true},
    {"aligned nothrow", [](std::size_t n) { return ::operator new(n, kAlignment, std::nothrow); },
     [](void* p) { ::operator delete(p, kAlignment, std::nothrow); }, true},
};

TEST(AllocationCounter, countsEveryFormOfAllocationAndFreesItWithItsDelete) {
    constexpr std::size_t kBytes = 200;
    for (const FormCase& c : kForms) {
        SCOPED_TRACE(c.form);
        // The counted stretch holds the one allocation and nothing else: SCOPED_TRACE and the
        // assertions may allocate for themselves, so they stay outside it.
        allocation_test::startCounting();
        void* p = c.allocate(kBytes);
        const allocation_test::Counted counted = allocation_test::stopCounting();
        ASSERT_NE(p, nullptr);
        if (c.isAligned) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % static_cast<std::size_t>(kAlignment), 0u);
        }
        c.release(p);
        // The total shows a request counted twice, as 400, while largest would still read 200.
        EXPECT_EQ(counted.total, kBytes);
        EXPECT_EQ(counted.largest, kBytes);
    }
}

} // namespace
