/*
 * Starts and ends the library for one host application. Init_MELO checks the versions before it
 * records the application's number and version and installs the factory, and it raises the started
 * flag last. Exit_MELO lowers the flag and resets the record, after which a new start is possible.
 */
#include "kv70/repository/Init_MELO.h"

#include <atomic>

#include "kv70/platform/Library.h"
#include "kv70/repository/ItemFactory.h"

namespace Zh::MELO {

namespace {

// The source and lines that the start's fatal reports name: callers and tests know them.
constexpr const char* kStartSource = "src\\Init_MELO";
constexpr int kSecondStartLine = 54;
constexpr int kWrongLibraryLine = 108;
constexpr int kLowHalfLine = 111;
constexpr int kMajorRangeLine = 114;

// A caller version holds the major number in its upper 16 bits; 0x00070001 is the one value that
// passes both tests.
constexpr std::uint32_t kLowHalf = 0xFFFF;
constexpr std::uint32_t kCallerLowHalf = 1;
constexpr std::uint32_t kCallerMajor = 7;

std::atomic<bool> isStarted{false};
AuthoringApp authoringApp;

} // namespace

// Refers to the one shared object, so a reference held across Exit_MELO shows the reset values.
const AuthoringApp& AuthoringApp::get() {
    return authoringApp;
}

bool Init_MELO(std::int32_t authoringAppNumber, std::uint32_t major, std::uint32_t minor, std::uint32_t patch,
               std::uint32_t build, std::uint32_t hasBuild, ItemFactory* factory, std::uint32_t libraryVersion,
               std::uint32_t callerVersion) {
    if (isStarted.load()) Zbl::fatalError(kStartSource, kSecondStartLine);
    Zbl::checkVersion(Zbl::kLibraryVersion, Zbl::kClientVersion);
    if (libraryVersion != kLibraryVersion) Zbl::fatalError(kStartSource, kWrongLibraryLine);
    if ((callerVersion & kLowHalf) != kCallerLowHalf) Zbl::fatalError(kStartSource, kLowHalfLine);
    if ((callerVersion >> 16) != kCallerMajor) Zbl::fatalError(kStartSource, kMajorRangeLine);

    authoringApp.number = authoringAppNumber;
    authoringApp.version.major = major;
    authoringApp.version.minor = minor;
    authoringApp.version.patch = patch;
    authoringApp.version.build = build;
    authoringApp.version.hasBuild = hasBuild;
    // A null factory leaves the one already installed in place.
    if (factory) ItemFactory::setInstance(factory);
    isStarted.store(true);
    return true;
}

// The installed factory is not touched here and stays available through ItemFactory::getInstance.
void Exit_MELO() {
    isStarted.store(false);
    authoringApp = AuthoringApp();
}

std::uint32_t getLibraryVersion() {
    return kLibraryVersion;
}

} // namespace Zh::MELO
