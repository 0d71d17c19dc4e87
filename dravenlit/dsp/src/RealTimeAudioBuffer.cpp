#include "dravenlit/dsp/RealTimeAudioBuffer.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr std::int32_t kQueueNodes = 1024;
constexpr float kBaseSampleRate = 96000.0f;
constexpr float kHighestSampleRate = 768000.0f;

void pauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

// ---- Measurement ----

RealTimeAudioBuffer::Measurement::Measurement(RealTimeAudioBuffer& buffer, std::int32_t index)
    : owner(buffer), number(index), inputs(static_cast<std::size_t>(buffer.channels), nullptr) {}

void RealTimeAudioBuffer::Measurement::lock() {
    owner.lockReader();
}

void RealTimeAudioBuffer::Measurement::unlock() {
    owner.unlockReader();
}

std::int32_t RealTimeAudioBuffer::Measurement::blockSize() const {
    return owner.samplesPerBlock;
}

const float* RealTimeAudioBuffer::Measurement::blockData(std::int32_t block, std::int32_t channel) const {
    return owner.readableData(block, number, channel);
}

std::int32_t RealTimeAudioBuffer::Measurement::blockCount() const {
    return static_cast<std::int32_t>(owner.readable.size());
}

std::int32_t RealTimeAudioBuffer::Measurement::channelCount() const {
    return owner.channels;
}

void RealTimeAudioBuffer::Measurement::setInput(std::int32_t channel, wave::Producer* input) {
    if (channel < 0 || channel >= owner.channels) return;
    inputs[static_cast<std::size_t>(channel)] = input;
}

wave::Producer* RealTimeAudioBuffer::Measurement::input(std::int32_t channel) const {
    if (channel < 0 || channel >= owner.channels) return nullptr;
    return inputs[static_cast<std::size_t>(channel)];
}

void RealTimeAudioBuffer::Measurement::propertyChanged(AbstractProperty& property) {
    if (&property == &active) owner.activeChanged();
}

// ---- Buffer ----

RealTimeAudioBuffer::RealTimeAudioBuffer(wave::Environment& env, std::int32_t channelsPerMeasurement,
                                         std::int32_t blockSize, std::int32_t baseGroupCount,
                                         std::int32_t measurementCount)
    : Producer(env, kNoOwnBlock), measured(std::clamp(measurementCount, 1, kMeasurementCount)),
      channels(std::max(channelsPerMeasurement, 1)),
      samplesPerBlock(std::max(blockSize, 1)), baseGroups(std::max(baseGroupCount, 1)),
      blocksPerGroup(measured * channels), maximumGroups(kMaximumRateFactor * baseGroups),
      blocks(std::make_unique<std::unique_ptr<wave::BasicBlock<float>>[]>(
          static_cast<std::size_t>(maximumGroups) * static_cast<std::size_t>(blocksPerGroup))),
      // Every group fits into each queue's first pool (plus node 0 and the dummy), so that no push on the
      // audio thread ever grows a pool under its lock.
      freeGroups(std::max(kQueueNodes, maximumGroups + 2)),
      recordedGroups(std::max(kQueueNodes, maximumGroups + 2)),
      inputData(static_cast<std::size_t>(blocksPerGroup), nullptr) {
    for (std::int32_t m = 0; m < measured; ++m)
        measurements[static_cast<std::size_t>(m)] = std::make_unique<Measurement>(*this, m);
    readable.reserve(static_cast<std::size_t>(maximumGroups));
    allocateGroups();
    joinResetList();
    setProcessPriority(0);
}

RealTimeAudioBuffer::~RealTimeAudioBuffer() = default;

void RealTimeAudioBuffer::allocateGroups() {
    const float rate = std::min(environment.sampleRate(), kHighestSampleRate);
    const float factor = std::max(1.0f, rate / kBaseSampleRate);
    const auto target = std::min(
        static_cast<std::int32_t>(std::lround(static_cast<float>(baseGroups) * factor)), maximumGroups);
    while (groups < target) {
        const std::int32_t first = groups * blocksPerGroup;
        for (std::int32_t k = 0; k < blocksPerGroup; ++k) {
            auto block = std::make_unique<wave::BasicBlock<float>>(nullptr);
            block->resize(samplesPerBlock);
            blocks[static_cast<std::size_t>(first + k)] = std::move(block);
        }
        // Published only once its blocks exist: the queue hands them over to whoever pops the index.
        freeGroups.push(static_cast<LockFreeQueue::Value>(first));
        ++groups;
    }
}

void RealTimeAudioBuffer::reset() {
    LockFreeQueue::Value group = 0;
    // A reader collecting right now keeps what it takes; the rest goes back to be recorded again.
    while (popRecorded(group, false))
        freeGroups.push(group);
    if (currentGroup >= 0) freeGroups.push(static_cast<LockFreeQueue::Value>(currentGroup));
    currentGroup = -1;
    fillPosition = 0;
    try {
        allocateGroups();
    } catch (const std::bad_alloc&) {
        // The pool keeps its present size; recording goes on with fewer groups.
    }
}

