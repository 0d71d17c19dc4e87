// One dispatcher round trip through the proxy and the auxiliary host, beside the floor of the protocol: a
// bare ping-pong of two named semaphores between two processes.
#include "PingPong.h"
#include "bridge/library/Exports.h"
#include "bridge/library/ProxyEffect.h"
#include "bridge/testing/BridgeInstall.h"
#include "platform/system/Process.h"
#include "platform/testing/ChildProcess.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

std::string selfPath;

/** The other process of the ping-pong: answers every ping with a pong until told to stop. */

void semaphorePingPong(benchmark::State& state) { bridge::bench::semaphorePingPong(state, selfPath); }
BENCHMARK(semaphorePingPong)->UseRealTime();

void dispatcherRoundTrip(benchmark::State& state) {
    bridge::test::BridgeInstall install("bench-dispatcher");
    const std::string plugin = install.addPlugin(VST2_TESTPLUGIN_PATH, "TestPlugin.so");
    vst2::testing::ScriptedHost host;
    auto* proxy = static_cast<bridge::ProxyEffect*>(beer(&vst2::testing::ScriptedHost::callback, plugin.c_str(), nullptr));
    if (proxy == nullptr || !proxy->isUsable()) {
        state.SkipWithError("the bridged plug-in did not start");
        return;
    }
    AEffect* effect = proxy->getAeffect();
    for (auto _ : state) benchmark::DoNotOptimize(effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f));
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}
BENCHMARK(dispatcherRoundTrip)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    selfPath = argv[0];
    if (argc == 3 && std::strcmp(argv[1], "--pong") == 0) return bridge::bench::servePong(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
