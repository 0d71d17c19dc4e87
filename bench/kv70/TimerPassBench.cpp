// One pass of the window layer's GUI timers over 50 entries (the tick that drives every redraw, animation and
// meter refresh) beside a plain loop counting down 50 integers, the floor of any such pass, in the same run.
// The pass also counts its allocations (the platform library's counter), which must be none.
#include "bench/common/ProcessorMain.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "kv70/window/Application.h"
#include "kv70/window/Module.h"

namespace {

constexpr int kEntries = 50;
constexpr int kTick = Zh::Rwo::Application::kTickLength;

class BenchModule : public Zh::Rwo::AppModule {
public:
    bool onStartUp() override { return true; }
    void onShutDown(std::int32_t) override {}
};

struct CountingTarget : Zh::Rwo::EventTarget {
    bool handleEvent(std::int32_t eventId, void*) override {
        if (eventId == Zh::Rwo::kTimerEvent) ++fired;
        return true;
    }
    std::int64_t fired = 0;
};

/** Intervals of 1 to 5 ticks, so that a fifth to all of the entries fire on a pass, as redraws and meters do.
 */
std::int32_t intervalOf(int entry) {
    return kTick * (1 + entry % 5);
}

void timerPass(benchmark::State& state) {
    static BenchModule* module = [] {
        auto* made = new BenchModule;
        Zh::Rwo::AppModule::startUp();
        return made;
    }();
    auto* application = new Zh::Rwo::Application;
    module->setApplication(application);
    std::vector<std::unique_ptr<CountingTarget>> targets;
    for (int i = 0; i < kEntries; ++i) {
        targets.push_back(std::make_unique<CountingTarget>());
        targets.back()->startTimer(intervalOf(i), i % 3);
    }
    allocation_test::startCounting();
    for (auto _ : state)
        application->tickTimers();
    const allocation_test::Counted counted = allocation_test::stopCounting();
    state.counters["allocated bytes"] = static_cast<double>(counted.total);
    benchmark::DoNotOptimize(targets.front()->fired);
    targets.clear();
    module->destroyApplication();
}

void countDown(benchmark::State& state) {
    std::array<std::int32_t, kEntries> remaining{};
    std::array<std::int32_t, kEntries> intervals{};
    for (int i = 0; i < kEntries; ++i)
        remaining[static_cast<std::size_t>(i)] = intervals[static_cast<std::size_t>(i)] = intervalOf(i);
    std::int64_t fired = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < remaining.size(); ++i) {
            remaining[i] -= kTick;
            if (remaining[i] <= 0) {
                remaining[i] = intervals[i];
                ++fired;
            }
        }
        benchmark::DoNotOptimize(remaining.data());
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(fired);
}

BENCHMARK(countDown);
BENCHMARK(timerPass);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
