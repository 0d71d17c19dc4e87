// Pelm V90 series EQ beside its peers, in the same run: its VST 2 file with every band at +6 or -6 dB, as
// floats and as doubles, beside Debian's LSP Graphic Equalizer x16 Stereo (its sixteen bands likewise, its
// default IIR mode) and ZamGEQ31 (mono: one instance a channel, its 29 bands likewise), at 44.1 and 96 kHz in
// blocks of 512, as CPU time per second of stereo noise. Then blocks played in real time, one after the
// other, with a host thread writing band gains at 1 kHz beside the same blocks without it and beside a fixed
// piece of arithmetic as long as the plug-in's block played alike: the longest block and the 99th percentile
// against the median one, in the audio thread's CPU time, blocks in which the scheduler took the core away,
// the core took an interrupt or an unwritten control instance beside them ran slow counted and reported
// apart.
#include "bench/common/PeerSeconds.h"
#include "bench/common/ProcessorMain.h"
#include "bench/common/StereoSignal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr const char* kPelmPath = PELM_EQ_PLUGIN_PATH;
constexpr const char* kLspPath = "/usr/lib/vst/lsp-plugins/graph-equalizer-x16-stereo.so";
constexpr const char* kZamPath = "/usr/lib/vst/ZamGEQ31-vst.so";
constexpr std::int32_t kBlock = 512;
constexpr VstInt32 kPelmBands = 10;
constexpr float kBandDb = 6.0f;

using benchpeer::Noise;
using benchpeer::PeerPlugin;

/** Band k at +6 dB when k is even, -6 dB when odd, in the equaliser's normalised range of -12 to 12 dB. */
float pelmBandValue(VstInt32 band) {
    return band % 2 == 0 ? 0.75f : 0.25f;
}

std::unique_ptr<PeerPlugin> openPelm(benchmark::State& state, float rate) {
    std::unique_ptr<PeerPlugin> plugin = benchpeer::openOrSkip(state, kPelmPath, rate, kBlock);
    if (!plugin) return nullptr;
    for (VstInt32 band = 0; band < kPelmBands; ++band)
        plugin->effect->setParameter(plugin->effect, band, pelmBandValue(band));
    return plugin;
}

void pelmFloat(benchmark::State& state) {
    const benchsignal::AudioControlWord controlWord;
    const auto rate = static_cast<float>(state.range(0));
    const std::unique_ptr<PeerPlugin> plugin = openPelm(state, rate);
    if (!plugin) return;
    Noise noise(kBlock);
    benchpeer::timeSeconds(state, rate, noise, [&] { benchpeer::playBlock(*plugin, noise); });
}

void pelmDouble(benchmark::State& state) {
    const benchsignal::AudioControlWord controlWord;
    const auto rate = static_cast<float>(state.range(0));
    const std::unique_ptr<PeerPlugin> plugin = openPelm(state, rate);
    if (!plugin) return;
    plugin->dispatch(effSetProcessPrecision, 0, kVstProcessPrecision64);
    Noise noise(kBlock);
    std::vector<double> left(noise.left.begin(), noise.left.end()),
        right(noise.right.begin(), noise.right.end());
    std::vector<double> outLeft(left.size()), outRight(left.size());
    benchpeer::timeSeconds(state, rate, noise, [&] {
        double* ins[2] = {left.data(), right.data()};
        double* outs[2] = {outLeft.data(), outRight.data()};
        plugin->effect->processDoubleReplacing(plugin->effect, ins, outs, kBlock);
        benchmark::DoNotOptimize(outLeft.data());
    });
}

void lspGraphicEqualizer(benchmark::State& state) {
    const benchsignal::AudioControlWord controlWord;
    const auto rate = static_cast<float>(state.range(0));
    const std::unique_ptr<PeerPlugin> plugin = benchpeer::openOrSkip(state, kLspPath, rate, kBlock);
    if (!plugin) return;
    for (int band = 0; band < 16; ++band) {
        const VstInt32 index = plugin->parameterNamed("g_" + std::to_string(band));
        const float db = band % 2 == 0 ? kBandDb : -kBandDb;
        if (index < 0 || !plugin->set(index, plugin->valueOf(index, db), benchpeer::formatNumber(db, 2))) {
            state.SkipWithError("the LSP equaliser does not take its band gains");
            return;
        }
    }
    Noise noise(kBlock);
    const auto playBlock = [&] { benchpeer::playBlock(*plugin, noise); };
    benchpeer::playSecond(rate, noise, playBlock); // its gain changes glide in
    benchpeer::timeSeconds(state, rate, noise, playBlock);
}

