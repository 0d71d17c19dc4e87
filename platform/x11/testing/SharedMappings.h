#pragma once

#include <cstddef>

namespace platform::x11::testing {

/** The bytes of the process's System V shared mapping (an MIT-SHM segment, whole pages) that holds address,
    from /proc/self/maps; 0 when no such mapping does. */
std::size_t sharedMappingBytes(const void* address);

/** The bytes that a segment of this many bytes maps: whole pages. */
std::size_t mappedBytesOf(std::size_t bytes);

} // namespace platform::x11::testing
