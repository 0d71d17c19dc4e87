#pragma once

#include <cstdint>

namespace Zh::Trel {

/** The interface library's own version word. */
inline constexpr std::uint32_t kLibraryVersion = 0x3010000;

/** Starts the plug-in interface library once per process, after the platform library: its version checks
    and a second start end the process through fatalError. True. On the thread that starts the libraries. */
bool Init_Trel(std::uint32_t libraryVersion, std::uint32_t clientVersion);
/** Clears the started mark; safe without a start. */
void Exit_Trel();
bool isInterfaceStarted();

} // namespace Zh::Trel
