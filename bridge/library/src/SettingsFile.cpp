#include "bridge/library/SettingsFile.h"

#include "bridge/ipc/SharedPluginBlock.h"
#include "platform/system/MessageBox.h"
#include "platform/system/KnownFolders.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bridge {

namespace {

// The readers copy a line into fixed buffers; a longer line is skipped, never cut into a false value.
constexpr std::size_t kFirstPassLineLimit = 1023;
constexpr std::size_t kRecordPassLineLimit = 2055;
constexpr std::size_t kRecordValueLimit = 2047;
constexpr std::int32_t kHighestUserGroup = 64;

constexpr const char* kHeaderLine =
    "//EXPERTS ONLY - unless stated otherwise: 0 - disabled ; 1 - enabled ; all other values will be ignored";
constexpr const char* kReloadLine = "-Reload the plugin for changes to take effect!!";

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

/** Calls visit for every line of the file that fits the limit, its line end removed. Only a regular file is
    read (a FIFO or device in its place would block the DAW's thread), and a longer line is skipped as it
    streams past, never held whole. */
void forEachLine(const std::string& path, std::size_t limit, const std::function<void(const std::string&)>& visit) {
    if (path.empty()) return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return;
    }
    std::string line;
    bool isTooLong = false;
    const auto endLine = [&] {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!isTooLong && !line.empty() && line.size() <= limit) visit(line);
        line.clear();
        isTooLong = false;
    };
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            if (chunk[i] == '\n') {
                endLine();
            } else if (!isTooLong) {
                line.push_back(chunk[i]);
                // One more than the limit keeps room for a CR that the line end removes.
                if (line.size() > limit + 1) isTooLong = true;
            }
        }
    }
    ::close(fd);
    if (!line.empty() || isTooLong) endLine();
}

/** The value of a line in the defaults file and the first pass: its last character as a digit, else 0. */
std::uint8_t lastDigit(const std::string& line) {
    const char c = line.back();
    return (c >= '0' && c <= '9') ? static_cast<std::uint8_t>(c - '0') : 0;
}

std::uint8_t onWhenOne(const std::string& line) { return lastDigit(line) == 1 ? 1 : 0; }

/** The decimal number after the key, leading blanks skipped; nullopt when there is none or it overflows. */
std::optional<long> numberAfter(const std::string& line, std::size_t keyLength) {
    const char* start = line.c_str() + keyLength;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    if (end == start || errno == ERANGE) return std::nullopt;
    return value;
}

std::string fileNameOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string upperCaseStem(const std::string& path) {
    std::string stem = fileNameOf(path);
    const auto dot = stem.rfind('.');
    if (dot != std::string::npos) stem.erase(dot);
    std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return stem;
}

struct BlockOption {
    const char* key;
    block::ByteField field;
};

} // namespace

SettingRecordTable makeSettingRecordTable() {
    SettingRecordTable table;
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
    std::size_t slot = 0;
    for (const auto& [key, comment] : records) {
        table[slot].key = key;
        table[slot].comment = comment;
        ++slot;
    }
    return table;
}

std::string pluginSideSettingsPath(const std::string& pluginPath) {
    // Only a dot in the file name starts its ending; a plug-in without one gets the ending added.
    const auto slash = pluginPath.find_last_of("/\\");
    const auto dot = pluginPath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return pluginPath + ".Corvala";
    return pluginPath.substr(0, dot + 1) + "Corvala";
}

std::string userSettingsPath(const std::string& pluginPath, std::int32_t wordSize) {
    const auto documents = platform::documentsFolder();
    if (!documents || documents->empty()) return {};
    std::string folder = *documents;
    // A fresh account may have no documents folder yet; it is made like the bridge's own folders.
    platform::createFolder(folder);
    if (folder.back() != '/' && folder.back() != '\\') folder += '/';
    folder += "Corvala/";
    platform::createFolder(folder);
    folder += wordSize == 32 ? "SettingsFilesFor32BitPlugins/" : "SettingsFilesFor64BitPlugins/";
    platform::createFolder(folder);
    return folder + fileNameOf(pluginSideSettingsPath(pluginPath));
}

