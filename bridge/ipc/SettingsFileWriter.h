#pragma once

#include "bridge/ipc/BridgeNames.h"

#include <array>
#include <cstdint>
#include <string>

namespace bridge {

class SharedPluginBlock;

/** One boolean option of the per-plug-in settings file that the file's record pass reads: its key, the
    comment lines written above it (each starting with a line break and "//"), its value and whether a
    file line gave it. */
struct SettingRecord {
    std::string key;
    std::string comment;
    int kind = 0;   // every record here is a boolean
    std::uint8_t value = 0;
    bool present = false;
};

using SettingRecordTable = std::array<SettingRecord, kSettingsRecordSlots>;

/** The record slots in use: their values live at block byte 16252 + slot. */
inline constexpr std::uint32_t kUsedSettingRecords = 11;
/** The highest RUN_IN_SAME_KESTRUN_GROUP a user may choose; the file's comment names it. */
inline constexpr std::int32_t kHighestUserGroup = 64;

/** Slots 0..10 hold the eleven records whose values live at block byte 16252 + slot; the rest are empty. */
SettingRecordTable makeSettingRecordTable();

/** The settings file's old place: next to the plug-in, its ending replaced by "Corvala". */
std::string pluginSideSettingsPath(const std::string& pluginPath);

/** The per-user settings file of a plug-in: <documents>/Corvala/SettingsFilesFor<32|64>BitPlugins/<name>.Corvala,
    creating the folders on the way; empty when the documents folder is unknown. */
std::string userSettingsPath(const std::string& pluginPath, std::int32_t wordSize);

/** The settings file's whole text in its normal form, every option taken from the block (lines end with
    CR LF): what the proxy and the auxiliary host both write. */
std::string settingsFileText(const SharedPluginBlock& block, const SettingRecordTable& records);

/** Creates or truncates the file at path and writes settingsFileText(). Nothing happens for an empty path
    (false). False after the "Error saving settings file" box (caption "Corvala") when the file cannot be
    written; the block keeps its values either way. The caller's thread (the proxy's interface thread, the
    host's main thread). */
bool writeSettingsFile(const std::string& path, const SharedPluginBlock& block, const SettingRecordTable& records);

} // namespace bridge
