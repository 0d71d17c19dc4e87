/*
 * Convolves a signal with a long kernel in FFT partitions and blends from one kernel set to the
 * next when the set changes. PartitionPlan splits the kernel into levels: a large transform takes
 * the late part and leaves its first two hops to a smaller level, down to the smallest. Convolver
 * drives a chain of nested Segments, one per level, each of which lets the smaller one render
 * first and then adds its own part. A hop of input is collected, transformed and multiplied during
 * the next hop, and heard in the one after that. The largest Segment alone asks the Kernel for a
 * set and hands it down the chain.
 */
#include "dravenlit/dsp/Convolver.h"

#include "dravenlit/dsp/FFTTasks.h"
#include "dravenlit/wave/Delay.h"
#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr std::int32_t kSmallestBlock = 8;
constexpr std::int32_t kLargestBlock = 1 << 24;
constexpr float kFftWindowParameter = 60.0F;

// Clamps first, then rounds up, so 100 gives 128, 3 with a lowest of 8 gives 8, and lengths beyond
// 1 << 24 are cut to that size. The clamp also keeps zero and negative values away from the
// unsigned conversion.
std::int32_t powerOfTwoAtLeast(std::int32_t value, std::int32_t lowest) {
    const auto v = static_cast<std::uint32_t>(std::clamp(value, lowest, kLargestBlock));
    return static_cast<std::int32_t>(std::bit_ceil(v));
}

// Rounds up, so a partly filled last hop still gets a partition: 100 samples at hop 64 make 2
// hops.
std::int32_t hopsIn(std::int32_t length, std::int32_t hop) {
    return (length + hop - 1) / hop;
}

void copySamples(const float* from, float* to, std::int32_t count) {
    std::memcpy(to, from, static_cast<std::size_t>(count) * sizeof(float));
}

void clearSamples(float* to, std::int32_t count) {
    std::memset(to, 0, static_cast<std::size_t>(count) * sizeof(float));
}

// A forward or inverse transform of whichever buffer the segment points it at for the coming hop: the input
// slot and the accumulators rotate, so the buffer cannot be fixed at construction.
class HopTransformTask : public FFTTask {
public:
    explicit HopTransformTask(bool isInverse) : inverse(isInverse) {}
    // The size is asked of the buffer on each prepare, since the segment swaps the buffer between
    // hops; without a buffer there is nothing to do.
    void prepare() override { grainCount = buffer != nullptr ? buffer->plan().totalWork() : 0; }
    void runGrains(std::int32_t, std::int32_t count) override {
        if (inverse)
            buffer->inverseStep(count);
        else
            buffer->forwardStep(count);
    }

    FFTBuffer* buffer = nullptr;

private:
    bool inverse;
};

// One partition's spectrum product, retargeted at every hop: the input slot k hops back times partition k of
// the set in use.
class HopMultiplyTask : public FFTTask {
public:
    void prepare() override { grainCount = output != nullptr ? output->plan().size() : 0; }
    void runGrains(std::int32_t first, std::int32_t count) override {
        if (isAccumulating)
            FFTBuffer::multiplyAccumulate(*output, *a, *b, first, count);
        else
            FFTBuffer::multiply(*output, *a, *b, first, count);
    }

    FFTBuffer* output = nullptr;
    const FFTBuffer* a = nullptr;
    const FFTBuffer* b = nullptr;
    bool isAccumulating = false;
};

} // namespace

// ---------------------------------------------------------------------------------------------------------

