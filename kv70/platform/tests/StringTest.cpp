/*
 * Pins down the observable results of the string class, its comparison and copy functions, and the
 * wide character buffer. The tests share no state: each builds its own strings, and where many
 * inputs follow one rule a table of cases is walked in a loop. The edges get the most attention,
 * such as null sources, counts past the end, zero units inside a text, and surrogate pairs at a
 * cut.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "kv70/platform/String.h"

namespace Zh::Zbl {
namespace {

TEST(String, constructsFromUnitsWithAnExplicitOrCountedLength) {
    // A null source gives an empty string even with a count of five, so the count must not lead to
    // a read.
    EXPECT_TRUE(String(static_cast<const char16_t*>(nullptr), 5).empty());
    EXPECT_TRUE(String(u"abc", 0).empty());
    // A length of -1 means measuring up to the first zero unit, so two units remain here; -2 has
    // no such meaning and throws.
    EXPECT_EQ(String(u"ab\0cd", -1), u"ab");
    const String inner(u"ab\0cd", 5);
    EXPECT_EQ(inner.size(), 5u) << "an explicit length keeps an inner zero unit";
    EXPECT_EQ(String::toUtf8(inner), "ab") << "a conversion stops at the inner zero";
    EXPECT_THROW(String(u"abc", -2), std::length_error);
}

TEST(String, cutsAndEditsWithPastTheEndRules) {
    const String ab(u"ab");
    EXPECT_EQ(ab.left(3), u"ab");
    EXPECT_EQ(ab.left(0), u"");
    EXPECT_EQ(ab.left(1), u"a");
    EXPECT_EQ(String(u"abc").truncate(0), u"");
    EXPECT_EQ(String(u"abc").truncate(5), u"abc");
    EXPECT_EQ(String(u"abc").truncate(2), u"ab");
    EXPECT_EQ(String(u"abc").removeLeft(5), u"");
    EXPECT_EQ(String(u"abc").removeLeft(1), u"bc");
    EXPECT_EQ(String(u"abc").removeLeft(0), u"abc");
    EXPECT_EQ(String(u"banana").replaceAll(u'a', u'a'), u"banana");
    EXPECT_EQ(String(u"banana").replaceAll(u'a', u'o'), u"bonono");
    // The appended zero must not be stored, or it would sit between b and c and the text would
    // differ from u"abc".
    EXPECT_EQ(String(u"ab").appendChar(0).appendChar(u'c'), u"abc");
    EXPECT_FALSE(String().startsWith(u'a'));
    EXPECT_FALSE(String().endsWith(u'a'));
    EXPECT_TRUE(ab.startsWith(u'a'));
    EXPECT_TRUE(ab.endsWith(u'b'));
    EXPECT_EQ(String(u"x") + String(u"y") + u"z" + u'!', u"xyz!");
    EXPECT_EQ(u'<' + String(u"a"), u"<a");
}

TEST(String, upperCasesSingleUnits) {
    const String text(u"abc");
    // Index 5 lies past the three units, and the answer is a zero unit rather than a failure.
    EXPECT_EQ(text.charAt(5, true), 0);
    EXPECT_EQ(text.charAt(1, true), u'B');
    EXPECT_EQ(text.charAt(1, false), u'b');
    EXPECT_EQ(String(u"ä").charAt(0, true), u'Ä');
    struct Case {
        char16_t lower;
        char16_t upper;
    };
    // The division sign U+00F7 sits among the Latin-1 small letters, so subtracting 0x20 from it
    // blindly would give the multiplication sign. The sharp s has no upper case form in a single
    // unit here and stays as it is.
    const Case cases[] = {{u'ÿ', u'Ÿ'}, {u'ž', u'Ž'}, {u'ł', u'Ł'}, {u'ω', u'Ω'}, {u'ς', u'Σ'},
                          {u'я', u'Я'}, {u'ё', u'Ё'}, {u'÷', u'÷'}, {u'1', u'1'}, {u'ß', u'ß'}};
    for (const Case& c : cases)
        EXPECT_EQ(toUpperUnit(c.lower), c.upper) << static_cast<int>(c.lower);
}

struct FindCase {
    const char16_t* haystack;
    const char16_t* needle;
    std::size_t start;
    std::int32_t found;
};
// Starting at 7 in "Hello world" skips the w at index 6, hence -1. An empty needle is found at the
// start position itself, but only while that lies inside the text: 2 works in "abc", 3 does not.
constexpr FindCase kFinds[] = {
    {u"Hello world", u"WORLD", 0, 6},
    {u"Hello world", u"WORLD", 7, -1},
    {u"abc", u"", 2, 2},
    {u"abc", u"", 3, -1},
    {u"abc", u"abcd", 0, -1},
    {u"ÄÖÜ", u"öü", 0, 1},
    {u"aaa", u"AA", 1, 1},
};

TEST(String, findsCaseBlind) {
    for (const FindCase& c : kFinds) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.haystack)) + " from " + std::to_string(c.start));
        EXPECT_EQ(String(c.haystack, -1).findNoCase(String(c.needle, -1), c.start), c.found);
    }
}

TEST(String, comparesUnitByUnit) {
    EXPECT_EQ(compareStrings(u"abc", u"abc"), 0);
    EXPECT_EQ(compareStrings(u"abd", u"abc"), 1);
    // The result is the difference of the first unequal units, not just a sign: the shorter text
    // supplies its final zero, giving 0 - 'c'.
    EXPECT_EQ(compareStrings(u"ab", u"abc"), -u'c');
    EXPECT_GT(compareStrings(u"\xFFFF", u"a"), 0) << "units compare unsigned";
    EXPECT_EQ(compareStringsN(u"abcx", u"abcy", 3), 0);
    EXPECT_EQ(compareStringsN(u"abcx", u"abcy", 0), 0);
    EXPECT_EQ(compareStringsN(u"ab", u"ab", 10), 0) << "stops at the common end";
    EXPECT_LT(String(u"ab"), String(u"abc"));
    EXPECT_LT(String(u"a"), String(u"\xE9"));
}

TEST(String, comparesByCollationWithOptionalCase) {
    EXPECT_EQ(compareStringsLocale(nullptr, u"a", true), 1);
    EXPECT_EQ(compareStringsLocale(u"abc", u"ABC", false), 0);
    EXPECT_EQ(compareStringsLocale(u"abc", u"ABC", true), -1) << "lower case first when case counts";
    EXPECT_EQ(compareStringsLocale(u"b", u"A", true), 1) << "letters decide before case";
    EXPECT_EQ(compareStringsLocale(u"a", u"ab", false), -1);
    EXPECT_EQ(compareWithAscii(u"abc", "ABC", false), 0);
    EXPECT_GT(compareWithAscii(u"abc", "ABC", true), 0);
    EXPECT_EQ(compareWithAscii(u"é", "e", false), 1);
    // As a signed byte 0xE9 is -23, so the expected difference is 97 + 23 = 120.
    EXPECT_EQ(compareWithAscii(u"a", "\xE9", true), 'a' - static_cast<signed char>('\xE9'))
        << "the narrow byte is signed";
    EXPECT_LT(compareWithAscii(u"ab", "abc", true), 0);
}

// Every cut point of a text with a surrogate pair: the copy never writes past capacity, always terminates,
// and never ends in half a pair.
TEST(String, copyStringCutsAtEveryCapacityWithoutHalfPairs) {
    // The literal is split because a hex escape takes every hex digit that follows, and the c
    // would become part of \xDE00.
    const char16_t source[] = u"ab\xD83D\xDE00"
                              u"c"; // a, b, U+1F600, c
    struct Case {
        std::size_t capacity;
        std::size_t kept;
    };
    // The capacity includes the terminator. With 4 there is room for three units, but the third
    // would be half of the pair, so two are kept; with 5 the whole pair fits and four are kept.
    const Case cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 4}, {6, 5}, {7, 5}, {20, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        // Four extra units filled with a marker lie behind the capacity, so a write past it
        // changes one of them.
        std::vector<char16_t> buffer(c.capacity + 4, u'#');
        EXPECT_EQ(copyString(buffer.data(), source, c.capacity), c.kept);
        EXPECT_EQ(buffer[c.kept], 0);
        EXPECT_EQ(std::u16string(buffer.data(), c.kept), std::u16string(source, c.kept));
        for (std::size_t i = c.capacity; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], u'#') << "written past " << i;
    }
    char16_t small[3];
    EXPECT_EQ(copyString(small, u"abcd", 3), 2u);
    EXPECT_EQ(std::u16string(small), u"ab");
    // After the a only one place is left beside the terminator, so the pair is dropped whole.
    EXPECT_EQ(copyString(small, u"a\xD800\xDC00", 3), 1u);
    EXPECT_EQ(copyString(small, u"", 3), 0u);
    EXPECT_EQ(small[0], 0);
}

TEST(WideCharBuffer, keepsContentOnlyForTheSameCount) {
    WideCharBuffer buffer;
    buffer.resize(4);
    buffer.data()[0] = u'x';
    buffer.resize(4);
    EXPECT_EQ(buffer.data()[0], u'x');
    buffer.resize(8);
    EXPECT_EQ(buffer.size(), 8);
    buffer.resize(0);
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.size(), 0);
    EXPECT_THROW(buffer.resize(-1), std::bad_alloc);
}

} // namespace
} // namespace Zh::Zbl
