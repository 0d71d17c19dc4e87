#pragma once

#include "bridge/ipc/SharedPluginBlockLayout.h"

#include <chrono>
#include <cstdint>

// The analysis block: 1036 bytes through which the set-up tool asks the auxiliary host of one word size to
// load one plug-in and report what it is. Little-endian, the same in every build; fields at byte offsets,
// never a struct laid over the mapping. The set-up tool writes the path and waits; the host writes the rest.
namespace bridge::analysis {

inline constexpr std::uint32_t kSize = 1036;

inline constexpr block::TextField kPluginPath{0, 1024}; // set-up tool: absolute path, zero-padded
inline constexpr block::ByteField kResult{1024};        // host: 1 when the plug-in loaded as an effect
inline constexpr block::Int32Field kUniqueId{1028};     // host; -1 from the set-up tool until answered
inline constexpr block::Int32Field kFlags{1032};        // host: the effect's effFlags bits; -1 until answered

static_assert(block::precedes(kPluginPath, kResult) && block::precedes(kResult, kUniqueId) &&
              block::precedes(kUniqueId, kFlags) && block::end(kFlags) == kSize);
static_assert(kUniqueId.offset % 4 == 0 && kFlags.offset % 4 == 0);

/** The block's name: the 32-bit host answers "542", the 64-bit host "543". Fixed machine-wide. */
inline constexpr const char* kBlockName32 = "542";
inline constexpr const char* kBlockName64 = "543";
constexpr const char* blockNameFor(int hostWordSize) {
    return hostWordSize == 32 ? kBlockName32 : kBlockName64;
}

/** Released once by the host when it has written its answer; created taken by the set-up tool. */
inline constexpr const char* kDoneSemaphoreName = "784567";

/** The set-up tool's wait for the answer, and the time after which an analysis run ends itself. */
inline constexpr auto kToolWait = std::chrono::seconds{20};
inline constexpr auto kHostTimeLimit = std::chrono::seconds{60};

} // namespace bridge::analysis
