/*
 * Formats text by handing it to Boost.Format, and converts between numbers and strings. A format
 * string is checked for tabulations, widened from UTF-16 to one wchar_t per code point, parsed,
 * fed its arguments in order and narrowed again. ParsedFormat keeps the parsed form for repeated
 * use, while formatString parses on each call. Errors that Boost reports about the format or the
 * number of arguments leave as FormatError.
 */
#include "kv70/platform/Format.h"

#include <boost/format.hpp>
#include <cstdio>
#include <locale>
#include <string>

namespace Zh::Zbl {

namespace {

std::wstring toWide(const char16_t* units, std::size_t count) {
    std::wstring out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // A surrogate pair becomes one code point, which needs a 32-bit wchar_t: D83D DE00
            // gives 10000 + F400 + 200 = 1F600, all in hexadecimal. A lone surrogate is passed
            // through unchanged, and fromWide returns it the same way.
            out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            out += static_cast<wchar_t>(u);
        }
    }
    return out;
}

std::wstring toWide(const String& text) {
    return toWide(text.data(), text.size());
}

String fromWide(const std::wstring& text) {
    String out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        const auto code = static_cast<std::uint32_t>(c);
        if (code >= 0x10000 && code <= 0x10FFFF) {
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            // Values above 0x10FFFF have no UTF-16 form and become the replacement character.
            out.push_back(code > 0xFFFF ? char16_t{0xFFFD} : static_cast<char16_t>(code));
        }
    }
    return out;
}

// Numbers reach Boost as numbers, so the directive's flags, width and precision apply to them. A
// null narrow or wide pointer prints as empty text, but stringValue must not be null. A new Kind
// needs a case here, or its argument is never fed and Boost reports too few.
void feed(boost::wformat& format, const FormatArg& arg) {
    using Kind = FormatArg::Kind;
    switch (arg.kind) {
    case Kind::string:
        format % toWide(*arg.stringValue);
        break;
    case Kind::narrow:
        format % toWide(arg.narrowValue != nullptr ? String::fromMultiByte(arg.narrowValue, kAnsiCodePage)
                                                   : String());
        break;
    case Kind::wide:
        format % toWide(arg.wideValue != nullptr ? String(arg.wideValue, -1) : String());
        break;
    case Kind::uint16:
    case Kind::uint32:
    case Kind::uint64:
    case Kind::boolean:
        format % arg.unsignedValue;
        break;
    case Kind::int32:
    case Kind::int64:
        format % arg.signedValue;
        break;
    case Kind::real:
        format % arg.realValue;
        break;
    case Kind::pointer:
        format % arg.pointerValue;
        break;
    }
}

// Characters that Boost takes as part of a directive before its conversion letter: the bar of "%|...|",
// argument numbers, flags, width and precision, and the length modifiers it skips.
bool isDirectiveBody(char16_t c) {
    if (c >= u'0' && c <= u'9') return true;
    switch (c) {
    case u'|':
    case u'$':
    case u'\'':
    case u'-':
    case u'=':
    case u'_':
    case u' ':
    case u'+':
    case u'#':
    case u'*':
    case u'.':
    case u'h':
    case u'l':
    case u'j':
    case u'z':
    case u'L':
    case u'w':
    case u'I':
        return true;
    default:
        return false;
    }
}

// Boost sizes its directive table by a quick count of the percent signs, but the tabulation directive
// takes the character after it as its fill, a percent sign included; the table then overflows. So
// tabulations are refused here, before Boost parses anything. Every other conversion ends at the first
// character outside the directive body, so this walk meets the same directives as Boost's own.
void refuseTabulations(const String& format) {
    const std::size_t size = format.size();
    for (std::size_t i = 0; i < size; ++i) {
        if (format[i] != u'%') continue;
        if (i + 1 < size && format[i + 1] == u'%') {
            ++i;
            continue;
        }
        std::size_t at = i + 1;
        while (at < size && isDirectiveBody(format[at]))
            ++at;
        if (at < size && (format[at] == u'T' || format[at] == u't'))
            throw FormatError("formatString: tabulation directives are not supported");
        // Resuming after the closing sign matters: in "%1% total" the second percent sign would
        // otherwise open a directive, the space would pass as a flag, and the "t" would be refused
        // as a tabulation.
        i = at; // a conversion letter, the "%" closing "%N%", or the end
    }
}

