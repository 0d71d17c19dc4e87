/*
 * Computes new convolution kernels bit by bit while the current one stays untouched. Results go
 * into a ring of kernel sets, each holding the time-domain samples and the partition spectra of
 * every level. update() decides whether to start a computation into the set after the current one;
 * runTasks() spreads the work over a period and moves the ring on when it is complete.
 * FrequencyResponseKernel adds the tasks that build the samples from a frequency response. The
 * stages share the set chosen in update(), so the samples have to be ready before the partitions
 * are copied and transformed.
 */
#include "dravenlit/dsp/Convolver.h"
#include "dravenlit/dsp/FFTTasks.h"
#include "dravenlit/dsp/FrequencyResponseKernel.h"
#include "dravenlit/wave/DiscreteFrequencyResponseSource.h"
#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Rounds up to whole hops: 1000 samples at a hop of 256 give (1000 + 255) / 256 = 4, and a length
// of 0 gives 0. The hop must be at least 1.
std::int64_t hopsIn(std::int64_t length, std::int64_t hop) {
    return (length + hop - 1) / hop;
}

// A plan that comes with the partition plan is borrowed and own stays empty; otherwise own holds a
// new one. FrequencyResponseKernel passes its member ownResponsePlan while initialising response,
// so that member has to be constructed first.
const FFTPlan& responsePlanOf(const PartitionPlan& plan, std::unique_ptr<FFTPlan>& own) {
    if (plan.responsePlan != nullptr) return *plan.responsePlan;
    own = std::make_unique<FFTPlan>(plan.length);
    own->setSize(plan.length);
    return *own;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

Convolver::KernelSet::KernelSet(const PartitionPlan& largestLevel) : plan(largestLevel) {
    kernel.resize(largestLevel.length);
    spectra.reserve(static_cast<std::size_t>(largestLevel.totalPartitions()));
    // Spectra form one flat list, largest level first, with a place for inactive partitions too.
    // The constructor of Kernel numbers its tasks by the same walk, so the two have to stay alike.
    for (const PartitionPlan* level = &largestLevel; level != nullptr; level = level->next.get())
        for (std::int32_t k = 0; k < level->partitionCount; ++k)
            spectra.push_back(std::make_unique<FFTBuffer>(*level->fftPlan));
}

Convolver::KernelSet::~KernelSet() = default;

// Copies h kernel samples of partition p into a spectrum buffer, zero-padded to N, ready for its forward
// transform. Retargeted at the set being computed at every restart.
class Convolver::Kernel::StoreInputTask : public FFTTask {
public:
    StoreInputTask(std::int32_t partition, std::int32_t spectrum)
        : index(partition), spectrumIndex(spectrum) {}

    void retarget(KernelSet& set) {
        kernelSet = &set;
        target = set.spectra[static_cast<std::size_t>(spectrumIndex)].get();
    }
    void prepare() override { grainCount = target != nullptr ? target->plan().size() : 0; }
    // Half the transform size is one partition: with N = 512, partition 3 starts at sample 768,
    // and a kernel of 900 samples leaves 132 to copy. A partition past the end copies nothing. The
    // set's length is read here, so whatever fills the kernel must have set it by then.
    void begin() override {
        const std::int32_t h = target->plan().size() / 2;
        const std::int64_t start = std::int64_t{index} * h;
        copyCount = static_cast<std::int32_t>(std::clamp<std::int64_t>(kernelSet->length - start, 0, h));
        source = copyCount > 0 ? kernelSet->kernel.data() + start : nullptr;
    }
    // A run may straddle the end of the kernel: with copyCount 132, first 128 and count 64, it
    // copies 4 values and clears 60. The clearing matters because sets are reused and the buffer
    // may hold old values.
    void runGrains(std::int32_t first, std::int32_t count) override {
        float* data = target->data();
        const std::int32_t copied = std::clamp(copyCount - first, 0, count);
        if (copied > 0)
            std::memcpy(data + first, source + first, static_cast<std::size_t>(copied) * sizeof(float));
        std::memset(data + first + copied, 0, static_cast<std::size_t>(count - copied) * sizeof(float));
        target->beginForward();
    }

    FFTBuffer* target = nullptr;

private:
    std::int32_t index;
    std::int32_t spectrumIndex;
    KernelSet* kernelSet = nullptr;
    const float* source = nullptr;
    std::int32_t copyCount = 0;
};

class Convolver::Kernel::TransformTask : public FFTTask {
public:
    void prepare() override { grainCount = buffer != nullptr ? buffer->plan().totalWork() : 0; }
    void runGrains(std::int32_t, std::int32_t count) override { buffer->forwardStep(count); }

    FFTBuffer* buffer = nullptr;
};

Convolver::Kernel::Kernel(wave::Environment& env, PartitionPlan& largestLevel)
    : Component(env), largest(largestLevel) {
    // Nothing is due until the first update starts a computation.
    tasks.setPeriod(std::max(largest.hop, 1));
    tasks.setElapsed(tasks.period());
    std::int32_t count = kSetsWithCrossfade;
    if (!(largest.crossfadeTime > 0.0F))
        count = kSetsWithoutCrossfade;
    else if (largest.latency == 0)
        count = kSetsWithCrossfadeAtZeroLatency;
    for (std::int32_t i = 0; i < count; ++i)
        sets.push_back(std::make_unique<KernelSet>(largest));
    // -1 matches no partition count, so the first update() finds each level changed, sets the
    // enabled flags of its tasks and marks the kernel dirty.
    seenActivePartitions.assign(static_cast<std::size_t>(largest.levelCount()), -1);
    std::int32_t spectrum = 0;
    for (const PartitionPlan* level = &largest; level != nullptr; level = level->next.get()) {
        for (std::int32_t k = 0; k < level->partitionCount; ++k, ++spectrum) {
            auto store = std::make_unique<StoreInputTask>(k + level->firstPartitionIndex(), spectrum);
            auto transform = std::make_unique<TransformTask>();
            storeTasks.push_back(store.get());
            transformTasks.push_back(transform.get());
            tasks.addTask(std::move(store), true);
            tasks.addTask(std::move(transform), true);
        }
    }
}

Convolver::Kernel::~Kernel() = default;

void Convolver::Kernel::addUpdateTask(std::unique_ptr<UpdateTask> task) {
    if (task == nullptr) return;
    updateTasks.push_back(task.get());
    tasks.addTask(std::move(task), false);
}

// Does its work once per tick, however often it is called. A block that does not start where the
// last one ended counts as an interruption. With continuous updates, work beyond hopBudget is put
// off in heldBack until continueAtHop().
void Convolver::Kernel::processTick(std::int32_t samples) {
    if (environment.tick() == lastTick) return;
    lastTick = environment.tick();
    blockStart = environment.sampleTime();
    interrupted = expectedTime == environment.lastResetTime() || expectedTime != blockStart;
    expectedTime = blockStart + samples;
    if (continuousUpdate.get()) {
        const std::int32_t granted = std::min(hopBudget, samples);
        runTasks(granted);
        hopBudget -= granted;
        heldBack = samples - granted;
    } else {
        update(samples);
        hopBudget = 0;
        heldBack = 0;
    }
}

// Requests a new computation at each hop and pays out the work held back. With a hop of 256 and 44
// samples held back, 44 are granted now and hopBudget becomes 212; blocks of 100 then get 100, 100
// and 12, and the last 88 wait for the next hop.
void Convolver::Kernel::continueAtHop(std::int32_t hop) {
    dirty = true;
    const std::int32_t granted = std::min(heldBack, hop);
    update(granted);
    heldBack -= granted;
    hopBudget = hop - granted;
}

void Convolver::Kernel::update(std::int32_t samples) {
    const std::int32_t hop = std::max(largest.hop, 1);
    const float rate = environment.sampleRate();
    const auto crossfade = static_cast<std::int64_t>(static_cast<double>(largest.crossfadeTime) * 0.001 *
                                                     static_cast<double>(rate));
    // A crossfade of 1000 samples at a hop of 256 takes 4 hops; with latency one more is added, so
    // a maximum block of 512 gives 256 * 5 + 512 = 1792.
    const std::int64_t neededLead =
        hop * (hopsIn(crossfade, hop) + (largest.latency == 0 ? 2 : 1)) + environment.maxBlockSize();
    // This has to be compared before the loop over the levels overwrites seenActivePartitions. An
    // activationTime of 0 marks a set as free.
    if (largest.activePartitions != seenActivePartitions.front() || rate != seenSampleRate) {
        seenSampleRate = rate;
        lead = neededLead;
        // A new count restarts the largest level and every smaller one with it: no set is in use any more.
        for (auto& set : sets)
            set->activationTime = 0;
        dirty = true;
    } else if (neededLead > lead) {
        // Sets already stamped may be read for as long as the longer crossfade now lasts.
        for (auto& set : sets)
            if (set->activationTime > 0) set->activationTime += neededLead - lead;
        lead = neededLead;
    } else {
        lead = neededLead;
    }
    std::size_t partitionTask = 0;
    std::size_t levelIndex = 0;
    for (const PartitionPlan* level = &largest; level != nullptr; level = level->next.get(), ++levelIndex) {
        // partitionTask runs across all levels, so an unchanged level still has to move it on;
        // otherwise later levels would switch the wrong tasks.
        if (level->activePartitions == seenActivePartitions[levelIndex]) {
            partitionTask += static_cast<std::size_t>(level->partitionCount);
            continue;
        }
        // A smaller level that takes more partitions would otherwise multiply spectra never computed.
        seenActivePartitions[levelIndex] = level->activePartitions;
        dirty = true;
        for (std::int32_t k = 0; k < level->partitionCount; ++k, ++partitionTask) {
            const bool isActive = k < level->activePartitions;
            storeTasks[partitionTask]->enabled.set(isActive);
            transformTasks[partitionTask]->enabled.set(isActive);
        }
    }
    if (interrupted && tasks.elapsed() < tasks.period()) {
        dirty = true;
    } else if (!dirty) {
        runTasks(samples);
        return;
    }
    // current moves on only when a computation completes, so until then this is the set being
    // filled. Its stamp, now + period, thus also keeps a new change from cutting the running
    // computation short; dirty stays set and a later call tries again. An interruption does not
    // wait.
    const std::int32_t nextIndex = (current + 1) % setCount();
    KernelSet& next = *sets[static_cast<std::size_t>(nextIndex)];
    const std::int64_t now = environment.sampleTime();
    if (!interrupted && now < next.activationTime) {
        runTasks(samples);
        return;
    }
    std::int64_t period = hop;
    if (!interrupted) {
        // Without a divisor the work would come due at once; one is the least that spreads it at all.
        const std::int64_t divisor = std::max(largest.updateDivisor, 1);
        const std::int64_t spread = hop * std::max<std::int64_t>(1, hopsIn(largest.length, hop) / divisor);
        // With a hop of 256, a length of 65536 and a divisor of 4, spread is 256 * (256 / 4) =
        // 16384 samples. The other term keeps the new set from arriving before the crossfade into
        // the current one has had its time.
        period = std::max(spread, currentSince + hopsIn(crossfade, hop) * hop - now);
    }
    period = std::clamp<std::int64_t>(period, 1, std::numeric_limits<std::int32_t>::max());
    tasks.setPeriod(static_cast<std::int32_t>(period));
    next.activationTime = now + period;
    // The targets are set before restart() because prepare() and begin() of the tasks read them.
    // Each transform gets the very buffer that its store task fills.
    for (UpdateTask* task : updateTasks)
        task->target = &next;
    for (std::size_t i = 0; i < storeTasks.size(); ++i) {
        storeTasks[i]->retarget(next);
        transformTasks[i]->buffer = storeTasks[i]->target;
    }
    tasks.restart();
    dirty = false;
    runTasks(samples);
}

void Convolver::Kernel::runTasks(std::int32_t samples) {
    if (!tasks.run(samples)) return;
    current = (current + 1) % setCount();
    // update() measures the crossfade from this moment. blockStart comes from processTick(), which
    // therefore has to run first in a block.
    currentSince = blockStart;
    KernelSet& set = *sets[static_cast<std::size_t>(current)];
    // Rounds up to a multiple of 4 within the capacity: a length of 1001 gives 1004, and 3 samples
    // are cleared.
    const std::int32_t end = std::min((set.length + 3) & ~3, set.kernel.capacity());
    if (end > set.length)
        std::memset(set.kernel.data() + set.length, 0,
                    static_cast<std::size_t>(end - set.length) * sizeof(float));
}

// ---------------------------------------------------------------------------------------------------------

class FrequencyResponseKernel::InitSpectrumTask : public Convolver::UpdateTask {
public:
    explicit InitSpectrumTask(FrequencyResponseKernel& owner) : kernel(owner) {}
    void prepare() override { grainCount = kernel.response.size() / 2 + 1; }
    // Bins beyond the source's grid become zero, and without a source the whole spectrum does,
    // which gives a silent kernel. Each run uses scratch from its start; the cast relies on
    // std::complex being laid out as a real and an imaginary float.
    void runGrains(std::int32_t first, std::int32_t count) override {
        std::complex<float>* values = kernel.scratch.data();
        const std::int32_t points =
            kernel.source != nullptr ? std::clamp(kernel.source->mapping().gridSize() - first, 0, count) : 0;
        if (points > 0) kernel.source->responsesAt(first, values, points);
        std::fill(values + points, values + count, std::complex<float>{});
        kernel.inverse.storeSpectrum(first, reinterpret_cast<const float*>(values), count);
    }

private:
    FrequencyResponseKernel& kernel;
};

class FrequencyResponseKernel::InverseFFTTask : public Convolver::UpdateTask {
public:
    explicit InverseFFTTask(FrequencyResponseKernel& owner) : kernel(owner) {}
    void prepare() override { grainCount = kernel.response.totalWork(); }
    void runGrains(std::int32_t, std::int32_t count) override { kernel.inverse.inverseStep(count); }

private:
    FrequencyResponseKernel& kernel;
};

class FrequencyResponseKernel::StoreResponseTask : public Convolver::UpdateTask {
public:
    explicit StoreResponseTask(FrequencyResponseKernel& owner) : kernel(owner) {}
    void prepare() override { grainCount = kernel.response.size(); }
    // A response plan longer than the kernel fills what the set holds and no more.
    void begin() override { target->length = std::min(kernel.response.size(), target->kernel.count()); }
    // Rotates the impulse by half its length before windowing: with n = 8, output 0 reads input 4
    // and output 4 reads input 0, so time zero lands in the middle. The mask stands in for a
    // modulo and needs n to be a power of two.
    void runGrains(std::int32_t first, std::int32_t count) override {
        const std::int32_t n = kernel.response.size();
        const std::int32_t mask = n - 1;
        const float scale = kernel.response.scale();
        const float* window = kernel.response.window();
        const float* impulse = kernel.inverse.data();
        float* out = target->kernel.data();
        const std::int32_t end = std::min(first + count, target->length);
        for (std::int32_t i = first; i < end; ++i)
            out[i] = scale * impulse[(i + n / 2) & mask] * window[i];
    }

private:
    FrequencyResponseKernel& kernel;
};

FrequencyResponseKernel::FrequencyResponseKernel(wave::Environment& env, PartitionPlan& largestLevel)
    : Kernel(env, largestLevel), response(responsePlanOf(largestLevel, ownResponsePlan)), inverse(response),
      scratch(static_cast<std::size_t>(std::max(largestLevel.length, response.capacity() / 2 + 1))) {
    addUpdateTask(std::make_unique<InitSpectrumTask>(*this));
    addUpdateTask(std::make_unique<InverseFFTTask>(*this));
    addUpdateTask(std::make_unique<StoreResponseTask>(*this));
}

FrequencyResponseKernel::~FrequencyResponseKernel() = default;
