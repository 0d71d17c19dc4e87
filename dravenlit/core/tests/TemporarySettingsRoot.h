#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/** Both hives of the settings store, the data folder and the documents folder under a folder of their own (pid,
    test suite and name) for its lifetime; the folder goes with everything in it afterwards, and the store and
    the folders go back to the environment's rules. */
class TemporarySettingsRoot {
public:
    TemporarySettingsRoot();
    ~TemporarySettingsRoot();
    TemporarySettingsRoot(const TemporarySettingsRoot&) = delete;
    TemporarySettingsRoot& operator=(const TemporarySettingsRoot&) = delete;

    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedFolders;
};
