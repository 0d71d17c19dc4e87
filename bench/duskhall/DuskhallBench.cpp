// Duskhall beside its peer, in the same run: the crowd (its VST 2 file, 59 members, solo off, spread 1) beside
// Debian's Dragonfly Hall at 44.1 and 96 kHz in blocks of 512, as CPU time per second of stereo noise; and the
// engine's block at the bottom of a master fade (reset, re-derivation and a diffuser rebuilt for a new spread)
// beside an ordinary block of the same crowd.
#include "bench/common/PeerSeconds.h"
#include "bench/common/ProcessorMain.h"
#include "products/duskhall/CrowdEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace duskhall::layout;

constexpr const char* kDuskhallPath = DUSKHALL_PLUGIN_PATH;
constexpr const char* kDragonflyHallPath = "/usr/lib/lxvst/DragonflyHallReverb-vst.so";
constexpr std::int32_t kBlock = 512;

using benchpeer::Noise;

/** One second of stereo noise through a file per iteration, once `prepare` has set it up. */
template <typename Prepare>
void playFile(benchmark::State& state, const char* path, Prepare prepare) {
    const auto rate = static_cast<float>(state.range(0));
    const std::unique_ptr<benchpeer::PeerPlugin> plugin = benchpeer::openOrSkip(state, path, rate, kBlock);
    if (!plugin) return;
    prepare(*plugin);
    Noise noise(kBlock);
    const auto playBlock = [&] { benchpeer::playBlock(*plugin, noise); };
    // The fades that the settings started are over before the clock runs.
    benchpeer::playSecond(rate, noise, playBlock);
    benchpeer::timeSeconds(state, rate, noise, playBlock);
}

void duskhall(benchmark::State& state) {
    playFile(state, kDuskhallPath, [](benchpeer::PeerPlugin& plugin) {
        plugin.set(kPopulation, 1.0f, "");
        plugin.set(kSolo, 0.0f, "");
        plugin.set(kAllpassSpread, 1.0f, "");
    });
}

void dragonflyHall(benchmark::State& state) {
    playFile(state, kDragonflyHallPath, [](benchpeer::PeerPlugin&) {});
}

void rates(benchmark::internal::Benchmark* b) {
    for (const int rate : {44100, 96000})
        b->Arg(rate);
    b->Unit(benchmark::kMicrosecond);
}

/** The crowd of the file's benchmark, driven through the engine so that one block can be timed alone. */
struct Crowd {
    Crowd() {
        engine.selectProgram(0, 44100.0f);
        engine.prepareBuffers();
        engine.setValue(kPopulation, 1.0f);
        engine.setValue(kSolo, 0.0f);
        engine.setValue(kAllpassSpread, 1.0f);
        for (int b = 0; b < 60; ++b)
            block();
    }
    void block() {
        const float* ins[2] = {noise.left.data(), noise.right.data()};
        float* outs[2] = {noise.outLeft.data(), noise.outRight.data()};
        engine.process(ins, outs, 2, 2, kBlock);
    }
    double timedBlock() {
        const auto start = std::chrono::steady_clock::now();
        block();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    duskhall::CrowdEngine engine;
    Noise noise{kBlock};
};

void ordinaryBlock(benchmark::State& state) {
    Crowd crowd;
    for (auto _ : state)
        state.SetIterationTime(crowd.timedBlock());
}

void fadeBottomBlock(benchmark::State& state) {
    Crowd crowd;
    // 5000 samples down: the bottom falls in the tenth block of 512.
    constexpr int kBlocksBeforeBottom = 5000 / kBlock;
    float spread = 1.0f;
    for (auto _ : state) {
        spread = spread == 1.0f ? 0.98f : 1.0f;
        crowd.engine.setValue(kAllpassSpread, spread);
        for (int b = 0; b < kBlocksBeforeBottom; ++b)
            crowd.block();
        state.SetIterationTime(crowd.timedBlock());
        for (int b = 0; b < 12; ++b)
            crowd.block();
    }
}

BENCHMARK(duskhall)->Apply(rates);
BENCHMARK(dragonflyHall)->Apply(rates);
BENCHMARK(ordinaryBlock)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(fadeBottomBlock)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
