/*
 * Replaces the global operator new and delete with forms built on the C heap that tally the
 * requested bytes for each thread. Every new form goes through one of two helpers, which count the
 * request first and then ask for memory, and the throwing forms turn a null result into
 * std::bad_alloc. The functions in allocation_test switch a per-thread flag on and off around the
 * code being measured, and NotCounted suspends that flag for a scope.
 */
#include "AllocationCounter.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

thread_local bool isCounting = false;
thread_local allocation_test::Counted counted;

// Only requests are tallied, and no delete subtracts, so total is a running sum and not a peak:
// requests of 200 and 50 bytes give total 250 and largest 200, even if the first was freed before
// the second.
void count(std::size_t size) {
    if (!isCounting) return;
    if (size > counted.largest) counted.largest = size;
    counted.total += size;
}

void* allocate(std::size_t size) noexcept {
    count(size);
    // malloc(0) may return null, which orThrow would take for a failure, so an empty request asks
    // for one byte.
    return std::malloc(size != 0 ? size : 1);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
    count(size);
    void* p = nullptr;
    // posix_memalign rejects an alignment below sizeof(void*): with 8-byte pointers, a request for
    // 4 is raised to 8. Its memory goes back through plain free, which lets the aligned deletes
    // share that call.
    const std::size_t bytes = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    return posix_memalign(&p, bytes, size != 0 ? size : 1) == 0 ? p : nullptr;
}

void* orThrow(void* p) {
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

} // namespace

// Every form is replaced, nothrow and aligned too: a form left to the run-time allocates memory that these
// deletes would free with the wrong allocator, and escapes the count.
void* operator new(std::size_t size) {
    return orThrow(allocate(size));
}
void* operator new[](std::size_t size) {
    return orThrow(allocate(size));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return orThrow(allocateAligned(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return orThrow(allocateAligned(size, alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace allocation_test {

void startCounting() {
    counted = {};
    isCounting = true;
}

Counted stopCounting() {
    isCounting = false;
    return counted;
}

// Saves the flag instead of assuming it was on, so an inner NotCounted puts back false and the
// outer one stays in force.
NotCounted::NotCounted() : wasCounting(isCounting) {
    isCounting = false;
}

NotCounted::~NotCounted() {
    isCounting = wasCounting;
}

} // namespace allocation_test