void RealTimeAudioBuffer::propertyChanged(AbstractProperty& property) {
    if (&property == &stopWhenFull) isStopWhenFull.store(stopWhenFull.get(), std::memory_order_release);
}

void RealTimeAudioBuffer::activeChanged() {
    const bool anyActive = std::any_of(measurements.begin(), measurements.end(),
                                       [](const auto& m) { return m != nullptr && m->active.get(); });
    setActive(anyActive);
}

bool RealTimeAudioBuffer::popRecorded(LockFreeQueue::Value& group, bool wait) {
    bool expected = false;
    while (!recordedClaim.compare_exchange_weak(expected, true, std::memory_order_acquire)) {
        if (!wait) return false;
        expected = false;
        pauseBriefly();
    }
    const bool found = recordedGroups.pop(group);
    recordedClaim.store(false, std::memory_order_release);
    return found;
}

bool RealTimeAudioBuffer::takeGroupForRecording() {
    LockFreeQueue::Value group = 0;
    if (freeGroups.pop(group)) {
        currentGroup = static_cast<std::int32_t>(group);
        return true;
    }
    if (isStopWhenFull.load(std::memory_order_acquire)) {
        stopped.store(true, std::memory_order_release);
        return false;
    }
    // Overwriting: the oldest recorded group is recorded again. With the reader holding every group, or
    // busy taking one, this chunk's samples are lost.
    if (!popRecorded(group, false)) return false;
    currentGroup = static_cast<std::int32_t>(group);
    return true;
}

void RealTimeAudioBuffer::render(wave::BasicBlock<float>*, std::int32_t count, std::int32_t) {
    if (stopped.load(std::memory_order_acquire)) return;
    count = std::clamp(count, 0, environment.maxBlockSize());
    const float* silence = environment.zeroBlock().data();
    for (std::int32_t m = 0; m < measured; ++m) {
        const Measurement& source = *measurements[static_cast<std::size_t>(m)];
        for (std::int32_t c = 0; c < channels; ++c) {
            wave::Producer* input = source.input(c);
            inputData[static_cast<std::size_t>(m * channels + c)] =
                input != nullptr ? input->pull(count).data() : silence;
        }
    }

    std::int32_t done = 0;
    while (done < count) {
        if (currentGroup < 0 && !takeGroupForRecording()) return;
        const std::int32_t n = std::min(count - done, samplesPerBlock - fillPosition);
        for (std::int32_t k = 0; k < blocksPerGroup; ++k) {
            float* target = blocks[static_cast<std::size_t>(currentGroup + k)]->data() + fillPosition;
            std::memcpy(target, inputData[static_cast<std::size_t>(k)] + done,
                        static_cast<std::size_t>(n) * sizeof(float));
        }
        fillPosition += n;
        done += n;
        if (fillPosition == samplesPerBlock) {
            recordedGroups.push(static_cast<LockFreeQueue::Value>(currentGroup));
            currentGroup = -1;
            fillPosition = 0;
        }
    }
}

void RealTimeAudioBuffer::lockReader() {
    if (lockCount++ == 0) collect();
}

void RealTimeAudioBuffer::collect() {
    // Groups recorded before the stop are stale by the time the reader comes: they are dropped, so that the
    // reader never sees a gap inside one collection.
    const bool isDiscarding = stopped.load(std::memory_order_acquire);
    LockFreeQueue::Value group = 0;
    while (popRecorded(group, true)) {
        if (isDiscarding || readable.size() >= static_cast<std::size_t>(maximumGroups))
            freeGroups.push(group);
        else
            readable.push_back(static_cast<std::int32_t>(group));
    }
    // Cleared only when it was seen set: a stop that happens while this collection runs must make the next
    // one discard what was recorded before it, or that collection would show a gap inside its blocks.
    if (isDiscarding) stopped.store(false, std::memory_order_release);
}

void RealTimeAudioBuffer::unlockReader() {
    // An unlock without its lock is ignored: the count never goes below 0.
    if (lockCount <= 0) return;
    if (--lockCount != 0) return;
    for (auto it = readable.rbegin(); it != readable.rend(); ++it)
        freeGroups.push(static_cast<LockFreeQueue::Value>(*it));
    readable.clear();
}

const float* RealTimeAudioBuffer::readableData(std::int32_t block, std::int32_t measurementIndex,
                                               std::int32_t channel) const {
    if (block < 0 || static_cast<std::size_t>(block) >= readable.size() || channel < 0 || channel >= channels)
        return nullptr;
    const std::int32_t first = readable[static_cast<std::size_t>(block)];
    return blocks[static_cast<std::size_t>(first + measurementIndex * channels + channel)]->data();
}