bool readKeyedValues(const std::string& path, std::span<SettingRecord> records) {
    bool matched = false;
    forEachLine(path, kRecordPassLineLimit, [&](const std::string& line) {
        for (SettingRecord& record : records) {
            if (record.key.empty()) break;
            if (!startsWith(line, record.key)) continue;
            const auto equals = line.find('=');
            std::size_t start = record.key.size();
            if (equals != std::string::npos && equals + 1 < line.size()) start = equals + 1;
            const std::string valueText = line.substr(start, kRecordValueLimit);
            const char* begin = valueText.c_str();
            char* end = nullptr;
            const long number = std::strtol(begin, &end, 10);
            record.value = (end != begin && number != 0) ? 1 : 0;
            record.present = true;
            matched = true;
        }
    });
    return matched;
}

SettingsFile::SettingsFile(SharedPluginBlock& sharedBlock) : block(sharedBlock), recordTable(makeSettingRecordTable()) {}

void SettingsFile::setStartValues() {
    using namespace block;
    const std::pair<ByteField, std::uint8_t> bytes[] = {
        {kGetTimeHack, 1},         {kIpcThreadSafety, 0},      {kForceGuiRefresh, 0},  {kSluggishGuiFix, 0},
        {kForceChildClipping, 0},  {kRunInExistingHost, 0},    {kCrashDetection, 1},   {kSetChunkCompatibility, 0},
        {kIgnoreEditKey, 1},       {kMainHostErrorWarning, 0}, {kLegacyIntegratedMode, 1}, {kUseSeparatedGui, 0},
        {kIntegratedMode, 1},      {kGuiAutoClose, 1},         {kPerformanceMode, 0},  {kOpcode19Compatibility, 0},
        {kPreventMainWindowControl, 0}, {kDirtyClose, 0},      {kGuiAlwaysOnTop, 1},   {kUseDeprecatedOpcodes, 1},
        {kReportNoGui, 0},         {kReserved16242, 0},        {kReserved16246, 0},
    };
    for (const auto& [field, value] : bytes) block.set(field, value);
    block.set(kGroup, 0);
    block.set(kKestrunPriority, 0);
    block.set(kOverridePluginId, -1);
    block.set(kNamesWithoutPrefix, startsWith(block.text(kHostProduct), "Drem2") ? 1 : 0);
}

void SettingsFile::readDefaults(const std::string& path) {
    using namespace block;
    const BlockOption options[] = {
        {"PERFORMANCE_MODE", kPerformanceMode},   {"AUDIOMASTERGETTIME_HACK", kGetTimeHack},
        {"GUI_AUTOCLOSE", kGuiAutoClose},         {"GUI_WINDOW_ALWAYS_ON_TOP", kGuiAlwaysOnTop},
        {"USE_IPC_THREAD_SAFETY", kIpcThreadSafety}, {"USE_SEPARATED_GUI", kIntegratedMode},
        {"IGNORE_EFFEDITKEY", kIgnoreEditKey},
    };
    forEachLine(path, kFirstPassLineLimit, [&](const std::string& line) {
        for (const BlockOption& option : options) {
            if (!startsWith(line, option.key)) continue;
            const std::uint8_t on = onWhenOne(line);
            // The defaults file speaks of the separated window; the block keeps its inverse.
            block.set(option.field, option.field.offset == kIntegratedMode.offset ? std::uint8_t(1 - on) : on);
            break;
        }
    });
}

void SettingsFile::readFirstPass(const std::string& path) {
    using namespace block;
    enum class Kind { flag, priority, overrideId, group };
    struct Key {
        const char* key;
        Kind kind;
        ByteField field;
    };
    const Key keys[] = {
        {"AUDIOMASTERGETTIME_HACK", Kind::flag, kGetTimeHack},
        {"USE_IPC_THREAD_SAFETY", Kind::flag, kIpcThreadSafety},
        {"SLUGGISH_GUI_FIX", Kind::flag, kSluggishGuiFix},
        {"OVERRIDE_PLUGIN_ID", Kind::overrideId, {}},
        {"FORCE_CHILD_WINDOW_CLIPPING", Kind::flag, kForceChildClipping},
        {"KESTRUN_PRIORITY", Kind::priority, {}},
        {"FORCE_GUI_REFRESH", Kind::flag, kForceGuiRefresh},
        {"IGNORE_EFFEDITKEY", Kind::flag, kIgnoreEditKey},
        {"RUN_IN_EXISTING_KESTRUN", Kind::flag, kRunInExistingHost},
        {"RUN_IN_SAME_KESTRUN_GROUP", Kind::group, {}},
        {"CRASH_DETECTION ", Kind::flag, kCrashDetection},
        {"EFFSETCHUNK_COMPATIBILITY_OPTION ", Kind::flag, kSetChunkCompatibility},
    };
    forEachLine(path, kFirstPassLineLimit, [&](const std::string& line) {
        for (const Key& key : keys) {
            if (!startsWith(line, key.key)) continue;
            const std::size_t keyLength = std::char_traits<char>::length(key.key);
            switch (key.kind) {
            case Kind::flag: block.set(key.field, onWhenOne(line)); break;
            case Kind::priority: block.set(kKestrunPriority, lastDigit(line)); break;
            case Kind::overrideId: {
                const auto id = numberAfter(line, keyLength);
                if (id && *id >= INT32_MIN && *id <= INT32_MAX) block.set(kOverridePluginId, static_cast<std::int32_t>(*id));
                break;
            }
            case Kind::group: {
                const auto group = numberAfter(line, keyLength);
                if (group && *group >= 0 && *group <= kHighestUserGroup) block.set(kGroup, static_cast<std::int32_t>(*group));
                break;
            }
            }
            break;
        }
    });
}

