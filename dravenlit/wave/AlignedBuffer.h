#pragma once

#include <cstdint>

/** A resizable array of floats or doubles, 32-byte aligned and zero-filled on allocation. Its capacity is the
    element bytes rounded up to a multiple of 32 (8 floats, 4 doubles), so four-sample vector loops may touch
    the elements up to that multiple. Owned by its holder; resized only off the audio thread. */
template <class T> class AlignedBuffer {
public:
    static constexpr std::int32_t kAlignment = 32;

    AlignedBuffer() = default;
    /** Throws std::bad_alloc when the memory cannot be had. */
    explicit AlignedBuffer(std::int32_t count);
    ~AlignedBuffer();
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    AlignedBuffer(AlignedBuffer&& other) noexcept;
    AlignedBuffer& operator=(AlignedBuffer&& other) noexcept;

    /** Keeps the first min(old, new) elements, zeroes the rest; the same count does nothing, 0 or less frees.
        Throws std::bad_alloc (count too large, or no memory) and then leaves the buffer as it was. */
    void resize(std::int32_t newCount);

    std::int32_t count() const { return elementCount; }
    /** Elements up to the padded end: count rounded up to a multiple of 32 bytes; 0 when empty. */
    std::int32_t capacity() const;
    /** Null when the count is 0. */
    T* data() { return first; }
    const T* data() const { return first; }
    T& operator[](std::int32_t index) { return first[index]; }
    const T& operator[](std::int32_t index) const { return first[index]; }

private:
    void release() noexcept;

    std::int32_t elementCount = 0;
    T* first = nullptr;
};

extern template class AlignedBuffer<float>;
extern template class AlignedBuffer<double>;
