#pragma once

#include "platform/settings/SettingsStore.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace platform::test {

/** A folder of its own for one test (pid and test name), removed with everything in it afterwards. */
class TemporaryFolder {
public:
    TemporaryFolder() {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        folder =
            std::filesystem::temp_directory_path() / ("platform_settings-" + std::to_string(::getpid()) +
                                                      "-" + test->test_suite_name() + "." + test->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~TemporaryFolder() {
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

/** Sets (or, with nullopt, unsets) one environment variable and puts its earlier state back afterwards. */
class ScopedVariable {
public:
    ScopedVariable(std::string variableName, const std::optional<std::string>& value)
        : name(std::move(variableName)) {
        if (const char* old = std::getenv(name.c_str())) previous = old;
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    ~ScopedVariable() {
        if (previous) {
            ::setenv(name.c_str(), previous->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name;
    std::optional<std::string> previous;
};

/** Both hives under a temporary root for the length of a test. */
class SettingsTest : public testing::Test {
protected:
    SettingsTest() { setSettingsRootForTesting(root.path()); }
    ~SettingsTest() override { setSettingsRootForTesting(std::nullopt); }

    /** The values file of a user-hive key whose path components need no escaping. */
    std::string valuesFileOf(const std::string& folderPath) const {
        return root / ("user/" + folderPath + "/.values");
    }

    TemporaryFolder root;
};

/** What runAsUserWithoutRights found. */
enum class ChildCheck { passed, failed, noSuchUser };

/** Runs check in a forked child as a user without rights to what the test made: "nobody" (uid and gid 65534)
    when the test runs as root, else the test's own user, for whom the test makes its folders read-only. */
inline ChildCheck runAsUserWithoutRights(const std::function<bool()>& check) {
    const pid_t child = ::fork();
    if (child < 0) return ChildCheck::failed;
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(2);
        }
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return ChildCheck::noSuchUser;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildCheck::passed : ChildCheck::failed;
}

inline std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void replaceFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

} // namespace platform::test
