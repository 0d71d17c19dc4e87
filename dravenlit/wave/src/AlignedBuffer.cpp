/*
 * Allocates zeroed float or double arrays whose data starts on a 32-byte boundary and whose size
 * is rounded up to whole 32-byte steps. Storage is obtained in resize and freed in release, which
 * finds the raw allocation through a pointer kept just before the data. Moving hands the storage
 * over and leaves the source empty.
 */
#include "dravenlit/wave/AlignedBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace {

constexpr std::size_t kAlignmentBytes = 32;

// Five floats take 20 bytes and are padded to 32, so capacity() answers 8.
std::size_t paddedBytes(std::int32_t count, std::size_t elementSize) {
    const std::size_t bytes = static_cast<std::size_t>(count) * elementSize;
    return (bytes + kAlignmentBytes - 1) / kAlignmentBytes * kAlignmentBytes;
}

// The raw allocation lives in the word just before the aligned data, so that the buffer can be freed.
void*& rawWordBefore(void* aligned) {
    return *(static_cast<void**>(aligned) - 1);
}

} // namespace

template <class T> AlignedBuffer<T>::AlignedBuffer(std::int32_t count) {
    resize(count);
}

template <class T> AlignedBuffer<T>::~AlignedBuffer() {
    release();
}

template <class T>
AlignedBuffer<T>::AlignedBuffer(AlignedBuffer&& other) noexcept
    : elementCount(std::exchange(other.elementCount, 0)), first(std::exchange(other.first, nullptr)) {}

template <class T> AlignedBuffer<T>& AlignedBuffer<T>::operator=(AlignedBuffer&& other) noexcept {
    // Without this check a self-move would free the very storage it is about to take.
    if (this != &other) {
        release();
        elementCount = std::exchange(other.elementCount, 0);
        first = std::exchange(other.first, nullptr);
    }
    return *this;
}

template <class T> void AlignedBuffer<T>::resize(std::int32_t newCount) {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);
    if (newCount < 0) newCount = 0;
    // An unchanged count keeps the contents; nothing is cleared.
    if (newCount == elementCount) return;
    if (newCount == 0) {
        release();
        return;
    }
    constexpr std::size_t kOverhead = kAlignmentBytes - 1 + sizeof(void*);
    // A count whose bytes do not fit the address space (32-bit builds) is refused before any arithmetic
    // wraps.
    if (static_cast<std::size_t>(newCount) >
        (std::numeric_limits<std::size_t>::max() - kOverhead) / sizeof(T) - kAlignmentBytes)
        throw std::bad_alloc();
    const std::size_t usable = paddedBytes(newCount, sizeof(T));
    void* raw = ::operator new(usable + kOverhead, std::nothrow);
    if (raw == nullptr) throw std::bad_alloc();
    // Skipping one pointer before rounding up leaves room for the raw word: raw 0x1010 with 8-byte
    // pointers gives start 0x1018 and data at 0x1020.
    const auto start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
    void* aligned = reinterpret_cast<void*>((start + kAlignmentBytes - 1) & ~(kAlignmentBytes - 1));
    rawWordBefore(aligned) = raw;
    // Clears the padding too, so elements beyond the copied ones read as 0 after growing or
    // shrinking.
    std::memset(aligned, 0, usable);
    T* fresh = static_cast<T*>(aligned);
    if (first != nullptr)
        std::memcpy(fresh, first, static_cast<std::size_t>(std::min(elementCount, newCount)) * sizeof(T));
    // Frees the old storage only after the copy, so a failed allocation leaves the buffer
    // unchanged; release also zeroes both members, hence they are set afterwards.
    release();
    first = fresh;
    elementCount = newCount;
}

template <class T> std::int32_t AlignedBuffer<T>::capacity() const {
    if (elementCount <= 0) return 0;
    return static_cast<std::int32_t>(paddedBytes(elementCount, sizeof(T)) / sizeof(T));
}

template <class T> void AlignedBuffer<T>::release() noexcept {
    if (first != nullptr) ::operator delete(rawWordBefore(first));
    first = nullptr;
    elementCount = 0;
}

// The member definitions are visible only here, so other element types would not link.
template class AlignedBuffer<float>;
template class AlignedBuffer<double>;
