#pragma once

#include <cstdint>
#include <string>

namespace Zh::Zbl {

class String;

/** A non-owning view of wide (UTF-16) text; valid while what it points at is unchanged. */
struct StringRef {
    StringRef(const char16_t* zeroTerminated); // must not be null
    StringRef(const String& string);
    StringRef(const char16_t* units, std::int32_t count) : text(units), length(count) {}
    const char16_t* text;
    std::int32_t length;
};

/** A non-owning view of narrow text (bytes with a length). */
struct NarrowStringRef {
    NarrowStringRef(const std::string& string);
    NarrowStringRef(const char* zeroTerminated); // null views nothing
    NarrowStringRef(const char* bytes, std::int32_t count) : text(bytes), length(count) {}
    const char* text;
    std::int32_t length;
};

/** Narrow-text encodings at the border (see String::toMultiByte). Any code outside 0..5 is plain UTF-8. */
enum EncodingCode : std::int32_t {
    kWindows1252 = 0,
    kAnsiCodePage = 1,      // Windows-1252 here
    kMacintoshCodePage = 2, // Mac OS Roman here
    kWindows1252Resource = 3,
    kUtf8Escaped = 4, // reading resolves percent escapes first
    kUtf7 = 5,        // writing writes a percent sign that stands alone as itself
    kUtf8 = 65001,
};

/** The text type of every KV 70 library: UTF-16 code units with value semantics, compared unit by unit as
    unsigned numbers. Units are not interpreted: a surrogate pair counts as two. Used by one thread at a time.
 */
class String : public std::u16string {
public:
    using std::u16string::basic_string;
    String() = default;
    String(const std::u16string& other) : std::u16string(other) {}
    String(std::u16string&& other) noexcept : std::u16string(std::move(other)) {}
    /** Null gives an empty string; length -1 reads up to the first zero unit. Another negative length throws
        std::length_error. */
    String(const char16_t* text, std::int32_t length);
    /** UTF-8 bytes; null gives an empty string; -1 reads up to the first zero byte. */
    String(const char* utf8, std::int32_t length);

    String left(std::size_t n) const;
    String& truncate(std::size_t n);
    String& removeLeft(std::size_t n);
    String& replaceAll(char16_t from, char16_t to);
    String& appendChar(char16_t unit); // a zero unit is ignored
    char16_t charAt(std::size_t index, bool upper) const;
    bool startsWith(char16_t unit) const;
    bool endsWith(char16_t unit) const;
    /** First case-blind match at or after start, or -1; start must not exceed the length. */
    std::int32_t findNoCase(const String& needle, std::size_t start) const;

    // Encodings at the border.
    static std::string toMultiByte(StringRef text, std::int32_t encoding, bool* lossy = nullptr);
    static std::string toUtf8(StringRef text);
    static String fromMultiByte(NarrowStringRef text, std::int32_t encoding);
    static String fromUtf8(NarrowStringRef text);
    /** Null leaves the string unchanged, and so does a conversion that produces nothing. */
    String& assignUtf8(const char* utf8, std::int32_t length);
    static String fromAscii(NarrowStringRef text);
    std::string toAscii() const; // empty when any unit lies outside 1..127

    /** Reads an optionally signed decimal int32 after white space: the position after it, or -1 (result 0).
     */
    std::int32_t toLong(std::int32_t* result, std::size_t start = 0) const;
};

String operator+(const String& a, const String& b);
String operator+(const char16_t* a, const String& b);
String operator+(char16_t a, const String& b);
String operator+(const String& a, const char16_t* b);
String operator+(const String& a, char16_t b);

String utf8ToString(NarrowStringRef text);

/** The simple per-unit upper-case mapping (Latin, Greek, Cyrillic); other units stay as they are. */
char16_t toUpperUnit(char16_t unit);

std::int32_t compareStrings(const char16_t* a, const char16_t* b);
std::int32_t compareStringsN(const char16_t* a, const char16_t* b, std::int32_t n);
/** -1, 0 or 1: letters before their case, then case (lower first) only when caseSensitive; 1 for null. */
std::int32_t compareStringsLocale(const char16_t* a, const char16_t* b, bool caseSensitive);
std::int32_t compareWithAscii(const char16_t* wide, const char* ascii, bool caseSensitive);
/** Copies and zero-terminates, never more than capacity units (capacity at least 1), never half a surrogate
    pair; answers the units kept. */
std::size_t copyString(char16_t* destination, const char16_t* source, std::size_t capacity);

/** An owned array of units for system calls; resizing loses the content. */
class WideCharBuffer {
public:
    WideCharBuffer() = default;
    WideCharBuffer(const WideCharBuffer&) = delete;
    WideCharBuffer& operator=(const WideCharBuffer&) = delete;
    ~WideCharBuffer() { delete[] units; }
    void resize(std::int32_t n); // a negative n throws std::bad_alloc
    char16_t* data() { return units; }
    std::int32_t size() const { return count; }

private:
    char16_t* units = nullptr;
    std::int32_t count = 0;
};

} // namespace Zh::Zbl
