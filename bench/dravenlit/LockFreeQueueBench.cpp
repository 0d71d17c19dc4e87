// One consumer draining 1 to 4 producers through the lock-free queue, beside the baseline it replaces: a
// std::deque behind a mutex.
#include "dravenlit/core/LockFreeQueue.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t kMessagesPerProducer = 20000;

/** The baseline: any thread pushes, one pops, every operation under one mutex. */
class MutexDeque {
public:
    bool push(std::uint64_t value) {
        std::lock_guard<std::mutex> guard(mutex);
        values.push_back(value);
        return true;
    }
    bool pop(std::uint64_t& value) {
        std::lock_guard<std::mutex> guard(mutex);
        if (values.empty()) return false;
        value = values.front();
        values.pop_front();
        return true;
    }

private:
    std::mutex mutex;
    std::deque<std::uint64_t> values;
};

/** Each iteration: the producers push their messages while this thread pops them all. */
template <class Queue> void oneConsumer(benchmark::State& state, Queue& queue) {
    const auto producers = static_cast<int>(state.range(0));
    const std::uint64_t total = kMessagesPerProducer * static_cast<std::uint64_t>(producers);
    std::uint64_t checksum = 0;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&queue] {
                for (std::uint64_t i = 0; i < kMessagesPerProducer;) {
                    if (queue.push(i))
                        ++i;
                    else
                        std::this_thread::yield(); // a full pool drops: try again
                }
            });
        }
        std::uint64_t received = 0;
        std::uint64_t value = 0;
        while (received < total) {
            if (queue.pop(value)) {
                checksum += value;
                ++received;
            } else {
                // The audio thread drains once per block; it never spins on an empty queue.
                std::this_thread::yield();
            }
        }
        for (std::thread& t : threads)
            t.join();
    }
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(total));
}

void lockFreeQueue(benchmark::State& state) {
    // The processor's parameter queue: 8192 nodes, growing to 65536.
    LockFreeQueue queue(8192, 65536);
    oneConsumer(state, queue);
}
BENCHMARK(lockFreeQueue)->DenseRange(1, 4)->UseRealTime();

void mutexDeque(benchmark::State& state) {
    MutexDeque queue;
    oneConsumer(state, queue);
}
BENCHMARK(mutexDeque)->DenseRange(1, 4)->UseRealTime();

/** The audio thread's share alone: one push and one pop on an uncontended queue. */
void lockFreeQueueUncontended(benchmark::State& state) {
    LockFreeQueue queue(8192, 65536);
    std::uint64_t value = 0;
    for (auto _ : state) {
        queue.push(value);
        queue.pop(value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(lockFreeQueueUncontended);

void mutexDequeUncontended(benchmark::State& state) {
    MutexDeque queue;
    std::uint64_t value = 0;
    for (auto _ : state) {
        queue.push(value);
        queue.pop(value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(mutexDequeUncontended);

} // namespace

BENCHMARK_MAIN();
