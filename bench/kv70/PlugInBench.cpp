// The KV 70 plug-in file's processReplacing (interface, audio class, component, engine) as a host drives it, at
// 44.1, 48 and 96 kHz, blocks of 32 to 4096 frames and 0, 1 or 16 host parameter changes a block, beside
// Debian's Dragonfly Room Reverb at the same rate and block and the engine alone through IDSPCore (in 128-frame
// control blocks) in the same run. The shell's share is the plug-in minus the engine alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/ProcessorMain.h"
#include "bench/common/StereoSignal.h"
#include "bench/common/VstPeer.h"
#include "products/kv70/Varn96.h"

namespace {

constexpr const char* kPeerPath = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";
constexpr int kControlBlock = 128;
constexpr int kParameters = 15;

struct Signal {
    explicit Signal(int frames) {
        for (int ch = 0; ch < 2; ++ch) {
            in[ch].resize(static_cast<std::size_t>(frames));
            out[ch].resize(static_cast<std::size_t>(frames));
            for (int i = 0; i < frames; ++i)
                in[ch][static_cast<std::size_t>(i)] = 0.25f * std::sin(0.05f * static_cast<float>(i + 31 * ch));
        }
    }
    std::vector<float> in[2];
    std::vector<float> out[2];
};

void plugIn(benchmark::State& state, const char* path, bool changes) {
    const benchsignal::AudioControlWord controlWord;
    const int rate = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    const int changeCount = changes ? static_cast<int>(state.range(2)) : 0;
    std::string error;
    auto effect = benchpeer::PeerPlugin::open(path, static_cast<float>(rate), frames, error);
    if (!effect) {
        state.SkipWithError(error.c_str());
        return;
    }
    Signal signal(frames);
    int change = 0;
    for (auto _ : state) {
        for (int k = 0; k < changeCount; ++k, ++change) {
            // Mix and the tone controls move; the algorithm and the switches stay where they are.
            static constexpr int kMoving[] = {0, 1, 2, 4, 5, 6, 7, 11, 12, 13};
            const int index = kMoving[change % 10];
            effect->effect->setParameter(effect->effect, index, 0.3f + 0.4f * static_cast<float>(change % 7) / 7.0f);
        }
        effect->process(signal.in[0].data(), signal.in[1].data(), signal.out[0].data(), signal.out[1].data(), frames);
        benchmark::DoNotOptimize(signal.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void kv70(benchmark::State& state) { plugIn(state, KV70_PLUGIN_FILE, true); }
void dragonfly(benchmark::State& state) { plugIn(state, kPeerPath, false); }

void engineAlone(benchmark::State& state) {
    const benchsignal::AudioControlWord controlWord;
    const int frames = static_cast<int>(state.range(1));
    Zh::VARN96::DSP::CMarlintEffectZhOrvel engine;
    Zh::FXPLUGIN::IDSPCore& core = engine;
    if (!core.init() || !core.setSampleRate(static_cast<float>(state.range(0)), kControlBlock)) {
        state.SkipWithError("the engine does not run at this rate");
        return;
    }
    Signal signal(frames);
    for (auto _ : state) {
        for (int t = 0; t < frames; t += kControlBlock) {
            const int step = std::min(kControlBlock, frames - t);
            float* in[2] = {signal.in[0].data() + t, signal.in[1].data() + t};
            float* out[2] = {signal.out[0].data() + t, signal.out[1].data() + t};
            core.tick();
            core.process(in, out, step, 2, 0);
        }
        benchmark::DoNotOptimize(signal.out[0].data());
    }
    core.exit();
    state.SetItemsProcessed(state.iterations() * frames);
}

void rateAndBlock(benchmark::internal::Benchmark* b) {
    for (int rate : {44100, 48000, 96000})
        for (int frames : {32, 128, 300, 512, 4096})
            b->Args({rate, frames});
}

void rateBlockAndChanges(benchmark::internal::Benchmark* b) {
    for (int rate : {44100, 48000, 96000})
        for (int frames : {32, 128, 300, 512, 4096})
            for (int changes : {0, 1, 16})
                b->Args({rate, frames, changes});
}

BENCHMARK(kv70)->Name("KV70.so processReplacing")->ArgNames({"rate", "frames", "changes"})->Apply(rateBlockAndChanges);
BENCHMARK(engineAlone)->Name("engine alone through IDSPCore")->ArgNames({"rate", "frames"})->Apply(rateAndBlock);
BENCHMARK(dragonfly)->Name("Dragonfly Room processReplacing")->ArgNames({"rate", "frames"})->Apply(rateAndBlock);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
