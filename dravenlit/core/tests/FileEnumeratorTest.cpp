/*
 * Runs FileEnumerator over a small real folder and compares the names it yields. SetUp creates
 * three files and one subfolder for each test, and TearDown deletes them. The enumerator starts
 * before its first entry, so next() must return true before name() is read.
 */
#include "dravenlit/core/FileEnumerator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class FileEnumeratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test runs going on at the same time out of each
        // other's folders.
        folder = std::filesystem::temp_directory_path() /
                 ("dvl-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder / "Component Presets");
        for (const char* name : {"b.dqp", "A.DQP", "notes.txt"})
            std::ofstream(folder / name) << "x";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // The pattern is appended as it is, so it must begin with its own slash or backslash.
    std::vector<std::string> list(const std::string& pattern, bool foldersOnly) const {
        std::vector<std::string> names;
        auto enumerator = FileEnumerator::create(folder.string() + pattern, foldersOnly);
        while (enumerator->next())
            names.push_back(enumerator->name());
        return names;
    }

    std::filesystem::path folder;
};

} // namespace

// The comparison covers the order too: b.dqp is created before A.DQP but expected after it. A
// missing folder gives an enumerator without entries, not an error.
TEST_F(FileEnumeratorTest, listsMatchingEntriesOfTheKindAsked) {
    struct Case {
        const char* pattern;
        bool foldersOnly;
        std::vector<std::string> expected;
        const char* catches;
    };
    const Case cases[] = {
        {"\\*.dqp", false, {"A.DQP", "b.dqp"}, "a backslash pattern, matched without regard to case"},
        {"/*", false, {"A.DQP", "b.dqp", "notes.txt"}, "files only: no folder"},
        {"\\*", true, {".", "..", "Component Presets"}, "folders only, the dot entries included"},
        {"/*.wav", false, {}, "a pattern that matches nothing"},
        {"/missing/*", false, {}, "a folder that does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(list(c.pattern, c.foldersOnly), c.expected);
    }
}

TEST_F(FileEnumeratorTest, staysAtTheEndOnceExhausted) {
    auto enumerator = FileEnumerator::create(folder.string() + "/*.txt", false);
    EXPECT_TRUE(enumerator->next());
    EXPECT_EQ(enumerator->name(), "notes.txt");
    EXPECT_FALSE(enumerator->next());
    EXPECT_FALSE(enumerator->next());
}
