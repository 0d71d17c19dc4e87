#pragma once

#include <cstdint>

#include "kv70/platform/String.h"

namespace Zh::Zbl {
class Stream;
}

namespace Zh::MELO {

/** The version of an application that wrote an item: five numbers, dotted text for people, and a lenient
    parser that takes what numbers it finds. Stored as a 1 and the four-number text. A value. */
class Version {
public:
    /** major, then minor, patch and build while count is above 1, 2 and 3. */
    Zbl::String toText(std::int32_t count) const;
    Zbl::String toText() const { return toText(4); }
    /** Replaces all five fields; never fails (text without a number gives zeros). */
    void parse(const Zbl::String& text);
    /** False when the storage failed or closed. */
    bool write(Zbl::Stream& stream) const;
    /** False, with nothing changed, when the leading word is not 1. */
    bool read(Zbl::Stream& stream);

    bool operator==(const Version& other) const = default;

    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    std::uint32_t build = 0;
    std::uint32_t hasBuild = 0;
};

} // namespace Zh::MELO
