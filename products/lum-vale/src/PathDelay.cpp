/*
 * A ring buffer that holds recent samples so that they can be read back at several delays. Set the
 * block size and the longest delay first; then for each block write, read as often as needed, and
 * advance. write leaves the position where it is, so a read with delay 0 returns the block just
 * written.
 */
#include "products/lum-vale/PathDelay.h"

#include <algorithm>
#include <new>

namespace lumvale {

PathDelay::~PathDelay() { release(); }

bool PathDelay::setBlockSize(std::int32_t frames) {
    largestBlock = std::max<std::int32_t>(frames, 0);
    position = 0;
    return ensureCapacity();
}

bool PathDelay::setMaxDelay(std::int32_t frames) {
    if (frames < 0)
        return false;
    maximumDelay = frames;
    position = 0;
    return ensureCapacity();
}

// The buffer grows but is not shrunk here. Growing drops the old samples and leaves the new ones
// uninitialised until clear or write fills them; on failure the sizes fall to 0.
bool PathDelay::ensureCapacity() {
    if (length() <= allocated)
        return true;
    delete[] data;
    data = new (std::nothrow) float[static_cast<std::size_t>(length())];
    if (data == nullptr) {
        allocated = maximumDelay = largestBlock = position = 0;
        return false;
    }
    allocated = length();
    return true;
}

void PathDelay::clear() {
    if (data != nullptr)
        std::fill_n(data, length(), 0.0f);
    position = 0;
}

void PathDelay::release() {
    delete[] data;
    data = nullptr;
    allocated = maximumDelay = largestBlock = position = 0;
}

bool PathDelay::write(const float* source, std::int32_t frames) {
    if (source == nullptr || frames > largestBlock || frames < 0 || data == nullptr)
        return false;
    const std::int32_t ringLength = length();
    // With 10 slots, position 8 and 5 frames, 2 go to the end and 3 to the start.
    const std::int32_t first = std::min(frames, ringLength - position);
    std::copy_n(source, first, data + position);
    std::copy_n(source + first, frames - first, data);
    return true;
}

bool PathDelay::read(std::int32_t delay, float* destination, std::int32_t frames) const {
    if (destination == nullptr || delay < 0 || delay > maximumDelay || frames <= 0 ||
        frames > largestBlock + delay || data == nullptr)
        return false;
    const std::int32_t ringLength = length();
    std::int32_t start = position - delay;
    if (start < 0)
        start += ringLength;
    const std::int32_t first = std::min(frames, ringLength - start);
    std::copy_n(data + start, first, destination);
    std::copy_n(data, frames - first, destination + first);
    return true;
}

void PathDelay::advance(std::int32_t frames) {
    const std::int32_t ringLength = length();
    if (ringLength <= 0)
        return;
    // The sum is widened so that it cannot overflow; % keeps the sign, so a negative step needs
    // the correction below.
    position = static_cast<std::int32_t>((static_cast<std::int64_t>(position) + frames) % ringLength);
    if (position < 0)
        position += ringLength;
}

} // namespace lumvale
