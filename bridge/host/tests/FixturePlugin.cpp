// FixturePlugin.so: a plug-in whose answers the test plug-in does not give. It has no editor (so no
// editor rectangle), processes in both precisions at unity gain (so the host makes double buffers), and
// keeps the speaker arrangements it is given and answers them back.

#include "platform/vst2/AudioEffectX.h"

#include <algorithm>

namespace {

class FixturePlugin final : public AudioEffectX {
public:
    explicit FixturePlugin(audioMasterCallback hostCallback) : AudioEffectX(hostCallback, 1, 1) {
        setNumInputs(2);
        setNumOutputs(2);
        setUniqueID(fourCharId('H', 's', 'F', 'x'));
        canProcessReplacing();
        canDoubleReplacing();
    }
    ~FixturePlugin() override {
        deallocateArrangement(&input);
        deallocateArrangement(&output);
    }

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override {
        try {
            return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
        } catch (...) {
            return 0;
        }
    }

    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override {
        for (int c = 0; c < 2; ++c)
            std::copy_n(inputs[c], frames, outputs[c]);
    }
    void processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames) override {
        for (int c = 0; c < 2; ++c)
            std::copy_n(inputs[c], frames, outputs[c]);
    }

    bool setSpeakerArrangement(VstSpeakerArrangement* pluginInput,
                               VstSpeakerArrangement* pluginOutput) override {
        return matchArrangement(&input, pluginInput) && matchArrangement(&output, pluginOutput);
    }
    bool getSpeakerArrangement(VstSpeakerArrangement** pluginInput,
                               VstSpeakerArrangement** pluginOutput) override {
        if (input == nullptr || output == nullptr) return false;
        *pluginInput = input;
        *pluginOutput = output;
        return true;
    }
    bool getEffectName(char* name) override {
        copyVstText(name, "FixturePlugin", kVstMaxEffectNameLen);
        return true;
    }

private:
    VstSpeakerArrangement* input = nullptr;
    VstSpeakerArrangement* output = nullptr;
};

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
    try {
        if (audioMaster == nullptr) return nullptr;
        return (new FixturePlugin(audioMaster))->getAeffect();
    } catch (...) {
        return nullptr;
    }
}
