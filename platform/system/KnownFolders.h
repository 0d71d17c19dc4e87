#pragma once

#include <optional>
#include <string>

namespace platform {

// Folders come without a trailing '/'. A variable that is unset, empty or not an absolute path is not used.

/** The folder an environment variable names; nullopt when it is unset, empty or relative. */
std::optional<std::string> folderVariable(const char* name);
/** The folder $variable names, else fallbackUnderHome inside $HOME; nullopt when neither is usable. */
std::optional<std::string> xdgFolder(const char* variable, const char* fallbackUnderHome);
/** name inside folder, with no doubled '/' when folder is the root. */
std::string inFolder(const std::string& folder, const char* name);

/** $XDG_DOCUMENTS_DIR, else $HOME/Documents; nullopt when neither is usable. */
std::optional<std::string> documentsFolder();
/** $XDG_DATA_HOME, else $HOME/.local/share; nullopt when neither is usable. */
std::optional<std::string> applicationDataFolder();
/** Root of machine-wide files: $WINPLATFORM_MACHINE_ROOT, else /var/local/winplatform. */
std::string machineRoot();
/** machineRoot() + "/data". */
std::string commonDataFolder();
/** Empty when it cannot be read. */
std::string currentDirectory();

/** Creates one folder level (mode 0755); true when it exists as a folder afterwards. */
bool createFolder(const std::string& path);
/** True when something other than a folder exists at path. */
bool fileExists(const std::string& path);
/** Renames without ever overwriting (stands in for MoveFile); false when the source is missing, the target
    exists or the rename fails. */
bool moveFileNoReplace(const std::string& from, const std::string& to);

} // namespace platform
