#pragma once

#include <cstdint>

// What displays read of the audio thread's measurements. The processor's measurement nodes implement these
// interfaces; a reader brackets every access with lock and unlock, and the audio thread only fills buffers.

/** A measurement a reader locks, reads and unlocks. Interface thread (the processor's real-time data writer
    included); the audio thread never waits on it. */
class LockedSource {
public:
    virtual ~LockedSource() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

/** Recorded audio, in blocks of blockSize() samples per channel. */
class AudioSource : public LockedSource {
public:
    virtual std::int32_t blockSize() const = 0;
    /** blockSize() floats of that unread block and channel. */
    virtual const float* blockData(std::int32_t block, std::int32_t channel) const = 0;
    /** Unread blocks. */
    virtual std::int32_t blockCount() const = 0;
    virtual std::int32_t channelCount() const = 0;
};

/** The value block of an analyser. */
class SpectrumSource : public LockedSource {
public:
    /** Null when there are no values. */
    virtual const float* spectrumData() const = 0;
    virtual std::int32_t spectrumSize() const = 0;
    /** A value the producing analyser attaches to its spectrum. */
    virtual std::int32_t spectrumTag() const = 0;
};

/** A level meter's feed: five levels and what they mean. */
class LevelSource {
public:
    static constexpr std::int32_t kLevelCount = 5;

    virtual ~LevelSource() = default;
    virtual std::int32_t levelInfo() const = 0;
    /** index 0 to kLevelCount - 1. */
    virtual float level(std::int32_t index) const = 0;
    /** The interface asks for the held values to be cleared. */
    virtual void resetRequest() = 0;
    /** The interface's second request; what it means is the source's choice. */
    virtual void secondRequest() = 0;
};
