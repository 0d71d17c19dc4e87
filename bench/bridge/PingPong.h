#pragma once

#include "bridge/ipc/NamedSemaphore.h"
#include "platform/system/Process.h"
#include "platform/testing/ChildProcess.h"

#include <benchmark/benchmark.h>

#include <string>

// The floor of the bridge's protocol: two named semaphores bounced between two processes. Each benchmark
// program runs it as its own baseline; the other process is the same program started with "--pong".
namespace bridge::bench {

/** The other process: answers every ping with a pong until none comes for 10 s. */
inline int servePong(const std::string& name) {
    NamedSemaphore ping, pong;
    if (!ping.open(name + "ping") || !pong.open(name + "pong")) return 1;
    for (;;) {
        if (ping.wait(10000) != NamedSemaphore::kTaken) return 0;
        pong.release();
    }
}

inline void semaphorePingPong(benchmark::State& state, const std::string& program) {
    const std::string name = "bench" + std::to_string(platform::currentProcessId());
    NamedSemaphore ping, pong;
    ping.create(name + "ping", true);
    pong.create(name + "pong", true);
    platform::testing::ChildProcess other(program, {"--pong", name});
    // One exchange first, so that the other process is up before timing starts.
    ping.release();
    if (pong.wait(10000) != NamedSemaphore::kTaken) {
        state.SkipWithError("the other process did not answer");
        return;
    }
    for (auto _ : state) {
        ping.release();
        pong.wait(NamedSemaphore::kInfinite);
    }
    other.kill();
}

} // namespace bridge::bench
