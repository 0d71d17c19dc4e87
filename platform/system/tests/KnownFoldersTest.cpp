/*
 * Checks how folder lookups react to environment variables, and what the file helpers return and
 * leave on disk. The lookups run from tables: each row sets its variables through ScopedVariable,
 * calls the function while those objects are in scope and compares the result, with a trace that
 * tells the rows apart. Three tests share one table through checkXdgFolder and differ in variable
 * name, fallback suffix and function. The file tests work on real files in a TemporaryFolder and
 * look at the disk as well as the returned value.
 */
#include "platform/system/KnownFolders.h"

#include "platform/system/tests/TestSupport.h"

#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace platform {
namespace {

using test::contentOf;
using test::ScopedVariable;
using test::TemporaryFolder;
using Variable = std::optional<std::string>;

// An empty optional in variable or home means unset, which is a different input from an empty
// string; in expected it means that the lookup must give no folder.
struct XdgCase {
    Variable variable;
    Variable home;
    std::optional<std::string> expected; // "~" stands for the suffix under HOME
    const char* catches;
};
const XdgCase kXdgCases[] = {
    {"/data/own", "/home/user", "/data/own", "the variable wins over HOME"},
    {std::nullopt, "/home/user", "/home/user/~", "HOME is used when the variable is unset"},
    {"", "/home/user", "/home/user/~", "an empty variable counts as unset"},
    {"relative/folder", "/home/user", "/home/user/~", "a relative folder is not used"},
    {"/data/own//", "/home/user", "/data/own", "trailing slashes are dropped"},
    {std::nullopt, "/home/user/", "/home/user/~", "a trailing slash of HOME is dropped"},
    {std::nullopt, "/", "/~", "a HOME of / gives no double slash"},
    {std::nullopt, std::nullopt, std::nullopt, "neither usable gives none"},
    {std::nullopt, "", std::nullopt, "an empty HOME is not usable"},
};

// The suffix must be the fallback that folder itself uses under HOME, since the expected path is
// built from it.
void checkXdgFolder(const char* variableName, const std::string& suffix,
                    std::optional<std::string> (*folder)()) {
    for (const XdgCase& c : kXdgCases) {
        SCOPED_TRACE(std::string{variableName} + ": " + c.catches);
        const ScopedVariable variable(variableName, c.variable);
        const ScopedVariable home("HOME", c.home);
        std::optional<std::string> expected = c.expected;
        // With the suffix "Documents", "/home/user/~" becomes "/home/user/Documents" and "/~"
        // becomes "/Documents". A row's expected text must not be empty, because back() needs a
        // character.
        if (expected && expected->back() == '~')
            expected = expected->substr(0, expected->size() - 1) + suffix;
        EXPECT_EQ(folder(), expected);
    }
}

TEST(KnownFolders, documentsFolderFollowsXdgThenHome) {
    checkXdgFolder("XDG_DOCUMENTS_DIR", "Documents", &documentsFolder);
}

TEST(KnownFolders, applicationDataFolderFollowsXdgThenHome) {
    checkXdgFolder("XDG_DATA_HOME", ".local/share", &applicationDataFolder);
}

TEST(KnownFolders, xdgFolderTakesAnyVariableAndFallback) {
    // The lambda captures nothing, so it converts to the plain function pointer; its name and
    // suffix must repeat the two arguments before it.
    checkXdgFolder("KNOWN_FOLDERS_TEST_DIR", "Some/Place",
                   [] { return xdgFolder("KNOWN_FOLDERS_TEST_DIR", "Some/Place"); });
}

TEST(KnownFolders, folderVariableTakesOnlyAnAbsoluteFolder) {
    struct Case {
        Variable value;
        std::optional<std::string> expected;
    };
    // Trailing slashes go, but the root keeps its only one: "/srv/data///" gives "/srv/data" while
    // "/" stays "/".
    const Case cases[] = {
        {"/srv/data", "/srv/data"}, {"/srv/data///", "/srv/data"}, {"/", "/"}, {"srv/data", std::nullopt},
        {"", std::nullopt},         {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Without the substitute text, the unset row and the empty row would leave the same trace.
        SCOPED_TRACE(c.value.value_or("(unset)"));
        const ScopedVariable variable("KNOWN_FOLDERS_TEST_DIR", c.value);
        EXPECT_EQ(folderVariable("KNOWN_FOLDERS_TEST_DIR"), c.expected);
    }
    EXPECT_EQ(inFolder("/srv", "data"), "/srv/data");
    EXPECT_EQ(inFolder("/", "data"), "/data") << "the root gives no double slash";
}

TEST(KnownFolders, machineWideFoldersMoveWithTheirVariable) {
    struct Case {
        Variable variable;
        const char* root;
        const char* catches;
    };
    // An unusable value falls back to the fixed root here, where folderVariable gives none.
    const Case cases[] = {
        {"/tmp/machine", "/tmp/machine", "the variable moves the root"},
        {"/tmp/machine/", "/tmp/machine", "a trailing slash is dropped"},
        {std::nullopt, "/var/local/winplatform", "the root without the variable"},
        {"", "/var/local/winplatform", "an empty variable counts as unset"},
        {"relative", "/var/local/winplatform", "a relative root is not used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        const ScopedVariable variable("WINPLATFORM_MACHINE_ROOT", c.variable);
        EXPECT_EQ(machineRoot(), c.root);
        EXPECT_EQ(commonDataFolder(), std::string{c.root} + "/data");
    }
}

TEST(KnownFolders, currentDirectoryIsTheProcesssWorkingFolder) {
    EXPECT_EQ(currentDirectory(), std::filesystem::current_path().string());
}

TEST(KnownFolders, createFolderMakesOneLevelAndAcceptsAnExistingFolder) {
    TemporaryFolder folder;
    const std::string made = folder / "made";
    EXPECT_TRUE(createFolder(made));
    struct stat info {};
    // Fatal on failure, because info holds nothing worth checking unless stat succeeded.
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_TRUE(createFolder(made)) << "an existing folder is a success";

    const std::string file = folder / "file";
    // The unnamed stream is destroyed at the end of the statement, so the file is written and
    // closed before the next call looks at it.
    std::ofstream(file) << "x";
    EXPECT_FALSE(createFolder(file)) << "a file in the way";
    EXPECT_FALSE(createFolder(folder / "missing/level")) << "only one level is made";
    EXPECT_FALSE(createFolder(""));
}

TEST(KnownFolders, fileExistsForFilesOnly) {
    TemporaryFolder folder;
    const std::string file = folder / "file";
    std::ofstream(file) << "x";
    EXPECT_TRUE(fileExists(file));
    EXPECT_FALSE(fileExists(folder.path()));
    EXPECT_FALSE(fileExists(folder / "missing"));
    EXPECT_FALSE(fileExists(""));
}

TEST(KnownFolders, moveFileNoReplaceNeverOverwrites) {
    TemporaryFolder folder;
    const std::string from = folder / "from";
    const std::string to = folder / "to";
    std::ofstream(from) << "moved";

    EXPECT_TRUE(moveFileNoReplace(from, to));
    EXPECT_FALSE(fileExists(from));
    EXPECT_EQ(contentOf(to), "moved");

    // The source gets new content, so that the checks below can tell which file survived the
    // refused move.
    std::ofstream(from) << "second";
    EXPECT_FALSE(moveFileNoReplace(from, to)) << "an existing target was overwritten";
    EXPECT_EQ(contentOf(from), "second");
    EXPECT_EQ(contentOf(to), "moved");

    EXPECT_FALSE(moveFileNoReplace(folder / "missing", folder / "other"));
    EXPECT_FALSE(fileExists(folder / "other"));
    // The target's parent folder does not exist; the failed move must leave the source with its
    // content.
    EXPECT_FALSE(moveFileNoReplace(from, folder / "no-folder/to"));
    EXPECT_EQ(contentOf(from), "second");
}

} // namespace
} // namespace platform