PartitionPlan::PartitionPlan(std::int32_t kernelLength, std::int32_t latencyBlock) {
    // A negative block means zero latency like 0; any other block is taken to a transform size that exists.
    const std::int32_t block = latencyBlock > 0 ? powerOfTwoAtLeast(latencyBlock, kSmallestBlock) : 0;
    length = powerOfTwoAtLeast(kernelLength, 1);
    latency = block;
    const std::int32_t smallest = block > 0 ? block : kZeroLatencyBlock;
    std::int32_t n = smallest;
    // The transform grows with the kernel, so a long kernel does not end up as a very large number
    // of small partitions. If it grows at all, a smaller level has to cover the start of the
    // kernel.
    while (length / kLevelSpan >= n)
        n *= kLevelFactor;
    fftPlan = std::make_unique<FFTPlan>(n);
    fftPlan->setWindow(0);
    fftPlan->setSize(n);
    if (n > smallest) {
        // The smaller level gets n as its kernel length, which is exactly the two hops this level
        // leaves out. The latency comes up from the smallest level, so every level of the chain
        // reports the same value.
        next = std::make_unique<PartitionPlan>(n, block);
        latency = next->latency;
    } else {
        latency = block != 0 ? n : 0;
    }
    hop = n / 2;
    // The FFT path is two hops late. Leaving out the first two hops of the kernel cancels that,
    // provided a smaller level or the direct head plays them; a lone level with latency keeps all
    // its partitions and the lateness is its latency. With n = 1024 and length 8192 the hop is
    // 512, and 16 - 2 = 14 partitions remain.
    skip = (next != nullptr || latency == 0) ? 2 : 0;
    // A kernel shorter than the skipped hops would give a negative count; it becomes 0 and the
    // level then has no FFT part.
    partitionCount = std::max(0, hopsIn(length, hop) - skip);
    activePartitions = partitionCount;
}

PartitionPlan::~PartitionPlan() = default;

// NaN, infinite and negative times become 0, which switches sets without a blend. The time is read
// when a switch happens, so a fade already under way keeps its length.
void PartitionPlan::setCrossfadeTime(float milliseconds) {
    const float time = std::isfinite(milliseconds) ? std::max(milliseconds, 0.0F) : 0.0F;
    for (PartitionPlan* level = this; level != nullptr; level = level->next.get())
        level->crossfadeTime = time;
}

std::int32_t PartitionPlan::levelCount() const {
    std::int32_t count = 0;
    for (const PartitionPlan* level = this; level != nullptr; level = level->next.get())
        ++count;
    return count;
}

// A segment's firstIndex is the sum of the partition counts of the larger levels, so this total is
// the upper bound of the indices used into a set's spectra.
std::int32_t PartitionPlan::totalPartitions() const {
    std::int32_t count = 0;
    for (const PartitionPlan* level = this; level != nullptr; level = level->next.get())
        count += level->partitionCount;
    return count;
}

// ---------------------------------------------------------------------------------------------------------

/** The first two hops of the smallest level's kernel part, convolved in the time domain: the FFT part of a
    level is two hops late, so in zero-latency mode these taps are computed directly. */
class Convolver::DirectHead {
public:
    explicit DirectHead(std::int32_t hopSize)
        : hop(hopSize), ringSize(3 * hopSize), history(2 * 3 * hopSize) {}

    void clear() {
        clearSamples(history.data(), history.count());
        writeIndex = 0;
    }

    /** count at most one hop. */
    void append(const float* samples, std::int32_t count) {
        for (std::int32_t i = 0; i < count; ++i) {
            // Every sample is kept twice, so that the newest block and the two hops before it read
            // contiguously.
            history[writeIndex] = samples[i];
            history[writeIndex + ringSize] = samples[i];
            // Stays below ringSize, so the second copy at writeIndex + ringSize stays inside the
            // doubled buffer.
            writeIndex = writeIndex + 1 == ringSize ? 0 : writeIndex + 1;
        }
    }

    /** The first count outputs of the newest block of blockLength samples with the set's first two hops. */
    void convolve(const KernelSet* set, float* out, std::int32_t count, std::int32_t blockLength) const {
        clearSamples(out, count);
        if (set == nullptr) return;
        // Points at the first sample of the newest block in the upper copy. The furthest read goes
        // back 2 * hop - 1 samples from there; with blockLength at most one hop that is index
        // writeIndex + 1 or higher, so it never leaves the buffer.
        const float* x = history.data() + writeIndex + ringSize - blockLength;
        const std::int32_t taps = std::min(set->length, 2 * hop);
        const float* h = set->kernel.data();
        for (std::int32_t t = 0; t < taps; ++t) {
            const float tap = h[t];
            if (tap == 0.0F) continue;
            const float* from = x - t;
            for (std::int32_t i = 0; i < count; ++i)
                out[i] += tap * from[i];
        }
    }

private:
    std::int32_t hop;
    std::int32_t ringSize;
    std::int32_t writeIndex = 0;
    AlignedBuffer<float> history;
};

