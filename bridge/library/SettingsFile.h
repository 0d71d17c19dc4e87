#pragma once

#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/SettingsFileWriter.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace bridge {

class SharedPluginBlock;

/** The record pass: every line that begins with a record's key gives that record its value (after the
    first '=' when there is one before the last character, else right after the key). True when at least
    one key matched. Lines longer than the reader's buffer are skipped. */
bool readKeyedValues(const std::string& path, std::span<SettingRecord> records);

/** What the settings reader needs to know of the proxy. */
struct SettingsSource {
    std::string pluginPath;     // the real plug-in's path, as in the block
    std::string absolutePath;   // the path given to beer, made absolute; empty with beer2
    std::int32_t wordSize = 0;  // of the real plug-in
    std::string hostFolder;     // folder of the auxiliary host program, with its trailing '/'
};

/** The per-plug-in settings of one proxy: reads the defaults file and the plug-in's own file into the
    option bytes of the block, and writes the file back in its normal form. Interface thread only. */
class SettingsFile {
public:
    explicit SettingsFile(SharedPluginBlock& block);

    /** Start values, defaults file, both passes of the plug-in's file, the special cases; ends by writing
        the file back. */
    void read(const SettingsSource& source);
    /** Writes every option from the block; false (after a box) when the file cannot be written. */
    bool save() const;

    const std::string& path() const { return settingsPath; }
    /** The SLUGGISH_GUI_FIX the file asked for; the block holds 1 until the real plug-in has opened. */
    std::uint8_t sluggishGuiFix() const { return savedSluggishGuiFix; }
    const SettingRecordTable& records() const { return recordTable; }

    static constexpr const char* kDefaultsFileName = "kestrun_default_settings.txt";

private:
    void setStartValues();
    void readDefaults(const std::string& path);
    void readFirstPass(const std::string& path);
    void applySpecialCases(const SettingsSource& source);

    SharedPluginBlock& block;
    SettingRecordTable recordTable;
    std::string settingsPath;
    std::uint8_t savedSluggishGuiFix = 0;
};

} // namespace bridge
