#pragma once

#include "dravenlit/dsp/FFTPlan.h"

#include <cstdint>
#include <memory>

/** One level of a non-uniformly partitioned convolution: a uniformly partitioned overlap-save convolution
    with FFT size N and hop B = N/2. Levels are chained from the largest (the kernel's tail) to the smallest;
    every level starts two hops into its part of the kernel, the first two hops being covered by the next
    smaller level or, in zero-latency mode, by the direct head. Built off the audio thread by the owner of a
    Convolver, who keeps it alive longer than the convolver and its kernel; the owner changes
    activePartitions and the crossfade time between blocks. */
class PartitionPlan {
public:
    static constexpr float kDefaultCrossfadeTime = 20.0F;
    static constexpr std::int32_t kDefaultUpdateDivisor = 4;
    /** The smallest FFT size of a zero-latency plan. */
    static constexpr std::int32_t kZeroLatencyBlock = 64;
    /** A level grows by this factor while the kernel holds kLevelSpan of its FFT sizes. */
    static constexpr std::int32_t kLevelFactor = 8;
    static constexpr std::int32_t kLevelSpan = 32;

    /** kernelLength L and the latency block b are taken to powers of two (L at least 1, b 0 or from 8 on):
        an FFT of any other size does not exist. b = 0 asks for zero latency. Throws std::bad_alloc. */
    PartitionPlan(std::int32_t kernelLength, std::int32_t latencyBlock);
    ~PartitionPlan();
    PartitionPlan(const PartitionPlan&) = delete;
    PartitionPlan& operator=(const PartitionPlan&) = delete;

    /** Milliseconds, for this level and all smaller ones; negative values count as 0. */
    void setCrossfadeTime(float milliseconds);
    /** Partitions of the kernel before this level's first one, in hops of this level: 2 when a smaller level
        or the direct head covers them, else 0. */
    std::int32_t firstPartitionIndex() const { return skip; }
    /** Levels from this one down. */
    std::int32_t levelCount() const;
    /** Partitions of this level and all smaller ones. */
    std::int32_t totalPartitions() const;

    /** Of the whole convolver in samples: 0 in zero-latency mode, else the smallest level's FFT size. */
    std::int32_t latency = 0;
    std::unique_ptr<FFTPlan> fftPlan;
    float crossfadeTime = kDefaultCrossfadeTime;
    /** Kernel samples that this level and all smaller ones cover together. */
    std::int32_t length = 0;
    std::int32_t updateDivisor = kDefaultUpdateDivisor;
    std::int32_t partitionCount = 0;
    /** The partitions in use, 0 .. partitionCount; the owner may lower it. */
    std::int32_t activePartitions = 0;
    std::int32_t hop = 0;
    std::unique_ptr<PartitionPlan> next;
    /** The FFT plan of the kernel's frequency response (size L), owned by the owner; set on the largest
        level only. */
    FFTPlan* responsePlan = nullptr;

private:
    std::int32_t skip = 0;
};
