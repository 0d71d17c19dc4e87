/*
 * Checks the helpers for names, folders, text encodings and the user's folders. Framework paths
 * use backslashes while this system's calls take slashes, so the disk test turns its root with
 * frameworkPathOf and the last test turns a result back with systemPathOf. The name helpers are
 * tried on plain texts that need no file on disk.
 */
#include "dravenlit/core/Folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

struct NameCase { const char* input; const char* expected; const char* catches; };

} // namespace

TEST(Folders, cutsAndExtendsNamesAtTheirSeparators) {
    constexpr NameCase kFileNames[] = {
        {"C:\\Presets\\Mix\\Warm.dqp", "Warm.dqp", "the part after the last backslash"},
        {"Warm.dqp", "Warm.dqp", "a text without backslash is returned whole"},
        {"C:\\Presets\\", "", "a path ending in a backslash names no file"},
    };
    for (const NameCase& c : kFileNames) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(fileNameOfPath(c.input), c.expected);
    }
    constexpr NameCase kTrailing[] = {
        {"", "", "the empty path stays empty"},
        {"\\data", "\\data\\", "a backslash is appended"},
        {"\\data\\", "\\data\\", "never doubled"},
    };
    for (const NameCase& c : kTrailing) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(withTrailingBackslash(c.input), c.expected);
    }
    constexpr NameCase kExtensions[] = {
        {"Knob.png", "Knob", "the ending goes"},
        {"PresetMap_DK3p_1.dqpresetmap", "PresetMap_DK3p_1", "only the part from the last dot"},
        {"a.b.c", "a.b", "the last dot counts"},
        {"Knob", "Knob", "no dot, no change"},
    };
    for (const NameCase& c : kExtensions) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(removeExtension(c.input), c.expected);
    }
    constexpr NameCase kDoubleScale[] = {
        {"Knob.png", "Knob_2x.png", "inserted before the ending"},
        {"Knob", "Knob_2x", "appended without an ending"},
    };
    for (const NameCase& c : kDoubleScale) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(doubleScaleFileName(c.input), c.expected);
    }
}

TEST(Folders, createFolderPathMakesTheParentsFirstAndRefusesARelativeName) {
    // mkdtemp writes the chosen name over the six X's, so this has to be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/dravenlit-folders-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = frameworkPathOf(pattern);

    EXPECT_TRUE(createFolderPath(root + "\\a\\b\\c\\"));
    EXPECT_TRUE(std::filesystem::is_directory(std::string(pattern) + "/a/b/c"));
    EXPECT_TRUE(createFolderPath(root + "\\a\\b")) << "an existing folder is fine";
    EXPECT_FALSE(createFolderPath("NoSeparator"));

    std::filesystem::remove_all(pattern);
}

TEST(Folders, convertsBetweenUtf8AndUtf16AndRefusesBrokenText) {
    const std::string text = "Kel-M \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5";   // é, €, a note outside the BMP
    const std::u16string wide = utf8ToWide(text);
    // Six units for "Kel-M ", three for the accented word, a space, the euro sign, a space and two
    // for the note make 14.
    EXPECT_EQ(wide.size(), 14u) << "the note takes a surrogate pair";
    EXPECT_EQ(wideToUtf8(wide), text);

    // In turn: a two-byte and a three-byte sequence cut short, an overlong slash, an encoded
    // surrogate, and a byte that UTF-8 does not use.
    constexpr const char* kBroken[] = {"\xC3", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xFF"};
    for (const char* broken : kBroken) {
        SCOPED_TRACE(broken);
        // The valid start proves that broken text yields nothing at all instead of the part before
        // the fault.
        EXPECT_TRUE(utf8ToWide(std::string("ok") + broken).empty());
    }
    EXPECT_TRUE(wideToUtf8(std::u16string{u'a', char16_t{0xD800}}).empty()) << "a lone surrogate";
}

TEST(Folders, productFoldersLieUnderTheUsersFolders) {
    ::setenv("XDG_DATA_HOME", "/tmp/dravenlit-data", 1);
    ::setenv("XDG_DOCUMENTS_DIR", "/tmp/dravenlit-docs", 1);
    // The environment gives slashes and the answers come in backslashes. The product folder ends
    // in one, the documents folder does not.
    EXPECT_EQ(appDataFolder("Kel-M 3"), "\\tmp\\dravenlit-data\\Dravenlit\\Kel-M 3\\");
    EXPECT_EQ(myDocumentsFolder(), "\\tmp\\dravenlit-docs");
    EXPECT_EQ(systemPathOf(appDataFolder("X")), "/tmp/dravenlit-data/Dravenlit/X/");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DOCUMENTS_DIR");
}
