#include "bridge/host/HostSettingsPaths.h"

#include "bridge/ipc/SettingsFileWriter.h"
#include "platform/settings/SettingsStore.h"
#include "platform/system/MessageBox.h"

#include <fcntl.h>
#include <unistd.h>

namespace bridge::host {

namespace {

/** The settings paths and the install folder are narrow texts of at most 1024 bytes with their terminator. */
constexpr std::size_t kTextBuffer = 1024;
/** The registry's text: up to its first zero byte; none when it does not fit the buffer with its zero. */
std::string bufferedText(const std::optional<std::string>& value) {
    if (!value) return {};
    std::string text = value->substr(0, value->find('\0'));
    if (text.size() >= kTextBuffer) return {};
    return text;
}

} // namespace

std::string userSettingsPath(const std::string& pluginPath, std::int32_t wordSize) {
    if (wordSize != 32 && wordSize != 64) return {};
    std::string path = bridge::userSettingsPath(pluginPath, wordSize);
    // The narrow form goes through a buffer of kTextBuffer bytes: a longer path is none.
    if (path.size() >= kTextBuffer) return {};
    return path;
}

std::string folderOfProxyValue(const std::string& value) {
    const std::string text = bufferedText(value);
    // The bridge library's file name has no fixed length here ("Melvane64.so"): the folder ends at the last
    // separator, which it keeps. A value without one names no folder.
    const auto separator = text.find_last_of("/\\");
    if (separator == std::string::npos) return {};
    return text.substr(0, separator + 1);
}

std::string readInstallFolder(std::int32_t hostWordSize) {
    std::string folder;
    if (hostWordSize == 64) {
        if (const auto key = platform::SettingsKey::open(platform::Hive::machine, "Software\\Corvala"))
            folder = folderOfProxyValue(key->readText("Proxy64").value_or(std::string{}));
    } else {
        if (const auto key = platform::SettingsKey::open(platform::Hive::machine, "Software\\Corvala\\InstallDir"))
            folder = bufferedText(key->readText("Corvala"));
    }
    if (folder.empty()) platform::showMessage("Failed to obtain Corvala path!", "Corvala loader");
    return folder;
}

std::string resamplerLibraryPath(const std::string& folder, std::int32_t hostWordSize) {
    return folder + (hostWordSize == 64 ? "/Resampler64.so" : "/Resampler32.so");
}

bool canOpenForReading(const std::string& path) {
    if (path.empty()) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

} // namespace bridge::host
