// The atomic pool against the heap (new/delete) and against a free list behind a mutex, at 1 and 4 threads
// sharing one pool. Each iteration takes a batch of 48-byte records (the plug-in interface's event size) and
// gives them back, as the interface and audio threads do with queued events.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <mutex>
#include <vector>

#include "kv70/platform/AtomicAllocator.h"

namespace {

constexpr std::size_t kRecordBytes = 48;
constexpr std::size_t kBatch = 16;

struct Record {
    unsigned char bytes[kRecordBytes];
};

Zh::Zbl::Atomic::RegularAllocator& atomicPool() {
    static Zh::Zbl::Atomic::RegularAllocator pool;
    static const bool isReady = pool.init(kRecordBytes, 1000, 1000);
    (void)isReady;
    return pool;
}

// The baseline a lock gives: the same singly linked free list, guarded by one mutex.
class MutexFreeList {
public:
    MutexFreeList() {
        storage.resize(4096);
        for (auto& node : storage)
            release(&node);
    }
    void* take() {
        std::lock_guard guard(mutex);
        Node* node = head;
        if (node != nullptr) head = node->next;
        return node;
    }
    void release(void* pointer) {
        auto* node = static_cast<Node*>(pointer);
        std::lock_guard guard(mutex);
        node->next = head;
        head = node;
    }

private:
    union Node {
        Node* next;
        Record record;
    };
    std::mutex mutex;
    Node* head = nullptr;
    std::vector<Node> storage;
};

MutexFreeList& mutexList() {
    static MutexFreeList list;
    return list;
}

void touch(void* p) {
    static_cast<unsigned char*>(p)[0] = 1;
    benchmark::DoNotOptimize(p);
}

void BM_AtomicPool(benchmark::State& state) {
    auto& pool = atomicPool();
    std::array<void*, kBatch> taken{};
    for (auto _ : state) {
        for (auto& p : taken)
            touch(p = pool.allocate());
        for (void* p : taken)
            pool.free(p);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBatch));
}

void BM_NewDelete(benchmark::State& state) {
    std::array<Record*, kBatch> taken{};
    for (auto _ : state) {
        for (auto& p : taken)
            touch(p = new Record);
        for (Record* p : taken)
            delete p;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBatch));
}

void BM_MutexFreeList(benchmark::State& state) {
    auto& list = mutexList();
    std::array<void*, kBatch> taken{};
    for (auto _ : state) {
        for (auto& p : taken)
            touch(p = list.take());
        for (void* p : taken)
            list.release(p);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBatch));
}

} // namespace

BENCHMARK(BM_AtomicPool)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_NewDelete)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_MutexFreeList)->Threads(1)->Threads(4)->UseRealTime();

BENCHMARK_MAIN();
