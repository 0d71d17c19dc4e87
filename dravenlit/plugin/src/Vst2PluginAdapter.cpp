#include "dravenlit/plugin/Vst2PluginAdapter.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/core/StartupData.h"
#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/plugin/HostParameterList.h"
#include "dravenlit/plugin/Vst2PluginEditor.h"
#include "platform/system/Library.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// The product whose VST 2 identity stays the one it was first published with.
constexpr const char* kLegacyIdProduct = "Vyr";
constexpr const char* kLegacyId = "DQ01";

// A host version of WaveLab from which on the side chain follows the settings, not the file name.
constexpr VstInt32 kWaveLabSideChainVersion = 7000;

bool holds(const char* text, const char* part) {
    return std::strstr(text, part) != nullptr;
}

} // namespace

AEffect* Vst2PluginAdapter::pluginMain(audioMasterCallback audioMaster, const std::string& pluginPath,
                                       const ProductFactory& product) {
    try {
        // A host that answers version 0 is no host: nothing is built.
        if (audioMaster == nullptr || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
            return nullptr;
        auto adapter = std::make_unique<Vst2PluginAdapter>(audioMaster, buildFlagsOf(pluginPath), product);
        return adapter.release()->getAeffect();
    } catch (...) {
        return nullptr;
    }
}

std::int32_t Vst2PluginAdapter::buildFlagsOf(const std::string& pluginPath) {
    // The build comes from the file's own name; a folder named "(SC)" must not change a plug-in's identity.
    const std::size_t slash = pluginPath.rfind('/');
    const std::string fileName = slash == std::string::npos ? pluginPath : pluginPath.substr(slash + 1);
    const std::size_t open = fileName.rfind('(');
    const std::size_t close = fileName.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return 0;
    const std::string words = fileName.substr(open + 1, close - open - 1);
    std::int32_t flags = 0;
    if (words.find("Mono") != std::string::npos) flags |= kBuildMono;
    if (words.find("SC") != std::string::npos) flags |= kBuildSideChain;
    return flags;
}

VstInt32 Vst2PluginAdapter::uniqueIdOf(const std::string& pluginId, std::int32_t buildFlags) {
    std::array<char, 4> id = {' ', ' ', ' ', ' '};
    std::copy_n(pluginId.begin(), std::min<std::size_t>(pluginId.size(), id.size()), id.begin());
    const bool mono = (buildFlags & kBuildMono) != 0;
    const bool sideChain = (buildFlags & kBuildSideChain) != 0;
    if (mono)
        id[3] = sideChain ? '3' : '2';
    else if (sideChain)
        id[3] = '4';
    return fourCharId(id[0], id[1], id[2], id[3]);
}

Vst2PluginAdapter::Vst2PluginAdapter(audioMasterCallback hostCallback, std::int32_t build,
                                     const ProductFactory& product)
    : AudioEffectX(hostCallback, 1, 0), factory(product), buildFlags(build) {
    if (hostCallback != nullptr) applyHostQuirks();

    const std::int32_t channels = (buildFlags & kBuildMono) != 0 ? 1 : 2;
    const std::int32_t layout = Vst2ChannelLayout::forChannelCount(channels);
    std::unique_ptr<GenericPlugin> madeCore =
        factory.createPlugin != nullptr ? factory.createPlugin(layout) : nullptr;
    if (!madeCore) throw std::runtime_error("the product made no plug-in core");
    std::unique_ptr<GenericPluginProcessor> madeProcessor =
        factory.createProcessor != nullptr ? factory.createProcessor(layout) : nullptr;
    if (!madeProcessor) throw std::runtime_error("the product made no processor");
    adopt(std::move(madeCore), std::move(madeProcessor));
    GenericPlugin& pluginCore = *plugin();

    numOutputs = GenericPluginProcessor::layoutChannelCount(pluginCore.layout);
    if (pluginCore.inputKind == 0) {
        numInputs = 0;
        isSynth(true);
    } else {
        if (GenericPlugin::defaultsToNoSideChain() || (quirks & kSideChainByFileName) != 0)
            pluginCore.sideChainEnabled = (buildFlags & kBuildSideChain) != 0;
        numInputs = pluginCore.hasSideChain() ? 2 * numOutputs : numOutputs;
    }
    processor()->sideChainEnabled = pluginCore.hasSideChain();
    setChannelCounts(numInputs, numOutputs);
    programsAreChunks((pluginCore.flags & GenericPluginBase::kStateAsChunk) != 0);

    const VersionInfo* info = VersionInfo::shared();
    const bool legacy = info != nullptr && info->productName() == kLegacyIdProduct;
    setUniqueID(uniqueIdOf(legacy ? std::string(kLegacyId) : pluginCore.pluginId(), buildFlags));
    if ((quirks & kLatencyAtResume) == 0) setInitialDelay(pluginCore.latency);

    hostParameters = std::make_unique<HostParameterList>(pluginCore);
    hostParameters->bindProcessor(processor());
    numParams = hostParameters->entryCount();
    cEffect.numParams = numParams;
    hostSetFlags = std::vector<std::atomic<std::int32_t>>(static_cast<std::size_t>(numParams));

    rebuildAccumulateBuffer();
    if (!allocateArrangement(&speakerArrangement, numOutputs)) throw std::bad_alloc();
    speakerArrangement->type = numOutputs == 1 ? kSpeakerArrMono : kSpeakerArrStereo;

    if (pluginCore.hasEditor()) setEditor(new Vst2PluginEditor(*this));
}

Vst2PluginAdapter::~Vst2PluginAdapter() {
    // Another instance's view may be asking this adapter for real-time data under the plug-in lock: once
    // detached under that lock, no one reaches the adapter while it is taken apart. Detached before the editor
    // closes, too: the closing interface delivers posted work to the core, which must not call the host back
    // from inside effClose.
    if (GenericPlugin* pluginCore = plugin()) {
        ScopedLock guard(pluginLock());
        pluginCore->setAdapter(nullptr);
    }
    // The editor's window still talks to the core while it closes: it goes before the core does, not in the
    // base's destructor after it.
    AEffEditor* ownEditor = editor;
    setEditor(nullptr);
    delete ownEditor;
    hostParameters.reset();
    deallocateArrangement(&speakerArrangement);
}

void Vst2PluginAdapter::applyHostQuirks() {
    std::array<char, kVstMaxVendorStrLen> vendor{};
    std::array<char, kVstMaxProductStrLen> product{};
    getHostVendorString(vendor.data());
    getHostProductString(product.data());
    vendor.back() = '\0';
    product.back() = '\0';
    const std::string program = platform::executablePath();
    const std::string programName = program.substr(program.rfind('/') + 1);

    if (programName.find("Adobe Premiere") != std::string::npos)
        quirks |= kSideChainByFileName | kAutomateChangedOnly;
    else if (holds(vendor.data(), "Steinberg") && holds(product.data(), "WaveLab")) {
        if (getHostVendorVersion() < kWaveLabSideChainVersion) quirks |= kSideChainByFileName;
    } else if (holds(vendor.data(), "Ableton") && holds(product.data(), "Live"))
        quirks |= kLatencyAtResume;
    else if (holds(vendor.data(), "Quorvane") && holds(product.data(), "Tolvarne"))
        quirks |= kAutomateChangedOnly;
}

VstIntPtr Vst2PluginAdapter::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                        float opt) {
    try {
        if (opcode == effCanDo && ptr == nullptr) return -1;
        GenericPlugin* pluginCore = plugin();
        // Without an editor, the thread that opens the plug-in and sends its idle calls is the host's own.
        if (pluginCore != nullptr && (opcode == effOpen || opcode == effIdle || opcode == effEditIdle))
            pluginCore->takeInterfaceThread();
        // On the interface thread every host call is the event pump's chance, the idle calls and any other:
        // changes posted from other threads reach the host adapter here, also while no editor is open. Only at
        // the outermost host call: never inside a call the host makes while the plug-in handles one of its own
        // (a chunk being read, a change being told), nor while it closes the plug-in or hands it events.
        static thread_local std::int32_t callDepth = 0;
        struct Depth {
            Depth() { ++callDepth; }
            ~Depth() { --callDepth; }
            Depth(const Depth&) = delete;
            Depth& operator=(const Depth&) = delete;
        } depth;
        if (pluginCore != nullptr && callDepth == 1 && pluginCore->isInterfaceThread() && opcode != effClose &&
            opcode != effProcessEvents) {
            try {
                pluginCore->deliverPendingWork();
            } catch (...) {
                // What failed to arrive is lost; the host's own call still runs.
            }
        }
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

void Vst2PluginAdapter::setChannelCounts(std::int32_t inputs, std::int32_t outputs) {
    numInputs = inputs;
    numOutputs = outputs;
    setNumInputs(inputs);
    setNumOutputs(outputs);
}

bool Vst2PluginAdapter::isHostEntry(VstInt32 index) const {
    return hostParameters != nullptr && index >= 0 && index < hostParameters->entryCount();
}

void Vst2PluginAdapter::latencyChanged() {
    if ((quirks & kLatencyAtResume) != 0 && !resumed) return;
    setInitialDelay(plugin()->latency);
    ioChanged();
}

void Vst2PluginAdapter::parameterChanged(std::int32_t index, bool allFlag) {
    ScopedLock guard(adapterLock());
    GenericPlugin& pluginCore = *plugin();
    if (index != -1) {
        if (const AbstractPluginParameter* changed = pluginCore.parameter(index))
            automate(index, changed->value());
        return;
    }
    if ((quirks & kAutomateChangedOnly) != 0) {
        std::vector<std::int32_t> changed;
        hostParameters->refreshHostValues(&changed);
        if (pluginCore.isInterfaceThread()) {
            // The host hears of each changed entry; the values are the core's already, so none goes back.
            automationDepth.fetch_add(1);
            for (const std::int32_t entry : changed)
                setParameterAutomated(entry, hostParameters->hostValueAt(entry));
            automationDepth.fetch_sub(1);
        }
    } else {
        hostParameters->refreshHostValues(nullptr);
        if (pluginCore.isInterfaceThread()) updateDisplay();
    }
    syncProcessor(allFlag);
}

void Vst2PluginAdapter::presetNameChanged(std::int32_t) {
    if (plugin()->isInterfaceThread()) updateDisplay();
}

void Vst2PluginAdapter::automate(std::int32_t index, float value) {
    for (std::int32_t entry = hostParameters->governingEntry(index, value); entry != -1;
         entry = hostParameters->nextEntryOf(entry))
        setParameterAutomated(entry, hostParameters->toHostValue(entry, value));
}
