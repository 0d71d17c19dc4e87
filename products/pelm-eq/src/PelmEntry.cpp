// The plug-in file's entry: the host's callback in, the effect record out.
#include "products/pelm-eq/PelmEqEffect.h"

extern "C" __attribute__((visibility("protected"))) AEffect* VSTPluginMain(audioMasterCallback host) {
    try {
        if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
        auto* const effect = new pelm::PelmEqEffect(host);
        effect->createPrograms();
        return effect->getAeffect();
    } catch (...) {
        return nullptr;
    }
}

// The older Linux entry name, the same routine: C++ does not let a function be called main, so it is named
// for the linker only.
extern "C" __attribute__((visibility("protected"))) AEffect*
legacyPluginMain(audioMasterCallback host) __asm__("main") __attribute__((alias("VSTPluginMain")));