void zamGeq31(benchmark::State& state) {
    const benchsignal::AudioControlWord controlWord;
    const auto rate = static_cast<float>(state.range(0));
    std::unique_ptr<PeerPlugin> channels[2] = {benchpeer::openOrSkip(state, kZamPath, rate, kBlock, 1),
                                               nullptr};
    if (!channels[0]) return;
    channels[1] = benchpeer::openOrSkip(state, kZamPath, rate, kBlock, 1);
    if (!channels[1]) return;
    for (const auto& plugin : channels)
        for (VstInt32 band = 1; band < plugin->effect->numParams; ++band)
            plugin->effect->setParameter(plugin->effect, band, band % 2 == 0 ? 0.75f : 0.25f);
    Noise noise(kBlock);
    const auto playBlock = [&] {
        channels[0]->process(noise.left.data(), noise.left.data(), noise.outLeft.data(), noise.outLeft.data(),
                             kBlock);
        channels[1]->process(noise.right.data(), noise.right.data(), noise.outRight.data(),
                             noise.outRight.data(), kBlock);
    };
    benchpeer::playSecond(rate, noise, playBlock);
    benchpeer::timeSeconds(state, rate, noise, playBlock);
}

void rates(benchmark::internal::Benchmark* b) {
    for (const int rate : {44100, 96000})
        b->Arg(rate);
    b->Unit(benchmark::kMicrosecond);
}

/** The thread's CPU time: a block's own cost, without the time the machine gave other threads meanwhile. */
double threadMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return 1e6 * static_cast<double>(now.tv_sec) + 1e-3 * static_cast<double>(now.tv_nsec);
}

double wallMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return 1e6 * static_cast<double>(now.tv_sec) + 1e-3 * static_cast<double>(now.tv_nsec);
}

/** The interrupts one processor has taken so far, summed over /proc/interrupts. A virtual machine's timer
   tick or another interrupt stops a block for tens of microseconds without a switch of thread: only this
   count tells such a block from the plug-in's own. Read into a buffer of its own, so a reading allocates
   nothing. */
class CoreInterrupts {
public:
    explicit CoreInterrupts(int cpu) {
        if (read() <= 0) return;
        // The header names the online processors in their columns' order.
        const char* end = std::strchr(text, '\n');
        int index = 0;
        for (const char* p = text; p != nullptr && p < end; ++index) {
            while (p < end && *p == ' ')
                ++p;
            if (p >= end) break;
            if (std::strncmp(p, "CPU", 3) == 0 && std::atoi(p + 3) == cpu) column = index;
            p = static_cast<const char*>(std::memchr(p, ' ', static_cast<std::size_t>(end - p)));
        }
    }
    bool isAvailable() const { return column >= 0; }
    long long count() {
        const long size = read();
        if (size <= 0 || column < 0) return 0;
        long long total = 0;
        const char* line = std::strchr(text, '\n');
        while (line != nullptr && *++line != '\0') {
            const char* end = std::strchr(line, '\n');
            if (end == nullptr) end = text + size;
            const char* p =
                static_cast<const char*>(std::memchr(line, ':', static_cast<std::size_t>(end - line)));
            // A line with fewer numbers than processors (the error counts) is not one processor's.
            for (int index = 0; p != nullptr && index <= column; ++index) {
                char* after = nullptr;
                const long long value = std::strtoll(p + 1, &after, 10);
                if (after == p + 1 || after > end) {
                    p = nullptr;
                } else {
                    if (index == column) total += value;
                    p = after - 1;
                }
            }
            line = end;
        }
        return total;
    }

private:
    long read() {
        const int file = ::open("/proc/interrupts", O_RDONLY | O_CLOEXEC);
        if (file < 0) return -1;
        long size = 0;
        for (ssize_t got = 1; got > 0 && size < static_cast<long>(sizeof text) - 1; size += got)
            got = ::read(file, text + size, sizeof text - 1 - static_cast<std::size_t>(size));
        ::close(file);
        text[std::max(size, 0L)] = '\0';
        return size;
    }
    int column = -1;
    char text[1 << 16] = {};
};

/** Holds the calling thread on the processor it runs on, so that one processor's interrupts are its own. */
class PinnedHere {
public:
    PinnedHere() {
        sched_getaffinity(0, sizeof before, &before);
        cpu = sched_getcpu();
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (cpu < 0 || sched_setaffinity(0, sizeof one, &one) != 0) cpu = -1;
    }
    ~PinnedHere() { sched_setaffinity(0, sizeof before, &before); }
    PinnedHere(const PinnedHere&) = delete;
    PinnedHere& operator=(const PinnedHere&) = delete;
    int processor() const { return cpu; }

private:
    cpu_set_t before{};
    int cpu = -1;
};

