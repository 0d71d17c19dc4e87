#pragma once

#include "dravenlit/plugin/ProductFactory.h"
#include "dravenlit/plugin/UnifiedPluginAdapter.h"
#include "dravenlit/plugin/Vst2ChannelLayouts.h"
#include "platform/vst2/AudioEffectX.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class HostParameterList;

/** A framework plug-in as a VST 2 host sees it: the effect the exported entry builds, owning the plug-in core
    and the processor (through UnifiedPluginAdapter) and answering every host call through the core, the
    processor and the host parameter list. Built by pluginMain on the host's interface thread and deleted by
    the host's effClose. The dispatcher runs on the interface thread, the processing calls on the audio
    thread, setParameter on either; nothing throws out of any of them. */
class Vst2PluginAdapter : public AudioEffectX, public UnifiedPluginAdapter {
public:
    // Build flags, from the plug-in file's name.
    static constexpr std::int32_t kBuildMono = 0x01;
    static constexpr std::int32_t kBuildSideChain = 0x02;

    // Host quirks.
    static constexpr std::int32_t kSideChainByFileName = 0x02;
    static constexpr std::int32_t kAutomateChangedOnly = 0x04;
    static constexpr std::int32_t kLatencyAtResume = 0x08;

    static constexpr const char* kVendor = "Dravenlit";
    /** The host's canDo answer that offers the plug-in's view as its configuration. */
    static constexpr VstInt32 kViewAsConfig = static_cast<VstInt32>(0xBEEF0000u);

    /** The entry's work: null when the host answers 0 to its version query, when the product refuses, or on
        any failure; else the new effect's record. pluginPath: the plug-in file the entry lives in. */
    static AEffect* pluginMain(audioMasterCallback audioMaster, const std::string& pluginPath,
                               const ProductFactory& product);
    /** kBuildMono and kBuildSideChain from the last parenthesised part of the file's name ("Mono", "SC",
        "Mono SC"); folders play no part. */
    static std::int32_t buildFlagsOf(const std::string& pluginPath);
    /** The four-character id packed first character highest, its fourth character '2' for Mono, '3' for Mono
        and SC, '4' for SC. */
    static VstInt32 uniqueIdOf(const std::string& pluginId, std::int32_t buildFlags);

    /** Throws std::bad_alloc, and std::runtime_error when the product refuses to make its core or
        processor. */
    Vst2PluginAdapter(audioMasterCallback hostCallback, std::int32_t build, const ProductFactory& product);
    ~Vst2PluginAdapter() override;

    // The dispatcher catches everything and answers 0.
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // Processing (audio thread).
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    /** Adds the processed block onto the host's outputs, in pieces no longer than the prepared block. */
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;

    // Parameters (any host thread).
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;

    void suspend() override;
    void resume() override;
    void setSampleRate(float newSampleRate) override;
    void setBlockSize(VstInt32 newBlockSize) override;

    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    /** The "DQBS" blob followed by the instance state record; 0 bytes unless the core keeps its state as a
        chunk. The bytes stay valid until the next call or the adapter's end. */
    VstInt32 getChunk(void** data, bool isPreset) override;
    /** Applies a chunk only when the whole of it reads; always answers 0. */
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;

    VstInt32 processEvents(VstEvents* events) override;
    bool canParameterBeAutomated(VstInt32 index) override;
    bool string2parameter(VstInt32 index, char* text) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    bool beginSetProgram() override;
    bool endSetProgram() override;
    bool getInputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool setSpeakerArrangement(VstSpeakerArrangement* pluginInput,
                               VstSpeakerArrangement* pluginOutput) override;
    bool getSpeakerArrangement(VstSpeakerArrangement** pluginInput,
                               VstSpeakerArrangement** pluginOutput) override;
    VstInt32 startProcess() override;
    bool getEffectName(char* name) override;
    bool getProductString(char* text) override;
    bool getVendorString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstIntPtr vendorSpecific(VstInt32 lArg, VstIntPtr lArg2, void* ptrArg, float floatArg) override;
    VstInt32 canDo(char* text) override;
    VstPlugCategory getPlugCategory() override;

    // GenericPlugin::Adapter
    void latencyChanged() override;
    void parameterChanged(std::int32_t index, bool allFlag) override;
    void presetNameChanged(std::int32_t flag) override;
    void automate(std::int32_t index, float value) override;

    /** The host's parameter list; the editor sends its edit gestures along its entries. */
    const HostParameterList* hostParameterList() const { return hostParameters.get(); }

private:
    void applyHostQuirks();
    void rebuildAccumulateBuffer();
    /** The replacing block in host channel order; a channel the host does not give reads silence. */
    void render(float* const* inputs, float* const* outputs, std::int32_t frames);
    /** Whether the bytes hold a whole blob and a whole instance state record of this plug-in. */
    bool isWholeChunk(const std::string& bytes) const;
    void setChannelCounts(std::int32_t inputs, std::int32_t outputs);
    /** The product's full name with its major suffix and the build's suffix. */
    std::string productNameText() const;
    bool isHostEntry(VstInt32 index) const;

    ProductFactory factory;
    std::int32_t quirks = 0;
    bool resumed = false;
    std::vector<std::atomic<std::int32_t>> hostSetFlags;
    std::int32_t numInputs = 0;
    std::int32_t numOutputs = 0;
    std::unique_ptr<HostParameterList> hostParameters;
    std::string chunkBuffer;
    std::atomic<std::int32_t> automationDepth{0};
    std::array<float*, Vst2ChannelLayout::kMaximumChannels> accumulateChannels{};
    std::vector<float> accumulateBuffer;
    /** Samples per channel of accumulateBuffer. */
    std::int32_t accumulateFrames = 0;
    /** Channels accumulateBuffer was made for. */
    std::int32_t accumulateChannelCount = 0;
    VstSpeakerArrangement* speakerArrangement = nullptr;
    std::int32_t buildFlags;
};
