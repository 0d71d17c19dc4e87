/*
 * Keeps recent samples in a ring and reads them back delaySamples later. writeAround adds a chunk
 * at writePosition, and read works out its start from writePosition, the delay and offset. The
 * ring length is a power of two, which lets positions wrap with a mask. tap depends on offset and
 * the delay, so the methods here that change either recompute it.
 */
#include "dravenlit/wave/Delay.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace wave {

Delay::Delay(Environment& env, std::int32_t maximumDelay)
    : Component(env), largestDelay(std::clamp(maximumDelay, 0, kLargestMaximumDelay)) {
    ring.resize(ringSizeFor(largestDelay));
    offset = ring.count();
    tap = offset - 1;
    environment.addBlockSizeListener(*this);
}

Delay::~Delay() {
    environment.removeBlockSizeListener(*this);
}

std::int32_t Delay::ringSizeFor(std::int32_t maximum) const {
    // For a maximum of 1000 and blocks of 128, 1128 rounds up to 2048; the floor of 1 keeps the
    // ring from being empty.
    const auto needed = static_cast<std::uint32_t>(std::max(maximum + environment.maxBlockSize(), 1));
    return static_cast<std::int32_t>(std::bit_ceil(needed));
}

void Delay::maxBlockSizeChanged() {
    const std::int32_t oldSize = ring.count();
    try {
        ring.resize(ringSizeFor(largestDelay));
    } catch (const std::bad_alloc&) {
        return; // the old ring still serves the old block size
    }
    offset += ring.count() - oldSize;
    tap = offset - delaySamples - 1;
    writePosition &= mask();
    filledCount = std::min(filledCount, ring.count());
}

void Delay::writeAround(const float* samples, std::int32_t count) {
    const std::int32_t size = ring.count();
    if (samples == nullptr || count <= 0 || count > size) return;
    // In a ring of 8 at position 6, five samples go two at the end and three at the start, leaving
    // writePosition at 3.
    const std::int32_t first = std::min(count, size - writePosition);
    std::memcpy(ring.data() + writePosition, samples, static_cast<std::size_t>(first) * sizeof(float));
    if (first < count) {
        std::memcpy(ring.data(), samples + first, static_cast<std::size_t>(count - first) * sizeof(float));
        writePosition = count - first;
    } else {
        writePosition = (writePosition + first) & mask();
    }
    if (filledCount < size) filledCount = std::min(filledCount + count, size);
}

void Delay::read(float* out, std::int32_t count) const {
    const std::int32_t size = ring.count();
    if (out == nullptr || count <= 0) return;
    if (count > size) {
        std::fill(out, out + count, fillValue);
        return;
    }
    // With size 8, writePosition 6, delay 2, offset 8 and count 3, the sum 9 wraps to 1, and slots
    // 1 to 3 are read.
    const std::int32_t p = (writePosition - delaySamples + offset - count) & mask();
    const std::int32_t c = std::min(count, size - p);
    // A start at or past filledCount lies before the history began, so fill values come first; a
    // wrapped tail still brings the samples from the ring's start.
    if (p < filledCount)
        std::memcpy(out, ring.data() + p, static_cast<std::size_t>(c) * sizeof(float));
    else
        std::fill(out, out + count, fillValue);
    if (c < count) std::memcpy(out + c, ring.data(), static_cast<std::size_t>(count - c) * sizeof(float));
}

bool Delay::setMaximumDelay(std::int32_t maximumDelay) {
    if (maximumDelay < 0 || maximumDelay > kLargestMaximumDelay) return false;
    if (maximumDelay == largestDelay) return true;
    const std::int32_t oldSize = ring.count();
    try {
        ring.resize(ringSizeFor(maximumDelay));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Set after the resize, so that a failed allocation leaves the delay and its history as they
    // were.
    largestDelay = maximumDelay;
    offset += ring.count() - oldSize;
    delaySamples = std::min(delaySamples, largestDelay);
    tap = offset - delaySamples - 1;
    writePosition = 0;
    filledCount = 0;
    return true;
}

void Delay::setDelay(std::int32_t samples) {
    delaySamples = std::clamp(samples, 0, largestDelay);
    tap = offset - delaySamples - 1;
}

void Delay::clearHistory() {
    writePosition = 0;
    filledCount = 0;
}

} // namespace wave
