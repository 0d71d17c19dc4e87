#pragma once

#include "bridge/library/BridgingFiles.h"
#include "platform/settings/SettingsStore.h"
#include "platform/system/Process.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The bridge as an installer leaves it, made for one test: an install folder holding the bridge library,
// both host programs and both loader templates of the trees that were built, registered in the settings
// store, and a documents folder and plug-in folder of its own. Everything lives under one temporary root.
namespace bridge::test {

struct BuiltFiles {
    const char* melvane;       // this word size's bridge library
    const char* kestrun;       // this word size's host program
    const char* peerKestrun;   // the other word size's host program, or ""
    const char* loader;        // this word size's loader template
};

/** The files of the trees, as CMake tells the tests. */
inline BuiltFiles builtFiles() {
    return {BRIDGE_MELVANE_PATH, BRIDGE_KESTRUN_PATH, BRIDGE_PEER_KESTRUN_PATH, BRIDGE_LOADER_PATH};
}

class BridgeInstall {
public:
    /** withHosts false leaves the host programs out (the missing-program failure). */
    explicit BridgeInstall(const std::string& testName, bool withHosts = true) {
        // A parameterised test's name holds a '/': the root is one folder all the same, so that it all goes.
        std::string folderName = "corvala-" + std::to_string(getpid()) + "-" + testName;
        std::replace(folderName.begin(), folderName.end(), '/', '_');
        root = std::filesystem::temp_directory_path() / folderName;
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(installFolder());
        std::filesystem::create_directories(pluginFolder());
        const BuiltFiles files = builtFiles();
        link(files.melvane, bridgeLibraryFileName());
        link(files.loader, std::string("plugin_name.") + (sizeof(void*) == 8 ? "64" : "32") + ".so");
        if (withHosts) {
            link(files.kestrun, std::filesystem::path(files.kestrun).filename().string());
            if (*files.peerKestrun && std::filesystem::exists(files.peerKestrun))
                link(files.peerKestrun, std::filesystem::path(files.peerKestrun).filename().string());
        }
        keepEnvironment("WINPLATFORM_SETTINGS_ROOT", (root / "registry").string());
        keepEnvironment("XDG_DOCUMENTS_DIR", (root / "Documents").string());
        // No message box may wait for a click in a test, in the test's process or in the hosts it starts.
        keepEnvironment("WINPLATFORM_MESSAGES", "stderr");
        registerBridgeLibrary((installFolder() / bridgeLibraryFileName()).string());
    }

    ~BridgeInstall() {
        endProgramsRunFromHere();
        for (auto it = savedEnvironment.rbegin(); it != savedEnvironment.rend(); ++it) {
            if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
            else unsetenv(it->first.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    BridgeInstall(const BridgeInstall&) = delete;
    BridgeInstall& operator=(const BridgeInstall&) = delete;

    std::filesystem::path installFolder() const { return root / "install"; }
    std::filesystem::path pluginFolder() const { return root / "plugins"; }

    /** Copies a plug-in into the plug-in folder under the given file name; answers its path. */
    std::string addPlugin(const std::string& from, const std::string& fileName) const {
        const auto to = pluginFolder() / fileName;
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
        return to.string();
    }

    /** The per-plug-in settings file of the plug-in with this file stem, as a user leaves it before the start. */
    void writeSettings(const std::string& pluginFileStem, const std::string& lines,
                       int wordSize = static_cast<int>(sizeof(void*) * 8)) const {
        const std::filesystem::path file = root / "Documents" / "Corvala" /
                                           ("SettingsFilesFor" + std::to_string(wordSize) + "BitPlugins") /
                                           (pluginFileStem + ".Corvala");
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << lines;
    }

    bool registerBridgeLibrary(const std::string& path) const {
        auto key = platform::SettingsKey::create(platform::Hive::machine, kInstallRegistryKey);
        return key && key->writeText(installRegistryValueName(), path);
    }

    void forgetBridgeLibrary() const {
        if (auto key = platform::SettingsKey::open(platform::Hive::machine, kInstallRegistryKey))
            key->removeValue(installRegistryValueName());
    }

    std::filesystem::path root;

private:
    /** Ends the programs still running from the install folder: a host outlives its last instance by a pass
        of its end-of-process thread, and one that outlived the test would hold the test's output open (and
        its runner waiting) until then. The test has nothing left to ask of them. */
    void endProgramsRunFromHere() const {
        const std::string folder = installFolder().string() + "/";
        std::vector<platform::ProcessId> ended;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string pid = entry.path().filename().string();
            if (pid.empty() ||
                !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); }))
                continue;
            // The program's path as it was started; under a user-mode emulator it follows the emulator's.
            std::ifstream commandLine(entry.path() / "cmdline", std::ios::binary);
            std::string first, second;
            std::getline(commandLine, first, '\0');
            std::getline(commandLine, second, '\0');
            if (!first.starts_with(folder) && !second.starts_with(folder)) continue;
            const std::optional<platform::ProcessId> process = platform::identify(std::stoi(pid));
            if (process && platform::killProcess(*process)) ended.push_back(*process);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
        for (const platform::ProcessId& process : ended)
            while (platform::isAlive(process) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }

    void link(const std::string& target, const std::string& name) {
        std::filesystem::create_symlink(std::filesystem::absolute(target), installFolder() / name);
    }

    void keepEnvironment(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        savedEnvironment.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment;
};

} // namespace bridge::test