String run(const char16_t* text, std::initializer_list<const FormatArg*> args) {
    if (text == nullptr) throw FormatError("formatString: no format");
    const String formatText(text, -1);
    refuseTabulations(formatText);
    try {
        // The classic locale keeps the output free of the user's decimal comma and digit grouping.
        boost::wformat format(toWide(formatText), std::locale::classic());
        for (const FormatArg* arg : args)
            feed(format, *arg);
        return fromWide(format.str());
    } catch (const boost::io::format_error& error) {
        throw FormatError(error.what());
    }
}

} // namespace

struct ParsedFormat::Parsed {
    boost::wformat format;
};

ParsedFormat::ParsedFormat(const String& text) {
    refuseTabulations(text);
    try {
        parsed = std::make_unique<Parsed>(Parsed{boost::wformat(toWide(text), std::locale::classic())});
    } catch (const boost::io::format_error& error) {
        throw FormatError(error.what());
    }
}

ParsedFormat::ParsedFormat(const ParsedFormat& other) : parsed(std::make_unique<Parsed>(*other.parsed)) {}

ParsedFormat& ParsedFormat::operator=(const ParsedFormat& other) {
    // The copy is made before the old value is released, so a failed allocation leaves this object
    // as it was.
    if (this != &other) parsed = std::make_unique<Parsed>(*other.parsed);
    return *this;
}

// Defined here because the unique pointer needs the complete Parsed type to delete it.
ParsedFormat::~ParsedFormat() = default;

String ParsedFormat::format(const FormatArg& a) const {
    try {
        // Feeding changes a Boost format, so each call works on a copy and the parsed original
        // stays ready for the next. Only one argument is fed; a text that asks for two ends in
        // FormatError.
        boost::wformat use(parsed->format);
        feed(use, a);
        return fromWide(use.str());
    } catch (const boost::io::format_error& error) {
        throw FormatError(error.what());
    }
}

String formatString(const char16_t* format, const FormatArg& a) {
    return run(format, {&a});
}
String formatString(const char16_t* format, const FormatArg& a, const FormatArg& b) {
    return run(format, {&a, &b});
}
String formatString(const char16_t* format, const FormatArg& a, const FormatArg& b, const FormatArg& c) {
    return run(format, {&a, &b, &c});
}
String formatString(const char16_t* format, const FormatArg& a, const FormatArg& b, const FormatArg& c,
                    const FormatArg& d) {
    return run(format, {&a, &b, &c, &d});
}

String toString(float value) {
    char text[32];
    // "%g" keeps six significant digits: 0.1f prints as 0.1 and 1234567 as 1.23457e+06.
    const int written = std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    const auto count = written < 0 ? 0 : std::min<int>(written, static_cast<int>(sizeof text) - 1);
    return String::fromAscii(NarrowStringRef(text, count));
}

// Reads a decimal number from start and answers the index just after its last digit, or -1 on
// failure, with *result left at 0. Leading blanks and one sign are skipped, and text after the
// digits is allowed: "  -42px" from 0 stores -42 and answers 5.
std::int32_t String::toLong(std::int32_t* result, std::size_t start) const {
    if (result != nullptr) *result = 0;
    const std::string text = toAscii();
    if (start > text.size()) return -1;
    std::size_t i = start;
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool isNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) isNegative = text[i++] == '-';
    const std::size_t digitsStart = i;
    std::int64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        // One more than the largest positive value is let through, since -2147483648 is valid; the
        // check after the sign is applied refuses +2147483648. Testing at each digit also keeps
        // the 64-bit value from overflowing.
        if (value > std::int64_t{0x80000000}) return -1;
        ++i;
    }
    if (i == digitsStart) return -1;
    if (isNegative) value = -value;
    if (value > 0x7FFFFFFF) return -1;
    if (result != nullptr) *result = static_cast<std::int32_t>(value);
    return static_cast<std::int32_t>(i);
}

} // namespace Zh::Zbl
