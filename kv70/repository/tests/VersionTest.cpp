/*
 * Checks how version texts are parsed, shown and stored. Parsing collects up to four numbers and
 * stops at what it cannot use, without reporting an error. Storing writes the word 1 and then the
 * four-number text, so reading back goes through text as well. The read tests also fix that a
 * refused record leaves the object and the rest of the stream alone.
 */
#include <gtest/gtest.h>

#include "ImageBytes.h"
#include "kv70/repository/Version.h"

namespace Zh::MELO {
namespace {

using namespace image_test;

struct ParseCase {
    std::u16string text;
    std::uint32_t major, minor, patch, build, hasBuild;
    // Printed as the trace when a case fails, so it names the rule at stake.
    const char* catches;
};

TEST(Version, parsesTheNumbersItFindsByTheLenientGrammar) {
    const ParseCase cases[] = {
        {u"1.4.0", 1, 4, 0, 0, 0, "three numbers have no build"},
        {u"1.4.0.123", 1, 4, 0, 123, 1, "a fourth number is the build"},
        {u"1.4.0 (R123)", 1, 4, 0, 123, 1, "the tag's number is collected like the others"},
        {u"1.2.3.4.5", 1, 2, 3, 4, 1, "numbers after the fourth are ignored"},
        {u"  2-0_1", 2, 0, 1, 0, 0, "leading blanks, '-' and '_' separate"},
        {u"007.08", 7, 8, 0, 0, 0, "leading zeros"},
        {u"", 0, 0, 0, 0, 0, "an empty text"},
        {u"abc", 0, 0, 0, 0, 0, "no number at the start"},
        {u"(C5)", 0, 0, 0, 0, 0, "a tag needs a number before it"},
        {u"1.4294967296", 1, 0, 0, 0, 0, "an oversized number does not match and gives its separator back"},
        {u"4294967295", 4294967295u, 0, 0, 0, 0, "the largest number matches"},
        {u"3.x", 3, 0, 0, 0, 0, "the first character that fits nowhere ends the numbers"},
        {u"1/2 3", 1, 2, 3, 0, 0, "'/' and a blank separate"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.catches);
        Version version;
        // A leftover build shows that parse resets fields the text does not mention; "1.4.0" must
        // end with build 0, not 99.
        version.build = 99;
        version.parse(c.text);
        EXPECT_EQ(version.major, c.major);
        EXPECT_EQ(version.minor, c.minor);
        EXPECT_EQ(version.patch, c.patch);
        EXPECT_EQ(version.build, c.build);
        EXPECT_EQ(version.hasBuild, c.hasBuild);
    }
}

TEST(Version, showsAsManyNumbersAsTheCountAsks) {
    Version version;
    version.parse(u"1.4.0");
    EXPECT_EQ(version.toText(), u"1.4.0.0");
    Version two;
    two.major = 2;
    two.minor = 5;
    // Numbers beyond the count are dropped even when set, so the 5 disappears; missing ones show
    // as 0.
    EXPECT_EQ(two.toText(1), u"2");
    EXPECT_EQ(two.toText(3), u"2.5.0");
}

TEST(Version, isStoredAsAOneAndItsFourNumberText) {
    Version version;
    version.parse(u"1.4.0 (R7)");
    WriteStream out;
    EXPECT_TRUE(version.write(out));
    EXPECT_EQ(out.bytes(), le32(1u) + wstring(u"1.4.0.7"));
    ReadStream in(out.bytes());
    Version back;
    EXPECT_TRUE(back.read(in));
    // Equality holds because the build was present: the tag R7 is stored as a plain fourth number.
    EXPECT_EQ(back, version);
}

TEST(Version, refusesARecordWhoseLeadingWordIsNotOneAndChangesNothing) {
    ReadStream in(le32(2u) + wstring(u"9.9.9.9"));
    Version version;
    version.parse(u"1.2.3");
    // The copy is taken after parsing 1.2.3, so a read that cleared the fields before checking the
    // word would be noticed.
    const Version before = version;
    EXPECT_FALSE(version.read(in));
    EXPECT_EQ(version, before);
    EXPECT_EQ(in.position(), 4) << "nothing after the leading word is read";
}

} // namespace
} // namespace Zh::MELO
