#include "bridge/library/ProxyEffect.h"

#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "bridge/ipc/SystemUtilities.h"
#include "bridge/library/SettingsFile.h"
#include "platform/settings/SettingsStore.h"
#include "platform/system/Library.h"
#include "platform/system/Process.h"
#include "platform/system/SpecialFolders.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace bridge {

namespace {

constexpr const char* kStartCaption = "Corvala 1.74";
constexpr VstInt32 kTimeInfoFilter = 0xFFCF;

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string hostText(bool (AudioEffectX::*query)(char*), AudioEffectX& effect) {
    // Hosts write up to 64 characters; the room beyond guards against one that writes more.
    char text[256] = "?";
    (effect.*query)(text);
    text[sizeof text - 1] = '\0';
    return text;
}

} // namespace

const std::array<const char*, 24> ProxyEffect::kHostCanDoTexts = {
    "shellCategory", "shellCategory#0", "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo",
    "receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo", "reportConnectionChanges",
    "acceptIOChanges", "sizeWindow", "asyncProcessing", "offline", "supplyIdle", "supportShell",
    "openFileSelector", "editFile", "closeFileSelector", "startStopProcess", "hasCockosExtensions",
    "hasCockosViewAsConfig", "sendVstMidiEventFlagIsRealtime", "SteinbergRewireSlaveMode", "manageZenAssets",
};

const char* ProxyEffect::registryValueName() { return sizeof(void*) == 8 ? "Proxy64" : "Proxy32"; }

std::string ProxyEffect::pluginPathFromLibraryPath(const std::string& libraryPath) {
    // "Foo.64.so" names the plug-in "Foo.so"; the word-size digits and the ending are cut.
    constexpr std::string_view kEnding = ".so";
    const std::size_t cut = 2 + kEnding.size();
    if (libraryPath.size() < cut) return {};
    std::string path = libraryPath.substr(0, libraryPath.size() - cut);
    path += (!path.empty() && path.back() == '.') ? std::string(kEnding.substr(1)) : std::string(kEnding);
    return path;
}

ProxyEffect::ProxyEffect(audioMasterCallback host, LoaderContext* context)
    : AudioEffectX(host, 1, 1), LoaderLink(context) {}

ProxyEffect::~ProxyEffect() {
    // Semaphores before the block: the host may still hold both, and the names go with their creator.
    for (auto& semaphore : semaphores) semaphore.reset();
    pluginBlock = nullptr;
    blockView.reset();
    blockMemory.reset();
}

bool ProxyEffect::isUsable() const {
    return cEffect.magic == kEffectMagic && pluginBlock != nullptr && pluginBlock->get(block::kLoaded) != 0 &&
           pluginBlock->get(block::kDead) == 0;
}

const std::string& ProxyEffect::settingsPath() const {
    static const std::string none;
    return settings ? settings->path() : none;
}

bool ProxyEffect::saveSettings() { return settings && settings->save(); }

void ProxyEffect::makeUnusable() {
    cEffect.magic = 0;
    if (pluginBlock) pluginBlock->set(block::kLoaded, 0);
}

