#include "dravenlit/core/LockFreeQueue.h"

#include <algorithm>
#include <new>

namespace {

constexpr std::uint32_t kIndexMask = 0xFFFFu;

constexpr std::uint32_t indexOf(std::uint32_t link) {
    return link & kIndexMask;
}
constexpr std::uint32_t tagOf(std::uint32_t link) {
    return link >> 16;
}
/** The word that replaces old: its tag advanced by one, pointing at index. */
constexpr std::uint32_t successor(std::uint32_t old, std::uint32_t index) {
    return (((tagOf(old) + 1u) & kIndexMask) << 16) | (index & kIndexMask);
}

/** Spins a growing while after a lost compare-and-swap, so that contending threads stop taking the same
    cache line from each other on every attempt. A pause instruction only: no system call. The loser waits
    long enough for the winner to finish a run of operations with the line in its own cache: a short wait
    (a few pauses) leaves the two trading the line on every message. Seven losses in a row, which only a
    crowd of pushing threads causes, cost about 2000 pauses. */
class Backoff {
public:
    void pause() {
        for (std::uint32_t i = 0; i < spins; ++i) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        spins = std::min(spins * 2, kMaximumSpins);
    }

private:
    static constexpr std::uint32_t kMaximumSpins = 1024;
    std::uint32_t spins = 16;
};

} // namespace

LockFreeNodePool::LockFreeNodePool(std::int32_t maximum)
    : maximumNodes(maximum >= 1 && maximum < kLargestMaximum ? maximum : kLargestMaximum),
      lock(CriticalSection::create()) {}

LockFreeNodePool::~LockFreeNodePool() {
    for (std::atomic<Node*>& chunk : chunks)
        delete[] chunk.load(std::memory_order_relaxed);
}

std::uint32_t LockFreeNodePool::take() {
    std::uint32_t h = freeHead.load();
    Backoff backoff;
    for (;;) {
        if (indexOf(h) == 0) return 0;
        // A node taken meanwhile by another thread changes the head's tag, so a stale next index read
        // here never wins the exchange.
        const std::uint32_t next = indexOf(node(indexOf(h)).link.load());
        if (freeHead.compare_exchange_weak(h, successor(h, next))) break;
        backoff.pause();
    }
    std::atomic<std::uint32_t>& link = node(indexOf(h)).link;
    link.store(link.load() & ~kIndexMask);
    return h;
}

void LockFreeNodePool::put(std::uint32_t index) {
    std::uint32_t h = freeHead.load();
    std::atomic<std::uint32_t>& link = node(index).link;
    // The link keeps its own change tag: a push stopped between reading this node's link and exchanging
    // it compares against that tag, and the free head's tag (a different count) could match it by chance.
    const std::uint32_t tag = link.load() & ~kIndexMask;
    Backoff backoff;
    for (;;) {
        link.store(successor(tag, indexOf(h)));
        if (freeHead.compare_exchange_weak(h, successor(h, index))) return;
        backoff.pause();
    }
}

void LockFreeNodePool::release(std::uint32_t index) {
    if (indexOf(index) != 0) put(indexOf(index));
}

std::uint32_t LockFreeNodePool::allocate() {
    if (size() > 0) {
        if (const std::uint32_t link = take()) return link;
    }
    return grow(0);
}

std::uint32_t LockFreeNodePool::grow(std::int32_t count) {
    if (size() >= maximumNodes) return 0;
    ScopedLock guard(*lock);
    const std::int32_t oldSize = size();
    if (oldSize > 0) {
        // Another thread may have grown the pool while this one waited for the lock.
        if (const std::uint32_t link = take()) return link;
    }
    if (oldSize >= maximumNodes) return 0;
    const std::int32_t wanted = count > 0 ? count : std::min(2 * oldSize, maximumNodes);
    const std::int32_t newSize = std::min(wanted, maximumNodes);
    if (newSize <= oldSize) return 0;

    for (std::uint32_t c = static_cast<std::uint32_t>(oldSize) >> kChunkShift;
         c <= static_cast<std::uint32_t>(newSize - 1) >> kChunkShift; ++c) {
        if (chunks[c].load(std::memory_order_relaxed) != nullptr) continue;
        Node* chunk = new (std::nothrow) Node[kChunkSize];
        if (chunk == nullptr) return 0;
        chunks[c].store(chunk, std::memory_order_release);
    }
    const auto first = static_cast<std::uint32_t>(oldSize);
    node(first).link.store(0);
    nodeCount.store(newSize, std::memory_order_release);
    for (auto i = first + 1; i < static_cast<std::uint32_t>(newSize); ++i)
        put(i);
    return first;
}

LockFreeQueue::LockFreeQueue(std::int32_t initialNodes, std::int32_t maximumNodes) : nodes(maximumNodes) {
    // Node 0 and the dummy need two nodes; a pool cannot start larger than its maximum.
    const std::int32_t initial = std::clamp(initialNodes, std::min(2, nodes.maximum()), nodes.maximum());
    nodes.grow(initial);
    const std::uint32_t dummy = nodes.allocate();
    head.store(dummy);
    tail.store(dummy);
}

bool LockFreeQueue::push(Value value) {
    const std::uint32_t n = nodes.allocate();
    if (indexOf(n) == 0) return false;
    nodes.node(indexOf(n)).value = value;
    Backoff backoff;
    for (;;) {
        std::uint32_t t = tail.load();
        std::uint32_t next = nodes.node(indexOf(t)).link.load();
        // Sequentially consistent loads give the full fence the algorithm asks for here.
        if (t != tail.load()) continue;
        if (indexOf(next) != 0) {
            tail.compare_exchange_strong(t, successor(t, indexOf(next)));
            continue;
        }
        if (nodes.node(indexOf(t)).link.compare_exchange_strong(next, successor(next, indexOf(n)))) {
            // A failure here means another thread has already moved the tail on.
            tail.compare_exchange_strong(t, successor(t, indexOf(n)));
            return true;
        }
        backoff.pause();
    }
}

bool LockFreeQueue::pop(Value& value) {
    // One thread pops, and only it moves the head: no exchange is needed to claim the first node.
    const std::uint32_t h = head.load(std::memory_order_relaxed);
    for (;;) {
        std::uint32_t t = tail.load();
        const std::uint32_t next = nodes.node(indexOf(h)).link.load();
        if (indexOf(h) == indexOf(t)) {
            if (indexOf(next) == 0) return false;
            // A push linked its node but has not moved the tail yet: the head may not pass the tail.
            tail.compare_exchange_strong(t, successor(t, indexOf(next)));
            continue;
        }
        value = nodes.node(indexOf(next)).value;
        head.store(successor(h, indexOf(next)), std::memory_order_relaxed);
        nodes.release(indexOf(h));
        return true;
    }
}
