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

// Sets up keys whose values file was not written by the store. The tests fill the file first and
// then read, or write, through a key object that already exists.
class SettingsFile : public test::SettingsTest {
protected:
    // Creating the key first gives its folder, which replaceFile then fills with the content under
    // test. The returned object is older than the file's content, so the reads that follow must
    // come from the file as it is now. The check is EXPECT_TRUE because gtest's ASSERT macros can
    // only be used in functions that return void.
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
    // Overwrites the 910 written above. The expected file holds ffffffff in the second line, so a
    // rewritten value keeps its place instead of moving to the end.
    ASSERT_TRUE(key->writeNumber("InterfaceWidth", 0xffffffff));

    // Compares the whole file, so the heading comment, the order of first writing, the eight
    // lower-case digits of a number and the closing line break are all part of the form. An empty
    // byte value still has its line, which tells it apart from a missing one.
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
    // Hex digits may be upper case when read, although the store writes lower case: 0x2A is 2 * 16
    // + 10 = 42.
    EXPECT_EQ(key.readNumber("Upper"), 42u);
    EXPECT_EQ(key.readNumber("Windows"), 7u) << "a carriage return before the line break";
    EXPECT_EQ(key.readBytes("Bytes"), (std::vector<std::uint8_t>{0x0a, 0xff}));
    // The file holds the escapes themselves, a backslash with t and a backslash with x41, and
    // reading turns them into a tab and the letter A.
    EXPECT_EQ(key.readText("Text"), "tab\there A");
    EXPECT_EQ(key.readNumber("Twice"), 2u) << "the last of two lines of one name wins";
    // A repeated name is listed once, at the place of its first line: "Twice" stands before "Text"
    // although its value comes from the line after it.
    EXPECT_EQ(key.valueNames(), (std::vector<std::string>{"Upper", "Windows", "Bytes", "Twice", "Text"}));
}

