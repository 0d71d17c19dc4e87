/*
 * Builds folder paths from environment variables and wraps file system calls so that failure shows
 * in the return value. The variable lookups share folderVariable, which drops unusable values and
 * trailing slashes, and inFolder, which joins the parts. Nothing is cached, so a changed variable
 * shows in the next call.
 */
#include "platform/system/KnownFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr const char* kDefaultMachineRoot = "/var/local/winplatform";

std::string withoutTrailingSlash(std::string folder) {
    // The size check keeps the root: "///" ends as "/", not as an empty string.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

bool isValidPath(const std::string& path) {
    // c_str() ends at an embedded null, so the system would act on a shorter path than the one
    // given.
    return !path.empty() && path.find('\0') == std::string::npos;
}

} // namespace

// Relative folders are not used, as XDG says.
std::optional<std::string> folderVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return withoutTrailingSlash(value);
}

std::string inFolder(const std::string& folder, const char* name) {
    return (folder == "/" ? std::string{} : folder) + "/" + name;
}

std::optional<std::string> xdgFolder(const char* variable, const char* fallbackUnderHome) {
    if (std::optional<std::string> folder = folderVariable(variable)) return folder;
    if (std::optional<std::string> home = folderVariable("HOME")) return inFolder(*home, fallbackUnderHome);
    return std::nullopt;
}

std::optional<std::string> documentsFolder() {
    return xdgFolder("XDG_DOCUMENTS_DIR", "Documents");
}

std::optional<std::string> applicationDataFolder() {
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::string machineRoot() {
    return folderVariable("WINPLATFORM_MACHINE_ROOT").value_or(kDefaultMachineRoot);
}

std::string commonDataFolder() {
    return inFolder(machineRoot(), "data");
}

std::string currentDirectory() {
    std::vector<char> buffer(256);
    while (buffer.size() <= 65536) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
        // Only ERANGE means the buffer was too small; it then doubles, from 256 up to 65536 bytes.
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

bool createFolder(const std::string& path) {
    if (!isValidPath(path)) return false;
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    struct stat existing {};
    // errno is tested before stat can overwrite it; stat follows links, so a link to a folder
    // counts.
    return errno == EEXIST && ::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode);
}

bool fileExists(const std::string& path) {
    struct stat existing {};
    return isValidPath(path) && ::stat(path.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode);
}

bool moveFileNoReplace(const std::string& from, const std::string& to) {
    if (!isValidPath(from) || !isValidPath(to)) return false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE: a hard link never overwrites either (files only).
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    // Both names exist until this unlink; if it fails, the new name is removed again and the move
    // reports false.
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

} // namespace platform
