#pragma once

#include "dravenlit/core/PlainText.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

/** What a parameter's name, label or display text takes of the host's buffer, its zero included. The
    interface promises only kVstMaxParamStrLen (8) bytes, which cuts every name of a product to its group;
    the hosts in use pass at least 64 bytes for these calls and show what they get. */
inline constexpr std::size_t kParameterTextBytes = 64;

/** Copies text into a host buffer of capacity bytes, zero-terminated. A longer text is cut on a UTF-8
    character boundary, so the host never gets half a character. */
inline void copyBoundedText(char* destination, std::string_view text, std::size_t capacity) {
    if (destination == nullptr || capacity == 0) return;
    const std::string cut = plaintext::cutUtf8(std::string(text), capacity - 1);
    std::memcpy(destination, cut.c_str(), cut.size() + 1);
}
