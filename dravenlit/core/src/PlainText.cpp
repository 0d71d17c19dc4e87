/*
 * Prints and reads numbers independently of the C locale, and holds small helpers for UTF-8 text
 * and float range. printFloat() splits a printf-style format with parseFormat(), then joins the
 * literal text around the result of convert(). The two readers move the caller's position only
 * when they find a number.
 */
#include "dravenlit/core/PlainText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace plaintext {
namespace {

constexpr int kMaximumWidth = 256;
constexpr int kMaximumPrecision = 100;
// Has to be a format that parseFormat() accepts, because printFloat() calls itself with it and
// would otherwise recurse without end.
constexpr std::string_view kFallbackFormat = "%.3f";

struct Conversion {
    bool leftAlign = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zeroPad = false;
    int width = 0;
    int precision = 6;
    char type = 'f';
};

struct Format {
    std::string before;
    std::string after;
    std::optional<Conversion> conversion;
    bool valid = true;
};

bool isOneOf(char c, std::string_view set) {
    return set.find(c) != std::string_view::npos;
}

/** Reads decimal digits into number; false when they go beyond limit. */
bool readLimited(std::string_view text, std::size_t& i, int limit, int& number) {
    number = 0;
    while (i < text.size() && isDigit(text[i])) {
        number = number * 10 + (text[i] - '0');
        // Tested after each digit, so a long run of digits stops before the int can overflow.
        if (number > limit) return false;
        ++i;
    }
    return true;
}

// Literal text goes to before until a conversion is read, then to after: "%.2f dB" gives precision
// 2 and the after text " dB".
Format parseFormat(std::string_view format) {
    Format result;
    std::string* literal = &result.before;
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i++];
        if (c != '%') {
            literal->push_back(c);
            continue;
        }
        if (i < format.size() && format[i] == '%') {
            literal->push_back('%');
            ++i;
            continue;
        }
        Conversion conversion;
        for (; i < format.size() && isOneOf(format[i], "-+ #0"); ++i) {
            switch (format[i]) {
            case '-':
                conversion.leftAlign = true;
                break;
            case '+':
                conversion.plus = true;
                break;
            case ' ':
                conversion.space = true;
                break;
            case '#':
                conversion.alternate = true;
                break;
            default:
                conversion.zeroPad = true;
                break;
            }
        }
        bool fits = readLimited(format, i, kMaximumWidth, conversion.width);
        if (fits && i < format.size() && format[i] == '.') {
            ++i;
            // A point without digits gives precision 0, since readLimited() resets the number
            // first. Without a point the default 6 stays.
            fits = readLimited(format, i, kMaximumPrecision, conversion.precision);
        }
        // Length modifiers change nothing, as the argument is a double in each case: "%lf" equals
        // "%f".
        while (i < format.size() && isOneOf(format[i], "hlLqjzt"))
            ++i;
        // A second conversion, a format that ends early or a type such as %d makes the whole
        // format invalid.
        if (!fits || result.conversion || i >= format.size() || !isOneOf(format[i], "fFeEgG")) {
            result.valid = false;
            return result;
        }
        conversion.type = format[i++];
        // With 'g' this flag asks for trailing zeros to be kept, but to_chars drops them, so the
        // format is refused.
        if (conversion.alternate && toLower(conversion.type) == 'g') {
            result.valid = false;
            return result;
        }
        result.conversion = conversion;
        literal = &result.after;
    }
    return result;
}

std::string convert(double x, const Conversion& c) {
    // Holds the longest result: 309 digits of the largest double, a point and 100 decimals make
    // 410 characters. Raising kMaximumPrecision may need a larger buffer.
    char buffer[512];
    // The sign is added back from signbit() below, so -0.0 keeps its minus and zero padding can go
    // behind the sign.
    const double magnitude = std::fabs(x);
    const bool finite = std::isfinite(x);
    std::to_chars_result printed{};
    switch (toLower(c.type)) {
    case 'f':
        printed =
            std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed, c.precision);
        break;
    case 'e':
        printed = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific,
                                c.precision);
        break;
    default:
        printed = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::general,
                                c.precision == 0 ? 1 : c.precision);
        break;
    }
    if (printed.ec != std::errc{}) return {};
    std::string body(buffer, printed.ptr);
    // Precision 0 prints no point, so '#' adds one, before any exponent: "5" becomes "5." and
    // "5e+00" becomes "5.e+00".
    if (c.alternate && finite && c.precision == 0) {
        const std::size_t exponent = body.find('e');
        body.insert(exponent == std::string::npos ? body.size() : exponent, 1, '.');
    }
    if (isUpper(c.type))
        for (char& ch : body)
            ch = toUpper(ch);

    std::string sign;
    if (std::signbit(x))
        sign = "-";
    else if (c.plus)
        sign = "+";
    else if (c.space)
        sign = " ";

    const std::size_t length = sign.size() + body.size();
    const std::size_t width = static_cast<std::size_t>(c.width);
    if (length >= width) return sign + body;
    const std::size_t padding = width - length;
    if (c.leftAlign) return sign + body + std::string(padding, ' ');
    // Zeros go between sign and digits: -1.5 with "%06.1f" gives "-001.5". Infinity and NaN are
    // padded with spaces instead.
    if (c.zeroPad && finite) return sign + std::string(padding, '0') + body;
    return std::string(padding, ' ') + sign + body;
}

