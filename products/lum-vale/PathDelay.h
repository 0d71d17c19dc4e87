#pragma once

#include <cstdint>

namespace lumvale {

/** One ring of samples per path from a source to a microphone: written with each block of its input and read
    back at a whole-sample delay. Sized by the processor while audio is stopped; written and read on the audio
    thread only, where nothing allocates. Every operation that can fail answers false and changes nothing it
    was not allowed to. */
class PathDelay {
public:
    PathDelay() = default;
    ~PathDelay();
    PathDelay(const PathDelay&) = delete;
    PathDelay& operator=(const PathDelay&) = delete;

    /** Largest block written or read at once; moves the write position to 0. False when storage failed. */
    bool setBlockSize(std::int32_t frames);
    /** Largest delay that may be read; a negative one is refused. Moves the write position to 0. */
    bool setMaxDelay(std::int32_t frames);
    /** The ring's own length (maxDelay + blockSize) at zero; the write position back to 0. */
    void clear();
    /** Frees the storage; every field 0, so that later reads and writes fail. */
    void release();

    /** Copies `frames` samples in at the write position, which does not move. */
    bool write(const float* source, std::int32_t frames);
    /** Copies `frames` samples that lie `delay` samples behind the write position; dst is left as it was on
        failure. A delay of 0 gives the block just written. */
    bool read(std::int32_t delay, float* destination, std::int32_t frames) const;
    void advance(std::int32_t frames);

    std::int32_t maxDelay() const { return maximumDelay; }
    std::int32_t blockSize() const { return largestBlock; }
    std::int32_t capacity() const { return allocated; }
    std::int32_t writePosition() const { return position; }

private:
    bool ensureCapacity();
    std::int32_t length() const { return maximumDelay + largestBlock; }

    float* data = nullptr;
    std::int32_t allocated = 0;
    std::int32_t maximumDelay = 0;
    std::int32_t largestBlock = 0;
    std::int32_t position = 0;
};

} // namespace lumvale
