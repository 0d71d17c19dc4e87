#pragma once

#include <cstddef>

// Counts the calling thread's allocations through the global allocator, which a program that links
// AllocationCounter.cpp replaces: the fuzz programs hold every allocation of a reader against what its input
// could justify.
namespace allocation_test {

struct Counted {
    std::size_t largest = 0;
    std::size_t total = 0; // many small allocations can cost as much as one large one
};

/** Starts counting this thread's allocations from zero. */
void startCounting();
/** Stops counting and answers what was counted since startCounting. */
Counted stopCounting();

/** Leaves out what is allocated while it lives (fixed tables that are not the reader's doing). */
class NotCounted {
public:
    NotCounted();
    ~NotCounted();
    NotCounted(const NotCounted&) = delete;
    NotCounted& operator=(const NotCounted&) = delete;

private:
    bool wasCounting;
};

} // namespace allocation_test
