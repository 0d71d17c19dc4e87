// The values file as people and other programs see it: its exact form, and how reading copes with damage.
#include "platform/settings/SettingsStore.h"

#include "platform/settings/tests/SettingsTestSupport.h"

#include <random>

#include <gtest/gtest.h>

namespace platform {
namespace {

using test::contentOf;
using test::replaceFile;
using namespace std::string_literals;

class SettingsFile : public test::SettingsTest {
protected:
    SettingsKey keyWithFile(const std::string& content) {
        std::optional<SettingsKey> key = SettingsKey::create(Hive::user, "Damaged");
        EXPECT_TRUE(key);
        replaceFile(valuesFileOf("Damaged"), content);
        return *key;
    }
};

TEST_F(SettingsFile, writesOneReadableLinePerValue) {
    std::optional<SettingsKey> key = SettingsKey::create(Hive::user, "Software\\Corvala");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->writeText("Proxy64", "/opt/corvala/Melvane64.so"));
    ASSERT_TRUE(key->writeNumber("InterfaceWidth", 910));
    ASSERT_TRUE(key->writeBytes("State", {0x01, 0xab, 0x00}));
    ASSERT_TRUE(key->writeBytes("Empty", {}));
    ASSERT_TRUE(key->writeText("Say \"hi\"", "a\\b\nc\td\re\x01 Grüße"));
    ASSERT_TRUE(key->writeNumber("InterfaceWidth", 0xffffffff));

    EXPECT_EQ(contentOf(valuesFileOf("Software/Corvala")),
              "; winplatform settings key: one value a line\n"
              "\"Proxy64\"=text:\"/opt/corvala/Melvane64.so\"\n"
              "\"InterfaceWidth\"=dword:ffffffff\n"
              "\"State\"=hex:01,ab,00\n"
              "\"Empty\"=hex:\n"
              "\"Say \\\"hi\\\"\"=text:\"a\\\\b\\nc\\td\\re\\x01 Grüße\"\n");
}

TEST_F(SettingsFile, readsTheFormsThatPeopleWrite) {
    const SettingsKey key = keyWithFile("; a comment\n"
                                        "# another comment\n"
                                        "\n"
                                        "\"Upper\"=dword:0000002A\n"
                                        "\"Windows\"=dword:00000007\r\n"
                                        "\"Bytes\"=hex:0A,ff\n"
                                        "\"Twice\"=dword:00000001\n"
                                        "\"Text\"=text:\"tab\\there \\x41\"\n"
                                        "\"Twice\"=dword:00000002\n");
    EXPECT_EQ(key.readNumber("Upper"), 42u);
    EXPECT_EQ(key.readNumber("Windows"), 7u) << "a carriage return before the line break";
    EXPECT_EQ(key.readBytes("Bytes"), (std::vector<std::uint8_t>{0x0a, 0xff}));
    EXPECT_EQ(key.readText("Text"), "tab\there A");
    EXPECT_EQ(key.readNumber("Twice"), 2u) << "the last of two lines of one name wins";
    EXPECT_EQ(key.valueNames(), (std::vector<std::string>{"Upper", "Windows", "Bytes", "Twice", "Text"}));
}

struct BadLine {
    std::string line;
    const char* catches;
};

const BadLine kBadLines[] = {
    {"\"A\"=dword:2a", "a number with fewer than 8 digits"},
    {"\"A\"=dword:0000002a0", "a number with more than 8 digits"},
    {"\"A\"=dword:", "a number without digits"},
    {"\"A\"=dword:0000002g", "a number with a non-hex digit"},
    {"\"A\"=dword:-0000001", "a sign"},
    {"\"A\"=dword:0000002a trailing", "text after a number"},
    {"\"A\"=dword: 0000002a", "a space before a number"},
    {"\"A\"=text:\"abc", "a text without its closing quote"},
    {"\"A\"=text:abc", "a text without quotes"},
    {"\"A\"=text:\"abc\"x", "text after the closing quote"},
    {"\"A\"=text:\"a\\qb\"", "an unknown escape"},
    {"\"A\"=text:\"a\\x4\"", "a short hex escape"},
    {"\"A\"=text:\"a\\", "an escape at the end of the line"},
    {"\"A\"=text:\"a\tb\"", "a raw control character in a text"},
    {"\"A\"=text:\"a\0b\""s, "a raw zero byte in a text"},
    {"\"A\"=hex:1", "a single hex digit"},
    {"\"A\"=hex:01,", "a trailing comma"},
    {"\"A\"=hex:,01", "a leading comma"},
    {"\"A\"=hex:01,,02", "an empty byte"},
    {"\"A\"=hex:0102", "bytes without commas"},
    {"\"A\"=hex:0x", "a non-hex digit in bytes"},
    {"\"A\"=hex:01 ,02", "a space in bytes"},
    {"\"A\"=float:1.0", "an unknown type"},
    {"\"A\"=", "no type"},
    {"\"A\"dword:0000002a", "no '='"},
    {"A=dword:0000002a", "an unquoted name"},
    {"\"A=dword:0000002a", "a name without its closing quote"},
    {"\"A\\nB\"=dword:0000002a", "a name with a control character"},
    {" \"A\"=dword:0000002a", "a space before the name"},
    {"\xff\xfe\x01\x02\x80garbage", "binary garbage"},
};

TEST_F(SettingsFile, refusesEachMalformedLineAndKeepsTheOthers) {
    for (const BadLine& bad : kBadLines) {
        SCOPED_TRACE(bad.catches);
        SettingsKey key =
            keyWithFile("\"before\"=dword:00000001\n" + bad.line + "\n\"after\"=dword:00000002\n");
        EXPECT_FALSE(key.readNumber("A"));
        EXPECT_FALSE(key.readText("A"));
        EXPECT_FALSE(key.readBytes("A"));
        EXPECT_EQ(key.valueNames(), (std::vector<std::string>{"before", "after"}));
        EXPECT_EQ(key.readNumber("after"), 2u) << "a bad line spoiled the next one";

        ASSERT_TRUE(key.writeNumber("written", 3));
        EXPECT_EQ(key.valueNames(), (std::vector<std::string>{"before", "after", "written"}));
        EXPECT_EQ(key.readNumber("before"), 1u);
    }
}

TEST_F(SettingsFile, refusesATruncatedLastLine) {
    const SettingsKey key = keyWithFile("\"kept\"=dword:00000001\n\"cut\"=dword:00000002");
    EXPECT_EQ(key.readNumber("kept"), 1u);
    EXPECT_FALSE(key.readNumber("cut"));
}

TEST_F(SettingsFile, skipsAnOverLongLineWhole) {
    // Far beyond the longest line the store writes (a mebibyte).
    const std::string longText(3 << 20, 'x');
    const SettingsKey key = keyWithFile("\"long\"=text:\"" + longText + "\"\n\"short\"=dword:00000005\n");
    EXPECT_FALSE(key.readText("long"));
    EXPECT_EQ(key.readNumber("short"), 5u) << "the rest of a skipped line was taken for a line";
}

TEST_F(SettingsFile, survivesABinaryFile) {
    std::mt19937 random(20240611);
    std::string noise(1 << 16, '\0');
    for (char& c : noise)
        c = static_cast<char>(random() & 0xff);
    SettingsKey key = keyWithFile(noise);
    EXPECT_TRUE(key.valueNames().empty());
    EXPECT_TRUE(key.subKeyNames().empty());
    ASSERT_TRUE(key.writeNumber("fresh", 9));
    EXPECT_EQ(key.valueNames(), std::vector<std::string>{"fresh"});
}

} // namespace
} // namespace platform
