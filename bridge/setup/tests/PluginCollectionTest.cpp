/*
 * Checks the name test for plug-in files and the walk that collects them, using real files on
 * disk. A table runs isCandidateFileName over endings that differ in case, in length or by a
 * bridging number. The walk's tests share a fixture that makes an empty folder, fills it through
 * touch and removes it afterwards. Each of them passes a folder to collectPlugins and then
 * compares the paths and the two counts that it leaves in the PluginCollection.
 */
#include "bridge/setup/PluginCollection.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace bridge::setup;
namespace fs = std::filesystem;

namespace {

struct NameCase {
    const char* name;
    bool isCandidate;
    const char* catches;
};
constexpr NameCase kNames[] = {
    {"a.so", true, "the lower-case ending"},
    {"b.SO", true, "the upper-case ending"},
    {"c.So", false, "mixed case is no plug-in"},
    {"c.sO", false, "mixed case the other way"},
    {"d.32.so", false, "a 32-bit bridging file made earlier"},
    {"e.64.SO", false, "a 64-bit bridging file in capitals"},
    {"f.64.so", false, "a 64-bit bridging file"},
    {"g.32.SO", false, "a 32-bit bridging file in capitals"},
    {"h.64.So", false, "neither a plug-in nor a bridging file"},
    {"i.16.so", true, "only the word sizes' digits mark a bridging file"},
    {"x.so", true, "a name shorter than a bridging ending is still tested for its own ending"},
    {".so", false, "a name that is all ending"},
    {"so", false, "a name shorter than the ending"},
    {"", false, "the empty name"},
    {"libfoo.so.1", false, "a versioned library name"},
    {"foo.dll", false, "the other system's ending"},
    {"fooso", false, "the dot belongs to the ending"},
};

class PluginCollectionTest : public ::testing::Test {
protected:
    // The process number and the test's name keep runs at the same time out of each other's
    // folders. The folder is removed before it is made, because a run that broke off may have left
    // files that would change the counts.
    void SetUp() override {
        root = fs::temp_directory_path() / ("corvalar-collect-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // The parent folders come first: an ofstream does not create them, and its failure to open
    // would pass unnoticed here.
    void touch(const fs::path& relative) const {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << "x";
    }

    fs::path root;
};

} // namespace

TEST(CandidateFileName, takesExactlyTheEndingsOfPlugins) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(isCandidateFileName(c.name), c.isCandidate) << c.name;
    }
}

TEST_F(PluginCollectionTest, collectsCandidatesDepthFirstInListingOrder) {
    for (const char* name : {"a.so", "b.SO", "c.So", "d.32.so", "e.64.SO", "sub/f.so", "sub/deeper/g.SO",
                             "sub/deeper/h.64.so", "empty.so.txt"})
        touch(name);
    // An empty folder adds no path but still counts as a sub-folder.
    fs::create_directories(root / "nothing");

    // The oracle: the folders' own listing, each sub-folder's files where the sub-folder is listed.
    std::vector<std::string> expected;
    // A lambda cannot name itself, so it receives itself as its first argument to recurse.
    const auto expect = [&](const auto& self, const fs::path& folder) -> void {
        // The order of a directory_iterator is unspecified, so the expected list is read from the
        // same folders instead of being written out.
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_directory())
                self(self, entry.path());
            else if (isCandidateFileName(entry.path().filename().string()))
                expected.push_back(entry.path().string());
        }
    };
    expect(expect, root);

    PluginCollection collection;
    std::vector<std::string> progress;
    collection.progress = [&](const std::string& text) { progress.push_back(text); };
    collectPlugins(collection, root.string());

    EXPECT_EQ(collection.fullPaths, expected);
    // The loop below indexes fileNames by the length of fullPaths, so unequal lengths must stop
    // the test here.
    ASSERT_EQ(collection.fileNames.size(), collection.fullPaths.size());
    for (std::size_t i = 0; i < collection.fullPaths.size(); ++i) {
        EXPECT_EQ(fs::path(collection.fullPaths[i]).filename().string(), collection.fileNames[i])
            << "index " << i << " of both lists is one file";
        ASSERT_LT(i, progress.size());
        EXPECT_EQ(progress[i], "Collecting  " + collection.fullPaths[i]);
    }
    // Four names pass: a.so, b.SO, sub/f.so and sub/deeper/g.SO.
    EXPECT_EQ(collection.fileCount, 4);
    EXPECT_EQ(collection.subFolderCount, 3) << "sub, sub/deeper and nothing";
}

TEST_F(PluginCollectionTest, examinesTheFirstListedEntryAndAddsToWhatIsThere) {
    touch("only.so");
    PluginCollection collection;
    // The entry already present must stay in front and the count must rise from 1 to 2, which
    // shows that collecting appends and does not reset.
    collection.fullPaths.push_back("/earlier/one.so");
    collection.fileNames.push_back("one.so");
    collection.fileCount = 1;
    // A folder given with its final separator gives paths with one separator.
    collectPlugins(collection, root.string() + "/");
    EXPECT_EQ(collection.fullPaths,
              (std::vector<std::string>{"/earlier/one.so", (root / "only.so").string()}));
    EXPECT_EQ(collection.fileCount, 2);
    EXPECT_EQ(collection.subFolderCount, 0);
}

TEST_F(PluginCollectionTest, addsNothingForAFolderThatCannotBeListed) {
    touch("file.so");
    for (const std::string& folder :
         {(root / "missing").string(), (root / "file.so").string(), std::string()}) {
        SCOPED_TRACE(folder);
        PluginCollection collection;
        collectPlugins(collection, folder);
        EXPECT_TRUE(collection.fullPaths.empty());
        EXPECT_EQ(collection.fileCount, 0);
        EXPECT_EQ(collection.subFolderCount, 0);
    }
}

TEST_F(PluginCollectionTest, neverEntersALinkedFolderSoALoopEnds) {
    touch("sub/p.so");
    // The link leads back to the root, so following it would find p.so again under sub/loop/sub.
    // It is not counted as a sub-folder either.
    fs::create_directory_symlink(root, root / "sub" / "loop");
    PluginCollection collection;
    collectPlugins(collection, root.string());
    EXPECT_EQ(collection.fullPaths, (std::vector<std::string>{(root / "sub" / "p.so").string()}));
    EXPECT_EQ(collection.subFolderCount, 1);
}