/** One level of the convolution: overlap-save with FFT size 2B, its transforms and products spread over the
    hop after the one they belong to. Owns the next smaller level. */
class Convolver::Segment {
public:
    Segment(wave::Environment& env, PartitionPlan& level, std::int32_t firstPartition, Kernel* kernelToUse)
        : environment(env), plan(level), firstIndex(firstPartition), kernel(kernelToUse), hop(level.hop),
          slotCount(level.partitionCount + 1), previousHop(hop), scratch(&env) {
        const FFTPlan& fft = *plan.fftPlan;
        for (std::int32_t i = 0; i < slotCount; ++i)
            ring.push_back(std::make_unique<FFTBuffer>(fft));
        for (auto& accumulator : accumulators)
            accumulator = std::make_unique<FFTBuffer>(fft);
        tasks.setPeriod(hop);
        auto forwardTask = std::make_unique<HopTransformTask>(false);
        forward = forwardTask.get();
        tasks.addTask(std::move(forwardTask), false);
        // The first half of the products serves the current set and the second half the previous
        // one, so both can be computed side by side during a crossfade.
        for (std::int32_t i = 0; i < 2 * plan.partitionCount; ++i) {
            auto task = std::make_unique<HopMultiplyTask>();
            multiplies.push_back(task.get());
            tasks.addTask(std::move(task), false);
        }
        for (auto& task : inverses) {
            auto inverseTask = std::make_unique<HopTransformTask>(true);
            task = inverseTask.get();
            tasks.addTask(std::move(inverseTask), false);
        }
        active = std::clamp(plan.activePartitions, 0, plan.partitionCount);
        enableActive();
        if (plan.next != nullptr)
            next = std::make_unique<Segment>(env, *plan.next, firstIndex + plan.partitionCount, nullptr);
        else if (plan.latency == 0)
            head = std::make_unique<DirectHead>(hop);
        // Must come last: it clears the head and the smaller segment and prepares the tasks, all
        // of which have to exist by then.
        reset();
    }

    void process(const float* undelayed, const float* input, float* out, std::int32_t count) {
        const std::int32_t wanted = std::clamp(plan.activePartitions, 0, plan.partitionCount);
        if (wanted != active) {
            active = wanted;
            enableActive();
            restartWithOwnCount();
        }
        // The smallest level is the one whose two-hop lateness is the latency: it takes the input undelayed.
        const float* own = next == nullptr ? undelayed : input;
        std::int32_t done = 0;
        while (done < count) {
            // Cut at the hop boundary, so that a block of any size advances the hops exactly as
            // many small blocks would.
            const std::int32_t n = std::min(count - done, hop - position);
            if (active > 0) {
                // The slot after ringIndex is the one being filled. The products reach back at
                // most partitionCount - 1 slots from ringIndex, so with one slot more than
                // partitions they never read it.
                FFTBuffer& slot = *ring[static_cast<std::size_t>((ringIndex + 1) % slotCount)];
                float* data = slot.data();
                copySamples(own + done, data + hop + position, n);
                // Overlap-save needs the hop before in the first half of the window. After a reset
                // previousHop still holds old samples, so the first window starts with zeros
                // instead.
                if (filled > 0)
                    copySamples(previousHop.data() + position, data + position, n);
                else
                    clearSamples(data + position, n);
                copySamples(own + done, previousHop.data() + position, n);
                slot.beginForward();
                // Until one whole hop has been collected there is no window to transform.
                if (filled > 0) tasks.run(n);
            }
            render(undelayed + done, input + done, out + done, n);
            position += n;
            done += n;
            if (position == hop) {
                pingPong ^= 1;
                ringIndex = (ringIndex + 1) % slotCount;
                // Counts completed hops since the reset: above 0 there is input to transform,
                // above 1 there is a result to play. Capped, since larger values would make no
                // difference.
                if (filled < active + 2) ++filled;
                startHop();
            }
        }
    }

