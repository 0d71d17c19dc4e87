#pragma once

#include <cstddef>
#include <string>

namespace platform::x11 {

/** The character at position in a text, and moves position past it: a well-formed UTF-8 sequence is one
    character; any other byte is a Latin-1 character of its own (texts of the design are byte texts). */
inline char32_t nextCharacter(const std::string& text, std::size_t& position) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(position);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07U;
    }
    if (length != 0 && position + length <= text.size()) {
        bool isWellFormed = true;
        for (std::size_t i = 1; i < length && isWellFormed; ++i) {
            const unsigned char next = byte(position + i);
            isWellFormed = (next & 0xC0U) == 0x80U;
            value = (value << 6) | (next & 0x3FU);
        }
        const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (isWellFormed && value >= smallest && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
            position += length;
            return value;
        }
    }
    ++position;
    return lead;
}

} // namespace platform::x11
