#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "kv70/framework/interface/InterfaceVST.h"
#include "kv70/platform/Stream.h"

namespace Zh::VST {

/** What the adapter learnt of its host when it was made. */
struct HostDetection {
    static constexpr std::int32_t kUnknownHost = 99;

    std::int32_t hostCode = 0;
    char vendor[256] = {};
    char product[80] = {};
    std::int32_t vendorVersion = 0;
    std::uint32_t abilities = 0; // one bit per canHostDo text of kAbilityTexts answered non-zero
};

/** The canHostDo texts behind HostDetection::abilities, bit 0 first. */
extern const char* const kAbilityTexts[16];

/** The host code of a product and vendor text and the host's vendor version: the first match of the
    framework's host table, else HostDetection::kUnknownHost. */
std::int32_t hostCodeOf(const char* product, const char* vendor, std::int32_t vendorVersion);

/** The record of the vendor extension's state query (get code 9) and apply (set code 8): the bytes, their
    count (-1: none) and the instrument's answer. */
struct HostStateRecord {
    void* data = nullptr;
    std::intptr_t size = 0;
    std::int32_t result = 0;
};

/** The framework's VST 2 adapter of an effect product: its identity towards the host, programs and
    parameters answered from the instrument, the chunk through one growing memory stream, the host-detection
    record, and the editor made on demand. The product's plug-in class derives from it; created by the
    application, deleted by the host's effClose. Interface thread, except what InterfaceVST runs on the audio
    thread. */
class Synth : public Trel::InterfaceVST {
public:
    static constexpr std::uint32_t kChunkBlock = 0x40000; // first size and growth step of the chunk buffer
    static constexpr std::int32_t kCreateViewCommand = 101001;
    static constexpr std::int32_t kStateQueryCode = 9;
    static constexpr std::int32_t kStateApplyCode = 8;

    Synth(audioMasterCallback hostCallback, VstInt32 uniqueId, VstInt32 programCount, VstInt32 parameterCount,
          VstInt32 inputCount, VstInt32 outputCount);
    ~Synth() override;

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;
    void close() override;
    /** The host's own value while its change still waits for the audio thread, else the instrument's. */
    float getParameter(VstInt32 index) override;
    void setParameter(VstInt32 index, float value) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override;
    void suspend() override;
    void resume() override;
    VstInt32 getProgram() override;
    void setProgram(VstInt32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    VstInt32 getChunk(void** data, bool isPreset) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;
    bool string2parameter(VstInt32 index, char* text) override;
    bool getParameterProperties(VstInt32 index, VstParameterProperties* properties) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    bool getEffectName(char* name) override;
    bool getProductString(char* text) override;
    bool getVendorString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstPlugCategory getPlugCategory() override;

    /** Asks the application for an embedded view (command 101001) and makes no editor when it answers
        none; always true. */
    virtual bool createEditor();
    virtual void destroyEditor();
    VstInt32 effectInputCount() { return cEffect.numInputs; }
    VstInt32 effectOutputCount() { return cEffect.numOutputs; }

    void exit() override;
    void programsChanged() override;
    bool vendorGet(std::int32_t code, void* data) override;
    bool vendorSet(std::int32_t code, void* data, std::intptr_t value) override;

    const HostDetection& hostDetection() const { return detected; }

private:
    void detectHost();
    /** The chunk storage reopened on a fresh growing buffer; false when it cannot be. */
    bool reopenChunkStorage();

    HostDetection detected;
    Zbl::MemoryStream chunk;
    // A host change reaches the instrument with a block that starts after it: until two blocks have ended
    // since, the host reads back the value it set.
    std::unique_ptr<std::atomic<float>[]> hostValues;
    std::unique_ptr<std::atomic<std::uint64_t>[]> hostValueBlocks;
    std::atomic<std::uint64_t> blocksEnded{2};
    std::thread::id interfaceThread = std::this_thread::get_id(); // the thread that made the plug-in
    std::atomic<bool> isQueueing{false}; // host changes go through the event queue, as the interface's do
};

/** Copies text into destination of capacity bytes: at most capacity - 1 of them, always a zero after. */
void copyBounded(char* destination, const char* text, std::size_t capacity);

} // namespace Zh::VST
