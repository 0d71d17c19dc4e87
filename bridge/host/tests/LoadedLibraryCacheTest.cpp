#include "bridge/host/LoadedLibraryCache.h"

#include "bridge/host/HostCallback.h"
#include "bridge/host/RkVSTLibrary.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace bridge;
namespace fs = std::filesystem;

namespace {

/** How often a CountingPlugin library has been loaded into this process (its own count, in the environment).
 */
int loads() {
    const char* value = std::getenv("COUNTINGPLUGIN_LOADS");
    return value != nullptr ? std::atoi(value) : 0;
}

/** A copy of the counting plug-in of its own, so that no other case has it loaded: a kept library stays
    loaded under its path for the rest of the process, so no path is used twice. */
class PluginCopy {
public:
    explicit PluginCopy(const std::string& name)
        : folder(fs::temp_directory_path() /
                 ("bridge-cache-" + std::to_string(getpid()) + "-" + name + "-" + std::to_string(++made))) {
        fs::create_directories(folder);
        fs::copy_file(COUNTING_PLUGIN_PATH, path(), fs::copy_options::overwrite_existing);
    }
    ~PluginCopy() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    PluginCopy(const PluginCopy&) = delete;
    PluginCopy& operator=(const PluginCopy&) = delete;
    std::string path() const { return (folder / "CountingPlugin.so").string(); }

private:
    static inline int made = 0;
    fs::path folder;
};

} // namespace

// A library the cache lets go is loaded afresh by the next instance (its load count rises); one it keeps is
// not.
TEST(LoadedLibraryCache, unloadsAtItsEndOnlyTheLibrariesNeitherDirtyClosedNorInUse) {
    struct Case {
        const char* name;
        bool unloadAtEnd;
        bool isInUse;
        bool isUnloaded;
    };
    const Case cases[] = {
        {"unloaded", true, false, true},
        {"dirtyClose", false, false, false},
        {"inUse", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PluginCopy copy(c.name);
        const int loadsBefore = loads();
        {
            LoadedLibraryCache cache;
            RkVSTLibrary* library =
                cache.add(std::make_unique<RkVSTLibrary>(copy.path(), &analysisCallback), c.unloadAtEnd);
            ASSERT_NE(library, nullptr);
            ASSERT_TRUE(library->isLoaded()) << library->loadError();
            EXPECT_EQ(cache.find(copy.path()), library);
            EXPECT_EQ(cache.find(copy.path() + " "), nullptr) << "the path is compared whole";
            if (c.isInUse) cache.addUser(library);
        }
        ASSERT_EQ(loads(), loadsBefore + 1);
        RkVSTLibrary again(copy.path(), &analysisCallback);
        ASSERT_TRUE(again.isLoaded());
        EXPECT_EQ(loads(), loadsBefore + (c.isUnloaded ? 2 : 1));
    }
    ::unsetenv("COUNTINGPLUGIN_LOADS");
}
