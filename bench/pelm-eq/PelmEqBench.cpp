// Pelm V90 series EQ beside its peers, in the same run: its VST 2 file with every band at +6 or -6 dB, as
// floats and as doubles, beside Debian's LSP Graphic Equalizer x16 Stereo (its sixteen bands likewise, its
// default IIR mode) and ZamGEQ31 (mono: one instance a channel, its 29 bands likewise), at 44.1 and 96 kHz in
// blocks of 512, as CPU time per second of stereo noise. Then blocks played in real time, one after the
// other, with a host thread writing band gains at 1 kHz beside the same blocks without it: the longest block
// and the 99th percentile against the median one, in the audio thread's CPU time.
#include "bench/common/PeerSeconds.h"
#include "bench/common/ProcessorMain.h"
#include "bench/common/StereoSignal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

/** Two seconds of blocks at 44.1 kHz per iteration, each started at its time as a host's audio thread starts
    it (waiting by spinning, so that the core stays as busy as a host keeps it), each timed in the thread's
   CPU time; with hasWriter a host thread sets a band gain every millisecond meanwhile. */
void realTimeBlocks(benchmark::State& state, bool hasWriter) {
    const benchsignal::AudioControlWord controlWord;
    constexpr float kRate = 44100.0f;
    const std::unique_ptr<PeerPlugin> plugin = openPelm(state, kRate);
    if (!plugin) return;
    Noise noise(kBlock);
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
    const auto blockPeriod = std::chrono::duration<double>(kBlock / double{kRate});
    const int blocksPerIteration = 2 * static_cast<int>(kRate) / kBlock;
    std::vector<double> times;
    for (auto _ : state) {
        auto due = std::chrono::steady_clock::now();
        for (int b = 0; b < blocksPerIteration; ++b) {
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(blockPeriod);
            while (std::chrono::steady_clock::now() < due) {
            }
            const double start = threadMicroseconds();
            benchpeer::playBlock(*plugin, noise);
            times.push_back(threadMicroseconds() - start);
        }
        benchmark::DoNotOptimize(noise.outLeft.data());
    }
    isPlaying.store(false);
    if (writer.joinable()) writer.join();
    const double middle = median(times);
    const double longest = *std::max_element(times.begin(), times.end());
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    state.counters["median_us"] = middle;
    state.counters["longest_us"] = longest;
    state.counters["longest_x_median"] = longest / middle;
    state.counters["p99_x_median"] = sorted[sorted.size() * 99 / 100] / middle;
    state.counters["writes_per_block"] =
        static_cast<double>(writes.load()) / static_cast<double>(times.size());
    state.SetLabel(hasWriter ? "a host thread writing band gains at 1 kHz" : "no writer");
}

void blocksWithWriter(benchmark::State& state) {
    realTimeBlocks(state, true);
}

void blocksWithoutWriter(benchmark::State& state) {
    realTimeBlocks(state, false);
}

BENCHMARK(pelmFloat)->Apply(rates);
BENCHMARK(pelmDouble)->Apply(rates);
BENCHMARK(lspGraphicEqualizer)->Apply(rates);
BENCHMARK(zamGeq31)->Apply(rates);
BENCHMARK(blocksWithoutWriter)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(blocksWithWriter)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
