#pragma once

#include "dravenlit/core/CriticalSection.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

/** The node store of a LockFreeQueue: up to 65536 nodes of one 32-bit link word and one 8-byte value,
    addressed by 16-bit index. Node 0 is never handed out: index 0 means none, and the head of the free list
    takes its place (on a cache line of its own, as every push and pop changes it). The pool only grows,
    under its lock, and only when the free list is empty. Any thread may allocate; nodes return through
    release. */
class LockFreeNodePool {
public:
    static constexpr std::int32_t kLargestMaximum = 65536;

    struct Node {
        std::atomic<std::uint32_t> link{0}; // low 16 bits: next index, high 16 bits: change tag
        std::uint64_t value = 0;
    };

    /** maximum: the largest node count; a value outside 1 to 65535 means 65536. */
    explicit LockFreeNodePool(std::int32_t maximum);
    ~LockFreeNodePool();
    LockFreeNodePool(const LockFreeNodePool&) = delete;
    LockFreeNodePool& operator=(const LockFreeNodePool&) = delete;

    /** A link word whose index is a node ready for use (next index cleared, tag kept), or 0 when the pool
        is exhausted. Takes the pool's lock only when the free list is empty. */
    std::uint32_t allocate();
    /** Returns node index to the free list. Never blocks. */
    void release(std::uint32_t index);
    /** Enlarges the pool to count nodes (0: double, capped at the maximum) and hands the first new node to
        the caller; answers that node's index, or 0 when the pool is at its maximum or storage ran out. */
    std::uint32_t grow(std::int32_t count);

    Node& node(std::uint32_t index) const {
        return chunks[index >> kChunkShift].load(std::memory_order_acquire)[index & (kChunkSize - 1)];
    }
    std::int32_t maximum() const { return maximumNodes; }
    std::int32_t size() const { return nodeCount.load(std::memory_order_acquire); }
    /** Held only while the pool grows; exposed so that tests can show who never takes it. */
    CriticalSection& growthLock() { return *lock; }

private:
    static constexpr std::uint32_t kChunkShift = 8;
    static constexpr std::uint32_t kChunkSize = 1u << kChunkShift;
    static constexpr std::uint32_t kChunkCount = kLargestMaximum / kChunkSize;

    std::uint32_t take();
    void put(std::uint32_t index);

    // Storage comes in chunks that never move once made, so a thread reading a node without the lock
    // never sees it relocated by a concurrent growth.
    std::array<std::atomic<Node*>, kChunkCount> chunks{};
    alignas(64) std::atomic<std::uint32_t> freeHead{0};
    std::int32_t maximumNodes;
    alignas(64) std::atomic<std::int32_t> nodeCount{0};
    std::unique_ptr<CriticalSection> lock;
};

/** A multi-producer, single-consumer queue of 8-byte messages (Michael and Scott's non-blocking queue on
    16-bit node indices with 16-bit change tags). Any thread may push; one thread pops. Push and pop use only
    compare-and-swap and fences; only a push that finds the free list empty takes the pool's lock to grow it.
    Owned by its user (processor, toolkit object, interface); destroyed after every pushing thread stopped. */
class LockFreeQueue {
public:
    using Value = std::uint64_t;

    /** initialNodes: the pool's first size (node 0 and the dummy take two of them); maximumNodes: the pool's
        largest size, a value outside 1 to 65535 meaning 65536. */
    explicit LockFreeQueue(std::int32_t initialNodes = 1024, std::int32_t maximumNodes = 65536);
    ~LockFreeQueue() = default;
    LockFreeQueue(const LockFreeQueue&) = delete;
    LockFreeQueue& operator=(const LockFreeQueue&) = delete;

    /** false when no node could be had: the value is dropped and callers do not retry. */
    bool push(Value value);
    /** false when the queue is empty; never waits. Only the consuming thread calls it. */
    bool pop(Value& value);

    /** Any trivially copyable 8-byte message (a parameter index with its float value, say). */
    template <class T> bool pushAs(const T& message) {
        static_assert(sizeof(T) == sizeof(Value) && std::is_trivially_copyable_v<T>);
        Value value;
        std::memcpy(&value, &message, sizeof value);
        return push(value);
    }
    template <class T> bool popAs(T& message) {
        static_assert(sizeof(T) == sizeof(Value) && std::is_trivially_copyable_v<T>);
        Value value;
        if (!pop(value)) return false;
        std::memcpy(&message, &value, sizeof value);
        return true;
    }

    LockFreeNodePool& pool() { return nodes; }

private:
    alignas(64) std::atomic<std::uint32_t> head{0};
    LockFreeNodePool nodes;
    alignas(64) std::atomic<std::uint32_t> tail{0};
};
