#include "products/kel-n/nodes/ReverbRandom.h"

#include <atomic>

namespace {

// Lines are built on the interface thread and, in tests, on several at once.
std::atomic<std::uint32_t> instanceCount{0};

} // namespace

ModulatorSeeds::ModulatorSeeds() : generator(instanceCount.fetch_add(1, std::memory_order_relaxed) + 1u) {}

std::int32_t ModulatorSeeds::next() {
    return static_cast<std::int32_t>(generator() % 32767u) + 1;
}