/** One piece of work as the audio thread lived it: its own CPU time, the wall time, and what the kernel did
    to the thread meanwhile (read outside the timed span, so the readings cost the work nothing). */
struct Timed {
    double cpuUs = 0.0;
    double wallUs = 0.0;
    long involuntarySwitches = 0;
    long voluntarySwitches = 0;
    long minorFaults = 0;
    long long interrupts = 0;

    /** The scheduler took the core away or the core took an interrupt: the time is partly the machine's. */
    bool isDisturbed() const { return involuntarySwitches != 0 || interrupts != 0; }
};

/** One period: the block, and the same work played by the control just before and just after it. */
struct BlockRecord {
    Timed block;
    Timed controls[2];
};

/** Median, 99th percentile and longest of the blocks that pass keep; zeros when none does. */
struct Spread {
    std::size_t blocks = 0;
    double median = 0.0;
    double p99 = 0.0;
    double longest = 0.0;
};

template <class Keep> Spread spreadOf(const std::vector<BlockRecord>& records, Keep&& keep) {
    std::vector<double> times;
    for (const BlockRecord& record : records)
        if (keep(record)) times.push_back(record.block.cpuUs);
    Spread spread;
    spread.blocks = times.size();
    if (times.empty()) return spread;
    std::sort(times.begin(), times.end());
    spread.median = times[times.size() / 2];
    spread.p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    spread.longest = times.back();
    return spread;
}

enum class Wait { spinning, sleeping };

/** A fixed amount of arithmetic, with no memory, no parameters and no plug-in: what the machine alone does
    to a constant piece of work played at the blocks' times. */
double referenceWork(double seed, int steps) {
    double x = seed;
    for (int i = 0; i < steps; ++i)
        x = x * 0.999999 + 1e-7;
    return x;
}

/** The steps of referenceWork that take as long as the median of a second of play()'s blocks on this
    processor: a stall of the machine weighs on a block by its length, so the arithmetic is compared at the
    plug-in's. */
template <class Time, class Play> int referenceStepsLike(Time&& timeOne, Play&& play, int blocks) {
    constexpr int kProbeSteps = 10000;
    std::vector<double> times;
    for (int b = 0; b < blocks; ++b)
        times.push_back(timeOne(play).cpuUs);
    std::sort(times.begin(), times.end());
    double probeUs = 1e30;
    double sink = 1.0;
    for (int k = 0; k < 50; ++k)
        probeUs = std::min(probeUs, timeOne([&] { sink = referenceWork(sink, kProbeSteps); }).cpuUs);
    benchmark::DoNotOptimize(sink);
    return std::max(1, static_cast<int>(kProbeSteps * times[times.size() / 2] / std::max(probeUs, 1e-3)));
}

/** A control's block more than this over the controls' median, with no interrupt or switch in it, shows the
    machine slower for that work at that moment (a busy neighbour on the physical core, a host's memory
    traffic): the block between the two controls is the machine's then, not the plug-in's. */
constexpr double kControlSlowed = 1.1;

constexpr int kSessionSeconds = 3;

/** Three seconds of blocks at 44.1 kHz (one session), after a second of warming up, each started at its
    time as a host's audio thread starts it: by spinning (the core stays busy, as a host keeps it) or by
   sleeping (the core idles between blocks and loses caches and clock). Each block is timed in the thread's
   CPU time; a block in which the scheduler took the core away (an involuntary switch) or the core took an
   interrupt is the machine's, not the plug-in's: such blocks are counted and their spread is reported apart
   from the others'. So is a block in which the machine was slower for everything: a control, a second
   instance set alike that no thread writes to, plays the same work just before and just after each block, and
   a block whose control on either side took over kControlSlowed times the controls' median is set apart too.
   The control tells the writer's doing from the machine's: what the writer makes a block do, it cannot make
   the control do. The thread is held on its processor while it plays (the writer, started before, is not).
    With hasWriter a host thread sets a band gain every millisecond meanwhile. With isReference the plug-in
    is not called and the block and its control are a fixed piece of arithmetic as long as its block. */
