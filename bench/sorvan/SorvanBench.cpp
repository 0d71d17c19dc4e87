// Sorvan Maximizer beside its peers, in the same run: its VST 2 file beside Debian's ZaMaximX2 and LSP
// Limiter Stereo at 44.1 and 96 kHz in blocks of 512, as CPU time per second of stereo, on noise peaking at
// +6 dBFS (steady) and on a falling ramp whose loudest sample leaves the look-ahead every sample at the
// longest window (the worst case: a window rescanned on each exit would be rescanned every sample); the float
// and the double entry; and the 2048 frames of a cold start, whose averages are full sums every sample.
#include "bench/common/PeerSeconds.h"
#include "bench/common/ProcessorMain.h"
#include "products/sorvan/Maximizer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace sorvan;

constexpr const char* kSorvanPath = SORVAN_PLUGIN_PATH;
constexpr const char* kZaMaximPath = "/usr/lib/vst/ZaMaximX2-vst.so";
constexpr const char* kLspLimiterPath = "/usr/lib/vst/lsp-plugins/limiter-stereo.so";
constexpr std::int32_t kBlock = 512;
// A fall over this many samples, then a jump back up: longer than the longest look-ahead at 96 kHz.
constexpr std::size_t kRampFrames = 8192;

enum class Signal { noise, fallingRamp };

/** One second of a signal, in blocks, as both precisions. */
struct Stereo {
    Stereo(Signal signal, float rate)
        : frames(static_cast<std::size_t>(rate) / kBlock * kBlock), left(frames), right(frames),
          outLeft(kBlock), outRight(kBlock), leftDouble(frames), rightDouble(frames), outLeftDouble(kBlock),
          outRightDouble(kBlock) {
        std::uint32_t seed = 1;
        for (std::size_t i = 0; i < frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            if (signal == Signal::noise) {
                left[i] = 4.0f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
                right[i] = -left[i];
            } else {
                left[i] = right[i] = 2.0f * (1.0f - static_cast<float>(i % kRampFrames) / kRampFrames);
            }
            leftDouble[i] = left[i];
            rightDouble[i] = right[i];
        }
    }
    std::size_t frames;
    std::vector<float> left, right, outLeft, outRight;
    std::vector<double> leftDouble, rightDouble, outLeftDouble, outRightDouble;
};

void playSecond(benchpeer::PeerPlugin& plugin, Stereo& signal, bool isDouble) {
    AEffect* e = plugin.effect;
    for (std::size_t at = 0; at < signal.frames; at += kBlock) {
        if (isDouble) {
            double* ins[2] = {&signal.leftDouble[at], &signal.rightDouble[at]};
            double* outs[2] = {signal.outLeftDouble.data(), signal.outRightDouble.data()};
            e->processDoubleReplacing(e, ins, outs, kBlock);
        } else {
            plugin.process(&signal.left[at], &signal.right[at], signal.outLeft.data(), signal.outRight.data(),
                           kBlock);
        }
    }
}

void timeFile(benchmark::State& state, const char* path, Signal kind, bool isOurs, bool isDouble = false) {
    const auto rate = static_cast<float>(state.range(0));
    const std::unique_ptr<benchpeer::PeerPlugin> plugin = benchpeer::openOrSkip(state, path, rate, kBlock);
    if (!plugin) return;
    // Ours at its first program; at the longest window for the worst case. The peers at their defaults.
    if (isOurs && kind == Signal::fallingRamp) plugin->effect->setParameter(plugin->effect, kTexture, 1.0f);
    Stereo signal(kind, rate);
    playSecond(*plugin, signal,
               isDouble); // the cold start and the level's rise are over before the clock runs
    for (auto _ : state) {
        playSecond(*plugin, signal, isDouble);
        benchmark::DoNotOptimize(signal.outLeft.data());
        benchmark::DoNotOptimize(signal.outLeftDouble.data());
    }
    state.SetLabel("per second of stereo");
}

void sorvanSteady(benchmark::State& state) {
    timeFile(state, kSorvanPath, Signal::noise, true);
}
void sorvanSteadyDouble(benchmark::State& state) {
    timeFile(state, kSorvanPath, Signal::noise, true, true);
}
void zaMaximX2Steady(benchmark::State& state) {
    timeFile(state, kZaMaximPath, Signal::noise, false);
}
void lspLimiterSteady(benchmark::State& state) {
    timeFile(state, kLspLimiterPath, Signal::noise, false);
}
void sorvanWorst(benchmark::State& state) {
    timeFile(state, kSorvanPath, Signal::fallingRamp, true);
}
void sorvanWorstDouble(benchmark::State& state) {
    timeFile(state, kSorvanPath, Signal::fallingRamp, true, true);
}
void zaMaximX2Worst(benchmark::State& state) {
    timeFile(state, kZaMaximPath, Signal::fallingRamp, false);
}
void lspLimiterWorst(benchmark::State& state) {
    timeFile(state, kLspLimiterPath, Signal::fallingRamp, false);
}

/** The cold start alone: a Texture change restarts it, and its 2048 frames (4 blocks) are timed. */
void sorvanColdStart(benchmark::State& state) {
    const auto rate = static_cast<float>(state.range(0));
    const std::unique_ptr<benchpeer::PeerPlugin> plugin =
        benchpeer::openOrSkip(state, kSorvanPath, rate, kBlock);
    if (!plugin) return;
    Stereo signal(Signal::noise, rate);
    AEffect* e = plugin->effect;
    playSecond(*plugin, signal, false);
    float texture = 1.0f;
    for (auto _ : state) {
        state.PauseTiming();
        texture = texture == 1.0f ? 0.99f : 1.0f; // both near the longest window: the longest full sums
        e->setParameter(e, kTexture, texture);
        state.ResumeTiming();
        for (int block = 0; block < Maximizer::kColdSamples / kBlock; ++block)
            plugin->process(&signal.left[static_cast<std::size_t>(block) * kBlock],
                            &signal.right[static_cast<std::size_t>(block) * kBlock], signal.outLeft.data(),
                            signal.outRight.data(), kBlock);
        benchmark::DoNotOptimize(signal.outLeft.data());
    }
    state.SetLabel("per cold start (2048 frames)");
}

void rates(benchmark::internal::Benchmark* b) {
    for (const int rate : {44100, 96000})
        b->Arg(rate);
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(sorvanSteady)->Apply(rates);
BENCHMARK(sorvanSteadyDouble)->Apply(rates);
BENCHMARK(zaMaximX2Steady)->Apply(rates);
BENCHMARK(lspLimiterSteady)->Apply(rates);
BENCHMARK(sorvanWorst)->Apply(rates);
BENCHMARK(sorvanWorstDouble)->Apply(rates);
BENCHMARK(zaMaximX2Worst)->Apply(rates);
BENCHMARK(lspLimiterWorst)->Apply(rates);
BENCHMARK(sorvanColdStart)->Apply(rates);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
