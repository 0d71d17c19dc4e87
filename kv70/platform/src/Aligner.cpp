/*
 * Gives the class's objects storage aligned to at least 16 bytes through its own new and delete
 * operators.
 */
#include "kv70/platform/Aligner.h"

#include <new>

namespace Zh::Zbl::SIMD {

namespace {
constexpr std::align_val_t kAlignment{16};

// new and delete must reach the global operators with the same alignment, so both pass the
// requested one through here: 8 becomes 16, 64 stays 64.
std::align_val_t atLeastSixteen(std::align_val_t alignment) {
    return alignment > kAlignment ? alignment : kAlignment;
}
} // namespace

// Throws std::bad_alloc on failure, as the global operator does; a zero size still gives a
// non-null pointer.
void* Aligner::operator new(std::size_t bytes) {
    return ::operator new(bytes, kAlignment);
}
void* Aligner::operator new[](std::size_t bytes) {
    return ::operator new[](bytes, kAlignment);
}
void Aligner::operator delete(void* pointer) noexcept {
    ::operator delete(pointer, kAlignment);
}
void Aligner::operator delete[](void* pointer) noexcept {
    ::operator delete[](pointer, kAlignment);
}

void* Aligner::operator new(std::size_t bytes, std::align_val_t alignment) {
    return ::operator new(bytes, atLeastSixteen(alignment));
}
void* Aligner::operator new[](std::size_t bytes, std::align_val_t alignment) {
    return ::operator new[](bytes, atLeastSixteen(alignment));
}
void Aligner::operator delete(void* pointer, std::align_val_t alignment) noexcept {
    ::operator delete(pointer, atLeastSixteen(alignment));
}
void Aligner::operator delete[](void* pointer, std::align_val_t alignment) noexcept {
    ::operator delete[](pointer, atLeastSixteen(alignment));
}

} // namespace Zh::Zbl::SIMD
