#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

/** Number reading and printing that never looks at the process locale: a host may run with a comma locale,
    and the framework's texts always use '.' as decimal mark. ASCII classification for the same reason. */
namespace plaintext {

/** Prints x through a printf format of literal text and at most one floating conversion (f, F, e, E, g, G
    with the flags "-+ 0", '#' with f and e, a width up to 256, a precision up to 100 and ignored length
    modifiers), exactly as printf does in the "C" locale. A format whose conversion is anything else prints x
    as "%.3f" does, so that a bad format never reads a missing argument. */
std::string printFloat(double x, std::string_view format);

/** Reads a number from position on as strtod does in the "C" locale: leading white space, a sign, decimal
    digits with an optional '.' and exponent, "inf", "infinity" and "nan". Hexadecimal is not read, so that
    "0x" on a decibel parameter stays linear zero. An overflow reads as infinity, an underflow as zero. On
    success position moves behind the number; otherwise it stays. */
std::optional<double> readNumber(std::string_view text, std::size_t& position);

/** Reads a decimal integer from position on as strtol does: leading white space, a sign, digits; saturates
    at the limits of long long. On success position moves behind it. */
std::optional<long long> readInteger(std::string_view text, std::size_t& position);

inline bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
inline bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
inline char toLower(char c) {
    return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char toUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/** Bytes of the UTF-8 sequence that starts with lead (1 for a stray continuation byte). */
std::size_t sequenceLength(unsigned char lead);

/** text cut to at most maxBytes bytes, never inside a UTF-8 sequence. */
std::string cutUtf8(std::string text, std::size_t maxBytes);

/** x as a float; values beyond the float range become infinities rather than undefined. */
float toFloat(double x);

} // namespace plaintext
