#pragma once

#include <string>

/** The text between a formatted number and its unit: the hair space U+200A. The toolkit's fonts draw it on
    every system this builds for, so no system check narrows it to a plain space; being a constant, its first
    use is safe from any thread. */
inline constexpr const char* kValueUnitSeparator = "\xE2\x80\x8A";

inline std::string valueUnitSeparator() {
    return kValueUnitSeparator;
}
