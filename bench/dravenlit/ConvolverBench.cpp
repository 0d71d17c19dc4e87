// The FFT convolution against zita-convolver in the same run: the same stereo kernels (decaying noise of 1 s
// and 4 s at 48 kHz) and the same blocks (64 and 512 samples), both at a latency of one block. The time of an
// iteration is the CPU time of the whole process (all threads: zita computes its long partitions on threads
// of its own) spent on one second of audio; zita runs synchronously, so its threads finish every cycle. For
// ours the counters give the largest block, the 99.9th percentile and the largest place in the hop cycle as
// multiples of the mean block, on the audio thread's own CPU clock. Ours also runs at zero latency, which
// zita does not offer: the price of the direct head and the smallest level.
#include "dravenlit/dsp/Convolver.h"
#include "dravenlit/dsp/PartitionPlan.h"
#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Input.h"

#include <benchmark/benchmark.h>
#include <zita-convolver.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr std::int32_t kSampleRate = 48000;
constexpr std::int32_t kLargestBlock = 512;

double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

std::vector<float> decayingNoise(std::int32_t length, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0F, 1.0F);
    std::vector<float> h(static_cast<std::size_t>(length));
    for (std::int32_t i = 0; i < length; ++i)
        h[static_cast<std::size_t>(i)] =
            0.1F * uniform(random) * std::exp(-6.9F * static_cast<float>(i) / static_cast<float>(length));
    return h;
}

std::vector<float> noise(std::int32_t length, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5F, 0.5F);
    std::vector<float> x(static_cast<std::size_t>(length));
    for (float& v : x)
        v = uniform(random);
    return x;
}

// The blocks of the 512-sample runs do not fit the framework's usual 256.
class BenchEnvironment : public wave::Environment {
public:
    std::int32_t maxBlockSize() const override { return kLargestBlock; }
};

// A kernel of fixed samples: its one update task copies them into the set being computed.
class SampleKernel : public Convolver::Kernel {
public:
    SampleKernel(wave::Environment& env, PartitionPlan& plan, const std::vector<float>& kernelSamples)
        : Kernel(env, plan), samples(kernelSamples) {
        addUpdateTask(std::make_unique<CopyTask>(*this));
    }

private:
    class CopyTask : public Convolver::UpdateTask {
    public:
        explicit CopyTask(SampleKernel& owner) : kernel(owner) {}
        void prepare() override { grainCount = static_cast<std::int32_t>(kernel.samples.size()); }
        void begin() override { target->length = std::min(grainCount, target->kernel.count()); }
        void runGrains(std::int32_t first, std::int32_t count) override {
            std::copy(kernel.samples.begin() + first, kernel.samples.begin() + first + count,
                      target->kernel.data() + first);
        }

    private:
        SampleKernel& kernel;
    };

    const std::vector<float>& samples;
};

struct Stereo {
    Stereo(std::int32_t seconds)
        : left(decayingNoise(seconds * kSampleRate, 1)), right(decayingNoise(seconds * kSampleRate, 2)),
          input(noise(kSampleRate, 3)) {}
    std::vector<float> left;
    std::vector<float> right;
    std::vector<float> input;
};

// Ours: one convolver per channel on a plan of latency one block.
struct Ours {
    Ours(const Stereo& kernels, std::int32_t latencyBlock)
        : plan(static_cast<std::int32_t>(kernels.left.size()), latencyBlock),
          leftKernel(prepared(), plan, kernels.left), rightKernel(environment, plan, kernels.right),
          leftInput(environment), rightInput(environment), left(environment, leftKernel, plan),
          right(environment, rightKernel, plan) {
        left.setInput(&leftInput);
        right.setInput(&rightInput);
    }

    wave::Environment& prepared() {
        environment.setSampleRate(static_cast<float>(kSampleRate));
        return environment;
    }

    float block(const float* l, const float* r, std::int32_t n) {
        leftInput.setSource(l, n);
        rightInput.setSource(r, n);
        environment.advanceTick();
        const float sum = left.pull(n).data()[0] + right.pull(n).data()[0];
        environment.advance(n, 0);
        return sum;
    }

    BenchEnvironment environment;
    PartitionPlan plan;
    SampleKernel leftKernel;
    SampleKernel rightKernel;
    wave::Input leftInput;
    wave::Input rightInput;
    Convolver left;
    Convolver right;
};

// One second of stereo audio in blocks; answers a sample so that nothing is optimised away.
float secondOfOurs(Ours& ours, const std::vector<float>& x, std::int32_t block) {
    float sum = 0.0F;
    for (std::int32_t t = 0; t + block <= kSampleRate; t += block)
        sum += ours.block(x.data() + t, x.data() + t, block);
    return sum;
}

