/*
 * Holds audio as one float buffer per channel, either allocated here or borrowed from a caller
 * through attach, with silence bits, per-channel constant states and a list of positioned events
 * beside it. Both ways of getting buffers first go through freeBuffers, which deletes only what
 * the block owns. copyFrom moves samples and their events together and skips silent channels,
 * whose samples then stay old until clearMarkedChannels zeroes them. write and read store the
 * sizes and samples, not the silence bits or events.
 */
#include "kv70/platform/AudioBlock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "kv70/platform/Stream.h"

namespace Zh::Trel {

// A full list has no end mark, so the capacity bounds the scan as well.
std::int32_t BlockEventList::count() const {
    std::int32_t n = 0;
    while (n < kCapacity && entries[static_cast<std::size_t>(n)].position != kEnd)
        ++n;
    return n;
}

bool BlockEventList::append(std::int32_t position, std::int32_t value) {
    const std::int32_t n = count();
    if (n >= kCapacity) return false;
    entries[static_cast<std::size_t>(n)] = Entry{position, value};
    return true;
}

// Replaces this list with the source's events from from to to, both ends included. Values round to
// the nearest integer, halves to even in the default rounding mode: 5 at factor 0.5 is 2.5 and
// becomes 2. The clamp comes before the cast because converting an out-of-range double is
// undefined. The scalar is scaled even when no event falls in the range.
void BlockEventList::copyRange(const BlockEventList& source, std::int32_t from, std::int32_t to,
                               double factor) {
    const BlockEventList copy = source; // the source may be this list
    for (Entry& entry : entries) {
        if (entry.position == kEnd) break;
        entry = Entry{};
    }
    scalar = 0.0;
    std::size_t next = 0;
    for (const Entry& entry : copy.entries) {
        if (entry.position == kEnd) break;
        if (entry.position < from || entry.position > to) continue;
        double scaled = std::nearbyint(static_cast<double>(entry.value) * factor);
        scaled = std::clamp(scaled, double{std::numeric_limits<std::int32_t>::min()},
                            double{std::numeric_limits<std::int32_t>::max()});
        entries[next++] = Entry{entry.position, static_cast<std::int32_t>(scaled)};
    }
    scalar = factor * copy.scalar;
}

void BlockEventList::offsetPositions(std::int32_t delta) {
    for (Entry& entry : entries) {
        if (entry.position == kEnd) break;
        // A shifted position never becomes the end mark, nor wraps.
        const std::int64_t moved = std::int64_t{entry.position} + delta;
        entry.position = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(moved, std::numeric_limits<std::int32_t>::min(), kEnd - 1));
    }
}

// Code 4 is skipped: 4 channels give 5 and 8 give 9. Above 8 the count is lost, since 255 turns
// back into 8 channels.
std::uint32_t layoutForChannelCount(std::uint32_t channels) {
    if (channels <= 3) return channels;
    if (channels <= 8) return channels + 1;
    return 255;
}

// Codes 3 and 4 both mean 3 channels; from 5 to 8 the code is one above the count.
std::uint32_t channelCountForLayout(std::uint32_t layout) {
    if (layout <= 2) return layout;
    if (layout <= 4) return 3;
    if (layout <= 8) return layout - 1;
    return 8;
}

const float* ConstAudioBlock::channel(std::uint32_t index) const {
    return channelPointers && index < channels ? channelPointers[index] : nullptr;
}

// Samples go out channel after channel, not interleaved: 2 channels of 3 frames take 12 bytes of
// header and 24 of samples. A channel without a buffer is written as zeros, so that the channels
// after it keep their place in the record.
void ConstAudioBlock::write(Zbl::Stream& stream) const {
    stream.writeInt32(kStoredVersion);
    stream.writeInt32(static_cast<std::int32_t>(frames));
    stream.writeInt32(static_cast<std::int32_t>(channels));
    if (!channelPointers || channels == 0 || frames == 0) return;
    for (std::uint32_t c = 0; c < channels; ++c) {
        const float* samples = channelPointers[c];
        for (std::uint32_t f = 0; f < frames; ++f)
            stream.writeFloat(samples ? samples[f] : 0.0f);
    }
}

// The layout is stored as given because allocate does not set it: code 4 keeps its value with 3
// channels.
AudioBlock::AudioBlock(std::uint32_t layoutCode, std::uint32_t frameCount) {
    allocate(channelCountForLayout(layoutCode), frameCount);
    layout = layoutCode;
}

AudioBlock::~AudioBlock() {
    freeBuffers();
}

float* AudioBlock::channel(std::uint32_t index) {
    return channelPointers && index < channels ? channelPointers[index] : nullptr;
}

// The check keeps a bad index from reaching bitset::set, which throws std::out_of_range.
void AudioBlock::setSilent(std::uint32_t index, bool isSilent) {
    if (index < kMaxChannels) silent.set(index, isSilent);
}

void AudioBlock::clearChannelStates() {
    // Every attach of the host's buffers clears all 512 states: as one memset, not a loop of stores per field.
    static_assert(std::is_trivially_copyable_v<ChannelState>);
    std::memset(static_cast<void*>(states.data()), 0, sizeof states);
}

