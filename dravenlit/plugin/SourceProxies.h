#pragma once

#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/core/MeasurementSources.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class BinaryDataReader;

// The plug-in core's stand-ins for the processor's measurement sources, refilled from the processor's
// real-time data stream (the processor writes it from its own sources). The core owns them and fills them on the interface thread; the displays read them
// there too.

/** Recorded audio of one processor source: a ring of a quarter second of blocks. */
class AudioSourceProxy : public AudioSource {
public:
    static constexpr std::int32_t kMaximumChannels = 64;
    static constexpr std::int32_t kMaximumBlockSize = 65536;

    AudioSourceProxy();
    /** Takes the other's sample rate and makes an empty ring for its own block size and channel count. */
    AudioSourceProxy(const AudioSourceProxy& other);
    AudioSourceProxy& operator=(const AudioSourceProxy&) = delete;

    void lock() override {}
    /** Everything read so far counts as consumed. */
    void unlock() override { readStart = writePos; }
    std::int32_t blockSize() const override { return size; }
    std::int32_t channelCount() const override { return channels; }
    /** Unread blocks (modulo the ring once more blocks arrived than it holds). */
    std::int32_t blockCount() const override;
    /** blockSize() floats of that unread block and channel; null while the ring is empty or the channel is
        outside the source. */
    const float* blockData(std::int32_t block, std::int32_t channel) const override;
    std::int64_t totalBlocks() const { return received; }
    /** Blocks the ring holds (0 while it is empty), the block the next record goes to, the first unread. */
    std::int32_t ringLength() const { return ringBlocks; }
    std::int32_t writePosition() const { return writePos; }
    std::int32_t readPosition() const { return readStart; }
    float sampleRate() const { return rate; }
    /** Held while a record is read in and while the ring is re-made; a reader on another thread than the one
        that fills the proxy holds it for as long as it reads. */
    CriticalSection& fillGuard() const { return *fillLock; }
    /** Re-makes the ring for a quarter second at the new rate; what it held is dropped. */
    void setSampleRate(float sampleRateHz);

    /** Reads one record: channels, blocks, block size, then the blocks channel by channel. false when the
        stream failed or the record is corrupt (a channel count or block size beyond the limits); a record
        without samples changes nothing. */
    bool readRealTimeData(BinaryDataReader& stream);

private:
    void makeRing();

    std::int32_t size = 0;
    std::vector<float> ring;
    std::int32_t ringBlocks = 0;
    std::int32_t channels = 0;
    std::int32_t readStart = 0;
    float rate = 44100.0f;
    std::unique_ptr<CriticalSection> fillLock;
    std::int64_t received = 0;
    std::int32_t writePos = 0;
};

/** The levels of one processor level source and the requests the interface makes of it. */
class LevelSourceProxy : public LevelSource {
public:
    static constexpr std::uint8_t kResetRequest = 0x01;
    static constexpr std::uint8_t kSecondRequest = 0x02;

    std::int32_t levelInfo() const override { return info; }
    /** 0 outside indices 0 to 4. */
    float level(std::int32_t index) const override;
    void resetRequest() override { requests = static_cast<std::uint8_t>(requests | kResetRequest); }
    void secondRequest() override { requests = static_cast<std::uint8_t>(requests | kSecondRequest); }

    /** The request byte for the next real-time request; cleared by taking it. */
    std::uint8_t takeRequests();
    /** Five levels, then the level information. */
    bool readRealTimeData(BinaryDataReader& stream);

private:
    std::int32_t info = 0;
    std::array<float, kLevelCount> levels{};
    std::uint8_t requests = 0;
};

/** The spectrum of one processor analyser; peaks are held until the interface has read them. */
class SpectrumSourceProxy : public SpectrumSource {
public:
    static constexpr std::int32_t kMaximumSize = 1 << 20;

    void lock() override {}
    /** The next spectrum replaces the values instead of being merged into them. */
    void unlock() override { requested = true; }
    /** Null while there are no values. */
    const float* spectrumData() const override { return values.empty() ? nullptr : values.data(); }
    std::int32_t spectrumSize() const override { return static_cast<std::int32_t>(values.size()); }
    std::int32_t spectrumTag() const override { return tag; }

    /** Tag, count N, N values. A spectrum of another size, or the first after unlock(), replaces the values;
        otherwise each value becomes the larger of the held and the new one. */
    bool readRealTimeData(BinaryDataReader& stream);

private:
    bool requested = false;
    std::vector<float> scratch;
    std::vector<float> values;
    std::int32_t tag = 0;
};

/** Several level sources as one meter feed: the first source's information, and per level the largest value of
    the present sources when that information is 1, else the smallest. Requests go to every present source. */
class CombinedLevelSource : public LevelSource {
public:
    /** Any source may be null; while the first is, the combination reads as silent (information 0, levels 0). */
    explicit CombinedLevelSource(std::vector<LevelSource*> sources);
    /** Puts a source (null empties the slot) into a slot; nothing for a slot beyond the count made. */
    void setSource(std::int32_t slot, LevelSource* source);
    std::int32_t slotCount() const { return static_cast<std::int32_t>(sources.size()); }
    LevelSource* source(std::int32_t slot) const;

    std::int32_t levelInfo() const override;
    float level(std::int32_t index) const override;
    void resetRequest() override;
    void secondRequest() override;

private:
    std::vector<LevelSource*> sources;
};
