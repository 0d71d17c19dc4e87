/*
 * Presents part of another storage as a storage of its own, starting at windowOffset; a
 * windowLength of 0 means no upper limit. No position is kept here: relativePosition() derives it
 * from the inner storage's tell() on demand, so moving the inner storage directly also moves this
 * one.
 */
#include "kv70/platform/RangeLimitingStorage.h"

namespace Zh::Zbl {

RangeLimitingStorage::~RangeLimitingStorage() {
    close();
}

// The inner storage must already stand inside the window, since open() does not seek. On failure
// close() runs, which deletes an inner storage passed with owns set.
bool RangeLimitingStorage::open(std::uint32_t offset, std::uint32_t length, IStorage* innerStorage,
                                bool owns) {
    close();
    inner = innerStorage;
    ownsInner = owns;
    windowOffset = offset;
    windowLength = length;
    accessMode = inner ? inner->mode() : 0;
    currentState = kGood;
    std::uint32_t relative = 0;
    if (!inner || !relativePosition(relative)) {
        close();
        return false;
    }
    return true;
}

void RangeLimitingStorage::close() {
    if (ownsInner) delete inner;
    inner = nullptr;
    ownsInner = false;
    accessMode = 0;
    currentState = kClosed;
}

bool RangeLimitingStorage::relativePosition(std::uint32_t& relative) {
    const auto position = static_cast<std::uint32_t>(inner->tell());
    if (position < windowOffset) return false;
    // The sum is made in 64 bits so that a window ending past 2^32 does not wrap. The end itself
    // is accepted: offset 100 and length 50 allow position 150, relative 50.
    if (windowLength != 0 && std::uint64_t{position} > std::uint64_t{windowOffset} + windowLength)
        return false;
    relative = position - windowOffset;
    return true;
}

std::uint32_t RangeLimitingStorage::read(void* buffer, std::uint32_t count) {
    if (!isGood() || !inner) return 0;
    if (windowLength != 0) {
        std::uint32_t relative = 0;
        if (!relativePosition(relative)) return 0;
        // With length 50 and relative position 40, a request for 20 bytes is cut to 10.
        if (std::uint64_t{relative} + count > windowLength) count = windowLength - relative;
    }
    return inner->read(buffer, count);
}

std::uint32_t RangeLimitingStorage::write(const void* buffer, std::uint32_t count) {
    if (!isGood() || !inner) return 0;
    return inner->write(buffer, count);
}

std::int64_t RangeLimitingStorage::tell64() {
    std::uint32_t relative = 0;
    if (!inner || !relativePosition(relative)) return -1;
    return relative;
}

void RangeLimitingStorage::seek64(std::int64_t offset, std::int32_t whence) {
    if (!inner) return;
    if (offset < 0 && whence != kFromCurrent) {
        currentState = kFailed;
        return;
    }
    if (whence == kFromStart) {
        inner->seek64(std::int64_t{windowOffset} + offset, kFromStart);
    } else if (whence == kFromCurrent) {
        inner->seek64(offset, kFromCurrent);
    } else if (whence == kFromEnd) {
        if (windowLength != 0) {
            const auto back = static_cast<std::uint32_t>(offset);
            if (back > windowLength) {
                currentState = kFailed;
                return;
            }
            // The offset counts back from the window's end: offset 100, length 50 and a seek of 10
            // put the inner storage at 140.
            inner->seek64(std::int64_t{windowOffset} + windowLength - back, kFromStart);
        } else {
            inner->seek64(offset, kFromEnd);
        }
    }
    const std::int32_t innerState = inner->state();
    if (innerState != kGood) {
        currentState = innerState;
        return;
    }
    // A seek from the current position is checked only after the inner storage has moved, so a
    // kFailed state can leave it outside the window.
    std::uint32_t relative = 0;
    if (!relativePosition(relative))
        currentState = kFailed;
    else
        currentState = (windowLength != 0 && relative == windowLength) ? kEnd : kGood;
}

std::int64_t RangeLimitingStorage::bytesRemaining() {
    if (!inner) return 0;
    if (windowLength == 0) return inner->bytesRemaining();
    std::uint32_t relative = 0;
    if (!relativePosition(relative)) return 0;
    const std::int64_t inWindow = std::int64_t{windowLength} - relative;
    const std::int64_t innerLeft = inner->bytesRemaining();
    // A negative count from the inner storage is ignored in favour of the window's remainder.
    return innerLeft >= 0 && innerLeft < inWindow ? innerLeft : inWindow;
}

} // namespace Zh::Zbl