void SettingsFile::applySpecialCases(const SettingsSource& source) {
    using namespace block;
    // Waves shells get a shared host of their own kind, in groups above the user's range.
    if (source.absolutePath.size() > 15) {
        const std::string stem = upperCaseStem(source.absolutePath);
        std::int32_t group = 0;
        if (startsWith(stem, "WAVESHELL-VST 8")) group = 66;
        else if (startsWith(stem, "WAVESHELL-VST 7")) group = 65;
        else if (startsWith(stem, "WAVESHELL-VST 9")) group = 67;
        else if (startsWith(stem, "WAVESHELL-VST")) group = 68;
        if (group != 0) {
            block.set(kGroup, group);
            block.set(kRunInExistingHost, 1);
        }
    }
    if (source.absolutePath.size() > 12 && startsWith(upperCaseStem(source.absolutePath), "CHINEELIUQIN"))
        block.set(kOleOnMainThread, 1);
    if (startsWith(block.text(kHostProduct), "Juce VST")) block.set(kLegacyIntegratedMode, 0);
}

void SettingsFile::read(const SettingsSource& source) {
    using namespace block;
    setStartValues();

    const std::string oldPlace = pluginSideSettingsPath(source.pluginPath);
    settingsPath = userSettingsPath(source.pluginPath, source.wordSize);
    if (settingsPath.empty()) {
        platform::showMessage("Failed to obtain path for saving settings files!", "Corvala");
        settingsPath = oldPlace;
    } else {
        platform::moveFileNoReplace(oldPlace, settingsPath);
    }

    readDefaults(source.hostFolder + kDefaultsFileName);
    readFirstPass(settingsPath);
    readKeyedValues(settingsPath, std::span(recordTable).first(11));
    for (std::uint32_t slot = 0; slot < 11; ++slot)
        if (recordTable[slot].present) block.set(ByteField{kSettingRecordBytes + slot}, recordTable[slot].value);

    block.set(kIntegratedMode, block.get(kUseSeparatedGui) ? 0 : 1);
    applySpecialCases(source);

    block.set(kSettingsRead, 1);
    block.set(kIntegratedModeCopy, block.get(kIntegratedMode));
    block.set(kReserved16242, 0);
    block.set(kRunInExistingHostConfigured, block.get(kRunInExistingHost));

    save();

    savedSluggishGuiFix = block.get(kSluggishGuiFix);
    block.set(kSluggishGuiFix, 1);
}

bool SettingsFile::save() const {
    using namespace block;
    if (settingsPath.empty()) return false;
    std::ostringstream text;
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
    for (std::uint32_t slot = 0; slot < 11; ++slot) {
        const SettingRecord& record = recordTable[slot];
        line("");
        // Each comment line begins with its own line break.
        std::string comment = record.comment;
        std::size_t at = 0;
        while ((at = comment.find('\n', at)) != std::string::npos) {
            const auto next = comment.find('\n', at + 1);
            line(comment.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
            at = at + 1;
        }
        option(record.key.c_str(), block.get(ByteField{kSettingRecordBytes + slot}));
    }

    std::ofstream file(settingsPath, std::ios::binary | std::ios::trunc);
    if (file) file << text.str();
    if (!file || !file.flush()) {
        platform::showMessage("Error saving settings file (" + settingsPath +
                                  ") - please make sure you have write permissions in the folder",
                              "Corvala");
        return false;
    }
    return true;
}

} // namespace bridge
