/*
 * Turns the option values held in a plug-in's shared block into the text of a settings file, and
 * works out where that file goes. The text has a fixed run of options read from named block
 * fields, then a run of records whose keys and remarks come from a table and whose values come
 * from consecutive bytes of the block. Two path functions give a place beside the plug-in and one
 * in the user's documents folder. An empty path stands for "no place found" and is refused when
 * the file is written.
 */
#include "bridge/ipc/SettingsFileWriter.h"

#include "bridge/ipc/SharedPluginBlock.h"
#include "platform/system/KnownFolders.h"
#include "platform/system/MessageBox.h"

#include <fstream>
#include <sstream>

namespace bridge {

namespace {

constexpr const char* kHeaderLine =
    "//EXPERTS ONLY - unless stated otherwise: 0 - disabled ; 1 - enabled ; all other values will be ignored";
constexpr const char* kReloadLine = "-Reload the plugin for changes to take effect!!";

} // namespace

// Makes the folders one level at a time, since each must exist before the next goes into it. With
// documents in /home/u/Documents, word size 32 and plug-in /p/Foo.so, the result is
// /home/u/Documents/Corvala/SettingsFilesFor32BitPlugins/Foo.Corvala. A word size other than 32
// picks the 64-bit folder.
std::string userSettingsPath(const std::string& pluginPath, std::int32_t wordSize) {
    const auto documents = platform::documentsFolder();
    // The empty result makes writeSettingsFile return false before it opens anything. The check
    // also keeps folder.back() below from being called on an empty string.
    if (!documents || documents->empty()) return {};
    std::string folder = *documents;
    // A fresh account may have no documents folder yet; it is made like the bridge's own folders.
    platform::createFolder(folder);
    if (folder.back() != '/' && folder.back() != '\\') folder += '/';
    folder += "Corvala/";
    platform::createFolder(folder);
    folder += wordSize == 32 ? "SettingsFilesFor32BitPlugins/" : "SettingsFilesFor64BitPlugins/";
    platform::createFolder(folder);
    // The ending is swapped by the same function as for the file beside the plug-in, so both
    // places use one file name; the plug-in's own folder is then cut off.
    const std::string name = pluginSideSettingsPath(pluginPath);
    const auto slash = name.find_last_of("/\\");
    return folder + (slash == std::string::npos ? name : name.substr(slash + 1));
}

SettingRecordTable makeSettingRecordTable() {
    SettingRecordTable table;
    // The order is part of the data layout: the record in slot n is printed with the block byte at
    // kSettingRecordBytes + n, so moving an entry would pair its key with another option's value.
    // USE_SEPARATED_GUI is third and reads byte kSettingRecordBytes + 2. Each remark starts with a
    // line break, because settingsFileText drops any text in front of the first one.
    const std::pair<const char*, const char*> records[] = {
        {"MAIN_HOST_ERROR_WARNING", "\n//set to 0 to disable \"forcing kestrun termination(...)\" message"},
        {"LEGACY_INTEGRATED_MODE",
         "\n//uses v1.2 integrated mode implementation if 1 ( enabled by default for backward compatibility purposes )."
         "May need to be set to 0 for automation to work in some hosts (i.e., Ableton Live)"},
        {"USE_SEPARATED_GUI", "\n//Plugin's GUI will be opened on a separated window if set to 1"},
        {"GUI_AUTOCLOSE", "\n//Auto-closes the plugin's GUI when the settings window is closed (Separated GUI mode only)"},
        {"PERFORMANCE_MODE",
         "\n//Audio buffers will be processed asynchronously, can improve performance with some plugin/host combinations"},
        {"OPCODE19_COMPATIBILITY_OPTION", "\n//Set to 1 if you're experiencing opcode 19 error messages"},
        {"PREVENT_MAIN_HOST_WINDOW_CONTROL_ON_GUI_CLOSE",
         "\n//Set to 1 if you're experiencing long delays and an opcode error message when closing/re-opening the plugin's GUI"},
        {"DIRTY_CLOSE", "\n//Set to 1 if you're experiencing crashes when unloading a bridged plugin"},
        {"GUI_WINDOW_ALWAYS_ON_TOP", "\n//( separated GUI mode ) keeps the plugin's GUI window always visible if 1"},
        {"USE_DEPRECATED_OPCODES",
         "\n//( not listed in the settings menu )Experimental option, disables processing of deprecated opcodes if 0"},
        {"REPORT_NO_GUI",
         "\n//Loads the plugin in GUIless mode ( for plugins that have no GUI, when used in a VST host that supports those ). "
         "\n//You will not be able to access Corvala's options if you change this to 1 without editing the settings file "
         "and changing it back to 0"},
    };
    // settingsFileText prints exactly kUsedSettingRecords records, so a list of another length
    // must stop the build.
    static_assert(std::size(records) == kUsedSettingRecords);
    std::size_t slot = 0;
    for (const auto& [key, comment] : records) {
        table[slot].key = key;
        table[slot].comment = comment;
        ++slot;
    }
    return table;
}

// Swaps the ending for Corvala: /p/Foo.so becomes /p/Foo.Corvala. In /p.d/Foo the last dot (2)
// lies before the last slash (4), so it belongs to a folder and the result is /p.d/Foo.Corvala.
std::string pluginSideSettingsPath(const std::string& pluginPath) {
    // Only a dot in the file name starts its ending; a plug-in without one gets the ending added.
    const auto slash = pluginPath.find_last_of("/\\");
    const auto dot = pluginPath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return pluginPath + ".Corvala";
    return pluginPath.substr(0, dot + 1) + "Corvala";
}

std::string settingsFileText(const SharedPluginBlock& block, const SettingRecordTable& records) {
    using namespace block;
    std::ostringstream text;
    // Line ends are written out as CR LF here; writeSettingsFile opens the file in binary mode so
    // that they reach it unchanged.
    const auto line = [&](const std::string& s) { text << s << "\r\n"; };
    const auto option = [&](const char* key, int value) { line(std::string(key) + " " + std::to_string(value)); };

    line(kHeaderLine);
    line(kReloadLine);
    line("");
    option("AUDIOMASTERGETTIME_HACK", block.get(kGetTimeHack));
    line("");
    option("USE_IPC_THREAD_SAFETY", block.get(kIpcThreadSafety));
    line("");
    option("FORCE_GUI_REFRESH", block.get(kForceGuiRefresh));
    line("");
    option("SLUGGISH_GUI_FIX", block.get(kSluggishGuiFix));
    line("");
    option("FORCE_CHILD_WINDOW_CLIPPING", block.get(kForceChildClipping));
    line("");
    option("RUN_IN_EXISTING_KESTRUN", block.get(kRunInExistingHostConfigured));
    line("");
    option("CRASH_DETECTION", block.get(kCrashDetection));
    line("");
    line("//( not listed in the settings menu )By default, all the plugins who have the \"run in existing kestrun\" "
         "option enabled will be in group 0, if you wish to group specific plugins in different kestrun's, change "
         "this value somewhere between 1 and " + std::to_string(kHighestUserGroup));
    option("RUN_IN_SAME_KESTRUN_GROUP", block.get(kGroup));
    line("");
    line("//( not listed in the settings menu )Set this option to 1 if your bridged plugin hangs when loading a project.");
    option("EFFSETCHUNK_COMPATIBILITY_OPTION", block.get(kSetChunkCompatibility));
    line("");
    line("//kestrun priority(experts only!) - 0 is default ; 1( lowest ) to 7 (highest) ; all other values will be ignored");
    option("KESTRUN_PRIORITY", block.get(kKestrunPriority));
    for (std::uint32_t slot = 0; slot < kUsedSettingRecords; ++slot) {
        const SettingRecord& record = records[slot];
        line("");
        // Each comment line begins with its own line break.
        const std::string& comment = record.comment;
        std::size_t at = 0;
        // Prints one remark line per line break. For "\n//a\n//b" the first pass finds the break
        // at 0 and the next at 4 and prints "//a"; the second finds no further break and prints
        // the rest, "//b". Moving on by one character is enough, as the search then stops at the
        // next break.
        while ((at = comment.find('\n', at)) != std::string::npos) {
            const auto next = comment.find('\n', at + 1);
            line(comment.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
            at = at + 1;
        }
        option(record.key.c_str(), block.get(ByteField{kSettingRecordBytes + slot}));
    }
    return text.str();
}

// Returns false without a message for an empty path, but tells the user when a real path can't be
// written.
bool writeSettingsFile(const std::string& path, const SharedPluginBlock& block, const SettingRecordTable& records) {
    if (path.empty()) return false;
    // The text is built before the file is opened, because opening empties the old file; an
    // exception while building leaves the old settings in place.
    const std::string text = settingsFileText(block, records);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) file << text;
    // The stream buffers its output, so a full disk may show only at the flush. Without it the
    // error would be lost in the destructor and the function would report success.
    if (!file || !file.flush()) {
        platform::showMessage("Error saving settings file (" + path +
                                  ") - please make sure you have write permissions in the folder",
                              "Corvala");
        return false;
    }
    return true;
}

} // namespace bridge
