// The plug-in file's entries, "VSTPluginMain" and "main": the host's callback in, the effect record out. C++
// does not let a function be called main, so it is named so for the linker only; both protected, so that a call
// from inside the library never binds to the host's own.
#include "platform/juce/JuceVst2Effect.h"
#include "products/lum-vale/WendrakeAudioProcessor.h"

namespace {

platform::JuceVst2Identity lumValeIdentity() {
    platform::JuceVst2Identity identity;
    identity.effectName = "Lum Vale";
    identity.product = "Lum Vale";
    identity.vendor = "Tressling Technologies";
    identity.vendorVersion = 101;
    identity.uniqueId = ('Q' << 24) | ('J' << 16) | ('W' << 8) | 'Z';
    identity.inputs = 2;
    identity.outputs = 2;
    identity.canDo = {{"receiveVstTimeInfo", 1},   {"conformsToWindowRules", 1}, {"bypass", 1},
                      {"receiveVstEvents", -1},    {"receiveVstMidiEvent", -1},  {"receiveVstMidiEvents", -1},
                      {"sendVstEvents", -1},       {"sendVstMidiEvent", -1},     {"sendVstMidiEvents", -1},
                      {"openCloseAnyThread", -1}};
    return identity;
}

AEffect* createEffect(audioMasterCallback host) {
    try {
        if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
            return nullptr;
        auto* effect = new platform::JuceVst2Effect(host, &createPluginFilter, lumValeIdentity());
        if (!effect->valid()) {
            delete effect;
            return nullptr;
        }
        return effect->getAeffect();
    } catch (...) {
        return nullptr;
    }
}

} // namespace

extern "C" __attribute__((visibility("protected"))) AEffect* VSTPluginMain(audioMasterCallback host);
extern "C" __attribute__((visibility("protected"))) AEffect* lumValeMain(audioMasterCallback host) __asm__("main");

extern "C" AEffect* VSTPluginMain(audioMasterCallback host) { return createEffect(host); }
extern "C" AEffect* lumValeMain(audioMasterCallback host) { return createEffect(host); }
