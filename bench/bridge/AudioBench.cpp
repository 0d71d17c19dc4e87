// One bridged processReplacing (stereo) of 64, 256 and 1024 frames, beside the same plug-in called directly
// and beside the floor of the protocol: a bare ping-pong of two named semaphores between two processes.
#include "PingPong.h"
#include "bridge/library/Exports.h"
#include "bridge/library/ProxyEffect.h"
#include "bridge/testing/BridgeInstall.h"
#include "platform/system/Process.h"
#include "platform/testing/ChildProcess.h"
#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times one constant stereo block through two routes, a plug-in loaded directly and one reached
// through a proxy effect, and reports bytes per second for both. Parameter 0 gets the same value
// on each route, and the bridged run ends by checking its output against a direct instance. The
// program is also the second process of the semaphore baseline: main stores its own path here
// before any benchmark runs, and the baseline starts that path again with "--pong".
std::string selfPath;
/** Gain 0.6 in the test plug-in: its output is never its input, so a passed-through block shows. */
constexpr float kGainParameterValue = 0.3f;

struct Stereo {
    explicit Stereo(int frames) : left(static_cast<std::size_t>(frames), 0.25f), right(static_cast<std::size_t>(frames), -0.25f) {}
    float** data() { return pointers; }
    std::vector<float> left, right;
    // Taken once, after both vectors are built, because members initialise in declaration order.
    // Resizing a vector or copying the struct would leave these pointing at the old storage.
    float* pointers[2] = {left.data(), right.data()};
};

void semaphorePingPong(benchmark::State& state) { bridge::bench::semaphorePingPong(state, selfPath); }
BENCHMARK(semaphorePingPong)->UseRealTime();

void directProcessReplacing(benchmark::State& state) {
    const auto frames = static_cast<VstInt32>(state.range(0));
    vst2::testing::ScriptedHost host;
    vst2::testing::LoadedPlugin plugin(VST2_TESTPLUGIN_PATH);
    plugin.setParameter(0, kGainParameterValue);
    Stereo in(frames), out(frames);
    for (auto _ : state) {
        plugin.processReplacing(in.data(), out.data(), frames);
        benchmark::DoNotOptimize(out.left.data());
    }
    // Counts one direction only: 64 frames x 2 channels x 4 bytes gives 512 bytes an iteration.
    state.SetBytesProcessed(state.iterations() * frames * 2 * static_cast<std::int64_t>(sizeof(float)));
}
BENCHMARK(directProcessReplacing)->Arg(64)->Arg(256)->Arg(1024);

void bridgedProcessReplacing(benchmark::State& state) {
    const auto frames = static_cast<VstInt32>(state.range(0));
    bridge::test::BridgeInstall install("bench-audio-" + std::to_string(frames));
    const std::string plugin = install.addPlugin(VST2_TESTPLUGIN_PATH, "TestPlugin.so");
    vst2::testing::ScriptedHost host;
    auto* proxy = static_cast<bridge::ProxyEffect*>(beer(&vst2::testing::ScriptedHost::callback, plugin.c_str(), nullptr));
    if (proxy == nullptr || !proxy->isUsable()) {
        state.SkipWithError("the bridged plug-in did not start");
        return;
    }
    AEffect* effect = proxy->getAeffect();
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    // The block size goes in while the effect is still switched off, and equals the frames of
    // every later call.
    effect->dispatcher(effect, effSetBlockSize, 0, frames, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    effect->setParameter(effect, 0, kGainParameterValue);
    Stereo in(frames), out(frames);
    for (auto _ : state) {
        effect->processReplacing(effect, in.data(), out.data(), frames);
        benchmark::DoNotOptimize(out.left.data());
    }
    state.SetBytesProcessed(state.iterations() * frames * 2 * static_cast<std::int64_t>(sizeof(float)));
    // Only blocks the real plug-in processed count: one more, compared with the plug-in called directly.
    vst2::testing::LoadedPlugin direct(VST2_TESTPLUGIN_PATH);
    direct.setParameter(0, kGainParameterValue);
    Stereo bridged(frames), expected(frames);
    effect->processReplacing(effect, in.data(), bridged.data(), frames);
    direct.processReplacing(in.data(), expected.data(), frames);
    // Exact equality needs output that depends only on the current block and parameter, since the
    // bridged instance has already run many blocks and the direct one none. On a mismatch the run
    // is marked as failed but still goes on to close the effect.
    if (bridged.left != expected.left || bridged.right != expected.right)
        state.SkipWithError("the bridged plug-in did not process the block");
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}
// Wall-clock time, since this thread's CPU time would miss the time spent waiting for another
// process.
BENCHMARK(bridgedProcessReplacing)->Arg(64)->Arg(256)->Arg(1024)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    selfPath = argv[0];
    // Comes before the benchmark library sees the arguments, so the child serves pongs and runs no
    // benchmarks.
    if (argc == 3 && std::strcmp(argv[1], "--pong") == 0) return bridge::bench::servePong(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
