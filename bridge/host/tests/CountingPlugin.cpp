// CountingPlugin.so: an old-style plug-in (accumulating processing only, it never says it can replace) that
// tells how often its library has been loaded into the process and how often its entry has been called.
// Both counts live in the environment (COUNTINGPLUGIN_LOADS, COUNTINGPLUGIN_ENTRIES), so that they survive
// an unloading of the library; the vendor version answers loads x 100 + entries. Its unique ID is the four
// characters of COUNTINGPLUGIN_UNIQUEID when set, else 'Cnt1'. At its creation it asks its host for MIDI
// (wantEvents with 1).

#include "platform/vst2/AudioEffectX.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int count(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr ? std::atoi(value) : 0;
}

void increment(const char* variable) {
    // No library code with function-local statics here: their unique symbols would keep the library loaded.
    char text[16];
    std::snprintf(text, sizeof text, "%d", count(variable) + 1);
    ::setenv(variable, text, 1);
}

__attribute__((constructor)) void countLoad() {
    increment("COUNTINGPLUGIN_LOADS");
}

VstInt32 uniqueIdFromEnvironment() {
    const char* id = std::getenv("COUNTINGPLUGIN_UNIQUEID");
    if (id == nullptr || std::strlen(id) != 4) return fourCharId('C', 'n', 't', '1');
    return fourCharId(id[0], id[1], id[2], id[3]);
}

class CountingPlugin final : public AudioEffectX {
public:
    explicit CountingPlugin(audioMasterCallback hostCallback) : AudioEffectX(hostCallback, 1, 1) {
        setNumInputs(2);
        setNumOutputs(2);
        setUniqueID(uniqueIdFromEnvironment());
        canProcessReplacing(false);
        wantEvents(1);
    }

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override {
        try {
            return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
        } catch (...) {
            return 0;
        }
    }
    void process(float** inputs, float** outputs, VstInt32 frames) override {
        for (int c = 0; c < 2; ++c)
            for (VstInt32 i = 0; i < frames; ++i)
                outputs[c][i] += inputs[c][i];
    }
    VstInt32 getVendorVersion() override {
        return count("COUNTINGPLUGIN_LOADS") * 100 + count("COUNTINGPLUGIN_ENTRIES");
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
    try {
        if (audioMaster == nullptr) return nullptr;
        increment("COUNTINGPLUGIN_ENTRIES");
        return (new CountingPlugin(audioMaster))->getAeffect();
    } catch (...) {
        return nullptr;
    }
}
