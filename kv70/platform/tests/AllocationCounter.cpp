#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool isCounting = false;
thread_local allocation_test::Counted counted;

void* allocate(std::size_t size) {
    if (isCounting) {
        if (size > counted.largest) counted.largest = size;
        counted.total += size;
    }
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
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

namespace allocation_test {

void startCounting() {
    counted = {};
    isCounting = true;
}

Counted stopCounting() {
    isCounting = false;
    return counted;
}

NotCounted::NotCounted() : wasCounting(isCounting) {
    isCounting = false;
}

NotCounted::~NotCounted() {
    isCounting = wasCounting;
}

} // namespace allocation_test
