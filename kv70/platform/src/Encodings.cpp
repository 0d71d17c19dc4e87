/*
 * Converts between UTF-16 strings and byte texts in UTF-8, UTF-7, two single-byte code pages and
 * ASCII. The two multi-byte methods pick a converter by encoding number and fall back to UTF-8 for
 * numbers they do not list. The UTF-8 and code page converters put a substitute in place of what
 * they cannot convert and carry on, while the strict ASCII output gives up with an empty result.
 * Many entry points stop at the first zero, but the escaped form, the UTF-8 assignment with a
 * given length and the ASCII input take the whole length.
 */
#include "kv70/platform/String.h"

#include "kv70/platform/src/CodePages.h"

namespace Zh::Zbl {

namespace {

using detail::CodePage;

constexpr char16_t kReplacement = 0xFFFD;

bool isHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The units a view shows up to its first zero unit; never past its length.
std::size_t unitsToZero(StringRef text) {
    std::size_t n = 0;
    // A negative length counts as zero here, since casting it directly would give a huge limit.
    // The pointer is not checked, so callers must rule out null first.
    const auto length = static_cast<std::size_t>(text.length > 0 ? text.length : 0);
    while (n < length && text.text[n] != 0)
        ++n;
    return n;
}

// Null text gives a count of zero, which lets fromUtf8 pass a null pointer on to a decoder that
// then never reads it.
std::size_t bytesToZero(NarrowStringRef text) {
    std::size_t n = 0;
    const auto length = static_cast<std::size_t>(text.length > 0 ? text.length : 0);
    if (text.text == nullptr) return 0;
    while (n < length && text.text[n] != 0)
        ++n;
    return n;
}

// Writes one to four bytes depending on the size of the value; U+20AC becomes E2 82 AC. Surrogate
// values are not filtered here, so the caller must have paired or replaced them.
void appendCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string encodeUtf8(const char16_t* units, std::size_t count) {
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t u = units[i];
        // The bounds test comes before the look at the next unit, so a high surrogate at the very
        // end counts as unpaired. For D83D DE00 the sum is 0x10000 + 0xF400 + 0x200 = 0x1F600, and
        // the extra step skips the low half.
        if (isHigh(u) && i + 1 < count && isLow(units[i + 1])) {
            appendCodePoint(out,
                            0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else if (isHigh(u) || isLow(u)) {
            appendCodePoint(out, kReplacement);
        } else {
            appendCodePoint(out, u);
        }
    }
    return out;
}

// Malformed input (stray continuation bytes, overlong forms, encoded surrogates, values past U+10FFFF, cut
// sequences) gives one U+FFFD for each byte that cannot start a valid sequence.
String decodeUtf8(const unsigned char* bytes, std::size_t count) {
    String out;
    out.reserve(count);
    std::size_t i = 0;
    while (i < count) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        std::size_t extra = 0;
        char32_t c = 0;
        // The smallest value that needs this many bytes. It exposes overlong forms: C0 AF decodes
        // to 0x2F, which is below 0x80 and is refused.
        char32_t minimum = 0;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            c = lead & 0x1Fu;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            c = lead & 0x0Fu;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            c = lead & 0x07u;
            minimum = 0x10000;
        }
        // The last continuation byte sits at i + extra, so this test keeps the loop below inside
        // the input. Stray continuation bytes and leads from F8 up match no branch above and fail
        // through extra being 0.
        bool isValid = extra != 0 && i + extra < count;
        for (std::size_t k = 1; isValid && k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                isValid = false;
            else
                c = (c << 6) | (bytes[i + k] & 0x3Fu);
        }
        if (isValid && (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) isValid = false;
        if (!isValid) {
            out.push_back(kReplacement);
            // Only the lead is skipped, so a good character inside a broken sequence survives: E2
            // 82 41 gives two U+FFFD and then "A". DirectoryIterator relies on the replacement to
            // notice names that do not survive a round trip.
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            // The reverse of the pairing in encodeUtf8: 0x1F600 less 0x10000 is 0xF600, whose
            // upper bits give D83D and whose low ten bits give DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += extra + 1;
    }
    return out;
}

std::string encodeCodePage(CodePage page, const char16_t* units, std::size_t count, bool* lossy) {
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int byte = detail::encodeUnit(page, units[i]);
        if (byte < 0) {
            out += '?';
            // The flag is only ever raised here, never cleared, so the caller has to reset it
            // before the call, as toMultiByte does.
            if (lossy != nullptr) *lossy = true;
            // A pair stands for one character: one "?" for both units.
            if (isHigh(units[i]) && i + 1 < count && isLow(units[i + 1])) ++i;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

String decodeCodePage(CodePage page, const char* bytes, std::size_t count) {
    String out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(detail::decodeByte(page, static_cast<unsigned char>(bytes[i])));
    return out;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of the table above. Minus one marks a byte outside the alphabet, which is how
// decodeUtf7 finds the end of a run.
int base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Written directly: RFC 2152's set D and white space; everything else goes into an encoded run.
bool isDirect(char16_t u) {
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
    switch (u) {
    case '\'':
    case '(':
    case ')':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case '?':
    case ' ':
    case '\t':
    case '\r':
    case '\n':
        return true;
    default:
        return false;
    }
}

// Alternates between direct characters and runs of base64 over big-endian 16-bit units. U+00E9
// gives the digits 0, 14 and 36 and is written as "+AOk-". Surrogates pass through as ordinary
// units, so a pair takes two units of the same run.
std::string encodeUtf7(const char16_t* units, std::size_t count) {
    std::string out;
    std::size_t i = 0;
    while (i < count) {
        const char16_t u = units[i];
        if (isDirect(u)) {
            out += static_cast<char>(u);
            ++i;
            continue;
        }
        if (u == '+') {
            out += "+-";
            ++i;
            continue;
        }
        // A percent sign that would make a run of its own is written as itself; merged with neighbours it
        // stays encoded. (Searching the output for "+ACU-" instead would also hit run digits, '+' being one.)
        if (u == '%' && (i + 1 == count || isDirect(units[i + 1]) || units[i + 1] == '+')) {
            out += '%';
            ++i;
            continue;
        }
        // An encoded run of every following unit that is not written directly; always closed with "-".
        out += '+';
        std::uint32_t bits = 0;
        int bitCount = 0;
        while (i < count && !isDirect(units[i]) && units[i] != '+') {
            // Fewer than six bits remain from the previous unit, so the live bits always fit in
            // 32. Older bits may stay above them, but the mask drops them.
            bits = (bits << 16) | units[i];
            bitCount += 16;
            while (bitCount >= 6) {
                bitCount -= 6;
                out += kBase64[(bits >> bitCount) & 0x3F];
            }
            ++i;
        }
        // Leftover bits are moved to the top of a last digit and filled up with zeros. In the
        // example above, the remaining 1001 becomes 100100, or 36.
        if (bitCount > 0) out += kBase64[(bits << (6 - bitCount)) & 0x3F];
        // Without the dash, a following letter or digit would be read as part of the run, and a
        // real dash after it would be swallowed.
        out += '-';
    }
    return out;
}

String decodeUtf7(const char* bytes, std::size_t count) {
    String out;
    std::size_t i = 0;
    while (i < count) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c != '+') {
            // UTF-7 uses only seven bits, so a higher byte outside a run is replaced.
            out.push_back(c < 0x80 ? c : kReplacement);
            ++i;
            continue;
        }
        ++i;
        if (i < count && bytes[i] == '-') {
            out.push_back(u'+');
            ++i;
            continue;
        }
        std::uint32_t bits = 0;
        int bitCount = 0;
        while (i < count) {
            const int value = base64Value(static_cast<unsigned char>(bytes[i]));
            if (value < 0) break;
            bits = (bits << 6) | static_cast<std::uint32_t>(value);
            bitCount += 6;
            // A unit is emitted as soon as 16 bits are there. "+AOk-" collects 18 bits, yields
            // 0x00E9 and leaves two padding bits, which are dropped when the run ends. Leftover
            // bits are not checked for being zero.
            if (bitCount >= 16) {
                bitCount -= 16;
                out.push_back(static_cast<char16_t>((bits >> bitCount) & 0xFFFF));
            }
            ++i;
        }
        // Any other byte that ended the run stays in place and is handled as direct text by the
        // outer loop.
        if (i < count && bytes[i] == '-') ++i; // the run's closing dash is absorbed
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

std::string String::toMultiByte(StringRef text, std::int32_t encoding, bool* lossy) {
    // Cleared before anything can return, so the caller never sees an old value. Only the code
    // page branches can raise it; unpaired surrogates replaced in UTF-8 output are not reported.
    if (lossy != nullptr) *lossy = false;
    if (text.text == nullptr) return {};
    const std::size_t count = unitsToZero(text);
    std::string out;
    switch (encoding) {
    case kWindows1252:
    case kAnsiCodePage:
    case kWindows1252Resource:
        out = encodeCodePage(CodePage::windows1252, text.text, count, lossy);
        break;
    case kMacintoshCodePage:
        out = encodeCodePage(CodePage::macRoman, text.text, count, lossy);
        break;
    case kUtf7:
        out = encodeUtf7(text.text, count);
        break;
    // Escaped UTF-8 has no case of its own, so it is written as plain UTF-8 without percent signs.
    default:
        out = encodeUtf8(text.text, count);
        break;
    }
    return out;
}

std::string String::toUtf8(StringRef text) {
    return toMultiByte(text, kUtf8);
}

String String::fromMultiByte(NarrowStringRef text, std::int32_t encoding) {
    if (text.text == nullptr || text.length <= 0) return {};
    if (encoding == kUtf8Escaped) {
        const auto length = static_cast<std::size_t>(text.length);
        std::string scratch;
        scratch.reserve(length);
        for (std::size_t i = 0; i < length; ++i) {
            // Both digits must lie within the length. An incomplete or malformed escape such as
            // "%4" or "%zz" is copied as it stands.
            const int high = text.text[i] == '%' && i + 2 < length ? hexValue(text.text[i + 1]) : -1;
            const int low = high >= 0 ? hexValue(text.text[i + 2]) : -1;
            if (low >= 0) {
                scratch += static_cast<char>(high * 16 + low);
                i += 2;
            } else {
                scratch += text.text[i];
            }
        }
        // Decoding waits until all escapes are undone, because one character may span several:
        // "%C3%A9" must become the bytes C3 A9 before it can give U+00E9. Zero bytes are kept.
        return decodeUtf8(reinterpret_cast<const unsigned char*>(scratch.data()), scratch.size());
    }
    const std::size_t count = bytesToZero(text);
    switch (encoding) {
    case kWindows1252:
    case kAnsiCodePage:
    case kWindows1252Resource:
        return decodeCodePage(CodePage::windows1252, text.text, count);
    case kMacintoshCodePage:
        return decodeCodePage(CodePage::macRoman, text.text, count);
    case kUtf7:
        return decodeUtf7(text.text, count);
    default:
        return decodeUtf8(reinterpret_cast<const unsigned char*>(text.text), count);
    }
}

String String::fromUtf8(NarrowStringRef text) {
    return decodeUtf8(reinterpret_cast<const unsigned char*>(text.text), bytesToZero(text));
}

String utf8ToString(NarrowStringRef text) {
    return String::fromUtf8(text);
}

// A negative length means the text ends at its first zero byte; any other length is taken in full,
// zeros included.
String& String::assignUtf8(const char* utf8, std::int32_t length) {
    if (utf8 == nullptr) return *this;
    const std::size_t count =
        length < 0 ? std::char_traits<char>::length(utf8) : static_cast<std::size_t>(length);
    String decoded = decodeUtf8(reinterpret_cast<const unsigned char*>(utf8), count);
    // Null or empty input leaves the present text alone, so this method cannot be used to clear a
    // string.
    if (!decoded.empty()) *this = std::move(decoded);
    return *this;
}

// Each byte becomes the unit of the same value, without a check for 127; the unsigned cast keeps
// 0xE9 at U+00E9 instead of sign-extending it to U+FFE9.
String String::fromAscii(NarrowStringRef text) {
    String out;
    if (text.text == nullptr || text.length <= 0) return out;
    out.reserve(static_cast<std::size_t>(text.length));
    for (std::int32_t i = 0; i < text.length; ++i)
        out.push_back(static_cast<unsigned char>(text.text[i]));
    return out;
}

std::string String::toAscii() const {
    std::string out;
    out.reserve(size());
    for (char16_t unit : *this) {
        // One zero or non-ASCII unit discards the whole result, not just that unit. An empty
        // return can therefore mean either an empty string or one that cannot be expressed.
        if (unit == 0 || unit > 127) return {};
        out += static_cast<char>(unit);
    }
    return out;
}

} // namespace Zh::Zbl