// Frees nothing: owned buffers must have gone through freeBuffers first, since clearing owns here
// would leak them.
void AudioBlock::reset() {
    silent.reset();
    layout = 0;
    owns = false;
    allSilent = false;
    eventList = &ownEvents;
    channelPointers = nullptr;
    channels = 0;
    frames = 0;
    capacity = 0;
    frameOffset = 0;
}

// The caller's pointer array is used in place, not copied, so it and its buffers must outlive
// their use here. reset also returns the layout to 0 and the events to the block's own list. The
// silence marks are saved beforehand because reset clears them.
void AudioBlock::attach(std::uint32_t channelCount, std::uint32_t frameCount, float** pointers,
                        bool keepSilence) {
    const std::bitset<kMaxChannels> savedSilent = silent;
    const bool savedAllSilent = allSilent;
    freeBuffers();
    reset();
    channelPointers = pointers;
    frames = frameCount;
    capacity = frameCount;
    owns = false;
    channels = pointers ? std::min(channelCount, kMaxChannels) : 0;
    clearChannelStates();
    if (keepSilence) {
        silent = savedSilent;
        allSilent = savedAllSilent;
    }
}

// The new samples are uninitialised, and the layout and silence bits stay as they were. owns is
// set before the loop, so if a later new throws, freeBuffers can still release the buffers already
// made.
void AudioBlock::allocate(std::uint32_t channelCount, std::uint32_t frameCount) {
    freeBuffers();
    channelCount = std::min(channelCount, kMaxChannels);
    owns = true;
    channels = channelCount;
    frames = frameCount;
    capacity = frameCount;
    frameOffset = 0;
    channelPointers = channelCount > 0 ? ownChannels.data() : nullptr;
    for (std::uint32_t c = 0; c < channelCount; ++c)
        ownChannels[c] = frameCount > 0 ? new float[frameCount] : nullptr;
    clearChannelStates();
}

// Buffers are replaced, and their samples lost, only when more channels or frames are needed than
// there are. With 2 channels of 512 frames, a request for 1 by 256 keeps both channels and only
// sets frames to 256.
void AudioBlock::setSize(std::uint32_t channelCount, std::uint32_t frameCount) {
    if (channelCount > channels || frameCount > capacity) {
        // Compared before allocate overwrites channels. With an unchanged count the layout stays,
        // so code 4 for 3 channels does not turn into 3.
        const bool channelsChanged = std::min(channelCount, kMaxChannels) != channels;
        allocate(channelCount, frameCount);
        if (channelsChanged) layout = layoutForChannelCount(channels);
    }
    frames = std::min(frameCount, capacity);
}

void AudioBlock::freeBuffers() {
    if (owns) {
        for (float*& buffer : ownChannels) {
            // The channel pointers may stand frameOffset samples into their buffers; delete[]
            // needs the address that new[] returned.
            if (buffer) delete[](buffer - frameOffset);
            buffer = nullptr;
        }
        if (channelPointers == ownChannels.data()) channelPointers = nullptr;
    }
    owns = false;
    capacity = 0;
    frames = 0;
    channels = 0;
    frameOffset = 0;
}

// Only a clear of exactly all frames marks a channel as constant zero; a partial one drops the
// mark. With 512 frames and the same capacity, first 500 and count 100 zero the last 12 samples.
// Skipped silent channels keep their state.
void AudioBlock::clearFrames(std::uint32_t first, std::uint32_t count, bool includeSilent) {
    if (!channelPointers) return;
    // A range past the buffers is cut at their end.
    const std::uint32_t start = std::min(first, capacity);
    const std::uint32_t n = std::min(count, capacity - start);
    const bool whole = first == 0 && count == frames;
    for (std::uint32_t c = 0; c < channels; ++c) {
        if (!includeSilent && silent.test(c)) continue;
        if (float* samples = channelPointers[c]) std::fill_n(samples + start, n, 0.0f);
        states[c].isConstant = whole;
        if (whole) states[c].constantValue = 0.0f;
    }
}

// Turns silence marks into real zeros for code that reads the samples; the marks themselves stay
// set.
void AudioBlock::clearMarkedChannels() {
    if (!channelPointers) return;
    for (std::uint32_t c = 0; c < channels; ++c) {
        if (!silent.test(c) || !channelPointers[c]) continue;
        std::fill_n(channelPointers[c], frames, 0.0f);
        states[c].isConstant = true;
        states[c].constantValue = 0.0f;
    }
}

