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
            out.push_back(code > 0xFFFF ? char16_t{0xFFFD} : static_cast<char16_t>(code));
        }
    }
    return out;
}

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

String run(const char16_t* text, std::initializer_list<const FormatArg*> args) {
    if (text == nullptr) throw FormatError("formatString: no format");
    try {
        boost::wformat format(toWide(String(text, -1)), std::locale::classic());
        for (const FormatArg* arg : args)
            feed(format, *arg);
        return fromWide(format.str());
    } catch (const boost::io::format_error& error) {
        throw FormatError(error.what());
    }
}

} // namespace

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
    const int written = std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    const auto count = written < 0 ? 0 : std::min<int>(written, static_cast<int>(sizeof text) - 1);
    return String::fromAscii(NarrowStringRef(text, count));
}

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
