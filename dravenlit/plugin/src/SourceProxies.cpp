/*
 * Holds audio, levels and spectra received from a data stream, and offers them through the source
 * interfaces. Audio goes into a ring of blocks that is rebuilt when its shape or the sample rate
 * changes; levels are overwritten by each record, while spectra keep their peaks until a new one
 * is requested. A combined source merges several level sources into one by taking the largest or
 * the smallest level.
 */
#include "dravenlit/plugin/SourceProxies.h"

#include "dravenlit/core/BinaryDataReader.h"

#include <algorithm>
#include <cmath>

AudioSourceProxy::AudioSourceProxy() : fillLock(CriticalSection::create()) {}

// The copy takes over the format but not the audio: it gets a lock of its own and a silent ring of
// the same shape.
AudioSourceProxy::AudioSourceProxy(const AudioSourceProxy& other)
    : AudioSource(other), size(other.size), channels(other.channels), rate(other.rate),
      fillLock(CriticalSection::create()) {
    makeRing();
}

std::int32_t AudioSourceProxy::blockCount() const {
    if (ringBlocks == 0) return 0;
    // Adding the ring length covers a write position that has wrapped: with 22 blocks, reading
    // from 20 and writing at 3 gives 5. Equal positions count as empty.
    return (writePos + ringBlocks - readStart) % ringBlocks;
}

const float* AudioSourceProxy::blockData(std::int32_t block, std::int32_t channel) const {
    if (ringBlocks == 0 || block < 0 || channel < 0 || channel >= channels) return nullptr;
    const std::int32_t b = (block < ringBlocks ? block + readStart : block) % ringBlocks;
    // Each block stores its channels one after another, each with size consecutive samples. The
    // pointer leads into the ring, so it must not be kept across a makeRing, which may move the
    // storage.
    const auto offset = (static_cast<std::size_t>(b) * static_cast<std::size_t>(channels) +
                         static_cast<std::size_t>(channel)) * static_cast<std::size_t>(size);
    return ring.data() + offset;
}

void AudioSourceProxy::setSampleRate(float sampleRateHz) {
    ScopedLock guard(*fillLock);
    rate = sampleRateHz;
    makeRing();
}

// Discards the buffered audio and both positions. Once the object is in use, fillLock has to be
// held here, as the callers outside the constructor do.
void AudioSourceProxy::makeRing() {
    readStart = 0;
    writePos = 0;
    if (channels <= 0 || size <= 0) {
        ringBlocks = 0;
        ring.clear();
        return;
    }
    // A quarter second, rounded up to whole blocks.
    const auto quarter = static_cast<std::int64_t>(std::trunc(static_cast<double>(rate) * 0.25));
    // At 44100 Hz and 512 samples a block, the quarter is 11025 samples and gives 22 blocks. The
    // minimum of 1 keeps the position arithmetic from dividing by zero.
    ringBlocks = static_cast<std::int32_t>(std::max<std::int64_t>((quarter - 1 + size) / size, 1));
    ring.assign(static_cast<std::size_t>(ringBlocks) * static_cast<std::size_t>(size) *
                    static_cast<std::size_t>(channels),
                0.0f);
}

bool AudioSourceProxy::readRealTimeData(BinaryDataReader& stream) {
    const std::int32_t recordChannels = stream.readInt32();
    std::int32_t blocks = stream.readInt32();
    const std::int32_t recordSize = stream.readInt32();
    if (!stream.good()) return false;
    if (recordChannels < 0 || blocks < 0 || recordSize < 0 || recordChannels > kMaximumChannels ||
        recordSize > kMaximumBlockSize)
        return false;
    // An empty record is valid and leaves the ring and its shape as they are.
    if (recordChannels == 0 || blocks == 0 || recordSize == 0) return true;

    ScopedLock guard(*fillLock);
    if (recordChannels != channels || recordSize != size) {
        channels = recordChannels;
        size = recordSize;
        makeRing();
    }
    received += blocks;
    const std::size_t blockFloats = static_cast<std::size_t>(size) * static_cast<std::size_t>(channels);
    while (blocks > 0) {
        // Writes at most up to the end of the ring, then goes on at its start: 5 blocks at
        // position 20 of 22 are split into 2 and 3.
        const std::int32_t n = std::min(blocks, ringBlocks - writePos);
        float* target = ring.data() + static_cast<std::size_t>(writePos) * blockFloats;
        for (std::size_t i = 0; i < static_cast<std::size_t>(n) * blockFloats; ++i)
            target[i] = stream.readFloat();
        // A record cut short leaves what it delivered; the stream's failure reports it.
        if (!stream.good()) return false;
        writePos = (writePos + n) % ringBlocks;
        blocks -= n;
    }
    return true;
}

