/*
 * Checks how runtimeFolder() picks and vets the folder that holds the IPC files: it makes one
 * below XDG_RUNTIME_DIR, refuses one that is open to others or is no real folder, and falls back
 * to a per-user folder in /tmp. The fixture gives every test its own base and one test changes the
 * variable repeatedly, so the results rest on runtimeFolder() reading the environment anew at each
 * call. The refusal test goes through GlobalLock too, to show that a user of the folder fails
 * along with it.
 */
#include "platform/ipc/RuntimeFolder.h"

#include "platform/ipc/GlobalLock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace platform {
namespace {

/** Points XDG_RUNTIME_DIR at a fresh temporary folder and puts the environment back afterwards. */
class RuntimeFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied before setenv below, which may invalidate the pointer that getenv returned.
        if (const char* saved = std::getenv("XDG_RUNTIME_DIR")) savedValue = saved;
        char pattern[] = "/tmp/ipc-runtime-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base = pattern;
        ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    }
    void TearDown() override {
        if (savedValue)
            ::setenv("XDG_RUNTIME_DIR", savedValue->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }
    std::string folder() const { return base + "/winplatform"; }

    std::string base;
    std::optional<std::string> savedValue;
};

TEST_F(RuntimeFolderTest, createsAUserOnlyFolderUnderXdgRuntimeDir) {
    // Under this umask a plain mkdir with 0700 yields 0700 & ~0777 = 0, so the 0700 expected below
    // has to come from code that sets the mode regardless of the umask.
    const mode_t saved = ::umask(0777);
    const auto path = runtimeFolder();
    ::umask(saved);
    ASSERT_EQ(path, folder());
    struct stat st {};
    ASSERT_EQ(::lstat(path->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "neither the umask nor the default may decide";
    EXPECT_EQ(runtimeFolder(), folder()) << "an existing good folder is taken as it is";
}

TEST_F(RuntimeFolderTest, refusesAFolderOthersCanReachOrThatIsNoFolder) {
    enum class Kind { folder, file, link };
    struct Case {
        const char* what;
        Kind kind;
        mode_t mode;
    };
    const Case cases[] = {
        {"a folder of mode 0755", Kind::folder, 0755},
        {"a folder of mode 0710", Kind::folder, 0710},
        {"a folder of mode 0701", Kind::folder, 0701},
        {"a folder its owner cannot write", Kind::folder, 0500},
        {"a plain file", Kind::file, 0600},
        {"a link to a good folder", Kind::link, 0700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        std::filesystem::remove_all(folder(), ignored);
        const std::string path = folder();
        if (c.kind == Kind::folder) {
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
            // mkdir's mode is cut by the umask: under 077, 0755 would turn into 0700, a good
            // folder, and the case would test nothing. chmod sets the exact bits.
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        } else if (c.kind == Kind::file) {
            std::ofstream{path} << "x";
        } else {
            // Removing the link leaves its target behind, so the target is cleared separately.
            std::filesystem::remove_all(path + ".real", ignored);
            ASSERT_EQ(::mkdir((path + ".real").c_str(), c.mode), 0);
            ASSERT_EQ(::symlink((path + ".real").c_str(), path.c_str()), 0);
        }
        EXPECT_FALSE(runtimeFolder());
        int error = 0;
        EXPECT_FALSE(GlobalLock::open("refused", error)) << "nothing is placed in a refused folder";
        EXPECT_NE(error, 0);
    }
}

TEST_F(RuntimeFolderTest, fallsBackToTmpWhenXdgRuntimeDirIsUnusable) {
    const std::string fallback = "/tmp/winplatform-" + std::to_string(::geteuid());
    for (const char* value : {"", "relative/folder", "/nonexistent/ipc-runtime"}) {
        SCOPED_TRACE(value);
        ::setenv("XDG_RUNTIME_DIR", value, 1);
        EXPECT_EQ(runtimeFolder(), fallback);
    }
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(runtimeFolder(), fallback);
}

} // namespace
} // namespace platform