/** Whether a number that from_chars found out of range was too large (rather than too small). */
bool overflows(std::string_view number) {
    // With an exponent its sign alone decides: 1e999 counts as too large, 1e-999 as too small.
    const std::size_t exponent = number.find_first_of("eE");
    if (exponent != std::string_view::npos)
        return exponent + 1 >= number.size() || number[exponent + 1] != '-';
    for (const char c : number) {
        // Only zeros came before the point, so the number was too small.
        if (c == '.') return false;
        if (isDigit(c) && c != '0') return true;
    }
    return false;
}

} // namespace

std::string printFloat(double x, std::string_view format) {
    const Format parsed = parseFormat(format);
    if (!parsed.valid) return printFloat(x, kFallbackFormat);
    // Without a conversion the literal text is the whole result and x is not printed.
    if (!parsed.conversion) return parsed.before;
    return parsed.before + convert(x, *parsed.conversion) + parsed.after;
}

std::optional<double> readNumber(std::string_view text, std::size_t& position) {
    std::size_t p = position;
    while (p < text.size() && isSpace(text[p]))
        ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    // from_chars takes a '-' of its own; a second sign is no number.
    if (p >= text.size() || text[p] == '+' || text[p] == '-') return std::nullopt;
    const char* first = text.data() + p;
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(first, text.data() + text.size(), value, std::chars_format::general);
    if (error == std::errc::invalid_argument) return std::nullopt;
    // from_chars leaves value untouched when out of range, so infinity or zero is filled in here.
    if (error == std::errc::result_out_of_range)
        value = overflows(std::string_view(first, static_cast<std::size_t>(end - first)))
                    ? std::numeric_limits<double>::infinity()
                    : 0.0;
    position = static_cast<std::size_t>(end - text.data());
    return negative ? -value : value;
}

std::optional<long long> readInteger(std::string_view text, std::size_t& position) {
    std::size_t p = position;
    while (p < text.size() && isSpace(text[p]))
        ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    if (p >= text.size() || !isDigit(text[p])) return std::nullopt;
    constexpr long long kLimit = std::numeric_limits<long long>::max();
    long long magnitude = 0;
    for (; p < text.size() && isDigit(text[p]); ++p) {
        const int digit = text[p] - '0';
        // Tests before multiplying, so nothing overflows. Once at the limit, further digits keep
        // it there; a negative number stops at -kLimit, one above the type's minimum.
        magnitude = magnitude > (kLimit - digit) / 10 ? kLimit : magnitude * 10 + digit;
    }
    position = p;
    return negative ? -magnitude : magnitude;
}

// The lead byte's top bits give the length: 0xC3 gives 2. A continuation or malformed byte counts
// as 1, so a caller stepping by the result still advances.
std::size_t sequenceLength(unsigned char lead) {
    if ((lead & 0xE0u) == 0xC0u) return 2;
    if ((lead & 0xF0u) == 0xE0u) return 3;
    if ((lead & 0xF8u) == 0xF0u) return 4;
    return 1;
}

std::string cutUtf8(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[cut] is the first byte dropped. If it continues a character, the cut moves back to that
    // character's lead byte: "aé" has 3 bytes, and a limit of 2 leaves "a".
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u)
        --cut;
    text.resize(cut);
    return text;
}

// Casting a double beyond the float range is undefined, so such values become infinities first.
// NaN fails both tests and passes through the cast.
float toFloat(double x) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    if (x > kLargest) return std::numeric_limits<float>::infinity();
    if (x < -kLargest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(x);
}

} // namespace plaintext
