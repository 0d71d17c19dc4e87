/*
 * Byte storage over one block of memory, either lent by the caller or allocated here and enlarged
 * by writes. Each way of opening first runs close, which releases an owned block and resets the
 * fields, and reads, writes and seeks then move one shared position. That position stays between 0
 * and size, while currentState tells whether the last step ended well, at the end or in failure.
 * The size is the capacity of the block, not the number of bytes written so far.
 */
#include "kv70/platform/MemoryStorage.h"

#include <cstring>

namespace Zh::Zbl {

namespace {
constexpr std::uint64_t kMaxCapacity = 0xFFFFFFFFu;
}

MemoryStorage::~MemoryStorage() {
    close();
}

void MemoryStorage::openExternal(std::int32_t openMode, void* external, std::uint32_t externalSize) {
    close(); // an earlier owned buffer is released, never leaked
    buffer = static_cast<std::uint8_t*>(external);
    size = external ? externalSize : 0;
    accessMode = openMode;
    currentState = kGood;
}

// An initialSize of 0 falls back to growthStep, so 0 with a step of 4096 starts with 4096 bytes.
// Because close runs before the allocation, a throwing new leaves the storage closed.
bool MemoryStorage::openGrowing(std::int32_t openMode, std::uint32_t initialSize, std::uint32_t growthStep) {
    close();
    const std::uint32_t first = initialSize != 0 ? initialSize : growthStep;
    buffer = new std::uint8_t[first];
    ownsBuffer = true;
    size = first;
    step = growthStep;
    accessMode = openMode;
    currentState = kGood;
    return true;
}

bool MemoryStorage::openGrowingByFactor(std::int32_t openMode, std::uint32_t initialSize,
                                        float growthFactor) {
    close();
    buffer = new std::uint8_t[initialSize];
    ownsBuffer = true;
    size = initialSize;
    factor = growthFactor;
    accessMode = openMode;
    currentState = kGood;
    return true;
}

void MemoryStorage::close() {
    if (ownsBuffer) delete[] buffer;
    ownsBuffer = false;
    buffer = nullptr;
    size = 0;
    step = 0;
    factor = 0.0f;
    position = 0;
    accessMode = 0;
    currentState = kClosed;
}

// Failure outranks the end: a read cut short at the last byte stays kFailed.
void MemoryStorage::settleAtEnd() {
    if (position >= size && currentState != kFailed && currentState != kClosed) currentState = kEnd;
}

std::uint32_t MemoryStorage::read(void* out, std::uint32_t count) {
    if (!isGood()) return 0;
    // Widening to 64 bits keeps the sum from wrapping. With size 10, position 8 and count 5 the
    // read delivers 2 bytes and fails.
    if (std::uint64_t{position} + count > size) {
        currentState = kFailed;
        count = size - position;
    }
    if (count != 0) std::memcpy(out, buffer + position, count);
    position += count;
    settleAtEnd();
    return count;
}

bool MemoryStorage::grow(std::uint64_t need) {
    if (!ownsBuffer || need > kMaxCapacity) return false;
    std::uint64_t capacity = size;
    if (step != 0) {
        // Rounds up to whole steps: a need of 1500 with step 1024 gives 2048.
        capacity = (need + step - 1) / step * step;
        if (capacity > kMaxCapacity) capacity = need;
    } else {
        if (!(factor > 0.0f)) return false;
        // The factor is the share added in each round, not a multiple: 100 bytes at 0.5 become
        // 150, then 225 for a need of 200.
        while (capacity < need) {
            // The product stays a double until it is known to fit: a huge or infinite factor has no integer.
            const double added = static_cast<double>(capacity) * factor;
            // From capacity 0, with a factor too small to add a byte, or one that would pass the largest
            // capacity, the growth takes what is needed.
            if (!(added >= 1.0) || added > static_cast<double>(kMaxCapacity - capacity)) {
                capacity = need;
                break;
            }
            capacity += static_cast<std::uint64_t>(added);
        }
        if (capacity > kMaxCapacity) capacity = need;
    }
    auto* grown = new std::uint8_t[capacity];
    // Copying up to position is enough: growth happens when need passes size, so the pending write
    // covers the rest of the old block.
    if (position != 0) std::memcpy(grown, buffer, position);
    delete[] buffer;
    buffer = grown;
    size = static_cast<std::uint32_t>(capacity);
    currentState = kGood;
    return true;
}

std::uint32_t MemoryStorage::write(const void* in, std::uint32_t count) {
    if (!isGood()) return 0;
    const std::uint64_t need = std::uint64_t{position} + count;
    if (need > size && !grow(need)) {
        count = size - position;
        currentState = kFailed;
    }
    if (count != 0) std::memcpy(buffer + position, in, count);
    position += count;
    settleAtEnd();
    return count;
}

std::int64_t MemoryStorage::tell64() {
    return currentState != kClosed ? std::int64_t{position} : -1;
}

void MemoryStorage::seek64(std::int64_t offset, std::int32_t whence) {
    // A closed storage stays closed: a seek does not open it.
    if (currentState == kClosed) return;
    if (whence == kFromCurrent && !isGood()) return;
    std::int64_t target = position;
    if (whence == kFromStart)
        target = offset;
    else if (whence == kFromCurrent)
        target = std::int64_t{position} + offset;
    else if (whence == kFromEnd)
        target = std::int64_t{size} + offset;
    if (target < 0 || target > std::int64_t{size}) {
        currentState = kFailed;
        return;
    }
    position = static_cast<std::uint32_t>(target);
    // Counted from the start or the end, a seek that lands in range also lifts an earlier kFailed.
    currentState = position == size ? kEnd : kGood;
}

std::int64_t MemoryStorage::bytesRemaining() {
    return currentState == kClosed ? 0 : std::int64_t{size} - std::int64_t{position};
}

} // namespace Zh::Zbl
