// The plug-in file's one entry, "main": the host's callback in, the effect record out. C++ does not let a
// function be called main, so it is named so for the linker only; protected, so that a call from inside the
// library never binds to the host's own main.
#include "products/tessa-4/TessaPlugin.h"

extern "C" __attribute__((visibility("protected"))) AEffect* tessaPluginMain(audioMasterCallback host)
    __asm__("main");

extern "C" AEffect* tessaPluginMain(audioMasterCallback host) {
    try {
        if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
        return (new APlugin(host))->getAeffect();
    } catch (...) {
        return nullptr;
    }
}
