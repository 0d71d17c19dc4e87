/*
 * Answers a plug-in's preset calls with fixed results: no preset manager, false from loading and
 * saving, null for the default items and 1 as the preset version. Only setPresetName() changes
 * state. Callers have to test the returned pointers before using them.
 */
#include "dravenlit/core/GenericPlugin.h"

#include "dravenlit/core/Presets.h"
#include "dravenlit/core/src/ProcessWide.h"

void GenericPlugin::programChange(std::int32_t, std::int32_t) {}
PresetManager* GenericPlugin::presetManager(std::int32_t) const { return nullptr; }
bool GenericPlugin::savePresetFile(const std::string&, std::int32_t, std::int32_t) { return false; }
bool GenericPlugin::loadPresetFile(const std::string&) { return false; }
bool GenericPlugin::loadPreset(const PresetFile&) { return false; }
// The second argument is unused, so the name goes to the plug-in's own preset whatever number is
// passed.
void GenericPlugin::setPresetName(const std::string& name, std::int32_t) { preset.name.set(name); }
void GenericPlugin::addLegacyPresetFolder(std::int32_t) {}
void GenericPlugin::initComponentPresetFolders(const std::string&, const std::string&) {}
std::unique_ptr<PresetFile> GenericPlugin::defaultPresetItem() const { return nullptr; }
std::unique_ptr<PresetFile> GenericPlugin::interfaceDefaultsPath() const { return nullptr; }
bool GenericPlugin::saveInterfaceDefaults() { return false; }
void GenericPlugin::setPresetVersion(std::int32_t) {}
std::int32_t GenericPlugin::presetVersion() { return 1; }
void GenericPlugin::rescanPresets(const std::string&) {}
void GenericPlugin::makePresetManager() {}
