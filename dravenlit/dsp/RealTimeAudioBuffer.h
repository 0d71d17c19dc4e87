#pragma once

#include "dravenlit/core/LockFreeQueue.h"
#include "dravenlit/core/MeasurementSources.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/wave/BasicBlock.h"
#include "dravenlit/wave/Producer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

/** Records three measurements (input, output and side chain of the processor) on the audio thread in
    fixed-size blocks and hands them to the interface thread, which reads them through the measurements'
    AudioSource side. Blocks travel in groups (one block per measurement and channel) through two lock-free
    queues of group indices; neither thread ever waits for the other. Owned by the processor; built and
    deleted while nothing is processed, recorded and reset on the audio thread. */
class RealTimeAudioBuffer : public wave::Producer, public PropertyOwner {
public:
    static constexpr std::int32_t kMeasurementCount = 3;
    /** The pool grows with the sample rate up to this multiple of the base group count (768 kHz / 96 kHz). */
    static constexpr std::int32_t kMaximumRateFactor = 8;

    /** One recorded signal as the interface reads it. Locking any measurement locks the whole buffer: all
        three share the reader's lock count and its list of collected groups. The reader side (lock, unlock,
        the accessors) runs on one interface thread; inputs and active are set where the graph is changed
        (the audio thread, or while nothing is processed). */
    class Measurement : public AudioSource, public PropertyOwner {
    public:
        Measurement(RealTimeAudioBuffer& buffer, std::int32_t index);

        void lock() override;
        void unlock() override;
        std::int32_t blockSize() const override;
        /** Null for a block or channel outside what is collected. */
        const float* blockData(std::int32_t block, std::int32_t channel) const override;
        std::int32_t blockCount() const override;
        std::int32_t channelCount() const override;

        /** input may be null: the channel then records silence. Channels outside the buffer are ignored. */
        void setInput(std::int32_t channel, wave::Producer* input);
        wave::Producer* input(std::int32_t channel) const;
        std::int32_t index() const { return number; }

        void propertyChanged(AbstractProperty& property) override;

        /** While no measurement is active, the buffer is not recorded. */
        Property<bool> active{this, true};

    private:
        RealTimeAudioBuffer& owner;
        std::int32_t number;
        std::vector<wave::Producer*> inputs;
    };

    /** channels per measurement, samples per block and groups kept up to 96 kHz are each at least 1;
        measurementCount is held to 1 … kMeasurementCount (the reverb records two: input and output). Throws
        std::bad_alloc. */
    RealTimeAudioBuffer(wave::Environment& env, std::int32_t channels, std::int32_t blockSize,
                        std::int32_t baseGroupCount, std::int32_t measurementCount = kMeasurementCount);
    ~RealTimeAudioBuffer() override;

    /** Moves every recorded group back to the free ones, then grows the pool for the current sample rate
        (it never shrinks). Audio thread, or while nothing is processed. */
    void reset() override;
    void propertyChanged(AbstractProperty& property) override;

    /** index: 0 … measurementCount() - 1. */
    Measurement& measurement(std::int32_t index) { return *measurements[static_cast<std::size_t>(index)]; }
    std::int32_t measurementCount() const { return measured; }
    std::int32_t channelCount() const { return channels; }
    std::int32_t blockSize() const { return samplesPerBlock; }
    /** Groups in the pool; audio thread. */
    std::int32_t groupCount() const { return groups; }
    /** Recording has run out of groups with stopWhenFull and waits for the reader. Any thread. */
    bool isStopped() const { return stopped.load(std::memory_order_acquire); }

    /** true: when no free group is left, recording stops until the reader collects; false: the oldest
        recorded group is overwritten. Set on the interface thread. */
    Property<bool> stopWhenFull{this, true};

protected:
    /** Copies count samples of every measurement's inputs into the groups; never allocates or waits. */
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override;

private:
    void allocateGroups();
    /** Audio thread: the group to record into, or false when there is none. */
    bool takeGroupForRecording();
    /** The recorded queue has two consumers (the reader collecting, the audio thread overwriting); they
        take turns through a claim. wait: spin for the claim (the reader; the audio thread holds it for one
        pop) instead of giving up (the audio thread). */
    bool popRecorded(LockFreeQueue::Value& group, bool wait);
    void lockReader();
    void unlockReader();
    void collect();
    void activeChanged();
    const float* readableData(std::int32_t block, std::int32_t measurementIndex, std::int32_t channel) const;

    std::int32_t measured;
    std::int32_t channels;
    std::int32_t samplesPerBlock;
    std::int32_t baseGroups;
    std::int32_t blocksPerGroup;
    std::int32_t maximumGroups;
    // The block table is made at its largest size once, so that growing the pool never moves what the reader
    // is reading; blocks are made as the pool grows.
    std::unique_ptr<std::unique_ptr<wave::BasicBlock<float>>[]> blocks;
    std::int32_t groups = 0; // audio thread
    LockFreeQueue freeGroups;
    LockFreeQueue recordedGroups;
    std::atomic<bool> recordedClaim{false};
    std::int32_t currentGroup = -1; // audio thread
    std::int32_t fillPosition = 0;  // audio thread
    std::atomic<bool> stopped{false};
    std::atomic<bool> isStopWhenFull{true}; // the audio thread's copy of stopWhenFull
    std::int32_t lockCount = 0;             // reader
    std::vector<std::int32_t> readable;     // reader: collected groups, oldest first
    std::array<std::unique_ptr<Measurement>, kMeasurementCount> measurements;
    std::vector<const float*> inputData; // audio thread: this tick's input of every measurement and channel
};
