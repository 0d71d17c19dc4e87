// The plug-in file's entry: the host's callback in, the effect record out.
#include "platform/x11/MessageBox.h"
#include "products/sorvan/Sorvan.h"

#include <mutex>

extern "C" __attribute__((visibility("protected"))) AEffect* VSTPluginMain(audioMasterCallback host) {
    try {
        if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
        // The file messages are boxes of the window layer wherever the host has a display.
        static std::once_flag boxes;
        std::call_once(boxes, [] { platform::x11::installMessageBoxes(); });
        return (new sorvan::Sorvan(host))->getAeffect();
    } catch (...) {
        return nullptr;
    }
}

// The older Linux entry name, the same routine: C++ does not let a function be called main, so it is named
// for the linker only.
extern "C" __attribute__((visibility("protected"))) AEffect*
legacyPluginMain(audioMasterCallback host) __asm__("main") __attribute__((alias("VSTPluginMain")));
