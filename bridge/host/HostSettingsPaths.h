#pragma once

#include <cstdint>
#include <string>

// The auxiliary host's forms of the per-user settings path and of the bridge's install folder, which its
// settings dialog and the start of an instance use.
namespace bridge::host {

/** The word size of this host build: 64 in kestrun64, 32 in kestrun. */
inline constexpr std::int32_t kHostWordSize = sizeof(void*) == 8 ? 64 : 32;

/** The per-user settings file of a plug-in, <documents>/Corvala/SettingsFilesFor<32|64>BitPlugins/ and the
    file name the proxy gives it, the folders created when missing (failures ignored). Empty for a word size
    other than 32 or 64, without a documents folder, and for a path of 1024 bytes or more (the design's
    narrow form goes through a 1024-byte buffer). */
std::string userSettingsPath(const std::string& pluginPath, std::int32_t wordSize);

/** The folder in the "Proxy64" value of a 64-bit host: the value up to and with its last separator (what
    follows is the bridge library's file name). A value without a separator, or of 1024 bytes or more, names
    no folder (empty). A zero byte ends the value, as it ends the registry's text. */
std::string folderOfProxyValue(const std::string& value);

/** The bridge's install folder from the machine settings store: in a 64-bit host the "Proxy64" value of
    "Software\Corvala" cut by folderOfProxyValue(), in a 32-bit host the value "Corvala" of
    "Software\Corvala\InstallDir" as it stands (under 1024 bytes). Empty after the "Failed to obtain Corvala
    path!" box (caption "Corvala loader") when there is none. */
std::string readInstallFolder(std::int32_t hostWordSize = kHostWordSize);

/** "<folder>/Resampler64.so" ("Resampler32.so" for a 32-bit host); a folder that ends in '/' gives a
    doubled separator, which the system accepts. */
std::string resamplerLibraryPath(const std::string& folder, std::int32_t hostWordSize = kHostWordSize);

/** True when the file can be opened for reading (a FIFO in its place never blocks the caller). */
bool canOpenForReading(const std::string& path);

} // namespace bridge::host
