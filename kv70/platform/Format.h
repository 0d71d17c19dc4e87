#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "kv70/platform/String.h"

namespace Zh::Zbl {

/** The one error of formatString: a malformed directive, more arguments than places, or a place for an
    argument that was not given. Never a read of a missing argument. */
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/** One argument of formatString; holds views, so it lives only for the call. */
class FormatArg {
public:
    enum class Kind { string, narrow, wide, uint16, int32, uint32, uint64, int64, real, boolean, pointer };
    FormatArg(const String& value) : kind(Kind::string), stringValue(&value) {}
    FormatArg(const char* value) : kind(Kind::narrow), narrowValue(value) {} // ANSI code page
    FormatArg(const char16_t* value) : kind(Kind::wide), wideValue(value) {}
    FormatArg(std::uint16_t value) : kind(Kind::uint16), unsignedValue(value) {}
    FormatArg(std::int32_t value) : kind(Kind::int32), signedValue(value) {}
    FormatArg(std::uint32_t value) : kind(Kind::uint32), unsignedValue(value) {}
    FormatArg(std::uint64_t value) : kind(Kind::uint64), unsignedValue(value) {}
    FormatArg(std::int64_t value) : kind(Kind::int64), signedValue(value) {}
    FormatArg(float value) : kind(Kind::real), realValue(value) {}
    FormatArg(double value) : kind(Kind::real), realValue(static_cast<float>(value)) {}
    FormatArg(bool value) : kind(Kind::boolean), unsignedValue(value ? 1 : 0) {}
    FormatArg(const void* value) : kind(Kind::pointer), pointerValue(value) {}

    Kind kind;
    const String* stringValue = nullptr;
    const char* narrowValue = nullptr;
    const char16_t* wideValue = nullptr;
    std::uint64_t unsignedValue = 0;
    std::int64_t signedValue = 0;
    float realValue = 0;
    const void* pointerValue = nullptr;
};

/** Formats one to four arguments with "%1%"-style and printf-style places (Boost.Format rules, classic
    locale). Throws FormatError; a null format is an error too. */
String formatString(const char16_t* format, const FormatArg& a);
String formatString(const char16_t* format, const FormatArg& a, const FormatArg& b);
String formatString(const char16_t* format, const FormatArg& a, const FormatArg& b, const FormatArg& c);
String formatString(const char16_t* format, const FormatArg& a, const FormatArg& b, const FormatArg& c,
                    const FormatArg& d);

/** A format text parsed once by the same rules as formatString, then used for many texts: each use works
    on a copy, so the parsed format itself never changes. A value; one thread at a time. */
class ParsedFormat {
public:
    /** Throws FormatError for a malformed text. */
    explicit ParsedFormat(const String& text);
    ParsedFormat(const ParsedFormat& other);
    ParsedFormat& operator=(const ParsedFormat& other);
    ~ParsedFormat();

    /** Throws FormatError when the places do not take exactly this argument. */
    String format(const FormatArg& a) const;

private:
    struct Parsed;
    std::unique_ptr<Parsed> parsed;
};

/** A float as printf's "%g" writes it: six significant digits, exponent form outside 1e-4 .. 1e6. */
String toString(float value);

} // namespace Zh::Zbl
