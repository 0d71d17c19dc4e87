#pragma once

#include <cstddef>

namespace Zh::Zbl::SIMD {

/** A base class whose objects are allocated 16-byte aligned, for objects that hold SSE vectors. */
class Aligner {
public:
    static void* operator new(std::size_t bytes);
    static void* operator new[](std::size_t bytes);
    static void operator delete(void* pointer) noexcept;
    static void operator delete[](void* pointer) noexcept;

protected:
    Aligner() = default;
    ~Aligner() = default;
};

} // namespace Zh::Zbl::SIMD
