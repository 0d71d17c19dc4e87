#pragma once

#include "bridge/ipc/SharedPluginBlockLayout.h"

#include <chrono>
#include <cstdint>
#include <string>

#include <unistd.h>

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

/** The block's base name: the 32-bit host answers "542", the 64-bit host "543". */
inline constexpr const char* kBlockName32 = "542";
inline constexpr const char* kBlockName64 = "543";
/** Base name of the semaphore released once by the host when it has written its answer; created taken by
    the set-up tool. */
inline constexpr const char* kDoneSemaphoreName = "784567";

/** A base name as this user's processes use it. Named objects are machine-wide, and two users' runs must
    never answer each other's analyses or be refused on an object the other made. */
inline std::string userScopedName(const char* baseName) {
    return std::string(baseName) + "-u" + std::to_string(static_cast<unsigned long>(::getuid()));
}
inline std::string blockNameFor(int hostWordSize) {
    return userScopedName(hostWordSize == 32 ? kBlockName32 : kBlockName64);
}
inline std::string doneSemaphoreName() {
    return userScopedName(kDoneSemaphoreName);
}

/** The lock (this user's) that one analysis holds from writing the block to reading the answer: the block
    and the semaphore have one name per user, so two runs at once would otherwise take each other's answer. */
inline constexpr const char* kAnalysisLockName = "analysis";

/** The set-up tool's wait for the answer, and the time after which an analysis run ends itself. */
inline constexpr auto kToolWait = std::chrono::seconds{20};
inline constexpr auto kHostTimeLimit = std::chrono::seconds{60};

} // namespace bridge::analysis
