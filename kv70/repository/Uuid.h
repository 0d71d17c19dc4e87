#pragma once

#include <array>
#include <cstdint>

#include "kv70/platform/String.h"

namespace Zh::Zbl {
class Stream;
}

namespace Zh::MELO {

/** The 16-byte identifier of an item, in the four groups of a GUID. The all-zero value stands for no
    identifier. A value. */
class Uuid {
public:
    Uuid() = default; // all zero
    /** A fresh identifier from the system's random source, shaped as a random (version 4) GUID. */
    static Uuid generate();
    /** The number in the first group, the other twelve bytes zero. */
    static Uuid fromNumber(std::uint32_t number);

    bool operator==(const Uuid& other) const = default;
    bool isZero() const { return *this == Uuid(); }

    /** int32, int16, int16 and eight bytes; both always report success. */
    bool write(Zbl::Stream& stream) const;
    bool read(Zbl::Stream& stream);
    /** Eleven unsigned decimal numbers separated by single blanks. */
    Zbl::String toText() const;

    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
};

} // namespace Zh::MELO
