#include "dravenlit/core/GenericPlugin.h"

#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/core/ControllerMapping.h"
#include "dravenlit/core/Folders.h"
#include "dravenlit/core/Resources.h"
#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/core/src/ProcessWide.h"

#include <exception>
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
    ControllerMapping* map = controllerMap();
    if (map == nullptr) return;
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
    ControllerMapping* map = controllerMap();
    const std::string path = controllerMapPath();
    if (map == nullptr || path.empty()) return false;
    BinaryFileReader reader(path);
    return map->read(reader, parameterCount());
}

void GenericPlugin::saveControllerMap() {
    const ControllerMapping* map = controllerMap();
    const VersionInfo* info = VersionInfo::shared();
    if (map == nullptr || info == nullptr || !createFolderPath(info->dataFolder())) return;
    BinaryFileWriter writer(controllerMapPath(), BinaryFileWriter::Mode::replace);
    map->write(writer);
    writer.close();
}