void ProxyEffect::start(Entry entry, const std::string& pluginPath) {
    if (entry == Entry::beer) {
        std::error_code error;
        const auto absolute = std::filesystem::absolute(pluginPath, error);
        absolutePluginPath = error ? pluginPath : absolute.string();
        if (absolutePluginPath.size() > 1024) absolutePluginPath.clear();
    }
    pluginPathText = entry == Entry::beer ? absolutePluginPath : pluginPath;

    prepareInstance();
    if (pluginBlock == nullptr) {
        makeUnusable();
        return;
    }
    // A path that does not fit its field is refused, never cut: a cut path names another file.
    if (pluginPathText.empty() || !pluginBlock->setText(block::kPluginPath, pluginPathText)) {
        showMessage("The plug-in path is too long for the bridge (" + pluginPath + ").", kStartCaption);
        pluginBlock->setText(block::kPluginPath, "");
        makeUnusable();
        return;
    }

    std::string installReference;
    if (entry == Entry::beer) {
        const auto key = platform::SettingsKey::open(platform::Hive::machine, kRegistryKey);
        const auto value = key ? key->readText(registryValueName()) : std::nullopt;
        if (!value || value->empty() || value->size() >= 512) {
            showMessage("Unable to locate proxy DLL", "Corvala");
            // Without the install folder there is no host program to start.
            makeUnusable();
            return;
        }
        installReference = *value;
    }

    if (!checkPluginMachine()) return;

    const std::string quotedPlugin = "\"" + pluginPathText + "\"";
    locateHostProgram(entry == Entry::beer ? installReference : quotedPlugin);

    settings = std::make_unique<SettingsFile>(*pluginBlock);
    settings->read(SettingsSource{pluginPathText, absolutePluginPath, wordSize, hostFolder});

    // Starting the auxiliary host is not part of this build yet: the proxy stays unusable, cleanly.
    std::printf("Corvala: %s prepared; no auxiliary host is started\n", blockNameText.c_str());
    makeUnusable();
}

void ProxyEffect::prepareInstance() {
    startTime = tickCount();
    isFruityWrapper = false;
    if (!createSharedBlock()) return;
    pluginBlock->set(block::kDawProcessId, platform::currentProcessId());
    collectHostFacts();
    createSemaphores();
    clearEffectRecord();
}

bool ProxyEffect::createSharedBlock() {
    blockNameText = bridge::blockName(platform::currentProcessId(), this);
    blockMemory = std::make_unique<RkSharedMemory>();
    if (!blockMemory->create(blockNameText, block::kSize) || blockMemory->data() == nullptr) {
        showMessage("Error creating shared buffer", "Corvala");
        blockMemory.reset();
        return false;
    }
    blockView = std::make_unique<SharedPluginBlock>(blockMemory->data());
    pluginBlock = blockView.get();
    SharedPluginBlock& b = *pluginBlock;
    using namespace block;

    b.setText(kName, blockNameText);
    b.setText(kVersionText, kBridgeVersionText);
    b.set(kDead, 0);
    heartbeatGaveUp = false;

    const std::string product = hostText(&AudioEffectX::getHostProductString, *this);
    b.setText(kHostProduct, product);
    const std::string program = platform::executablePath();
    const bool exempt = endsWith(program, "bbw.exe") || endsWith(program, "RealBand.exe") ||
                        startsWith(product, "Gold") || startsWith(product, "Audition");
    b.set(kExemptHost, exempt ? 1 : 0);
    isFruityWrapper = startsWith(product, "Fruity Wrapper");

    b.markQueuesEmpty();
    b.set(kCallbackOpcode, -1);
    b.set(kLastCallbackOpcode, -1);
    b.set(kLastDispatcherOpcode, -1);
    b.set(kHostVstVersion, static_cast<std::int32_t>(getMasterVersion()));
    b.set(kBlockFrames, blockSize);
    b.set(kMaxBlockSize, blockSize);
    b.set(kSampleRate, sampleRate);
    b.set(kLoaded, 0);
    b.set(kForceGuiRefresh, 0);
    b.set(kProcessLevel, 1);
    b.set(kProcessCode, -1);
    if (product != "SAWStudio") {
        if (const VstTimeInfo* time = getTimeInfo(kTimeInfoFilter)) b.write(kTimeInfo, time, sizeof(VstTimeInfo));
    }
    b.setText(kEffectName, "?");
    return true;
}

