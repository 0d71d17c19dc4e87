#pragma once

#include "platform/settings/SettingsStore.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/TemporaryFolder.h"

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

using platform::testing::TemporaryFolder;
using ScopedVariable = platform::testing::ScopedEnvironment;

/** Both hives under a temporary root for the length of a test. */
class SettingsTest : public ::testing::Test {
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
