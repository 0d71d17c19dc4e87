#pragma once

#include <cstdint>

#include "kv70/repository/Version.h"

namespace Zh::MELO {

class ItemFactory;

/** The repository library's version word: major 1 in bits 20 to 27, minor 4 in bits 12 to 19, patch 0. */
inline constexpr std::uint32_t kLibraryVersion = 0x104000;

/** The application that authors new presets and application items, one record per process: set by
    Init_MELO, cleared by Exit_MELO. On the thread that starts the library. */
struct AuthoringApp {
    std::int32_t number = 0;
    Version version;

    static const AuthoringApp& get();
};

/** Starts the repository library once per process: checks the platform library's and its own version words
    (a mismatch, or a second start, ends the process through fatalError), records the authoring application
    and installs the factory when one is given. */
bool Init_MELO(std::int32_t authoringAppNumber, std::uint32_t major, std::uint32_t minor, std::uint32_t patch,
               std::uint32_t build, std::uint32_t hasBuild, ItemFactory* factory, std::uint32_t libraryVersion,
               std::uint32_t callerVersion);
/** Marks the library stopped and clears the authoring application; the factory stays installed. */
void Exit_MELO();
std::uint32_t getLibraryVersion();

} // namespace Zh::MELO