float LevelSourceProxy::level(std::int32_t index) const {
    if (index < 0 || index >= kLevelCount) return 0.0f;
    return levels[static_cast<std::size_t>(index)];
}

// Reads and clears in one step, so each request is handed out once.
std::uint8_t LevelSourceProxy::takeRequests() {
    const std::uint8_t taken = requests;
    requests = 0;
    return taken;
}

bool LevelSourceProxy::readRealTimeData(BinaryDataReader& stream) {
    for (float& value : levels)
        value = stream.readFloat();
    info = stream.readInt32();
    return stream.good();
}

bool SpectrumSourceProxy::readRealTimeData(BinaryDataReader& stream) {
    const std::int32_t newTag = stream.readInt32();
    // The count is checked against the bytes that remain, so a corrupt record never allocates its promise.
    const std::int32_t count = stream.readCount(kMaximumSize, 4);
    if (!stream.good()) return false;
    tag = newTag;
    const auto n = static_cast<std::size_t>(count);
    // A new size cannot be merged with the old values, and a request starts a new peak hold, so in
    // both cases the record replaces the values outright.
    if (n != values.size() || requested) {
        values.resize(n);
        for (float& value : values)
            value = stream.readFloat();
        requested = false;
        return stream.good();
    }
    // Read aside first, so that a record cut short leaves the held peaks unchanged.
    scratch.resize(n);
    for (float& value : scratch)
        value = stream.readFloat();
    if (!stream.good()) return false;
    for (std::size_t i = 0; i < n; ++i)
        values[i] = std::max(values[i], scratch[i]);
    return true;
}

CombinedLevelSource::CombinedLevelSource(std::vector<LevelSource*> combined) : sources(std::move(combined)) {}

void CombinedLevelSource::setSource(std::int32_t slot, LevelSource* source) {
    // The number of slots is fixed by the constructor's list; a slot may be set to null, and the
    // other methods then pass over it.
    if (slot < 0 || slot >= slotCount()) return;
    sources[static_cast<std::size_t>(slot)] = source;
}

LevelSource* CombinedLevelSource::source(std::int32_t slot) const {
    return slot < 0 || slot >= slotCount() ? nullptr : sources[static_cast<std::size_t>(slot)];
}

std::int32_t CombinedLevelSource::levelInfo() const {
    return sources.empty() || sources.front() == nullptr ? 0 : sources.front()->levelInfo();
}

float CombinedLevelSource::level(std::int32_t index) const {
    // The first source also decides how to combine, so without it the result is 0 whatever the
    // others hold.
    if (sources.empty() || sources.front() == nullptr) return 0.0f;
    // The first source's level first: reading it may bring its information up to date.
    float combined = sources.front()->level(index);
    const bool largest = levelInfo() == 1;
    for (std::size_t i = 1; i < sources.size(); ++i) {
        if (sources[i] == nullptr) continue;
        const float v = sources[i]->level(index);
        // For levels 0.2 and 0.7 the result is 0.7 when the first source's information is 1, and
        // 0.2 otherwise.
        combined = largest ? std::max(v, combined) : std::min(v, combined);
    }
    return combined;
}

void CombinedLevelSource::resetRequest() {
    for (LevelSource* source : sources)
        if (source != nullptr) source->resetRequest();
}

void CombinedLevelSource::secondRequest() {
    for (LevelSource* source : sources)
        if (source != nullptr) source->secondRequest();
}
