/*
 * Runs the set-up wizard from the first question to the summary. SetupRun::run asks for the host's
 * word size, the options and method, the origin and, for one method, the destination; a cancelled
 * step ends the run with no summary. The origin step fills the plug-in collection, which bridgeAll
 * then walks, analysing each file if asked and writing its bridging files. Analyses leave their
 * findings and any host that did not answer in the shared results, so the offer to end hosts has
 * to follow the bridging. The free functions hold the settings, name checks and texts that these
 * steps use.
 */
#include "bridge/setup/SetupRun.h"

#include "bridge/setup/BridgingFiles.h"
#include "bridge/setup/PluginAnalysis.h"
#include "platform/settings/SettingsStore.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Process.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <utility>

namespace bridge::setup {

namespace {

constexpr const char* kOriginTitle =
    "Step3: Select VST plugin(s) to be scanned ( a directory or a single file )";
constexpr const char* kInvalidOriginTitle = "Invalid file specified. Select a directory or a *.dll file";
constexpr const char* kDestinationTitle = "Step4: Select destination directory for bridging files";
constexpr const char* kNoPathText = "Invalid path selected, program will now exit";
constexpr const char* kNoFilesText = "No valid files found.";
constexpr const char* kSameFolderText = "The destination directory can't be the same than the origin "
                                        "directory - please select another directory.";
constexpr const char* kMissingDestinationText = "The destination directory does not exist - please select an "
                                                "existing directory.";
constexpr const char* kWarningCaption = "Warning";
constexpr const char* kRootDrive = "C:\\";
constexpr const char* kEndHostsText = "Some kestrun processes may still be running ( this can happen if a "
                                      "plugin has crashed during the scan ), "
                                      "should I force them to terminate? \n(don't choose \"Yes\" if you're "
                                      "currently running a host with bridged "
                                      "plugins)";
constexpr const char* kNoKeyText = "Could not create the registry key - please run this program as admin).";
constexpr const char* kNoValueText = "Could not set the event message file.";

bool endsWith(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// A missing key and a missing value both give an empty string. A longer value is cut, not refused:
// of 300 bytes under a limit of 259, the first 259 come back.
std::string readLimited(const char* keyPath, const std::string& valueName, std::size_t limit) {
    const auto key = platform::SettingsKey::open(platform::Hive::machine, keyPath);
    if (!key) return {};
    std::string value = key->readText(valueName).value_or(std::string{});
    if (value.size() > limit) value.resize(limit);
    return value;
}

/** What the tool's chooser can enter: a folder that could become the current directory. */
bool isEnterableFolder(const std::string& path) {
    std::error_code error;
    // Being a directory is not enough: X_OK on a directory is the right to enter it. The error
    // argument keeps is_directory from throwing on a path it cannot examine.
    return !path.empty() && std::filesystem::is_directory(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// Formats in two passes: the first only measures, the second writes. "Bridge %s?" with "/a/b.so"
// measures 15, so 16 characters are reserved for the closing null and the text is then trimmed to
// 15. The arguments go through C varargs, so pass an int or a const char*, not a std::string.
template <typename... Args> std::string format(const char* pattern, Args... args) {
    const int size = std::snprintf(nullptr, 0, pattern, args...);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), pattern, args...);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

void endStartedProcesses(const std::vector<platform::ProcessId>& processes) {
    for (const platform::ProcessId& process : processes)
        platform::killProcess(process);
}

} // namespace

SetupServices SetupServices::real() {
    SetupServices services;
    services.analyse = [](const std::string& fullPath, const SetupOptions& options, AnalysisResults& results,
                          const std::function<void()>& whileWaiting) {
        // The wait for a host is fixed here, so the run itself passes no time limit.
        return analysePlugin(fullPath, options, results, analysis::kToolWait, whileWaiting);
    };
    services.endProcesses = endStartedProcesses;
    return services;
}

std::string titleText() {
    return std::string("Corvalar tool v1.25( Corvala ") + "v1.74" + " )";
}

std::string readToolSetting(const std::string& valueName) {
    return readLimited(kSettingsKeyPath, valueName, kToolSettingLimit);
}

void writeToolSetting(const std::string& text, const std::string& valueName) {
    auto key = platform::SettingsKey::create(platform::Hive::machine, kSettingsKeyPath);
    if (!key) {
        platform::showMessage(kNoKeyText, kToolCaption);
        return;
    }
    if (!key->writeText(valueName, text)) platform::showMessage(kNoValueText, kToolCaption);
}

std::string systemDrive() {
    const char* value = std::getenv("SystemDrive");
    // Here the system drive is the file system's root, shown as "C:".
    if (value == nullptr) return kRootDrive;
    std::string drive = value;
    if (endsWith(drive, "/"))
        drive.back() = '\\';
    else if (endsWith(drive, ":"))
        drive += '\\';
    // Any other value, an empty one included, comes back as it stands: "D:/" and "D:" both become
    // "D:\", and "D:\" is unchanged.
    return drive;
}

bool isAcceptedSingleFile(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    // A name is more than its ending: "x/.so" and "also" are no plug-in files.
    if (name.size() < 4 || (!endsWith(name, ".so") && !endsWith(name, ".SO"))) return false;
    // These are the endings that bridgingFileNames builds: "Foo.so" becomes "Foo." + "64." + "so".
    // A folder scan does not come through here; it has its own filter in isCandidateFileName,
    // which also turns away the capital forms.
    return !endsWith(name, ".64.so") && !endsWith(name, ".32.so");
}

std::string summaryText(int bridgedCount, int subFolderCount, BridgingMethod method,
                        const SetupOptions& options) {
    const char* word = options.hostWordSize == 64 ? "64-bit" : "32-bit";
    if (bridgedCount > 0) {
        if (method == BridgingMethod::destinationFolder)
            return format("\n%d file(s) bridged for using in your %s VST host (%d sub-directories scanned).\n"
                          "Point your VST host to the directory where the files were placed\n"
                          "(It's recommended not to include in its scan the directory where the real plugins "
                          "are).",
                          bridgedCount, word, subFolderCount);
        // The values must stay in the order of the pattern's %d, %s, %d, as varargs convert
        // nothing to fit.
        return format("\n%d file(s) bridged for using in your %s VST host(%d sub-directories scanned).",
                      bridgedCount, word, subFolderCount);
    }
    // Nothing was bridged, whether the user declined, an analysis turned the files away or a copy
    // failed. The text depends only on the two word-size choices.
    if (options.createFor32BitPlugins && options.createFor64BitPlugins)
        return format(
            "\nNo %s bridging files created (%d sub-directories scanned, looking for 32-bit and 64-bit "
            "plugins).",
            word, subFolderCount);
    if (options.createFor32BitPlugins)
        return format(
            "\nNo %s bridging files created (%d sub-directories scanned, looking for 32-bit plugins "
            "only).",
            word, subFolderCount);
    if (options.createFor64BitPlugins)
        return format(
            "\nNo %s bridging files created (%d sub-directories scanned, looking for 64-bit plugins "
            "only).",
            word, subFolderCount);
    // With both word sizes switched off no plug-in can pass an analysis: say so rather than show nothing.
    return format(
        "\nNo %s bridging files created (%d sub-directories scanned, looking for neither 32-bit nor "
        "64-bit plugins).",
        word, subFolderCount);
}

// The dialogs are held by reference, so they must outlive the run.
SetupRun::SetupRun(SetupDialogs& dialogsToUse, SetupServices servicesToUse)
    : dialogs(dialogsToUse), services(std::move(servicesToUse)), title(titleText()) {
    // A caller may replace just one service: the other gets its real function, so bridgeAll and
    // offerToEndHosts do not call an empty std::function, which would throw.
    if (!services.analyse) services.analyse = SetupServices::real().analyse;
    if (!services.endProcesses) services.endProcesses = endStartedProcesses;
}

int SetupRun::run() {
    const std::optional<int> wordSize = dialogs.chooseHostWordSize(title);
    if (!wordSize) return 0;
    // Any answer but 32 becomes 64, so later code meets only these two values.
    wizard.setup.hostWordSize = *wordSize == 32 ? 32 : 64;
    const std::optional<BridgingMethod> chosenMethod = dialogs.chooseOptionsAndMethod(title, wizard);
    if (!chosenMethod) return 0;
    method = *chosenMethod;
    if (!chooseOrigin()) return 0;
    // Beside the plug-in there is no destination to ask for: the step is skipped and destination
    // stays empty.
    if (method == BridgingMethod::destinationFolder && !chooseDestination()) return 0;
    bridgeAll();
    offerToEndHosts();
    platform::showMessage(summaryText(bridged, plugins.subFolderCount, method, wizard.setup), kToolCaption);
    return 0;
}

// Asks until the user picks an enterable folder or an acceptable file, or cancels. It returns
// false on cancelling and also when a scanned folder held no candidates, so after true fullPaths
// has at least one entry.
bool SetupRun::chooseOrigin() {
    // The chooser opens at the remembered origin, else at "VSTPluginsPath", else with no start
    // folder. A reset bypasses both settings and begins at the system drive.
    std::string startFolder;
    if (wizard.isResetBrowserFoldersOn)
        startFolder = systemDrive();
    else if (startFolder = readToolSetting(kOriginDirValueName); startFolder.empty())
        startFolder = readLimited(kVstKeyPath, kVstPluginsPathValueName, kVstPluginsPathLimit);

    const char* chooserTitle = kOriginTitle;
    for (;;) {
        const std::string chosen = dialogs.browseOrigin(chooserTitle, startFolder);
        if (chosen == kCancelledPath) {
            platform::showMessage(kNoPathText, kWarningCaption);
            return false;
        }
        if (isEnterableFolder(chosen)) {
            // Only a folder is remembered; choosing a single file leaves the stored origin as it
            // was.
            writeToolSetting(chosen, kOriginDirValueName);
            origin = chosen;
            dialogs.openProgress(title);
            // The callback captures this and draws in the progress dialog, so it is set only for
            // the scan and cleared before that dialog closes.
            plugins.progress = [this](const std::string& text) { dialogs.showProgress(text); };
            collectPlugins(plugins, origin);
            plugins.progress = nullptr;
            dialogs.closeProgress();
            break;
        }
        // A file name must follow the last '/': a bare "so" or a path ending in '/' is no file.
        const std::size_t slash = chosen.rfind('/');
        if (isAcceptedSingleFile(chosen) && slash != std::string::npos && slash + 1 < chosen.size()) {
            plugins.fullPaths.push_back(chosen);
            plugins.fileNames.push_back(chosen.substr(slash + 1));
            plugins.fileCount = 1;
            // The origin is the file's folder without its final '/': "/opt/vst/Foo.so" gives
            // "/opt/vst". targetFolder then finds no levels between the two, and the output goes
            // straight into the destination.
            origin = chosen.substr(0, slash);
            break;
        }
        // The loop asks again from the same start folder, and the new title is the only sign that
        // the choice was refused.
        chooserTitle = kInvalidOriginTitle;
    }
    if (plugins.fullPaths.empty()) {
        platform::showMessage(kNoFilesText, kToolCaption);
        return false;
    }
    return true;
}

bool SetupRun::chooseDestination() {
    const std::string startFolder =
        wizard.isResetBrowserFoldersOn ? systemDrive() : readToolSetting(kDestinationDirValueName);
    for (;;) {
        const std::string chosen = dialogs.browseDestination(kDestinationTitle, startFolder);
        if (chosen == kCancelledPath) return false;
        // With "Don't add .32./.64." on, a bridging file has the plug-in's own name. Written into
        // the origin, the loader template would replace the real "Foo.so".
        if (chosen == origin) {
            platform::showMessage(kSameFolderText, kWarningCaption);
            continue;
        }
        // A folder that is not there would take no file: it is refused before anything is written.
        std::error_code error;
        if (!std::filesystem::is_directory(chosen, error)) {
            platform::showMessage(kMissingDestinationText, kWarningCaption);
            continue;
        }
        // Saved before the '/' is added, so the chooser later starts from the folder just as it
        // was chosen.
        writeToolSetting(chosen, kDestinationDirValueName);
        destination = chosen + "/";
        return true;
    }
}

// Takes the plug-ins one by one. Each refusal or failure moves on to the next file without ending
// the run, and only a file that passes every step reaches the count.
void SetupRun::bridgeAll() {
    dialogs.openProgress(title);
    const std::size_t count = plugins.fullPaths.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& fullPath = plugins.fullPaths[i];
        // Counts the current file as done: three files show 33, 66 and 100. An empty list would
        // not enter the loop, so count is not zero here.
        const auto percent = static_cast<int>((i + 1) * 100 / count);
        // The path is appended after formatting, so a '%' in a file name is not read as part of a
        // pattern.
        dialogs.showProgress(std::string("Analyzing ") + format("... ( %d%% )\n ", percent) + fullPath);
        if (wizard.isConfirmEachOn && !dialogs.askQuestion(title, format("Bridge %s?", fullPath.c_str())))
            continue;
        // The real analysis also applies the 32-bit and 64-bit choices, so with it off both kinds
        // pass. The results then keep their -1 values, and the text file holds just the quoted
        // path.
        if (wizard.setup.isAnalysisOn &&
            !services.analyse(fullPath, wizard.setup, results, [this] { dialogs.keepResponsive(); }))
            continue;
        if (method == BridgingMethod::destinationFolder) {
            // With sub-folders replicated, origin "/vst", destination "/out/" and plug-in
            // "/vst/synth/Foo.so" give "/out/synth/", which the call also tries to create. It must
            // therefore come before the files are written.
            const std::string folder = targetFolder(destination, origin, fullPath, wizard.setup);
            // A plug-in counts as bridged only when its text and its copy were both written.
            if (!writeBridgingFiles(folder, plugins.fileNames[i], fullPath, wizard.setup, results)) continue;
        } else {
            // A copy that failed is no bridged plug-in: the summary counts only files written.
            if (!copyLoaderBeside(fullPath, wizard.setup)) continue;
        }
        ++bridged;
    }
    dialogs.closeProgress();
}

void SetupRun::offerToEndHosts() {
    // The question appears only if some host went unanswered, and "No" leaves those hosts running.
    if (!results.hostMayStillRun() || !dialogs.askYesNo(kEndHostsText, kToolCaption)) return;
    // Only the hosts this run started: another run's or another user's hosts are not ours to end.
    services.endProcesses(results.unansweredHosts);
}

} // namespace bridge::setup