// Where the files of a key lie is as much the stored form as their text: a key that moved to another folder
// name loses every value already stored under the old one.
TEST_F(SettingsFile, storesEachKeyInAFolderNamedAfterItsPath) {
    struct Case {
        Hive hive;
        std::string keyPath;
        std::string folder;   // under the settings root
        const char* catches;
    };
    // The escape is a percent sign and two hex digits. Escaping the percent sign too keeps names
    // apart: the key ".values" becomes %2Evalues, while a key really called "%2Evalues" would
    // become %252Evalues.
    const Case cases[] = {
        {Hive::user, "Software\\Dravenlit\\Kel-M\\3.0", "user/Software/Dravenlit/Kel-M/3.0",
         "each backslash level is a folder, a dot inside a name stays a dot"},
        {Hive::user, "Software\\Corvala\\My Plug-in 1.0", "user/Software/Corvala/My Plug-in 1.0",
         "blanks and dots stay as they are"},
        {Hive::user, "Software\\.values", "user/Software/%2Evalues",
         "a leading dot is escaped, so that no key takes the values file's name"},
        {Hive::user, "...", "user/%2E..", "only the leading dot is escaped"},
        {Hive::user, "100%\\%2E", "user/100%25/%252E", "a percent sign is escaped, and only by its escape"},
        {Hive::user, "Grüße", "user/Grüße", "UTF-8 stays as it is"},
        {Hive::machine, "Software\\Corvala", "machine/Software/Corvala", "the machine hive's own folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        std::optional<SettingsKey> key = SettingsKey::create(c.hive, c.keyPath);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->writeNumber("Stored", 1));
        // No two cases share a folder, so the file must hold just the heading and this one value.
        EXPECT_EQ(contentOf(root / (c.folder + "/.values")),
                  "; winplatform settings key: one value a line\n\"Stored\"=dword:00000001\n");
    }
}

TEST_F(SettingsFile, readsKeysAndValuesWrittenByHand) {
    // Makes folder and file without the store, so that reading is checked against a fixed form. If
    // the store had written them, a change made to writer and reader alike would go unnoticed.
    const auto writeByHand = [&](const std::string& folder, const std::string& content) {
        std::filesystem::create_directories(root / folder);
        replaceFile(root / (folder + "/.values"), content);
    };
    writeByHand("user/Software/Dravenlit/Kel-M/3.0",
                "; written by hand\n"
                "\"InterfaceWidth\"=dword:0000038e\n"
                "\"Last Preset\"=text:\"C:\\\\Presets\\\\Warm pad 1.0.kps\"\n"
                "\"State\"=hex:01,ab,00\n"
                "\"Empty\"=hex:\n"
                "\"1.0\"=text:\"a dotted name\"\n");
    // Has no heading comment, unlike a file the store writes; reading does not depend on it.
    writeByHand("user/Software/Corvala/My Plug-in 1.0", "\"Proxy64\"=text:\"/opt/corvala/Melvane64.so\"\n");
    writeByHand("user/Software/%2Ehidden", "\"Hidden\"=dword:00000001\n");
    writeByHand("machine/Software/Corvala", "\"InstallDir\"=text:\"/opt/corvala\"\n");

    const std::optional<SettingsKey> kelM = SettingsKey::open(Hive::user, "Software\\Dravenlit\\Kel-M\\3.0");
    ASSERT_TRUE(kelM) << "a version key with a dot in its name";
    // 0x38e is 3 * 256 + 8 * 16 + 14 = 910.
    EXPECT_EQ(kelM->readNumber("InterfaceWidth"), 910u);
    // Each backslash is doubled in the file and doubled again in the C++ literal above, so four
    // there are one in the value.
    EXPECT_EQ(kelM->readText("Last Preset"), "C:\\Presets\\Warm pad 1.0.kps");
    EXPECT_EQ(kelM->readBytes("State"), (std::vector<std::uint8_t>{0x01, 0xab, 0x00}));
    // An empty byte value is found and empty, which differs from the empty optional of a missing
    // value.
    EXPECT_EQ(kelM->readBytes("Empty"), std::vector<std::uint8_t>{});
    EXPECT_EQ(kelM->readText("1.0"), "a dotted name");

    const std::optional<SettingsKey> plugin =
        SettingsKey::open(Hive::user, "Software\\Corvala\\My Plug-in 1.0");
    ASSERT_TRUE(plugin) << "a key with blanks and a dot";
    EXPECT_EQ(plugin->readText("Proxy64"), "/opt/corvala/Melvane64.so");
    const std::optional<SettingsKey> hidden = SettingsKey::open(Hive::user, "Software\\.hidden");
    ASSERT_TRUE(hidden) << "a key whose name begins with a dot";
    EXPECT_EQ(hidden->readNumber("Hidden"), 1u);
    const std::optional<SettingsKey> machine = SettingsKey::open(Hive::machine, "Software\\Corvala");
    ASSERT_TRUE(machine);
    EXPECT_EQ(machine->readText("InstallDir"), "/opt/corvala");

    // This folder came about only as a parent and has no values file; the folder alone makes it a
    // key.
    const std::optional<SettingsKey> software = SettingsKey::open(Hive::user, "Software");
    ASSERT_TRUE(software);
    // Names come back unescaped and sorted: %2Ehidden is listed as ".hidden", and its dot sorts
    // before the letters.
    EXPECT_EQ(software->subKeyNames(), (std::vector<std::string>{".hidden", "Corvala", "Dravenlit"}));
    const std::optional<SettingsKey> versions = SettingsKey::open(Hive::user, "Software\\Dravenlit\\Kel-M");
    ASSERT_TRUE(versions);
    EXPECT_EQ(versions->subKeyNames(), std::vector<std::string>{"3.0"});
}

// One line that must be refused, without its line break, which the test adds.
struct BadLine {
    std::string line;
    const char* catches;
};

// Nearly all of these lines try to set "A" and break one rule of the form each, so a reader that
// turned lenient fails in the case named by its text. The line with a raw zero byte needs the s
// suffix, as a plain literal would end at the zero when made into a string.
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
        // Replaces the whole file, so the value written at the end of the previous round is gone
        // again.
        SettingsKey key =
            keyWithFile("\"before\"=dword:00000001\n" + bad.line + "\n\"after\"=dword:00000002\n");
        // Asks for all three types, since a damaged line could also be taken for a value of
        // another type.
        EXPECT_FALSE(key.readNumber("A"));
        EXPECT_FALSE(key.readText("A"));
        EXPECT_FALSE(key.readBytes("A"));
        // The exact list also catches a bad line stored under some other name, which the reads of
        // "A" would miss.
        EXPECT_EQ(key.valueNames(), (std::vector<std::string>{"before", "after"}));
        EXPECT_EQ(key.readNumber("after"), 2u) << "a bad line spoiled the next one";

        // Writing to a file with a damaged line must work and must carry the values around that
        // line over.
        ASSERT_TRUE(key.writeNumber("written", 3));
        EXPECT_EQ(key.valueNames(), (std::vector<std::string>{"before", "after", "written"}));
        EXPECT_EQ(key.readNumber("before"), 1u);
    }
}

// The last line is well formed but lacks its line break, and that alone gets it refused. Without
// the break a whole line cannot be told from a cut one: "hex:01,ab" may be the start of
// "hex:01,ab,00".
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
    // The standard fixes the sequence of mt19937 for a given seed, so the noise is the same in
    // each run and a failure can be repeated.
    std::mt19937 random(20240611);
    std::string noise(1 << 16, '\0');
    for (char& c : noise)
        c = static_cast<char>(random() & 0xff);
    SettingsKey key = keyWithFile(noise);
    EXPECT_TRUE(key.valueNames().empty());
    EXPECT_TRUE(key.subKeyNames().empty());
    // A write replaces the unreadable content, and the list must then hold the new value alone.
    ASSERT_TRUE(key.writeNumber("fresh", 9));
    EXPECT_EQ(key.valueNames(), std::vector<std::string>{"fresh"});
}

} // namespace
} // namespace platform
