// The settings dialog of one instance, its settings file and the file's place. Main thread.
#include "bridge/host/HostSession.h"

#include "bridge/host/HostDisplay.h"
#include "bridge/host/HostSettingsPaths.h"
#include "bridge/host/src/Diagnostics.h"
#include "bridge/host/src/EditorWindows.h"
#include "bridge/ipc/SettingsFileWriter.h"
#include "platform/system/KnownFolders.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Process.h"

#include <array>
#include <cstdlib>

namespace bridge {

namespace {

constexpr const char* kBridgeWordCaption = "Corvala";

/** The check boxes of the dialog and the block byte each sets. */
struct CheckOption {
    int controlId;
    block::ByteField field;
};
// Both directions use this table: showSettingsChecks reads each field to tick its box, and
// onSettingsCommand writes the field of the clicked box. A row whose id lies outside kFirstCommand
// to kLastCommand would be shown ticked, but its clicks would be dropped by the range check there.
constexpr CheckOption kCheckOptions[] = {
    {settings::kPerformanceMode, block::kPerformanceMode},
    {settings::kGetTimeHack, block::kGetTimeHack},
    {settings::kThreadSafety, block::kIpcThreadSafety},
    {settings::kForceGuiRefresh, block::kForceGuiRefresh},
    {settings::kDirtyClose, block::kDirtyClose},
    {settings::kPreventMainHostControl, block::kPreventMainWindowControl},
    {settings::kSluggishGui, block::kSluggishGuiFix},
    {settings::kChildClipping, block::kForceChildClipping},
    {settings::kSeparatedGui, block::kUseSeparatedGui},
    {settings::kExistingHost, block::kRunInExistingHostConfigured},
    {settings::kOpcode19, block::kOpcode19Compatibility},
    {settings::kLegacyIntegrated, block::kLegacyIntegratedMode},
    {settings::kResampler, block::kResampler},
};

constexpr const char* kMidiWarning =
    "Warning: \nThis plugin reports being capable of sending MIDI events to the host. \nIf you're using it for MIDI "
    "processing, DON'T enable Performance mode, or you may experience dropped data. \n\nOtherwise, it's safe to "
    "enable this option.";

// The array size must match the number of texts. With fewer than 13 the remaining elements would
// be null pointers, and helpText appends each one without a check.
constexpr std::array<const char*, 13> kHelpParagraphs = {
    "Performance mode: \n - Processes the audio asynchronously, with one buffer of extra latency. May not work well "
    "with some hosts/plugins. DON'T enable this option if you're using a plugin that will send MIDI data to the "
    "host, or you may experience dropped MIDI data.",
    "\n\naudioMasterGetTime hack: \n - Requests the time info during the audio processing (May reduce cpu load).",
    "\n\nUse thread safety measures in kestrun: \n - If you're absolutely sure the plugin you're using is "
    "thread-safe, you can have this option disabled. If you're experiencing crashes, try enabling it.",
    "\n\nForce whole GUI refresh: \n - Forces the whole plugin's GUI refresh ( depending on the plugin, it may "
    "increase cpu usage significantly ).",
    "\n\nDirty close: \n - If for some reason a bridged plugin doesn't get removed correctly, or its kestrun keeps "
    "running after you removed it from your main host, enable this option ( you should only enable this option if "
    "nothing else works! ).",
    "\n\nPrevent main host control when the GUI window is closed: \n - Enabling ( or disabling ) this option can "
    "prevent opcode 15 errors, depending on the plugin / host combination. ",
    "\n\nSluggish GUI hack: \n - If you're experiencing extremely slow response when operating a bridged plugin's "
    "GUI, try enabling this option.",
    "\n\nForce child window clipping: \n - Sets additional window flags to prevent the GUI from being partially "
    "displayed.",
    "\n\nSwitch to separate GUI mode: \n - Self-explanatory :-) - Restart the bridged plugin for this change to "
    "take effect.",
    "\n\nRun in existing kestrun: \n - loads the plugin in an kestrun already running - Restart the bridged plugin "
    "for this change to take effect.",
    "\n\nI am getting a dispatcher opcode 19 error message: \n - If you're getting an error message refering this "
    "dispatcher opcode, or operating your bridged plugin's GUI causes a permanent hang, try enabling this option.",
    "\n\nUse legacy integrate mode: \n - Uses the method in previous versions for integrating a bridged plugin's "
    "GUI with your main host. This option may need to be disabled for automation to work in some hosts ( it's "
    "enabled by default for backward compatibility purposes ).",
    "\n\n( note: these settings are saved in a file named <yourplugin>.Corvala, in your plugin's folder. \n You "
    "may edit it manually if needed. )",
};

std::string helpText() {
    std::string text;
    for (const char* paragraph : kHelpParagraphs)
        text += paragraph;
    return text;
}

} // namespace

// Settles where this instance keeps its settings. The place beside the plug-in is taken first and
// replaced by the per-user path if there is one. userSettingsPath gives an empty path for a word
// size other than 32 or 64, or for a path of 1024 bytes or more. In that case settingsPath keeps
// the plug-in side and settingsPathWide stays empty, which writeSettingsFile later takes as
// "cannot save".
void HostSession::findSettingsFile() {
    const std::string pluginPath = sharedBlock->text(block::kPluginPath);
    settingsPath = pluginSideSettingsPath(pluginPath);
    settingsPathWide.clear();
    const std::string userPath = host::userSettingsPath(pluginPath, sharedBlock->get(block::kPluginWordSize));
    if (userPath.empty()) return;
    // Nothing happens when there is no old file or the per-user one exists.
    platform::moveFileNoReplace(settingsPath, userPath);
    // The result of the move is not looked at: from here on both members name the per-user file,
    // whether an old file was moved, none existed or the per-user one was already there.
    settingsPath = userPath;
    settingsPathWide = userPath;
}

// Saves the values as they stand in the shared block, so a changed field must be set there before
// this is called. Without a block or a path it returns silently; with only the plug-in side path
// it tells the user that nothing was saved.
void HostSession::writeSettingsFile() {
    if (!sharedBlock || settingsPath.empty()) return;
    if (settingsPathWide.empty()) {
        // Only the per-user path has the form the file is written through.
        platform::showMessage("Error saving settings file (" + settingsPath +
                                  ") - please make sure you have write permissions in the folder",
                              kBridgeWordCaption);
        return;
    }
    ::bridge::writeSettingsFile(settingsPathWide, *sharedBlock, makeSettingRecordTable());
}

// Runs the dialog from creation to disposal within one call, which returns after runModal has come
// back. settingsDialog is non-null for that whole time: isSettingsDialogRunning reports it, and a
// second call made meanwhile returns at the first check instead of opening another dialog.
void HostSession::openSettingsDialog() {
    if (!panel || !panel->exists() || settingsDialog || !sharedBlock) return;
    HostDisplay* display = HostDisplay::existing();
    if (display == nullptr) return;
    try {
        settingsDialog = std::make_unique<SettingsDialog>(display->connection(), panel->id(), *this);
    } catch (...) {
        printDiagnostic("\nkestrun: the settings dialog cannot be made\n");
        return;
    }
    // The reference stays usable after the try block because settingsDialog keeps owning the
    // object until it is moved into retire; it must not be used after that.
    SettingsDialog& dialog = *settingsDialog;
    dialog.showControl(settings::kPreventMainHostControl, true);
    dialog.showControl(settings::kChildClipping, true);
    dialog.showControl(settings::kSluggishGui, true);
    const std::string folder = host::readInstallFolder();
    // The two resampler controls appear if the library in the install folder can be opened for
    // reading. An empty folder skips the test, and readInstallFolder has already told the user
    // about it.
    if (!folder.empty() && host::canOpenForReading(host::resamplerLibraryPath(folder))) {
        dialog.showControl(settings::kResampler, true);
        dialog.showControl(settings::kResamplerSettings, true);
    }
    dialog.showControl(settings::kSeparatedGui, true);
    // The paint checks the boxes too; checked before the first click can reach one.
    showSettingsChecks(dialog);
    display->enterModal(dialog);
    // The exception is held here so that leaveModal and the disposal below still run. Otherwise
    // the display would keep its modal entry and settingsDialog would stay set, blocking every
    // later opening.
    try {
        dialog.runModal();
    } catch (...) {
        printDiagnostic("\nkestrun: the settings dialog failed\n");
    }
    display->leaveModal(dialog);
    settingsDialog->detach();
    // Ownership passes to the display, so the dialog must be detached from this session first.
    display->retire(std::move(settingsDialog));
    settingsDialog.reset();
}

bool HostSession::isSettingsDialogRunning() const {
    return settingsDialog != nullptr;
}

// Ends the dialog but does not free it: openSettingsDialog still holds a reference and disposes of
// the object once runModal has returned.
void HostSession::endSettingsDialog() {
    if (settingsDialog) settingsDialog->end(2);
}

// Ticks boxes but never clears one: a zero field leaves its box as it is, so this suits a newly
// made dialog.
void HostSession::showSettingsChecks(SettingsDialog& dialog) {
    if (!sharedBlock) return;
    for (const CheckOption& option : kCheckOptions)
        if (sharedBlock->get(option.field) != 0) dialog.setChecked(option.controlId, true);
}

// Handles one click. An id found in the table is stored, saved and finished with there; the help
// and edit commands are looked at after the table has no match.
void HostSession::onSettingsCommand(SettingsDialog& dialog, int controlId) {
    if (!sharedBlock || controlId < settings::kFirstCommand || controlId > settings::kLastCommand) return;
    SharedPluginBlock& b = *sharedBlock;
    for (const CheckOption& option : kCheckOptions) {
        if (option.controlId != controlId) continue;
        // The box must already show its new state when this is called, since that state is what
        // gets stored.
        const bool isChecked = dialog.isChecked(controlId);
        if (controlId == settings::kPerformanceMode && isChecked) {
            // The plug-in gets a writable buffer of its own: the 16 letters of the question
            // followed by 16 zero bytes. The warning does not hold the option back; it is stored
            // below either way.
            std::array<char, 32> text{"sendVstMidiEvent"};
            // A direct call, without the plug-in lock: the plug-in only answers a question.
            if (callPlugin(effCanDo, 0, 0, text.data()) == 1) platform::showMessage(kMidiWarning, kBridgeWordCaption);
        }
        // The field is set before kIoChanged and before the file is written. Ticking performance
        // mode thus sets kPerformanceMode to 1, then kIoChanged to 1, and then saves.
        b.set(option.field, isChecked ? 1 : 0);
        // The proxy reports the changed latency to the DAW.
        if (controlId == settings::kPerformanceMode) b.set(block::kIoChanged, 1);
        writeSettingsFile();
        return;
    }
    if (controlId == settings::kHelp)
        platform::showMessage(helpText(), "Help");
    else if (controlId == settings::kEditFile)
        editSettingsFile();
}

void HostSession::editSettingsFile() {
    const std::string& path = settingsPathWide.empty() ? settingsPath : settingsPathWide;
    if (!path.empty()) {
        // Each candidate is one program looked up in PATH and given the path as its one argument; no shell
        // ever reads the user's variables or the path.
        std::vector<std::string> programs{"xdg-open"};
        // An unset or empty variable adds no candidate. With VISUAL=nano and EDITOR unset, the
        // list is xdg-open, then nano.
        for (const char* variable : {"VISUAL", "EDITOR"}) {
            const char* value = std::getenv(variable);
            if (value != nullptr && *value != '\0') programs.emplace_back(value);
        }
        // The first program that starts ends the search. The message below is reached when none
        // did or when there is no path; the error number is not reported.
        for (const std::string& program : programs) {
            int error = 0;
            if (platform::spawnDetached(program, {path}, error)) return;
        }
    }
    platform::showMessage("Unable to open the settings file (" + path + ") in a text editor", kBridgeWordCaption);
}

} // namespace bridge
