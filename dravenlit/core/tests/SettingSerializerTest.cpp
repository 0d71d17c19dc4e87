/*
 * Checks how the typed forms of the serializer turn numbers and booleans into texts and back. The
 * tests drive integer, boolean and real through a small serializer that keeps its texts in a map
 * owned by the test. Writing tests look into that map afterwards, while reading tests fill it
 * first and compare the answer with the stored value or the default. One test does both under a
 * locale with a decimal comma.
 */
#include "dravenlit/core/SettingSerializer.h"
#include "platform/testing/CommaLocale.h"


#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>

namespace {

/** A serializer that stores texts only, so every other type goes through the base forms. */
class TextSerializer : public SettingSerializer {
public:
    TextSerializer(bool writing, std::map<std::string, std::string>& store) : isWriter(writing), texts(store) {}

    bool isWriting() const override { return isWriter; }
    void binary(const std::string&, std::vector<std::uint8_t>&) override {}
    // Writing replaces an earlier text of the same name and ignores the default. Reading looks up
    // with find, so a missing name is not added to the map, and a stored empty text comes back as
    // empty instead of as the default.
    std::string text(const std::string& name, const std::string& value, const std::string& defaultValue) override {
        if (isWriter) {
            texts[name] = value;
            return value;
        }
        const auto found = texts.find(name);
        return found == texts.end() ? defaultValue : found->second;
    }

private:
    bool isWriter;
    // Held by reference, so the test sees what was written; the map must outlive the serializer.
    std::map<std::string, std::string>& texts;
};

TEST(SettingSerializer, writesNumbersAndBooleansAsTextsAndAnswersTheValue) {
    std::map<std::string, std::string> store;
    TextSerializer writer(true, store);
    // The defaults differ from the values here and below, so a writer that answered the default
    // would fail.
    EXPECT_EQ(writer.integer("Count", -42, 7), -42);
    EXPECT_TRUE(writer.boolean("On", true, false));
    EXPECT_FALSE(writer.boolean("Off", false, true));
    EXPECT_EQ(writer.real("Gain", 0.25, 1.0), 0.25);
    // The sum is 0.30000000000000004, which 15 digits shorten to "0.3". Reading that text back
    // gives a different double, so the exact comparison tells the two answers apart.
    const double unprintable = 0.1 + 0.2;
    EXPECT_EQ(writer.real("Sum", unprintable, 0.0), unprintable) << "the value, not its 15-digit text read back";

    EXPECT_EQ(store["Count"], "-42");
    EXPECT_EQ(store["On"], "1");
    EXPECT_EQ(store["Off"], "0");
    EXPECT_EQ(store["Gain"], "0.25");
    EXPECT_EQ(store["Sum"], "0.3");
}

TEST(SettingSerializer, readsRealsOnlyFromATextThatIsAWholeFiniteNumber) {
    const struct {
        const char* stored; // null: no such value
        double expected;
        const char* catches;
    } cases[] = {
        {"2.5", 2.5, "a stored number is read"},
        {"-1e-3", -0.001, "sign and exponent"},
        {nullptr, 9.0, "a missing value gives the default"},
        {"12abc", 9.0, "a number followed by letters gives the default"},
        {"2.5 ", 9.0, "so does a blank after it"},
        {"abc", 9.0, "a text without a number gives the default"},
        {"", 9.0, "so does the empty text"},
        {"inf", 9.0, "infinity is no setting"},
        {"nan", 9.0, "nor is not-a-number"},
        {"1e999", 9.0, "nor a number beyond double"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        std::map<std::string, std::string> store;
        // Null leaves the name out of the map, which keeps a missing value apart from the empty
        // text.
        if (c.stored != nullptr) store["Gain"] = c.stored;
        TextSerializer reader(false, store);
        // The value argument 3.0 is none of the expected results, so a reader that handed it back
        // would fail in each case.
        EXPECT_DOUBLE_EQ(reader.real("Gain", 3.0, 9.0), c.expected);
    }
}

TEST(SettingSerializer, readsIntegersFromTheLeadingNumberOfATextWithin32Bits) {
    const struct {
        const char* stored;
        std::int32_t expected;
        const char* catches;
    } cases[] = {
        {"42", 42, "a stored number is read"},
        {" -7", -7, "leading blanks and a sign"},
        {"12abc", 12, "what follows the number is left"},
        {"abc", 5, "a text without a number gives the default"},
        {nullptr, 5, "a missing value gives the default"},
        {"2147483647", std::numeric_limits<std::int32_t>::max(), "the largest 32-bit number"},
        {"2147483648", 5, "a number beyond 32 bits gives the default, never a wrapped one"},
        {"-2147483649", 5, "below 32 bits likewise"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        std::map<std::string, std::string> store;
        if (c.stored != nullptr) store["Count"] = c.stored;
        TextSerializer reader(false, store);
        EXPECT_EQ(reader.integer("Count", 1, 5), c.expected);
    }
}

TEST(SettingSerializer, readsBooleansAsIntegersWithAnyNonZeroTrue) {
    // Each read below passes a value opposite to the expected answer, so only the stored text or
    // the default can satisfy it.
    std::map<std::string, std::string> store{{"Seven", "7"}, {"Zero", "0"}, {"Word", "yes"}};
    TextSerializer reader(false, store);
    EXPECT_TRUE(reader.boolean("Seven", false, false));
    EXPECT_FALSE(reader.boolean("Zero", true, true));
    EXPECT_TRUE(reader.boolean("Word", false, true)) << "a text without a number gives the default";
    EXPECT_TRUE(reader.boolean("Missing", false, true));
}

TEST(SettingSerializer, usesAPointWhateverTheProcessLocale) {
    platform::testing::CommaLocale comma;
    // Formatting by the C locale would write "2,5" here, and parsing by it would stop at the point
    // and read 2.
    if (!comma.isActive()) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    std::map<std::string, std::string> store;
    TextSerializer writer(true, store);
    writer.real("Gain", 2.5, 0.0);
    EXPECT_EQ(store["Gain"], "2.5");
    TextSerializer reader(false, store);
    EXPECT_EQ(reader.real("Gain", 0.0, 0.0), 2.5);
}

} // namespace
