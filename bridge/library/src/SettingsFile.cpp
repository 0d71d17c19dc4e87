/*
 * Fills the option fields of the shared plug-in block from text files and hands the result to the
 * writer of the plug-in's own settings file. The reading method lays down start values first, then
 * applies the defaults file, two passes over the plug-in's file and finally the special cases, so
 * a later step wins where two set the same field. The passes share one line reader, which yields
 * only non-empty lines within a length limit. The block is held by reference and must outlive the
 * object; its host product text has to be in place before reading starts.
 */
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

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

/** Calls visit for every line of the file that fits the limit, its line end removed. Only a regular file is
    read (a FIFO or device in its place would block the DAW's thread), and a longer line is skipped as it
    streams past, never held whole. */
void forEachLine(const std::string& path, std::size_t limit, const std::function<void(const std::string&)>& visit) {
    if (path.empty()) return;
    // Without O_NONBLOCK, opening a FIFO that has no writer would block here, before the file type
    // can be checked. The type is then taken from the open descriptor, so the file checked is the
    // file read.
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
        // The buffer may hold one character over the limit, so the size is tested again. With a
        // limit of 1023, a line of 1023 characters plus CR passes once the CR is gone, while 1024
        // characters without a CR arrive unmarked and are dropped here.
        if (!isTooLong && !line.empty() && line.size() <= limit) visit(line);
        line.clear();
        isTooLong = false;
    };
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // A signal can interrupt the read before it has delivered anything; that is not the end of
        // the file.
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
    // The last line may end without a newline and would otherwise be lost.
    if (!line.empty() || isTooLong) endLine();
}

/** The value of a line in the defaults file and the first pass: its last character as a digit, else 0. */
std::uint8_t lastDigit(const std::string& line) {
    // back() needs a non-empty line, which forEachLine guarantees. A trailing blank after the
    // digit makes the value 0.
    const char c = line.back();
    return (c >= '0' && c <= '9') ? static_cast<std::uint8_t>(c - '0') : 0;
}

// Just the last character counts: a line ending in 1 is on, one ending in 2 or in 10 is off.
std::uint8_t onWhenOne(const std::string& line) { return lastDigit(line) == 1 ? 1 : 0; }

/** The decimal number after the key, leading blanks skipped; nullopt when there is none or it overflows. */
std::optional<long> numberAfter(const std::string& line, std::size_t keyLength) {
    // The caller has already matched the key, so the offset lies within the line. strtol skips
    // blanks but not an equals sign: "KEY 12" gives 12, "KEY=12" gives nullopt.
    const char* start = line.c_str() + keyLength;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    if (end == start || errno == ERANGE) return std::nullopt;
    return value;
}

std::string fileNameOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot only: "dir/WaveShell-VST 9.6.dll" becomes "WAVESHELL-VST 9.6".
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

// Marks each record whose key starts a line as present and reduces its value to 0 or 1; records
// without a matching line stay as they were. When a key occurs on several lines, the last one
// counts. Returns whether any line matched.
bool readKeyedValues(const std::string& path, std::span<SettingRecord> records) {
    bool matched = false;
    forEachLine(path, kRecordPassLineLimit, [&](const std::string& line) {
        for (SettingRecord& record : records) {
            // An empty key ends the table; records behind it are not looked at.
            if (record.key.empty()) break;
            if (!startsWith(line, record.key)) continue;
            const auto equals = line.find('=');
            std::size_t start = record.key.size();
            // The value starts after the first equals sign, or right after the key when there is
            // none or nothing follows it. "KEY=" therefore parses "=", finds no number and is
            // stored as 0, yet present.
            if (equals != std::string::npos && equals + 1 < line.size()) start = equals + 1;
            const std::string valueText = line.substr(start, kRecordValueLimit);
            const char* begin = valueText.c_str();
            char* end = nullptr;
            const long number = std::strtol(begin, &end, 10);
            // Any non-zero number counts as on, so "KEY=2" gives 1 here, whereas the flags of the
            // first pass are on only for a final 1.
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
    // Decided from the product text the block holds at this moment; a later change of that text
    // does not update it.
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
            // The first matching key takes the line. No key in this table is the beginning of
            // another, so their order does not matter.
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
    // Keys match as prefixes, including the blank that ends the last two: "CRASH_DETECTION 0"
    // matches, "CRASH_DETECTION=0" does not and leaves the field alone. Entries with an empty
    // field have their target named in the switch below.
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
                // long can be wider than 32 bits, so the range is tested before narrowing; a
                // number outside it leaves the block's value unchanged.
                if (id && *id >= INT32_MIN && *id <= INT32_MAX) block.set(kOverridePluginId, static_cast<std::int32_t>(*id));
                break;
            }
            case Kind::group: {
                const auto group = numberAfter(line, keyLength);
                // The upper bound keeps a user's number out of the groups that applySpecialCases
                // hands out.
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
        // The versioned names must be tested before the bare one, which is a prefix of them all.
        // "WAVESHELL-VST 9.6" gets 67; "WAVESHELL-VST 10.0" matches none of the three and falls
        // through to 68.
        if (startsWith(stem, "WAVESHELL-VST 8")) group = 66;
        else if (startsWith(stem, "WAVESHELL-VST 7")) group = 65;
        else if (startsWith(stem, "WAVESHELL-VST 9")) group = 67;
        else if (startsWith(stem, "WAVESHELL-VST")) group = 68;
        if (group != 0) {
            // Both values replace what the settings files chose, because this runs after them.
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
        // With the old place as fallback, the passes and the save below still have a path to work
        // on.
        settingsPath = oldPlace;
    } else {
        // Has to precede the passes over settingsPath, so that a file moved here is read in the
        // same run.
        platform::moveFileNoReplace(oldPlace, settingsPath);
    }

    // The two parts are joined as they stand, so the separator must come from one of them.
    readDefaults(source.hostFolder + kDefaultsFileName);
    readFirstPass(settingsPath);
    readKeyedValues(settingsPath, std::span(recordTable).first(11));
    // The record's position is also its offset in the block: slot 3 goes to kSettingRecordBytes +
    // 3. Reordering the first 11 records would send values to the wrong fields. An absent record
    // leaves the earlier value.
    for (std::uint32_t slot = 0; slot < 11; ++slot)
        if (recordTable[slot].present) block.set(ByteField{kSettingRecordBytes + slot}, recordTable[slot].value);

    block.set(kIntegratedMode, block.get(kUseSeparatedGui) ? 0 : 1);
    applySpecialCases(source);

    block.set(kSettingsRead, 1);
    block.set(kIntegratedModeCopy, block.get(kIntegratedMode));
    block.set(kReserved16242, 0);
    // Taken after the special cases, so a Waves shell is recorded as 1 here even when its file
    // says 0.
    block.set(kRunInExistingHostConfigured, block.get(kRunInExistingHost));

    save();

    // This follows the save so that the writer is handed the configured value. From here on the
    // block holds 1 whatever was configured, and savedSluggishGuiFix keeps the configured value.
    savedSluggishGuiFix = block.get(kSluggishGuiFix);
    block.set(kSluggishGuiFix, 1);
}

bool SettingsFile::save() const {
    // Depends on the path that read settles. read ignores the result, so a failed write still
    // leaves the block's settings in force.
    return writeSettingsFile(settingsPath, block, recordTable);
}

} // namespace bridge
