#pragma once

#include <cstddef>
#include <new>

namespace Zh::Zbl::SIMD {

/** A base class whose objects are allocated 16-byte aligned, for objects that hold SSE vectors. A derived
    class that asks for more (alignas(32) for wider vectors) gets its own alignment. */
class Aligner {
public:
    static void* operator new(std::size_t bytes);
    static void* operator new[](std::size_t bytes);
    static void operator delete(void* pointer) noexcept;
    static void operator delete[](void* pointer) noexcept;
    // Found before the global forms for over-aligned derived classes, so they must honour the alignment.
    static void* operator new(std::size_t bytes, std::align_val_t alignment);
    static void* operator new[](std::size_t bytes, std::align_val_t alignment);
    static void operator delete(void* pointer, std::align_val_t alignment) noexcept;
    static void operator delete[](void* pointer, std::align_val_t alignment) noexcept;

protected:
    Aligner() = default;
    ~Aligner() = default;
};

} // namespace Zh::Zbl::SIMD
