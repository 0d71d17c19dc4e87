#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

/** Copies text into a host buffer of capacity bytes, zero-terminated. A longer text is cut on a UTF-8
    character boundary, so the host never gets half a character. */
inline void copyBoundedText(char* destination, std::string_view text, std::size_t capacity) {
    if (destination == nullptr || capacity == 0) return;
    std::size_t length = text.size() < capacity ? text.size() : capacity - 1;
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0u) == 0x80u)
            --length;
    if (length > 0) std::memcpy(destination, text.data(), length);
    destination[length] = '\0';
}
