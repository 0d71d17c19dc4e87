/*
 * Pins the exact texts given by the number, level, note and name formatters and the results of the
 * string helpers beside them. Plain printf formats are compared with snprintf itself over a grid
 * of formats and values; the other tests mostly loop over tables of inputs and expected results.
 * Many rows sit just either side of a limit where a decimal or a sign goes. The snprintf
 * comparison needs the "C" locale, while the last test runs under a comma locale to show that the
 * formatters keep their point.
 */
#include "dravenlit/core/ValueFormatting.h"
#include "platform/testing/CommaLocale.h"


#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

/** printf in the "C" locale, with the leading sign of an all-zero text dropped as formatNumber does. */
std::string printfOracle(double x, const char* format) {
    // The longest text in this file is -1e300 under "%.10f": a sign, 301 digits, the point and 10
    // decimals make 313 characters, so nothing is cut.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, x);
    std::string text = buffer;
    if (text.find_first_of("123456789") == std::string::npos) {
        // Padding stays when the sign goes: -0.0 under "%8.2f" keeps its three spaces and becomes
        // seven characters wide instead of eight. In "%%%.1f" the text starts with a percent sign,
        // so the minus behind it stays.
        const std::size_t first = text.find_first_not_of(' ');
        if (first != std::string::npos && (text[first] == '+' || text[first] == '-')) text.erase(first, 1);
    }
    return text;
}

} // namespace

TEST(ValueFormatting, formatNumberPrintsPlainFormatsAsPrintfDoes) {
    const char* formats[] = {"%.3f",  "%.0f",    "%+.2f",  "%8.2f", "%-8.1f|", "%08.2f", "%+08.1f",
                             "% .1f", "%e",      "%.2E",   "%g",    "%.3g",    "%G",     "%#.0f",
                             "%#.0e", "%.1f dB", "%%%.1f", "%lf",   "%.10f",   "%.1f%%"};
    // 2.5, 3.5 and 0.125 are exact in binary and so are true ties under "%.0f" or "%.2f"; 99999.5
    // carries into a sixth digit under "%.0f".
    const double values[] = {0.0,   -0.0,   1.5,      -1.25,  0.125,  2.5,     3.5,  1e-5,   123456789.123,
                             1e300, -1e300, -3.14159, 9.9995, 0.0001, -0.0001, 1e21, 99999.5};
    for (const char* format : formats)
        for (const double x : values) {
            // Seventeen significant digits tell any two doubles apart, but the oracle drops the
            // sign of zero, so 0.0 and -0.0 both read "0" in the trace.
            SCOPED_TRACE(std::string(format) + " of " + printfOracle(x, "%.17g"));
            EXPECT_EQ(formatNumber(x, format), printfOracle(x, format));
        }
}

