#pragma once

#include <filesystem>

/** Both hives of the settings store under a folder of their own (pid, test suite and name) for its lifetime;
    the folder goes with everything in it afterwards, and the store goes back to the environment's rules. */
class TemporarySettingsRoot {
public:
    TemporarySettingsRoot();
    ~TemporarySettingsRoot();
    TemporarySettingsRoot(const TemporarySettingsRoot&) = delete;
    TemporarySettingsRoot& operator=(const TemporarySettingsRoot&) = delete;

    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
};
