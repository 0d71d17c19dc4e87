/*
 * Checks formatString, which fills the places of a format with typed arguments, and the
 * conversions between String and numbers. Places may be numbered, as in %1%, or in printf style,
 * as in %d. Formats that do not fit their arguments, and those with tabulation directives, must
 * throw FormatError, and a random test demands that a format either works or ends in that
 * exception. The last tests cover toString for floats and String::toLong, which reports both a
 * value and the position where reading stopped.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "kv70/platform/Format.h"

namespace Zh::Zbl {
namespace {

// One format with a single argument. The rows build the FormatArg from an exact type, since that
// decides the output: 4294967295 as uint32_t must print whole, not as -1.
struct FormatCase {
    const char16_t* format;
    FormatArg argument;
    const char16_t* expected;
};

// Width is a minimum and precision rounds: "%2.1f" turns -3.26 into -3.3, already wider than 2. A
// float in a plain %1% gets six significant digits, so 12345678 prints as 1.23457e+07. Narrow
// arguments are not read as UTF-8: the lone byte 0xE9 comes out as U+00E9.
TEST(FormatString, writesEachArgumentKindByItsDirective) {
    const String spaced(u"x y");
    const FormatCase cases[] = {
        {u"%1%", FormatArg(std::uint32_t{4294967295u}), u"4294967295"},
        {u"%1%", FormatArg(std::int32_t{-1}), u"-1"},
        {u"%1%", FormatArg(true), u"1"},
        {u"%1%", FormatArg(false), u"0"},
        {u".part%d", FormatArg(std::int32_t{2}), u".part2"},
        {u"%2.2f s", FormatArg(1.5f), u"1.50 s"},
        {u"%2.1f dB", FormatArg(-3.26f), u"-3.3 dB"},
        {u"%1%", FormatArg(0.1f), u"0.1"},
        {u"%1%", FormatArg(std::uint64_t{18446744073709551615u}), u"18446744073709551615"},
        {u"%1%", FormatArg(std::uint16_t{65535}), u"65535"},
        {u"%1%", FormatArg(spaced), u"x y"},
        {u"[%1%]", FormatArg(u"w\xD83D\xDE00"), u"[w\xD83D\xDE00]"},
        {u"%s!", FormatArg("caf\xE9"), u"caf\u00E9!"},
        {u"100%% %1%", FormatArg(std::int32_t{7}), u"100% 7"},
        {u"%5d|", FormatArg(std::int32_t{42}), u"   42|"},
        {u"%x", FormatArg(std::uint32_t{255}), u"ff"},
        {u"%-6s|", FormatArg("ab"), u"ab    |"},
        {u"%1%", FormatArg(12345678.0f), u"1.23457e+07"},
    };
    for (const FormatCase& c : cases) {
        // The copy into a u16string lets the trace show the format's characters, which a bare
        // char16_t pointer would not.
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.format)));
        EXPECT_EQ(formatString(c.format, c.argument), c.expected);
    }
}

TEST(FormatString, combinesSeveralArguments) {
    EXPECT_EQ(formatString(u"ctrl-%1%-%2%", std::uint32_t{3}, std::uint32_t{4}), u"ctrl-3-4");
    EXPECT_EQ(formatString(u"%s - %s", "Maker", "Product"), u"Maker - Product");
    EXPECT_EQ(formatString(u"%s%s%s", String(u"a"), "b", "c"), u"abc");
    EXPECT_EQ(formatString(u"%1% %2% %3%", std::uint32_t{1}, std::uint16_t{2}, std::uint16_t{3}), u"1 2 3");
    EXPECT_EQ(formatString(u"%1%,%2%,%3%,%4%", std::uint32_t{9}, String(u"a"), String(u"b"), String(u"c")),
              u"9,a,b,c");
    // Numbered places pick arguments by number, not by the order in which they appear.
    EXPECT_EQ(formatString(u"%2% before %1%", String(u"one"), String(u"two")), u"two before one");
    // Only the address of the variable is used inside its own initializer, so nothing
    // unconstructed is read. The printed address can differ between runs, so the test asks only
    // for some text.
    const String pointer = formatString(u"%p", static_cast<const void*>(&pointer));
    EXPECT_FALSE(pointer.empty());
    EXPECT_EQ(formatString(u"%1$s", String(70000, u'x')).size(), 70000u) << "long arguments are never cut";
    EXPECT_EQ(formatString(u"%100000d", std::int32_t{1}).size(), 100000u) << "wide fields are written whole";
}

// A format that asks for more arguments than given is refused: it must never read a missing one.
TEST(FormatString, refusesMismatchedFormats) {
    // The argument count selects one of two calls below: 1 passes one integer, and any other value
    // passes four.
    struct Case {
        const char16_t* format;
        int arguments;
        const char* catches;
    };
    // The tabulation rows are refused for the directive itself, not for a wrong count: "%1% %5t"
    // has a place for its one argument and must still throw.
    const Case cases[] = {
        {u"no place", 1, "an argument without a place"},
        {u"%2%", 1, "a place for a second argument that was not given"},
        {u"%1% %2% %3% %4% %5%", 4, "a fifth place with four arguments"},
        {u"%d %d", 1, "two printf places, one argument"},
        {u"%1", 1, "an unterminated place"},
        {u"%", 1, "a lone percent sign"},
        {nullptr, 1, "no format at all"},
        {u"%1% %T%%", 1, "a tabulation whose fill is a percent sign overruns Boost's directive table"},
        {u"%T%%0 34", 1, "a tabulation filled with a percent sign before an escaped one"},
        {u"%1$T%", 1, "a numbered tabulation"},
        {u"%-10T*", 1, "a tabulation with flags and width"},
        {u"%t", 1, "the space-filled tabulation"},
        {u"%|20t|", 1, "a tabulation between bars"},
        {u"%1% %5t", 1, "a tabulation after a numbered place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // The number of arguments is fixed at compile time, so it cannot come from the table; each
        // supported count needs a call written out.
        if (c.arguments == 1) {
            EXPECT_THROW(formatString(c.format, std::int32_t{1}), FormatError);
        } else {
            EXPECT_THROW(
                formatString(c.format, std::int32_t{1}, std::int32_t{2}, std::int32_t{3}, std::int32_t{4}),
                FormatError);
        }
    }
}

// Random formats built from the characters that directives are made of, percent runs and tabulation
// letters included: each is formatted or refused with FormatError, and (under AddressSanitizer) never
// makes the formatter touch memory past its own.
TEST(FormatString, formatsOrRefusesRandomFormats) {
    // Repeating a character raises its odds: the percent sign fills 5 of the 27 slots, so escapes
    // and directives are frequent.
    static constexpr char16_t kAlphabet[] = u"%%%%%TtT12$|-0.5d sx*lhp9Nq";
    // The minus one leaves out the terminating zero, which would cut a format short if it were
    // drawn.
    constexpr std::size_t kLetters = sizeof kAlphabet / sizeof kAlphabet[0] - 1;
    std::mt19937 random(20240527);
    // Length 0 is included, so the empty format is tried as well.
    std::uniform_int_distribution<std::size_t> length(0, 12);
    std::uniform_int_distribution<std::size_t> letter(0, kLetters - 1);
    const String text(u"abc");
    int formatted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::u16string format(length(random), u' ');
        for (char16_t& c : format)
            c = kAlphabet[letter(random)];
        // Only FormatError counts as a refusal. Any other exception leaves the loop and fails the
        // test.
        try {
            formatString(format.c_str(), std::int32_t{42}, text);
            ++formatted;
        } catch (const FormatError&) {
        }
    }
    EXPECT_GT(formatted, 0) << "the alphabet must also make formats that work";
}

TEST(ToString, writesFloatsAsShortestGeneralNotation) {
    struct Case {
        float value;
        const char16_t* text;
    };
    // Values keep six significant digits and change to an exponent at the edges: 123456 stays
    // plain while 1234567 becomes 1.23457e+06, and 0.0001 stays plain while 0.00001 becomes 1e-05.
    const Case cases[] = {{0.5f, u"0.5"},       {100.0f, u"100"},      {1234567.0f, u"1.23457e+06"},
                          {0.0001f, u"0.0001"}, {0.00001f, u"1e-05"},  {-2.25f, u"-2.25"},
                          {0.0f, u"0"},         {123456.0f, u"123456"}};
    for (const Case& c : cases)
        EXPECT_EQ(toString(c.value), c.text) << c.value;
}

// The position is the index just after the last digit read, or -1 on failure, when the value must
// be 0. For "  -7x" it is 4: two spaces, the sign and one digit, with the x left unread.
struct LongCase {
    const char16_t* text;
    std::int32_t value;
    std::int32_t position;
};
// Text after the digits is accepted, but a sign alone, digits outside ASCII and numbers beyond 32
// bits fail. The smallest value is written as -2147483647 - 1 because 2147483648 does not fit an
// int before the minus applies.
constexpr LongCase kLongs[] = {
    {u"42", 42, 2},
    {u"  -7x", -7, 4},
    {u"x", 0, -1},
    {u"99999999999", 0, -1},
    {u"\u0661\u0662", 0, -1},
    {u"", 0, -1},
    {u"2147483647", 2147483647, 10},
    {u"-2147483648", -2147483647 - 1, 11},
    {u"2147483648", 0, -1},
    {u"+5", 5, 2},
    {u"-", 0, -1},
    {u"\t\n12 3", 12, 4},
};

TEST(StringToLong, readsASignedDecimalAfterWhiteSpace) {
    for (const LongCase& c : kLongs) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.text)));
        // Starts at a value that no row expects, so a failing call must really store 0.
        std::int32_t value = 99;
        EXPECT_EQ(String(c.text, -1).toLong(&value), c.position);
        EXPECT_EQ(value, c.value);
    }
    std::int32_t value = 99;
    // Reading starts at index 2 and skips the space there. The returned 5 counts from the
    // beginning of the text, not from the start index.
    EXPECT_EQ(String(u"ab 12").toLong(&value, 2), 5);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(String(u"ab").toLong(&value, 3), -1) << "a start beyond the text fails";
    // The 12 from the previous call must be overwritten: a start beyond the text also stores 0.
    EXPECT_EQ(value, 0);
}

} // namespace
} // namespace Zh::Zbl
