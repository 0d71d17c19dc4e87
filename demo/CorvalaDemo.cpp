// The bridge seen from a DAW: registers the install folder as the installer does, loads the bridge library,
// asks it (through beer) to bridge a plug-in, and prints what the proxy set up for it.
#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "bridge/library/Exports.h"
#include "platform/settings/SettingsStore.h"
#include "platform/system/Library.h"
#include "platform/system/Process.h"
#include "platform/system/SpecialFolders.h"
#include "platform/vst2/AudioEffectX.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

int usage() {
    std::fputs("usage: corvala-demo <Melvane64.so> <plug-in.so>\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return usage();
    const std::string library = std::filesystem::absolute(argv[1]).string();
    const std::string plugin = argv[2];
    const char* valueName = sizeof(void*) == 8 ? "Proxy64" : "Proxy32";

    auto key = platform::SettingsKey::create(platform::Hive::machine, "Software\\Corvala");
    if (!key || !key->writeText(valueName, library)) {
        std::fputs("cannot write the install folder into the settings store\n", stderr);
        return 1;
    }

    std::string error;
    auto bridgeLibrary = platform::Library::open(library, error);
    if (!bridgeLibrary) {
        std::fprintf(stderr, "cannot load %s: %s\n", library.c_str(), error.c_str());
        return 1;
    }
    auto* entry = reinterpret_cast<decltype(&beer)>(bridgeLibrary->symbol("beer"));
    if (!entry) return 1;

    vst2::testing::ScriptedHost host;
    host.setProductString("Corvala demo DAW");
    host.setSampleRate(48000);
    host.setCanDo("sendVstTimeInfo", 1);
    host.setCanDo("sizeWindow", 1);
    AudioEffectX* proxy = entry(&vst2::testing::ScriptedHost::callback, plugin.c_str(), nullptr);
    if (!proxy) {
        std::puts("beer answered null");
        return 1;
    }

    const std::string name = bridge::blockName(platform::currentProcessId(), proxy);
    bridge::RkSharedMemory memory;
    if (!memory.open(name, bridge::block::kSize)) {
        std::puts("the proxy has no shared block");
        return 1;
    }
    const bridge::SharedPluginBlock block(memory.data());
    using namespace bridge::block;
    std::printf("shared block \"%s\" (%u bytes)\n", block.text(kName).c_str(), kSize);
    std::printf("  plug-in            %s (%d-bit)\n", block.text(kPluginPath).c_str(), block.get(kPluginWordSize));
    std::printf("  version text       %s\n", block.text(kVersionText).c_str());
    std::printf("  DAW                %s by %s, pid %d, VST %d, %.0f Hz\n", block.text(kHostProduct).c_str(),
                block.text(kHostVendor).c_str(), block.get(kDawProcessId), block.get(kHostVstVersion),
                static_cast<double>(block.get(kSampleRate)));
    std::printf("  canDo answers      ");
    for (std::uint32_t i = 0; i < 24; ++i) std::printf("%d ", block.element(kHostCanDo, i));
    std::printf("\n  queues             MIDI in %d, MIDI out %d, automation %d (empty marker %d)\n",
                block.element(kMidiInDelta, 0), block.element(kMidiOutDelta, 0), block.element(kAutomationType, 0),
                kEmptyEntry);
    std::printf("  options            performance %d, crash detection %d, integrated %d, group %d\n",
                block.get(kPerformanceMode), block.get(kCrashDetection), block.get(kIntegratedMode), block.get(kGroup));
    std::printf("  loaded %d, dead %d, effect magic %d\n", block.get(kLoaded), block.get(kDead), proxy->getAeffect()->magic);

    std::puts("semaphores (count):");
    for (int i = 0; i < bridge::kSemaphoreCount; ++i) {
        bridge::NamedSemaphore semaphore;
        const std::string semaphoreName = bridge::semaphoreName(i, name);
        int count = -1;
        if (semaphore.open(semaphoreName)) {
            count = semaphore.wait(0) == bridge::NamedSemaphore::kTaken ? 1 : 0;
            if (count == 1) semaphore.release();
        }
        std::printf("  %-28s %d\n", semaphoreName.c_str(), count);
    }

    const auto documents = platform::documentsFolder();
    const std::string settingsFile =
        (documents ? *documents : std::string(".")) + "/Corvala/SettingsFilesFor" +
        (block.get(kPluginWordSize) == 32 ? "32" : "64") + "BitPlugins/" +
        std::filesystem::path(plugin).stem().string() + ".Corvala";
    std::printf("settings file %s:\n", settingsFile.c_str());
    std::ifstream file(settingsFile);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::printf("  | %s\n", line.c_str());
    }

    AEffect* effect = proxy->getAeffect();
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    std::puts("closed: block and semaphores removed");
    return 0;
}