// A silent or channelless source only marks this block all silent, leaving its samples, frames and
// events alone. Otherwise the count is cut to both capacities: with 512 each, source offset 128,
// destination offset 256 and count 512, 384 are left in the source and 256 in the destination, so
// 256 are copied. Events 128 to 383 then move by 128, to 256 to 511.
void AudioBlock::copyFrom(const ConstAudioBlock& source, std::uint32_t destinationOffset,
                          std::uint32_t sourceOffset, std::uint32_t count) {
    if (source.isAllSilent() || source.channelCount() == 0 || &source == this) {
        if (&source != this) allSilent = true;
        return;
    }
    allSilent = false;
    silent = source.silentSet();
    // Neither block is read or written past its buffers.
    std::uint32_t n = count;
    n = std::min(n, sourceOffset < source.frameCapacity() ? source.frameCapacity() - sourceOffset : 0u);
    n = std::min(n, destinationOffset < capacity ? capacity - destinationOffset : 0u);
    const std::uint32_t common = std::min(channels, source.channelCount());
    for (std::uint32_t c = 0; c < common && channelPointers; ++c) {
        if (silent.test(c)) continue;
        float* to = channelPointers[c];
        const float* from = source.channel(c);
        if (!to || !from) continue;
        ChannelState& state = states[c];
        ++state.writerCount;
        std::memcpy(to + destinationOffset, from + sourceOffset, n * sizeof(float));
        --state.writerCount;
        state.isConstant = false;
        const ChannelState& sourceState = source.channelState(c);
        // A constant mark describes the whole channel, so it carries over only when all source
        // frames are asked for from start to start and nobody is writing the source channel.
        if (destinationOffset == 0 && sourceOffset == 0 && count == source.frameCount() &&
            sourceState.isConstant && sourceState.writerCount == 0) {
            state.isConstant = true;
            state.constantValue = sourceState.constantValue;
        }
    }
    frames = std::max(frames, std::min(destinationOffset + n, capacity));
    // Events follow their samples: picked by the source range, moved to the destination range.
    const auto clampPosition = [](std::uint64_t value) {
        return static_cast<std::int32_t>(std::min<std::uint64_t>(value, BlockEventList::kEnd - 1));
    };
    // The range is inclusive and as long as what was copied: nothing when nothing was.
    const std::int32_t first = clampPosition(sourceOffset);
    const std::int32_t last = n == 0 ? first - 1 : clampPosition(std::uint64_t{sourceOffset} + n - 1);
    // The events already in this list are replaced, not merged.
    eventList->copyRange(source.events(), first, last, 1.0);
    eventList->offsetPositions(clampPosition(destinationOffset) - clampPosition(sourceOffset));
}

// An unknown version reads nothing more and only clears the channel states. The silence bits,
// events and layout code are not part of the record.
void AudioBlock::read(Zbl::Stream& stream) {
    const std::int32_t version = stream.readInt32();
    if (version == kStoredVersion && stream.isGood()) {
        const std::int32_t frameCount = stream.readInt32();
        const std::int32_t channelCount = stream.readInt32();
        if (!stream.isGood()) return;
        Zbl::IStorage* storage = stream.getStorage();
        // More than 512 channels, frames without channels, or more samples than the bytes that remain, is
        // refused before allocating.
        const std::int64_t samples = std::int64_t{frameCount} * std::int64_t{channelCount};
        const std::int64_t remaining = storage->bytesRemaining();
        // A negative remaining count skips the size test; the loop below then finds a short record
        // by itself. The product cannot overflow where it is tested: 2^31 frames times 512
        // channels times 4 bytes is 2^42.
        const bool refused =
            frameCount < 0 || channelCount < 0 || channelCount > std::int32_t{kMaxChannels} ||
            (channelCount == 0 && frameCount != 0) || (remaining >= 0 && samples * 4 > remaining);
        if (refused) {
            storage->markFailed();
            return;
        }
        // The samples gather in a temporary that grows with what arrives, so a record cut short costs no more
        // than its bytes and leaves the block as it was.
        std::vector<float> stored;
        if (remaining >= 0) stored.reserve(static_cast<std::size_t>(samples));
        constexpr std::int64_t kPiece = 1024;
        std::uint32_t piece[kPiece];
        for (std::int64_t at = 0; at < samples;) {
            const std::int64_t want = std::min(kPiece, samples - at);
            const auto bytes = static_cast<std::uint32_t>(want * 4);
            if (!stream.isGood() || stream.read(piece, bytes) < bytes) {
                storage->markFailed();
                return;
            }
            for (std::int64_t i = 0; i < want; ++i) {
                std::uint32_t bits = piece[i];
                // The raw read delivers bytes in stream order, so they are swapped as integers
                // before becoming floats.
                if (stream.getByteOrder() != Zbl::Stream::kNativeOrder) bits = __builtin_bswap32(bits);
                stored.push_back(std::bit_cast<float>(bits));
            }
            at += want;
        }
        // Reached only once every sample has arrived. An attached block that is large enough
        // receives them in the caller's buffers.
        setSize(static_cast<std::uint32_t>(channelCount), static_cast<std::uint32_t>(frameCount));
        // The block holds what the record holds, never more channels than were stored.
        channels = std::min(channels, static_cast<std::uint32_t>(channelCount));
        for (std::uint32_t c = 0; c < channels; ++c) {
            float* buffer = channelPointers ? channelPointers[c] : nullptr;
            if (buffer && frames != 0)
                std::memcpy(buffer, stored.data() + std::size_t{c} * static_cast<std::size_t>(frameCount),
                            std::size_t{frames} * sizeof(float));
            states[c].isConstant = false;
        }
    }
    clearChannelStates();
}

} // namespace Zh::Trel
