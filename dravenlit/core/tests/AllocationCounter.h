#pragma once

#include <cstddef>

/** Counts the calling thread's operator new calls while it lives (the test binary replaces the global
    allocation functions). */
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t count() const;
};
