/*
 * Builds the names under which an instance's shared objects are found; semaphoreName() puts its
 * prefix and index before the result of blockName().
 */
#include "bridge/ipc/BridgeNames.h"

#include <cstdint>
#include <cstdio>

namespace bridge {

std::string blockName(int processId, const void* proxyAddress) {
    char text[64];
    const auto address = reinterpret_cast<std::uintptr_t>(proxyAddress);
    // Sixteen digits in a 64-bit build, eight in a 32-bit one: process 4242 at 0x7F00 gives
    // "424200007F00" in the latter.
    if constexpr (sizeof(void*) == 8)
        std::snprintf(text, sizeof text, "%d%016llX", processId, static_cast<unsigned long long>(address));
    else
        std::snprintf(text, sizeof text, "%d%08lX", processId, static_cast<unsigned long>(address));
    return text;
}

std::string semaphoreName(int index, const std::string& blockName) {
    return "sem" + std::to_string(index) + blockName;
}

} // namespace bridge
