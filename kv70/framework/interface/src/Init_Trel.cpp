/*
 * Guards the interface's start with one process-wide flag: a start checks the flag, then the
 * versions, reporting each mismatch it finds itself as fatal under a line number of its own, and
 * sets the flag last.
 */
#include "kv70/framework/interface/Init_Trel.h"

#include "kv70/platform/Library.h"

namespace Zh::Trel {

namespace {

// The source and lines that the start's fatal reports name: callers and tests know them.
constexpr const char* kStartSource = "Init_Trel";
constexpr int kSecondStartLine = 44;
constexpr int kWrongLibraryLine = 81;
constexpr int kLowHalfLine = 84;
constexpr int kClientRangeLine = 87;

bool isStarted = false;

} // namespace

bool Init_Trel(std::uint32_t libraryVersion, std::uint32_t clientVersion) {
    if (isStarted) Zbl::fatalError(kStartSource, kSecondStartLine);
    Zbl::checkVersion(Zbl::kLibraryVersion, Zbl::kClientVersion);
    if (libraryVersion != kLibraryVersion) Zbl::fatalError(kStartSource, kWrongLibraryLine);
    if ((clientVersion & 0xFFFF) != 1) Zbl::fatalError(kStartSource, kLowHalfLine);
    // Together with the low-half check this admits 0x70001, while 0x80001 fails here and 0x70002
    // fails above.
    if (clientVersion < 0x70000 || clientVersion > 0x7FFFF) Zbl::fatalError(kStartSource, kClientRangeLine);
    isStarted = true;
    return true;
}

void Exit_Trel() {
    // With the flag cleared, Init_Trel can be called again.
    isStarted = false;
}

bool isInterfaceStarted() {
    return isStarted;
}

} // namespace Zh::Trel