    void reset() {
        if (head != nullptr) head->clear();
        // The smaller level is cleared before startHop below, which may hand it a set at once; the
        // other way round that set would be lost.
        if (next != nullptr) next->reset();
        current = previous = held = pending = nullptr;
        countdown = 0;
        filled = 0;
        crossfadePending = 0;
        crossfadeRemaining = 0;
        crossfadeGain = 1.0;
        startHop();
    }

    /** A smaller level cannot fetch a set from the kernel: it keeps the one it plays and the one handed down
        to it, or it would stay silent until the largest level next switches. */
    void restartWithOwnCount() {
        // Saved first, because reset clears all three.
        KernelSet* kept = current;
        KernelSet* handedDown = pending;
        const std::int32_t hopsLeft = countdown;
        reset();
        if (kernel != nullptr || kept == nullptr) return;
        switchSet(kept);
        pending = handedDown;
        // The wait is limited to what the new partition count would give: with 8 active partitions
        // at most 3 hops.
        countdown = handedDown != nullptr ? std::min(hopsLeft, std::max(active / 2 - 1, 0)) : 0;
        prepareHop();
    }

    std::int32_t filledHops() const { return filled; }
    const Segment* smaller() const { return next.get(); }
    const KernelSet* currentSet() const { return current; }

private:
    void enableActive() {
        for (std::int32_t k = 0; k < plan.partitionCount; ++k) {
            multiplies[static_cast<std::size_t>(k)]->enabled.set(k < active);
            multiplies[static_cast<std::size_t>(plan.partitionCount + k)]->enabled.set(k < active);
        }
    }

    void render(const float* undelayed, const float* input, float* out, std::int32_t n) {
        std::int32_t fade = crossfadeRemaining > 0 ? std::min(n, crossfadeRemaining) : 0;
        if (active == 0) {
            // Without an FFT part nothing of this level is blended: the lower part fades on its own.
            crossfadeRemaining = 0;
            fade = 0;
        }
        float* old = scratch.data();
        bool hasLowerPart = true;
        if (next != nullptr) {
            next->process(undelayed, input, out, n);
            // Both sides of the blend start from the same lower part, so only this level's own FFT
            // part is faded here; the smaller level has already done its own fade.
            if (fade > 0) copySamples(out, old, fade);
        } else if (head != nullptr) {
            head->append(undelayed, n);
            // In the hop after a switch the FFT part still plays the old set; the head keeps in step with it.
            head->convolve(held != nullptr ? previous : current, out, n, n);
            if (fade > 0) head->convolve(held != nullptr ? held : previous, old, fade, n);
        } else {
            hasLowerPart = false;
        }
        // With one hop or less behind it, this level has no finished inverse transform yet and
        // only the lower part is heard.
        if (active == 0 || filled <= 1) {
            if (!hasLowerPart) clearSamples(out, n);
            return;
        }
        // Only the second half of an overlap-save window is a valid linear convolution; the first
        // half is wrapped around.
        const std::int32_t at = hop + position;
        // The tasks write the accumulator at pingPong during this hop, while the one finished in
        // the last hop is played. Indices 0 and 1 belong to the current set, 2 and 3 to the
        // previous one, hence 3 - pingPong for the old side.
        const FFTBuffer& newer = *accumulators[static_cast<std::size_t>(1 - pingPong)];
        if (hasLowerPart)
            newer.addScaled(at, out, n);
        else
            newer.readScaled(at, out, n);
        if (fade == 0) return;
        const FFTBuffer& older = *accumulators[static_cast<std::size_t>(3 - pingPong)];
        if (hasLowerPart)
            older.addScaled(at, old, fade);
        else
            older.readScaled(at, old, fade);
        double gain = crossfadeGain;
        std::int32_t remaining = crossfadeRemaining;
        for (std::int32_t i = 0; i < fade; ++i) {
            out[i] = old[i] + (out[i] - old[i]) * static_cast<float>(gain);
            // A straight ramp that can be interrupted at any block end and lands on 1: with 4
            // samples left from gain 0, the factors used are 0, 0.25, 0.5 and 0.75.
            gain += (1.0 - gain) / remaining;
            --remaining;
        }
        crossfadeRemaining = remaining;
        crossfadeGain = gain;
    }

