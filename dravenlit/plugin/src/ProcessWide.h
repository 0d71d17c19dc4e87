#pragma once

#include "dravenlit/plugin/ControllerMapping.h"
#include "dravenlit/plugin/GenericPlugin.h"
#include "dravenlit/plugin/Presets.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

/** What every instance of the product in this process shares; guarded by the plug-in lock (re-entrant). */
struct ProcessWide {
    /** The newest first; sorted by instance name whenever a name changes. */
    std::vector<GenericPlugin*> instances;
    std::int32_t nextInstanceNumber = 0;
    std::thread::id firstInterfaceThread;
    std::unique_ptr<ControllerMapping> controllerMap;
    /** The user's map file was there but refused; with the map as it was after start-up it is not saved over. */
    bool refusedMapFile = false;
    std::string controllerMapAtStart;
    std::unique_ptr<GenericPlugin::SharedSettings> sharedSettings;
    std::unique_ptr<PresetManager> presetManager;
    std::vector<std::unique_ptr<PresetManager>> componentPresetManagers;
    /** The preset format version the product's presets carry (1 unless the product sets another). */
    std::int32_t presetVersion = 1;
    std::vector<GenericPlugin::InterfaceLayout> layouts;
    std::int32_t defaultLayout = 0;
    std::vector<GenericPlugin::InterfacePanel> panels;
    std::atomic<bool> noSideChain{false};
};

ProcessWide& processWide();
