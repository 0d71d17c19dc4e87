/*
 * Implements a string of 16-bit units with light references to text, plus helpers for comparing,
 * upper-casing and copying. Lengths and positions count units, not characters, so a surrogate pair
 * counts as two. Searching without case and compareStringsLocale both fold through toUpperUnit,
 * which maps one unit to one unit by fixed ranges and consults no system locale. compareWithAscii
 * folds only a to z by itself.
 */
#include "kv70/platform/String.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace Zh::Zbl {

namespace {
std::int32_t unitCount(const char16_t* text) {
    // Needs non-null, zero-terminated text; nothing else bounds the scan.
    std::int32_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
} // namespace

StringRef::StringRef(const char16_t* zeroTerminated)
    : text(zeroTerminated), length(unitCount(zeroTerminated)) {}
// The reference borrows the string's buffer, so it must not outlive the string or a change to it.
StringRef::StringRef(const String& string)
    : text(string.c_str()), length(static_cast<std::int32_t>(string.size())) {}

NarrowStringRef::NarrowStringRef(const std::string& string)
    : text(string.c_str()), length(static_cast<std::int32_t>(string.size())) {}
// Null is accepted here and gives length 0, unlike the wide constructor, which measures its text
// unconditionally.
NarrowStringRef::NarrowStringRef(const char* zeroTerminated)
    : text(zeroTerminated),
      length(zeroTerminated != nullptr ? static_cast<std::int32_t>(std::strlen(zeroTerminated)) : 0) {}

String::String(const char16_t* text, std::int32_t length) {
    if (text == nullptr) return;
    // -1 asks for the length up to the terminator; anything lower throws. Null text has already
    // returned as an empty string, whatever the length.
    if (length < -1) throw std::length_error("String: negative length");
    assign(text, static_cast<std::size_t>(length == -1 ? unitCount(text) : length));
}

String::String(const char* utf8, std::int32_t length) {
    assignUtf8(utf8, length);
}

String String::left(std::size_t n) const {
    return n >= size() ? *this : String(substr(0, n));
}

String& String::truncate(std::size_t n) {
    // The test keeps this from growing the text, since resize would pad it with zero units.
    if (n < size()) resize(n);
    return *this;
}

String& String::removeLeft(std::size_t n) {
    if (n >= size())
        clear();
    else if (n > 0)
        erase(0, n);
    return *this;
}

String& String::replaceAll(char16_t from, char16_t to) {
    for (char16_t& unit : *this)
        if (unit == from) unit = to;
    return *this;
}

String& String::appendChar(char16_t unit) {
    // A zero unit is dropped, so this call cannot bury a terminator inside the text; operator+
    // with a single unit does append it.
    if (unit != 0) push_back(unit);
    return *this;
}

char16_t String::charAt(std::size_t index, bool upper) const {
    if (index >= size()) return 0;
    return upper ? toUpperUnit((*this)[index]) : (*this)[index];
}

bool String::startsWith(char16_t unit) const {
    return !empty() && front() == unit;
}
bool String::endsWith(char16_t unit) const {
    return !empty() && back() == unit;
}

std::int32_t String::findNoCase(const String& needle, std::size_t start) const {
    // The first test protects the unsigned subtraction from wrapping. With 5 units, start 3 and a
    // needle of 3, only 2 are left and the result is -1.
    if (start > size() || needle.size() > size() - start) return -1;
    // An empty needle matches at start only if a unit stands there; at the very end it is not
    // found.
    if (needle.empty()) return start < size() ? static_cast<std::int32_t>(start) : -1;
    for (std::size_t at = start; at + needle.size() <= size(); ++at) {
        std::size_t i = 0;
        while (i < needle.size() && toUpperUnit((*this)[at + i]) == toUpperUnit(needle[i]))
            ++i;
        if (i == needle.size()) return static_cast<std::int32_t>(at);
    }
    return -1;
}

String operator+(const String& a, const String& b) {
    String result(a);
    result.append(b);
    return result;
}
String operator+(const char16_t* a, const String& b) {
    // -1 has the constructor measure the text, and a null left side counts as empty.
    String result(a, -1);
    result.append(b);
    return result;
}
String operator+(char16_t a, const String& b) {
    String result(1, a);
    result.append(b);
    return result;
}
String operator+(const String& a, const char16_t* b) {
    String result(a);
    result.append(b);
    return result;
}
String operator+(const String& a, char16_t b) {
    String result(a);
    result.push_back(b);
    return result;
}

// Units without a one-unit capital in these ranges come back unchanged; 0xDF, the German sharp s,
// is one.
char16_t toUpperUnit(char16_t unit) {
    const unsigned u = unit;
    auto minus = [](unsigned value, unsigned by) { return static_cast<char16_t>(value - by); };
    if (u < 0x80) return (u >= 'a' && u <= 'z') ? minus(u, 32) : unit;
    if (u == 0xB5) return 0x39C;
    // 0xF7 is the division sign, which sits among the lower-case letters but has no case.
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return minus(u, 32);
    if (u == 0xFF) return 0x178;
    // In these ranges a capital is even and its small letter follows it: 0x101 becomes 0x100.
    if ((u >= 0x100 && u <= 0x12F) || (u >= 0x132 && u <= 0x137) || (u >= 0x14A && u <= 0x177))
        return (u & 1) != 0 ? minus(u, 1) : unit;
    if (u == 0x131) return u'I';
    // Here the parity is the other way round, with capitals on odd values: 0x13A becomes 0x139.
    if ((u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E)) return (u & 1) == 0 ? minus(u, 1) : unit;
    if (u == 0x17F) return u'S';
    if ((u >= 0x3B1 && u <= 0x3C1) || (u >= 0x3C3 && u <= 0x3CB)) return minus(u, 32);
    // Final sigma shares its capital with the ordinary sigma at 0x3C3, so the two match when case
    // is ignored.
    if (u == 0x3C2) return 0x3A3;
    if (u == 0x3AC) return 0x386;
    if (u >= 0x3AD && u <= 0x3AF) return minus(u, 37);
    if (u == 0x3CC) return 0x38C;
    if (u == 0x3CD || u == 0x3CE) return minus(u, 63);
    if (u >= 0x430 && u <= 0x44F) return minus(u, 32);
    if (u >= 0x450 && u <= 0x45F) return minus(u, 80);
    if (u >= 0xFF41 && u <= 0xFF5A) return minus(u, 32);
    return unit;
}

std::int32_t compareStrings(const char16_t* a, const char16_t* b) {
    std::size_t i = 0;
    // Testing only a for the end is enough: if b ends first, the units differ and the loop stops
    // there.
    while (a[i] != 0 && a[i] == b[i])
        ++i;
    return static_cast<std::int32_t>(a[i]) - static_cast<std::int32_t>(b[i]);
}

std::int32_t compareStringsN(const char16_t* a, const char16_t* b, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return static_cast<std::int32_t>(a[i]) - static_cast<std::int32_t>(b[i]);
        if (a[i] == 0) return 0;
    }
    return 0;
}

