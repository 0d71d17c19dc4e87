/*
 * Prepares a table of exponentials and two locks while the module loads, and hands them out by
 * reference. The accessors must not be called from static initialisers that may run earlier, nor
 * after unload has destroyed the objects.
 */
#include "dravenlit/core/StartupData.h"

#include <bit>
#include <cmath>
#include <memory>

namespace {

std::array<std::uint64_t, 2048> makeExponentialTable() {
    std::array<std::uint64_t, 2048> table{};
    constexpr std::uint64_t kFractionBits = (std::uint64_t{1} << 52) - 1;
    for (std::size_t j = 0; j < table.size(); ++j) {
        // Entry j stands for 2^(j/2048), from 1 to below 2. The exponent field is therefore the
        // same throughout and only the fraction is kept: entry 0 is zero, entry 1024 the fraction
        // of the square root of 2.
        const double value = std::exp(static_cast<double>(j) * std::log(2.0) / 2048.0);
        table[j] = std::bit_cast<std::uint64_t>(value) & kFractionBits;
    }
    return table;
}

// Made at load in this order, destroyed in reverse at unload.
const std::array<std::uint64_t, 2048> exponentials = makeExponentialTable();
const std::unique_ptr<CriticalSection> processorSection = CriticalSection::create();
const std::unique_ptr<CriticalSection> pluginSection = CriticalSection::create();

} // namespace

const std::array<std::uint64_t, 2048>& exponentialTable() {
    return exponentials;
}

CriticalSection& processorLock() {
    return *processorSection;
}

CriticalSection& pluginLock() {
    return *pluginSection;
}
