#pragma once

#include "platform/vst2/AudioEffectX.h"
#include "products/duskhall/CrowdEngine.h"

#include <array>
#include <memory>

namespace duskhall {

/** The Duskhall plug-in object: a stereo crowd effect with 736 host parameters and 24 programs stored as
    chunks. Created by the library's entry for one host instance and deleted by effClose. It keeps no values
    of its own: the engine holds the bank. The host's interface thread runs the dispatcher and the parameter
    calls, the audio thread processReplacing; nothing is locked (single stores plus changed flags). */
class EffectVST : public AudioEffectX {
public:
    static constexpr VstInt32 kProgramCount = layout::kProgramCount;
    static constexpr VstInt32 kParameterCount = layout::kParameterCount;
    static constexpr VstInt32 kUniqueId = ('Q' << 24) | ('z' << 16) | ('V' << 8) | 'e';

    explicit EffectVST(audioMasterCallback hostCallback);
    ~EffectVST() override;

    void suspend() override {}
    void resume() override;
    void setBlockSize(VstInt32 newBlockSize) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void setProgram(VstInt32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    VstInt32 getChunk(void** data, bool isPreset) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;
    bool getInputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstPlugCategory getPlugCategory() override;
    VstInt32 canDo(char* text) override;
    VstInt32 processEvents(VstEvents* events) override;

    CrowdEngine& crowd() { return *engine; }

private:
    /** The editor's update of a parameter (recorded there for its idle). */
    void updateEditor(VstInt32 index, float value);

    std::unique_ptr<CrowdEngine> engine;
    // What getChunk hands the host, rewritten on each call.
    std::array<unsigned char, layout::kBankSize> chunk{};
};

} // namespace duskhall
