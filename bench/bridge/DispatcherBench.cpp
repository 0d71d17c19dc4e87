// One dispatcher round trip through the proxy and the auxiliary host, beside the floor of the protocol: a
// bare ping-pong of two named semaphores between two processes.
#include "bridge/ipc/NamedSemaphore.h"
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
int servePong(const std::string& name) {
    bridge::NamedSemaphore ping, pong;
    if (!ping.open(name + "ping") || !pong.open(name + "pong")) return 1;
    for (;;) {
        if (ping.wait(10000) != bridge::NamedSemaphore::kTaken) return 0;
        pong.release();
    }
}

void semaphorePingPong(benchmark::State& state) {
    const std::string name = "bench" + std::to_string(platform::currentProcessId());
    bridge::NamedSemaphore ping, pong;
    ping.create(name + "ping", true);
    pong.create(name + "pong", true);
    platform::testing::ChildProcess other(selfPath, {"--pong", name});
    // One exchange first, so that the other process is up before timing starts.
    ping.release();
    if (pong.wait(10000) != bridge::NamedSemaphore::kTaken) {
        state.SkipWithError("the other process did not answer");
        return;
    }
    for (auto _ : state) {
        ping.release();
        pong.wait(bridge::NamedSemaphore::kInfinite);
    }
    other.kill();
}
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
    if (argc == 3 && std::strcmp(argv[1], "--pong") == 0) return servePong(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