// Latency one block, or zero latency (the direct head) when isZeroLatency.
void runOurs(benchmark::State& state, bool isZeroLatency) {
    const auto seconds = static_cast<std::int32_t>(state.range(0));
    const auto block = static_cast<std::int32_t>(state.range(1));
    const Stereo kernels(seconds);
    Ours convolver(kernels, isZeroLatency ? 0 : block);
    // The kernel sets are built and taken into use, and every level has filled its partitions.
    for (std::int32_t i = 0; i < seconds + 1; ++i)
        benchmark::DoNotOptimize(secondOfOurs(convolver, kernels.input, block));

    for (auto _ : state) {
        const double start = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        benchmark::DoNotOptimize(secondOfOurs(convolver, kernels.input, block));
        state.SetIterationTime(cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start);
    }

    // The spread of the load, each block on the audio thread's own clock. The work of every level repeats
    // with the largest level's hop, so the blocks of many such cycles are lined up by their place in the
    // cycle: the median at each place is the block's own cost, free of the interrupts and cache misses that a
    // shared machine adds to single blocks at random (the raw maximum and 99.9th percentile keep those).
    const std::int32_t perCycle = std::max(convolver.plan.hop / block, 1);
    constexpr std::int32_t kCycles = 24;
    std::vector<std::vector<double>> byPlace(static_cast<std::size_t>(perCycle));
    std::vector<double> blocks;
    std::int32_t t = 0;
    for (std::int32_t i = 0; i < kCycles * perCycle; ++i) {
        const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        benchmark::DoNotOptimize(convolver.block(kernels.input.data() + t, kernels.input.data() + t, block));
        const double spent = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
        blocks.push_back(spent);
        byPlace[static_cast<std::size_t>(i % perCycle)].push_back(spent);
        t = t + 2 * block <= kSampleRate ? t + block : 0;
    }
    double mean = 0.0;
    for (const double b : blocks)
        mean += b;
    mean /= static_cast<double>(blocks.size());
    double largestPlace = 0.0;
    double meanPlace = 0.0;
    for (std::vector<double>& place : byPlace) {
        std::nth_element(place.begin(), place.begin() + kCycles / 2, place.end());
        largestPlace = std::max(largestPlace, place[kCycles / 2]);
        meanPlace += place[kCycles / 2];
    }
    meanPlace /= static_cast<double>(perCycle);
    std::sort(blocks.begin(), blocks.end());
    state.counters["max_block_x_mean"] = blocks.back() / mean;
    state.counters["p999_block_x_mean"] = blocks[blocks.size() * 999 / 1000] / mean;
    state.counters["max_place_x_mean"] = largestPlace / meanPlace;
    state.counters["mean_block_us"] = 1e6 * mean;
    state.counters["latency"] = convolver.left.latency();
}

void ours(benchmark::State& state) {
    runOurs(state, false);
}

void oursZeroLatency(benchmark::State& state) {
    runOurs(state, true);
}

void zita(benchmark::State& state) {
    const auto seconds = static_cast<std::int32_t>(state.range(0));
    const auto block = static_cast<std::uint32_t>(state.range(1));
    Stereo kernels(seconds);
    const auto length = static_cast<std::int32_t>(kernels.left.size());
    Convproc convolver;
    if (convolver.configure(2, 2, static_cast<std::uint32_t>(length), block, block, Convproc::MAXPART,
                            0.0F) != 0 ||
        convolver.impdata_create(0, 0, 1, kernels.left.data(), 0, length) != 0 ||
        convolver.impdata_create(1, 1, 1, kernels.right.data(), 0, length) != 0 ||
        convolver.start_process(0, SCHED_OTHER) != 0) {
        state.SkipWithError("zita-convolver refused the configuration");
        return;
    }
    std::int64_t late = 0;
    const auto second = [&] {
        float sum = 0.0F;
        for (std::uint32_t t = 0; t + block <= kSampleRate; t += block) {
            std::copy(kernels.input.data() + t, kernels.input.data() + t + block, convolver.inpdata(0));
            std::copy(kernels.input.data() + t, kernels.input.data() + t + block, convolver.inpdata(1));
            // Synchronous: the caller runs far faster than real time, and zita, left to itself, gives up on
            // threads that fall behind (it flags the load and stops convolving). Waiting is sleeping, so the
            // process clock still counts only the work.
            if ((convolver.process(true) & (Convproc::FL_LATE | Convproc::FL_LOAD)) != 0) ++late;
            sum += convolver.outdata(0)[0] + convolver.outdata(1)[0];
        }
        return sum;
    };
    for (std::int32_t i = 0; i < seconds + 1; ++i)
        benchmark::DoNotOptimize(second());
    late = 0;

    for (auto _ : state) {
        const double start = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        benchmark::DoNotOptimize(second());
        state.SetIterationTime(cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start);
    }
    // Its threads finish their cycles before they stop; their time up to here is in the last iterations.
    convolver.stop_process();
    while (!convolver.check_stop())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    convolver.cleanup();
    state.counters["late_cycles"] = static_cast<double>(late);
}

void kernelsAndBlocks(benchmark::internal::Benchmark* b) {
    for (const std::int64_t seconds : {1, 4})
        for (const std::int64_t block : {64, 512})
            b->Args({seconds, block});
    b->ArgNames({"seconds", "block"});
    b->UseManualTime();
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(ours)->Apply(kernelsAndBlocks);
BENCHMARK(zita)->Apply(kernelsAndBlocks);
BENCHMARK(oursZeroLatency)->Apply(kernelsAndBlocks);

BENCHMARK_MAIN();
