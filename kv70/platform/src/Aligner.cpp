#include "kv70/platform/Aligner.h"

#include <new>

namespace Zh::Zbl::SIMD {

namespace {
constexpr std::align_val_t kAlignment{16};
}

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

} // namespace Zh::Zbl::SIMD