void realTimeBlocks(benchmark::State& state, bool hasWriter, bool isReference = false) {
    const benchsignal::AudioControlWord controlWord;
    constexpr float kRate = 44100.0f;
    const auto wait = static_cast<Wait>(state.range(0));
    const std::unique_ptr<PeerPlugin> plugin = openPelm(state, kRate);
    if (!plugin) return;
    const std::unique_ptr<PeerPlugin> control = openPelm(state, kRate);
    if (!control) return;
    Noise noise(kBlock);
    Noise controlNoise(kBlock);
    std::atomic<bool> isPlaying{true};
    std::atomic<long> writes{0};
    std::thread writer;
    if (hasWriter) {
        writer = std::thread([&] {
            auto next = std::chrono::steady_clock::now();
            for (VstInt32 k = 0; isPlaying.load(std::memory_order_relaxed); ++k) {
                next += std::chrono::milliseconds(1);
                std::this_thread::sleep_until(next);
                plugin->effect->setParameter(plugin->effect, k % kPelmBands,
                                             static_cast<float>(k % 97) / 96.0f);
                writes.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    double sink = 1.0;
    int referenceSteps = 0;
    const auto playOne = [&] {
        if (isReference) {
            sink = referenceWork(sink, referenceSteps);
        } else {
            benchpeer::playBlock(*plugin, noise);
        }
    };
    const auto playControl = [&] {
        if (isReference) {
            sink = referenceWork(sink, referenceSteps);
        } else {
            benchpeer::playBlock(*control, controlNoise);
        }
    };
    const PinnedHere pinned;
    const auto interrupts = std::make_unique<CoreInterrupts>(pinned.processor());
    const auto timeOne = [&](auto&& play) {
        rusage before{};
        rusage after{};
        const long long interruptsBefore = interrupts->count();
        getrusage(RUSAGE_THREAD, &before);
        const double wallStart = wallMicroseconds();
        const double start = threadMicroseconds();
        play();
        Timed timed;
        timed.cpuUs = threadMicroseconds() - start;
        timed.wallUs = wallMicroseconds() - wallStart;
        getrusage(RUSAGE_THREAD, &after);
        timed.involuntarySwitches = after.ru_nivcsw - before.ru_nivcsw;
        timed.voluntarySwitches = after.ru_nvcsw - before.ru_nvcsw;
        timed.minorFaults = after.ru_minflt - before.ru_minflt;
        timed.interrupts = interrupts->count() - interruptsBefore;
        return timed;
    };
    const auto blockPeriod = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(kBlock / double{kRate}));
    const auto waitUntil = [&](std::chrono::steady_clock::time_point due) {
        if (wait == Wait::sleeping) {
            std::this_thread::sleep_until(due);
        } else {
            while (std::chrono::steady_clock::now() < due) {
            }
        }
    };
    const int blocksPerSecond = static_cast<int>(kRate) / kBlock;
    if (isReference)
        referenceSteps = referenceStepsLike(
            timeOne, [&] { benchpeer::playBlock(*plugin, noise); }, blocksPerSecond);
    // The first block after the resume designs every band and binds the plug-in's calls into the maths
    // library: shown on its own, then a second of blocks brings the thread to the state a playing host has.
    const Timed first = timeOne(playOne);
    auto due = std::chrono::steady_clock::now();
    for (int b = 0; b < blocksPerSecond; ++b) {
        due += blockPeriod;
        waitUntil(due);
        playControl();
        playOne();
        playControl();
    }
    std::vector<BlockRecord> records;
    records.reserve(static_cast<std::size_t>(kSessionSeconds * blocksPerSecond) *
                    static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        due = std::chrono::steady_clock::now();
        for (int b = 0; b < kSessionSeconds * blocksPerSecond; ++b) {
            due += blockPeriod;
            waitUntil(due);
            BlockRecord record;
            record.controls[0] = timeOne(playControl);
            record.block = timeOne(playOne);
            record.controls[1] = timeOne(playControl);
            records.push_back(record);
        }
        benchmark::DoNotOptimize(noise.outLeft.data());
        benchmark::DoNotOptimize(controlNoise.outLeft.data());
        benchmark::DoNotOptimize(sink);
    }
    isPlaying.store(false);
    if (writer.joinable()) writer.join();

    std::vector<double> controlTimes;
    for (const BlockRecord& record : records)
        for (const Timed& timed : record.controls)
            if (!timed.isDisturbed()) controlTimes.push_back(timed.cpuUs);
    std::sort(controlTimes.begin(), controlTimes.end());
    const double controlMedian = controlTimes.empty() ? 0.0 : controlTimes[controlTimes.size() / 2];
    const auto isMachineSlowed = [&](const BlockRecord& r) {
        return std::any_of(std::begin(r.controls), std::end(r.controls), [&](const Timed& timed) {
            return !timed.isDisturbed() && timed.cpuUs > kControlSlowed * controlMedian;
        });
    };
    const Spread all = spreadOf(records, [](const BlockRecord&) { return true; });
    const Spread undisturbed = spreadOf(records, [](const BlockRecord& r) { return !r.block.isDisturbed(); });
    const Spread own = spreadOf(
        records, [&](const BlockRecord& r) { return !r.block.isDisturbed() && !isMachineSlowed(r); });
    const Spread slowed =
        spreadOf(records, [&](const BlockRecord& r) { return !r.block.isDisturbed() && isMachineSlowed(r); });
    const Spread switched =
        spreadOf(records, [](const BlockRecord& r) { return r.block.involuntarySwitches != 0; });
    const Spread interrupted = spreadOf(records, [](const BlockRecord& r) {
        return r.block.involuntarySwitches == 0 && r.block.interrupts != 0;
    });
    const auto faulted = std::count_if(records.begin(), records.end(),
                                       [](const BlockRecord& r) { return r.block.minorFaults != 0; });
    const auto slept = std::count_if(records.begin(), records.end(),
                                     [](const BlockRecord& r) { return r.block.voluntarySwitches != 0; });
    double wallLongest = 0.0;
    for (const BlockRecord& record : records)
        wallLongest = std::max(wallLongest, record.block.wallUs);
    const auto ratio = [](double value, double median) { return median > 0.0 ? value / median : 0.0; };
    state.counters["median_us"] = own.median;
    state.counters["p99_us"] = own.p99;
    state.counters["longest_us"] = own.longest;
    state.counters["longest_x_median"] = ratio(own.longest, own.median);
    state.counters["p99_x_median"] = ratio(own.p99, own.median);
    state.counters["blocks"] = static_cast<double>(records.size());
    state.counters["control_median_us"] = controlMedian;
    state.counters["slowed_blocks"] = static_cast<double>(slowed.blocks);
    state.counters["slowed_longest_us"] = slowed.longest;
    state.counters["undisturbed_longest_x_median"] = ratio(undisturbed.longest, undisturbed.median);
    state.counters["switched_blocks"] = static_cast<double>(switched.blocks);
    state.counters["switched_longest_us"] = switched.longest;
    state.counters["interrupted_blocks"] = static_cast<double>(interrupted.blocks);
    state.counters["interrupted_longest_us"] = interrupted.longest;
    state.counters["all_longest_x_median"] = ratio(all.longest, all.median);
    state.counters["wall_longest_us"] = wallLongest;
    state.counters["faulted_blocks"] = static_cast<double>(faulted);
    state.counters["blocked_blocks"] = static_cast<double>(slept);
    state.counters["first_block_us"] = first.cpuUs;
    if (isReference) state.counters["arithmetic_steps"] = referenceSteps;
    state.counters["writes_per_block"] =
        static_cast<double>(writes.load()) / static_cast<double>(std::max<std::size_t>(records.size(), 1));
    std::string label = isReference ? "fixed arithmetic, no plug-in"
                        : hasWriter ? "a host thread writing band gains at 1 kHz"
                                    : "no writer";
    label += wait == Wait::spinning ? ", spinning between blocks" : ", sleeping between blocks";
    if (!interrupts->isAvailable()) label += "; no interrupt counts on this machine";
    state.SetLabel(label + "; figures of the blocks without an involuntary switch, an interrupt or a slowed "
                           "control");
}

void blocksWithWriter(benchmark::State& state) {
    realTimeBlocks(state, true);
}

void blocksWithoutWriter(benchmark::State& state) {
    realTimeBlocks(state, false);
}

void referenceBlocks(benchmark::State& state) {
    realTimeBlocks(state, false, true);
}

void waits(benchmark::internal::Benchmark* b) {
    b->ArgName("sleeping")->Arg(static_cast<int>(Wait::spinning))->Arg(static_cast<int>(Wait::sleeping));
    // A virtual machine stalls a core for tens of microseconds now and then, unseen from inside and
    // striking the fixed arithmetic as often as the plug-in: one session can be the one it strikes, so each
    // case plays five, and the aggregates give their median and their worst.
    b->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
    b->ComputeStatistics("max",
                         [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

BENCHMARK(pelmFloat)->Apply(rates);
BENCHMARK(pelmDouble)->Apply(rates);
BENCHMARK(lspGraphicEqualizer)->Apply(rates);
BENCHMARK(zamGeq31)->Apply(rates);
BENCHMARK(referenceBlocks)->Apply(waits);
BENCHMARK(blocksWithoutWriter)->Apply(waits);
BENCHMARK(blocksWithWriter)->Apply(waits);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
