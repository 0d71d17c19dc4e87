/*
 * Checks the conversions between the library's UTF-16 String and narrow text, in both directions
 * and by numeric encoding code. Two tables drive the fixed cases: EncodeCase rows are encoded and,
 * where marked, decoded back, while DecodeCase rows start from bytes, malformed ones included.
 * Beside them, a seeded random test stresses UTF-7, a loop walks the byte values of two code
 * pages, and a long text goes through five codes. The tests share no state, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <set>
#include <string>

#include "kv70/platform/String.h"

namespace Zh::Zbl {
namespace {

// One row of the encoding table. The lossy flag and the round trip are separate facts: a lone
// surrogate is written as U+FFFD with the flag false, yet the text cannot come back.
struct EncodeCase {
    const char16_t* text;
    // In the rows below, codes 0, 1 and 3 give Windows-1252 bytes, 2 gives Mac OS Roman, 4 and 7
    // give UTF-8, and 5 gives UTF-7.
    std::int32_t encoding;
    std::string bytes;
    bool lossy;
    bool roundTrips;
    // Printed as the trace of a failure, and also compared in the loop to recognise the row with
    // an inner zero. Rewording that row's text changes the length its String is built with.
    const char* catches;
};

TEST(Encodings, convertBothWaysWithTheLossyFlag) {
    const EncodeCase cases[] = {
        {u"a\u4E2D", 0, "a?", true, false, "a CJK character has no Windows-1252 byte"},
        {u"a\u4E2D", 4, "a\xE4\xB8\xAD", false, true, "UTF-8 writes it as three bytes"},
        {u"\u20AC\u2122\u0081", 0, "\x80\x99\x81", false, true,
         "Windows-1252's upper half, unassigned bytes too"},
        {u"\u00E9\u00FF", 1, "\xE9\xFF", false, true, "the ANSI code page is Windows-1252"},
        {u"\u00E9\u2260\u03C0\uF8FF", 2, "\x8E\xAD\xB9\xF0", false, true, "Mac OS Roman"},
        {u"\u00A4", 2, "?", true, false, "the currency sign is not in Mac OS Roman"},
        {u"\u00E9", 3, "\xE9", false, true, "code 3 is Windows-1252 too"},
        {u"\xD83D\xDE00", 4, "\xF0\x9F\x98\x80", false, true, "a surrogate pair is one four-byte sequence"},
        {u"\xD83D\xDE00", 0, "?", true, false, "a pair is one character: one question mark"},
        {u"a\xD800z", 7, "a\xEF\xBF\xBDz", false, false, "a lone surrogate becomes U+FFFD"},
        {u"a%b", 5, "a%b", false, true, "UTF-7 puts the percent sign back"},
        {u"a+b", 5, "a+-b", false, true, "UTF-7's plus sign"},
        {u"Hi Mom -\u263A-!", 5, "Hi Mom -+Jjo--+ACE-", false, true,
         "RFC 2152's example with closing dashes"},
        {u"\u65E5\u672C\u8A9E", 5, "+ZeVnLIqe-", false, true, "an encoded run of three units"},
        {u"100%", 5, "100%", false, true, "a trailing percent sign"},
        {u"%%", 5, "+ACUAJQ-", false, true, "two signs in one run stay encoded"},
        {u"\u00E9\u00E9\u00FE%x", 5, "+AOkA6QD+ACU-x", false, true,
         "run digits that end in the encoded percent sign are not a lone sign"},
        {u"\u00E9\u00F8\u0094", 5, "+AOkA+ACU-", false, true, "nor are digits inside a run that spell it"},
        {u"+%-", 5, "+-%-", false, true, "a percent sign between a plus sign and a dash"},
        {u"%\u00E9", 5, "+ACUA6Q-", false, true, "a percent sign merged with the unit after it"},
        {u"", 4, "", false, true, "nothing gives nothing"},
        {u"ab\0cd", 4, "ab", false, false, "an inner zero unit ends the text"},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // With -1 the text ends at its first zero unit, which would cut "ab\0cd" before the
        // encoder saw it. That row passes 5, so the zero is inside the String and the encoder has
        // to stop there.
        const String text(c.text, c.catches == std::string("an inner zero unit ends the text") ? 5 : -1);
        // Starts as the opposite of the expected value, so a converter that leaves the flag
        // unwritten fails the check.
        bool lossy = !c.lossy;
        EXPECT_EQ(String::toMultiByte(text, c.encoding, &lossy), c.bytes);
        EXPECT_EQ(lossy, c.lossy);
        EXPECT_EQ(String::toMultiByte(text, c.encoding), c.bytes) << "no flag given, nothing written";
        if (c.roundTrips) {
            EXPECT_EQ(String::fromMultiByte(c.bytes, c.encoding), text);
        }
    }
}

// Random texts weighted towards what UTF-7 treats specially: plus and percent signs, dashes, base64
// digits next to runs, units that go into runs, surrogates. Every one must come back unchanged.
TEST(Encodings, utf7RoundTripsRandomTexts) {
    // The two surrogate halves are drawn independently, so lone and reversed ones turn up beside
    // proper pairs. UTF-7 must carry those unchanged too, unlike UTF-8, which replaces a lone one.
    static constexpr char16_t kUnits[] = {u'+', u'%', u'-', u'A', u'C', u'U', u'a', u'/', u' ', u'!', u'~',
                                          u'\\', u'\u00E9', u'\u00FE', u'\u0094', u'\u263A', u'\xD83D',
                                          u'\xDE00', u'\uFFFF', u'0'};
    // The fixed seed makes a failure repeatable with the same standard library; the distributions
    // may map the generator's output differently in another one.
    std::mt19937 random(7152);
    std::uniform_int_distribution<std::size_t> length(1, 16);
    // The upper bound is inclusive, so without the minus one the index could run past the table.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kUnits) - 1);
    for (int round = 0; round < 20000; ++round) {
        std::u16string units(length(random), u' ');
        for (char16_t& u : units)
            u = kUnits[pick(random)];
        const String text(units);
        const std::string bytes = String::toMultiByte(text, kUtf7);
        ASSERT_EQ(String::fromMultiByte(bytes, kUtf7), text) << bytes;
    }
}

// Decodes 255 bytes to one unit each and encodes them back. The return trip shows that no byte is
// lost, and the set's size shows that no two bytes share a unit.
TEST(Encodings, singleByteCodePagesAreBijections) {
    for (std::int32_t encoding : {0, 2}) {
        SCOPED_TRACE(encoding);
        std::set<char16_t> units;
        // Starts at 1 because the byte travels as a zero-terminated string: a zero byte would make
        // that string empty.
        for (int byte = 1; byte < 256; ++byte) {
            const char narrow[2] = {static_cast<char>(byte), 0};
            const String unit = String::fromMultiByte(narrow, encoding);
            // Has to stop the test on failure, since the next line reads the first unit.
            ASSERT_EQ(unit.size(), 1u);
            units.insert(unit[0]);
            bool lossy = true;
            EXPECT_EQ(String::toMultiByte(unit, encoding, &lossy), std::string(narrow)) << byte;
            EXPECT_FALSE(lossy);
        }
        EXPECT_EQ(units.size(), 255u) << "two bytes decode to one unit";
    }
}

// One row of the decoding table. Both texts are owning strings so that they can hold zeros; rows
// with an inner zero give the length explicitly, as a bare literal would end at it.
struct DecodeCase {
    std::string bytes;
    std::int32_t encoding;
    std::u16string text;
    const char* catches;
};

// With code 4, escapes become bytes before UTF-8 is decoded, so "%c3%a9" gives the single unit
// U+00E9. In "a%41%zz%4" only %41 is replaced: zz are not hex digits, and the last %4 has one
// digit left, so both stay as text.
TEST(Encodings, decodesNarrowTextByItsCode) {
    const DecodeCase cases[] = {
        {"a%41%zz%4", 4, u"aA%zz%4", "escapes need two hex digits inside the view"},
        {"%c3%a9", 4, u"\u00E9", "escaped UTF-8 bytes"},
        {"%41", 7, u"%41", "another code leaves escapes alone"},
        {std::string("ab\0cd", 5), 1, u"ab", "code pages stop at the first zero byte"},
        {std::string("ab\0cd", 5), 4, std::u16string(u"ab\0cd", 5), "code 4 decodes the exact view"},
        {"a%00b", 4, std::u16string(u"a\0b", 3), "an escaped zero is a zero unit"},
        {"\xC3", 4, u"\uFFFD", "a cut sequence"},
        {"\xC0\xAF", 65001, u"\uFFFD\uFFFD", "an overlong form"},
        {"\xED\xA0\x80", 65001, u"\uFFFD\uFFFD\uFFFD", "an encoded surrogate"},
        {"\xF4\x90\x80\x80", -1, u"\uFFFD\uFFFD\uFFFD\uFFFD", "past U+10FFFF; negative codes are UTF-8"},
        {"\x80z", 65001, u"\uFFFDz", "a stray continuation byte"},
        {"+2D3eAA-x", 5, u"\xD83D\xDE00x", "UTF-7 pair"},
        {"a+-b", 5, u"a+b", "UTF-7 plus"},
        {"\xE9", 5, u"\uFFFD", "an eight-bit byte is not UTF-7"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // The view gets its length from the string's size, so bytes after an inner zero reach the
        // decoder and each code decides whether to stop there.
        EXPECT_EQ(String::fromMultiByte(
                      NarrowStringRef(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size())), c.encoding),
                  c.text);
    }
    // A length of 0 means an empty view, not "up to the terminator".
    EXPECT_TRUE(String::fromMultiByte(NarrowStringRef("abc", 0), 4).empty());
    EXPECT_EQ(String::fromMultiByte(NarrowStringRef("abcdef", 3), 0), u"abc") << "never read past the view";
}

TEST(Encodings, utf8ConstructorsAndAsciiPair) {
    EXPECT_TRUE(String(static_cast<const char*>(nullptr), -1).empty());
    EXPECT_TRUE(String("abc", 0).empty());
    EXPECT_EQ(String("h\xC3\xA9!", -1), u"h\u00E9!");
    EXPECT_EQ(String(std::string("a\0b", 3).data(), 3), std::u16string(u"a\0b", 3));
    String kept(u"old");
    // Null leaves the old text in place here, whereas the constructor given null makes an empty
    // string.
    kept.assignUtf8(nullptr, -1);
    EXPECT_EQ(kept, u"old");
    kept.assignUtf8("", -1);
    EXPECT_EQ(kept, u"old") << "a conversion that produces nothing leaves the string";
    kept.assignUtf8("new!", 3);
    EXPECT_EQ(kept, u"new");
    // Stops at the zero although the argument holds three bytes; the constructor with an explicit
    // length, tested above, keeps the zero.
    EXPECT_EQ(String::fromUtf8(std::string("x\0y", 3)), u"x");
    EXPECT_EQ(utf8ToString("\xE2\x82\xAC"), u"\u20AC");
    EXPECT_TRUE(String::toUtf8(String()).empty());
    EXPECT_EQ(String(u"abc").toAscii(), "abc");
    // A unit outside ASCII empties the whole result instead of being replaced. An inner zero does
    // the same on the next line, although fromAscii accepts one.
    EXPECT_TRUE(String(u"a\u00E9").toAscii().empty());
    EXPECT_TRUE(String(u"a\0b", 3).toAscii().empty());
    EXPECT_EQ(String::fromAscii(NarrowStringRef("A\0B", 3)), std::u16string(u"A\0B", 3));
}

// Texts longer than any intermediate buffer convert whole, in every encoding.
TEST(Encodings, convertTextsPastTheScratchBufferSize) {
    String text;
    // Even positions get letters and odd ones U+00E9, so in UTF-7 encoded runs keep opening and
    // closing, and in UTF-8 the 70000 units grow to 105000 bytes.
    for (int i = 0; i < 70000; ++i)
        text.push_back(static_cast<char16_t>(i % 2 == 0 ? u'a' + i % 26 : 0xE9));
    // These codes can all represent both kinds of unit, so the text must come back exactly.
    for (std::int32_t encoding : {0, 2, 4, 5, 65001}) {
        SCOPED_TRACE(encoding);
        const std::string bytes = String::toMultiByte(text, encoding);
        EXPECT_EQ(String::fromMultiByte(bytes, encoding), text);
    }
}

} // namespace
} // namespace Zh::Zbl
