/*
 * Handles a plug-in's presets: finding them by bank, program or name, loading and saving their
 * files, and keeping the current preset's name, path and modified flag. The preset trees and the
 * preset version live in state shared by the whole process, so they are reached under
 * pluginLock(). makePresetManager() has to come first, because until then there is no main tree:
 * look-ups find nothing and legacy folders are dropped. A load goes from a tree entry through
 * loadPreset() to loadPresetFile(), and only a successful one updates the current preset and tells
 * the host and the interface.
 */
#include "dravenlit/plugin/GenericPlugin.h"

#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/core/Folders.h"
#include "dravenlit/core/RegistryReader.h"
#include "dravenlit/core/SetupDocumentBundle.h"
#include "dravenlit/core/StartupData.h"
#include "dravenlit/plugin/Presets.h"
#include "dravenlit/plugin/src/ProcessWide.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace {

const std::string kInterfaceDefaultsFile = "InterfaceDefaults.dqd";
const std::string kPresetFolderValue = "PresetFolder";
const std::string kComponentPresetsFolder = "Component Presets\\";

/** Preset files of a collection carry the plug-in id once one is needed. */
void tagWith(ParameterCollection& collection, const std::string& pluginId) {
    // A tag that is already there is kept; only an empty one takes the plug-in id.
    if (collection.tag.empty()) collection.tag = pluginId;
}

// A folder of that name counts as no file. The error code overload turns a failed look-up into
// false instead of an exception.
bool fileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(systemPathOf(path), error);
}

} // namespace

// A bank and program the tree does not know leave the current preset as it is.
void GenericPlugin::programChange(std::int32_t bank, std::int32_t program) {
    std::optional<PresetFile> chosen;
    {
        ScopedLock guard(pluginLock());
        if (const PresetManager* presets = processWide().presetManager.get())
            if (const PresetFile* found = presets->presetAt(bank, program)) chosen = *found;
    }
    // A copy: the tree may be rescanned while the preset loads.
    if (chosen) loadPreset(*chosen);
}

PresetManager* GenericPlugin::presetManager(std::int32_t index) const {
    // The tree outlives the lock but not a rescan: callers walk it only while they hold pluginLock().
    ScopedLock guard(pluginLock());
    ProcessWide& shared = processWide();
    // Index -1 is the main tree, which is null before makePresetManager(). From 0 up come the
    // component trees in the order initComponentPresetFolders() added them.
    if (index == -1) return shared.presetManager.get();
    if (index < 0 || index >= static_cast<std::int32_t>(shared.componentPresetManagers.size()))
        return nullptr;
    return shared.componentPresetManagers[static_cast<std::size_t>(index)].get();
}

// Writes the parameters, or a range of them, to a file and makes that file the current preset. A
// failed write returns before the tree, the name, the path and the modified flag are touched.
bool GenericPlugin::savePresetFile(const std::string& path, std::int32_t first, std::int32_t count) {
    // In the tree's form, so that the name is the file's and the tree finds the path again.
    const std::string filePath = frameworkPathOf(path);
    tagWith(parameters, pluginId());
    // Has to be asked before the write, since afterwards the file exists either way. With first =
    // 8, a missing file counts as a whole save, while an existing one counts as a range save.
    const bool whole = first == -1 || !fileExists(filePath);
    if (!::savePresetFile(parameters, filePath, presetVersion(), first, count)) return false;
    {
        ScopedLock guard(pluginLock());
        // Scans the same root again so that a newly written file appears in the tree.
        if (PresetManager* presets = processWide().presetManager.get()) presets->rescan(presets->path);
    }
    preset.name.set(removeExtension(fileNameOfPath(filePath)));
    preset.path.set(filePath);
    // After a range save the file may still differ from the parameters outside the range.
    if (whole) preset.modified.set(false);
    if (Adapter* host = hostAdapter()) host->presetNameChanged(0);
    sendInterfaceEvent(Listener::kPresetChanged, 0);
    return true;
}

// Only reads the file into the plug-in. Making it the current preset is left to loadPreset(), so a
// direct caller has to see to the name and path itself.
bool GenericPlugin::loadPresetFile(const std::string& path) {
    BinaryFileReader reader(frameworkPathOf(path));
    CustomPresetLoader loader(*this, pluginId(), presetVersion());
    return loader.load(reader, -1);
}

bool GenericPlugin::loadPreset(const PresetFile& entry) {
    // The current preset's path is compared with the tree's, which are in the framework's form.
    const std::string entryPath = frameworkPathOf(entry.path);
    // Success and refusal both reach endChange() below; a return placed between the two would
    // leave the change open.
    beginChange();
    std::vector<float> interfaceValues;
    // Taken before the load, which may overwrite them, and put back afterwards unless the defaults
    // file supplies others.
    interfaceParameters().getValues(interfaceValues);
    const bool loaded = loadPresetFile(entryPath);
    // A refused preset changes nothing: not the interface parameters, and no change is reported.
    if (loaded) {
        bool fromDefaults = false;
        // Only a load of the default preset brings in the saved interface defaults. If their file
        // cannot be loaded, fromDefaults stays false and the values from before the load return.
        if (loadingDefaultPreset && interfaceParameters().count() > 0) {
            if (const std::unique_ptr<PresetFile> defaults = interfaceDefaultsPath()) {
                tagWith(interfaceParameters(), pluginId());
                fromDefaults = ::loadPresetFile(interfaceParameters(), defaults->path, presetVersion());
            }
        }
        if (!fromDefaults) interfaceParameters().setValues(interfaceValues, 0);
        allChanged();
    }
    endChange();
    if (!loaded) return false;
    // Name, path and flag are settled before anyone is told, so a listener that asks during the
    // call gets the new preset.
    preset.name.set(entry.name);
    preset.path.set(entryPath);
    preset.modified.set(false);
    if (Adapter* host = hostAdapter()) host->presetNameChanged(0);
    sendInterfaceEvent(Listener::kPresetChanged, 0);
    return true;
}

