#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "kv70/framework/interface/InterfaceBase.h"
#include "platform/vst2/AudioEffectX.h"

namespace Zh::Trel {

class EmbeddedViewController;
class InterfaceVST;

/** How the plug-in opens the embedded view that the publisher's hosts show themselves (vendor codes 11 and
    13 of the 'zh' and 'ZH' families). The application supplies it from above; without one those codes are not
    handled. Interface thread. */
struct EmbeddedViewMaker {
    /** Asks the application for the instrument's embedded view and opens a controller on the host's view
        table with the view's preferred size; null when there is no view. */
    EmbeddedViewController* (*open)(InterfaceVST& plugIn, void* hostViewTable);
    /** Closes the view and deletes its controller. */
    void (*close)(EmbeddedViewController* view);
    std::uint32_t (*sizeCode)(const EmbeddedViewController* view);
    void (*setSize)(EmbeddedViewController* view, std::uint32_t code);
};
/** Process-wide; null removes it. The maker must outlive every plug-in that uses it. */
void setEmbeddedViewMaker(const EmbeddedViewMaker* maker);

/** The record of vendor code 5 ('ZH'): a parameter's text for a normalised value, as UTF-8 of at most
    capacity - 1 bytes and a zero. */
struct VendorParameterText {
    std::int32_t index;
    float value;
    std::int32_t capacity;
    char* buffer;
};

/** The interface base behind a VST 2 host: it turns the host's processing call into one processBlock, host
    parameter changes into instrument events, forwards the host's MIDI and time information, answers the
    capability and pin queries and carries the publisher's vendor protocol. The host's interface thread runs
    the dispatcher and the notifications, its audio thread the processing calls; setParameter may come from
    either. Created by the application, deleted by the host's effClose. */
class InterfaceVST : public AudioEffectX, public InterfaceBase {
public:
    static constexpr VstInt32 kTimeInfoFilter = 0x3E02;
    static constexpr std::int32_t kVendorCallIndex = 0x44490000; // 'DI' in the high half
    static constexpr const char* kVendorCallbacksQuery = "ZhTDPIVendorSpecificCallbacks";
    static constexpr std::uint32_t kFamilyGet = 0x5A48;   // 'ZH'
    static constexpr std::uint32_t kFamilyQuery = 0x5A68; // 'Zh'
    static constexpr std::uint32_t kFamilySet = 0x7A68;   // 'zh'
    static constexpr std::int32_t kPinNameLength = 56;

    InterfaceVST(audioMasterCallback hostCallback, VstInt32 programCount, VstInt32 parameterCount,
                 VstInt32 inputCount, VstInt32 outputCount);
    ~InterfaceVST() override;

    // AudioEffectX: the host asks.
    /** Nothing thrown inside leaves towards the host: the answer is then 0. */
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;
    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    void setBlockSize(VstInt32 frames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override;
    void process(float** inputs, float** outputs, VstInt32 frames) override;
    void setParameter(VstInt32 index, float value) override;
    VstInt32 processEvents(VstEvents* hostEvents) override;
    bool getInputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* pointer, float opt) override;
    VstInt32 canDo(char* text) override;
    virtual bool isProcessing();

    // InterfaceBase: the instrument's side.
    bool init() override;
    void exit() override;
    bool sendMidiToHost(const InstrumentEvent& event) override;
    void beginEdit(std::int32_t index, std::int32_t immediate) override;
    void automate(std::int32_t index, float value, std::int32_t immediate) override;
    void endEdit(std::int32_t index, std::int32_t immediate) override;
    void programsChanged() override;
    void parametersChanged(std::int32_t index) override;
    void refreshDisplay() override;
    void refreshDisplayRange(std::int32_t first, std::int32_t last) override;
    void latencyChanged() override;
    bool vendorCallbacksAvailable() override;
    bool vendorCall(std::int32_t code, void* pointer, std::intptr_t value) override;
    void getTransport(TransportState& state) override;
    bool queryVendorValue(std::int32_t code, std::int32_t& value, bool& flag) override;
    bool vendorGet(std::int32_t code, void* data) override;
    bool vendorSet(std::int32_t code, void* data, std::intptr_t value) override;

    std::int32_t scratchFrameCount() const { return scratchFrames; }
    bool hasEmbeddedView() const { return embeddedView != nullptr; }
    using AudioEffectX::beginEdit;
    using AudioEffectX::endEdit;

private:
    void updateInitialDelay();
    void takeHostEvents(std::int32_t frames);
    void attach(BusList* list, float** buffers, std::uint32_t channelCount, std::uint32_t frames);
    bool pinProperties(bool isInput, VstInt32 index, VstPinProperties* properties);
    void freeScratch();
    void silence(float** outputs, std::int32_t frames);

    audioMasterCallback host;
    std::int32_t scratchFrames = 0;
    std::vector<float*> scratch;
    std::atomic<bool> processingStarted{false};
    // The thread of the latest processing call: a change made on it never grows the event pool.
    std::atomic<std::thread::id> audioThread{};
    static_assert(std::atomic<std::thread::id>::is_always_lock_free);
    VstEvents* pendingHostEvents = nullptr;
    bool reservedA = false;
    bool reservedB = false;
    EmbeddedViewController* embeddedView = nullptr;
    std::uint32_t supportedViewSizes = 0;
    std::int32_t vendorCallbacks = -1;
    // The accumulating call's pointer sets for its pieces, made once.
    std::vector<float*> pieceInputs;
    std::vector<float*> pieceOutputs;
};

} // namespace Zh::Trel
