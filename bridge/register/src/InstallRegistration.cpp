/*
 * Turns a folder into settings values in two stages. The first normalises the path and gathers the
 * values in a local list without touching the store, so a refusal about the folder leaves the
 * settings as they were. The second opens both keys and writes that list in order, telling the
 * caller of a value only once its write succeeded.
 */
#include "bridge/register/InstallRegistration.h"

#include "platform/settings/SettingsStore.h"

#include <filesystem>
#include <system_error>

namespace bridge::install {

namespace {

constexpr const char* kInstallKey = "Software\\Corvala";
constexpr const char* kInstallDirKey = "Software\\Corvala\\InstallDir";
constexpr const char* kInstallDirValueName = "Corvala";

struct WordSizeLibrary {
    const char* valueName;
    const char* fileName;
};
constexpr WordSizeLibrary kLibraries[] = {{"Proxy64", "Melvane64.so"}, {"Proxy32", "Melvane32.so"}};

constexpr const char* kStoreRefusal =
    "cannot write the settings store's machine hive (it needs root, or WINPLATFORM_SETTINGS_ROOT set to a "
    "folder of yours)";

} // namespace

std::optional<std::string> registerInstall(const std::string& folder, std::vector<RegisteredValue>& written) {
    namespace fs = std::filesystem;
    if (folder.empty()) return "no install folder given";
    std::error_code error;
    // Works on the text of the path: with the current folder "/home/u", "./a/../b" becomes
    // "/home/u/b", and symbolic links are not resolved. The error is looked at before the path
    // goes any further.
    fs::path path = fs::absolute(folder, error).lexically_normal();
    if (error) return folder + " cannot be found: " + error.message();
    // "/opt/corvala/" and "/opt/corvala" are one folder; the values name it without the final separator.
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
    if (!fs::is_directory(path, error)) return path.string() + " is not a folder";

    std::vector<RegisteredValue> values;
    for (const WordSizeLibrary& library : kLibraries) {
        const fs::path file = path / library.fileName;
        // Only a regular file, or a link to one, counts; with the error code passed, a missing
        // file gives false instead of an exception.
        if (fs::is_regular_file(file, error))
            values.push_back({kInstallKey, library.valueName, file.string()});
    }
    if (values.empty())
        return path.string() +
               " holds no bridge library (Melvane64.so or Melvane32.so): give the folder that "
               "cmake --install filled";
    // Added after the emptiness test, which has to count libraries alone. A folder with just
    // Melvane32.so thus gives two values: Proxy32, then this one.
    values.push_back({kInstallDirKey, kInstallDirValueName, path.string()});

    // Both keys are there, and writable, before the first value changes.
    std::optional<platform::SettingsKey> install =
        platform::SettingsKey::create(platform::Hive::machine, kInstallKey);
    std::optional<platform::SettingsKey> installDir =
        platform::SettingsKey::create(platform::Hive::machine, kInstallDirKey);
    if (!install || !installDir || !install->isWritable() || !installDir->isWritable()) return kStoreRefusal;
    for (const RegisteredValue& value : values) {
        platform::SettingsKey& key = value.key == kInstallKey ? *install : *installDir;
        if (!key.writeText(value.name, value.value)) return kStoreRefusal;
        written.push_back(value);
    }
    return std::nullopt;
}

} // namespace bridge::install
