// The KV 70 plug-in file's processReplacing (interface, audio class, component, engine) as a host drives it, at
// 44.1, 48 and 96 kHz, blocks of 32 to 4096 frames and 0, 1 or 16 host parameter changes a block, beside
// Debian's Dragonfly Room Reverb at the same rate and block and the engine alone through IDSPCore (in 128-frame
// control blocks, at the settings the plug-in reports) in the same run. After the console's table, the shell's
// share (the plug-in minus the engine alone, against the engine alone) and the plug-in against Dragonfly Room at
// each rate and block.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/ProcessorMain.h"
#include "bench/common/StereoSignal.h"
#include "bench/common/VstPeer.h"
#include "kv70/framework/component/HostLink.h"
#include "products/kv70/Varn96.h"
#include "products/kv70/Varn96Component.h"

namespace {

constexpr const char* kPeerPath = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";
constexpr int kControlBlock = 128;
constexpr int kParameters = 15;
constexpr const char* kPlugInName = "KV70.so processReplacing";
constexpr const char* kEngineName = "engine alone through IDSPCore";
constexpr const char* kPeerName = "Dragonfly Room processReplacing";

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

// Mix and the tone controls move; the algorithm and the switches stay where they are.
int movingIndex(int change) {
    static constexpr int kMoving[] = {0, 1, 2, 4, 5, 6, 7, 11, 12, 13};
    return kMoving[change % 10];
}
float movingValue(int change) { return 0.3f + 0.4f * static_cast<float>(change % 7) / 7.0f; }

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
        for (int k = 0; k < changeCount; ++k, ++change)
            effect->effect->setParameter(effect->effect, movingIndex(change), movingValue(change));
        effect->process(signal.in[0].data(), signal.in[1].data(), signal.out[0].data(), signal.out[1].data(), frames);
        benchmark::DoNotOptimize(signal.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void kv70(benchmark::State& state) { plugIn(state, KV70_PLUGIN_FILE, true); }
void dragonfly(benchmark::State& state) { plugIn(state, kPeerPath, false); }

/** The component's calls towards a host, answered by nobody. */
struct SilentHostLink : Qaln::COMP::HostLink {
    void automate(std::int32_t, float, std::int32_t) override {}
    void parametersChanged(std::int32_t) override {}
};

/** The engine through IDSPCore as the plug-in runs it: its own component at the rate, given the values the
    plug-in file reports for its host parameters, so that both run the same algorithm at the same settings, and
    the same changes through the component's own parameters, so that the engine's response to them is not
    counted as the shell's. */
void engineAlone(benchmark::State& state) {
    const benchsignal::AudioControlWord controlWord;
    const int rate = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    const int changeCount = static_cast<int>(state.range(2));
    std::string error;
    auto plugInFile = benchpeer::PeerPlugin::open(KV70_PLUGIN_FILE, static_cast<float>(rate), frames, error);
    if (!plugInFile) {
        state.SkipWithError(error.c_str());
        return;
    }
    SilentHostLink host;
    Zh::VARN96::COMP::Varn96 component;
    if (!component.init({&host})) {
        state.SkipWithError("the component does not start");
        return;
    }
    component.setSampleRate(static_cast<float>(rate), kControlBlock);
    auto& audio = static_cast<Zh::VARN96::COMP::Varn96AU&>(*component.audio());
    const auto& visible = audio.hostVisibleParameters();
    for (int index = 0; index < kParameters && index < static_cast<int>(visible.size()); ++index)
        visible[static_cast<std::size_t>(index)]->setNormalizedValue(
            plugInFile->effect->getParameter(plugInFile->effect, index));
    plugInFile.reset();
    Zh::FXPLUGIN::IDSPCore& core = audio.dspFront()->core();
    Signal signal(frames);
    int change = 0;
    for (auto _ : state) {
        for (int k = 0; k < changeCount; ++k, ++change)
            visible[static_cast<std::size_t>(movingIndex(change))]->setNormalizedValue(movingValue(change));
        for (int t = 0; t < frames; t += kControlBlock) {
            const int step = std::min(kControlBlock, frames - t);
            float* in[2] = {signal.in[0].data() + t, signal.in[1].data() + t};
            float* out[2] = {signal.out[0].data() + t, signal.out[1].data() + t};
            core.tick();
            core.process(in, out, step, 2, 0);
        }
        benchmark::DoNotOptimize(signal.out[0].data());
    }
    component.exit();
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

BENCHMARK(kv70)->Name(kPlugInName)->ArgNames({"rate", "frames", "changes"})->Apply(rateBlockAndChanges);
BENCHMARK(engineAlone)->Name(kEngineName)->ArgNames({"rate", "frames", "changes"})->Apply(rateBlockAndChanges);
BENCHMARK(dragonfly)->Name(kPeerName)->ArgNames({"rate", "frames"})->Apply(rateAndBlock);

/** The console output, then the shell's share and the peer ratio of every plug-in run, from times of the same
    run. */
class ShareReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred)
                seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-38s %11s %11s %11s %9s %9s\n", "rate, frames, changes", "plug-in us", "engine us",
                    "peer us", "shell %", "vs peer");
        const std::string prefix = std::string(kPlugInName) + "/";
        for (const auto& [name, plugInTime] : seconds) {
            if (name.rfind(prefix, 0) != 0) continue;
            const std::string args = name.substr(prefix.size());
            const std::string rateAndFrames = args.substr(0, args.rfind("/changes:"));
            const auto engine = seconds.find(std::string(kEngineName) + "/" + args);
            if (engine == seconds.end()) continue;
            const auto peer = seconds.find(std::string(kPeerName) + "/" + rateAndFrames);
            const double peerTime = peer != seconds.end() ? peer->second : 0.0;
            std::printf("%-38s %11.2f %11.2f %11.2f %8.1f%% %8.2fx\n", args.c_str(), plugInTime * 1e6,
                        engine->second * 1e6, peerTime * 1e6, 100.0 * (plugInTime - engine->second) / engine->second,
                        peerTime > 0.0 ? plugInTime / peerTime : 0.0);
        }
    }

private:
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::AddCustomContext("processor", benchmain::processorName());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
