#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/dsp/FFTPlan.h"
#include "dravenlit/dsp/PartitionPlan.h"
#include "dravenlit/wave/BasicBlock.h"
#include "dravenlit/wave/Component.h"
#include "dravenlit/wave/Filter.h"
#include "dravenlit/wave/GranularTask.h"
#include "dravenlit/wave/GranularTaskList.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace wave {
class Delay;
}

/** Convolves its input with a long kernel at a fixed, small latency by non-uniformly partitioned
    overlap-save convolution, and changes the kernel while audio runs with a cross-fade. All FFT work of a
    hop is spread over the following hop through granular tasks, so the load per block stays flat. Made by a
    band chain against its environment with a kernel and the largest PartitionPlan level, both owned by the
    chain and outliving the convolver; rendered on the audio thread, where nothing here allocates. */
class Convolver : public wave::Filter {
public:
    class KernelSet;
    class Kernel;
    class UpdateTask;
    class Segment;
    class DirectHead;

    /** Throws std::bad_alloc. */
    Convolver(wave::Environment& env, Kernel& kernelToUse, PartitionPlan& largestLevel);
    ~Convolver() override;

    /** Samples by which the output lags the convolution: the plan's latency. */
    std::int32_t latency() const { return plan.latency; }
    /** The kernel was built on another plan than the convolver: its spectra do not fit the segments, so the
        convolver outputs silence instead of reading them. */
    bool hasForeignKernel() const { return isForeignKernel; }

protected:
    void process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out, std::int32_t count,
                 std::int32_t flags) override;

private:
    Kernel& kernel;
    PartitionPlan& plan;
    std::unique_ptr<Segment> segment;
    std::unique_ptr<wave::Delay> delayLine;
    std::unique_ptr<wave::BasicBlock<float>> delayedInput;
    std::int64_t expectedTime = 0;
    bool isForeignKernel = false;
};

/** One complete kernel: its samples and the spectra of every partition of every level, largest level
    first. Owned by a Convolver::Kernel; written by its background tasks, read by the convolver's segments. */
class Convolver::KernelSet {
public:
    /** Room for the largest level's length; spectra zeroed, in the state of a completed forward transform.
        Throws std::bad_alloc. */
    explicit KernelSet(const PartitionPlan& largestLevel);
    ~KernelSet();
    KernelSet(const KernelSet&) = delete;
    KernelSet& operator=(const KernelSet&) = delete;

    /** The kernel samples, padded with zeros to the next multiple of 4 past length. */
    wave::BasicBlock<float> kernel{nullptr};
    /** Samples of the kernel in use, 0 .. the plan's length. */
    std::int32_t length = 0;
    std::vector<std::unique_ptr<FFTBuffer>> spectra;
    /** Sample time before which the set must not be recomputed. */
    std::int64_t activationTime = 0;
    const PartitionPlan& plan;
};

/** A task that builds part of a kernel set; the kernel points it at the set being computed at every
    restart of its task list. */
class Convolver::UpdateTask : public GranularTask {
public:
    KernelSet* target = nullptr;
};

/** A small ring of kernel sets of which one is current, and the background computation of the next one: a
    list of granular tasks (a subclass's update tasks, then the copy and forward transform of every
    partition) spread over a period of several hops. Owned by a band chain with its plan; the owner sets
    dirty and continuousUpdate between blocks on the audio thread, where nothing here allocates. */
class Convolver::Kernel : public wave::Component {
public:
    static constexpr std::int32_t kSetsWithoutCrossfade = 3;
    static constexpr std::int32_t kSetsWithCrossfade = 4;
    static constexpr std::int32_t kSetsWithCrossfadeAtZeroLatency = 5;

    /** Throws std::bad_alloc. */
    Kernel(wave::Environment& env, PartitionPlan& largestLevel);
    virtual ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    /** Advances the background work by samples; starts a computation when one is due. */
    virtual void update(std::int32_t samples);

    /** Called by every convolver on the kernel at the start of its block; runs once per tick. */
    void processTick(std::int32_t samples);
    /** The largest segment's hop boundary in continuous mode: the hop's share of task time that processTick
        held back is granted now, aligned with the segment, and a computation restarts when a set is free. */
    void continueAtHop(std::int32_t hop);

    KernelSet& currentSet() { return *sets[static_cast<std::size_t>(current)]; }
    KernelSet& set(std::int32_t index) { return *sets[static_cast<std::size_t>(index)]; }
    std::int32_t setCount() const { return static_cast<std::int32_t>(sets.size()); }
    std::int32_t currentIndex() const { return current; }
    /** Samples for which a set taken into use is protected from being recomputed. It follows the crossfade
        time as it is now, so correctness never depends on the number of sets, which the constructor fixes: a
        crossfade raised later only makes a rebuild wait longer for a free set. */
    std::int64_t leadTime() const { return lead; }
    bool isInterrupted() const { return interrupted; }
    const GranularTaskList& taskList() const { return tasks; }
    PartitionPlan& plan() const { return largest; }

    /** Set by the owner when the response changes continuously. */
    Property<bool> continuousUpdate{nullptr, false};
    /** A new set must be computed. */
    bool dirty = true;

protected:
    /** Inserts a subclass's task ahead of the partition tasks and retargets it with them. Throws
        std::bad_alloc. */
    void addUpdateTask(std::unique_ptr<UpdateTask> task);

private:
    class StoreInputTask;
    class TransformTask;

    void runTasks(std::int32_t samples);

    PartitionPlan& largest;
    std::vector<std::unique_ptr<KernelSet>> sets;
    std::int32_t current = 0;
    std::int64_t currentSince = 0;
    bool interrupted = false;
    std::int64_t lead = 0;
    /** Per level, largest first. */
    std::vector<std::int32_t> seenActivePartitions;
    float seenSampleRate = 0.0F;
    std::int32_t lastTick = -1;
    std::int64_t expectedTime = 0;
    std::int64_t blockStart = 0;
    std::int32_t hopBudget = 0;
    std::int32_t heldBack = 0;
    std::vector<StoreInputTask*> storeTasks;
    std::vector<TransformTask*> transformTasks;
    std::vector<UpdateTask*> updateTasks;
    GranularTaskList tasks;
};
