/*
 * Names a folder after the program, process and running test, so that tests running side by side
 * in separate processes stay apart.
 */
#pragma once

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include <gtest/gtest.h>

namespace platform::testing {

/** A folder of its own for one test (program, pid and test name), removed with everything in it afterwards. */
class TemporaryFolder {
public:
    TemporaryFolder() {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Outside a running test there is no test info, and "program" stands in.
        const std::string name =
            test != nullptr ? std::string{test->test_suite_name()} + "." + test->name() : std::string{"program"};
        folder = std::filesystem::temp_directory_path() /
                 (std::string{program_invocation_short_name} + "-" + std::to_string(::getpid()) + "-" + name);
        // Clears what an earlier process with the same pid left. A second guard in one test would
        // get this same path and empty it.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~TemporaryFolder() {
        // The error code keeps the destructor from throwing.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::string path() const { return folder.string(); }
    std::string operator/(const std::string& name) const { return (folder / name).string(); }

private:
    std::filesystem::path folder;
};

} // namespace platform::testing
