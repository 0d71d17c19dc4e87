#pragma once

#include <cstdint>

#include "kv70/platform/AtomicAllocator.h"

namespace Zh::Zbl::detail {

// The head is read as two 8-byte atomic loads, count first: a torn pair never matches the head at the swap,
// because a count is installed together with one pointer only. The swap itself is one cmpxchg16b.
__extension__ typedef unsigned __int128 HeadBits __attribute__((may_alias));

inline HeadBits toBits(void* node, std::uint64_t count) {
    return (static_cast<HeadBits>(count) << 64) | static_cast<HeadBits>(reinterpret_cast<std::uintptr_t>(node));
}

inline void loadHead(LockFreeList::Head& head, void*& node, std::uint64_t& count) {
    count = __atomic_load_n(&head.count, __ATOMIC_ACQUIRE);
    node = __atomic_load_n(&head.node, __ATOMIC_ACQUIRE);
}

inline bool swapHead(LockFreeList::Head& head, void* oldNode, std::uint64_t oldCount, void* newNode,
                     std::uint64_t newCount) {
    static_assert(sizeof(LockFreeList::Head) == 16 && alignof(LockFreeList::Head) == 16);
    return __sync_bool_compare_and_swap(reinterpret_cast<HeadBits*>(&head), toBits(oldNode, oldCount),
                                        toBits(newNode, newCount));
}

// Links live in the first word of a node; they are read by threads racing for the node, so always atomically.
inline void* loadLink(void* node) { return __atomic_load_n(static_cast<void**>(node), __ATOMIC_RELAXED); }
inline void storeLink(void* node, void* next) { __atomic_store_n(static_cast<void**>(node), next, __ATOMIC_RELAXED); }

}  // namespace Zh::Zbl::detail
