// A library with entries of its own, loaded by the library tests.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int fixtureAnswer() {
    return 42;
}

// Uses the C library, so that the C library is among this library's dependencies.
extern "C" __attribute__((visibility("default"))) void* fixtureAllocate(std::size_t size) {
    return std::malloc(size);
}
