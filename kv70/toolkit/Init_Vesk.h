#pragma once

#include <cstdint>

namespace Vesk {

/** The toolkit's version word, and the client version its record writers write for. */
inline constexpr std::uint32_t kLibraryVersion = 0x4010000;
inline constexpr std::uint32_t kClientVersion = 0x7FFFF000;

/** Starts the toolkit after the window layer: the platform library's and the window layer's version checks,
    then its own (a mismatch, and a second start, end the process through fatalError), the region pool and
    the standard control kinds. False when the region pool cannot be made (everything undone). */
bool Init_Vesk(std::uint32_t libraryVersion, std::uint32_t callerVersion);
/** Empties the form-class and control-kind registries and releases the region pool; safe without a start. */
void Exit_Vesk();
bool isToolkitStarted();
std::uint32_t getClientVersion();

} // namespace Vesk
