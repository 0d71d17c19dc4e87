/*
 * Runs registerInstall against a settings store kept in a temporary folder and reads the values
 * back through SettingsKey, so the tests see what the store holds and not just what the function
 * reports. The fixture redirects the store before each test and ends the redirection afterwards; a
 * test that needs another store redirects it again itself. The library files hold plain text,
 * since registration looks only at their names and kind.
 */
#include "bridge/register/InstallRegistration.h"

#include "platform/settings/SettingsStore.h"
#include "platform/testing/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using bridge::install::RegisteredValue;
using bridge::install::registerInstall;
namespace fs = std::filesystem;

namespace {

/** A settings store and folders of the test's own. */
class InstallRegistration : public ::testing::Test {
protected:
    void SetUp() override { platform::setSettingsRootForTesting((root / "registry").string()); }
    // Runs before the fixture's members are destroyed, so the redirection ends while the folder it
    // points into is still there.
    void TearDown() override { platform::setSettingsRootForTesting(std::nullopt); }

    /** An install folder holding these files. */
    fs::path installWith(const std::string& name, const std::vector<std::string>& files) const {
        const fs::path folder = root / name;
        fs::create_directories(folder);
        for (const std::string& file : files)
            std::ofstream(folder / file) << "library";
        return folder;
    }

    // Gives nullopt for a missing key as well as for a missing value in a key that exists. The key
    // is opened, not created, so looking a value up does not add it.
    static std::optional<std::string> valueOf(const std::string& key, const std::string& name) {
        const auto opened = platform::SettingsKey::open(platform::Hive::machine, key);
        return opened ? opened->readText(name) : std::nullopt;
    }

    // Has to stay declared before root, which is built from its path: members are initialised in
    // the order of their declaration.
    platform::testing::TemporaryFolder temporary;
    const fs::path root{temporary.path()};
};

} // namespace

TEST_F(InstallRegistration, namesTheBridgeLibrariesTheFolderHoldsAndTheFolder) {
    struct Case {
        std::vector<std::string> files;
        std::string given; // after the folder; "/" keeps a final separator
        bool has64, has32;
        const char* catches;
    };
    const Case cases[] = {
        {{"Melvane64.so", "Melvane32.so", "kestrun64", "kestrun"}, "", true, true, "both word sizes"},
        {{"Melvane64.so"}, "", true, false, "a 64-bit install alone"},
        {{"Melvane32.so"}, "", false, true, "a 32-bit install alone"},
        {{"Melvane64.so", "Melvane32.so"}, "/", true, true, "a folder given with its final separator"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Each case gets a store of its own because a word size without a library keeps its old
        // value: in a shared store, the Proxy32 written by the first case would still be there
        // when the second expects none.
        platform::setSettingsRootForTesting((root / ("registry" + std::to_string(index))).string());
        const fs::path folder = installWith("install" + std::to_string(index++), c.files);
        std::vector<RegisteredValue> written;
        const auto refusal = registerInstall(folder.string() + c.given, written);
        // The streamed text is evaluated only when the assertion fails, which is just when refusal
        // holds a value to dereference.
        ASSERT_FALSE(refusal) << *refusal;
        EXPECT_EQ(valueOf("Software\\Corvala", "Proxy64"),
                  c.has64 ? std::optional((folder / "Melvane64.so").string()) : std::nullopt);
        EXPECT_EQ(valueOf("Software\\Corvala", "Proxy32"),
                  c.has32 ? std::optional((folder / "Melvane32.so").string()) : std::nullopt);
        // The expected text has no final separator in any case: the last one passes "install3/"
        // and still has to find "install3" stored.
        EXPECT_EQ(valueOf("Software\\Corvala\\InstallDir", "Corvala"), folder.string())
            << "the 32-bit host's way to the folder";
        // One value per library plus the folder: 3 for both word sizes, 2 for one.
        EXPECT_EQ(written.size(), (c.has64 ? 1u : 0u) + (c.has32 ? 1u : 0u) + 1u) << "each value is told";
    }
}

TEST_F(InstallRegistration, makesARelativeFolderAbsolute) {
    const fs::path folder = installWith("install", {"Melvane64.so"});
    const fs::path before = fs::current_path();
    fs::current_path(root);
    std::vector<RegisteredValue> written;
    const auto refusal = registerInstall("./install", written);
    // The current folder belongs to the whole process, so it is put back before the first
    // assertion: a failing ASSERT leaves the test at once and would skip a later restore.
    fs::current_path(before);
    ASSERT_FALSE(refusal) << *refusal;
    EXPECT_EQ(valueOf("Software\\Corvala", "Proxy64"), (folder / "Melvane64.so").string());
}

TEST_F(InstallRegistration, refusesAFolderWithoutABridgeLibraryAndWritesNothing) {
    struct Case {
        fs::path folder;
        const char* says;
        const char* catches;
    };
    std::ofstream(root / "file") << "no folder";
    const Case cases[] = {
        {installWith("empty", {}), "holds no bridge library (Melvane64.so or Melvane32.so)",
         "an empty folder"},
        {installWith("hosts", {"kestrun64", "plugin_name.64.so"}), "holds no bridge library",
         "the hosts without a library"},
        {root / "missing", "is not a folder", "a folder that is not there"},
        {root / "file", "is not a folder", "a file"},
        {"", "no install folder given", "nothing given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        std::vector<RegisteredValue> written;
        const auto refusal = registerInstall(c.folder.string(), written);
        ASSERT_TRUE(refusal);
        EXPECT_NE(refusal->find(c.says), std::string::npos) << *refusal;
        EXPECT_NE(refusal->find(c.folder.string()), std::string::npos) << "names the folder: " << *refusal;
        EXPECT_TRUE(written.empty());
        // The key itself must be absent, which shows that the refusal came before the keys were
        // created. The cases can share one store because none of them may write to it.
        EXPECT_FALSE(platform::SettingsKey::open(platform::Hive::machine, "Software\\Corvala"));
    }
}

TEST_F(InstallRegistration, saysWhenTheStoreCannotBeWritten) {
    const fs::path folder = installWith("install", {"Melvane64.so"});
    // A folder cannot be created below a regular file, whoever runs the test; taking away write
    // permission would not stop root.
    std::ofstream(root / "blocked") << "a file where the store's folder would be";
    platform::setSettingsRootForTesting((root / "blocked" / "registry").string());
    std::vector<RegisteredValue> written;
    const auto refusal = registerInstall(folder.string(), written);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("cannot write the settings store"), std::string::npos) << *refusal;
    EXPECT_TRUE(written.empty());
}