// A negative compareLength compares whole names, otherwise only that many leading characters
// count. With 4, going from "Soft Pad" to "Soft Bell" is no change and the old name stays; with 0
// nothing counts as a change.
void GenericPlugin::setPresetName(const std::string& name, std::int32_t compareLength) {
    const std::string& current = preset.name.get();
    const bool changed = compareLength < 0 ? name != current
                                           : name.substr(0, static_cast<std::size_t>(compareLength)) !=
                                                 current.substr(0, static_cast<std::size_t>(compareLength));
    if (!changed) return;
    std::string found;
    {
        ScopedLock guard(pluginLock());
        if (const PresetManager* presets = processWide().presetManager.get())
            if (const PresetFile* match = presets->findPreset(name, false)) found = match->path;
    }
    // The name is taken even when the tree has no such preset; the path is then emptied, so it
    // does not go on pointing at the previous preset's file.
    preset.name.set(name);
    preset.path.set(found);
}

// Hangs the preset folder that another major version noted in the registry into the main tree.
// Without version information, a registry value or a main tree it does nothing.
void GenericPlugin::addLegacyPresetFolder(std::int32_t majorVersion) {
    const VersionInfo* product = VersionInfo::shared();
    if (product == nullptr) return;
    RegistryReader reader(registryKeyPath(product->productName(), majorVersion));
    const std::string folderPath = reader.text(kPresetFolderValue, std::string{}, std::string{});
    if (folderPath.empty()) return;
    ScopedLock guard(pluginLock());
    PresetManager* presets = processWide().presetManager.get();
    if (presets == nullptr) return;
    auto folder = std::make_unique<PresetFolder>(folderPath, presets->extension, PresetFolder::kScanBudgetMs);
    // Major version 3 gives "V3 Preset Folder".
    folder->name = "V" + std::to_string(majorVersion) + " Preset Folder";
    presets->addExtraFolder(std::move(folder));
}

// Each call appends one tree, and its place is the index presetManager() takes. The same name
// given twice makes two trees.
void GenericPlugin::initComponentPresetFolders(const std::string& name, const std::string& extension) {
    const VersionInfo* product = VersionInfo::shared();
    if (product == nullptr) return;
    const std::string folderPath = withTrailingBackslash(frameworkPathOf(product->dataFolder())) +
                                   kComponentPresetsFolder + frameworkPathOf(name);
    createFolderPath(folderPath);
    ScopedLock guard(pluginLock());
    processWide().componentPresetManagers.push_back(std::make_unique<PresetManager>(folderPath, extension));
}

// The caller owns the entry. Whether its file exists is not checked here.
std::unique_ptr<PresetFile> GenericPlugin::defaultPresetItem() const {
    std::string folderPath;
    {
        ScopedLock guard(pluginLock());
        if (const PresetManager* presets = processWide().presetManager.get()) folderPath = presets->path;
    }
    // Before the settings named a root, the default preset lives in the folder they would name.
    if (folderPath.empty()) folderPath = withTrailingBackslash(frameworkPathOf(presetFolder()));
    const std::string name = defaultPresetName();
    return std::make_unique<PresetFile>(folderPath + name + presetExtension(), name);
}

// Names the file without looking for it, so the same path serves the first save and later loads.
// The result is null when there is no version information.
std::unique_ptr<PresetFile> GenericPlugin::interfaceDefaultsPath() const {
    const VersionInfo* product = VersionInfo::shared();
    if (product == nullptr) return nullptr;
    const std::string dataFolder = withTrailingBackslash(frameworkPathOf(product->dataFolder()));
    return std::make_unique<PresetFile>(dataFolder + kInterfaceDefaultsFile,
                                        removeExtension(kInterfaceDefaultsFile));
}

bool GenericPlugin::saveInterfaceDefaults() {
    const std::unique_ptr<PresetFile> defaults = interfaceDefaultsPath();
    if (!defaults) return false;
    // shared() can be followed here because interfaceDefaultsPath() returns null without it.
    createFolderPath(VersionInfo::shared()->dataFolder());
    tagWith(interfaceParameters(), pluginId());
    return ::savePresetFile(interfaceParameters(), defaults->path, presetVersion(), -1, 0);
}

// The version belongs to the process, so setting it changes what every instance writes and
// expects.
void GenericPlugin::setPresetVersion(std::int32_t version) {
    ScopedLock guard(pluginLock());
    processWide().presetVersion = version;
}

std::int32_t GenericPlugin::presetVersion() {
    ScopedLock guard(pluginLock());
    return processWide().presetVersion;
}

void GenericPlugin::rescanPresets(const std::string& folder) {
    ScopedLock guard(pluginLock());
    if (PresetManager* presets = processWide().presetManager.get()) presets->rescan(folder);
}

// The tree starts with an empty root, which defaultPresetItem() allows for, and gets its folder
// from a later rescan. A second call replaces the tree, along with its extra folders and any
// pointer handed out to it.
void GenericPlugin::makePresetManager() {
    ScopedLock guard(pluginLock());
    processWide().presetManager = std::make_unique<PresetManager>(std::string{}, presetExtension());
    // The hook captures no instance, so it stays valid after the plug-in that set it is gone.
    setPresetRescanHook([](const std::string& folder) { GenericPlugin::rescanPresets(folder); });
}
