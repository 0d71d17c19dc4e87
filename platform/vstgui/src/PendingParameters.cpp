#include "platform/vstgui/PendingParameters.h"

#include <algorithm>

PendingParameters::PendingParameters(int indexCount)
    : count(std::max(indexCount, 0)),
      values(std::make_unique<std::atomic<float>[]>(static_cast<std::size_t>(count))),
      marks(std::make_unique<std::atomic<std::uint64_t>[]>(static_cast<std::size_t>(wordCount()))) {}

void PendingParameters::record(int index, float value) {
    if (index < 0 || index >= count) return;
    values[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
    // The mark after the value: a drain that sees the mark reads this value or a later one.
    marks[static_cast<std::size_t>(index / 64)].fetch_or(std::uint64_t{1} << (index % 64),
                                                         std::memory_order_release);
}
