#pragma once

#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/CriticalSectionLock.h"
#include "bridge/library/BridgedPlugin.h"
#include "bridge/library/LoaderContext.h"
#include "platform/vst2/AudioEffectX.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace bridge {

class NamedSemaphore;
class RkSharedMemory;
class SettingsFile;
class SharedPluginBlock;

/** Keeps the bridging loader's object for the proxy's whole life. */
class LoaderLink {
public:
    explicit LoaderLink(LoaderContext* context) : loaderContext(context) {}
    /** Gives the object back (start-up failed before the proxy could be handed out). */
    LoaderContext* releaseLoaderContext() { return loaderContext.release(); }

private:
    std::unique_ptr<LoaderContext> loaderContext;
};

/** The proxy plug-in: a VST 2 effect in the DAW's process that stands in for a real plug-in running in an
    auxiliary host. It owns this instance's shared block and semaphores. Built on the DAW's interface
    thread; after start-up it is either usable or unusable (effect magic 0), and an unusable proxy answers
    every call with 0 until the DAW closes it. */
class ProxyEffect : public AudioEffectX, public LoaderLink, public BridgedPlugin {
public:
    /** How the loader reached the proxy: beer names the real plug-in, beer2 leaves it to the bridge
        library's own file name. */
    enum class Entry { beer, beer2 };

    /** The 24 canDo texts asked of the DAW at start-up, in the order of the block's table. */
    static const std::array<const char*, 24> kHostCanDoTexts;

    ProxyEffect(audioMasterCallback host, LoaderContext* context);
    ~ProxyEffect() override;

    /** Runs the whole start-up for the plug-in at pluginPath (with beer2: the path derived from the
        bridge library's file). Never throws out; failures leave the proxy unusable. */
    void start(Entry entry, const std::string& pluginPath);

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    bool isUsable() const;
    const std::string& blockName() const { return blockNameText; }
    /** null when the block could not be made. */
    SharedPluginBlock* sharedBlock() const { return pluginBlock; }
    const std::string& settingsPath() const;
    /** The quoted path of the auxiliary host program chosen for the plug-in's word size. */
    const std::string& hostProgram() const { return hostProgramPath; }
    std::int32_t pluginWordSize() const { return wordSize; }

    // Added after the SDK's own operations.
    virtual bool saveSettings();
    virtual void replayAutomation() {}
    virtual bool openRemoteEditor() { return false; }

    /** The registry key and values that hold the bridge library's path. */
    static constexpr const char* kRegistryKey = "Software\\Corvala";
    static const char* registryValueName();
    /** The real plug-in's path that beer2 derives from the bridge library's own path ("Foo.64.so" gives
        "Foo.so"). */
    static std::string pluginPathFromLibraryPath(const std::string& libraryPath);

private:
    void prepareInstance();
    bool createSharedBlock();
    void createSemaphores();
    void collectHostFacts();
    void clearEffectRecord();
    bool checkPluginMachine();
    void locateHostProgram(const std::string& installReference);
    void makeUnusable();

    std::string blockNameText;
    std::string pluginPathText;
    std::string hostProgramPath;
    std::string hostFolder;
    std::int32_t wordSize = 0;
    double startTime = 0;
    bool isFruityWrapper = false;
    bool heartbeatGaveUp = false;
    CriticalSectionLock requestLock;
    CriticalSectionLock parameterLock;
    std::unique_ptr<RkSharedMemory> blockMemory;
    std::unique_ptr<SharedPluginBlock> blockView;
    std::array<std::unique_ptr<NamedSemaphore>, kSemaphoreCount> semaphores;
    std::unique_ptr<SettingsFile> settings;
};

} // namespace bridge