void ProxyEffect::collectHostFacts() {
    SharedPluginBlock& b = *pluginBlock;
    using namespace block;
    for (std::uint32_t i = 0; i < kHostCanDoTexts.size(); ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%s", kHostCanDoTexts[i]);
        b.setElement(kHostCanDo, i, static_cast<std::int16_t>(canHostDo(text)));
    }
    b.set(kHostUniqueId, static_cast<std::int32_t>(getCurrentUniqueId()));
    b.set(kHostLanguage, static_cast<std::int32_t>(getHostLanguage()));
    b.set(kSampleRate, static_cast<float>(updateSampleRate()));

    // Empty MIDI records and automation queue; the word after the count stays clear too.
    for (std::uint32_t i = 0; i < kQueueLength; ++i) {
        b.setElement(kMidiInDelta, i, kEmptyEntry);
        b.setElement(kAutomationType, i, kEmptyEntry);
    }
    b.set(kAutomationCount, 0);
    b.set(Int32Field{kAutomationCount.offset + 4}, 0);

    b.setText(kHostProduct, "?");
    b.setText(kHostProduct, hostText(&AudioEffectX::getHostProductString, *this));

    const bool exempt = b.get(kExemptHost) != 0;
    const std::int32_t version = windowsVersion();
    if (version >= 3 && version <= 5 && !isUserAdministrator() && !exempt) {
        const std::string product = b.text(kHostProduct);
        showMessage("Warning! Your main VST host (" + product +
                        ") is not running with administrator privileges - Corvala may not work properly. \n\n"
                        "To solve this, locate its shortcut, right-click it, choose \"Properties\", and in the "
                        "\"Compatibility\" tab enable the \"Run this program as an administrator\" option.",
                    "Corvala proxy");
    }

    b.setText(kHostDirectory, platform::currentDirectory());
    b.setText(kHostVendor, "?");
    b.setText(kHostVendor, hostText(&AudioEffectX::getHostVendorString, *this));
    b.set(kHostVendorVersion, static_cast<std::int32_t>(getHostVendorVersion()));
    startTime = tickCount();
}

void ProxyEffect::createSemaphores() {
    for (int i = 0; i < kSemaphoreCount; ++i) {
        const std::string name = semaphoreName(i, blockNameText);
        auto semaphore = std::make_unique<NamedSemaphore>();
        if (!semaphore->create(name, semaphoreStartCount(i) == 0))
            showMessage("Failed to create " + name + " error: " + std::to_string(semaphore->errorCode()), kStartCaption);
        semaphores[static_cast<std::size_t>(i)] = std::move(semaphore);
    }
}

void ProxyEffect::clearEffectRecord() {
    cEffect.flags = 0;
    cEffect.uniqueID = 0;
    cEffect.numPrograms = 0;
    cEffect.numParams = 0;
    cEffect.numInputs = 0;
    cEffect.numOutputs = 0;
    cEffect.version = 0;
}

bool ProxyEffect::checkPluginMachine() {
    wordSize = pluginMachineBits(pluginPathText);
    pluginBlock->set(block::kPluginWordSize, wordSize);
    if (wordSize != 0) return true;
    if (platform::fileExists(pluginPathText))
        showMessage("Unknown file architecture( " + pluginPathText + " ).", kStartCaption);
    else
        showMessage("File not found, is " + pluginPathText +
                        " the correct path?\n\nIf you moved or deleted the original plugin you will need to "
                        "re-create or delete its bridging file.",
                    kStartCaption);
    makeUnusable();
    return false;
}

void ProxyEffect::locateHostProgram(const std::string& installReference) {
    std::string folder = installReference;
    const auto slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    std::string program = folder + (wordSize == 32 ? "kestrun" : "kestrun64");
    if (program.empty() || program.front() != '"') program.insert(program.begin(), '"');
    hostProgramPath = program + "\"";
    hostFolder = folder;
    if (!hostFolder.empty() && hostFolder.front() == '"') hostFolder.erase(0, 1);
}

VstIntPtr ProxyEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    try {
        // The effect record's entry deletes the proxy after effClose returns.
        if (opcode == effClose) {
            close();
            return 1;
        }
        if (!isUsable()) return 0;
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

} // namespace bridge