std::int32_t compareStringsLocale(const char16_t* a, const char16_t* b, bool caseSensitive) {
    // Null on either side yields 1, so it never counts as equal, even to another null.
    if (a == nullptr || b == nullptr) return 1;
    std::int32_t tieBreak = 0;
    std::size_t i = 0;
    for (;; ++i) {
        const char16_t ua = toUpperUnit(a[i]);
        const char16_t ub = toUpperUnit(b[i]);
        // The first difference after folding decides at once and outranks case: "ab" against "AC"
        // gives -1. "ab" against "AB" gives -1 if case counts and 0 if not.
        if (ua != ub) return ua < ub ? -1 : 1;
        if (a[i] == 0 || b[i] == 0) break;
        // Case only decides between texts equal but for case: the lower-case form orders first.
        if (tieBreak == 0 && a[i] != b[i]) tieBreak = a[i] == ua ? 1 : -1;
    }
    return caseSensitive ? tieBreak : 0;
}

std::int32_t compareWithAscii(const char16_t* wide, const char* ascii, bool caseSensitive) {
    auto upper = [](int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    for (std::size_t i = 0;; ++i) {
        const char16_t w = wide[i];
        if (w > 127) return 1;
        int left = w;
        // Bytes from 0x80 up become negative, so they never equal a wide unit that passed the test
        // above, and the wide text orders after them.
        int right = static_cast<signed char>(ascii[i]);
        if (!caseSensitive) {
            left = upper(left);
            right = upper(right);
        }
        if (left != right) return left - right;
        if (w == 0) return 0;
    }
}

// Copies at most capacity - 1 units and terminates the result, except that a zero capacity writes
// nothing at all. "abc" with capacity 3 gives "ab" and 2; the pair D83D DE00 with capacity 2 gives
// an empty string and 0.
std::size_t copyString(char16_t* destination, const char16_t* source, std::size_t capacity) {
    if (capacity == 0) return 0;
    std::size_t n = 0;
    while (n + 1 < capacity && source[n] != 0) {
        destination[n] = source[n];
        ++n;
    }
    // Cut for lack of room: a high surrogate without its partner is dropped rather than left half.
    if (source[n] != 0 && n > 0 && isHighSurrogate(destination[n - 1])) --n;
    destination[n] = 0;
    return n;
}

void WideCharBuffer::resize(std::int32_t n) {
    // An unchanged size keeps the buffer and its contents; any other size discards them, and the
    // new units are uninitialized.
    if (n == count) return;
    if (n < 0) throw std::bad_alloc();
    delete[] units;
    // Cleared before allocating, so that if new throws the buffer is empty instead of pointing at
    // freed memory.
    units = nullptr;
    count = 0;
    if (n != 0) {
        units = new char16_t[static_cast<std::size_t>(n)];
        count = n;
    }
}

} // namespace Zh::Zbl
