#pragma once

#include <array>
#include <bitset>
#include <cstdint>

namespace Zh::Zbl {
class Stream;
}

namespace Zh::Trel {

/** Up to 16 timed events (position, value) that travel with a block's samples, and a scalar carried with
    them; the first entry at kEnd ends the list. */
class BlockEventList {
public:
    static constexpr std::int32_t kCapacity = 16;
    static constexpr std::int32_t kEnd = 0x7FFFFFFF;
    struct Entry {
        std::int32_t position = kEnd;
        std::int32_t value = kEnd;
    };

    BlockEventList() = default;

    /** Takes the source's entries with positions in [from, to], values scaled by the factor (rounded to
        nearest, ties to even), and the scaled scalar. */
    void copyRange(const BlockEventList& source, std::int32_t from, std::int32_t to, double factor);
    void offsetPositions(std::int32_t delta);
    /** False when the list is full. */
    bool append(std::int32_t position, std::int32_t value);
    std::int32_t count() const;

    double scalar = 0.0;
    std::array<Entry, kCapacity> entries{};
};

/** Channel-layout codes and channel counts: two fixed tables (two codes have three channels). */
std::uint32_t layoutForChannelCount(std::uint32_t channels);
std::uint32_t channelCountForLayout(std::uint32_t layout);

/** A block of 32-bit float channels of one frame count, owned or borrowed, with a silent-channel set,
    per-channel constant markers, a channel-layout code and its event list. The read-only face of AudioBlock.
    One thread at a time; the plug-in interface hands blocks through on the audio thread, where only attach,
    copies and clears run (they never allocate). */
class ConstAudioBlock {
public:
    static constexpr std::uint32_t kMaxChannels = 512;
    static constexpr std::int32_t kStoredVersion = 1;
    struct ChannelState {
        float constantValue = 0.0f;
        bool isConstant = false;
        std::int32_t writerCount = 0;
    };

    ConstAudioBlock() = default;
    ConstAudioBlock(const ConstAudioBlock&) = delete;
    ConstAudioBlock& operator=(const ConstAudioBlock&) = delete;
    virtual ~ConstAudioBlock() = default;

    std::uint32_t channelCount() const { return channels; }
    std::uint32_t frameCount() const { return frames; }
    std::uint32_t frameCapacity() const { return capacity; }
    std::uint32_t layoutCode() const { return layout; }
    bool ownsBuffers() const { return owns; }
    bool isAllSilent() const { return allSilent; }
    bool isSilent(std::uint32_t channel) const { return channel < kMaxChannels && silent.test(channel); }
    const std::bitset<kMaxChannels>& silentSet() const { return silent; }
    const ChannelState& channelState(std::uint32_t channel) const { return states[channel % kMaxChannels]; }
    /** Null past the channel count or when the block has no channels. */
    const float* channel(std::uint32_t index) const;
    const BlockEventList& events() const { return *eventList; }

    /** Version 1, the frame and channel counts, then the samples channel after channel. */
    void write(Zbl::Stream& stream) const;

protected:
    std::uint32_t channels = 0;
    std::array<float*, kMaxChannels> ownChannels{};
    std::array<ChannelState, kMaxChannels> states{};
    float** channelPointers = nullptr;
    std::bitset<kMaxChannels> silent;
    std::uint32_t layout = 0;
    bool owns = false;
    bool allSilent = false;
    std::uint32_t capacity = 0;
    std::uint32_t frames = 0;
    std::int32_t frameOffset = 0;
    BlockEventList ownEvents;
    BlockEventList* eventList = &ownEvents;
};

class AudioBlock : public ConstAudioBlock {
public:
    AudioBlock() = default;
    AudioBlock(std::uint32_t layoutCode, std::uint32_t frames);
    ~AudioBlock() override;

    void reset();
    /** Borrows the caller's buffers (channelCount at most 512); keepSilence keeps the silent set. */
    void attach(std::uint32_t channelCount, std::uint32_t frames, float** channelPointers, bool keepSilence);
    void allocate(std::uint32_t channelCount, std::uint32_t frames); // contents not cleared
    void setSize(std::uint32_t channelCount, std::uint32_t frames);
    void freeBuffers();
    void clearFrames(std::uint32_t first, std::uint32_t count, bool includeSilent);
    void clearMarkedChannels();
    /** Copies count frames of every channel the source does not mark silent; the ranges are clipped to both
        blocks. Events are picked by the source range and shifted to the destination's. */
    void copyFrom(const ConstAudioBlock& source, std::uint32_t destinationOffset, std::uint32_t sourceOffset,
                  std::uint32_t count);
    /** Reads the stored block. A version other than 1 changes no samples or sizes; counts above 512 channels
        or beyond the bytes that remain are refused with the storage failed and the block unchanged. */
    void read(Zbl::Stream& stream);

    using ConstAudioBlock::channel;
    using ConstAudioBlock::events;
    float* channel(std::uint32_t index);
    void setSilent(std::uint32_t channel, bool isSilent);
    void setAllSilent(bool isSilent) { allSilent = isSilent; }
    void setLayoutCode(std::uint32_t code) { layout = code; }
    BlockEventList& events() { return *eventList; }
    void useEventList(BlockEventList& list) { eventList = &list; }

private:
    void clearChannelStates();
};

} // namespace Zh::Trel
