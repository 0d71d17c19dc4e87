#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Zh::Zbl {

/** A lock-free stack of values over a pool of nodes made ahead: push takes a node from the pool, pop gives
    it back, so that with a pool that never grows neither allocates. Both lists' heads are 64 bits, a node
    index and a 32-bit change counter, replaced by one compare-and-swap that raises the counter: a node taken
    and put back between a read of the head and the swap is noticed. Nodes live in segments that are only
    freed by clear, so an index read by a losing thread always names memory of this stack. */
template <typename T>
class PreAllocatedAtomicStack {
public:
    enum Growth : std::int32_t { kGrowByStep = 1, kGrowByOne = 2, kNeverGrow = 3 };

    PreAllocatedAtomicStack() = default;
    PreAllocatedAtomicStack(const PreAllocatedAtomicStack&) = delete;
    PreAllocatedAtomicStack& operator=(const PreAllocatedAtomicStack&) = delete;
    ~PreAllocatedAtomicStack() { clear(); }

    void setGrowth(Growth policy, std::uint32_t step = 0) {
        growthPolicy.store(policy, std::memory_order_relaxed);
        growthStep.store(step, std::memory_order_relaxed);
    }
    Growth growth() const { return growthPolicy.load(std::memory_order_relaxed); }

    /** Makes n more nodes on the pool (allocates: never on the audio thread); false when out of memory or
        of indices. */
    bool grow(std::uint32_t n) {
        std::lock_guard guard(growLock);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t index = made.load(std::memory_order_relaxed);
            if (index == kMaximumNodes) return false;
            const int segment = segmentOf(index);
            if (segments[segment].load(std::memory_order_relaxed) == nullptr) {
                Node* nodes = new (std::nothrow) Node[segmentSize(segment)];
                if (nodes == nullptr) return false;
                segments[segment].store(nodes, std::memory_order_release);
            }
            made.store(index + 1, std::memory_order_release);
            putOn(pool, index + 1);
        }
        return true;
    }

    /** False when the pool is empty and the policy does not grow (or growing fails). */
    bool push(const T& value) {
        std::uint32_t index = takeFrom(pool);
        while (index == 0) {
            const Growth policy = growth();
            if (policy == kNeverGrow) return false;
            const std::uint32_t step = growthStep.load(std::memory_order_relaxed);
            if (!grow(policy == kGrowByStep && step > 1 ? step : 1)) return false;
            index = takeFrom(pool);
        }
        node(index).value = value;
        putOn(content, index);
        return true;
    }

    bool pop(T& value) {
        const std::uint32_t index = takeFrom(content);
        if (index == 0) return false;
        value = node(index).value;
        putOn(pool, index);
        return true;
    }

    /** Deletes every node of both lists; only while no other thread uses the stack. */
    void clear() {
        std::lock_guard guard(growLock);
        for (int segment = 0; segment < kSegments; ++segment)
            delete[] segments[segment].exchange(nullptr, std::memory_order_relaxed);
        made.store(0, std::memory_order_relaxed);
        pool.store(0, std::memory_order_relaxed);
        content.store(0, std::memory_order_relaxed);
    }

    std::uint32_t nodeCount() const { return made.load(std::memory_order_acquire); }
    bool isEmpty() const { return indexOf(content.load(std::memory_order_acquire)) == 0; }

    /** The queue's transfer: takes the whole content in one swap and hands its values newest first to
        sink, then returns the nodes to the pool. */
    template <typename Sink>
    void drain(Sink&& sink) {
        std::uint64_t head = content.load(std::memory_order_acquire);
        while (indexOf(head) != 0 &&
               !content.compare_exchange_weak(head, tagged(0, counterOf(head) + 1), std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
        }
        std::uint32_t index = indexOf(head);
        while (index != 0) {
            Node& taken = node(index);
            const std::uint32_t next = taken.next.load(std::memory_order_relaxed);
            sink(taken.value);
            putOn(pool, index);
            index = next;
        }
    }

private:
    static constexpr int kSegments = 32;
    static constexpr std::uint32_t kFirstSegment = 16;
    static constexpr std::uint32_t kMaximumNodes = 0xffffffffu - kFirstSegment;

    struct Node {
        std::atomic<std::uint32_t> next{0};
        T value{};
    };

    // Segment s holds kFirstSegment << s nodes, so 32 segments cover every 32-bit index.
    static int segmentOf(std::uint32_t index) {
        const std::uint64_t scaled = static_cast<std::uint64_t>(index) / kFirstSegment + 1;
        return 63 - __builtin_clzll(scaled);
    }
    static std::uint64_t segmentSize(int segment) { return static_cast<std::uint64_t>(kFirstSegment) << segment; }
    static std::uint64_t segmentStart(int segment) { return (segmentSize(segment) - kFirstSegment); }

    // Indices on the lists are one above the node's, 0 being the empty list.
    Node& node(std::uint32_t listIndex) const {
        const std::uint32_t index = listIndex - 1;
        const int segment = segmentOf(index);
        return segments[segment].load(std::memory_order_acquire)[index - segmentStart(segment)];
    }

    static std::uint32_t indexOf(std::uint64_t head) { return static_cast<std::uint32_t>(head); }
    static std::uint32_t counterOf(std::uint64_t head) { return static_cast<std::uint32_t>(head >> 32); }
    static std::uint64_t tagged(std::uint32_t index, std::uint32_t counter) {
        return (static_cast<std::uint64_t>(counter) << 32) | index;
    }

    std::uint32_t takeFrom(std::atomic<std::uint64_t>& list) {
        std::uint64_t head = list.load(std::memory_order_acquire);
        for (;;) {
            const std::uint32_t index = indexOf(head);
            if (index == 0) return 0;
            const std::uint32_t next = node(index).next.load(std::memory_order_relaxed);
            if (list.compare_exchange_weak(head, tagged(next, counterOf(head) + 1), std::memory_order_acq_rel,
                                           std::memory_order_acquire))
                return index;
        }
    }

    void putOn(std::atomic<std::uint64_t>& list, std::uint32_t index) {
        Node& put = node(index);
        std::uint64_t head = list.load(std::memory_order_relaxed);
        do {
            put.next.store(indexOf(head), std::memory_order_relaxed);
        } while (!list.compare_exchange_weak(head, tagged(index, counterOf(head) + 1), std::memory_order_release,
                                             std::memory_order_relaxed));
    }

    std::atomic<std::uint64_t> pool{0};
    std::atomic<std::uint64_t> content{0};
    std::atomic<Node*> segments[kSegments] = {};
    std::atomic<std::uint32_t> made{0};
    std::atomic<Growth> growthPolicy{kNeverGrow};
    std::atomic<std::uint32_t> growthStep{0};
    std::mutex growLock;
};

} // namespace Zh::Zbl
