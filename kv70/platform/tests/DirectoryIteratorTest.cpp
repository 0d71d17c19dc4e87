/*
 * Builds small folder trees on disk, walks them with DirectoryIterator and compares the returned
 * paths and depths, order included, with written-out lists. The helper walk() collects the entries
 * with the temporary root cut off, so the expected texts are relative and use the iterator's
 * backslashes, with one at the end of a folder. The fixture makes a common tree for each test, and
 * the tests for depth and links add their own folders to it.
 */
#include "kv70/platform/DirectoryIterator.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "FilesTestSupport.h"

using namespace Zh::Zbl;
using files_test::utf8;

namespace {

using Walk = std::vector<std::pair<std::string, std::int32_t>>;

/** Every entry of a walk as (text after the starting folder, depth). */
Walk walk(const files_test::TempFolder& root, const FileType* filter, const String& start,
          std::int32_t flags) {
    // A null filter lets both files and folders through.
    DirectoryIterator iterator(filter, Path(start), flags);
    Walk entries;
    Path entry;
    // Starts at a value that is no valid depth, so a walk that fails to set it is noticed.
    std::int32_t depth = -1;
    while (iterator.next(entry, &depth)) {
        const std::string text = utf8(entry.fullPath() + entry.containerSubPath());
        const std::string prefix = utf8(root.text());
        // A text that does not begin with the root is kept whole, so a walk that strays elsewhere
        // shows its full path.
        entries.emplace_back(text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text, depth);
        // Ends a runaway walk after 1001 entries, so that it fails the comparison instead of
        // hanging.
        if (entries.size() > 1000) break;
    }
    return entries;
}

class DirectoryIteratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry must hold its types before type() hands out filters from it.
        files_test::ensureStandardTypes();
        // mkdir makes one level at a time, so a parent must come before its children.
        for (const char* folder : {"a", "a/b", "a/b/c", ".hidden", "empty"})
            ASSERT_EQ(::mkdir(root.system(folder).c_str(), 0777), 0);
        // The content "x" is no valid shortcut, so s.lnk serves as one that cannot be resolved.
        for (const char* file :
             {"a/x.wav", "a/.hid.wav", "a/b/k.mid", "y.aif", "z.txt", ".hidden/in.wav", "s.lnk"})
            files_test::writeFile(root.system(file), "x");
    }

    const FileType* type(std::int32_t index) const { return FileTypeRegistry::global().getType(index); }

    files_test::TempFolder root;
};

} // namespace

