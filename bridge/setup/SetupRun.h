#pragma once

#include "bridge/setup/PluginCollection.h"
#include "bridge/setup/SetupOptions.h"

#include <functional>
#include <optional>
#include <string>

namespace bridge::setup {

inline constexpr const char* kCancelledPath = "&NULL&";
inline constexpr const char* kSettingsKeyPath = "Software\\Corvala";
inline constexpr const char* kOriginDirValueName = "CorvalarOriginDir";
inline constexpr const char* kDestinationDirValueName = "CorvalarDestinationDir";
inline constexpr const char* kVstKeyPath = "Software\\VST";
inline constexpr const char* kVstPluginsPathValueName = "VSTPluginsPath";
/** The most characters read back of a remembered folder and of "VSTPluginsPath". */
inline constexpr std::size_t kToolSettingLimit = 1023;
inline constexpr std::size_t kVstPluginsPathLimit = 259;

/** The file creation method of the wizard's second dialog. */
enum class BridgingMethod { destinationFolder, besidePlugin };

/** The wizard's options dialog fills these; they start as the dialog's check boxes start. */
struct WizardOptions {
    SetupOptions setup;
    bool isConfirmEachOn = false;         // "Confirm each file individually"
    bool isResetBrowserFoldersOn = false; // "Reset \"Browser Folder\" paths (...)"
};

/** The set-up tool's dialogs, folder choosers, questions and progress display, as the run calls on them. The
    GTK program implements it with modal dialogs; tests script it. Called on the tool's main thread only. */
class SetupDialogs {
public:
    virtual ~SetupDialogs() = default;

    /** Dialog 129: 32 or 64 for the host's word size; nullopt for "Cancel". */
    virtual std::optional<int> chooseHostWordSize(const std::string& title) = 0;
    /** Dialog 130: changes the options as the user clicks the boxes; the chosen method, or nullopt for
        "Cancel". */
    virtual std::optional<BridgingMethod> chooseOptionsAndMethod(const std::string& title,
                                                                 WizardOptions& options) = 0;
    /** The folder-and-file chooser: the chosen path, "&NULL&" when cancelled. startFolder may be empty. */
    virtual std::string browseOrigin(const std::string& title, const std::string& startFolder) = 0;
    /** The folder chooser: the chosen folder, "&NULL&" when cancelled. startFolder may be empty. */
    virtual std::string browseDestination(const std::string& title, const std::string& startFolder) = 0;
    /** Dialog 131 opens (with the title) and shows "Please wait... Analysing files..." until the first
     * update. */
    virtual void openProgress(const std::string& title) = 0;
    virtual void showProgress(const std::string& text) = 0;
    virtual void closeProgress() = 0;
    /** Lets the open windows be drawn and their events handled while the run waits on something else. */
    virtual void keepResponsive() {}
    /** Dialog 132: true for "Yes". */
    virtual bool askQuestion(const std::string& title, const std::string& question) = 0;
    /** A Yes/No message box: true for "Yes". */
    virtual bool askYesNo(const std::string& text, const std::string& caption) = 0;
};

/** What the run calls beyond the dialogs: the auxiliary host's analysis and the ending of processes. The
    defaults are the real ones; tests replace them. */
struct SetupServices {
    /** whileWaiting keeps the dialogs drawn while an analysis waits for its host. */
    std::function<bool(const std::string& fullPath, const SetupOptions&, AnalysisResults&,
                       const std::function<void()>& whileWaiting)>
        analyse;
    /** Ends those of the processes that still run as the ones identified (a reused pid is left alone). */
    std::function<void(const std::vector<platform::ProcessId>& processes)> endProcesses;

    static SetupServices real();
};

/** The title every dialog shows: "Corvalar tool v1.25( Corvala v1.74 )". */
std::string titleText();

/** The remembered value of "Software\Corvala" in the machine hive, at most 1023 characters; empty when
    missing. */
std::string readToolSetting(const std::string& valueName);
/** Writes it; a failure shows its box (caption "Corvalar") and the run goes on. */
void writeToolSetting(const std::string& text, const std::string& valueName);

/** The system drive from the environment variable "SystemDrive": a final '/' turned into '\', or a '\' added
    after a final ':'; "C:\" (the file system's root) when the variable is missing. */
std::string systemDrive();

/** True for a single chosen file that the tool takes: its name ends in ".so" or ".SO" after at least one
    character, and not in ".64.so" or ".32.so" (the capital forms are taken). */
bool isAcceptedSingleFile(const std::string& path);

/** The summary text at the end of the run. */
std::string summaryText(int bridgedCount, int subFolderCount, BridgingMethod method,
                        const SetupOptions& options);

/** One run of the set-up tool, from the first dialog to the summary. Main thread. */
class SetupRun {
public:
    SetupRun(SetupDialogs& dialogs, SetupServices services);

    /** The process's exit code: always 0, as every end of the wizard is an orderly one. */
    int run();

    const WizardOptions& options() const { return wizard; }
    const PluginCollection& collection() const { return plugins; }
    int bridgedCount() const { return bridged; }
    const std::string& originFolder() const { return origin; }
    const std::string& destinationFolder() const { return destination; }

private:
    bool chooseOrigin();
    bool chooseDestination();
    void bridgeAll();
    void offerToEndHosts();

    SetupDialogs& dialogs;
    SetupServices services;
    std::string title;
    WizardOptions wizard;
    BridgingMethod method = BridgingMethod::destinationFolder;
    PluginCollection plugins;
    AnalysisResults results;
    std::string origin;
    std::string destination; // ends with '/' once accepted
    int bridged = 0;
};

} // namespace bridge::setup