TEST(ValueFormatting, formatNumberHandlesStarFormatsInfinitiesAndBadFormats) {
    struct Case {
        double x;
        const char* format;
        const char* expected;
        // Names the rule that the row guards; it is printed as the trace when the row fails.
        const char* catches;
    };
    // The number after the star is the count of decimals below 10, and one goes for each further
    // digit before the point until none is left. The limits lie half a unit early: 9.9996 with
    // three decimals would print as 10.000, so it takes two and gives "10.00". Refused formats
    // fall back to three decimals, hence "1.500".
    const Case cases[] = {
        {999.96, "*3f", "1000", "a rounding carry drops the last decimal"},
        {999.9, "*3f", "999.9", "one decimal below 999.95"},
        {9.9994, "*3f", "9.999", "three decimals below 9.9995"},
        {9.9996, "*3f", "10.00", "the half-unit margin"},
        {99.996, "*3f", "100.0", "two steps down at once"},
        {12345.0, "*3f", "12345", "no decimals above 999.95"},
        {-5.5, "*3f", "-5.500", "the magnitude decides, not the signed value"},
        {5.0, "*+2f", "+5.00", "the plus after the star"},
        {50.0, "*+2f", "+50.0", "two significant decimals with the sign"},
        {0.004, "*2f", "0.00", "N = 2 uses its own step"},
        {-0.0001, "*+2f", "0.00", "an all-zero text loses its sign"},
        {-0.0001, "%.2f", "0.00", "an all-zero text loses its minus"},
        {0.0, "%+.1f", "0.0", "an all-zero text loses its plus"},
        {kInfinity, "%.2f", "INF", "positive infinity"},
        {-kInfinity, "%.2f", "-INF", "negative infinity"},
        {std::nan(""), "*3f", "-INF", "not a number"},
        {1.5, "%d", "1.500", "a non-floating conversion never reads a missing argument"},
        {1.5, "%s", "1.500", "a string conversion never reads a missing argument"},
        {1.5, "%.2f %.2f", "1.500", "a second conversion never reads a missing argument"},
        {1.5, "%.500f", "1.500", "a precision beyond 100"},
        {1.5, "%#g", "1.500", "'#' with g is refused"},
        {1.5, "%", "1.500", "a lone percent sign"},
        {1.5, "abc", "abc", "literal text only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(formatNumber(c.x, c.format), c.expected);
    }
}

TEST(ValueFormatting, formatDecibelsShowsMinusInfinityBelowTheFloor) {
    struct Case {
        float x;
        int decimals;
        // Style 1 takes the decimals literally. Style 0 takes them as the count below 10, so with
        // 2 decimals 31.4159 prints as "+31.4". A negative count acts as 0.
        int style;
        const char* expected;
        const char* catches;
    };
    // The floor lies between -179.91 and -179.89, and NaN is treated as below it. -0.001 would
    // print as "-0.00", an all-zero text, so its sign goes.
    const Case cases[] = {
        {-180.0f, 2, 1, "-INF", "the silence level"},
        {-179.91f, 2, 1, "-INF", "just below the floor"},
        {-179.89f, 2, 1, "-179.89", "just above the floor"},
        {std::nanf(""), 2, 1, "-INF", "not a number"},
        {0.0f, 2, 1, "0.00", "zero has no sign"},
        {-0.001f, 2, 1, "0.00", "a negative that prints as zero has no sign"},
        {6.0206f, 2, 1, "+6.02", "a positive gain shows its plus"},
        {-3.5f, 1, 1, "-3.5", "the decimals are honoured"},
        {3.14159f, 2, 0, "+3.14", "style 0 counts significant decimals"},
        {31.4159f, 2, 0, "+31.4", "style 0 drops a decimal past 10"},
        {1.5f, -3, 1, "+2", "negative decimals print none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(formatDecibels(c.x, c.decimals, c.style), c.expected);
    }
}

TEST(ValueFormatting, formatLevelValueRoundsTowardItsModeAndDropsDecimalsAsTheLevelGrows) {
    struct Case {
        float x;
        // True rounds toward minus infinity, false toward plus infinity. For a negative level true
        // therefore gives the larger magnitude.
        bool floorMode;
        int decimals;
        int style;
        const char* expected;
        const char* catches;
    };
    // Style 0 rounds twice, first at the full decimals and then at the reduced ones. -12.345 goes
    // up to -12.34 and then -12.3, or down to -12.35 and then -12.4. 123.456 goes up to 123.5 and
    // then 124, although the nearest integer is 123.
    const Case cases[] = {
        {-12.345f, false, 2, 0, "-12.3", "rounded up, then one decimal less past 10"},
        {-12.345f, true, 2, 0, "-12.4", "rounded down at each pass"},
        {-12.345f, false, 2, 1, "-12.34", "style 1 keeps the decimals"},
        {3.14159f, true, 2, 0, "+3.14", "below 10 keeps both decimals"},
        {123.456f, false, 1, 0, "+124", "past 100 the last decimal goes and the rest rounds up"},
        {-200.0f, false, 1, 0, "-INF", "below the floor"},
        {std::numeric_limits<float>::infinity(), false, 1, 0, "INF", "beyond any integer stays unrounded"},
        {std::nanf(""), true, 1, 0, "-INF", "not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(formatLevelValue(c.x, c.floorMode, c.decimals, c.style), c.expected);
    }
}

TEST(ValueFormatting, formatFiveDigitsKeepsFiveDigits) {
    struct Case {
        float x;
        const char* expected;
    };
    // The pairs straddle the points where a decimal goes. 99.9996 with three decimals would round
    // to 100.000, six digits, so it prints with two as "100.00"; 999.996 and 9999.96 step down in
    // the same way.
    const Case cases[] = {
        {12.3456f, "12.346"}, {99.9994f, "99.999"}, {99.9996f, "100.00"}, {440.0f, "440.00"},
        {999.994f, "999.99"}, {999.996f, "1000.0"}, {1000.0f, "1000.0"},  {9999.94f, "9999.9"},
        {9999.96f, "10000"},  {20000.0f, "20000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatFiveDigits(c.x), c.expected) << c.x;
}

TEST(ValueFormatting, formatNoteNameRoundsAndTruncatesTheOctave) {
    struct Case {
        float note;
        const char* expected;
        const char* catches;
    };
    // The octave is note / 12 - 1 with the quotient cut toward zero, so -1 and 0 share octave -1,
    // and -13 / 12 = -1 gives octave -2. The name index wraps instead: -1 and -13 both land on 11,
    // B. 3.0e10 does not fit a 32-bit integer and, like NaN, gives an empty text.
    const Case cases[] = {
        {69.0f, "A4", "the reference"},
        {60.0f, "C4", "middle C"},
        {0.0f, "C-1", "the lowest MIDI note"},
        {127.0f, "G9", "the highest MIDI note"},
        {-1.0f, "B-1", "the octave division truncates toward zero"},
        {-13.0f, "B-2", "a negative name index wraps"},
        {60.5f, "C#4", "a half rounds away from zero"},
        {-0.5f, "B-1", "a negative half rounds away from zero"},
        {59.4f, "B3", "rounded to the nearest note"},
        {std::nanf(""), "", "not a number has no name"},
        {3.0e10f, "", "a note beyond any name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(formatNoteName(c.note), c.expected);
    }
}

TEST(ValueFormatting, formatNoteWithCentsShowsSignedTwoDigitCents) {
    // The argument is the base-2 logarithm of the frequency, so 1 is an octave. Near 440 Hz a
    // float resolves about 0.001 cents, too fine to disturb the whole cents expected here.
    const auto log2Of = [](double hertz) { return static_cast<float>(std::log2(hertz)); };
    const auto cents = [](double c) { return 440.0 * std::exp2(c / 1200.0); };
    EXPECT_EQ(formatNoteWithCents(log2Of(440.0)), "A4 +00");
    EXPECT_EQ(formatNoteWithCents(log2Of(cents(20.0))), "A4 +20");
    EXPECT_EQ(formatNoteWithCents(log2Of(cents(-5.0))), "A4 -05");
    // 145 cents are 1.45 semitones: the nearest note is one semitone up, and 45 cents remain.
    EXPECT_EQ(formatNoteWithCents(log2Of(cents(145.0))), "A#4 +45");
    EXPECT_EQ(formatNoteWithCents(log2Of(261.6256)), "C4 +00");
    EXPECT_EQ(formatNoteWithCents(std::nanf("")), "");
}

TEST(ValueFormatting, abbreviateNameShortensStepByStep) {
    struct Case {
        const char* name;
        // Counted in bytes, not characters: the last row's three letters take two bytes each, and
        // a cut at 3 would split the second.
        int maxLength;
        const char* expected;
        const char* catches;
    };
    // "Compensation" without its later vowels is "Cmpnstn"; behind the initials "OG" that makes
    // nine characters, and the final cut to 8 leaves "OGCmpnst".
    const Case cases[] = {
        {"Band 3 Frequency", 8, "B3Freq", "initials stop as soon as the text fits"},
        {"Output Gain Compensation", 8, "OGCmpnst", "vowels dropped from the last word"},
        {"Band 1 Gain", 4, "1Gn", "a letter before a digit goes"},
        {"High Shelf", 3, "HS", "High and the filter word contract"},
        {"Low Cut Frequency", 8, "LC Freq", "each replacement step runs while the text is too long"},
        {"Threshold", 4, "Thrs", "a single word keeps its consonants"},
        {"Attack Time", 4, "ATm", "the dynamics words contract before the initials"},
        {"EQ Band", 3, "EQB", "capitals after the first letter stay in the initials"},
        {"X1 Very Long Parameter", 5, "1VLPr", "digits after the first letter stay; the letter then goes"},
        {"A1bcdefg", 3, "1bc", "a single word losing its first letter has no initials to shorten"},
        {"Output Gain Compensation", 0, "Output Gain Compensation", "0 keeps the text"},
        {"Output Gain Compensation", -1, "Output Gain Compensation", "a negative length keeps the text"},
        {"Gain", 8, "Gain", "a text that fits stays"},
        {"\xC3\x84\xC3\x96\xC3\x9C", 3, "\xC3\x84", "never cut inside a character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(abbreviateName(c.name, c.maxLength), c.expected);
    }
}

TEST(ValueFormatting, splitCommaListKeepsEveryPieceUntrimmed) {
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    // A text with n commas gives n + 1 pieces, so even the empty text gives one empty piece.
    const Case cases[] = {
        {"Disabled,Enabled", {"Disabled", "Enabled"}},
        {"", {""}},
        {"a,", {"a", ""}},
        {",,", {"", "", ""}},
        {" a , b", {" a ", " b"}},
    };
    for (const Case& c : cases) {
        // The old entry must be gone afterwards: the list is replaced, not appended to.
        std::vector<std::string> list{"left over"};
        splitCommaList(c.text, list);
        EXPECT_EQ(list, c.expected) << '"' << c.text << '"';
    }
}

TEST(ValueFormatting, replaceAllContinuesBehindTheInsertedText) {
    EXPECT_EQ(replaceAll("1,5,0", ",", "."), "1.5.0");
    EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa") << "an insertion that holds the pattern loops forever";
    // The two matches touch, so the search must resume directly behind the first insertion to find
    // the second.
    EXPECT_EQ(replaceAll("High High Gain", "High ", "Hi"), "HiHiGain");
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc") << "an empty pattern replaces nothing";
}

TEST(ValueFormatting, compareNoCaseOrdersIgnoringAsciiCase) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // The results are compared as exact values, so -1, 0 and 1 are required, not just the sign. By
    // raw ASCII codes "a" would sort after "B"; a text that is a prefix of the other comes first.
    const Case cases[] = {
        {"kHz", "KHZ", 0}, {"a", "B", -1}, {"B", "a", 1}, {"ab", "ABC", -1}, {"abc", "AB", 1}, {"", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareNoCase(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

TEST(ValueFormatting, printsWithAPointUnderACommaLocale) {
    // A named object, so that it lasts through all the checks below.
    const platform::testing::CommaLocale comma;
    if (!comma.isActive()) GTEST_SKIP() << "no locale with a comma decimal mark is installed";
    char native[32];
    std::snprintf(native, sizeof native, "%.2f", 1.5);
    // Without this check the rest could pass under a point locale and prove nothing.
    ASSERT_STREQ(native, "1,50") << "the comma locale is in force";
    EXPECT_EQ(formatNumber(1.5, "%.2f"), "1.50");
    EXPECT_EQ(formatNumber(1234.5678, "*3f"), "1235");
    EXPECT_EQ(formatDecibels(-3.25f, 2, 1), "-3.25");
    EXPECT_EQ(formatFiveDigits(1500.0f), "1500.0");
    EXPECT_EQ(formatLevelValue(-12.345f, false, 2, 0), "-12.3");
}
