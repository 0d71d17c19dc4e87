#pragma once

#include "platform/ipc/StaleObjects.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace platform::testing {

/** A runtime folder of the test's own: XDG_RUNTIME_DIR on a fresh temporary folder for the guard's life
    (children inherit it), for tests that leave objects of dead owners on purpose, out of sight of the sweeps
    of other processes. When it goes, failed test or not, the objects whose marks are left in it are removed
    (those of dead owners: declare it before anything the test keeps alive), then the folder. Needs
    platform_ipc. */
class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder() {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) previous = old;
        char pattern[] = "/tmp/runtime-test-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) base = pattern;
        ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    }
    ~PrivateRuntimeFolder() {
        removeStaleObjects();
        if (previous)
            ::setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        if (!base.empty()) std::filesystem::remove_all(base, ignored);
    }
    PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
    PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;

    /** The runtime folder inside it, as platform::runtimeFolder() names it. */
    std::string folder() const { return base + "/winplatform"; }
    std::string ownersFolder() const { return folder() + "/owners"; }

private:
    std::string base;
    std::optional<std::string> previous;
};

} // namespace platform::testing