    void startHop() {
        if (kernel != nullptr && kernel->continuousUpdate.get()) kernel->continueAtHop(hop);
        // The fade starts one hop after the switch, when the first result of the new set is ready
        // to play.
        if (crossfadeRemaining <= 0 && crossfadePending > 0) {
            crossfadeRemaining = crossfadePending;
            crossfadeGain = 0.0;
        }
        // Runs one hop ahead of the audible fade, since it decides whether the old set must still
        // be computed for the hop to come. A 100 sample fade at hop 64 leaves 36 here as it
        // starts, so the old set is computed once more, and then 0.
        crossfadePending = std::max(crossfadePending - hop, 0);
        position = 0;
        held = nullptr;
        if (kernel != nullptr) {
            // A new set is taken only once the old one needs no more products; sets published in
            // between are passed over.
            if (crossfadePending == 0) {
                KernelSet& set = kernel->currentSet();
                set.activationTime = environment.sampleTime() + kernel->leadTime();
                switchSet(&set);
            }
        } else if (pending != nullptr) {
            // A countdown that starts at 0 or below (a level of three partitions or fewer) switches at once.
            if (countdown <= 1) {
                KernelSet* set = pending;
                pending = nullptr;
                countdown = 0;
                switchSet(set);
            } else {
                --countdown;
            }
        }
        prepareHop();
    }

    void switchSet(KernelSet* set) {
        if (set == current) return;
        // A set that arrives before anything was audible replaces the current one without a fade.
        if (filled > 1) {
            // A switch can come while the tail of the last fade is still playing. For this one hop
            // the head therefore needs three sets: the new one, the one now heard, and the one
            // fading out, which is kept here until the next startHop.
            held = previous != nullptr ? previous : current;
            previous = current;
            if (current != nullptr)
                crossfadePending = static_cast<std::int32_t>(static_cast<double>(plan.crossfadeTime) * 0.001 *
                                                             static_cast<double>(environment.sampleRate()));
        }
        current = set;
        if (next == nullptr) return;
        // With no earlier set there is nothing to blend, so the smaller level follows at once. Its
        // tasks for this hop were prepared without the set and have to be prepared again.
        if (previous == nullptr) {
            next->pending = nullptr;
            next->switchSet(set);
            next->prepareHop();
        } else {
            next->pending = set;
            // This level plays the new set only from its next hop on, so the smaller level waits a
            // number of its own, shorter hops. With 14 active partitions the countdown is 6 and it
            // switches at its sixth hop start from here.
            next->countdown = next->active / 2 - 1;
        }
    }

    // Points the tasks at this hop's buffers. It has to run after every change of current,
    // previous, ringIndex or pingPong, or the tasks would work on the last hop's choice.
    void prepareHop() {
        const bool hasWork = current != nullptr && active > 0 && filled > 0;
        forward->buffer = ring[static_cast<std::size_t>(ringIndex)].get();
        forward->enabled.set(hasWork);
        for (std::int32_t g = 0; g < 2; ++g) {
            KernelSet* set = g == 0 ? current : previous;
            const bool isGroupOn = hasWork && set != nullptr && (g == 0 || crossfadePending >= 1);
            FFTBuffer* accumulator = accumulators[static_cast<std::size_t>(2 * g + pingPong)].get();
            for (std::int32_t k = 0; k < active; ++k) {
                HopMultiplyTask& task = *multiplies[static_cast<std::size_t>(g * plan.partitionCount + k)];
                // After a reset only as many slots as completed hops hold new input; older slots
                // still carry spectra from before it.
                const bool isOn = isGroupOn && k < filled;
                task.enabled.set(isOn);
                if (!isOn) continue;
                task.output = accumulator;
                task.a = ring[static_cast<std::size_t>((ringIndex - k + slotCount) % slotCount)].get();
                task.b = set->spectra[static_cast<std::size_t>(firstIndex + k)].get();
                // Partition 0 overwrites the accumulator and the others add to it, so it needs no
                // clearing between hops.
                task.isAccumulating = k > 0;
            }
            HopTransformTask& inverse = *inverses[static_cast<std::size_t>(g)];
            inverse.buffer = accumulator;
            inverse.enabled.set(isGroupOn);
        }
        tasks.restart();
    }

