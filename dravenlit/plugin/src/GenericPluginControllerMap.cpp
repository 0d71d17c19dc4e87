#include "dravenlit/plugin/GenericPlugin.h"

#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/core/Folders.h"
#include "dravenlit/core/Resources.h"
#include "dravenlit/core/StartupData.h"
#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/plugin/ControllerMapping.h"
#include "dravenlit/plugin/src/ProcessWide.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr const char* kControllerMapFile = "MidiControllerMap.dqm";

/** The data folder's map file; empty before the product information exists. */
std::string controllerMapPath() {
    const VersionInfo* info = VersionInfo::shared();
    return info != nullptr ? info->dataFolder() + kControllerMapFile : std::string{};
}

} // namespace

void GenericPlugin::loadBuiltInControllerMap() {
    ScopedLock guard(pluginLock());
    ControllerMapping* map = controllerMap();
    if (map == nullptr) return;
    // Emptied and filled as one change: the processors get one copy, of the finished map.
    UpdatedObject::Hold burst(*map);
    map->clear();
    if (!resourceExists(kControllerMapFile)) return;
    // The built-in map is the embedded file itself, never a file of that name in the host's current folder.
    try {
        const std::unique_ptr<std::istream> data = loadResourceData(kControllerMapFile);
        BinaryDataReader reader(*data);
        map->read(reader, parameterCount());
    } catch (const std::exception&) {
        // Gone between the look-up and the load: the map stays empty.
    }
}

bool GenericPlugin::loadControllerMap() {
    ScopedLock guard(pluginLock());
    ControllerMapping* map = controllerMap();
    const std::string path = controllerMapPath();
    if (map == nullptr || path.empty()) return false;
    BinaryFileReader reader(path);
    const bool taken = map->read(reader, parameterCount());
    // A file that is there but refused (another version's, damaged) is the user's still: it is not saved
    // over unless the map changes in this process.
    processWide().refusedMapFile = !taken && std::filesystem::exists(systemPathOf(path));
    return taken;
}

bool GenericPlugin::saveControllerMap() {
    ScopedLock guard(pluginLock());
    const ControllerMapping* map = controllerMap();
    const VersionInfo* info = VersionInfo::shared();
    if (map == nullptr || info == nullptr) return false;
    if (processWide().refusedMapFile && controllerMapRecord() == processWide().controllerMapAtStart) return true;
    if (!createFolderPath(info->dataFolder())) return false;
    BinaryFileWriter writer(controllerMapPath(), BinaryFileWriter::Mode::replace);
    map->write(writer);
    return writer.close();
}

std::string GenericPlugin::controllerMapRecord() {
    ScopedLock guard(pluginLock());
    const ControllerMapping* map = processWide().controllerMap.get();
    if (map == nullptr) return {};
    BinaryMemoryWriter writer;
    map->write(writer);
    return writer.bytes();
}
