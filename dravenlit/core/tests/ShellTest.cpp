/*
 * Checks what openInShell hands to the program that opens documents and addresses. The fixture
 * puts a probe in the opener's place, which writes its arguments to a record file named by an
 * environment variable. A test calls openInShell, waits for that record and compares the
 * arguments, so no real document or browser opens.
 */
#include "dravenlit/core/Shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        record =
            fs::temp_directory_path() / ("dvl-shell-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A record left by an earlier run would be taken for the probe's answer.
        fs::remove(record);
        ::setenv("SHELL_OPEN_PROBE_FILE", record.c_str(), 1);
        setShellOpener(SHELL_OPEN_PROBE);
    }
    void TearDown() override {
        setShellOpener("");
        ::unsetenv("SHELL_OPEN_PROBE_FILE");
        fs::remove(record);
    }

    /** The arguments the probe received, once its record appears (within 10 s); consumes the record. */
    std::optional<std::vector<std::string>> receivedArguments() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Existence is enough to start reading, because the probe writes under another name and
        // renames the finished file.
        while (!fs::exists(record)) {
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::ifstream in(record, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        in.close();
        // Removed so that the next call in the same test waits for its own record.
        fs::remove(record);
        std::vector<std::string> arguments;
        std::size_t begin = 0;
        // A zero byte ends each argument, so "a", zero, "b", zero gives two entries, and an empty
        // argument is kept as an empty entry.
        for (std::size_t end = bytes.find('\0'); end != std::string::npos; end = bytes.find('\0', begin)) {
            arguments.push_back(bytes.substr(begin, end - begin));
            begin = end + 1;
        }
        return arguments;
    }

    fs::path record;
};

} // namespace

TEST_F(ShellTest, handsThePathOrAddressToTheOpenerAsOneArgument) {
    struct Case {
        const char* text;
        const char* argument;
        const char* catches;
    };
    constexpr Case kCases[] = {
        {"\\tmp\\Manuals\\Kel-M 3; rm -rf ~ $(id).pdf", "/tmp/Manuals/Kel-M 3; rm -rf ~ $(id).pdf",
         "a path in the system's form, blanks and shell characters kept"},
        {"https://example.com/manual?a=1&b=$(id)#\\x", "https://example.com/manual?a=1&b=$(id)#\\x",
         "a web address goes as written"},
        {"mailto:support@example.com", "mailto:support@example.com", "any scheme"},
        {"-manual", "./-manual", "a leading '-' is not taken for an option of the opener"},
        {"C:\\Manual.pdf", "C:/Manual.pdf", "a drive letter is no scheme"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        // Stops here on failure, since waiting for a probe that never started would take the full
        // 10 seconds.
        ASSERT_TRUE(openInShell(c.text));
        // A timeout gives no list at all and a text split at its blanks gives several entries;
        // both differ from the single argument expected.
        EXPECT_EQ(receivedArguments(), std::vector<std::string>{c.argument});
    }
}

TEST_F(ShellTest, answersFalseWhenNothingCanBeStarted) {
    EXPECT_FALSE(openInShell(""));
    // The length is given because the literal alone would end at the zero byte: six characters,
    // the zero and "b" make 8.
    EXPECT_FALSE(openInShell(std::string("\\tmp\\a\0b", 8))) << "a zero byte cannot cross to the opener";
    setShellOpener("/nonexistent/opener");
    EXPECT_FALSE(openInShell("\\tmp"));
}
