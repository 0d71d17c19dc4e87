/*
 * Checks both what the writer leaves in the settings store and what its methods answer. The first
 * test looks at the raw entries through platform::SettingsKey and then reads them back with
 * RegistryReader, which ties the two classes to one storage format. The others cover texts that
 * are stored in a changed form, a key path that is refused, and the choice of hive. The answer is
 * the value passed in, even when something else or nothing was stored.
 */
#include "dravenlit/core/RegistryWriter.h"

#include "dravenlit/core/RegistryReader.h"
#include "platform/settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The test program gives every test an empty settings store of its own (TemporarySettingsRoot.cpp).

namespace {

const std::string kWriterKey = "Software\\Dravenlit\\Writer\\1.0";

// Opens the key without creating it, so an empty result shows that no writer has made it.
std::optional<platform::SettingsKey> openKey() {
    return platform::SettingsKey::open(platform::Hive::user, kWriterKey);
}

TEST(RegistryWriter, storesEachTypeAsTheStoreTypeThatAReaderAccepts) {
    RegistryWriter writer(kWriterKey);
    EXPECT_EQ(writer.integer("Count", -2, 5), -2);
    EXPECT_TRUE(writer.boolean("On", true, false));
    EXPECT_EQ(writer.real("Gain", 0.1, 1.0), 0.1);
    EXPECT_EQ(writer.text("Folder", "\\home\\me\\Presets", "x"), "\\home\\me\\Presets");
    std::vector<std::uint8_t> bytes{0, 1, 255};
    writer.binary("State", bytes);

    const std::optional<platform::SettingsKey> key = openKey();
    ASSERT_TRUE(key.has_value()) << "the writer makes its key with its parents";
    EXPECT_EQ(key->readNumber("Count"), 0xFFFFFFFEu) << "a 32-bit number, two's complement";
    EXPECT_EQ(key->readNumber("On"), 1u);
    // Fifteen digits hide the binary rounding of 0.1, and parsing "0.1" gives the same double
    // again, which the exact comparison further down relies on.
    EXPECT_EQ(key->readText("Gain"), "0.1") << "a real as its \"%.15g\" text";
    EXPECT_EQ(key->readText("Folder"), "\\home\\me\\Presets");
    EXPECT_EQ(key->readBytes("State"), bytes);

    RegistryReader reader(kWriterKey);
    // The fallbacks from here on differ from the written values, so a lost entry cannot pass as a
    // successful read.
    EXPECT_EQ(reader.integer("Count", 0, 0), -2);
    EXPECT_TRUE(reader.boolean("On", false, false));
    EXPECT_EQ(reader.real("Gain", 0.0, 0.0), 0.1);
    EXPECT_EQ(reader.text("Folder", "", ""), "\\home\\me\\Presets");
    std::vector<std::uint8_t> read;
    reader.binary("State", read);
    EXPECT_EQ(read, bytes);
}

TEST(RegistryWriter, storesTextsAsTheSystemDoesAndStillAnswersTheValue) {
    const struct {
        std::string value;
        std::string stored;
        const char* catches;
    } cases[] = {
        {std::string("abc\0def", 7), "abc", "a text ends at its first zero byte"},
        {"\xFF\xFE", "", "bytes that are no UTF-8 are stored as the empty text"},
        {"", "", "the empty text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        RegistryWriter writer(kWriterKey);
        // For the first row the answer still has all seven bytes, while the store holds only the
        // three before the zero byte.
        EXPECT_EQ(writer.text("Folder", c.value, "x"), c.value);
        ASSERT_TRUE(openKey().has_value());
        EXPECT_EQ(openKey()->readText("Folder"), c.stored);
    }
}

TEST(RegistryWriter, storesNothingWhenItsKeyCannotBeMadeButAnswersTheValue) {
    const std::string refused = "Software\\..\\Dravenlit";
    RegistryWriter writer(refused);
    EXPECT_EQ(writer.integer("Count", 7, 5), 7);
    EXPECT_EQ(writer.text("Folder", "value", "x"), "value");
    std::vector<std::uint8_t> bytes{1};
    writer.binary("State", bytes);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{1}) << "writing leaves the caller's bytes alone";
    // Looks at the parent as well, since a path made step by step could have left "Software"
    // behind before failing at "..".
    EXPECT_FALSE(platform::SettingsKey::open(platform::Hive::user, "Software").has_value())
        << "no part of the refused path was made";
}

TEST(RegistryWriter, writesItsOwnHiveOnly) {
    // Passing 0 as the default and 3 as the value shows that the value is what gets stored.
    RegistryWriter(kWriterKey, platform::Hive::machine).integer("Count", 3, 0);
    EXPECT_EQ(platform::SettingsKey::open(platform::Hive::machine, kWriterKey)->readNumber("Count"), 3u);
    EXPECT_FALSE(platform::SettingsKey::open(platform::Hive::user, kWriterKey).has_value());
}

} // namespace
