#pragma once

#include "dravenlit/wave/BasicBlock.h"
#include "dravenlit/wave/Component.h"
#include "dravenlit/wave/DynamicMaxBlockSizeListener.h"

#include <cstdint>

namespace wave {

/** A ring of float samples that gives back what was written a set number of samples later. Its size is the
    smallest power of two that holds the largest delay plus one chunk. Owned by a delay node; sized off the
    audio thread, written and read on it without allocating. */
class Delay : public Component, public DynamicMaxBlockSizeListener {
public:
    /** The largest maximum delay served, so that the ring size stays a 32-bit power of two. */
    static constexpr std::int32_t kLargestMaximumDelay = (1 << 30) - 4096;

    /** maximumDelay is taken into 0 to kLargestMaximumDelay. Throws std::bad_alloc. */
    Delay(Environment& env, std::int32_t maximumDelay);
    ~Delay() override;
    Delay(const Delay&) = delete;
    Delay& operator=(const Delay&) = delete;

    /** Keeps the history; the ring grows or shrinks with the environment's maximum block size. */
    void maxBlockSizeChanged() override;

    /** count from 1 to the ring size; anything else writes nothing. Inline where the samples fit before the
        ring's end: a delay node writes every chunk, and a short chunk's copy costs less than the call. */
    void write(const float* samples, std::int32_t count) {
        const std::int32_t size = ring.count();
        if (samples == nullptr || count <= 0 || count > size - writePosition) {
            writeAround(samples, count);
            return;
        }
        __builtin_memcpy(ring.data() + writePosition, samples, static_cast<unsigned long>(count) * sizeof(float));
        writePosition = (writePosition + count) & (size - 1);
        if (filledCount < size) filledCount = filledCount + count < size ? filledCount + count : size;
    }
    /** The ring for an owner that makes its next samples in place, from writeIndex on (wrapping at the ring
        size), instead of copying them in with write; commitWrite then takes them as written. */
    float* writableRing() { return ring.data(); }
    /** Takes the count samples made in place from writeIndex on as written, as write would; count from 1 to
        the ring size, anything else commits nothing. Inline: a comb commits every chunk. */
    void commitWrite(std::int32_t count) {
        const std::int32_t size = ring.count();
        if (count <= 0 || count > size) return;
        writePosition = (writePosition + count) & (size - 1);
        if (filledCount < size) filledCount = filledCount + count < size ? filledCount + count : size;
    }
    /** The count samples written delay samples before the last count written (0 where the ring holds no
        history yet). count from 1 to the ring size; a larger count reads as silence. */
    void read(float* out, std::int32_t count) const;
    /** Resizes the ring and clears the history; the delay is clamped to the new maximum. Off the audio
        thread. false, with nothing changed, for a negative or too large maximum or when memory runs out. */
    bool setMaximumDelay(std::int32_t maximumDelay);
    /** Clamped into 0 to maximumDelay; keeps tapBase in step. */
    void setDelay(std::int32_t samples);
    /** Forgets every sample written: positions not written since read as the fill value. */
    void clearHistory();
    /** The ring size in normal operation; the ring size plus the chunk length while a feedback read comes
        before the chunk's write. Keeps tapBase in step. Inline: every delay node sets it in every chunk. */
    void setReadOffset(std::int32_t readOffset) {
        offset = readOffset;
        tap = offset - delaySamples - 1;
    }

    std::int32_t delay() const { return delaySamples; }
    std::int32_t maximumDelay() const { return largestDelay; }
    std::int32_t ringSize() const { return ring.count(); }
    std::int32_t mask() const { return ring.count() - 1; }
    std::int32_t readOffset() const { return offset; }
    /** readOffset − delay − 1: the base from which owners read taps of the ring. */
    std::int32_t tapBase() const { return tap; }
    std::int32_t writeIndex() const { return writePosition; }
    std::int32_t filled() const { return filledCount; }
    float fill() const { return fillValue; }
    const BasicBlock<float>& ringBlock() const { return ring; }

private:
    std::int32_t ringSizeFor(std::int32_t maximum) const;
    // write's general case: bad arguments, or samples that wrap around the ring's end.
    void writeAround(const float* samples, std::int32_t count);

    BasicBlock<float> ring{nullptr};
    float fillValue = 0.0f;
    std::int32_t delaySamples = 0;
    std::int32_t largestDelay = 0;
    std::int32_t filledCount = 0;
    std::int32_t offset = 0;
    std::int32_t tap = 0;
    std::int32_t writePosition = 0;
};

} // namespace wave
