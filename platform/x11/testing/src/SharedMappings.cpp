/*
 * Finds which System V mapping of this process holds an address by scanning its map list, and
 * rounds sizes up to whole pages.
 */
#include "platform/x11/testing/SharedMappings.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace platform::x11::testing {

std::size_t sharedMappingBytes(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("SYSV") == std::string::npos) continue;
        unsigned long long start = 0;
        unsigned long long end = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx", &start, &end) != 2) continue;
        // The end address is exclusive, so adjoining mappings never both match.
        if (at >= start && at < end) return static_cast<std::size_t>(end - start);
    }
    return 0;
}

std::size_t mappedBytesOf(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, 1 gives 4096, 4096 stays and 4097 gives 8192.
    return (bytes + page - 1) / page * page;
}

} // namespace platform::x11::testing
