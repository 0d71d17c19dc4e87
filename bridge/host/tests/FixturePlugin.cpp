// FixturePlugin.so: a plug-in whose answers the test plug-in does not give. It has no editor (so no
// editor rectangle), processes in both precisions at unity gain (so the host makes double buffers), and
// keeps the speaker arrangements it is given and answers them back. With FIXTUREPLUGIN_MIDI_OUT=<n> (read
// at its entry, at most 4096) every processing call sends n MIDI notes to its host in one list, note k at
// frame k. FIXTUREPLUGIN_NAME=<text> and FIXTUREPLUGIN_PRODUCT=<text> set its effect name and give it a
// product string (it has none without).

#include "platform/vst2/AudioEffectX.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kMaxMidiOut = 4096;

class FixturePlugin final : public AudioEffectX {
public:
    FixturePlugin(audioMasterCallback hostCallback, std::size_t midiOutPerBlock, std::string effectName,
                  std::optional<std::string> productName)
        : AudioEffectX(hostCallback, 1, 1), name(std::move(effectName)), product(std::move(productName)),
          notes(midiOutPerBlock),
          list(sizeof(VstEvents) + midiOutPerBlock * sizeof(VstEvent*)) {
        setNumInputs(2);
        setNumOutputs(2);
        setUniqueID(fourCharId('H', 's', 'F', 'x'));
        canProcessReplacing();
        canDoubleReplacing();
        auto* events = reinterpret_cast<VstEvents*>(list.data());
        events->numEvents = static_cast<VstInt32>(notes.size());
        for (std::size_t k = 0; k < notes.size(); ++k) {
            notes[k].type = kVstMidiType;
            notes[k].byteSize = sizeof(VstMidiEvent);
            notes[k].deltaFrames = static_cast<VstInt32>(k);
            notes[k].midiData[0] = static_cast<char>(0x90);
            notes[k].midiData[1] = static_cast<char>(k % 128);
            notes[k].midiData[2] = 64;
            events->events[k] = reinterpret_cast<VstEvent*>(&notes[k]);
        }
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
        if (!notes.empty()) sendVstEventsToHost(reinterpret_cast<VstEvents*>(list.data()));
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
    bool getEffectName(char* text) override {
        copyVstText(text, name.c_str(), kVstMaxEffectNameLen);
        return true;
    }
    bool getProductString(char* text) override {
        if (!product) return false;
        copyVstText(text, product->c_str(), kVstMaxProductStrLen);
        return true;
    }

private:
    std::string name;
    std::optional<std::string> product;
    std::vector<VstMidiEvent> notes;
    std::vector<std::byte> list; // a VstEvents with room for every note
    VstSpeakerArrangement* input = nullptr;
    VstSpeakerArrangement* output = nullptr;
};

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
    try {
        if (audioMaster == nullptr) return nullptr;
        const char* midiOut = std::getenv("FIXTUREPLUGIN_MIDI_OUT");
        const unsigned long notes = midiOut != nullptr ? std::strtoul(midiOut, nullptr, 10) : 0;
        const char* name = std::getenv("FIXTUREPLUGIN_NAME");
        const char* product = std::getenv("FIXTUREPLUGIN_PRODUCT");
        return (new FixturePlugin(audioMaster, std::min<std::size_t>(notes, kMaxMidiOut),
                                  name != nullptr ? name : "FixturePlugin",
                                  product != nullptr ? std::optional<std::string>(product) : std::nullopt))
            ->getAeffect();
    } catch (...) {
        return nullptr;
    }
}