    wave::Environment& environment;
    // Not owned, so it must outlive the segment. activePartitions is read again on every process
    // call and may change while running.
    PartitionPlan& plan;
    std::int32_t firstIndex;
    Kernel* kernel;
    // Declared ahead of slotCount and previousHop; previousHop takes its size from this member
    // during construction.
    std::int32_t hop;
    std::int32_t slotCount;
    std::vector<std::unique_ptr<FFTBuffer>> ring;
    std::int32_t ringIndex = 0;
    AlignedBuffer<float> previousHop;
    std::int32_t position = 0;
    std::int32_t filled = 0;
    std::int32_t active = 0;
    GranularTaskList tasks;
    HopTransformTask* forward = nullptr;
    std::vector<HopMultiplyTask*> multiplies;
    HopTransformTask* inverses[2] = {nullptr, nullptr};
    std::unique_ptr<FFTBuffer> accumulators[4];
    std::int32_t pingPong = 0;
    KernelSet* current = nullptr;
    KernelSet* previous = nullptr;
    KernelSet* held = nullptr;
    KernelSet* pending = nullptr;
    std::int32_t countdown = 0;
    std::int32_t crossfadePending = 0;
    std::int32_t crossfadeRemaining = 0;
    double crossfadeGain = 1.0;
    wave::BasicBlock<float> scratch;
    std::unique_ptr<DirectHead> head;
    std::unique_ptr<Segment> next;
};

// ---------------------------------------------------------------------------------------------------------

Convolver::Convolver(wave::Environment& env, Kernel& kernelToUse, PartitionPlan& largestLevel)
    : Filter(env), kernel(kernelToUse), plan(largestLevel),
      isForeignKernel(&kernelToUse.plan() != &largestLevel) {
    segment = std::make_unique<Segment>(env, plan, 0, &kernel);
    // The larger levels are on time for zero latency, so with latency their input has to be held
    // back by the same amount as the smallest level is late. A single level carries the latency
    // itself and needs no delay.
    if (plan.next != nullptr && plan.latency > 0) {
        delayLine = std::make_unique<wave::Delay>(env, plan.latency);
        delayLine->setDelay(plan.latency);
        delayedInput = std::make_unique<wave::BasicBlock<float>>(&env);
    }
}

Convolver::~Convolver() = default;

void Convolver::process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out, std::int32_t count,
                        std::int32_t) {
    // Spectra are indexed by the layout of the plan they were made for, so a kernel built on
    // another plan object gives silence.
    if (isForeignKernel) {
        std::fill(out.data(), out.data() + count, 0.0F);
        return;
    }
    // Comes before the segment, which asks the kernel for its current set at the hop starts inside
    // this call.
    kernel.processTick(count);
    const std::int64_t start = environment.sampleTime();
    // The history is only valid if this block starts where the last one ended: after a block that
    // ended at 480, a start at 960 clears it. A reset exactly at the expected time leaves no gap,
    // so it is tested separately.
    if (expectedTime == environment.lastResetTime() || expectedTime != start) {
        segment->reset();
        if (delayLine != nullptr) delayLine->clearHistory();
    }
    expectedTime = start + count;
    const float* input = in.data();
    const float* segmentInput = input;
    if (delayLine != nullptr) {
        delayLine->write(input, count);
        delayLine->read(delayedInput->data(), count);
        segmentInput = delayedInput->data();
    }
    segment->process(input, segmentInput, out.data(), count);
}
