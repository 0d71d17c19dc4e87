#pragma once

#include <cstdint>

#include "kv70/platform/AtomicAllocator.h"

namespace Zh::Zbl::detail {

// The head is read as two 8-byte atomic loads, count first: a torn pair never matches the head at the swap,
// because a count is installed together with one pointer only. The swap itself is one cmpxchg16b.
__extension__ typedef unsigned __int128 HeadBits __attribute__((may_alias));

inline HeadBits toBits(void* node, std::uint64_t count) {
    return (static_cast<HeadBits>(count) << 64) |
           static_cast<HeadBits>(reinterpret_cast<std::uintptr_t>(node));
}

struct HeadValue {
    void* node;
    std::uint64_t count;
};

inline HeadValue loadHead(LockFreeList::Head& head) {
    HeadValue value;
    value.count = __atomic_load_n(&head.count, __ATOMIC_ACQUIRE);
    value.node = __atomic_load_n(&head.node, __ATOMIC_ACQUIRE);
    return value;
}

/** Replaces the head by desired when it still equals expected; otherwise expected becomes the head as the
    swap saw it (a consistent pair) and the caller backs off before it retries. */
class HeadSwap {
public:
    bool operator()(LockFreeList::Head& head, HeadValue& expected, HeadValue desired) {
        static_assert(sizeof(LockFreeList::Head) == 16 && alignof(LockFreeList::Head) == 16);
        const HeadBits old = toBits(expected.node, expected.count);
        const HeadBits seen = __sync_val_compare_and_swap(reinterpret_cast<HeadBits*>(&head), old,
                                                          toBits(desired.node, desired.count));
        if (seen == old) return true;
        expected.node = reinterpret_cast<void*>(static_cast<std::uintptr_t>(seen));
        expected.count = static_cast<std::uint64_t>(seen >> 64);
        // Contended heads thrash their cache line; a growing pause lets one thread through.
        for (unsigned i = 0; i < spins; ++i)
            __builtin_ia32_pause();
        if (spins < kMaximumSpins) spins *= 2;
        return false;
    }

private:
    static constexpr unsigned kMaximumSpins = 256;
    unsigned spins = 1;
};

// Links live in the first word of a node; they are read by threads racing for the node, so always atomically.
inline void* loadLink(void* node) {
    return __atomic_load_n(static_cast<void**>(node), __ATOMIC_RELAXED);
}
inline void storeLink(void* node, void* next) {
    __atomic_store_n(static_cast<void**>(node), next, __ATOMIC_RELAXED);
}

} // namespace Zh::Zbl::detail