// Depth 0 is the starting folder's own level. With the filter for type 3 the walk still has to
// enter "a" to reach x.wav, although "a" itself is not returned; the two hidden .wav places stay
// out.
TEST_F(DirectoryIteratorTest, walksTheTreeFoldersBeforeTheirContents) {
    const struct {
        std::int32_t filter;
        std::int32_t flags;
        Walk expected;
        const char* catches;
    } cases[] = {
        {FileTypeRegistry::kDirectoryType,
         DirectoryIterator::kRecursive,
         {{"a\\", 0}, {"a\\b\\", 1}, {"a\\b\\c\\", 2}, {"empty\\", 0}},
         "folders only, each before its contents, with their depths"},
        {FileTypeRegistry::kDefaultType,
         DirectoryIterator::kRecursive,
         {{"a\\", 0},
          {"a\\b\\", 1},
          {"a\\b\\c\\", 2},
          {"a\\b\\k.mid", 2},
          {"a\\x.wav", 1},
          {"empty\\", 0},
          {"s.lnk", 0},
          {"y.aif", 0},
          {"z.txt", 0}},
         "files and folders; hidden ones never"},
        {FileTypeRegistry::kDefaultType,
         0,
         {{"a\\", 0}, {"empty\\", 0}, {"s.lnk", 0}, {"y.aif", 0}, {"z.txt", 0}},
         "one level without descending"},
        {3,
         DirectoryIterator::kRecursive,
         {{"a\\x.wav", 1}},
         "a type filter passes other files and folders over"},
        {FileTypeRegistry::kDefaultType,
         DirectoryIterator::kResolveShortcuts | DirectoryIterator::kNoUserInterface,
         {{"a\\", 0}, {"empty\\", 0}, {"y.aif", 0}, {"z.txt", 0}},
         "a shortcut that cannot be resolved is skipped, never returned itself"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(walk(root, type(c.filter), root.text(), c.flags), c.expected);
    }
}

TEST_F(DirectoryIteratorTest, typesTheFilesItReturns) {
    // x.wav is the one visible file of this type in the tree, so the second call already finds the
    // end.
    DirectoryIterator iterator(type(3), Path(root.text()), DirectoryIterator::kRecursive);
    Path entry;
    ASSERT_TRUE(iterator.next(entry));
    EXPECT_EQ(entry.fileType(), type(3));
    EXPECT_EQ(entry.kind(), Path::kFile);
    EXPECT_FALSE(iterator.next(entry));
    EXPECT_FALSE(iterator.next(entry)) << "a finished walk stays finished";
}

TEST_F(DirectoryIteratorTest, endsAtOnceWhereThereIsNothingToList) {
    const struct {
        String start;
        const char* catches;
    } cases[] = {
        {root.text() + u"empty\\", "an empty folder"},
        {root.text() + u"missing\\", "a folder that does not exist"},
        {u"Q:\\", "a volume that maps nowhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_TRUE(walk(root, nullptr, c.start, DirectoryIterator::kRecursive).empty());
    }
    // The depths are 0 because they count from the folder that holds the file, not from the root.
    // The file's siblings are listed too.
    EXPECT_EQ(walk(root, nullptr, root.text() + u"a\\b\\k.mid", 0),
              (Walk{{"a\\b\\c\\", 0}, {"a\\b\\k.mid", 0}}))
        << "a file path starts in the file's folder";
}

TEST_F(DirectoryIteratorTest, stopsDescendingPastItsLevels) {
    std::string folder = root.system("deep");
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    // Five folders more than the limit, so that the limit ends the walk and not the tree.
    const std::int32_t levels = DirectoryIterator::kMaxLevels + 5;
    for (std::int32_t i = 0; i < levels; ++i) {
        folder += "/d";
        ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    }
    files_test::writeFile(folder + "/bottom.wav", "x");
    const Walk entries = walk(root, type(FileTypeRegistry::kDefaultType), root.text() + u"deep\\",
                              DirectoryIterator::kRecursive);
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(DirectoryIterator::kMaxLevels));
    EXPECT_EQ(entries.back().second, DirectoryIterator::kMaxLevels - 1);
    // "deep\" has 5 characters and each "d\" adds 2. The third folder down, at depth 2, is
    // "deep\d\d\d\" with 5 + 2 * 3 = 11.
    EXPECT_EQ(entries.back().first.size(), 5u + 2u * DirectoryIterator::kMaxLevels)
        << "the deepest folder held is returned, and nothing below it";
}

TEST_F(DirectoryIteratorTest, listsLinksWithoutFollowingThemIntoFolders) {
    ASSERT_EQ(::mkdir(root.system("loop").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(root.system("loop/a").c_str(), 0777), 0);
    files_test::writeFile(root.system("loop/a/f.wav"), "x");
    // A link's target is relative to the folder that holds it, so ".." leads from loop/a back to
    // loop.
    ASSERT_EQ(::symlink("..", root.system("loop/a/up").c_str()), 0);
    ASSERT_EQ(::symlink("..", root.system("loop/a/up2").c_str()), 0);
    // A link to a file is listed like a file, under its own name.
    ASSERT_EQ(::symlink("f.wav", root.system("loop/a/g.wav").c_str()), 0);
    // Its target does not exist, and the expected list leaves it out.
    ASSERT_EQ(::symlink("nowhere", root.system("loop/a/dangling").c_str()), 0);
    // Two links back up would make a walk that follows them endless: walk() stops after 1000 entries.
    EXPECT_EQ(walk(root, nullptr, root.text() + u"loop\\", DirectoryIterator::kRecursive),
              (Walk{{"loop\\a\\", 0},
                    {"loop\\a\\f.wav", 1},
                    {"loop\\a\\g.wav", 1},
                    {"loop\\a\\up\\", 1},
                    {"loop\\a\\up2\\", 1}}));
}
