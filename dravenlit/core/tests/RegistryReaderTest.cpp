/*
 * Checks that a stored value is answered only when it has the type asked for, and that otherwise
 * the default comes back or, for bytes, an emptied vector. The values are written straight through
 * platform::SettingsKey by store(), so these tests do not depend on RegistryWriter. Each test then
 * builds a reader on the same key path and compares its answers. Where a call takes both a current
 * value and a default, the current one comes first and is not what a failed read answers.
 */
#include "dravenlit/core/RegistryReader.h"

#include "platform/settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

// The test program gives every test an empty settings store of its own (TemporarySettingsRoot.cpp).

namespace {

using Bytes = std::vector<std::uint8_t>;
using StoredValue = std::variant<std::monostate, std::uint32_t, std::string, Bytes>;

const std::string kReaderKey = "Software\\Dravenlit\\Reader\\1.0";

// Creates the key in the given hive and writes the value in the form its variant alternative
// selects. The ASSERT macros return from this helper only, so the calling test runs on after a
// failure here.
void store(const std::string& name, const StoredValue& value, platform::Hive hive = platform::Hive::user) {
    std::optional<platform::SettingsKey> key = platform::SettingsKey::create(hive, kReaderKey);
    ASSERT_TRUE(key.has_value());
    struct Writer {
        platform::SettingsKey& key;
        const std::string& name;
        // Writes nothing yet reports success, so a missing value is tested inside a key that does
        // exist.
        bool operator()(std::monostate) const { return true; }
        bool operator()(std::uint32_t number) const { return key.writeNumber(name, number); }
        bool operator()(const std::string& text) const { return key.writeText(name, text); }
        bool operator()(const Bytes& bytes) const { return key.writeBytes(name, bytes); }
    };
    ASSERT_TRUE(std::visit(Writer{*key, name}, value));
}

TEST(RegistryReader, readsNumbersOfTheNumberTypeOnly) {
    const struct {
        StoredValue stored;
        std::int32_t expected;
        const char* catches;
    } cases[] = {
        {std::uint32_t{42}, 42, "a stored number is read"},
        {std::uint32_t{0xFFFFFFFEu}, -2, "the 32 bits are a signed number"},
        {std::string("42"), 5, "a text is another type: the default"},
        {Bytes{42, 0, 0, 0}, 5, "so are bytes"},
        {std::monostate{}, 5, "a missing value gives the default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        store("Value", c.stored);
        RegistryReader reader(kReaderKey);
        // Current value 1 and default 5 differ, so an answer taken from the wrong argument shows
        // up.
        EXPECT_EQ(reader.integer("Value", 1, 5), c.expected);
        // The monostate row writes nothing; without this removal it would find the value of the
        // row before.
        platform::SettingsKey::open(platform::Hive::user, kReaderKey)->removeValue("Value");
    }
}

TEST(RegistryReader, readsBooleansAsAnyNonZeroNumber) {
    store("Seven", std::uint32_t{7});
    store("Zero", std::uint32_t{0});
    store("Text", std::string("1"));
    RegistryReader reader(kReaderKey);
    // The defaults given for Seven and Zero are the opposite of the expected answers, so neither
    // check can pass by falling back.
    EXPECT_TRUE(reader.boolean("Seven", false, false));
    EXPECT_FALSE(reader.boolean("Zero", true, true));
    EXPECT_FALSE(reader.boolean("Text", true, false)) << "a text is another type: the default";
}

TEST(RegistryReader, readsTextsOfTheTextTypeUpToTheirFirstZeroByteWhenTheyAreUtf8) {
    // The explicit length 7 keeps the zero byte and "def" in the stored string; built from the
    // bare literal it would end after "abc" and the row would test nothing.
    const struct {
        StoredValue stored;
        std::string expected;
        const char* catches;
    } cases[] = {
        {std::string("C:\\Presets\\\xC3\xBC"), "C:\\Presets\\\xC3\xBC", "a stored text is read, UTF-8 kept"},
        {std::string("abc\0def", 7), "abc", "the text ends at its first zero byte"},
        {std::string(""), "", "an empty text is a text"},
        {std::string("\xFF\xFE"), "fallback", "bytes that are no UTF-8 give the default"},
        {std::uint32_t{1}, "fallback", "a number is another type"},
        {std::monostate{}, "fallback", "a missing value gives the default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        store("Folder", c.stored);
        RegistryReader reader(kReaderKey);
        EXPECT_EQ(reader.text("Folder", "current", "fallback"), c.expected);
        platform::SettingsKey::open(platform::Hive::user, kReaderKey)->removeValue("Folder");
    }
}

TEST(RegistryReader, readsRealsFromTexts) {
    store("Text", std::string("1.5"));
    store("Letters", std::string("1.5dB"));
    store("Number", std::uint32_t{2});
    RegistryReader reader(kReaderKey);
    // The whole text has to be a number: "1.5" gives 1.5, while "1.5dB" is not cut down to 1.5 but
    // gives the default 9.0.
    EXPECT_EQ(reader.real("Text", 0.0, 9.0), 1.5);
    EXPECT_EQ(reader.real("Letters", 0.0, 9.0), 9.0) << "a number followed by letters gives the default";
    EXPECT_EQ(reader.real("Number", 0.0, 9.0), 9.0) << "a real is stored as a text, never as a number";
}

TEST(RegistryReader, readsBytesUpToTheLargestBinaryAndEmptiesTheVectorOtherwise) {
    // Exactly at the limit, so that together with the row one byte longer it pins the boundary
    // from both sides.
    const Bytes largest(RegistryReader::kLargestBinary, 0xA5);
    const struct {
        StoredValue stored;
        Bytes expected;
        const char* catches;
    } cases[] = {
        {Bytes{1, 2, 3}, Bytes{1, 2, 3}, "stored bytes are read"},
        {largest, largest, "the largest value is still read"},
        {Bytes(RegistryReader::kLargestBinary + 1, 0xA5), Bytes{}, "a larger one is damage and refused"},
        {std::string("123"), Bytes{}, "a text is another type"},
        {std::monostate{}, Bytes{}, "a missing value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        store("State", c.stored);
        RegistryReader reader(kReaderKey);
        // Starts with two bytes of its own: rows that expect no bytes prove that binary() empties
        // the vector, and rows with bytes prove that it replaces the content instead of appending.
        Bytes bytes{9, 9};
        reader.binary("State", bytes);
        EXPECT_EQ(bytes, c.expected);
        platform::SettingsKey::open(platform::Hive::user, kReaderKey)->removeValue("State");
    }
}

TEST(RegistryReader, readsAKeyThatDoesNotExistAsMissingValues) {
    RegistryReader reader("Software\\Dravenlit\\Nobody\\1.0");
    EXPECT_EQ(reader.integer("Value", 1, 5), 5);
    EXPECT_EQ(reader.text("Value", "current", "fallback"), "fallback");
    Bytes bytes{1};
    reader.binary("Value", bytes);
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(
        platform::SettingsKey::open(platform::Hive::user, "Software\\Dravenlit\\Nobody\\1.0").has_value())
        << "reading makes no key";
}

TEST(RegistryReader, readsItsOwnHiveOnly) {
    store("Value", std::uint32_t{3}, platform::Hive::machine);
    EXPECT_EQ(RegistryReader(kReaderKey, platform::Hive::machine).integer("Value", 1, 5), 3);
    // Without a hive argument the reader looks in the user hive, where nothing was stored, so the
    // 3 in the machine hive must not show through.
    EXPECT_EQ(RegistryReader(kReaderKey).integer("Value", 1, 5), 5);
}

} // namespace
