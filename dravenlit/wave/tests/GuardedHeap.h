#pragma once

#include <cstddef>

/** The test binary's replacement of the global allocation functions: every allocation is followed by
    kGuardRoom spare bytes, so that a test may place guard values just past the padded end of a block and
    see whether a node touched them. It also counts the calling thread's allocations while a count lives. */
namespace guarded {

inline constexpr std::size_t kGuardRoom = 64;

class AllocationCount {
public:
    AllocationCount();
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    std::size_t count() const;
};

} // namespace guarded
